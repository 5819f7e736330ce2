#pragma once
// The install road: no earlier release is installed (a first installation,
// or the second run of an upgrade). Its stages, each of which goes on or
// stops (core/RoadStop.h):
// 1. the package chosen: every package of this Windows usable, the stored
//    settings of an upgrade's first run loaded (install/StoredSettings.h),
//    then the package by switch, stored server type, the packages present,
//    or the dialog;
// 2. the confirmation, unless quiet;
// 3. the package run with the carried settings as installer properties,
//    the stored settings cleared once it has started and written back if it
//    fails (install/InstallPackage.h);
// 4. the end: the restart, or with /NORESTART the caller's.
// Returns exitcode::success when installed or declined,
// exitcode::restartRequired when installed and the restart is still to come
// (left to the caller, or refused by Windows), 1618 when the package exited
// with it (another installation in progress), else exitcode::stopped; never
// restarts after a failure. Every stop, with its message and what it
// leaves, is in the stage that decides it; for administrators, the
// exit-code table of docs/admin-guide.md, section 3, lists them.

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"

namespace kivo {

// The install road's entry, named like the upgrade road's UninstallAndRestart.
int InstallAndRestart(CKivoServerInstallApp& app, const CCommandLine& commandLine);

}  // namespace kivo
