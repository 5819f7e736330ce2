#pragma once
// Owners of the Windows handles that the back end opens. Nothing outside
// platform/win32 ever sees the raw values.

#include <cstdio>
#include <utility>

#include "platform/win32/WindowsApi.h"

namespace kivo::win32 {

// Owns one resource described by Traits: Type, Empty() and Close(Type).
template <typename Traits>
class Owner {
public:
    using Type = typename Traits::Type;

    Owner() = default;
    explicit Owner(Type value) : value_(value) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    Owner(Owner&& other) noexcept : value_(other.Release()) {}
    Owner& operator=(Owner&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    ~Owner() { Reset(Traits::Empty()); }

    [[nodiscard]] Type Get() const { return value_; }
    [[nodiscard]] explicit operator bool() const { return value_ != Traits::Empty(); }

    // For the Windows calls that hand back a new value through a pointer.
    [[nodiscard]] Type* Receive() {
        Reset(Traits::Empty());
        return &value_;
    }

    [[nodiscard]] Type Release() { return std::exchange(value_, Traits::Empty()); }

    void Reset(Type value) {
        Type old = std::exchange(value_, value);
        if (old != Traits::Empty()) {
            Traits::Close(old);
        }
    }

private:
    Type value_ = Traits::Empty();
};

struct RegistryKeyTraits {
    using Type = HKEY;
    static Type Empty() { return nullptr; }
    static void Close(Type key) { ::RegCloseKey(key); }
};

// Process, token and mutex handles: null when absent.
struct KernelHandleTraits {
    using Type = HANDLE;
    static Type Empty() { return nullptr; }
    static void Close(Type handle) { ::CloseHandle(handle); }
};

// File handles from CreateFileW: INVALID_HANDLE_VALUE when absent.
struct FileHandleTraits {
    using Type = HANDLE;
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Type handle) { ::CloseHandle(handle); }
};

struct FindHandleTraits {
    using Type = HANDLE;
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Type handle) { ::FindClose(handle); }
};

// Memory that Windows allocates for us with LocalAlloc.
template <typename Pointer>
struct LocalMemoryTraits {
    using Type = Pointer;
    static Type Empty() { return nullptr; }
    static void Close(Type memory) { ::LocalFree(memory); }
};

// A COM interface pointer: one reference, released once.
template <typename Interface>
struct ComPointerTraits {
    using Type = Interface*;
    static Type Empty() { return nullptr; }
    static void Close(Type pointer) { pointer->Release(); }
};

// A BSTR from OLE automation. Its library is loaded on demand, so Close is
// defined where it is loaded (ComFunctions.cpp).
struct BstrTraits {
    using Type = BSTR;
    static Type Empty() { return nullptr; }
    static void Close(Type text);
};

// A buffer that WTSQuerySessionInformationW hands back. Its library is loaded
// on demand, so Close is defined where it is loaded (Win32Session.cpp).
struct RemoteDesktopMemoryTraits {
    using Type = wchar_t*;
    static Type Empty() { return nullptr; }
    static void Close(Type memory);
};

struct FileTraits {
    using Type = std::FILE*;
    static Type Empty() { return nullptr; }
    static void Close(Type file) { std::fclose(file); }
};

using UniqueRegistryKey = Owner<RegistryKeyTraits>;
using UniqueHandle = Owner<KernelHandleTraits>;
using UniqueFindHandle = Owner<FindHandleTraits>;
using UniqueFileHandle = Owner<FileHandleTraits>;
template <typename Pointer>
using UniqueLocalMemory = Owner<LocalMemoryTraits<Pointer>>;
using UniqueLocalBuffer = UniqueLocalMemory<wchar_t*>;
using UniqueFile = Owner<FileTraits>;
template <typename Interface>
using UniqueComPointer = Owner<ComPointerTraits<Interface>>;
using UniqueBstr = Owner<BstrTraits>;
using UniqueRemoteDesktopMemory = Owner<RemoteDesktopMemoryTraits>;

}  // namespace kivo::win32
