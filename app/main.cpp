// The program's entry: harden the DLL search, hand the arguments to the run
// flow, return its exit code.

#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "app/RunFlow.h"
#include "core/ExitCode.h"
#include "platform/win32/Win32Platform.h"

// Replaces libstdc++'s default terminate handler at link time: its message
// needs the C++ demangler, tens of kilobytes of the static program, and a
// launcher that ends up in std::terminate has nothing useful to print anyway.
// std::set_terminate would not do: the library's initial handler still refers
// to the verbose one and so links it in.
void __gnu_cxx::__verbose_terminate_handler() {
    std::abort();
}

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
        return kivo::exitcode::stopped;
    }
}
