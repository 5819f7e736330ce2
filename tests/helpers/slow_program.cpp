// A program that takes its time, for the harness's own check of how it tells
// a slow run from a hung one: writes a line on standard output every
// <interval ms>, <lines> times, then ends with 0, or with --then-hang waits
// for ever without another word.
//
//   slow_program.exe <interval ms> <lines> [--then-hang]

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3 || argc > 4) return 2;
    const DWORD interval = static_cast<DWORD>(std::stoul(argv[1]));
    const unsigned long lines = std::stoul(argv[2]);
    const bool thenHang = argc == 4 && std::wstring(argv[3]) == L"--then-hang";
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    for (unsigned long line = 1; line <= lines; ++line) {
        Sleep(interval);
        const std::string text = "line " + std::to_string(line) + "\r\n";
        DWORD written = 0;
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    if (thenHang) Sleep(INFINITE);
    return 0;
}
