#pragma once
// Which setup package the install road runs: by switch, by the stored server
// type, by the packages present, or by asking.

#include <optional>

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "core/RoadStop.h"
#include "core/ServerType.h"
#include "packages/KivoInstaller.h"

namespace kivo {

struct InstallerChoice {
    const CKivoInstaller* package = nullptr;  // none when no suitable package is present
    // The user declined the dialog, or /Q could not answer it.
    StageOutcome stop = goOn;
};

// `storedServerType`: the server type that an upgrade's first run stored,
// if it stored one.
InstallerChoice SelectInstaller(CKivoServerInstallApp& app, const CKivoInstallerCollection& installers,
                                std::optional<ServerType> storedServerType, const CCommandLine& commandLine);

}  // namespace kivo
