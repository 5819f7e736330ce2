// The last stage of the install road: confirm, run the package, restart.
//
// Inputs: the chosen package, the settings record as the selection loaded it,
// the command line. Outputs: console messages, boxes unless quiet, the
// stored settings restored when the package failed. Returns the exit code:
// 0 when declined or installed, 1 when the package failed or did not start.

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/KivoServerInstallApp.h"
#include "app/RunLog.h"
#include "install/KivoInstaller.h"
#include "install/RunSetup.h"
#include "upgrade/KivoUpgradeInfo.h"
#include "upgrade/RestartSystem.h"

namespace kivo {

namespace {

std::u16string TypeLabel(const CKivoInstaller& package) {
    if (package.isDirectType == 0) {
        return u"Managed Type";
    }
    return package.isInternal != 0 ? u"Direct Type (HV Internal)" : u"Direct Type";
}

}  // namespace

int CKivoServerInstallApp::InstallPackage(const CKivoInstaller& package, CKivoUpgradeInfo& upgradeInfo,
                                          const CCommandLine& commandLine) {
    const std::u16string release(releaseLabel);

    if (!commandLine.quiet &&
        ShowMessage(BoxStyle::InformationYesNo, 213, {release, TypeLabel(package)}) == BoxAnswer::No) {
        LogPrintf(u"Cancel Installation by user\n");
        WriteMessage(212, {release, programName});
        ShowMessage(BoxStyle::InformationOk, 212, {release, programName});
        return 0;
    }

    WriteMessage(214, {release});
    const SetupOutcome outcome = RunSetupPackage(package, *this, upgradeInfo, commandLine);
    if (outcome.result != 0) {
        WriteMessage(217, {release, static_cast<int>(outcome.result)});
        // The package failed after the settings were cleared: put them back
        // so that the next run can retry with them.
        if (outcome.started && upgradeInfo.loadedFromStore) {
            LogPrintf(u"Restore upgrade info.\n");
            (void)upgradeInfo.Save(platform);
        }
        return 1;
    }

    WriteMessage(215, {release});
    if (commandLine.quiet ||
        ShowMessage(BoxStyle::InformationYesNo, 216, {release}) == BoxAnswer::Yes) {
        RestartSystem(platform);
    }
    return 0;
}

}  // namespace kivo
