#include "settings/CarriedSettings.h"

namespace kivo {

namespace {

using Installed = InstallationSettings;
using Info = CKivoUpgradeInfo;
using enum ReportStyle;
using enum PropertyStyle;

// One row per setting. Each place below lists the rows in its own order, so
// a setting is added by its row and its entry in each place that has it.
constexpr CarriedSetting guiLang{
    u"GUILang", &Installed::guiLang, u"GuiLang", Hex,
    u"GUILang", &Info::guiLang, u"GUILang", StoredStyle::Number,
    u"", Number};
// The folder comes from the uninstall entry, and the type from the edition.
constexpr CarriedSetting installDir{
    u"", {}, u"", Text,
    u"InstallDir", &Info::installDir, u"Location", StoredStyle::Text,
    u"INSTALLDIR", QuotedFolder};
constexpr CarriedSetting serverType{
    u"", {}, u"", Text,
    u"ExeType", &Info::serverType, u"Type", StoredStyle::ServerType,
    u"", Number};
constexpr CarriedSetting clipboardLink{
    u"ClipboardLinkDisable", &Installed::clipboardLinkDisable, u"ClipBoard", OnWhenZero,
    u"ClipboardLinkDisable", &Info::clipboardLinkDisable, u"Clipboard", StoredStyle::DisableFlag,
    u"KIVO_CLIPBOARD_LINK", OneWhenFalse};
constexpr CarriedSetting localUse{
    u"LocalUseDisable", &Installed::localUseDisable, u"LocalUse", OnWhenZero,
    u"LocalUseDsiable", &Info::localUseDisable, u"LocalUse", StoredStyle::DisableFlag,
    u"KIVO_LOCALUSE", OneWhenFalse};
constexpr CarriedSetting blackOut{
    u"BlackOutDisable", &Installed::blackOutDisable, u"BlackOut", OnWhenZero,
    u"BllackOutDisable", &Info::blackOutDisable, u"BlackOut", StoredStyle::DisableFlag,
    u"", Number};
constexpr CarriedSetting collaboration{
    u"CollaborationDisable", &Installed::collaborationDisable, u"Collaboration", OnWhenZero,
    u"", {}, u"", StoredStyle::Number,
    u"", Number};
constexpr CarriedSetting remotePrint{
    u"RemotePrintDisable", &Installed::remotePrintDisable, u"RemotePrint", OnWhenZero,
    u"RemotePrintDisable", &Info::remotePrintDisable, u"RemotePrint", StoredStyle::DisableFlag,
    u"KIVO_PRINTER", OneWhenFalse};
constexpr CarriedSetting virtualAudio{
    u"VirtualAudioDisable", &Installed::virtualAudioDisable, u"VirtualAudio", OnWhenZero,
    u"VirtualAudioDisable", &Info::virtualAudioDisable, u"VirtualAudio", StoredStyle::DisableFlag,
    u"KIVO_AUDIO", OneWhenFalse};
constexpr CarriedSetting usbRedirect{
    u"USBRedirectEnable", &Installed::usbRedirectEnable, u"USBRedirect", OnWhenSet,
    u"USBRedirectEnable", &Info::usbRedirectEnable, u"USBRedirect", StoredStyle::EnableFlag,
    u"KIVO_UOI", OneWhenTrue};
constexpr CarriedSetting smartCard{
    u"SmartCardEnable", &Installed::smartCardEnable, u"SmartCard", OnWhenSet,
    u"SmartCard", &Info::smartCardEnable, u"SmartCard", StoredStyle::EnableFlag,
    u"KIVO_SMARTCARD", OneWhenTrue};
constexpr CarriedSetting simpleSignOn{
    u"SimpleSignOn", &Installed::simpleSignOn, u"SimpleSignOn", OnWhenSet,
    u"SimpleSignOn", &Info::simpleSignOn, u"SimpleSignOn", StoredStyle::EnableFlag,
    u"KIVO_CREDENTIAL", OneWhenTrue};
constexpr CarriedSetting updateMode{
    u"UpdateMode", &Installed::updateMode, u"UpdateMode", Decimal,
    u"UpdateMode", &Info::updateMode, u"UpdateMode", StoredStyle::ZeroOrOne,
    u"KIVO_UPDATE", OneWhenZero};
constexpr CarriedSetting updateUrl{
    u"AutoUpdateServer", &Installed::autoUpdateServer, u"UpdateUrl", Text,
    u"UpdateUrl", &Info::updateUrl, u"UpdateUrl", StoredStyle::Text,
    u"KIVO_UPDATE_URL", QuotedText};
constexpr CarriedSetting updateWeek{
    u"UpdateWeek", &Installed::updateWeek, u"UpdateWeek", Decimal,
    u"UpdateWeek", &Info::updateWeek, u"UpdateWeek", StoredStyle::Number,
    u"KIVO_UPDATE_WEEK", Number};
constexpr CarriedSetting updateTime{
    u"UpdateTime", &Installed::updateTime, u"UpdateTime", Decimal,
    u"UpdateTime", &Info::updateTime, u"UpdateTime", StoredStyle::Number,
    u"KIVO_UPDATE_TIME", Number};

constexpr const CarriedSetting* allRows[] = {
    &guiLang, &installDir, &serverType, &clipboardLink, &localUse, &blackOut, &collaboration, &remotePrint,
    &virtualAudio, &usbRedirect, &smartCard, &simpleSignOn, &updateMode, &updateUrl, &updateWeek, &updateTime,
};

// Each place's order. Simple sign-on and smart card swap places between the
// lists, as the product and the packages have always had them.
constexpr const CarriedSetting* productKeyOrder[] = {
    &guiLang, &clipboardLink, &localUse, &blackOut, &collaboration, &remotePrint, &virtualAudio,
    &usbRedirect, &smartCard, &simpleSignOn, &updateMode, &updateUrl, &updateWeek, &updateTime,
};
constexpr const CarriedSetting* reportOrder[] = {
    &guiLang, &clipboardLink, &localUse, &blackOut, &collaboration, &remotePrint, &virtualAudio,
    &usbRedirect, &simpleSignOn, &smartCard, &updateMode, &updateUrl, &updateWeek, &updateTime,
};
constexpr const CarriedSetting* upgradeKeyLoadOrder[] = {
    &guiLang, &installDir, &serverType, &clipboardLink, &localUse, &blackOut, &remotePrint, &virtualAudio,
    &usbRedirect, &smartCard, &simpleSignOn, &updateMode, &updateUrl, &updateWeek, &updateTime,
};
constexpr const CarriedSetting* upgradeKeySaveOrder[] = {
    &guiLang, &installDir, &serverType, &clipboardLink, &localUse, &blackOut, &remotePrint, &virtualAudio,
    &usbRedirect, &simpleSignOn, &smartCard, &updateMode, &updateUrl, &updateWeek, &updateTime,
};
constexpr const CarriedSetting* propertiesOrder[] = {
    &installDir, &clipboardLink, &localUse, &remotePrint, &virtualAudio, &usbRedirect,
    &simpleSignOn, &smartCard, &updateMode, &updateUrl, &updateWeek, &updateTime,
};
constexpr const CarriedSetting* overridesOnlyOrder[] = {
    &installDir, &clipboardLink, &localUse, &remotePrint, &virtualAudio, &usbRedirect,
    &smartCard, &simpleSignOn, &updateMode, &updateUrl, &updateWeek, &updateTime,
};

std::span<const CarriedSetting* const> OrderOf(SettingPlace place) {
    switch (place) {
        case SettingPlace::ProductKey: return productKeyOrder;
        case SettingPlace::Report: return reportOrder;
        case SettingPlace::UpgradeKeyLoad: return upgradeKeyLoadOrder;
        case SettingPlace::UpgradeKeySave: return upgradeKeySaveOrder;
        case SettingPlace::Properties: return propertiesOrder;
        case SettingPlace::OverridesOnly: return overridesOnlyOrder;
        case SettingPlace::Count: break;
    }
    return {};
}

}  // namespace

std::vector<const CarriedSetting*> SettingsIn(SettingPlace place) {
    const std::span<const CarriedSetting* const> order = OrderOf(place);
    return {order.begin(), order.end()};
}

std::span<const CarriedSetting* const> CarriedSettingRows() { return allRows; }

std::vector<std::u16string_view> OverridableProperties() {
    std::vector<std::u16string_view> names;
    for (const CarriedSetting* row : SettingsIn(SettingPlace::OverridesOnly)) names.push_back(row->property);
    return names;
}

}  // namespace kivo
