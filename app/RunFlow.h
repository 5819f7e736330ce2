#pragma once
// The run of the launcher from the application object to the exit code.

#include <string>
#include <vector>

#include "core/KivoServerInstallApp.h"
#include "detect/InstalledModule.h"
#include "platform/Platform.h"

namespace kivo {

// `arguments[0]` is the program path as typed. Returns the exit code.
int RunProgram(Platform& platform, const std::vector<std::u16string>& arguments);

// Each road is announced here, before its entry runs: the installed release
// and its report for the upgrade road, "not installed" for the install road.
void AnnounceUpgradeRoad(CKivoServerInstallApp& app, const CInstalledModule& module);
void AnnounceInstallRoad(CKivoServerInstallApp& app);

}  // namespace kivo
