// Console output: UTF-16 to a real console; the user's ANSI code page when
// standard output is a pipe or a file. No iostreams (size, and the runtime's
// user locale cannot be built here).

#include <vector>

#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"

namespace kivo {

void Win32Platform::WriteToConsole(std::u16string_view text) {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (text.empty() || output == nullptr || output == INVALID_HANDLE_VALUE) {
        return;
    }
    const auto* units = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());

    DWORD mode = 0;
    if (::GetConsoleMode(output, &mode)) {
        DWORD written = 0;
        ::WriteConsoleW(output, units, static_cast<DWORD>(length), &written, nullptr);
        return;
    }

    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, units, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return;
    }
    std::vector<char> converted(static_cast<std::size_t>(bytes));
    ::WideCharToMultiByte(CP_ACP, 0, units, length, converted.data(), bytes, nullptr, nullptr);
    const char* next = converted.data();
    DWORD left = static_cast<DWORD>(bytes);
    while (left > 0) {
        DWORD written = 0;
        if (!::WriteFile(output, next, left, &written, nullptr) || written == 0) {
            return;
        }
        next += written;
        left -= written;
    }
}

}  // namespace kivo
