// The program's entry: harden the DLL search, hand the arguments to the run
// flow, return its exit code.

#include <new>
#include <string>
#include <vector>

#include "app/RunFlow.h"
#include "platform/win32/Win32Platform.h"

int wmain(int argc, wchar_t** argv) {
    kivo::LimitDllSearchToSystem32();
    try {
        kivo::Win32Platform platform;
        std::vector<std::u16string> arguments;
        arguments.reserve(static_cast<std::size_t>(argc));
        for (int index = 0; index < argc; ++index) {
            // wchar_t is UTF-16 on Windows.
            arguments.emplace_back(reinterpret_cast<const char16_t*>(argv[index]));
        }
        return kivo::RunProgram(platform, arguments);
    } catch (const std::bad_alloc&) {
        // Out of memory where the run flow had no better place to end.
        return 1;
    }
}
