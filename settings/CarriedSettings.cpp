/*
 * Holds one constant row per carried setting, naming it in the product key, the report, the
 * upgrade key and the package's properties, plus one constant list of row pointers for each
 * SettingPlace. OrderOf picks a place's list by a switch, SettingsIn copies that list into a
 * vector, and OverridableProperties maps the OverridesOnly list to its property names. All of it
 * is static and constexpr, so the returned spans and the views in the rows stay valid for the
 * whole run. Callers read only the fields of the place they handle.
 */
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
    .productValue = u"GUILang", .installed = &Installed::guiLang,
    .reportLabel = u"GuiLang", .reportStyle = Hex,
    .storedValue = u"GUILang", .carried = &Info::guiLang,
    .loadLabel = u"GUILang", .storedStyle = StoredStyle::Number};
// The folder comes from the uninstall entry, and the type from the edition.
constexpr CarriedSetting installDir{
    .storedValue = u"InstallDir", .carried = &Info::installDir,
    .loadLabel = u"Location", .storedStyle = StoredStyle::Text,
    .property = u"INSTALLDIR", .propertyStyle = QuotedFolder};
// Only in the upgrade key: with no installed field, the constructor takes the type from its
// argument. A stored 1 loads as Direct and logs "Standalone", and 0 loads as Managed.
constexpr CarriedSetting serverType{
    .storedValue = u"ExeType", .carried = &Info::serverType,
    .loadLabel = u"Type", .storedStyle = StoredStyle::ServerType};
// A Disable flag: the product's 0 shows ON in the report, and a carried false becomes property 1,
// since the feature stays on.
constexpr CarriedSetting clipboardLink{
    .productValue = u"ClipboardLinkDisable", .installed = &Installed::clipboardLinkDisable,
    .reportLabel = u"ClipBoard", .reportStyle = OnWhenZero,
    .storedValue = u"ClipboardLinkDisable", .carried = &Info::clipboardLinkDisable,
    .loadLabel = u"Clipboard", .storedStyle = StoredStyle::DisableFlag,
    .property = u"KIVO_CLIPBOARD_LINK", .propertyStyle = OneWhenFalse};
// The stored name differs from the product value. Load and Save both use storedValue, so a key is
// found only under the name it was written with, and changing it would leave keys written earlier
// unread.
constexpr CarriedSetting localUse{
    .productValue = u"LocalUseDisable", .installed = &Installed::localUseDisable,
    .reportLabel = u"LocalUse", .reportStyle = OnWhenZero,
    .storedValue = u"LocalUseDsiable", .carried = &Info::localUseDisable,
    .loadLabel = u"LocalUse", .storedStyle = StoredStyle::DisableFlag,
    .property = u"KIVO_LOCALUSE", .propertyStyle = OneWhenFalse};
// No property: the value is carried through the upgrade key but never passed on the package's
// command line.
constexpr CarriedSetting blackOut{
    .productValue = u"BlackOutDisable", .installed = &Installed::blackOutDisable,
    .reportLabel = u"BlackOut", .reportStyle = OnWhenZero,
    .storedValue = u"BllackOutDisable", .carried = &Info::blackOutDisable,
    .loadLabel = u"BlackOut", .storedStyle = StoredStyle::DisableFlag};
// Not carried: with no stored value or carried field, it is listed only for the product key and
// the report, and neither the constructor nor Load touches it.
constexpr CarriedSetting collaboration{
    .productValue = u"CollaborationDisable", .installed = &Installed::collaborationDisable,
    .reportLabel = u"Collaboration", .reportStyle = OnWhenZero};
constexpr CarriedSetting remotePrint{
    .productValue = u"RemotePrintDisable", .installed = &Installed::remotePrintDisable,
    .reportLabel = u"RemotePrint", .reportStyle = OnWhenZero,
    .storedValue = u"RemotePrintDisable", .carried = &Info::remotePrintDisable,
    .loadLabel = u"RemotePrint", .storedStyle = StoredStyle::DisableFlag,
    .property = u"KIVO_PRINTER", .propertyStyle = OneWhenFalse};
constexpr CarriedSetting virtualAudio{
    .productValue = u"VirtualAudioDisable", .installed = &Installed::virtualAudioDisable,
    .reportLabel = u"VirtualAudio", .reportStyle = OnWhenZero,
    .storedValue = u"VirtualAudioDisable", .carried = &Info::virtualAudioDisable,
    .loadLabel = u"VirtualAudio", .storedStyle = StoredStyle::DisableFlag,
    .property = u"KIVO_AUDIO", .propertyStyle = OneWhenFalse};
// An Enable flag, the reverse of the rows above: a stored 1 logs ON and becomes property 1.
constexpr CarriedSetting usbRedirect{
    .productValue = u"USBRedirectEnable", .installed = &Installed::usbRedirectEnable,
    .reportLabel = u"USBRedirect", .reportStyle = OnWhenSet,
    .storedValue = u"USBRedirectEnable", .carried = &Info::usbRedirectEnable,
    .loadLabel = u"USBRedirect", .storedStyle = StoredStyle::EnableFlag,
    .property = u"KIVO_UOI", .propertyStyle = OneWhenTrue};
constexpr CarriedSetting smartCard{
    .productValue = u"SmartCardEnable", .installed = &Installed::smartCardEnable,
    .reportLabel = u"SmartCard", .reportStyle = OnWhenSet,
    .storedValue = u"SmartCard", .carried = &Info::smartCardEnable,
    .loadLabel = u"SmartCard", .storedStyle = StoredStyle::EnableFlag,
    .property = u"KIVO_SMARTCARD", .propertyStyle = OneWhenTrue};
constexpr CarriedSetting simpleSignOn{
    .productValue = u"SimpleSignOn", .installed = &Installed::simpleSignOn,
    .reportLabel = u"SimpleSignOn", .reportStyle = OnWhenSet,
    .storedValue = u"SimpleSignOn", .carried = &Info::simpleSignOn,
    .loadLabel = u"SimpleSignOn", .storedStyle = StoredStyle::EnableFlag,
    .property = u"KIVO_CREDENTIAL", .propertyStyle = OneWhenTrue};
// ZeroOrOne: Load turns any nonzero stored value into 1, so a stored 5 loads and logs as 1. As a
// property, 0 gives 1.
constexpr CarriedSetting updateMode{
    .productValue = u"UpdateMode", .installed = &Installed::updateMode,
    .reportLabel = u"UpdateMode", .reportStyle = Decimal,
    .storedValue = u"UpdateMode", .carried = &Info::updateMode,
    .loadLabel = u"UpdateMode", .storedStyle = StoredStyle::ZeroOrOne,
    .property = u"KIVO_UPDATE", .propertyStyle = OneWhenZero};
// The product's AutoUpdateServer text is stored as REG_SZ under UpdateUrl, and its property is
// left out when the text is empty.
constexpr CarriedSetting updateUrl{
    .productValue = u"AutoUpdateServer", .installed = &Installed::autoUpdateServer,
    .reportLabel = u"UpdateUrl", .reportStyle = Text,
    .storedValue = u"UpdateUrl", .carried = &Info::updateUrl,
    .loadLabel = u"UpdateUrl", .storedStyle = StoredStyle::Text,
    .property = u"KIVO_UPDATE_URL", .propertyStyle = QuotedText};
constexpr CarriedSetting updateWeek{
    .productValue = u"UpdateWeek", .installed = &Installed::updateWeek,
    .reportLabel = u"UpdateWeek", .reportStyle = Decimal,
    .storedValue = u"UpdateWeek", .carried = &Info::updateWeek,
    .loadLabel = u"UpdateWeek", .storedStyle = StoredStyle::Number,
    .property = u"KIVO_UPDATE_WEEK", .propertyStyle = Number};
constexpr CarriedSetting updateTime{
    .productValue = u"UpdateTime", .installed = &Installed::updateTime,
    .reportLabel = u"UpdateTime", .reportStyle = Decimal,
    .storedValue = u"UpdateTime", .carried = &Info::updateTime,
    .loadLabel = u"UpdateTime", .storedStyle = StoredStyle::Number,
    .property = u"KIVO_UPDATE_TIME", .propertyStyle = Number};

// Every row in table order; each list below picks its rows from these.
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
// The fourteen rows with a product value, as in productKeyOrder but with simple sign-on before
// smart card.
constexpr const CarriedSetting* reportOrder[] = {
    &guiLang, &clipboardLink, &localUse, &blackOut, &collaboration, &remotePrint, &virtualAudio,
    &usbRedirect, &simpleSignOn, &smartCard, &updateMode, &updateUrl, &updateWeek, &updateTime,
};
// Fifteen rows, each with a stored value. Load compares the number of values it found with this
// list's size to call a key partial, so adding a carried row changes that count.
constexpr const CarriedSetting* upgradeKeyLoadOrder[] = {
    &guiLang, &installDir, &serverType, &clipboardLink, &localUse, &blackOut, &remotePrint, &virtualAudio,
    &usbRedirect, &smartCard, &simpleSignOn, &updateMode, &updateUrl, &updateWeek, &updateTime,
};
// The same fifteen rows as Load's list, in the order that Write, WriteValues and IsStored walk
// them.
constexpr const CarriedSetting* upgradeKeySaveOrder[] = {
    &guiLang, &installDir, &serverType, &clipboardLink, &localUse, &blackOut, &remotePrint, &virtualAudio,
    &usbRedirect, &simpleSignOn, &smartCard, &updateMode, &updateUrl, &updateWeek, &updateTime,
};
// The twelve rows with a property; guiLang, serverType, blackOut and collaboration have none.
constexpr const CarriedSetting* propertiesOrder[] = {
    &installDir, &clipboardLink, &localUse, &remotePrint, &virtualAudio, &usbRedirect,
    &simpleSignOn, &smartCard, &updateMode, &updateUrl, &updateWeek, &updateTime,
};
// The same twelve rows as propertiesOrder, installDir included, with smart card back before simple
// sign-on.
constexpr const CarriedSetting* overridesOnlyOrder[] = {
    &installDir, &clipboardLink, &localUse, &remotePrint, &virtualAudio, &usbRedirect,
    &smartCard, &simpleSignOn, &updateMode, &updateUrl, &updateWeek, &updateTime,
};

// Count, or any value outside the enum, falls through to an empty span, so callers get no rows.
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

// A fresh copy of the place's list on each call; the pointers stay valid because the rows are
// static.
std::vector<const CarriedSetting*> SettingsIn(SettingPlace place) {
    const std::span<const CarriedSetting* const> order = OrderOf(place);
    return {order.begin(), order.end()};
}

std::span<const CarriedSetting* const> CarriedSettingRows() { return allRows; }

// The OverridesOnly list's property names in its order: INSTALLDIR first, then
// KIVO_CLIPBOARD_LINK, through to KIVO_UPDATE_TIME.
std::vector<std::u16string_view> OverridableProperties() {
    std::vector<std::u16string_view> names;
    for (const CarriedSetting* row : SettingsIn(SettingPlace::OverridesOnly)) names.push_back(row->property);
    return names;
}

}  // namespace kivo
