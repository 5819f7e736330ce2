// The launcher's Task Scheduler back end, driven by name: registers the second
// run's task from the launcher's own definition, finds it and deletes it.
//
//   task_tool.exe register FOLDER NAME PROGRAM ARGUMENTS
//   task_tool.exe find FOLDER NAME
//   task_tool.exe delete FOLDER NAME
//
// Prints one JSON line: {"call": .., "hresult": "0x........"} and, for a task
// found, "enabled", "program" and "arguments". Exit code 0 when the call
// succeeded, 1 when it failed, 2 on a usage error.

#include <cstdio>
#include <string>

#include "Record.h"
#include "platform/win32/Win32Platform.h"
#include "secondrun/TaskDefinition.h"

namespace {

std::u16string U16(const wchar_t* text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

std::wstring W(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// As a JSON string: "0x........".
std::string QuotedHex(kivo::HResult result) {
    char text[16];
    std::snprintf(text, sizeof text, "\"0x%08lx\"", static_cast<unsigned long>(result));
    return text;
}

void Print(const std::string& line) {
    const std::string bytes = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    const std::wstring call = argv[1];
    const std::u16string folder = U16(argv[2]);
    const std::u16string name = U16(argv[3]);
    kivo::Win32Platform platform;
    helpers::JsonObject record;
    record.Text("call", call);
    kivo::HResult result = 0;
    if (call == L"register" && argc == 6) {
        const auto xml = kivo::SecondRunTaskDefinition(U16(argv[4]), U16(argv[5]));
        if (!xml) return 2;
        result = platform.RegisterTask(folder, name, *xml);
    } else if (call == L"find" && argc == 4) {
        kivo::RegisteredTask task;
        result = platform.FindTask(folder, name, task);
        if (result == 0) {
            record.Raw("enabled", task.enabled ? "true" : "false")
                .Text("program", W(task.program))
                .Text("arguments", W(task.arguments));
        }
    } else if (call == L"delete" && argc == 4) {
        result = platform.DeleteTask(folder, name);
    } else {
        return 2;
    }
    Print(record.Raw("hresult", QuotedHex(result)).Str());
    return result == 0 ? 0 : 1;
}
