#include "install/InstallPackage.h"

#include <string>
#include <utility>
#include <vector>

#include "core/ExitCode.h"
#include "core/RestartSystem.h"
#include "install/RunSetup.h"
#include "secondrun/SecondRun.h"

namespace kivo {

namespace {

// A task's run tries again every minute for up to half an hour.
constexpr int retriesAtSystemStart = 30;
constexpr std::uint32_t retryIntervalMilliseconds = 60 * 1000;

std::u16string TypeLabel(const CKivoInstaller& package) {
    if (package.serverType == ServerType::Managed) return u"Managed Type";
    return package.isInternal ? u"Direct Type (HV Internal)" : u"Direct Type";
}

// Writes back what the selection loaded and nothing else: a default written
// in place of an absent value (a server type above all) would decide the
// retry. A key that held no value (only the mark, say) is not made again.
// Half a record is never left: a restore that fails takes back what it wrote.
void RestoreUpgradeInfo(CKivoServerInstallApp& app, const InstallerChoice& choice,
                        const CKivoUpgradeInfo& upgradeInfo) {
    if (choice.storedValues.empty()) return;
    if (const WinError written = upgradeInfo.WriteValues(app.platform, choice.storedValues);
        written != winerror::Success) {
        app.log.Printf(u"Restore upgrade info failed(%d)\n", static_cast<int>(written));
        (void)DeleteUpgradeInfoOrLog(app);
        app.Say(Message::StoredSettingsNotRestored);
        return;
    }
    app.log.Printf(u"Restore upgrade info.\n");
    upgradeInfo.LogReadBack(app);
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
    const bool taskRun = IsTaskRun(app);
    SetupOutcome outcome = RunSetup(app, package, upgradeInfo, commandLine);
    bool everStarted = outcome.started;
    bool everCleared = outcome.settingsCleared;
    // At a system start another application's installation often still
    // runs; nobody waits for this run, so it waits its turn.
    for (int retry = 0; taskRun && outcome.result == exitcode::anotherInstallationRunning && retry < retriesAtSystemStart;
         ++retry) {
        app.log.Printf(u"Another installation is in progress: tried again in a minute\n");
        app.platform.WaitMilliseconds(retryIntervalMilliseconds);
        std::vector<LeftoverSecondRun> leftovers = std::move(outcome.leftovers);
        outcome = RunSetup(app, package, upgradeInfo, commandLine);
        outcome.leftovers.insert(outcome.leftovers.begin(), leftovers.begin(), leftovers.end());
        everStarted = everStarted || outcome.started;
        everCleared = everCleared || outcome.settingsCleared;
    }
    if (taskRun) {
        // The next system start tries again while the package could not run
        // at all; otherwise the staged copy has done its work.
        const bool tryAgain = outcome.result == exitcode::anotherInstallationRunning || !outcome.started;
        if (!tryAgain) {
            RetireOwnStagedRelease(app);
        } else if (everStarted) {
            (void)RegisterOwnTaskAgain(app, commandLine);
        }
    }
    if (outcome.result != 0) {
        app.Say(Message::InstallFailed, {release, static_cast<int>(outcome.result)});
        // The package failed after the settings were cleared: put them back
        // so that the next run can retry with them. Settings that could not
        // be cleared are still there as they were.
        if (everCleared && choice.storedSettingsLoaded) RestoreUpgradeInfo(app, choice, upgradeInfo);
        // Only the package's own exit code is handed on, never a start error.
        return outcome.started ? exitcode::StoppedAfterProgram(static_cast<std::uint32_t>(outcome.result))
                               : exitcode::stopped;
    }

    if (!outcome.leftovers.empty()) {
        // The restart, or the next logon, would start this program again,
        // and it would find the new release and uninstall it.
        std::u16string deleteCommands;
        for (const LeftoverSecondRun& leftover : outcome.leftovers) {
            deleteCommands += (deleteCommands.empty() ? u"" : u"\n") + leftover.deleteCommand;
        }
        app.log.Printf(u"No restart : the second run is left over\n");
        app.Say(Message::LeftoverSecondRun,
                {release, static_cast<int>(outcome.leftovers.front().error), deleteCommands});
        return exitcode::stopped;
    }

    app.Say(noRestart ? Message::InstallDoneRestartNeeded : Message::InstallDoneRestarting, {release});
    return EndWithRestart(app, noRestart, {Message::ConfirmRestartAfterInstall, {release}},
                          {Message::InstallRestartNeeded, {release}});
}

}  // namespace kivo
