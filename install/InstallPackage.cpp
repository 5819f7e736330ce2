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

// The package's runs: one, or in the task's run one a minute for as long as
// another installation is in progress.
struct PackageRuns {
    SetupOutcome last;
    bool everStarted = false;
    bool everCleared = false;
};

// Before the task's run waits for another installation: a restart during
// the wait (a deployment tool's own, a power cut) must find what the
// package's start removed, the stored settings and the task, or the upgrade
// would be lost. The next try removes them again as the first did.
void KeepForARestartDuringTheWait(CKivoServerInstallApp& app, const StoredSettings& stored,
                                  const CCommandLine& commandLine) {
    WriteBackStoredSettings(app, stored);
    // Task Scheduler starts a boot-triggered task once per system start: the
    // task registered again here does not start another run during this
    // one, only at the next start. That is assumed here, as the boot trigger
    // documents no start at its registration.
    (void)RegisterOwnTaskAgain(app, commandLine);
}

PackageRuns RunPackage(CKivoServerInstallApp& app, const CKivoInstaller& package, const StoredSettings& stored,
                       const CCommandLine& commandLine, StartAction clearStoredSettings,
                       bool taskRun) {
    PackageRuns runs{RunSetup(app, package, stored.record, commandLine, clearStoredSettings)};
    runs.everStarted = runs.last.started;
    runs.everCleared = runs.last.settingsCleared;
    // At a system start another application's installation often still
    // runs; nobody waits for this run, so it waits its turn.
    for (int retry = 0;
         taskRun && runs.last.result == exitcode::anotherInstallationRunning && retry < retriesAtSystemStart;
         ++retry) {
        app.log.Printf(u"Another installation is in progress: tried again in a minute\n");
        if (runs.last.started) KeepForARestartDuringTheWait(app, stored, commandLine);
        app.platform.WaitMilliseconds(retryIntervalMilliseconds);
        std::vector<LeftoverSecondRun> leftovers = std::move(runs.last.leftovers);
        runs.last = RunSetup(app, package, stored.record, commandLine, clearStoredSettings);
        runs.last.leftovers.insert(runs.last.leftovers.begin(), leftovers.begin(), leftovers.end());
        runs.everStarted = runs.everStarted || runs.last.started;
        runs.everCleared = runs.everCleared || runs.last.settingsCleared;
    }
    return runs;
}

// The task's run: the next system start tries again while the package could
// not run at all; otherwise the staged copy has done its work.
void SettleOwnTask(CKivoServerInstallApp& app, const CCommandLine& commandLine, const PackageRuns& runs) {
    const bool tryAgain = runs.last.result == exitcode::anotherInstallationRunning || !runs.last.started;
    if (!tryAgain) {
        RetireOwnStagedRelease(app);
    } else if (runs.everStarted) {
        (void)RegisterOwnTaskAgain(app, commandLine);
    }
}

}  // namespace

StageOutcome ConfirmInstall(CKivoServerInstallApp& app, const CKivoInstaller& package,
                            const CCommandLine& commandLine) {
    const std::u16string release(releaseLabel);
    if (app.Quiet() ||
        app.ShowMessage(installTexts.Confirmation(commandLine.noRestart), {release, TypeLabel(package)}) !=
            BoxAnswer::No) {
        return goOn;
    }
    app.log.Printf(u"Cancel Installation by user\n");
    return RoadStop{.said = {Message::InstallCancelled, {release, app.programName}}, .exitCode = exitcode::success};
}

StageOutcome InstallPackage(CKivoServerInstallApp& app, const CKivoInstaller& package,
                            const StoredSettings& stored, const CCommandLine& commandLine,
                            StartAction clearStoredSettings) {
    const std::u16string release(releaseLabel);
    app.Say(Message::InstallerStarting, {release});
    const bool taskRun = IsTaskRun(app);
    const PackageRuns runs = RunPackage(app, package, stored, commandLine, clearStoredSettings, taskRun);
    if (taskRun) SettleOwnTask(app, commandLine, runs);
    const SetupOutcome& outcome = runs.last;
    if (outcome.result != 0) {
        // Only the package's own exit code is handed on, never a start error.
        // Settings that could not be cleared are still there as they were.
        return RoadStop{.said = {Message::InstallFailed, {release, static_cast<int>(outcome.result)}},
                        .exitCode = outcome.started
                                        ? exitcode::StoppedAfterProgram(static_cast<std::uint32_t>(outcome.result))
                                        : exitcode::stopped,
                        .leaves = runs.everCleared ? Leaves::StoredSettingsRestored : Leaves::AsItIs};
    }
    if (!outcome.leftovers.empty()) {
        // The restart, or the next logon, would start this program again,
        // and it would find the new release and uninstall it.
        std::u16string deleteCommands;
        for (const LeftoverSecondRun& leftover : outcome.leftovers) {
            deleteCommands += (deleteCommands.empty() ? u"" : u"\n") + leftover.deleteCommand;
        }
        return RoadStop{.said = {Message::LeftoverSecondRun,
                                 {release, static_cast<int>(outcome.leftovers.front().error), deleteCommands}},
                        .logLine = u"No restart : the second run is left over"};
    }
    return goOn;
}

}  // namespace kivo
