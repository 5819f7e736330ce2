#pragma once
// The upgrade road: an earlier release is installed.
//
// Inputs: the run context, the installed module, the command line.
// Does: makes sure the new release's package lies beside the program,
// confirms (on the console under /Q, else in a box), saves the settings,
// registers the second run, closes the product's windows, runs the uninstall
// command and, once it succeeded, marks the restart as pending (no run goes
// on until Windows has restarted, core/RestartPending.h) and restarts
// Windows (with /NORESTART the caller does).
// Returns exitcode::success when the uninstall succeeded or the user
// declined, exitcode::restartRequired when the restart is still to come
// (left to the caller, or refused by Windows), 1618 when the uninstaller
// exited with it (another installation in progress), else exitcode::stopped;
// never restarts after a failure. Each stop, its message and what it leaves behind
// are listed once: the table UninstallAndRestartStops in
// tests/unit/UninstallAndRestartTest.cpp, and for administrators the exit-code
// table of docs/admin-guide.md, section 3.

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "detect/InstalledModule.h"

namespace kivo {

int UninstallAndRestart(CKivoServerInstallApp& app, const CInstalledModule& module,
                        const CCommandLine& commandLine);

}  // namespace kivo
