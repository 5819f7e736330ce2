#pragma once
// The command that runs this program again, with the same arguments, after
// the restart: the user's RunOnce value, or the product's "PostRebootProc"
// with /KIVOUPDATE.

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"

namespace kivo {

// Windows documents 260 characters as the longest command a RunOnce value
// may hold; the product's own post-restart processing has no such limit.
inline constexpr std::size_t longestRunOnceCommand = 260;

// Writes the command. False, with the reason in the run log, when it is too
// long for RunOnce or cannot be written.
bool SetRunOnce(CKivoServerInstallApp& app, const CCommandLine& commandLine);

// Whether the command that SetRunOnce writes for this command line is there,
// exactly as it writes it.
bool SecondRunIsRegistered(CKivoServerInstallApp& app, const CCommandLine& commandLine);

// Writes that command again, without a run-log line; the registry's result.
[[nodiscard]] WinError WriteSecondRunAgain(CKivoServerInstallApp& app, const CCommandLine& commandLine);

// Where the command goes for this command line: "RunOnce" or "PostRebootProc".
std::u16string_view SecondRunPlaceName(const CCommandLine& commandLine);

// Removes the command that SetRunOnce wrote for this command line, with a
// run-log line saying so (or why it could not).
void RemoveRunOnce(CKivoServerInstallApp& app, const CCommandLine& commandLine);

// Removes whichever second-run command is still registered, from either place.
void RemoveAnyRunOnce(CKivoServerInstallApp& app);

}  // namespace kivo
