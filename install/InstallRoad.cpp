#include "install/InstallRoad.h"

#include <string>

#include "core/ExitCode.h"
#include "install/InstallPackage.h"
#include "install/SelectInstaller.h"

namespace kivo {

int InstallAndRestart(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    const CKivoInstallerCollection installers;
    if (FindUnusablePackage(app, installers) != nullptr) {
        app.Say(Message::InstallerNotFound, {std::u16string(releaseLabel), app.programName});
        return exitcode::stopped;
    }
    CKivoUpgradeInfo upgradeInfo;
    const InstallerChoice choice = SelectInstaller(app, installers, upgradeInfo, commandLine);
    if (choice.stopped) return exitcode::stopped;
    if (choice.package != nullptr && choice.package->Exists(app)) {
        return InstallPackage(app, choice, upgradeInfo, commandLine);
    }

    app.log.Printf(u"No installer in %s\n", app.platform.CurrentDirectory().value_or(std::u16string{}));
    app.Say(Message::InstallerNotFound, {std::u16string(releaseLabel), app.programName});
    return exitcode::stopped;
}

}  // namespace kivo
