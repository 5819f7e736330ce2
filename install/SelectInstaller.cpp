// Which setup package the install road runs: by switch, by the stored server
// type, by the packages present, or by asking.
//
// Inputs: the catalogue, the settings record (loaded here), serverType and
// quiet. Outputs: the record holds the stored settings, if any.
// Returns: a present package, none, or cancelled (the user has been told).

#include <string>

#include "app/CommandLine.h"
#include "app/KivoServerInstallApp.h"
#include "install/KivoInstaller.h"
#include "install/SelectInstallerDialog.h"
#include "upgrade/KivoUpgradeInfo.h"

namespace kivo {

namespace {

constexpr int serverTypeDirect = 0;
constexpr int serverTypeManaged = 1;

// The first catalogue entry of these keys for this Windows, if its file is
// there. Later entries with the same keys are never tried.
const CKivoInstaller* FindPresent(CKivoServerInstallApp& app,
                                  const CKivoInstallerCollection& installers,
                                  std::uint8_t isDirectType, std::uint8_t isInternal) {
    const std::uint8_t is64Bit = Is64BitWindows(app.platform) ? 1 : 0;
    const CKivoInstaller* entry = installers.Find(isDirectType, is64Bit, isInternal);
    return entry != nullptr && entry->Exists(app) ? entry : nullptr;
}

// The ordinary package of a type, else its internal variant.
const CKivoInstaller* FindPresentOfType(CKivoServerInstallApp& app,
                                        const CKivoInstallerCollection& installers,
                                        std::uint8_t isDirectType) {
    if (const CKivoInstaller* entry = FindPresent(app, installers, isDirectType, 0)) {
        return entry;
    }
    return FindPresent(app, installers, isDirectType, 1);
}

}  // namespace

InstallerChoice CKivoServerInstallApp::SelectInstaller(const CKivoInstallerCollection& installers,
                                                       CKivoUpgradeInfo& upgradeInfo,
                                                       const CCommandLine& commandLine) {
    // Loaded whatever the switches say, so the settings always reach the package.
    upgradeInfo.loadedFromStore = upgradeInfo.Load(platform);

    if (commandLine.serverType == serverTypeManaged) {
        return {FindPresent(*this, installers, 0, 0), false};
    }
    if (commandLine.serverType == serverTypeDirect) {
        return {FindPresentOfType(*this, installers, 1), false};
    }
    if (upgradeInfo.loadedFromStore) {
        // Never the other type: the upgrade removed a release of this one.
        return {FindPresentOfType(*this, installers, upgradeInfo.isDirectType ? 1 : 0), false};
    }

    const CKivoInstaller* managed = FindPresent(*this, installers, 0, 0);
    const CKivoInstaller* direct = FindPresent(*this, installers, 1, 0);
    const CKivoInstaller* directInternal = FindPresent(*this, installers, 1, 1);
    if (managed == nullptr) {
        return {direct != nullptr ? direct : directInternal, false};
    }
    if (direct == nullptr && directInternal == nullptr) {
        return {managed, false};
    }

    // Both types are present and nothing decides: ask.
    CSelectInstallerDialog dialog(GetUserLanguage(platform) == languageJapanese
                                      ? selectInstallerTemplateJapanese
                                      : selectInstallerTemplateEnglish);
    const bool cancelled = commandLine.quiet || dialog.DoModal(platform) == 2;
    if (cancelled) {
        const std::vector<MessageInsert> inserts{std::u16string(releaseLabel), programName};
        WriteMessage(212, inserts);
        if (!commandLine.quiet) {
            ShowMessage(BoxStyle::InformationOk, 212, inserts);
        }
        return {nullptr, true};
    }
    if (dialog.managedChosen != 0) {
        return {managed, false};
    }
    return {FindPresentOfType(*this, installers, 1), false};
}

}  // namespace kivo
