// Stands in for an earlier release's uninstall command. Records its command
// line; with --delete-key it removes that key with everything under it (its
// uninstall entry, so that the release is really gone after the restart, or
// the product's per-user tree, as an uninstaller that cleans up does); exits
// with --exit's code. Several --delete-key may be given; a --view names the
// view of the key before it and of those after it.
//
//   stand_in_uninstaller.exe [--exit N] [--delete-key HKLM\path|HKCU\path [--view 32|64]]...
//                            [anything else, e.g. /X{code} /qn: recorded only]

#include <windows.h>

#include <string>
#include <vector>

#include "Record.h"

namespace {

LSTATUS DeleteTree(const std::wstring& key, REGSAM view) {
    HKEY root = HKEY_LOCAL_MACHINE;
    std::wstring path = key;
    if (path.rfind(L"HKCU\\", 0) == 0) root = HKEY_CURRENT_USER;
    size_t slash = path.find(L'\\');
    path = slash == std::wstring::npos ? L"" : path.substr(slash + 1);
    size_t last = path.find_last_of(L'\\');
    std::wstring parentPath = last == std::wstring::npos ? L"" : path.substr(0, last);
    std::wstring leaf = last == std::wstring::npos ? path : path.substr(last + 1);
    helpers::UniqueKey parent;
    LSTATUS status =
        RegOpenKeyExW(root, parentPath.c_str(), 0, KEY_ALL_ACCESS | view, parent.Receive());
    if (status != ERROR_SUCCESS) return status;
    helpers::UniqueKey target;
    status = RegOpenKeyExW(parent.Get(), leaf.c_str(), 0, KEY_ALL_ACCESS | view, target.Receive());
    if (status == ERROR_SUCCESS) {
        status = RegDeleteTreeW(target.Get(), nullptr);
        target.Reset(nullptr);
        if (status == ERROR_SUCCESS) status = RegDeleteKeyExW(parent.Get(), leaf.c_str(), view, 0);
    }
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    DWORD exitCode = 0;
    struct Deletion {
        std::wstring key;
        REGSAM view;
    };
    std::vector<Deletion> deletions;
    REGSAM view = KEY_WOW64_32KEY;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--exit" && i + 1 < argc) exitCode = static_cast<DWORD>(std::stoll(argv[++i]));
        else if (arg == L"--delete-key" && i + 1 < argc) deletions.push_back({argv[++i], view});
        else if (arg == L"--view" && i + 1 < argc) {
            view = std::wstring(argv[++i]) == L"64" ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
            // "--delete-key KEY --view N" names the view of that key.
            if (!deletions.empty()) deletions.back().view = view;
        }
    }
    helpers::JsonObject record;
    record.Text("who", helpers::OwnFileName())
        .Text("event", L"run")
        .Text("cmdline", GetCommandLineW())
        .Number("exit", exitCode);
    if (!deletions.empty()) {
        // The first failure, or 0 when every key went.
        LSTATUS deleted = ERROR_SUCCESS;
        for (const Deletion& deletion : deletions) {
            const LSTATUS status = DeleteTree(deletion.key, deletion.view);
            if (deleted == ERROR_SUCCESS) deleted = status;
        }
        record.Number("deleted", deleted);
    }
    helpers::AppendLine(helpers::DefaultRecordPath(), record.Str());
    return static_cast<int>(exitCode);
}
