#pragma once
// Telling this program's command from any other command that a shared place
// (the product's PostRebootProc) may hold.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace kivo {

// The program part of a command, split as Windows splits a command line's
// first argument (CommandLineToArgvW): after leading blanks, in double quotes
// up to the next double quote (or the end, when it is never closed), else up
// to the first blank or tab.
std::u16string_view ProgramPartOf(std::u16string_view command);

// The programs that CreateProcessW may start for the command, in the order
// it tries them: a quoted part alone; for an unquoted one, the text up to
// each blank or tab in turn, then all of it ("C:\Program.exe", "C:\Program
// Files\My.exe", ...). ".exe" is added to a candidate whose file name has no
// extension.
std::vector<std::u16string> ProgramCandidatesOf(std::u16string_view command);

// Whether the command starts a program with this program's file name,
// ignoring case as the file system does, in any folder: the command may
// have been written by this program in another folder. Both names are
// compared in their long form (GetFullPathNameW, then GetLongPathNameW
// where the file exists), so that an 8.3 name, a relative path or a path
// with the \\?\ prefix names the same program. Of an unquoted part's candidates, the
// first that exists is the program; when none does, the first is taken. A
// part that cannot be resolved is compared as written.
bool IsThisProgramsCommand(Platform& platform, std::u16string_view command, std::u16string_view thisProgram);

}  // namespace kivo
