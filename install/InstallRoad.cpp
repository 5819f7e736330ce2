#include "install/InstallRoad.h"

#include <string>

#include "install/InstallPackage.h"
#include "install/SelectInstaller.h"

namespace kivo {

int InstallAndRestart(CKivoServerInstallApp& app, const CCommandLine& commandLine) {
    app.log.Printf(u"No installed module\n");
    app.WriteMessage(202);

    const CKivoInstallerCollection installers;
    if (FindUnusablePackage(app, installers) != nullptr) {
        app.Say(BoxStyle::ErrorOk, 201, {std::u16string(releaseLabel), app.programName});
        return 1;
    }
    CKivoUpgradeInfo upgradeInfo;
    const InstallerChoice choice = SelectInstaller(app, installers, upgradeInfo, commandLine);
    if (choice.stopped) return 1;
    if (choice.package != nullptr && choice.package->Exists(app)) {
        return InstallPackage(app, choice, upgradeInfo, commandLine);
    }

    app.log.Printf(u"No installer in %s\n", app.platform.CurrentDirectory().value_or(std::u16string{}));
    app.Say(BoxStyle::ErrorOk, 201, {std::u16string(releaseLabel), app.programName});
    return 1;
}

}  // namespace kivo
