#include <cstdint>
#include <string>

#include "app/CommandLine.h"
#include "app/KivoServerInstallApp.h"
#include "app/RunLog.h"
#include "detect/InstalledModule.h"
#include "install/KivoInstaller.h"
#include "upgrade/KivoUpgradeInfo.h"
#include "upgrade/RestartSystem.h"

namespace kivo {

namespace {

// The server type to upgrade to: the switch of this run, else the installed one.
std::uint8_t WantedDirectType(const CCommandLine& commandLine, const CInstalledModule& module) {
    if (commandLine.serverType == 0) return 1;
    if (commandLine.serverType == 1) return 0;
    return module.isDirectType ? 1 : 0;
}

}  // namespace

// Inputs: the installed module, the command line. Makes sure the new
// release's package lies beside the program, confirms, saves the settings,
// registers the second run, closes the product's windows, uninstalls and
// restarts. Returns 0 when the uninstall ran or the user declined, else 1.
int CKivoServerInstallApp::UninstallAndRestart(const CInstalledModule& module, const CCommandLine& commandLine) {
    const CKivoInstallerCollection installers;
    const std::uint8_t is64Bit = Is64BitWindows(platform) ? 1 : 0;
    const std::u16string& displayName = module.displayName;

    const CKivoInstaller* package = installers.Find(WantedDirectType(commandLine, module), is64Bit, 0);
    if (package == nullptr || !package->Exists(*this)) {
        // The internal variant stands in only for the installed server type.
        const CKivoInstaller* internal = installers.Find(module.isDirectType ? 1 : 0, is64Bit, 1);
        if (internal == nullptr || !internal->Exists(*this)) {
            const std::u16string name = internal != nullptr ? internal->fileName : u"UNKNOWN";
            WriteMessage(205, {name});
            if (!commandLine.quiet) ShowMessage(BoxStyle::ErrorOk, 205, {name});
            LogPrintf(u"No installation module\n");
            return 1;
        }
        package = internal;
    }
    LogPrintf(u"use %s\n", package->fileName);
    WriteMessage(206, {displayName});

    if (commandLine.quiet) {
        LogPrintf(u"Reboot after uninstallation\n");
        WriteMessage(206, {displayName});
    } else {
        LogPrintf(u"Confirm reboot after uninstallation\n");
        if (ShowMessage(BoxStyle::InformationYesNo, 206, {displayName}) == BoxAnswer::No) {
            LogPrintf(u"refused\n");
            WriteMessage(207, {displayName, programName});
            ShowMessage(BoxStyle::InformationOk, 207, {displayName, programName});
            return 0;
        }
    }

    // Uninstalling without a saved copy would lose the installation's settings.
    const CKivoUpgradeInfo upgradeInfo(&module);
    if (!upgradeInfo.Save(platform)) {
        (void)DeleteUpgradeInfo(platform);
        LogPrintf(u"Save upgrade info failed\n");
        WriteMessage(218, {displayName});
        if (!commandLine.quiet) ShowMessage(BoxStyle::ErrorOk, 218, {displayName});
        return 1;
    }
    (void)SetRunOnce(commandLine);

    WriteMessage(208, {displayName});
    platform.SendCloseToWindow(u"kivoConsoleBlanking");
    platform.SendCloseToWindow(u"KIVO Monitor");

    const std::int32_t code = module.Uninstall(platform, commandLine);
    if (code != 0) {
        // The settings and the second-run command stay, so a later run can
        // try again; a restart now would only find the release still there.
        WriteMessage(209, {displayName, static_cast<int>(code)});
        return 1;
    }

    WriteMessage(210, {displayName});
    if (commandLine.quiet || ShowMessage(BoxStyle::InformationYesNo, 211, {displayName}) == BoxAnswer::Yes) {
        RestartSystem(platform);
    }
    return 0;
}

}  // namespace kivo
