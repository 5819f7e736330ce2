// File probes and the run log's append-only writes.

#include <cstdio>
#include <sys/stat.h>

#include "platform/win32/Handles.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WideText.h"

namespace kivo {

using win32::ToWide;

bool Win32Platform::FindFirstFileMatches(std::u16string_view path) {
    WIN32_FIND_DATAW data{};
    const win32::UniqueFindHandle found(::FindFirstFileW(ToWide(path).c_str(), &data));
    return static_cast<bool>(found);
}

bool Win32Platform::FileStatusExists(std::u16string_view path) {
    struct _stat status {};
    return ::_wstat(ToWide(path).c_str(), &status) == 0;
}

bool Win32Platform::IsFolder(std::u16string_view path) {
    struct _stat status {};
    return ::_wstat(ToWide(path).c_str(), &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
}

bool Win32Platform::SameFileName(std::u16string_view a, std::u16string_view b) {
    return ::CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), static_cast<int>(a.size()),
                                  reinterpret_cast<const wchar_t*>(b.data()), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

WinError Win32Platform::ReadFileStart(std::u16string_view path, std::size_t count,
                                      std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const win32::UniqueFileHandle file(::CreateFileW(ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ::GetLastError();
    bytes.resize(count);
    DWORD read = 0;
    if (!::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(count), &read, nullptr)) {
        const WinError error = ::GetLastError();
        bytes.clear();
        return error;
    }
    bytes.resize(read);
    return ERROR_SUCCESS;
}

bool Win32Platform::AppendToFile(std::u16string_view path, std::span<const std::uint8_t> bytes) {
    win32::UniqueFile file(::_wfopen(ToWide(path).c_str(), L"ab"));
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.Get()) == bytes.size();
    // A failed close may mean buffered bytes never reached the file.
    const bool closed = std::fclose(file.Release()) == 0;
    return written && closed;
}

}  // namespace kivo
