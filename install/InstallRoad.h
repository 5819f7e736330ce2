#pragma once
// The install road: no earlier release is installed (a first installation,
// or the second run of an upgrade).
//
// Inputs: the run context, the command line, and the stored settings if an
// upgrade's first run left them.
// Does: chooses the package (switch, stored type, packages present, or the
// dialog), confirms, runs it with the carried settings as installer
// properties, deletes the stored settings once it has started, and restarts.
// Returns the exit code: 0 when installed or declined, else 1.
// A failure leaves: the stored settings as they were, or restored after a
// package that ran and failed.

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"

namespace kivo {

// The install road's entry, named like the upgrade road's UninstallAndRestart.
int InstallAndRestart(CKivoServerInstallApp& app, const CCommandLine& commandLine);

}  // namespace kivo
