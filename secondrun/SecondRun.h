#pragma once
// The second run of an upgrade: the command that runs this program again
// after the restart, in each place where it can be registered:
// - the user's RunOnce value: Windows runs it at that user's next logon;
// - with /KIVOUPDATE, the product's "PostRebootProc": its own post-restart
//   processing runs it;
// - for a first run as LocalSystem, which never logs on, a task that Task
//   Scheduler starts at the next system start, as LocalSystem, from the
//   protected copy of the release (secondrun/StagedRelease.h).
// This module registers it, checks it, registers it again, removes it after a
// stop and removes a leftover of it.
//
// The RunOnce value and the task are the launcher's own by their names: they
// are removed whatever command they hold (a renamed copy's, an earlier
// one's). PostRebootProc is the product's too: only this program's command
// is removed from it (IsThisProgramsCommand), the product's own post-restart
// work stays.
//
// What a failure leaves behind:
// - SetRunOnce, WriteSecondRunAgain: the place as it was before the write.
// - RemoveRunOnce, RemoveAnyRunOnce: the command stays where it could not be
//   removed; the run log says so ("Remove <place> failed(N)").
// - RemoveLeftoverSecondRun: the same, and the caller learns each place left
//   over, so that it can refuse to restart into it.
//
// The task's own run removes its task once the package has started, and goes
// on: Task Scheduler does not end a running instance when its task is
// deleted. That is assumed here, as the deletion documents no such effect.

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

enum class SecondRunPlace { RunOnce, PostRebootProc, Task };

// Where this run registers its second run.
SecondRunPlace PlaceOfSecondRun(CKivoServerInstallApp& app, const CCommandLine& commandLine);

// The place's name in the run log: "RunOnce", "PostRebootProc" or "task".
std::u16string_view SecondRunPlaceName(SecondRunPlace place);

// The program that the second run starts: this program, or for the task the
// staged copy `stagedProgram`.
struct SecondRunTarget {
    SecondRunPlace place;
    std::u16string stagedProgram;  // empty unless the place is the task
};

// The command that SetRunOnce writes for the target.
std::u16string SecondRunCommand(const CKivoServerInstallApp& app, const CCommandLine& commandLine,
                                const SecondRunTarget& target);

// Writes the command. False, with the reason in the run log, when it is too
// long for RunOnce or cannot be written.
bool SetRunOnce(CKivoServerInstallApp& app, const CCommandLine& commandLine, const SecondRunTarget& target);

// Whether the command that SetRunOnce writes is there, exactly as it writes
// it (for the task: enabled, with this program and these arguments).
bool SecondRunIsRegistered(CKivoServerInstallApp& app, const CCommandLine& commandLine,
                           const SecondRunTarget& target);

// Writes that command again; false, with a run-log line, when it cannot be.
bool WriteSecondRunAgain(CKivoServerInstallApp& app, const CCommandLine& commandLine,
                         const SecondRunTarget& target);

// Removes the second run from the target's place, with a run-log line saying
// so (or why it could not); for the task, then the staged releases that are
// this launcher's and that no task starts from.
void RemoveRunOnce(CKivoServerInstallApp& app, const SecondRunTarget& target);

// Removes the second run from every place that holds it, the task first,
// then every staged release of this launcher that no task starts from; a
// place without it is not mentioned.
void RemoveAnyRunOnce(CKivoServerInstallApp& app);

// A place that still holds the second run because it could not be
// removed.
struct LeftoverSecondRun {
    std::u16string_view placeName;
    std::int32_t error;  // a Windows error, or for the task an HRESULT
    // The command an administrator runs, in the same account, to delete it.
    std::u16string deleteCommand;
};

// For the install road once its package has started: the second run's
// command left in a place would start this program again at the next logon
// or system start, and it would find the new release and uninstall it.
// Removes it from every place, the task included (and with it a staged
// release), except the task of this very run, which `RemoveOwnTask` handles;
// returns the places where it exists and cannot be removed. Task Scheduler
// is asked only by a run as LocalSystem, or where a staged release may exist
// (StagedReleaseMayExist).
std::vector<LeftoverSecondRun> RemoveLeftoverSecondRun(CKivoServerInstallApp& app);

// Whether this run is the task's second run: its program lies in a staged
// release folder that this launcher recorded and that is still its own
// (secondrun/StagedFolders.h).
bool IsTaskRun(CKivoServerInstallApp& app);

// The task's run, once its package has started: removes the task, so that a
// package that restarts Windows midway leaves no task behind. True when it
// was removed (or was gone).
bool RemoveOwnTask(CKivoServerInstallApp& app);

// The task's run after a package that could not start, or that found
// another installation in progress (before each wait for it, and after the
// last try): registers the task again with this run's own program and
// arguments, so that the next system start tries again.
bool RegisterOwnTaskAgain(CKivoServerInstallApp& app, const CCommandLine& commandLine);

// The task's run after any other end: deletes the staged packages now and
// leaves this program, then its folder, for deletion at the next restart
// (a running program's file cannot be deleted); nothing while a registered
// task still starts from that folder. Then removes the other staged releases
// that no task starts from.
void RetireOwnStagedRelease(CKivoServerInstallApp& app);

}  // namespace kivo
