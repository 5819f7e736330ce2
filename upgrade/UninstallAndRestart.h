#pragma once
// The upgrade road: an earlier release is installed.
//
// Inputs: the run context, the installed module, the command line.
// Does: makes sure the new release's package lies beside the program,
// confirms (on the console under /Q, else in a box), saves the settings,
// registers the second run, closes the product's windows, runs the uninstall
// command and, once it succeeded, restarts Windows (with /NORESTART the
// caller does).
// Returns the exit code: 0 when the uninstall succeeded or the user declined;
// 3010 when it succeeded and the restart is still to come (left to the
// caller, or refused by Windows); else 1. Never restarts after a failure.
// A failure leaves: before the save, nothing; a failed save or second-run
// command, no settings key; a failed uninstall, the settings key without the
// second-run command; settings or a second-run command that the uninstaller
// removed and that cannot be written again, no second-run command and no
// half-written key; a mark that cannot be written, the settings key and the
// second-run command for the administrator's restart. A release still
// installed after an uninstall that reported success stops the next run
// before anything is done again.

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "detect/InstalledModule.h"

namespace kivo {

int UninstallAndRestart(CKivoServerInstallApp& app, const CInstalledModule& module,
                        const CCommandLine& commandLine);

}  // namespace kivo
