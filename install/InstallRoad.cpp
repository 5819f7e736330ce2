#include "install/InstallRoad.h"

#include <string>

#include "core/RestartSystem.h"
#include "core/RoadStop.h"
#include "core/UninstalledRelease.h"
#include "install/InstallPackage.h"
#include "install/SelectInstaller.h"
#include "install/StoredSettings.h"
#include "secondrun/SecondRun.h"

namespace kivo {

namespace {

RoadStop InstallerNotFound(const CKivoServerInstallApp& app) {
    return {.said = {Message::InstallerNotFound, {std::u16string(releaseLabel), app.programName}}};
}

// Stage 1: the package, chosen once every package of this Windows is known
// to be usable and the stored settings are loaded.
StageOutcome ChoosePackage(CKivoServerInstallApp& app, const CKivoInstallerCollection& installers,
                           const StoredSettings& stored, const CCommandLine& commandLine,
                           const CKivoInstaller*& package) {
    const InstallerChoice choice = SelectInstaller(app, installers, stored.serverType, commandLine);
    if (choice.stop) return choice.stop;
    if (choice.package == nullptr || !choice.package->Exists(app)) {
        app.log.Printf(u"No installer in %s\n", app.platform.CurrentDirectory().value_or(std::u16string{}));
        return InstallerNotFound(app);
    }
    package = choice.package;
    return goOn;
}

// The package's start action. The stored settings go once the package has
// started, and with them the record of the uninstall that the upgrade's
// first run started: the release it names is gone, and a later upgrade may
// uninstall this one.
bool ForgetUninstallAndClearStoredSettings(CKivoServerInstallApp& app) {
    ForgetUninstall(app);
    return ClearStoredSettings(app);
}

}  // namespace

int InstallAndRestart(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    const CKivoInstallerCollection installers;
    StoredSettings stored;
    const auto stopped = [&app, &stored](const RoadStop& stop) {
        const int exitCode = SayStop(app, stop);
        if (stop.leaves == Leaves::StoredSettingsRestored) RestoreStoredSettings(app, stored);
        return exitCode;
    };

    if (FindUnusablePackage(app, installers) != nullptr) return stopped(InstallerNotFound(app));
    if (StageOutcome stop = LoadStoredSettings(app, stored)) return stopped(*stop);
    const CKivoInstaller* package = nullptr;
    if (StageOutcome stop = ChoosePackage(app, installers, stored, commandLine, package)) return stopped(*stop);
    if (StageOutcome stop = ConfirmInstall(app, *package, commandLine)) return stopped(*stop);
    if (StageOutcome stop =
            InstallPackage(app, *package, stored, commandLine, ForgetUninstallAndClearStoredSettings)) {
        return stopped(*stop);
    }
    // The task's run starts at a system start, before anybody logs on.
    return EndWithRestart(app, commandLine.noRestart, installTexts, {std::u16string(releaseLabel)},
                          IsTaskRun(app) ? notReadyAtSystemStart : notReadyBriefly);
}

}  // namespace kivo
