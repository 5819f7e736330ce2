#include "install/SelectInstaller.h"

#include <string>

#include "install/SelectInstallerDialog.h"

namespace kivo {

InstallerChoice SelectInstaller(CKivoServerInstallApp& app, const CKivoInstallerCollection& installers,
                                std::optional<ServerType> storedServerType, const CCommandLine& commandLine) {
    if (commandLine.serverType == ServerType::Managed) {
        // No internal variant, no other type: the administrator asked for this one.
        return {installers.FindPresent(app, ServerType::Managed, PackageVariant::Ordinary)};
    }
    if (commandLine.serverType == ServerType::Direct) {
        return {installers.FindPresentOfType(app, ServerType::Direct)};
    }
    if (storedServerType) {
        // Never the other type: the upgrade removed a release of this one.
        return {installers.FindPresentOfType(app, *storedServerType)};
    }

    const CKivoInstaller* managed = installers.FindPresent(app, ServerType::Managed, PackageVariant::Ordinary);
    const CKivoInstaller* direct = installers.FindPresent(app, ServerType::Direct, PackageVariant::Ordinary);
    const CKivoInstaller* directInternal = installers.FindPresent(app, ServerType::Direct, PackageVariant::Internal);
    if (managed == nullptr) return {direct != nullptr ? direct : directInternal};
    if (direct == nullptr && directInternal == nullptr) return {managed};

    // Both types are present and nothing decides: ask.
    CSelectInstallerDialog dialog(app.UserLanguage() == languageJapanese ? selectInstallerTemplateJapanese
                                                                         : selectInstallerTemplateEnglish,
                                  app.programName);
    if (app.Unattended()) app.log.Printf(u"Server type not asked: %s\n", app.UnattendedBecause());
    if (app.Quiet() || dialog.DoModal(app.platform) == CModalDialog::idCancel) {
        return {.stop = RoadStop{.said = {Message::InstallCancelled, {std::u16string(releaseLabel), app.programName}}}};
    }
    // Managed was present when the dialog opened; Direct is looked for again.
    return {dialog.managedChosen ? managed : installers.FindPresentOfType(app, ServerType::Direct)};
}

}  // namespace kivo
