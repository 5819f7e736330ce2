#pragma once
// The second run of an upgrade: the command that runs this program again
// after the restart, in each place where it can be registered: the user's
// RunOnce value (Windows runs it at that user's next logon) or, with
// /KIVOUPDATE, the product's "PostRebootProc" (its own post-restart
// processing runs it). This module registers it, checks it, registers it
// again, removes it after a stop and removes a leftover of it.
//
// Only this program's command is ever removed (IsThisProgramsCommand): a
// place may hold another program's command, the product's own post-restart
// work in PostRebootProc above all, and that stays.
//
// What a failure leaves behind:
// - SetRunOnce, WriteSecondRunAgain: the place as it was before the write.
// - RemoveRunOnce, RemoveAnyRunOnce: the command stays where it could not be
//   removed; the run log says so ("Remove <place> failed(N)").
// - RemoveLeftoverSecondRun: the same, and the caller learns each place left
//   over, so that it can refuse to restart into it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// Removes this program's command from the place that SetRunOnce writes for
// this command line, with a run-log line saying so (or why it could not).
void RemoveRunOnce(CKivoServerInstallApp& app, const CCommandLine& commandLine);

// Removes this program's command from every place that holds it; a place
// without it is not mentioned.
void RemoveAnyRunOnce(CKivoServerInstallApp& app);

// A place that still holds this program's command because it could not be
// removed.
struct LeftoverSecondRun {
    std::u16string_view placeName;  // "RunOnce" or "PostRebootProc"
    WinError error;
    // The command an administrator runs, in the same account, to delete it.
    std::u16string deleteCommand;
};

// For the install road once its package has started: a second run that was
// not started by its place (by hand, or by a tool running the same command
// again) left its command there, and the next logon or restart would start
// this program again, find the new release and uninstall it. Removes it from
// every place; returns the places where it exists and cannot be removed.
std::vector<LeftoverSecondRun> RemoveLeftoverSecondRun(CKivoServerInstallApp& app);

}  // namespace kivo
