// The floor that tools/benchmark.py measures the launcher against: the least
// a program does for what a quiet first installation does. It starts the
// package as the launcher does (the shell's "open", no shell box, the start
// complete when the call returns), waits for it and asks for the restart
// with the shutdown privilege; nothing else: no run log, no registry, no
// detection, no messages.
//
//   floor.exe <package path> <parameter string>
// Exit code: the package's, or the start's error (the restart only after 0).

#include <windows.h>
#include <shellapi.h>

#include "Owners.h"

namespace {

void RequestRestart() {
    helpers::UniqueHandle token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive())) {
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
            AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr);
        }
    }
    ExitWindowsEx(EWX_REBOOT, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = argv[1];
    info.lpParameters = argv[2];
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return static_cast<int>(GetLastError());
    if (!info.hProcess) return 1;
    helpers::UniqueHandle package(info.hProcess);
    WaitForSingleObject(package.Get(), INFINITE);
    DWORD exitCode = 1;
    if (!GetExitCodeProcess(package.Get(), &exitCode)) return 1;
    if (exitCode == 0) RequestRestart();
    return static_cast<int>(exitCode);
}
