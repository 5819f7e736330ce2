// The account the process runs as, ProgramData, the protected folder, new
// copies, tree removal that never follows a link, folder listing and the
// deletions left for the next start.

#include <shlobj.h>
#include <sddl.h>

#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WideText.h"

namespace kivo {
namespace {

using win32::FromWide;
using win32::ToWide;

// The last error of a call that reported failure; never 0.
WinError FailureCode() {
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

std::wstring Joined(const std::wstring& folder, const wchar_t* name) {
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path += name;
}

// DeleteFileW, once more after clearing a read-only attribute that a copied
// package may carry.
WinError DeleteOneFile(const std::wstring& path, DWORD attributes) {
    if (::DeleteFileW(path.c_str())) return ERROR_SUCCESS;
    const WinError error = FailureCode();
    if (error != ERROR_ACCESS_DENIED || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return error;
    if (!::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) return error;
    return ::DeleteFileW(path.c_str()) ? ERROR_SUCCESS : FailureCode();
}

// Removes one entry whose attributes are known. A reparse point (junction,
// symbolic link, mount point) is removed as itself: RemoveDirectoryW and
// DeleteFileW remove the link, not its target ("RemoveDirectoryW function",
// learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-removedirectoryw;
// "DeleteFileW function", .../nf-fileapi-deletefilew).
WinError RemoveEntry(const std::wstring& path, DWORD attributes) {
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !folder) {
        if (folder) return ::RemoveDirectoryW(path.c_str()) ? ERROR_SUCCESS : FailureCode();
        return DeleteOneFile(path, attributes);
    }
    WinError first = ERROR_SUCCESS;
    WIN32_FIND_DATAW data{};
    const win32::UniqueFindHandle found(::FindFirstFileExW(Joined(path, L"*").c_str(), FindExInfoBasic,
                                                           &data, FindExSearchNameMatch, nullptr, 0));
    if (!found) {
        first = FailureCode();
    } else {
        do {
            const std::wstring_view name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const WinError error = RemoveEntry(Joined(path, data.cFileName), data.dwFileAttributes);
            if (first == ERROR_SUCCESS) first = error;
        } while (::FindNextFileW(found.Get(), &data));
        const DWORD end = ::GetLastError();
        if (end != ERROR_NO_MORE_FILES && first == ERROR_SUCCESS) first = end;
    }
    if (!::RemoveDirectoryW(path.c_str()) && first == ERROR_SUCCESS) first = FailureCode();
    return first;
}

}  // namespace

std::optional<std::u16string> Win32Platform::ProgramDataFolder() {
    win32::UniqueCoTaskMemory<PWSTR> path;
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, path.Receive())) || !path) {
        return std::nullopt;
    }
    std::u16string folder = FromWide(std::wstring_view(path.Get()));
    while (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
    if (folder.empty()) return std::nullopt;
    return folder;
}

WinError Win32Platform::CreateProtectedFolder(std::u16string_view path) {
    win32::UniqueLocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    const std::wstring accessList = ToWide(protectedFolderAccessList);
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(accessList.c_str(), SDDL_REVISION_1,
                                                                descriptor.Receive(), nullptr)) {
        return FailureCode();
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.Get(), FALSE};
    return ::CreateDirectoryW(ToWide(path).c_str(), &attributes) ? ERROR_SUCCESS : FailureCode();
}

WinError Win32Platform::CopyFileNew(std::u16string_view from, std::u16string_view to) {
    return ::CopyFileW(ToWide(from).c_str(), ToWide(to).c_str(), TRUE) ? ERROR_SUCCESS : FailureCode();
}

WinError Win32Platform::RemoveFolderTree(std::u16string_view path) {
    const std::wstring whole = ToWide(path);
    const DWORD attributes = ::GetFileAttributesW(whole.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FailureCode();
    return RemoveEntry(whole, attributes);
}

WinError Win32Platform::ListFolder(std::u16string_view folder, std::u16string_view prefix,
                                   std::vector<std::u16string>& names) {
    const std::wstring wideFolder = ToWide(folder);
    const std::wstring widePrefix = ToWide(prefix);
    WIN32_FIND_DATAW data{};
    const win32::UniqueFindHandle found(
        ::FindFirstFileExW(Joined(wideFolder, (widePrefix + L"*").c_str()).c_str(), FindExInfoBasic,
                           &data, FindExSearchNameMatch, nullptr, 0));
    if (!found) {
        const WinError error = FailureCode();
        if (error != ERROR_FILE_NOT_FOUND) return error;
        names.clear();
        return ERROR_SUCCESS;
    }
    std::vector<std::u16string> matching;
    do {
        // The pattern also matches short (8.3) names; keep the long names
        // that really start with the prefix.
        const std::wstring_view name = data.cFileName;
        if (name.size() >= widePrefix.size() &&
            ::CompareStringOrdinal(name.data(), static_cast<int>(widePrefix.size()), widePrefix.data(),
                                   static_cast<int>(widePrefix.size()), TRUE) == CSTR_EQUAL) {
            matching.push_back(FromWide(name));
        }
    } while (::FindNextFileW(found.Get(), &data));
    if (::GetLastError() != ERROR_NO_MORE_FILES) return FailureCode();
    names = std::move(matching);
    return ERROR_SUCCESS;
}

WinError Win32Platform::DeleteAtNextRestart(std::u16string_view path) {
    return ::MoveFileExW(ToWide(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? ERROR_SUCCESS
                                                                                    : FailureCode();
}


}  // namespace kivo
