#pragma once
// Which setup package the install road runs: by switch, by the stored server
// type, by the packages present, or by asking.

#include <string_view>
#include <vector>

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "packages/KivoInstaller.h"
#include "settings/KivoUpgradeInfo.h"

namespace kivo {

struct InstallerChoice {
    const CKivoInstaller* package = nullptr;  // none when no suitable package is present
    // The run ends here, already told why: the user declined the dialog (or
    // /Q could not answer it), or the stored settings cannot be read.
    bool stopped = false;
    bool storedSettingsLoaded = false;        // `upgradeInfo` holds the stored settings
    // The values that the key held, which are all that a restore writes back.
    std::vector<std::u16string_view> storedValues = {};
};

// Loads the stored settings into `upgradeInfo` first, whatever the switches
// say, so that they always reach the package; a settings key that exists but
// cannot be read, or is partial, stops the run.
InstallerChoice SelectInstaller(CKivoServerInstallApp& app, const CKivoInstallerCollection& installers,
                                CKivoUpgradeInfo& upgradeInfo, const CCommandLine& commandLine);

}  // namespace kivo
