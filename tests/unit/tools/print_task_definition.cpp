// Prints the second run's task definition for a program and an argument
// string given as UTF-8, exactly as the launcher hands it to Task Scheduler:
// the UTF-16LE text, without a byte order mark. Exit code 3 when there is no
// definition for these values.
//
//   print_task_definition PROGRAM ARGUMENTS

#include <cstdio>

#include "secondrun/TaskDefinition.h"
#include "tests/unit/Utf8.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: print_task_definition PROGRAM ARGUMENTS\n", stderr);
        return 2;
    }
    const auto xml = kivo::SecondRunTaskDefinition(kivo::test::FromUtf8(argv[1]), kivo::test::FromUtf8(argv[2]));
    if (!xml) return 3;
    for (const char16_t unit : *xml) {
        std::putchar(unit & 0xFF);
        std::putchar(unit >> 8);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
