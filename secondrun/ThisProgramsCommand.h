#pragma once
// Telling this program's second-run command from any other command that a
// place may hold.

#include <string_view>

#include "platform/Platform.h"

namespace kivo {

// The program part of a command, split as Windows splits a command line's
// first argument (CommandLineToArgvW): after leading blanks, in double quotes
// up to the next double quote, else up to the first blank or tab.
std::u16string_view ProgramPartOf(std::u16string_view command);

// Whether the program part's file name is `programName`, ignoring case as
// the file system does; its folder does not matter, since the command may
// have been written by this program in another folder.
bool IsThisProgramsCommand(Platform& platform, std::u16string_view command, std::u16string_view programName);

}  // namespace kivo
