#include "upgrade/UninstallAndRestart.h"

#include <string>
#include <vector>

#include "core/Footprint.h"
#include "core/RestartPending.h"
#include "core/RestartSystem.h"
#include "core/RoadStop.h"
#include "core/UninstalledRelease.h"
#include "packages/KivoInstaller.h"
#include "secondrun/KeptRunOnce.h"
#include "secondrun/SecondRun.h"
#include "secondrun/StagedRelease.h"
#include "settings/KivoUpgradeInfo.h"
#include "upgrade/KeepAfterUninstall.h"
#include "upgrade/Uninstall.h"

namespace kivo {

namespace {

// What the upgrade road holds from stage to stage.
struct UpgradeRun {
    CKivoServerInstallApp& app;
    const CInstalledModule& module;
    const CCommandLine& commandLine;
    const CKivoInstallerCollection installers = {};
    const CKivoUpgradeInfo upgradeInfo{module.installLocation, module.serverType, module};
    // Where the second run waits, and for the task what it starts from:
    // decided once the upgrade is confirmed.
    SecondRunAsRegistered secondRun = {{SecondRunPlace::RunOnce, {}}, {}};

    RoadMessage Said(Message message) const { return {message, {module.displayName}}; }
};

// The texts around the restart, and what is said when the end of the
// uninstall cannot be recorded: they tell where the second run waits (this
// user's next logon, the next start of Windows, or the product's own
// processing after the restart).
struct UpgradeTexts {
    RestartTexts end;
    Message notRecorded;
};

constexpr RestartTexts uninstallTexts{.confirm = Message::ConfirmUninstall,
                                      .confirmNoRestart = Message::ConfirmUninstallNoRestart,
                                      .done = Message::UninstallDoneRestarting,
                                      .doneNoRestart = Message::UninstallDoneRestartNeeded,
                                      .question = Message::ConfirmRestartAfterUninstall,
                                      .restartNeeded = Message::UninstallRestartNeeded};

UpgradeTexts TextsFor(SecondRunPlace place) {
    RestartTexts end = uninstallTexts;
    switch (place) {
        case SecondRunPlace::Task:
            end.restartNeeded = Message::UninstallRestartNeededAtStartup;
            return {end, Message::UninstallNotRecordedAtStartup};
        case SecondRunPlace::PostRebootProc:
            end.restartNeeded = Message::UninstallRestartNeededByProduct;
            return {end, Message::UninstallNotRecordedByProduct};
        case SecondRunPlace::RunOnce: break;
    }
    return {end, Message::UninstallNotRecorded};
}

// Makes the server what the stop leaves, then says why.
int Stopped(UpgradeRun& run, const RoadStop& stop) {
    CKivoServerInstallApp& app = run.app;
    const SecondRunTarget& target = run.secondRun.target;
    switch (stop.leaves) {
        case Leaves::AsItIs:
        case Leaves::StoredSettingsRestored:
            break;
        case Leaves::SettingsForALaterRun:
            RemoveRunOnce(app, target);
            break;
        case Leaves::NoSecondRun:
            RemoveAnyRunOnce(app);
            break;
        case Leaves::NothingOfTheUpgrade:
            (void)DeleteUpgradeInfoOrLog(app);
            // Only the task is registered before the settings are saved.
            if (target.place == SecondRunPlace::Task) RemoveRunOnce(app, target);
            break;
        case Leaves::OnlyTheRunLog:
            (void)DeleteUpgradeInfoOrLog(app);
            RemoveAnyRunOnce(app);
            break;
    }
    return SayStop(app, stop);
}

// The new release's package for this upgrade: the server type of the switch,
// else the installed one; the internal variant stands in only for the
// installed type.
StageOutcome FindUpgradePackage(UpgradeRun& run) {
    CKivoServerInstallApp& app = run.app;
    const ServerType installed = run.module.serverType;
    const ServerType wanted = run.commandLine.serverType.value_or(installed);
    const CKivoInstaller* package = run.installers.FindPresent(app, wanted, PackageVariant::Ordinary);
    if (package == nullptr) package = run.installers.FindPresent(app, installed, PackageVariant::Internal);
    if (package == nullptr) {
        const CKivoInstaller* internal = run.installers.Find(installed, app.Bitness(), PackageVariant::Internal);
        const std::u16string missingName = internal != nullptr ? internal->fileName : u"UNKNOWN";
        return RoadStop{.said = {Message::UpgradePackageNotFound, {missingName}},
                        .logLine = u"No installation module"};
    }
    app.log.Printf(u"use %s\n", package->fileName);
    return goOn;
}

bool HasUninstallCommand(const CInstalledModule& module) {
    return module.uninstallString.find_first_not_of(u" \t") != std::u16string::npos;
}

// Stage 1: whatever would stop the upgrade later is found before anything
// is asked or changed.
StageOutcome CheckBeforeAsking(UpgradeRun& run) {
    CKivoServerInstallApp& app = run.app;
    if (UninstallAlreadyStarted(app, run.module.productCode)) {
        // An uninstall of this release was already run, on this machine, by
        // some account, and the release is still here: uninstalling and
        // restarting again would only loop under a deployment tool. The
        // settings and the record stay; an administrator allows one more
        // attempt by deleting the record.
        return RoadStop{.said = {Message::StillInstalledAfterUninstall,
                                 {run.module.displayName, AllowAnotherUninstallCommand()}},
                        .leaves = Leaves::NoSecondRun};
    }
    // A package that is there but cannot be started would be found only by
    // the second run, with the earlier release already gone.
    if (const CKivoInstaller* unusable = FindUnusablePackage(app, run.installers)) {
        return RoadStop{.said = {Message::UpgradePackageNotFound, {unusable->fileName}}};
    }
    if (StageOutcome stop = FindUpgradePackage(run)) return stop;
    if (!HasUninstallCommand(run.module)) {
        // "cmd.exe /c" with nothing to run would end at once with success.
        return RoadStop{.said = run.Said(Message::NoUninstallCommand), .logLine = u"No uninstall command"};
    }
    if (run.module.settingsUnreadable) {
        // Carrying a default in place of a setting that could not be read
        // would lose it with the uninstall.
        return RoadStop{.said = run.Said(Message::SettingsUnreadable),
                        .logLine = u"Read installation settings failed"};
    }
    return goOn;
}

// Stage 2: the confirmation, on the console and unless quiet in a box.
StageOutcome Confirm(UpgradeRun& run) {
    CKivoServerInstallApp& app = run.app;
    const RoadMessage confirmation =
        run.Said(uninstallTexts.Confirmation(run.commandLine.noRestart));
    app.WriteMessage(confirmation.message, confirmation.inserts);
    if (app.Quiet()) {
        app.log.Printf(u"Reboot after uninstallation\n");
        // Written a second time under /Q on purpose: the console has always shown it twice.
        app.WriteMessage(confirmation.message, confirmation.inserts);
        return goOn;
    }
    app.log.Printf(u"Confirm reboot after uninstallation\n");
    if (app.ShowMessage(confirmation.message, confirmation.inserts) != BoxAnswer::No) return goOn;
    app.log.Printf(u"refused\n");
    return RoadStop{.said = {Message::UninstallCancelled, {run.module.displayName, app.programName}},
                    .exitCode = exitcode::success};
}

// Stage 3: what the second run needs, in place before the uninstall: for a
// task, a copy of the release that only administrators can change; the
// saved settings, without which the uninstall would lose them; and the
// second run's command, without which nothing would install the new release
// after the restart.
StageOutcome SaveAndRegisterSecondRun(UpgradeRun& run) {
    CKivoServerInstallApp& app = run.app;
    SecondRunAsRegistered& secondRun = run.secondRun;
    secondRun.target.place = PlaceOfSecondRun(app, run.commandLine);
    if (secondRun.target.place == SecondRunPlace::Task) {
        secondRun.stagedFiles = ReleaseFilesToStage(app, run.installers, app.Bitness());
    }
    if (secondRun.target.place == SecondRunPlace::Task) {
        const StagingResult staged =
            StageRelease(app, app.programFolder, secondRun.stagedFiles);
        if (staged.error != winerror::Success) {
            app.log.Printf(u"Stage release failed(%d) : %s\n", static_cast<int>(staged.error), staged.failedPath);
            if (staged.cleanupError != winerror::Success) {
                app.log.Printf(u"Remove partial staged release failed(%d)\n",
                               static_cast<int>(staged.cleanupError));
            }
            return RoadStop{.said = {Message::ReleaseNotStaged,
                                     {staged.failedPath, static_cast<int>(staged.error), run.module.displayName}}};
        }
        app.log.Printf(u"Stage release : %s\n", staged.folder);
        secondRun.target.stagedProgram = staged.program;
    }
    if (!run.upgradeInfo.Save(app)) {
        // Half a record would install with defaults for the rest.
        return RoadStop{.said = run.Said(Message::SettingsNotSaved),
                        .leaves = Leaves::NothingOfTheUpgrade,
                        .logLine = u"Save upgrade info failed"};
    }
    if (!SetRunOnce(app, run.commandLine, secondRun.target)) {
        return RoadStop{.said = run.Said(Message::SecondRunNotRegistered), .leaves = Leaves::NothingOfTheUpgrade};
    }
    // A safeguard for a logon before the restart, not a condition of the
    // upgrade: without it the upgrade is as safe as it was before.
    (void)KeepRunOnceCommand(app, run.commandLine, secondRun.target);
    return goOn;
}

// The uninstall marked as reported, so that a second run that still finds
// the release stops instead of looping.
StageOutcome RecordTheUninstall(UpgradeRun& run) {
    CKivoServerInstallApp& app = run.app;
    if (const WinError marked = MarkUninstallReported(app.platform); marked != winerror::Success) {
        app.log.Printf(u"Mark uninstall reported failed(%d)\n", static_cast<int>(marked));
        if (marked == winerror::FileNotFound) {
            // The settings key went after it was checked: the second run
            // would find no settings, so it goes from every place, and the
            // values are only in the run log now.
            return RoadStop{.said = run.Said(Message::SettingsNotKept), .leaves = Leaves::NoSecondRun};
        }
        // Without the mark, a restart of our own could loop on an uninstaller
        // that lied; the settings and the second run stay for the
        // administrator's restart.
        return RoadStop{.said = {TextsFor(run.secondRun.target.place).notRecorded,
                                 {run.module.displayName, std::u16string(releaseLabel)}}};
    }
    return goOn;
}

// Stage 4: the product's windows closed, the uninstall, and what an
// uninstaller may have removed written again.
StageOutcome CloseUninstallAndKeep(UpgradeRun& run) {
    CKivoServerInstallApp& app = run.app;
    // Recorded before it starts, so that no run of any account starts it
    // again, whatever becomes of this one.
    if (const WinError recorded = RecordUninstallStart(app, run.module.productCode); recorded != winerror::Success) {
        app.log.Printf(u"Record uninstalled product code failed(%d)\n", static_cast<int>(recorded));
        return RoadStop{.said = {Message::UninstallNotRecordedBeforehand,
                                 {run.module.displayName, static_cast<int>(recorded)}},
                        .leaves = Leaves::SettingsForALaterRun};
    }
    app.Say(Message::Uninstalling, {run.module.displayName});
    app.platform.SendCloseToWindow(consoleBlankingWindowTitle);
    app.platform.SendCloseToWindow(monitorWindowTitle);

    const UninstallOutcome uninstall = Uninstall(app, run.module);
    if (uninstall.code != 0) {
        // The settings stay, so that a later run can try again; the second
        // run goes, or it would start the upgrade again at the next logon.
        ForgetUninstall(app);
        return RoadStop{.said = {Message::UninstallFailed, {run.module.displayName, static_cast<int>(uninstall.code)}},
                        .exitCode = uninstall.uninstallerExited
                                        ? exitcode::StoppedAfterProgram(static_cast<std::uint32_t>(uninstall.code))
                                        : exitcode::stopped,
                        .leaves = Leaves::SettingsForALaterRun};
    }
    // The uninstall is completed by the next restart: until then every run,
    // this one's second included, stops before choosing a road.
    MarkRestartPending(app);
    switch (KeepAfterUninstall(app, run.upgradeInfo, run.commandLine, run.secondRun)) {
        case KeptAfterUninstall::Everything: break;
        case KeptAfterUninstall::RecordLost:
            // Every value is still in the run log's installed-module report.
            return RoadStop{.said = run.Said(Message::SettingsNotKept), .leaves = Leaves::OnlyTheRunLog};
        case KeptAfterUninstall::SecondRunLost:
            return RoadStop{.said = run.Said(Message::SecondRunNotKept), .leaves = Leaves::NoSecondRun};
    }
    return RecordTheUninstall(run);
}

// Stage 5: the restart, or with /NORESTART the caller's.
int EndWithRestart(UpgradeRun& run) {
    return EndWithRestart(run.app, run.commandLine.noRestart, TextsFor(run.secondRun.target.place).end,
                          {run.module.displayName, std::u16string(releaseLabel)});
}

}  // namespace

int UninstallAndRestart(CKivoServerInstallApp& app, const CInstalledModule& module,
                        const CCommandLine& commandLine) {
    UpgradeRun run{.app = app, .module = module, .commandLine = commandLine};

    if (StageOutcome stop = CheckBeforeAsking(run)) return Stopped(run, *stop);
    if (StageOutcome stop = Confirm(run)) return Stopped(run, *stop);
    if (StageOutcome stop = SaveAndRegisterSecondRun(run)) return Stopped(run, *stop);
    if (StageOutcome stop = CloseUninstallAndKeep(run)) return Stopped(run, *stop);
    return EndWithRestart(run);
}

}  // namespace kivo
