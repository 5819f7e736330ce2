#pragma once
// An installed earlier release: its edition row, its uninstall entry and the
// settings of the installation.

#include <memory>
#include <string>

#include "core/KivoServerInstallApp.h"
#include "detect/KnownEditions.h"
#include "settings/InstallationSettings.h"

namespace kivo {

class CInstalledModule : public InstallationSettings {
public:
    std::u16string productCode;
    std::u16string versionLabel;
    std::u16string typeName;
    ServerType serverType = ServerType::Direct;
    std::u16string displayName;
    std::u16string displayVersion;
    std::u16string installLocation;
    std::u16string uninstallString;
    // The entry's WindowsInstaller value is REG_DWORD 1: Windows Installer
    // wrote the entry, and uninstalls the release by its product code.
    bool windowsInstaller = false;
    // A value of the uninstall entry or of the product's settings was there
    // but could not be read: its default would stand in for the real one.
    bool settingsUnreadable = false;

    bool operator==(const CInstalledModule&) const = default;

    void CopyFromEdition(const KnownEdition& edition);
    // Reads the uninstall entry's values from an open uninstall subkey. A
    // text value of the wrong type is logged and counts as unreadable; a
    // WindowsInstaller value of the wrong type is logged and only means that
    // the entry is not Windows Installer's.
    void ReadUninstallEntry(RunLog& log, RegistryKey& subKey);
    // Probes the driver files under installLocation and reads the product's
    // settings key (32-bit view), logging a value of the wrong type.
    void ReadProductSettings(RunLog& log, Platform& platform);
};

// Searches the uninstall registry for a known edition: the 32-bit view, then
// the 64-bit view on 64-bit Windows. Writes its own run-log lines; none when
// no edition is installed.
std::unique_ptr<CInstalledModule> FindInstalledModule(CKivoServerInstallApp& app);

}  // namespace kivo
