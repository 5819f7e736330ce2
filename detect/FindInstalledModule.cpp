/*
 * Finds the first known edition in the HKLM uninstall key, the 32-bit view first and then, on
 * 64-bit Windows, the 64-bit view. It fills a CInstalledModule from that edition's uninstall
 * entry. FindInstalledModule reads the product settings only for a module that was found, so a
 * search that finds nothing leaves the settings unread.
 */
#include "detect/InstalledModule.h"

#include "core/Footprint.h"

namespace kivo {
namespace {

// Walks the known editions under an open uninstall key. In the 64-bit view a
// line is written as soon as a subkey opens, and again when it is accepted.
std::unique_ptr<CInstalledModule> SearchView(RunLog& log, RegistryKey& uninstallKey, RegistryView view) {
    // The format is chosen once for each view; both lines take the product code as %s.
    const std::u16string_view foundLine = view == RegistryView::Bits32
                                              ? u"found an installed 32bit module(%s).\n"
                                              : u"found an installed 64bit module(%s).\n";
    // The loop stops at the end row, whose product code is empty, so the table must keep that row.
    for (const KnownEdition* edition = knownEditions; !edition->productCode.empty(); ++edition) {
        std::unique_ptr<RegistryKey> subKey;
        if (uninstallKey.OpenSubKey(edition->productCode, RegistryAccess::Read, subKey) != winerror::Success)
            continue;
        if (view == RegistryView::Bits64) log.Printf(foundLine, edition->productCode);

        auto module = std::make_unique<CInstalledModule>();
        module->CopyFromEdition(*edition);
        module->ReadUninstallEntry(log, *subKey);
        // An entry whose DisplayName is empty or unreadable is passed over, and the first edition
        // in table order that has a name wins.
        if (!module->displayName.empty()) {
            log.Printf(foundLine, edition->productCode);
            return module;
        }
    }
    return nullptr;
}

std::unique_ptr<CInstalledModule> SearchUninstallRegistry(CKivoServerInstallApp& app) {
    Platform& platform = app.platform;
    RunLog& log = app.log;
    log.Printf(u"find an installed module\n");

    std::unique_ptr<RegistryKey> uninstallKey;
    if (platform.OpenKey(RegistryRoot::LocalMachine, uninstallKeyPath, RegistryView::Bits32,
                         RegistryAccess::Read, uninstallKey) != winerror::Success) {
        log.Printf(u"No key in the registry\n");
        return nullptr;
    }
    if (auto module = SearchView(log, *uninstallKey, RegistryView::Bits32)) return module;
    // The 32-bit view's handle is released before the same variable is reused for the 64-bit view.
    uninstallKey.reset();

    // On 32-bit Windows there is no separate 64-bit view, so the search ends here.
    if (app.Bitness() == WindowsBitness::Bits32) {
        log.Printf(u"No installed module\n");
        return nullptr;
    }
    if (platform.OpenKey(RegistryRoot::LocalMachine, uninstallKeyPath, RegistryView::Bits64,
                         RegistryAccess::Read, uninstallKey) != winerror::Success) {
        log.Printf(u"No key in the registry(64)\n");
        return nullptr;
    }
    if (auto module = SearchView(log, *uninstallKey, RegistryView::Bits64)) return module;
    log.Printf(u"No installed module\n");
    return nullptr;
}

}  // namespace

std::unique_ptr<CInstalledModule> FindInstalledModule(CKivoServerInstallApp& app) {
    auto module = SearchUninstallRegistry(app);
    if (module) module->ReadProductSettings(app.log, app.platform);
    return module;
}

}  // namespace kivo
