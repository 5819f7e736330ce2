#pragma once
// Starting a setup package and waiting for it, with the outcome the install
// needs: whether the package ran (and the stored settings are gone).

#include <cstdint>

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "packages/KivoInstaller.h"
#include "settings/KivoUpgradeInfo.h"

namespace kivo {

struct SetupOutcome {
    // 0 when the package ran and succeeded; else the start's error code or the
    // package's exit code. Never 0 on a failure.
    std::int32_t result = 0;
    // The package was started; the stored settings have been deleted, and a
    // `result` other than 0 is the package's own exit code.
    bool started = false;
};

SetupOutcome RunSetup(CKivoServerInstallApp& app, const CKivoInstaller& package,
                      const CKivoUpgradeInfo& upgradeInfo, const CCommandLine& commandLine);

}  // namespace kivo
