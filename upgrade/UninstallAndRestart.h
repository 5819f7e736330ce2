#pragma once
// The upgrade road: an earlier release is installed. Its stages, each of
// which goes on or stops (core/RoadStop.h):
// 1. checked before asking: an uninstall of this release already started by
//    some run (core/UninstalledRelease.h) yet the release still here, the new
//    release's packages beside the program, an uninstall command, settings
//    that could all be read;
// 2. the confirmation: on the console, and in a box unless quiet;
// 3. saved and registered: for a first run as LocalSystem the release staged
//    where only administrators can change it, the settings saved, the second
//    run registered (RunOnce, PostRebootProc or the task);
// 4. closed, uninstalled and kept: the uninstall recorded before it starts
//    (and forgotten again if it does not report success), the product's
//    windows closed, the uninstall run, the restart marked as pending (core/RestartPending.h),
//    whatever the uninstaller removed of the settings or the second run
//    written again, the uninstall marked as reported;
// 5. the end: the restart, or with /NORESTART the caller's.
// Returns exitcode::success when the uninstall succeeded or the user
// declined, exitcode::restartRequired when the restart is still to come
// (left to the caller, or refused by Windows), 1618 when the uninstaller
// exited with it (another installation in progress), else exitcode::stopped;
// never restarts after a failure. Every stop, with its message and what it
// leaves, is in the stage that decides it; for administrators, the
// exit-code table of docs/admin-guide.md, section 3, lists them.

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "detect/InstalledModule.h"

namespace kivo {

int UninstallAndRestart(CKivoServerInstallApp& app, const CInstalledModule& module,
                        const CCommandLine& commandLine);

}  // namespace kivo
