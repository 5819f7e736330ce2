// The launcher's folder calls for the staged release, one per command, each
// printing one JSON line with the Windows error ("error": 0 on success):
//
//   protected_folder_tool.exe programdata          {"path": ...}
//   protected_folder_tool.exe create PATH          the protected folder
//   protected_folder_tool.exe sddl PATH            {"sddl": ...}: owner and access list as read back
//   protected_folder_tool.exe copy FROM TO         a new file only
//   protected_folder_tool.exe list FOLDER PREFIX   {"names": [...]}
//   protected_folder_tool.exe facts PATH           {"folder", "reparse", "owner", "fileId"}: what a
//                                                  handle opened without following reports
//   protected_folder_tool.exe junction PATH TARGET a new folder at PATH made a junction to TARGET
//   protected_folder_tool.exe acl PATH SDDL        {"same": ...}: whether the access list is SDDL's
//   protected_folder_tool.exe append FOLDER NAME TEXT  TEXT and CR LF appended to FOLDER's file
//                                                  NAME, opened relative to the folder's handle;
//                                                  {"reparse", "links", "owner"} of the file
//   protected_folder_tool.exe remove PATH          the tree, through handles (the launcher's own
//                                                  walk), links removed and never followed;
//                                                  {"failed": path} when something stayed
//
// Exit code 0 when the call succeeded, 1 when it failed, 2 on a usage error.

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "Record.h"
#include "platform/win32/Win32Platform.h"
#include "secondrun/FolderRemoval.h"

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

// A mount-point reparse point on the empty folder `path`, as "mklink /J"
// makes it: FSCTL_SET_REPARSE_POINT with the NT path of the target and the
// path to show.
DWORD MakeJunction(const wchar_t* path, const std::wstring& target) {
    if (!CreateDirectoryW(path, nullptr)) return GetLastError();
    HANDLE folder = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return GetLastError();
    const std::wstring substitute = L"\\??\\" + target;
    std::vector<wchar_t> names(substitute.begin(), substitute.end());
    names.push_back(L'\0');
    names.insert(names.end(), target.begin(), target.end());
    names.push_back(L'\0');
    const WORD pathBytes = static_cast<WORD>(names.size() * sizeof(wchar_t));
    std::vector<BYTE> buffer(16 + pathBytes);
    auto put = [&](std::size_t at, DWORD value, std::size_t size) { memcpy(buffer.data() + at, &value, size); };
    put(0, 0xA0000003u, 4);                       // IO_REPARSE_TAG_MOUNT_POINT
    put(4, 8 + pathBytes, 2);                     // the data after this header
    put(8, 0, 2);                                 // substitute name at 0
    put(10, static_cast<DWORD>(substitute.size() * sizeof(wchar_t)), 2);
    put(12, static_cast<DWORD>((substitute.size() + 1) * sizeof(wchar_t)), 2);  // print name
    put(14, static_cast<DWORD>(target.size() * sizeof(wchar_t)), 2);
    memcpy(buffer.data() + 16, names.data(), pathBytes);
    DWORD returned = 0;
    const BOOL made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      nullptr, 0, &returned, nullptr);
    const DWORD error = made ? ERROR_SUCCESS : GetLastError();
    CloseHandle(folder);
    if (!made) RemoveDirectoryW(path);
    return error;
}

const char* OwnerName(kivo::EntryOwner owner) {
    switch (owner) {
        case kivo::EntryOwner::LocalSystem: return "SYSTEM";
        case kivo::EntryOwner::Administrators: return "Administrators";
        case kivo::EntryOwner::Other: return "other";
    }
    return "?";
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
    } else if (call == L"facts" && argc == 3) {
        std::unique_ptr<kivo::OpenEntry> entry;
        error = platform.OpenEntryNoFollow(U16(argv[2]), entry);
        if (error == ERROR_SUCCESS) {
            const kivo::EntryFacts& facts = entry->Facts();
            std::wstring id;
            for (const auto byte : facts.identity.fileId) {
                id += L"0123456789abcdef"[byte >> 4];
                id += L"0123456789abcdef"[byte & 15];
            }
            record.Raw("folder", facts.folder ? "true" : "false")
                .Raw("reparse", facts.reparsePoint ? "true" : "false")
                .Text("owner", std::wstring(OwnerName(facts.owner), OwnerName(facts.owner) + strlen(OwnerName(facts.owner))))
                .Text("fileId", id);
        }
    } else if (call == L"acl" && argc == 4) {
        std::unique_ptr<kivo::OpenEntry> entry;
        bool same = false;
        error = platform.OpenEntryNoFollow(U16(argv[2]), entry);
        if (error == ERROR_SUCCESS) error = entry->HasAccessList(U16(argv[3]), same);
        if (error == ERROR_SUCCESS) record.Raw("same", same ? "true" : "false");
    } else if (call == L"append" && argc == 5) {
        std::unique_ptr<kivo::OpenEntry> folder;
        std::unique_ptr<kivo::AppendingFile> file;
        error = platform.OpenEntryNoFollow(U16(argv[2]), folder);
        if (error == ERROR_SUCCESS) error = folder->OpenFileToAppend(U16(argv[3]), file);
        if (error == ERROR_SUCCESS) {
            const kivo::EntryFacts& facts = file->Facts();
            const char* owner = OwnerName(facts.owner);
            record.Raw("reparse", facts.reparsePoint ? "true" : "false")
                .Number("links", facts.links)
                .Text("owner", std::wstring(owner, owner + strlen(owner)));
            std::string line;
            for (const wchar_t c : std::wstring(argv[4])) line += static_cast<char>(c);
            line += "\r\n";
            error = file->Append({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
        }
    } else if (call == L"junction" && argc == 4) {
        error = MakeJunction(argv[2], argv[3]);
    } else if (call == L"remove" && argc == 3) {
        std::unique_ptr<kivo::OpenEntry> entry;
        error = platform.OpenEntryNoFollow(U16(argv[2]), entry);
        if (error == ERROR_SUCCESS) {
            const auto failure = kivo::RemoveOpenFolder(*entry, U16(argv[2]));
            entry.reset();
            if (failure) {
                error = failure->error;
                record.Text("failed", W(failure->path));
            }
        }
    } else {
        return 2;
    }
    Print(record.Number("error", error).Str());
    return error == ERROR_SUCCESS ? 0 : 1;
}
