#pragma once

#include <cstdint>

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "detect/InstalledModule.h"

namespace kivo {

struct UninstallOutcome {
    // 0 when the uninstaller reported success; else the start's error code or
    // the uninstaller's exit code (1 when it cannot be read). Never 0 on a
    // failure.
    std::int32_t code = 0;
    // `code` is the uninstaller's own exit code, not a start error.
    bool uninstallerExited = false;
};

// Runs the module's uninstall command through cmd.exe, with " /qn" in a
// quiet run and always " /norestart", and waits for it.
UninstallOutcome Uninstall(CKivoServerInstallApp& app, const CInstalledModule& module);

}  // namespace kivo
