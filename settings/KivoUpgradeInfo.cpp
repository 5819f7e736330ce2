/*
 * Keeps a CKivoUpgradeInfo record in the current user's upgrade key, 32-bit view, and reads it
 * back. Every operation walks the CarriedSettings rows of its place and dispatches on the member
 * pointer the row's carried field holds: text goes as REG_SZ, and int, bool and ServerType fields
 * go as DWORDs. Load reads into a scratch record that replaces this one only when no value failed
 * and the key is not partial. The same key holds the uninstall-reported mark, and
 * DeleteUpgradeInfo removes both.
 */
#include "settings/KivoUpgradeInfo.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/UnreadableValue.h"
#include "platform/RegistryValues.h"
#include "settings/CarriedSettings.h"

namespace kivo {

namespace {

// The detection reads a text of up to 4096 bytes, which can be 2048
// characters without a terminating NUL; Save adds the NUL, so the second run
// needs room for it or the value would be lost on the way.
constexpr std::uint32_t textBufferBytes = 4096 + sizeof(char16_t);

using Info = CKivoUpgradeInfo;

// Keeps the text before the first NUL, or all of it when there is none, because find then gives
// npos. So "abc", a NUL and "x" give "abc".
std::u16string UpToFirstNul(std::u16string_view text) {
    return std::u16string(text.substr(0, text.find(u'\0')));
}

// Any other style falls to the server-type words: a stored nonzero, which is Direct, logs
// "Standalone".
std::u16string_view FlagWord(StoredStyle style, bool set) {
    switch (style) {
        case StoredStyle::DisableFlag: return set ? u"OFF" : u"ON";
        case StoredStyle::EnableFlag: return set ? u"ON" : u"OFF";
        default: return set ? u"Standalone" : u"Managed";
    }
}

std::u16string LogFormat(const CarriedSetting& row, std::u16string_view conversion) {
    return std::u16string(row.loadLabel) + u" : " + std::u16string(conversion) + u"\n";
}

// Reads one value into the record and logs it; a value that is absent (or
// too long) leaves the field as it is, without a line, and one of the wrong
// type is logged as such. Returns the query's result.
WinError LoadValue(CKivoServerInstallApp& app, RegistryKey& key, const CarriedSetting& row, Info& info) {
    ValueQuery query;
    // The wrong-type check runs before the result is tested, so a value of another type is logged
    // even though nothing is assigned.
    if (const auto* text = std::get_if<std::u16string Info::*>(&row.carried)) {
        const auto read = QueryTextValue(key, row.storedValue, textBufferBytes, &query);
        LogIfWrongType(app.log, row.storedValue, query);
        if (!read) return query.error;
        info.*(*text) = *read;
        app.log.Printf(LogFormat(row, u"%s"), *read);
        return query.error;
    }
    const auto read = QueryDwordValue(key, row.storedValue, &query);
    LogIfWrongType(app.log, row.storedValue, query);
    if (!read) return query.error;
    const WinError error = query.error;
    if (const auto* number = std::get_if<std::int32_t Info::*>(&row.carried)) {
        // A stored 5 in a ZeroOrOne row loads and logs as 1; other number rows keep the value as
        // read.
        const std::int32_t value = row.storedStyle == StoredStyle::ZeroOrOne ? (*read != 0 ? 1 : 0) : *read;
        info.*(*number) = value;
        app.log.Printf(LogFormat(row, u"%d"), static_cast<int>(value));
    } else if (const auto* flag = std::get_if<bool Info::*>(&row.carried)) {
        info.*(*flag) = *read != 0;
        app.log.Printf(LogFormat(row, u"%s"), FlagWord(row.storedStyle, *read != 0));
    } else if (const auto* type = std::get_if<ServerType Info::*>(&row.carried)) {
        info.*(*type) = *read != 0 ? ServerType::Direct : ServerType::Managed;
        app.log.Printf(LogFormat(row, u"%s"), FlagWord(row.storedStyle, *read != 0));
    }
    return error;
}

// The type and bytes with which Save stores the row's value.
std::pair<RegistryType, std::vector<std::uint8_t>> StoredForm(const CarriedSetting& row, const Info& info) {
    if (const auto* text = std::get_if<std::u16string Info::*>(&row.carried)) {
        return {RegistryType::String, StringValueBytes(info.*(*text))};
    }
    // The unsigned cast keeps a number's bits, so -1 is stored as 0xFFFFFFFF.
    std::uint32_t value = 0;
    if (const auto* number = std::get_if<std::int32_t Info::*>(&row.carried)) {
        value = static_cast<std::uint32_t>(info.*(*number));
    } else if (const auto* flag = std::get_if<bool Info::*>(&row.carried)) {
        value = info.*(*flag) ? 1 : 0;
    } else if (const auto* type = std::get_if<ServerType Info::*>(&row.carried)) {
        value = info.*(*type) == ServerType::Direct ? 1 : 0;
    }
    return {RegistryType::Dword, DwordValueBytes(value)};
}

// The twelve values of the installation's features, as against its
// language, folder and server type, which a key may hold on their own.
bool IsFeatureValue(const CarriedSetting& row) {
    // Variant equality needs the same alternative and the same member pointer, so only these three
    // rows are excluded. Of Load's fifteen rows, this leaves twelve.
    return row.carried != CarriedField(&Info::guiLang) && row.carried != CarriedField(&Info::installDir) &&
           row.carried != CarriedField(&Info::serverType);
}

WinError SaveValue(RegistryKey& key, const CarriedSetting& row, const Info& info) {
    const auto [type, data] = StoredForm(row, info);
    return key.SetValue(row.storedValue, type, data);
}

}  // namespace

// installDir and serverType come only from the arguments. Every other row of Save's list copies
// its int, turns it into a bool by nonzero (a localUseDisable of 2 carries as true), or cuts its
// text at the first NUL. updateMode is copied as is and is not narrowed to 0 or 1 as Load narrows
// it.
CKivoUpgradeInfo::CKivoUpgradeInfo(std::u16string_view installLocation, ServerType type,
                                   const InstallationSettings& settings)
    : installDir(UpToFirstNul(installLocation)), serverType(type) {
    for (const CarriedSetting* row : SettingsIn(SettingPlace::UpgradeKeySave)) {
        if (const auto* from = std::get_if<std::int32_t InstallationSettings::*>(&row->installed)) {
            if (const auto* number = std::get_if<std::int32_t Info::*>(&row->carried)) {
                this->*(*number) = settings.*(*from);
            } else if (const auto* flag = std::get_if<bool Info::*>(&row->carried)) {
                this->*(*flag) = settings.*(*from) != 0;
            }
        } else if (const auto* text = std::get_if<std::u16string InstallationSettings::*>(&row->installed)) {
            if (const auto* to = std::get_if<std::u16string Info::*>(&row->carried)) {
                this->*(*to) = UpToFirstNul(settings.*(*text));
            }
        }
    }
}

bool LoadDetails::Found(std::u16string_view name) const {
    return std::ranges::find(found, name) != found.end();
}

bool CKivoUpgradeInfo::Load(CKivoServerInstallApp& app, LoadDetails& details) {
    details = {};
    std::unique_ptr<RegistryKey> key;
    details.error = app.platform.OpenKey(RegistryRoot::CurrentUser, upgradeInfoKeyPath, RegistryView::Bits32,
                                         RegistryAccess::Read, key);
    if (details.error != winerror::Success) return false;
    // A scratch record, so that on any failure this one stays as it was.
    CKivoUpgradeInfo loaded;
    bool featureFound = false;
    for (const CarriedSetting* row : SettingsIn(SettingPlace::UpgradeKeyLoad)) {
        const WinError error = LoadValue(app, *key, *row, loaded);
        // A value that is there but unreadable: its default would replace it.
        if (ThereButUnreadable(error)) {
            details.error = error;
            return false;
        }
        // Absent values, and any other failure that ThereButUnreadable lets through, are skipped:
        // the field keeps its default and the name is not recorded.
        if (error != winerror::Success) continue;
        details.found.push_back(row->storedValue);
        if (std::holds_alternative<ServerType Info::*>(row->carried)) details.serverTypeFound = true;
        featureFound = featureFound || IsFeatureValue(*row);
    }
    // Only the first run writes feature values, and it writes all fifteen:
    // a key with some of them is what a failed write or delete left behind.
    if (featureFound && details.found.size() != SettingsIn(SettingPlace::UpgradeKeyLoad).size()) {
        for (const CarriedSetting* row : SettingsIn(SettingPlace::UpgradeKeyLoad)) {
            if (!details.Found(row->storedValue)) app.log.Printf(u"Missing value %s\n", row->storedValue);
        }
        // details.error stays Success here, which tells a partial key from an open or read
        // failure.
        details.partial = true;
        return false;
    }
    *this = loaded;
    return true;
}

// openError also carries a value's read error, and it is Success both when the key loaded and when
// it was partial.
bool CKivoUpgradeInfo::Load(CKivoServerInstallApp& app, WinError& openError) {
    LoadDetails details;
    const bool loaded = Load(app, details);
    openError = details.error;
    return loaded;
}

bool CKivoUpgradeInfo::Load(CKivoServerInstallApp& app) {
    LoadDetails details;
    return Load(app, details);
}

bool CKivoUpgradeInfo::Write(Platform& platform) const {
    std::unique_ptr<RegistryKey> key;
    if (platform.CreateKey(RegistryRoot::CurrentUser, upgradeInfoKeyPath, RegistryView::Bits32, key) !=
        winerror::Success) {
        return false;
    }
    for (const CarriedSetting* row : SettingsIn(SettingPlace::UpgradeKeySave)) {
        // Stops at the first value that fails; the values written before it stay in the key.
        if (SaveValue(*key, *row, *this) != winerror::Success) return false;
    }
    return true;
}

WinError CKivoUpgradeInfo::WriteValues(Platform& platform, const std::vector<std::u16string_view>& names) const {
    if (names.empty()) return winerror::Success;
    std::unique_ptr<RegistryKey> key;
    if (const WinError created =
            platform.CreateKey(RegistryRoot::CurrentUser, upgradeInfoKeyPath, RegistryView::Bits32, key);
        created != winerror::Success) {
        return created;
    }
    for (const CarriedSetting* row : SettingsIn(SettingPlace::UpgradeKeySave)) {
        // Names are matched against each row's stored value, so the writes follow the Save list's
        // order, not that of names, and a name that no row has is ignored.
        if (std::ranges::find(names, row->storedValue) == names.end()) continue;
        if (const WinError set = SaveValue(*key, *row, *this); set != winerror::Success) return set;
    }
    return winerror::Success;
}

bool CKivoUpgradeInfo::IsStored(Platform& platform) const {
    std::unique_ptr<RegistryKey> key;
    if (platform.OpenKey(RegistryRoot::CurrentUser, upgradeInfoKeyPath, RegistryView::Bits32, RegistryAccess::Read,
                         key) != winerror::Success) {
        return false;
    }
    for (const CarriedSetting* row : SettingsIn(SettingPlace::UpgradeKeySave)) {
        const auto [type, data] = StoredForm(*row, *this);
        // Type and bytes must both match StoredForm for every row. Values that the table does not
        // name, such as the uninstall mark, are not checked.
        if (!HoldsValue(*key, row->storedValue, type, data)) return false;
    }
    return true;
}

void CKivoUpgradeInfo::LogReadBack(CKivoServerInstallApp& app) const {
    // The read-back shows in the run log what the second run will find.
    app.log.Printf(u"Verify Installation Info\n");
    CKivoUpgradeInfo readBack;
    (void)readBack.Load(app);
}

bool CKivoUpgradeInfo::Save(CKivoServerInstallApp& app) const {
    if (!Write(app.platform)) return false;
    LogReadBack(app);
    return true;
}

WinError DeleteUpgradeInfo(Platform& platform) {
    const WinError deleted = platform.DeleteKey(RegistryRoot::CurrentUser, upgradeInfoKeyPath, RegistryView::Bits32);
    // Nothing stored is as good as deleted.
    return deleted == winerror::FileNotFound ? winerror::Success : deleted;
}

bool DeleteUpgradeInfoOrLog(CKivoServerInstallApp& app) {
    const WinError deleted = DeleteUpgradeInfo(app.platform);
    if (deleted == winerror::Success) return true;
    app.log.Printf(u"Delete upgrade info failed(%d)\n", static_cast<int>(deleted));
    return false;
}

WinError MarkUninstallReported(Platform& platform) {
    std::unique_ptr<RegistryKey> key;
    const WinError opened =
        platform.OpenKey(RegistryRoot::CurrentUser, upgradeInfoKeyPath, RegistryView::Bits32, RegistryAccess::Write, key);
    if (opened != winerror::Success) return opened;
    return SetDwordValue(*key, uninstallReportedValueName, 1);
}

bool UninstallWasReported(CKivoServerInstallApp& app) {
    std::unique_ptr<RegistryKey> key;
    if (app.platform.OpenKey(RegistryRoot::CurrentUser, upgradeInfoKeyPath, RegistryView::Bits32,
                             RegistryAccess::Read, key) != winerror::Success) {
        return false;
    }
    ValueQuery query;
    const auto mark = QueryDwordValue(*key, uninstallReportedValueName, &query);
    // As with no key, an absent value counts as no mark and logs nothing.
    if (query.error == winerror::FileNotFound) return false;
    // Only what MarkUninstallReported writes is a mark.
    if (mark != 1) {
        app.log.Printf(u"Ignore %s : not a REG_DWORD 1\n", uninstallReportedValueName);
        return false;
    }
    return true;
}

}  // namespace kivo
