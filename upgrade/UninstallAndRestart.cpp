#include "upgrade/UninstallAndRestart.h"

#include <string>
#include <vector>

#include "core/ExitCode.h"
#include "core/Footprint.h"
#include "core/RestartPending.h"
#include "core/RestartSystem.h"
#include "packages/KivoInstaller.h"
#include "settings/KivoUpgradeInfo.h"
#include "upgrade/KeepAfterUninstall.h"
#include "secondrun/SecondRun.h"
#include "secondrun/StagedRelease.h"
#include "upgrade/Uninstall.h"

namespace kivo {

namespace {

void LogStagingFailure(CKivoServerInstallApp& app, const StagingResult& staged) {
    app.log.Printf(u"Stage release failed(%d) : %s\n", static_cast<int>(staged.error), staged.failedPath);
    if (staged.cleanupError != winerror::Success) {
        app.log.Printf(u"Remove partial staged release failed(%d)\n", static_cast<int>(staged.cleanupError));
    }
}

// The new release's package for this upgrade: the server type of the switch,
// else the installed one; the internal variant stands in only for the
// installed type. None when neither is beside the program; `missingName` then
// names what was looked for.
const CKivoInstaller* FindUpgradePackage(CKivoServerInstallApp& app, const CKivoInstallerCollection& installers,
                                         const CInstalledModule& module, const CCommandLine& commandLine,
                                         std::u16string& missingName) {
    const WindowsBitness bitness = app.Bitness();
    const ServerType wanted = commandLine.serverType.value_or(module.serverType);
    const CKivoInstaller* package = installers.Find(wanted, bitness, PackageVariant::Ordinary);
    if (package != nullptr && package->Exists(app)) return package;
    const CKivoInstaller* internal = installers.Find(module.serverType, bitness, PackageVariant::Internal);
    if (internal != nullptr && internal->Exists(app)) return internal;
    missingName = internal != nullptr ? internal->fileName : u"UNKNOWN";
    return nullptr;
}

// What the texts after the uninstall say comes next depends on where the
// second run waits: this user's next logon, the next start of Windows, or
// the product's own processing after the restart.
Message ForPlace(SecondRunPlace place, Message runOnce, Message task, Message postRebootProc) {
    switch (place) {
        case SecondRunPlace::Task: return task;
        case SecondRunPlace::PostRebootProc: return postRebootProc;
        case SecondRunPlace::RunOnce: break;
    }
    return runOnce;
}

bool HasUninstallCommand(const CInstalledModule& module) {
    return module.uninstallString.find_first_not_of(u" \t") != std::u16string::npos;
}

}  // namespace

int UninstallAndRestart(CKivoServerInstallApp& app, const CInstalledModule& module,
                        const CCommandLine& commandLine) {
    const CKivoInstallerCollection installers;
    const std::u16string& displayName = module.displayName;

    if (UninstallWasReported(app)) {
        // The uninstaller said it succeeded, yet the release is still here:
        // uninstalling and restarting again would only loop. The settings
        // stay; the mark goes, so that the administrator's next run can try.
        app.log.Printf(u"Still installed after a reported uninstall\n");
        if (const WinError cleared = ClearUninstallReported(app.platform); cleared != winerror::Success) {
            app.log.Printf(u"Clear uninstall mark failed(%d)\n", static_cast<int>(cleared));
        }
        RemoveAnyRunOnce(app);
        app.Say(Message::StillInstalledAfterUninstall, {displayName});
        return exitcode::stopped;
    }

    // A package that is there but cannot be started would be found only by
    // the second run, with the earlier release already gone.
    if (const auto unusable = FindUnusablePackage(app, installers)) {
        app.Say(Message::UpgradePackageNotFound, {unusable->fileName});
        return exitcode::stopped;
    }
    std::u16string missingName;
    const CKivoInstaller* package = FindUpgradePackage(app, installers, module, commandLine, missingName);
    if (package == nullptr) {
        app.Say(Message::UpgradePackageNotFound, {missingName});
        app.log.Printf(u"No installation module\n");
        return exitcode::stopped;
    }
    app.log.Printf(u"use %s\n", package->fileName);
    if (!HasUninstallCommand(module)) {
        // "cmd.exe /c" with nothing to run would end at once with success.
        app.log.Printf(u"No uninstall command\n");
        app.Say(Message::NoUninstallCommand, {displayName});
        return exitcode::stopped;
    }
    if (module.settingsUnreadable) {
        // Carrying a default in place of a setting that could not be read
        // would lose it with the uninstall.
        app.log.Printf(u"Read installation settings failed\n");
        app.Say(Message::SettingsUnreadable, {displayName});
        return exitcode::stopped;
    }
    // Under /NORESTART the texts say that a restart is needed, not that one comes.
    const Message confirmation =
        commandLine.noRestart ? Message::ConfirmUninstallNoRestart : Message::ConfirmUninstall;
    app.WriteMessage(confirmation, {displayName});

    if (app.Quiet()) {
        app.log.Printf(u"Reboot after uninstallation\n");
        // Written a second time under /Q on purpose: the console has always shown it twice.
        app.WriteMessage(confirmation, {displayName});
    } else {
        app.log.Printf(u"Confirm reboot after uninstallation\n");
        if (app.ShowMessage(confirmation, {displayName}) == BoxAnswer::No) {
            app.log.Printf(u"refused\n");
            app.Say(Message::UninstallCancelled, {displayName, app.programName});
            return exitcode::success;
        }
    }

    // A task started as LocalSystem runs the release from a copy that only
    // administrators can change, made before anything else changes.
    SecondRunTarget secondRun{PlaceOfSecondRun(app, commandLine), {}};
    const std::vector<std::u16string> stagedFiles =
        secondRun.place == SecondRunPlace::Task ? ReleaseFilesToStage(app, installers, app.Bitness())
                                                : std::vector<std::u16string>{};
    const LocalTime runStart = app.platform.Now();
    if (secondRun.place == SecondRunPlace::Task) {
        const StagingResult staged = StageRelease(app.platform, app.programFolder, stagedFiles, runStart);
        if (staged.error != winerror::Success) {
            LogStagingFailure(app, staged);
            app.Say(Message::ReleaseNotStaged, {staged.failedPath, static_cast<int>(staged.error), displayName});
            return exitcode::stopped;
        }
        app.log.Printf(u"Stage release : %s\n", staged.folder);
        secondRun.stagedProgram = staged.program;
    }
    // What a stop before the uninstall leaves: nothing of the second run.
    const auto unstage = [&] {
        if (secondRun.place == SecondRunPlace::Task) RemoveRunOnce(app, secondRun);
    };

    // Uninstalling without a saved copy would lose the installation's settings.
    const CKivoUpgradeInfo upgradeInfo(module.installLocation, module.serverType, module);
    if (!upgradeInfo.Save(app)) {
        // Half a record would install with defaults for the rest.
        (void)DeleteUpgradeInfoOrLog(app);
        unstage();
        app.log.Printf(u"Save upgrade info failed\n");
        app.Say(Message::SettingsNotSaved, {displayName});
        return exitcode::stopped;
    }
    // Without the second run nothing would install the new release after
    // the restart.
    if (!SetRunOnce(app, commandLine, secondRun)) {
        (void)DeleteUpgradeInfoOrLog(app);
        unstage();
        app.Say(Message::SecondRunNotRegistered, {displayName});
        return exitcode::stopped;
    }

    app.Say(Message::Uninstalling, {displayName});
    app.platform.SendCloseToWindow(consoleBlankingWindowTitle);
    app.platform.SendCloseToWindow(monitorWindowTitle);

    const UninstallOutcome uninstall = Uninstall(app, module);
    if (uninstall.code != 0) {
        // The settings stay, so that a later run can try again; the second
        // run goes, or it would start the upgrade again at the next logon.
        RemoveRunOnce(app, secondRun);
        app.Say(Message::UninstallFailed, {displayName, static_cast<int>(uninstall.code)});
        return uninstall.uninstallerExited
                   ? exitcode::StoppedAfterProgram(static_cast<std::uint32_t>(uninstall.code))
                   : exitcode::stopped;
    }
    // The uninstall is completed by the next restart: until then every run,
    // this one's second included, stops before choosing a road.
    MarkRestartPending(app);
    const std::u16string release(releaseLabel);
    switch (KeepAfterUninstall(app, upgradeInfo, commandLine, {secondRun, stagedFiles, runStart})) {
        case KeptAfterUninstall::Everything: break;
        case KeptAfterUninstall::RecordLost:
            // Every value is still in the run log's installed-module report.
            app.Say(Message::SettingsNotKept, {displayName});
            return exitcode::stopped;
        case KeptAfterUninstall::SecondRunLost:
            app.Say(Message::SecondRunNotKept, {displayName});
            return exitcode::stopped;
    }
    if (const WinError marked = MarkUninstallReported(app.platform); marked != winerror::Success) {
        app.log.Printf(u"Mark uninstall reported failed(%d)\n", static_cast<int>(marked));
        if (marked == winerror::FileNotFound) {
            // The settings key went after it was checked: the second run
            // would find no settings, so it goes from every place, and the
            // values are only in the run log now.
            RemoveAnyRunOnce(app);
            app.Say(Message::SettingsNotKept, {displayName});
            return exitcode::stopped;
        }
        // Without the mark, a restart of our own could loop on an uninstaller
        // that lied; the settings and the second run stay for the
        // administrator's restart.
        app.Say(ForPlace(secondRun.place, Message::UninstallNotRecorded, Message::UninstallNotRecordedAtStartup,
                         Message::UninstallNotRecordedByProduct),
                {displayName, release});
        return exitcode::stopped;
    }

    app.Say(commandLine.noRestart ? Message::UninstallDoneRestartNeeded : Message::UninstallDoneRestarting,
            {displayName});
    return EndWithRestart(app, commandLine.noRestart, {Message::ConfirmRestartAfterUninstall, {displayName}},
                          {ForPlace(secondRun.place, Message::UninstallRestartNeeded,
                                    Message::UninstallRestartNeededAtStartup, Message::UninstallRestartNeededByProduct),
                           {displayName, release}});
}

}  // namespace kivo
