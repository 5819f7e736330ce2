#pragma once
// The install road: no earlier release is installed (a first installation,
// or the second run of an upgrade).
//
// Inputs: the run context, the command line, and the stored settings if an
// upgrade's first run left them.
// Does: chooses the package (switch, stored type, packages present, or the
// dialog), confirms, runs it with the carried settings as installer
// properties, deletes the stored settings once it has started, and restarts.
// Returns exitcode::success when installed or declined,
// exitcode::restartRequired when installed and the restart is still to come
// (left to the caller, or refused by Windows), else exitcode::stopped; never
// restarts after a failure. Each stop, its message and what it leaves behind
// are listed once: the table InstallAndRestartStops in
// tests/unit/InstallPackageTest.cpp, and for administrators the exit-code
// table of docs/admin-guide.md, section 3.

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"

namespace kivo {

// The install road's entry, named like the upgrade road's UninstallAndRestart.
int InstallAndRestart(CKivoServerInstallApp& app, const CCommandLine& commandLine);

}  // namespace kivo
