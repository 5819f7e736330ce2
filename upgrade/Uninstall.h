#pragma once

#include <cstdint>

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "detect/InstalledModule.h"

namespace kivo {

// Runs the module's uninstall command through cmd.exe (with /qn in a quiet
// run, /norestart under /NORESTART) and waits for it. Returns 0 when the uninstaller reported success, else
// the start's error code or the uninstaller's exit code (1 when it cannot be
// read).
std::int32_t Uninstall(CKivoServerInstallApp& app, const CInstalledModule& module,
                       const CCommandLine& commandLine);

}  // namespace kivo
