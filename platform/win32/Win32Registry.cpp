// Registry keys with an explicit view on every call: the x64 build then reads
// and writes exactly what the 32-bit shipping build does on 64-bit Windows.

#include "platform/win32/Handles.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WideText.h"

namespace kivo {
namespace {

using win32::ToWide;
using win32::UniqueRegistryKey;

// Any root other than LocalMachine maps to HKEY_CURRENT_USER.
HKEY RootKey(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Any view other than Bits32 selects the 64-bit view, so every open and create ORs one view flag
// into its access mask.
REGSAM ViewFlag(RegistryView view) {
    return view == RegistryView::Bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

// A key opened with any access other than Read gets KEY_WRITE alone, which holds neither
// KEY_QUERY_VALUE nor KEY_ENUMERATE_SUB_KEYS.
REGSAM AccessFlags(RegistryAccess access) {
    return access == RegistryAccess::Read ? KEY_READ : KEY_WRITE;
}

// The LSTATUS number passes through unchanged as the WinError.
WinError Result(LSTATUS status) {
    return static_cast<WinError>(status);
}

// Owns one open registry handle together with the view it was opened in; each sub-key it opens is
// opened in that same view.
class Win32RegistryKey final : public RegistryKey {
public:
    Win32RegistryKey(UniqueRegistryKey key, RegistryView view) : key_(std::move(key)), view_(view) {}

    // `size` is in and out: the buffer's capacity in bytes going in, the value's byte count coming
    // out. For example, a 4-byte buffer and a 10-byte value give ERROR_MORE_DATA with size 10, so
    // the caller can grow the buffer and ask again. On any other failure, size and type are left
    // as they were.
    WinError QueryValue(std::u16string_view name, std::uint8_t* buffer, std::uint32_t& size,
                        RegistryType* type) override {
        DWORD bytes = size;
        DWORD valueType = REG_NONE;
        const LSTATUS status =
            ::RegQueryValueExW(key_.Get(), ToWide(name).c_str(), nullptr, &valueType, buffer, &bytes);
        if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
            size = bytes;
            // `type` may be null; the raw REG_* number is cast to RegistryType.
            if (type != nullptr) *type = static_cast<RegistryType>(valueType);
        }
        return Result(status);
    }

    WinError SetValue(std::u16string_view name, RegistryType type,
                      std::span<const std::uint8_t> data) override {
        // The REG_* number of `type` and the span's byte count go to the call as DWORDs.
        return Result(::RegSetValueExW(key_.Get(), ToWide(name).c_str(), 0,
                                       static_cast<DWORD>(type), data.data(),
                                       static_cast<DWORD>(data.size())));
    }

    WinError DeleteValue(std::u16string_view name) override {
        return Result(::RegDeleteValueW(key_.Get(), ToWide(name).c_str()));
    }

    // `subKey` is assigned only on success; on failure it keeps whatever it held.
    WinError OpenSubKey(std::u16string_view name, RegistryAccess access,
                        std::unique_ptr<RegistryKey>& subKey) override {
        UniqueRegistryKey opened;
        const LSTATUS status = ::RegOpenKeyExW(key_.Get(), ToWide(name).c_str(), 0,
                                               AccessFlags(access) | ViewFlag(view_),
                                               opened.Receive());
        if (status != ERROR_SUCCESS) {
            return Result(status);
        }
        subKey = std::make_unique<Win32RegistryKey>(std::move(opened), view_);
        return winerror::Success;
    }

    // RegEnumKeyExW until ERROR_NO_MORE_ITEMS; a key name has at most 255
    // characters ("Registry Element Size Limits", learn.microsoft.com/windows/
    // win32/sysinfo/registry-element-size-limits).
    WinError SubKeyNames(std::vector<std::u16string>& names) override {
        // Names are gathered locally, so `names` is replaced only when the enumeration reaches its
        // end; on an error it is left untouched.
        std::vector<std::u16string> found;
        for (DWORD index = 0;; ++index) {
            // 256 units hold the longest name plus its terminator; `length` goes in as the
            // capacity and comes back as the name's length without the terminator.
            wchar_t name[256];
            DWORD length = 256;
            const LSTATUS status = ::RegEnumKeyExW(key_.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status != ERROR_SUCCESS) return Result(status);
            found.push_back(win32::FromWide(std::wstring_view(name, length)));
        }
        names = std::move(found);
        return winerror::Success;
    }

private:
    UniqueRegistryKey key_;
    RegistryView view_;
};

// RegCreateKeyExW opens the key if it exists and otherwise creates it and any missing keys on its
// path. The disposition is not asked for, so callers cannot tell the two apart. The key comes back
// with write access in the given view.
WinError CreateKeyWithOptions(RegistryRoot root, std::u16string_view path, RegistryView view, DWORD options,
                              std::unique_ptr<RegistryKey>& key) {
    UniqueRegistryKey created;
    const LSTATUS status = ::RegCreateKeyExW(RootKey(root), ToWide(path).c_str(), 0, nullptr, options,
                                             KEY_WRITE | ViewFlag(view), nullptr, created.Receive(), nullptr);
    if (status != ERROR_SUCCESS) {
        return Result(status);
    }
    key = std::make_unique<Win32RegistryKey>(std::move(created), view);
    return winerror::Success;
}

}  // namespace

WinError Win32Platform::OpenKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                                RegistryAccess access, std::unique_ptr<RegistryKey>& key) {
    UniqueRegistryKey opened;
    const LSTATUS status = ::RegOpenKeyExW(RootKey(root), ToWide(path).c_str(), 0,
                                           AccessFlags(access) | ViewFlag(view), opened.Receive());
    if (status != ERROR_SUCCESS) {
        return Result(status);
    }
    key = std::make_unique<Win32RegistryKey>(std::move(opened), view);
    return winerror::Success;
}

WinError Win32Platform::CreateKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                                  std::unique_ptr<RegistryKey>& key) {
    return CreateKeyWithOptions(root, path, view, REG_OPTION_NON_VOLATILE, key);
}

WinError Win32Platform::CreateVolatileKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                                          std::unique_ptr<RegistryKey>& key) {
    return CreateKeyWithOptions(root, path, view, REG_OPTION_VOLATILE, key);
}

// The path is split at its last backslash, so "Software\\Kivo\\Run" gives parent "Software\\Kivo"
// and leaf "Run". A path without a backslash gives an empty parent, which reopens the root itself.
WinError Win32Platform::DeleteKey(RegistryRoot root, std::u16string_view path,
                                  RegistryView view) {
    // RegDeleteTreeW takes no view flag: the parent, opened in the view,
    // carries it.
    const std::size_t cut = path.rfind(u'\\');
    const std::u16string_view parentPath = cut == std::u16string_view::npos ? u"" : path.substr(0, cut);
    const std::u16string_view leaf = cut == std::u16string_view::npos ? path : path.substr(cut + 1);
    UniqueRegistryKey parent;
    // The parent needs DELETE, enumerate, query and set access so that RegDeleteTreeW can remove
    // the leaf with all its sub-keys and values.
    const LSTATUS opened =
        ::RegOpenKeyExW(RootKey(root), ToWide(parentPath).c_str(), 0,
                        DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | ViewFlag(view),
                        parent.Receive());
    if (opened != ERROR_SUCCESS) {
        return Result(opened);
    }
    return Result(::RegDeleteTreeW(parent.Get(), ToWide(leaf).c_str()));
}

}  // namespace kivo
