#pragma once
// The settings of an earlier installation, carried across its uninstall and
// the restart under HKCU\Software\Halvorn\Kivo\qdalUpgrade.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace kivo {

class CInstalledModule;

inline constexpr std::u16string_view upgradeInfoKeyPath = u"Software\\Halvorn\\Kivo\\qdalUpgrade";

class CKivoUpgradeInfo {
public:
    // With a module, every field is taken from it; with none, the defaults
    // of a fresh installation.
    explicit CKivoUpgradeInfo(const CInstalledModule* module);
    virtual ~CKivoUpgradeInfo() = default;

    std::int32_t guiLang = 0;
    std::u16string installDir;
    bool isDirectType = false;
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

    // Whether this run found stored settings: set by the selection from the
    // result of Load, read by the install to put them back after a failure.
    bool loadedFromStore = false;

    // Reads the key into the record, logging each value found. False, with
    // the record unchanged, when the key cannot be opened.
    bool Load(Platform& platform);
    // Writes all fifteen values, then logs what reads back. True only when
    // every value was written.
    bool Save(Platform& platform) const;
};

// Deletes the upgrade settings key; the outcome is the registry's.
WinError DeleteUpgradeInfo(Platform& platform);

}  // namespace kivo
