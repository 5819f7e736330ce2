// Starts one command line exactly as given (as Windows starts a RunOnce
// entry) with the caller's standard handles, waits for it, and writes its
// full 32-bit exit code: the Unix status of `wine` keeps only the low 8 bits.
// The command line comes from a UTF-8 file, as the Unix argument vector would
// pass through the Unix locale. Retries a start that fails with Wine's
// sporadic error 1359.
//
//   launch.exe <folder>    runs <folder>\command.txt, writes <folder>\exit.txt
// Exit code 0 when the command ran, else the Windows error of the start.

#include <windows.h>

#include <string>

#include "Record.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    std::wstring folder = argv[1];
    std::wstring commandLine;
    {
        helpers::UniqueFileHandle file(CreateFileW((folder + L"\\command.txt").c_str(), GENERIC_READ,
                                               FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return static_cast<int>(GetLastError());
        std::string bytes(1 << 16, '\0');
        DWORD read = 0;
        ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
        file.Reset(nullptr);
        commandLine = helpers::Wide(std::string_view(bytes).substr(0, read));
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    PROCESS_INFORMATION process{};
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::wstring writable = commandLine;
        if (CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &startup, &process)) {
            error = ERROR_SUCCESS;
            break;
        }
        error = GetLastError();
        if (error != 1359) break;
        Sleep(100);
    }
    if (error != ERROR_SUCCESS) return static_cast<int>(error);

    DWORD exitCode = 0;
    {
        helpers::UniqueHandle child(process.hProcess);
        helpers::UniqueHandle thread(process.hThread);
        WaitForSingleObject(child.Get(), INFINITE);
        GetExitCodeProcess(child.Get(), &exitCode);
    }

    std::string text = std::to_string(exitCode);
    helpers::UniqueFileHandle file(CreateFileW((folder + L"\\exit.txt").c_str(), GENERIC_WRITE, 0,
                                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return static_cast<int>(GetLastError());
    DWORD written = 0;
    WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return 0;
}
