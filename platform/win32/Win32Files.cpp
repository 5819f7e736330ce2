// File probes and the run log's append-only writes.

#include <cstdio>
#include <sys/stat.h>

#include "platform/win32/Handles.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WideText.h"

namespace kivo {

using win32::ToWide;

// True when FindFirstFileW finds at least one match for the path, which may hold wildcards. The
// find handle is released when `found` goes out of scope.
bool Win32Platform::FindFirstFileMatches(std::u16string_view path) {
    WIN32_FIND_DATAW data{};
    const win32::UniqueFindHandle found(::FindFirstFileW(ToWide(path).c_str(), &data));
    return static_cast<bool>(found);
}

// True when _wstat succeeds, which it does for a file or a folder.
bool Win32Platform::FileStatusExists(std::u16string_view path) {
    struct _stat status {};
    return ::_wstat(ToWide(path).c_str(), &status) == 0;
}

bool Win32Platform::IsFolder(std::u16string_view path) {
    struct _stat status {};
    // False both when the path cannot be stat'ed and when it is not a folder.
    return ::_wstat(ToWide(path).c_str(), &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
}

bool Win32Platform::SameFileName(std::u16string_view a, std::u16string_view b) {
    // Passing TRUE makes the comparison ignore case, unit by unit and with no locale rules. The
    // lengths are given explicitly, so the views need no NUL.
    return ::CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), static_cast<int>(a.size()),
                                  reinterpret_cast<const wchar_t*>(b.data()), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

namespace {

// Calls `query(buffer, size)` with a buffer that grows to what it asks for:
// both path calls return the length written, or the size needed with its
// NUL when the buffer is too small, or 0 on failure.
template <typename Query>
WinError GrowingPathQuery(Query query, std::u16string& result) {
    // The first attempt offers MAX_PATH characters.
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length = query(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return ::GetLastError();
        // A result smaller than the buffer means the path fit and `length` excludes the NUL.
        // Otherwise `length` is the size needed, NUL included. For a 300-character path, the first
        // call with 260 returns 301, the buffer becomes 301, and the second call returns 300,
        // which is kept.
        if (length < buffer.size()) {
            result.assign(reinterpret_cast<const char16_t*>(buffer.data()), length);
            return ERROR_SUCCESS;
        }
        // The buffer is resized to exactly the requested size. The loop tries again in case the
        // answer changed between calls.
        buffer.assign(length, L'\0');
    }
    // Three attempts still did not fit the result.
    return ERROR_INSUFFICIENT_BUFFER;
}

}  // namespace

// "GetFullPathNameW function",
// learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-getfullpathnamew
WinError Win32Platform::FullPathName(std::u16string_view path, std::u16string& full) {
    const std::wstring wide = ToWide(path);
    return GrowingPathQuery(
        [&](wchar_t* buffer, DWORD size) { return ::GetFullPathNameW(wide.c_str(), size, buffer, nullptr); }, full);
}

// "GetLongPathNameW function",
// learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-getlongpathnamew
WinError Win32Platform::LongPathName(std::u16string_view path, std::u16string& longPath) {
    const std::wstring wide = ToWide(path);
    return GrowingPathQuery([&](wchar_t* buffer, DWORD size) { return ::GetLongPathNameW(wide.c_str(), buffer, size); },
                            longPath);
}

WinError Win32Platform::ReadFileStart(std::u16string_view path, std::size_t count,
                                      std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    // Only other readers may share the file while it is being read.
    const win32::UniqueFileHandle file(::CreateFileW(ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ::GetLastError();
    // A single ReadFile of up to `count` bytes from the start. A file shorter than `count` yields
    // fewer bytes.
    bytes.resize(count);
    DWORD read = 0;
    if (!::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(count), &read, nullptr)) {
        const WinError error = ::GetLastError();
        bytes.clear();
        return error;
    }
    // Trims the buffer to what was actually read. On failure `bytes` is left empty.
    bytes.resize(read);
    return ERROR_SUCCESS;
}

bool Win32Platform::AppendToFile(std::u16string_view path, std::span<const std::uint8_t> bytes) {
    // "ab" appends in binary mode, creating the file if it is missing, so bytes are written
    // unchanged.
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
