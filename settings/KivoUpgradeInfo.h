#pragma once
// The settings of an earlier installation, carried across its uninstall and
// the restart under HKCU\Software\Halvorn\Kivo\qdalUpgrade.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Footprint.h"
#include "core/KivoServerInstallApp.h"
#include "core/ServerType.h"
#include "settings/InstallationSettings.h"

namespace kivo {

class CKivoUpgradeInfo {
public:
    // The defaults of a fresh installation.
    CKivoUpgradeInfo() = default;
    // Everything taken from an installed release: its folder, its server type
    // and its settings.
    CKivoUpgradeInfo(std::u16string_view installLocation, ServerType serverType,
                     const InstallationSettings& settings);

    std::int32_t guiLang = 0;
    std::u16string installDir;
    ServerType serverType = ServerType::Managed;
    bool clipboardLinkDisable = false;
    bool localUseDisable = true;
    bool blackOutDisable = true;
    bool remotePrintDisable = false;
    bool virtualAudioDisable = false;
    bool usbRedirectEnable = false;
    bool smartCardEnable = false;
    bool simpleSignOn = true;
    std::int32_t updateMode = 0;
    std::u16string updateUrl;
    std::int32_t updateWeek = 0;
    std::int32_t updateTime = 0;

    bool operator==(const CKivoUpgradeInfo&) const = default;

    // Reads the key into the record, logging each value found. False, with
    // the record unchanged, when the key cannot be opened or a value in it is
    // there but cannot be read (a value of the wrong type included, logged as
    // such); `openError` then tells why (FileNotFound: no settings are
    // stored). Absent values keep their defaults. `serverTypeStored`, when
    // given, tells whether the key held "ExeType".
    bool Load(CKivoServerInstallApp& app, WinError& openError, bool* serverTypeStored = nullptr);
    bool Load(CKivoServerInstallApp& app);
    // Writes every carried value, then logs what reads back. True only when
    // every value was written.
    bool Save(CKivoServerInstallApp& app) const;
    // The two halves of Save: the writing, and the read-back into the log.
    [[nodiscard]] bool Write(Platform& platform) const;
    void LogReadBack(CKivoServerInstallApp& app) const;
    // Whether the key holds every value exactly as Write stores this record.
    [[nodiscard]] bool IsStored(Platform& platform) const;
};

// Deletes the upgrade settings key with everything under it; a key that is
// not there counts as deleted. Otherwise the outcome is the registry's.
WinError DeleteUpgradeInfo(Platform& platform);

// The mark, beside the stored settings, that the earlier release's uninstaller
// reported success. A run that finds the release still installed while the
// mark is there knows that uninstalling again would only loop.
[[nodiscard]] WinError MarkUninstallReported(Platform& platform);
// Only a REG_DWORD 1 is the mark; anything else under its name is logged and
// counts as none.
bool UninstallWasReported(CKivoServerInstallApp& app);
[[nodiscard]] WinError ClearUninstallReported(Platform& platform);

}  // namespace kivo
