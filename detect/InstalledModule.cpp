#include "detect/InstalledModule.h"

#include "core/Footprint.h"
#include "core/UnreadableValue.h"
#include "platform/RegistryValues.h"
#include "settings/CarriedSettings.h"

namespace kivo {
namespace {

constexpr std::uint32_t stringBufferBytes = 4096;

// A value that cannot be read keeps the field's default; one that is there
// but unreadable (a value of the wrong type included) is also noted in
// `unreadable`.
void ReadAnyString(RegistryKey& key, std::u16string_view name, std::u16string& field, bool& unreadable) {
    ValueQuery query;
    if (auto text = QueryStringValue(key, name, stringBufferBytes, &query)) field = std::move(*text);
    unreadable = unreadable || ThereButUnreadable(query.error);
}

void ReadText(RunLog& log, RegistryKey& key, std::u16string_view name, std::u16string& field, bool& unreadable) {
    ValueQuery query;
    if (auto text = QueryTextValue(key, name, stringBufferBytes, &query)) field = std::move(*text);
    LogIfWrongType(log, name, query);
    unreadable = unreadable || ThereButUnreadable(query.error);
}

void ReadNumber(RunLog& log, RegistryKey& key, std::u16string_view name, std::int32_t& field, bool& unreadable) {
    ValueQuery query;
    if (const auto number = QueryDwordValue(key, name, &query)) field = *number;
    LogIfWrongType(log, name, query);
    unreadable = unreadable || ThereButUnreadable(query.error);
}

}  // namespace

void CInstalledModule::CopyFromEdition(const KnownEdition& edition) {
    productCode = edition.productCode;
    versionLabel = edition.versionLabel;
    typeName = edition.typeName;
    serverType = edition.serverType;
}

void CInstalledModule::ReadUninstallEntry(RunLog& log, RegistryKey& subKey) {
    // The name decides whether the entry counts at all; it is read whatever its type.
    ReadAnyString(subKey, displayNameValueName, displayName, settingsUnreadable);
    ReadText(log, subKey, displayVersionValueName, displayVersion, settingsUnreadable);
    ReadText(log, subKey, installLocationValueName, installLocation, settingsUnreadable);
    ReadText(log, subKey, uninstallStringValueName, uninstallString, settingsUnreadable);
    // Nothing is carried from it: whatever stops this value being a DWORD 1
    // leaves the entry's own command to run, as for any other uninstaller.
    ValueQuery query;
    windowsInstaller = QueryDwordValue(subKey, windowsInstallerValueName, &query) == 1;
    LogIfWrongType(log, windowsInstallerValueName, query);
}

void CInstalledModule::ReadProductSettings(RunLog& log, Platform& platform) {
    std::unique_ptr<RegistryKey> settings;
    const WinError opened = platform.OpenKey(RegistryRoot::LocalMachine, productSettingsKeyPath,
                                             RegistryView::Bits32, RegistryAccess::Read, settings);
    if (opened != winerror::Success) {
        settingsUnreadable = ThereButUnreadable(opened);
        return;
    }

    // The driver files tell what was installed; a stored value overrides them.
    if (platform.FindFirstFileMatches(installLocation + std::u16string(credentialProviderDriverFile)))
        simpleSignOn = 1;
    if (platform.FindFirstFileMatches(installLocation + std::u16string(smartCardDriverFile)))
        smartCardEnable = 1;

    for (const CarriedSetting* row : SettingsIn(SettingPlace::ProductKey)) {
        if (const auto* number = std::get_if<std::int32_t InstallationSettings::*>(&row->installed)) {
            ReadNumber(log, *settings, row->productValue, this->*(*number), settingsUnreadable);
        } else if (const auto* text = std::get_if<std::u16string InstallationSettings::*>(&row->installed)) {
            ReadText(log, *settings, row->productValue, this->*(*text), settingsUnreadable);
        }
    }
}

}  // namespace kivo
