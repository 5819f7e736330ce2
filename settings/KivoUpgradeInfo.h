#pragma once
// The settings of an earlier installation, carried across its uninstall and
// the restart under HKCU\Software\Halvorn\Kivo\qdalUpgrade.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Footprint.h"
#include "core/KivoServerInstallApp.h"
#include "core/ServerType.h"
#include "settings/InstallationSettings.h"

namespace kivo {

// What a Load found besides the record.
struct LoadDetails {
    // Why the key was not loaded: FileNotFound when no settings are stored,
    // the error of the value that could not be read, or Success when it is
    // partial.
    WinError error = winerror::Success;
    bool partial = false;
    // The values read from the key, by name, in Load's order.
    std::vector<std::u16string_view> found;
    bool serverTypeFound = false;  // "ExeType" is among them

    [[nodiscard]] bool Found(std::u16string_view name) const;
};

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
    // the record unchanged, when the key is not loaded (`details` tells why):
    // it cannot be opened, a value in it is there but cannot be read (a
    // value of the wrong type included, logged as such), or it is partial.
    // A key is partial when it holds any of the twelve feature values but not
    // all fifteen values: each missing one is logged, since its default would
    // install in its place. A key with only some of GUILang, InstallDir and
    // ExeType loads, the absent ones at their defaults.
    bool Load(CKivoServerInstallApp& app, LoadDetails& details);
    bool Load(CKivoServerInstallApp& app, WinError& openError);
    bool Load(CKivoServerInstallApp& app);
    // Writes every carried value, then logs what reads back. True only when
    // every value was written.
    bool Save(CKivoServerInstallApp& app) const;
    // The two halves of Save: the writing, and the read-back into the log.
    [[nodiscard]] bool Write(Platform& platform) const;
    // Writes only the named values, in Save's order: what a Load found goes
    // back as it was, and nothing defaulted is added. No key is made for no
    // value. 0, or the error of the first step that failed; the values
    // written before it stay.
    [[nodiscard]] WinError WriteValues(Platform& platform, const std::vector<std::u16string_view>& names) const;
    void LogReadBack(CKivoServerInstallApp& app) const;
    // Whether the key holds every value exactly as Write stores this record.
    [[nodiscard]] bool IsStored(Platform& platform) const;
};

// Deletes the upgrade settings key with everything under it; a key that is
// not there counts as deleted. Otherwise the outcome is the registry's.
WinError DeleteUpgradeInfo(Platform& platform);
// The same for a key that must not stay half written or unwanted: a failure
// is logged ("Delete upgrade info failed(N)"). True when the key is gone.
bool DeleteUpgradeInfoOrLog(CKivoServerInstallApp& app);

// The mark, beside the stored settings, that the earlier release's uninstaller
// reported success. A run held until the restart reads it to know that its
// account's second run is still to come.
[[nodiscard]] WinError MarkUninstallReported(Platform& platform);
// Only a REG_DWORD 1 is the mark; anything else under its name is logged and
// counts as none.
bool UninstallWasReported(CKivoServerInstallApp& app);

}  // namespace kivo
