#pragma once
// After the uninstall: the stored settings and the second-run command must
// still be there, since an uninstaller may clean the product's keys, and the
// settings wait in the product's own per-user tree.

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "settings/KivoUpgradeInfo.h"

namespace kivo {

// Writes again, from the record and the command line this run holds, the
// whole record when any of its values is missing or changed, and the
// second-run command when it is; one run-log line says what. False when that
// fails: a record that could not be written whole is then deleted, and the
// second-run command removed. A cleaner that runs after the uninstall command
// has returned is beyond its reach.
bool KeepAfterUninstall(CKivoServerInstallApp& app, const CKivoUpgradeInfo& upgradeInfo,
                        const CCommandLine& commandLine);

}  // namespace kivo
