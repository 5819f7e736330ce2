#include "app/KivoServerInstallApp.h"
#include "app/RunLog.h"
#include "detect/InstalledModule.h"

namespace kivo {
namespace {

constexpr std::u16string_view uninstallKeyPath = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Walks the known editions under an open uninstall key. In the 64-bit view a
// line is written as soon as a subkey opens, and again when it is accepted.
std::unique_ptr<CInstalledModule> SearchView(RegistryKey& uninstallKey, RegistryView view) {
    const std::u16string_view foundLine = view == RegistryView::Bits32
                                              ? u"found an installed 32bit module(%s).\n"
                                              : u"found an installed 64bit module(%s).\n";
    for (const KnownEdition* edition = knownEditions; !edition->productCode.empty(); ++edition) {
        std::unique_ptr<RegistryKey> subKey;
        if (uninstallKey.OpenSubKey(edition->productCode, RegistryAccess::Read, subKey) != winerror::Success)
            continue;
        if (view == RegistryView::Bits64) LogPrintf(foundLine, edition->productCode);

        auto module = std::make_unique<CInstalledModule>();
        module->CopyFromEdition(*edition);
        module->ReadUninstallEntry(*subKey);
        if (!module->displayName.empty()) {
            LogPrintf(foundLine, edition->productCode);
            return module;
        }
    }
    return nullptr;
}

std::unique_ptr<CInstalledModule> SearchUninstallRegistry(Platform& platform) {
    LogPrintf(u"find an installed module\n");

    std::unique_ptr<RegistryKey> uninstallKey;
    if (platform.OpenKey(RegistryRoot::LocalMachine, uninstallKeyPath, RegistryView::Bits32,
                         RegistryAccess::Read, uninstallKey) != winerror::Success) {
        LogPrintf(u"No key in the registry\n");
        return nullptr;
    }
    if (auto module = SearchView(*uninstallKey, RegistryView::Bits32)) return module;
    uninstallKey.reset();

    if (!Is64BitWindows(platform)) {
        LogPrintf(u"No installed module\n");
        return nullptr;
    }
    if (platform.OpenKey(RegistryRoot::LocalMachine, uninstallKeyPath, RegistryView::Bits64,
                         RegistryAccess::Read, uninstallKey) != winerror::Success) {
        LogPrintf(u"No key in the registry(64)\n");
        return nullptr;
    }
    if (auto module = SearchView(*uninstallKey, RegistryView::Bits64)) return module;
    LogPrintf(u"No installed module\n");
    return nullptr;
}

}  // namespace

std::unique_ptr<CInstalledModule> FindInstalledModule(Platform& platform) {
    auto module = SearchUninstallRegistry(platform);
    if (module) module->ReadProductSettings(platform);
    return module;
}

}  // namespace kivo
