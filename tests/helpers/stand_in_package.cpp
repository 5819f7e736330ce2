// Stands in for a setup package (copied under the package's file name):
// records the command line it got, then exits with the code written in
// "<its own path>.exitcode" beside it (0 when there is none).

#include <windows.h>

#include <string>

#include "Record.h"

namespace {

DWORD ChosenExitCode() {
    std::wstring path = helpers::OwnPath() + L".exitcode";
    helpers::UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;
    char text[32] = {};
    DWORD read = 0;
    ReadFile(file.Get(), text, sizeof text - 1, &read, nullptr);
    file.Reset(nullptr);
    return static_cast<DWORD>(std::stoll(std::string(text, read)));
}

}  // namespace

int wmain() {
    DWORD exitCode = ChosenExitCode();
    helpers::AppendLine(helpers::DefaultRecordPath(),
                        helpers::JsonObject()
                            .Text("who", helpers::OwnFileName())
                            .Text("event", L"run")
                            .Text("cmdline", GetCommandLineW())
                            .Text("cwd", helpers::CurrentDirectory())
                            .Number("exit", exitCode)
                            .Str());
    return static_cast<int>(exitCode);
}
