#pragma once
// UTF-16 crosses the platform seam as char16_t and Windows as wchar_t; both
// are two bytes here, so a conversion is a copy (or a cast for reading).

#include <string>
#include <string_view>

#include "platform/win32/WindowsApi.h"

namespace kivo::win32 {

// A NUL-terminated copy for the Windows calls that want one.
inline std::wstring ToWide(std::u16string_view text) {
    return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

inline std::u16string FromWide(const wchar_t* text, std::size_t length) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

inline std::u16string FromWide(std::wstring_view text) {
    return FromWide(text.data(), text.size());
}

}  // namespace kivo::win32
