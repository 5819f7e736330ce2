#pragma once
// Owners of the Windows handles the stand-ins open, so that no call site
// closes anything by hand. The stand-ins are standalone programs, so they
// keep their own small copy instead of reaching into the product's back end.

#include <windows.h>

#include <utility>

namespace helpers {

// Owns one resource described by Traits: Type, Empty(), IsEmpty(Type) and
// Close(Type).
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
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~Owner() { Reset(Traits::Empty()); }

    [[nodiscard]] Type Get() const { return value_; }
    [[nodiscard]] explicit operator bool() const { return !Traits::IsEmpty(value_); }

    // For the Windows calls that hand back a new value through a pointer.
    [[nodiscard]] Type* Receive() {
        Reset(Traits::Empty());
        return &value_;
    }

    [[nodiscard]] Type Release() { return std::exchange(value_, Traits::Empty()); }

    void Reset(Type value) {
        Type old = std::exchange(value_, value);
        if (!Traits::IsEmpty(old)) Traits::Close(old);
    }

private:
    Type value_ = Traits::Empty();
};

// Files, processes and threads: CreateFileW fails with INVALID_HANDLE_VALUE,
// the others with null, so both mean "nothing to close".
struct KernelHandleTraits {
    using Type = HANDLE;
    static Type Empty() { return nullptr; }
    static bool IsEmpty(Type handle) { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }
    static void Close(Type handle) { CloseHandle(handle); }
};

struct RegistryKeyTraits {
    using Type = HKEY;
    static Type Empty() { return nullptr; }
    static bool IsEmpty(Type key) { return key == nullptr; }
    static void Close(Type key) { RegCloseKey(key); }
};

// Memory that Windows allocates for us with LocalAlloc (FormatMessageW's
// buffer, CommandLineToArgvW's vector).
template <typename Pointer>
struct LocalMemoryTraits {
    using Type = Pointer;
    static Type Empty() { return nullptr; }
    static bool IsEmpty(Type memory) { return memory == nullptr; }
    static void Close(Type memory) { LocalFree(memory); }
};

using UniqueHandle = Owner<KernelHandleTraits>;
using UniqueKey = Owner<RegistryKeyTraits>;
template <typename Pointer>
using UniqueLocalMemory = Owner<LocalMemoryTraits<Pointer>>;

}  // namespace helpers
