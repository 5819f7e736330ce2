#pragma once
// Starting a setup package and waiting for it, with the outcome the install
// needs: whether the package ran (and the stored settings are gone).

#include <cstdint>

namespace kivo {

class CCommandLine;
class CKivoInstaller;
class CKivoServerInstallApp;
class CKivoUpgradeInfo;

struct SetupOutcome {
    // 0 when the package ran and succeeded; else the start's error code or
    // instance value, or the package's exit code. Never 0 on a failure.
    std::int32_t result = 0;
    // The package was started; the stored settings have been deleted.
    bool started = false;
};

SetupOutcome RunSetupPackage(const CKivoInstaller& package, CKivoServerInstallApp& app,
                             const CKivoUpgradeInfo& upgradeInfo, const CCommandLine& commandLine);

}  // namespace kivo
