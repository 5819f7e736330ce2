// Starts one command line exactly as given (as Windows starts a RunOnce
// entry) with the caller's standard handles, waits for it, and writes its
// full 32-bit exit code: the Unix status of `wine` keeps only the low 8 bits.
// The command line comes from a UTF-8 file, as the Unix argument vector would
// pass through the Unix locale. Retries a start that fails with Wine's
// sporadic error 1359.
//
//   launch.exe <folder>    runs <folder>\command.txt, writes <folder>\started.txt once
//                          the command's process exists, and <folder>\exit.txt
// An optional <folder>\environment.txt (UTF-8, one NAME=value a line) sets
// variables for the command first; an empty value stays set and empty, which
// Wine's own start-up never gives (it fills an empty TEMP from the registry).
// Exit code 0 when the command ran, 3 when a variable did not take, else the
// Windows error of the start.

#include <windows.h>

#include <string>

#include "Record.h"

namespace {

std::string ReadWholeFile(const std::wstring& path, bool& found) {
    helpers::UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
    found = static_cast<bool>(file);
    if (!found) return {};
    std::string bytes(1 << 16, '\0');
    DWORD read = 0;
    ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    return bytes;
}

// Sets each NAME=value line; false when a variable does not read back as set.
bool SetEnvironmentFrom(const std::string& lines) {
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        const std::wstring line = helpers::Wide(std::string_view(lines).substr(start, end - start));
        start = end + 1;
        const std::size_t equals = line.find(L'=');
        if (equals == std::wstring::npos) continue;
        const std::wstring name = line.substr(0, equals);
        const std::wstring value = line.substr(equals + 1);
        if (!SetEnvironmentVariableW(name.c_str(), value.c_str())) return false;
        std::wstring readBack(value.size() + 1, L'\0');
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(name.c_str(), readBack.data(), static_cast<DWORD>(readBack.size()));
        if (GetLastError() != ERROR_SUCCESS || length != value.size()) return false;
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    std::wstring folder = argv[1];
    {
        bool found = false;
        const std::string environment = ReadWholeFile(folder + L"\\environment.txt", found);
        if (found && !SetEnvironmentFrom(environment)) return 3;
    }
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
    // Tells the harness that the command's process exists: a run that stays
    // silent from here on is the command's, not Wine's start of this helper.
    helpers::UniqueFileHandle(CreateFileW((folder + L"\\started.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));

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
