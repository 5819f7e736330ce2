#include "secondrun/ThisProgramsCommand.h"

namespace kivo {

std::u16string_view ProgramPartOf(std::u16string_view command) {
    const std::size_t start = command.find_first_not_of(u" \t");
    if (start == std::u16string_view::npos) return {};
    command.remove_prefix(start);
    if (command.front() == u'"') {
        command.remove_prefix(1);
        return command.substr(0, command.find(u'"'));
    }
    return command.substr(0, command.find_first_of(u" \t"));
}

bool IsThisProgramsCommand(Platform& platform, std::u16string_view command, std::u16string_view programName) {
    const std::u16string_view program = ProgramPartOf(command);
    const std::size_t separator = program.find_last_of(u"\\/");
    const std::u16string_view fileName = separator == std::u16string_view::npos ? program : program.substr(separator + 1);
    return !fileName.empty() && platform.SameFileName(fileName, programName);
}

}  // namespace kivo
