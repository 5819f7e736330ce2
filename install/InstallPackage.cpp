#include "install/InstallPackage.h"

#include <string>

#include "core/ExitCode.h"
#include "core/RestartSystem.h"
#include "install/RunSetup.h"

namespace kivo {

namespace {

std::u16string TypeLabel(const CKivoInstaller& package) {
    if (package.serverType == ServerType::Managed) return u"Managed Type";
    return package.isInternal ? u"Direct Type (HV Internal)" : u"Direct Type";
}

}  // namespace

int InstallPackage(CKivoServerInstallApp& app, const InstallerChoice& choice,
                   const CKivoUpgradeInfo& upgradeInfo, const CCommandLine& commandLine) {
    const CKivoInstaller& package = *choice.package;
    const std::u16string release(releaseLabel);

    // Under /NORESTART the texts say that a restart is needed, not that one comes.
    const bool noRestart = commandLine.noRestart;
    const Message confirmation = noRestart ? Message::ConfirmInstallNoRestart : Message::ConfirmInstall;
    if (!app.Quiet() && app.ShowMessage(confirmation, {release, TypeLabel(package)}) == BoxAnswer::No) {
        app.log.Printf(u"Cancel Installation by user\n");
        app.Say(Message::InstallCancelled, {release, app.programName});
        return exitcode::success;
    }

    app.Say(Message::InstallerStarting, {release});
    const SetupOutcome outcome = RunSetup(app, package, upgradeInfo, commandLine);
    if (outcome.result != 0) {
        app.Say(Message::InstallFailed, {release, static_cast<int>(outcome.result)});
        // The package failed after the settings were cleared: put them back
        // so that the next run can retry with them.
        if (outcome.started && choice.storedSettingsLoaded) {
            if (upgradeInfo.Write(app.platform)) {
                app.log.Printf(u"Restore upgrade info.\n");
                upgradeInfo.LogReadBack(app);
            } else {
                app.log.Printf(u"Restore upgrade info failed.\n");
                app.Say(Message::StoredSettingsNotRestored);
            }
        }
        // Only the package's own exit code is handed on, never a start error.
        return outcome.started ? exitcode::StoppedAfterProgram(static_cast<std::uint32_t>(outcome.result))
                               : exitcode::stopped;
    }

    app.Say(noRestart ? Message::InstallDoneRestartNeeded : Message::InstallDoneRestarting, {release});
    return EndWithRestart(app, noRestart, {Message::ConfirmRestartAfterInstall, {release}},
                          {Message::InstallRestartNeeded, {release}});
}

}  // namespace kivo
