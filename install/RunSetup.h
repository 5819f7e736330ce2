#pragma once
// Starting a setup package and waiting for it, with the outcome the install
// needs: whether the package ran (and the stored settings are gone).

#include <cstdint>
#include <vector>

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "packages/KivoInstaller.h"
#include "secondrun/SecondRun.h"
#include "settings/KivoUpgradeInfo.h"

namespace kivo {

struct SetupOutcome {
    // 0 when the package ran and succeeded; else the start's error code or the
    // package's exit code. Never 0 on a failure.
    std::int32_t result = 0;
    // The package was started; the stored settings were deleted then,
    // unless `settingsCleared` says otherwise, and a `result` other than 0
    // is the package's own exit code.
    bool started = false;
    bool settingsCleared = false;
    // Places that still hold this program's second-run command, which a
    // restart would run (see RemoveLeftoverSecondRun).
    std::vector<LeftoverSecondRun> leftovers = {};
};

// What runs once the package has started, before the wait: it clears the
// stored settings and tells whether they are gone. A plain function: it
// needs nothing but the run.
using StartAction = bool (*)(CKivoServerInstallApp& app);

// `clearStoredSettings` runs once the package has started, before the wait;
// this program's leftover second run is removed then too, and in the task's
// own run its task.
SetupOutcome RunSetup(CKivoServerInstallApp& app, const CKivoInstaller& package,
                      const CKivoUpgradeInfo& upgradeInfo, const CCommandLine& commandLine,
                      StartAction clearStoredSettings);

}  // namespace kivo
