#pragma once
// The settings of an installed earlier release, as its product's settings key
// holds them: each the 32-bit value read (or the text), defaults where absent.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Footprint.h"

namespace kivo {

struct InstallationSettings {
    std::int32_t guiLang = 1033;
    std::int32_t clipboardLinkDisable = 0;
    std::int32_t localUseDisable = 0;
    std::int32_t blackOutDisable = 0;
    std::int32_t collaborationDisable = 0;
    std::int32_t remotePrintDisable = 0;
    std::int32_t virtualAudioDisable = 0;
    std::int32_t usbRedirectEnable = 0;
    std::int32_t smartCardEnable = 0;
    std::int32_t simpleSignOn = 0;
    std::int32_t updateMode = 0;
    std::u16string autoUpdateServer;
    std::int32_t updateWeek = 0;
    std::int32_t updateTime = 0;

    bool operator==(const InstallationSettings&) const = default;
};

}  // namespace kivo
