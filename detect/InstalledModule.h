#pragma once
// An installed earlier release: its edition row, its uninstall entry and the
// settings of the installation.

#include <cstdint>
#include <memory>
#include <string>

#include "detect/KnownEditions.h"
#include "platform/Platform.h"

namespace kivo {

class CCommandLine;

class CInstalledModule {
public:
    CInstalledModule() = default;
    virtual ~CInstalledModule() = default;

    std::u16string productCode;
    std::u16string versionLabel;
    std::u16string typeName;
    bool isDirectType = false;
    std::u16string displayName;
    std::u16string displayVersion;
    std::u16string installLocation;
    std::u16string uninstallString;
    std::int32_t guiLang = 1033;
    std::int32_t clipboardLinkDisable = 0;
    std::int32_t localUseDisable = 0;
    std::int32_t blackOutDisable = 0;
    std::int32_t collaborationDisable = 0;
    std::int32_t remotePrintDisable = 0;
    std::int32_t virtualAudioDisable = 0;
    std::int32_t usbRedirectEnable = 0;
    std::int32_t simpleSignOn = 0;
    std::int32_t smartCardEnable = 0;
    std::int32_t updateMode = 0;
    std::u16string autoUpdateServer;
    std::int32_t updateWeek = 0;
    std::int32_t updateTime = 0;

    void CopyFromEdition(const KnownEdition& edition);
    // Reads the four uninstall values from an open uninstall subkey.
    void ReadUninstallEntry(RegistryKey& subKey);
    // Probes the driver files under installLocation and reads the product's
    // settings key (32-bit view).
    void ReadProductSettings(Platform& platform);

    // Runs uninstallString through cmd.exe and waits for it. Returns 0 when
    // the uninstall succeeded; otherwise the launch failure code or the
    // uninstaller's exit code (upgrade/Uninstall.cpp).
    std::int32_t Uninstall(Platform& platform, const CCommandLine& commandLine) const;
};

// Searches the uninstall registry for a known edition: the 32-bit view,
// then the 64-bit view on 64-bit Windows. Writes its own run-log lines.
std::unique_ptr<CInstalledModule> FindInstalledModule(Platform& platform);

}  // namespace kivo
