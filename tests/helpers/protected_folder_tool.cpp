// The launcher's folder calls for the staged release, one per command, each
// printing one JSON line with the Windows error ("error": 0 on success):
//
//   protected_folder_tool.exe programdata          {"path": ...}
//   protected_folder_tool.exe create PATH          the protected folder
//   protected_folder_tool.exe sddl PATH            {"sddl": ...}: owner and access list as read back
//   protected_folder_tool.exe copy FROM TO         a new file only
//   protected_folder_tool.exe list FOLDER PREFIX   {"names": [...]}
//   protected_folder_tool.exe remove PATH          the tree, links not followed
//
// Exit code 0 when the call succeeded, 1 when it failed, 2 on a usage error.

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "Record.h"
#include "platform/win32/Win32Platform.h"

namespace {

std::u16string U16(const wchar_t* text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

std::wstring W(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

void Print(const std::string& line) {
    const std::string bytes = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
}

// The folder's owner and access list, as Windows gives them back.
DWORD ReadAccessList(const wchar_t* path, std::wstring& sddl) {
    const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    GetFileSecurityW(path, wanted, nullptr, 0, &needed);
    if (needed == 0) return GetLastError();
    std::vector<BYTE> descriptor(needed);
    if (!GetFileSecurityW(path, wanted, descriptor.data(), needed, &needed)) return GetLastError();
    helpers::UniqueLocalMemory<LPWSTR> text;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1, wanted,
                                                              text.Receive(), nullptr)) {
        return GetLastError();
    }
    sddl = text.Get();
    return ERROR_SUCCESS;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring call = argv[1];
    kivo::Win32Platform platform;
    helpers::JsonObject record;
    record.Text("call", call);
    DWORD error = ERROR_SUCCESS;
    if (call == L"programdata" && argc == 2) {
        const auto path = platform.ProgramDataFolder();
        error = path ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
        if (path) record.Text("path", W(*path));
    } else if (call == L"create" && argc == 3) {
        error = platform.CreateProtectedFolder(U16(argv[2]));
    } else if (call == L"sddl" && argc == 3) {
        std::wstring sddl;
        error = ReadAccessList(argv[2], sddl);
        if (error == ERROR_SUCCESS) record.Text("sddl", sddl);
    } else if (call == L"copy" && argc == 4) {
        error = platform.CopyFileNew(U16(argv[2]), U16(argv[3]));
    } else if (call == L"list" && argc == 4) {
        std::vector<std::u16string> names;
        error = platform.ListFolder(U16(argv[2]), U16(argv[3]), names);
        std::string json = "[";
        for (const auto& name : names) json += (json.size() > 1 ? ", " : "") + helpers::Json(W(name));
        if (error == ERROR_SUCCESS) record.Raw("names", json + "]");
    } else if (call == L"remove" && argc == 3) {
        error = platform.RemoveFolderTree(U16(argv[2]));
    } else {
        return 2;
    }
    Print(record.Number("error", error).Str());
    return error == ERROR_SUCCESS ? 0 : 1;
}
