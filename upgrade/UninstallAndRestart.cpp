#include "upgrade/UninstallAndRestart.h"

#include <string>

#include "core/Footprint.h"
#include "core/RestartSystem.h"
#include "packages/KivoInstaller.h"
#include "settings/KivoUpgradeInfo.h"
#include "upgrade/KeepAfterUninstall.h"
#include "upgrade/SecondRun.h"
#include "upgrade/Uninstall.h"

namespace kivo {

namespace {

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
        app.Say(BoxStyle::ErrorOk, 220, {displayName});
        return 1;
    }

    // A package that is there but cannot be started would be found only by
    // the second run, with the earlier release already gone.
    if (const auto unusable = FindUnusablePackage(app, installers)) {
        app.Say(BoxStyle::ErrorOk, 205, {unusable->fileName});
        return 1;
    }
    std::u16string missingName;
    const CKivoInstaller* package = FindUpgradePackage(app, installers, module, commandLine, missingName);
    if (package == nullptr) {
        app.Say(BoxStyle::ErrorOk, 205, {missingName});
        app.log.Printf(u"No installation module\n");
        return 1;
    }
    app.log.Printf(u"use %s\n", package->fileName);
    if (!HasUninstallCommand(module)) {
        // "cmd.exe /c" with nothing to run would end at once with success.
        app.log.Printf(u"No uninstall command\n");
        app.Say(BoxStyle::ErrorOk, 219, {displayName});
        return 1;
    }
    if (module.settingsUnreadable) {
        // Carrying a default in place of a setting that could not be read
        // would lose it with the uninstall.
        app.log.Printf(u"Read installation settings failed\n");
        app.Say(BoxStyle::ErrorOk, 224, {displayName});
        return 1;
    }
    // Under /NORESTART the texts say that a restart is needed, not that one comes.
    const std::uint32_t confirmation = commandLine.noRestart ? 225 : 206;
    app.WriteMessage(confirmation, {displayName});

    if (app.Quiet()) {
        app.log.Printf(u"Reboot after uninstallation\n");
        // Written a second time under /Q on purpose: the console has always shown it twice.
        app.WriteMessage(confirmation, {displayName});
    } else {
        app.log.Printf(u"Confirm reboot after uninstallation\n");
        if (app.ShowMessage(BoxStyle::InformationYesNo, confirmation, {displayName}) == BoxAnswer::No) {
            app.log.Printf(u"refused\n");
            app.Say(BoxStyle::InformationOk, 207, {displayName, app.programName});
            return 0;
        }
    }

    // Uninstalling without a saved copy would lose the installation's settings.
    const CKivoUpgradeInfo upgradeInfo(module.installLocation, module.serverType, module);
    if (!upgradeInfo.Save(app)) {
        (void)DeleteUpgradeInfo(app.platform);
        app.log.Printf(u"Save upgrade info failed\n");
        app.Say(BoxStyle::ErrorOk, 218, {displayName});
        return 1;
    }
    // Without the second run nothing would install the new release after
    // the restart.
    if (!SetRunOnce(app, commandLine)) {
        (void)DeleteUpgradeInfo(app.platform);
        app.Say(BoxStyle::ErrorOk, 221, {displayName});
        return 1;
    }

    app.WriteMessage(208, {displayName});
    app.platform.SendCloseToWindow(consoleBlankingWindowTitle);
    app.platform.SendCloseToWindow(monitorWindowTitle);

    const std::int32_t code = Uninstall(app, module, commandLine);
    if (code != 0) {
        // The settings stay, so that a later run can try again; the second
        // run goes, or it would start the upgrade again at the next logon.
        RemoveRunOnce(app, commandLine);
        app.WriteMessage(209, {displayName, static_cast<int>(code)});
        return 1;
    }
    if (!KeepAfterUninstall(app, upgradeInfo, commandLine)) {
        // What could not be kept is still in the run log's installed-module report.
        app.Say(BoxStyle::ErrorOk, 231, {displayName});
        return 1;
    }
    if (const WinError marked = MarkUninstallReported(app.platform); marked != winerror::Success) {
        // Without the mark, a restart of our own could loop on an uninstaller
        // that lied; the settings and the second run stay for the
        // administrator's restart.
        app.log.Printf(u"Mark uninstall reported failed(%d)\n", static_cast<int>(marked));
        app.Say(BoxStyle::ErrorOk, 232, {displayName});
        return 1;
    }

    app.WriteMessage(commandLine.noRestart ? 226 : 210, {displayName});
    return EndWithRestart(app, commandLine.noRestart, {211, {displayName}},
                          {227, {displayName, std::u16string(releaseLabel)}});
}

}  // namespace kivo
