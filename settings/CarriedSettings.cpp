#include "settings/CarriedSettings.h"

#include <algorithm>

namespace kivo {

namespace {

using Installed = InstallationSettings;
using Info = CKivoUpgradeInfo;
using enum ReportStyle;
using enum PropertyStyle;
constexpr std::int8_t no = -1;

// Positions: product key, report, Load, Save, properties, overrides only.
// Simple sign-on and smart card swap places between the lists, as the
// product and the packages have always had them.
const CarriedSetting carriedSettings[] = {
    {u"GUILang", &Installed::guiLang, u"GuiLang", Hex,
     u"GUILang", &Info::guiLang, u"GUILang", StoredStyle::Number,
     u"", Number, {0, 0, 0, 0, no, no}},
    // The folder comes from the uninstall entry, and the type from the edition.
    {u"", {}, u"", Text,
     u"InstallDir", &Info::installDir, u"Location", StoredStyle::Text,
     u"INSTALLDIR", QuotedFolder, {no, no, 1, 1, 0, 0}},
    {u"", {}, u"", Text,
     u"ExeType", &Info::serverType, u"Type", StoredStyle::ServerType,
     u"", Number, {no, no, 2, 2, no, no}},
    {u"ClipboardLinkDisable", &Installed::clipboardLinkDisable, u"ClipBoard", OnWhenZero,
     u"ClipboardLinkDisable", &Info::clipboardLinkDisable, u"Clipboard", StoredStyle::DisableFlag,
     u"KIVO_CLIPBOARD_LINK", OneWhenFalse, {1, 1, 3, 3, 1, 1}},
    {u"LocalUseDisable", &Installed::localUseDisable, u"LocalUse", OnWhenZero,
     u"LocalUseDsiable", &Info::localUseDisable, u"LocalUse", StoredStyle::DisableFlag,
     u"KIVO_LOCALUSE", OneWhenFalse, {2, 2, 4, 4, 2, 2}},
    {u"BlackOutDisable", &Installed::blackOutDisable, u"BlackOut", OnWhenZero,
     u"BllackOutDisable", &Info::blackOutDisable, u"BlackOut", StoredStyle::DisableFlag,
     u"", Number, {3, 3, 5, 5, no, no}},
    {u"CollaborationDisable", &Installed::collaborationDisable, u"Collaboration", OnWhenZero,
     u"", {}, u"", StoredStyle::Number,
     u"", Number, {4, 4, no, no, no, no}},
    {u"RemotePrintDisable", &Installed::remotePrintDisable, u"RemotePrint", OnWhenZero,
     u"RemotePrintDisable", &Info::remotePrintDisable, u"RemotePrint", StoredStyle::DisableFlag,
     u"KIVO_PRINTER", OneWhenFalse, {5, 5, 6, 6, 3, 3}},
    {u"VirtualAudioDisable", &Installed::virtualAudioDisable, u"VirtualAudio", OnWhenZero,
     u"VirtualAudioDisable", &Info::virtualAudioDisable, u"VirtualAudio", StoredStyle::DisableFlag,
     u"KIVO_AUDIO", OneWhenFalse, {6, 6, 7, 7, 4, 4}},
    {u"USBRedirectEnable", &Installed::usbRedirectEnable, u"USBRedirect", OnWhenSet,
     u"USBRedirectEnable", &Info::usbRedirectEnable, u"USBRedirect", StoredStyle::EnableFlag,
     u"KIVO_UOI", OneWhenTrue, {7, 7, 8, 8, 5, 5}},
    {u"SmartCardEnable", &Installed::smartCardEnable, u"SmartCard", OnWhenSet,
     u"SmartCard", &Info::smartCardEnable, u"SmartCard", StoredStyle::EnableFlag,
     u"KIVO_SMARTCARD", OneWhenTrue, {8, 9, 9, 10, 7, 6}},
    {u"SimpleSignOn", &Installed::simpleSignOn, u"SimpleSignOn", OnWhenSet,
     u"SimpleSignOn", &Info::simpleSignOn, u"SimpleSignOn", StoredStyle::EnableFlag,
     u"KIVO_CREDENTIAL", OneWhenTrue, {9, 8, 10, 9, 6, 7}},
    {u"UpdateMode", &Installed::updateMode, u"UpdateMode", Decimal,
     u"UpdateMode", &Info::updateMode, u"UpdateMode", StoredStyle::ZeroOrOne,
     u"KIVO_UPDATE", OneWhenZero, {10, 10, 11, 11, 8, 8}},
    {u"AutoUpdateServer", &Installed::autoUpdateServer, u"UpdateUrl", Text,
     u"UpdateUrl", &Info::updateUrl, u"UpdateUrl", StoredStyle::Text,
     u"KIVO_UPDATE_URL", QuotedText, {11, 11, 12, 12, 9, 9}},
    {u"UpdateWeek", &Installed::updateWeek, u"UpdateWeek", Decimal,
     u"UpdateWeek", &Info::updateWeek, u"UpdateWeek", StoredStyle::Number,
     u"KIVO_UPDATE_WEEK", Number, {12, 12, 13, 13, 10, 10}},
    {u"UpdateTime", &Installed::updateTime, u"UpdateTime", Decimal,
     u"UpdateTime", &Info::updateTime, u"UpdateTime", StoredStyle::Number,
     u"KIVO_UPDATE_TIME", Number, {13, 13, 14, 14, 11, 11}},
};

}  // namespace

std::vector<const CarriedSetting*> SettingsIn(SettingPlace place) {
    const auto index = static_cast<std::size_t>(place);
    std::vector<const CarriedSetting*> rows;
    for (const CarriedSetting& row : carriedSettings) {
        if (row.position[index] != no) rows.push_back(&row);
    }
    std::stable_sort(rows.begin(), rows.end(), [index](const CarriedSetting* a, const CarriedSetting* b) {
        return a->position[index] < b->position[index];
    });
    return rows;
}

std::span<const CarriedSetting> CarriedSettingRows() { return carriedSettings; }

std::vector<std::u16string_view> OverridableProperties() {
    std::vector<std::u16string_view> names;
    for (const CarriedSetting* row : SettingsIn(SettingPlace::OverridesOnly)) names.push_back(row->property);
    return names;
}

}  // namespace kivo
