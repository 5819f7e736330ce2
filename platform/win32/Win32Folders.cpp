// ProgramData, the protected folder, new copies, folder listing and the
// deletions left for the next start. Entries opened through handles of their
// own are in Win32Entries.cpp.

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

}  // namespace

// "SHGetFolderPathW function" (learn.microsoft.com/windows/win32/api/
// shlobj_core/nf-shlobj_core-shgetfolderpathw): since Windows Vista a wrapper
// that translates the CSIDL to its known folder, here FOLDERID_ProgramData,
// and asks SHGetKnownFolderPath. It fills our buffer, where the known-folder
// call hands back COM memory: a run that never needs COM does not load it.
std::optional<std::u16string> Win32Platform::ProgramDataFolder() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return std::nullopt;
    }
    std::u16string folder = FromWide(std::wstring_view(path));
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
