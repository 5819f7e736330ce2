#pragma once
// The install road's stages from the confirmation to the package's end.

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "core/RestartSystem.h"
#include "core/RoadStop.h"
#include "install/RunSetup.h"
#include "install/StoredSettings.h"
#include "packages/KivoInstaller.h"

namespace kivo {

// The install road's texts around its restart.
inline constexpr RestartTexts installTexts{.confirm = Message::ConfirmInstall,
                                           .confirmNoRestart = Message::ConfirmInstallNoRestart,
                                           .done = Message::InstallDoneRestarting,
                                           .doneNoRestart = Message::InstallDoneRestartNeeded,
                                           .question = Message::ConfirmRestartAfterInstall,
                                           .restartNeeded = Message::InstallRestartNeeded};

// Unless quiet, asks whether to install, naming the package's server type;
// a No stops the run with 0.
StageOutcome ConfirmInstall(CKivoServerInstallApp& app, const CKivoInstaller& package,
                            const CCommandLine& commandLine);

// Runs the package with the stored settings as installer properties (see
// RunSetup for `clearStoredSettings`); the task's run waits its turn while
// another installation is in progress, with the stored settings and its task
// written back before each wait. Stops when the package failed or did
// not start (with 1618 when it exited with 1618, else 1), leaving the stored
// settings restored when its start had cleared them; and after a package
// that succeeded when this program's second-run command is left over and
// cannot be removed: no restart then.
StageOutcome InstallPackage(CKivoServerInstallApp& app, const CKivoInstaller& package,
                            const StoredSettings& stored, const CCommandLine& commandLine,
                            StartAction clearStoredSettings);

}  // namespace kivo
