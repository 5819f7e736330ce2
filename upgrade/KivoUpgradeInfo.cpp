/*
 * Stores the upgrade record as fifteen values under a per-user key in the 32-bit view, and reads
 * it back. One table drives both directions by pairing each stored name with a member pointer and
 * a log line format. The constructor fills the record from a detected module. Save writes the
 * table in saveOrder, then runs Load on a fresh record so the run log shows what was stored. Load
 * resets every tabled field to its default before reading, so a value absent from the key ends at
 * its default. DeleteUpgradeInfo removes the whole key.
 */
#include "upgrade/KivoUpgradeInfo.h"

#include <array>
#include <cstddef>
#include <memory>
#include <variant>

#include "app/RunLog.h"
#include "detect/InstalledModule.h"
#include "platform/RegistryValues.h"

namespace kivo {

namespace {

// Strings are read whole up to 2047 characters, the length at which the
// detection can read them from the product's own key.
constexpr std::uint32_t textBufferBytes = 4096;

// How a value is stored and how its log line reads.
struct FlagWords {
    // These are the words logged for a stored zero and for any nonzero value. With disableWords,
    // ClipboardLinkDisable 1 logs "Clipboard : OFF". With typeWords, a true isDirectType logs
    // "Standalone".
    std::u16string_view forZero;
    std::u16string_view forNonZero;
};
constexpr FlagWords disableWords{u"ON", u"OFF"};
constexpr FlagWords enableWords{u"OFF", u"ON"};
constexpr FlagWords typeWords{u"Managed", u"Standalone"};

// Example for onlyZeroOrOne: an updateMode of 7 is saved as 7, but Load sets it to 1 and logs it
// as 1.
struct NumberField {
    std::int32_t CKivoUpgradeInfo::*field;
    bool onlyZeroOrOne;  // stored as given, read back as 0 or 1
};
// A bool member is stored as a DWORD of 0 or 1, and reading takes any nonzero DWORD as true.
struct FlagField {
    bool CKivoUpgradeInfo::*field;
    FlagWords words;
};
struct TextField {
    std::u16string CKivoUpgradeInfo::*field;
};

struct StoredValue {
    std::u16string_view name;  // as stored, misspellings included
    std::u16string_view logFormat;
    std::variant<NumberField, FlagField, TextField> field;
};

using Info = CKivoUpgradeInfo;

// In the order in which Load reads them.
const std::array<StoredValue, 15> storedValues{{
    {u"GUILang", u"GUILang : %d\n", NumberField{&Info::guiLang, false}},
    {u"InstallDir", u"Location : %s\n", TextField{&Info::installDir}},
    {u"ExeType", u"Type : %s\n", FlagField{&Info::isDirectType, typeWords}},
    {u"ClipboardLinkDisable", u"Clipboard : %s\n", FlagField{&Info::clipboardLinkDisable, disableWords}},
    {u"LocalUseDsiable", u"LocalUse : %s\n", FlagField{&Info::localUseDisable, disableWords}},
    {u"BllackOutDisable", u"BlackOut : %s\n", FlagField{&Info::blackOutDisable, disableWords}},
    {u"RemotePrintDisable", u"RemotePrint : %s\n", FlagField{&Info::remotePrintDisable, disableWords}},
    {u"VirtualAudioDisable", u"VirtualAudio : %s\n", FlagField{&Info::virtualAudioDisable, disableWords}},
    {u"USBRedirectEnable", u"USBRedirect : %s\n", FlagField{&Info::usbRedirectEnable, enableWords}},
    {u"SmartCard", u"SmartCard : %s\n", FlagField{&Info::smartCardEnable, enableWords}},
    {u"SimpleSignOn", u"SimpleSignOn : %s\n", FlagField{&Info::simpleSignOn, enableWords}},
    {u"UpdateMode", u"UpdateMode : %d\n", NumberField{&Info::updateMode, true}},
    {u"UpdateUrl", u"UpdateUrl : %s\n", TextField{&Info::updateUrl}},
    {u"UpdateWeek", u"UpdateWeek : %d\n", NumberField{&Info::updateWeek, false}},
    {u"UpdateTime", u"UpdateTime : %d\n", NumberField{&Info::updateTime, false}},
}};

// The order in which Save writes them: "SimpleSignOn" goes before
// "SmartCard", as the key has always been written.
constexpr std::array<std::size_t, 15> saveOrder{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 11, 12, 13, 14};

// Cuts at the first NUL. When there is none, find gives npos and the whole string is kept.
std::u16string UpToFirstNul(const std::u16string& text) {
    return text.substr(0, text.find(u'\0'));
}

// Reads one value into the record and logs it; a value that cannot be read
// leaves the field as it is, without a line.
void LoadValue(RegistryKey& key, const StoredValue& value, Info& info) {
    if (const auto* number = std::get_if<NumberField>(&value.field)) {
        const auto read = QueryDwordValue(key, value.name);
        if (!read) return;
        const std::int32_t result = number->onlyZeroOrOne ? (*read != 0 ? 1 : 0) : *read;
        info.*(number->field) = result;
        LogPrintf(value.logFormat, static_cast<int>(result));
    } else if (const auto* flag = std::get_if<FlagField>(&value.field)) {
        const auto read = QueryDwordValue(key, value.name);
        if (!read) return;
        info.*(flag->field) = *read != 0;
        LogPrintf(value.logFormat, *read != 0 ? flag->words.forNonZero : flag->words.forZero);
    } else {
        const auto& text = std::get<TextField>(value.field);
        const auto read = QueryStringValue(key, value.name, textBufferBytes);
        if (!read) return;
        info.*(text.field) = *read;
        LogPrintf(value.logFormat, *read);
    }
}

WinError SaveValue(RegistryKey& key, const StoredValue& value, const Info& info) {
    if (const auto* number = std::get_if<NumberField>(&value.field)) {
        // A negative number is stored as its two's-complement DWORD through the unsigned cast.
        return SetDwordValue(key, value.name, static_cast<std::uint32_t>(info.*(number->field)));
    }
    if (const auto* flag = std::get_if<FlagField>(&value.field)) {
        return SetDwordValue(key, value.name, info.*(flag->field) ? 1u : 0u);
    }
    return SetStringValue(key, value.name, info.*(std::get<TextField>(value.field).field));
}

}  // namespace

CKivoUpgradeInfo::CKivoUpgradeInfo(const CInstalledModule* module) {
    // With no module, the member initializers stand; Load uses such a record as its defaults, and
    // so does Save's read-back.
    if (module == nullptr) return;
    guiLang = module->guiLang;
    installDir = UpToFirstNul(module->installLocation);
    isDirectType = module->isDirectType;
    // Any nonzero value counts as set: a module's clipboardLinkDisable of 5 becomes true and is
    // saved as 1.
    clipboardLinkDisable = module->clipboardLinkDisable != 0;
    localUseDisable = module->localUseDisable != 0;
    blackOutDisable = module->blackOutDisable != 0;
    remotePrintDisable = module->remotePrintDisable != 0;
    virtualAudioDisable = module->virtualAudioDisable != 0;
    usbRedirectEnable = module->usbRedirectEnable != 0;
    smartCardEnable = module->smartCardEnable != 0;
    simpleSignOn = module->simpleSignOn != 0;
    updateMode = module->updateMode;
    updateUrl = UpToFirstNul(module->autoUpdateServer);
    updateWeek = module->updateWeek;
    updateTime = module->updateTime;
}

bool CKivoUpgradeInfo::Load(Platform& platform) {
    std::unique_ptr<RegistryKey> key;
    if (platform.OpenKey(RegistryRoot::CurrentUser, upgradeInfoKeyPath, RegistryView::Bits32,
                         RegistryAccess::Read, key) != winerror::Success) {
        return false;
    }
    // Every tabled field is reset from a default record first, so a value missing from the key
    // ends at its default rather than at what the record held. loadedFromStore is outside the
    // table and keeps its value.
    const CKivoUpgradeInfo defaults(nullptr);
    for (const StoredValue& value : storedValues) {
        std::visit([&](const auto& field) { this->*(field.field) = defaults.*(field.field); }, value.field);
    }
    // Values are read in table order, so the run-log lines follow that order, starting with
    // GUILang.
    for (const StoredValue& value : storedValues) LoadValue(*key, value, *this);
    return true;
}

bool CKivoUpgradeInfo::Save(Platform& platform) const {
    {
        std::unique_ptr<RegistryKey> key;
        if (platform.CreateKey(RegistryRoot::CurrentUser, upgradeInfoKeyPath, RegistryView::Bits32, key) !=
            winerror::Success) {
            return false;
        }
        for (std::size_t index : saveOrder) {
            // The first value that fails stops the save. Values already written stay in place, and
            // the read-back is skipped.
            if (SaveValue(*key, storedValues[index], *this) != winerror::Success) return false;
        }
    }
    // The read-back shows in the run log what the second run will find.
    LogPrintf(u"Verify Installation Info\n");
    CKivoUpgradeInfo readBack(nullptr);
    (void)readBack.Load(platform);
    return true;
}

WinError DeleteUpgradeInfo(Platform& platform) {
    return platform.DeleteKey(RegistryRoot::CurrentUser, upgradeInfoKeyPath, RegistryView::Bits32);
}

}  // namespace kivo
