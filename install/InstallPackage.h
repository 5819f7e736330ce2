#pragma once

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "install/SelectInstaller.h"
#include "settings/KivoUpgradeInfo.h"

namespace kivo {

// The last stage of the install road: confirm, run the chosen package,
// restart (with /NORESTART the caller does). `upgradeInfo` is the record as
// the selection loaded it. Returns the exit code: 0 when declined or
// installed; 3010 when installed and the restart is still to come (left to
// the caller, or refused by Windows); 1 when the package failed or did not
// start, 1618 when it exited with 1618 (another installation in progress),
// the stored settings being then restored if the package had run;
// 1 also after a package that succeeded when this program's second-run
// command is left over and cannot be removed: no restart then.
int InstallPackage(CKivoServerInstallApp& app, const InstallerChoice& choice,
                   const CKivoUpgradeInfo& upgradeInfo, const CCommandLine& commandLine);

}  // namespace kivo
