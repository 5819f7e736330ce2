#pragma once

#include <cstdint>
#include <string>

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

// Inputs: the entry's UninstallString, product code and WindowsInstaller
// mark; whether the run is quiet. Returns the parameters given to cmd.exe:
// "/c " and the uninstall command with " /qn" in a quiet run and always
// " /norestart". The command is the entry's own, except that an entry of
// Windows Installer whose command is MsiExec.exe /I or /X is removed with
// "MsiExec.exe /X{code}"; a command that starts with a quote is quoted once
// more.
std::u16string UninstallParameters(const CInstalledModule& module, bool quiet);

// Runs the module's uninstall command through cmd.exe (UninstallParameters)
// and waits for it.
UninstallOutcome Uninstall(CKivoServerInstallApp& app, const CInstalledModule& module);

}  // namespace kivo
