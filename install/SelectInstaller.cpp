#include "install/SelectInstaller.h"

#include <string>

#include "install/SelectInstallerDialog.h"

namespace kivo {

namespace {

// The first catalogue entry of these keys for this Windows, if its file is
// there. Later entries with the same keys are never tried.
const CKivoInstaller* FindPresent(CKivoServerInstallApp& app, const CKivoInstallerCollection& installers,
                                  ServerType serverType, PackageVariant variant) {
    const CKivoInstaller* entry = installers.Find(serverType, app.Bitness(), variant);
    return entry != nullptr && entry->Exists(app) ? entry : nullptr;
}

// The ordinary package of a type, else its internal variant.
const CKivoInstaller* FindPresentOfType(CKivoServerInstallApp& app, const CKivoInstallerCollection& installers,
                                        ServerType serverType) {
    if (const CKivoInstaller* entry = FindPresent(app, installers, serverType, PackageVariant::Ordinary)) return entry;
    return FindPresent(app, installers, serverType, PackageVariant::Internal);
}

}  // namespace

InstallerChoice SelectInstaller(CKivoServerInstallApp& app, const CKivoInstallerCollection& installers,
                                CKivoUpgradeInfo& upgradeInfo, const CCommandLine& commandLine) {
    InstallerChoice choice;
    LoadDetails stored;
    choice.storedSettingsLoaded = upgradeInfo.Load(app, stored);
    if (!choice.storedSettingsLoaded && stored.error != winerror::FileNotFound) {
        // Settings are stored but cannot be read, or only in part: a package
        // run now would install with defaults and then delete them. The key
        // stays for the administrator.
        if (!stored.partial) app.log.Printf(u"Read upgrade info failed(%d)\n", static_cast<int>(stored.error));
        app.Say(Message::StoredSettingsUnreadable, {std::u16string(releaseLabel)});
        choice.stopped = true;
        return choice;
    }
    if (choice.storedSettingsLoaded) choice.storedValues = stored.found;

    if (commandLine.serverType == ServerType::Managed) {
        // No internal variant, no other type: the administrator asked for this one.
        choice.package = FindPresent(app, installers, ServerType::Managed, PackageVariant::Ordinary);
        return choice;
    }
    if (commandLine.serverType == ServerType::Direct) {
        choice.package = FindPresentOfType(app, installers, ServerType::Direct);
        return choice;
    }
    // A key without "ExeType" (one holding only the uninstall mark, say)
    // tells no server type: its default must not pick one.
    if (choice.storedSettingsLoaded && stored.serverTypeFound) {
        // Never the other type: the upgrade removed a release of this one.
        choice.package = FindPresentOfType(app, installers, upgradeInfo.serverType);
        return choice;
    }

    const CKivoInstaller* managed = FindPresent(app, installers, ServerType::Managed, PackageVariant::Ordinary);
    const CKivoInstaller* direct = FindPresent(app, installers, ServerType::Direct, PackageVariant::Ordinary);
    const CKivoInstaller* directInternal =
        FindPresent(app, installers, ServerType::Direct, PackageVariant::Internal);
    if (managed == nullptr) {
        choice.package = direct != nullptr ? direct : directInternal;
        return choice;
    }
    if (direct == nullptr && directInternal == nullptr) {
        choice.package = managed;
        return choice;
    }

    // Both types are present and nothing decides: ask.
    CSelectInstallerDialog dialog(app.UserLanguage() == languageJapanese ? selectInstallerTemplateJapanese
                                                                         : selectInstallerTemplateEnglish,
                                  app.programName);
    if (app.NoVisibleStation()) app.log.Printf(u"Server type not asked: no visible window station\n");
    if (app.Quiet() || dialog.DoModal(app.platform) == CModalDialog::idCancel) {
        app.Say(Message::InstallCancelled, {std::u16string(releaseLabel), app.programName});
        choice.stopped = true;
        return choice;
    }
    // Managed was present when the dialog opened; Direct is looked for again.
    choice.package = dialog.managedChosen ? managed : FindPresentOfType(app, installers, ServerType::Direct);
    return choice;
}

}  // namespace kivo
