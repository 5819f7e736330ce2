#include "detect/InstalledModule.h"

#include "platform/RegistryValues.h"
#include "settings/CarriedSettings.h"

namespace kivo {
namespace {

constexpr std::uint32_t stringBufferBytes = 4096;

// A value that cannot be read keeps the field's default; one that is there
// but unreadable is also noted in `unreadable`.
void ReadString(RegistryKey& key, std::u16string_view name, std::u16string& field, bool& unreadable) {
    WinError error = winerror::Success;
    if (auto text = QueryStringValue(key, name, stringBufferBytes, &error)) field = std::move(*text);
    unreadable = unreadable || ThereButUnreadable(error);
}

void ReadNumber(RegistryKey& key, std::u16string_view name, std::int32_t& field, bool& unreadable) {
    WinError error = winerror::Success;
    if (const auto number = QueryDwordValue(key, name, &error)) field = *number;
    unreadable = unreadable || ThereButUnreadable(error);
}

}  // namespace

void CInstalledModule::CopyFromEdition(const KnownEdition& edition) {
    productCode = edition.productCode;
    versionLabel = edition.versionLabel;
    typeName = edition.typeName;
    serverType = edition.serverType;
}

void CInstalledModule::ReadUninstallEntry(RegistryKey& subKey) {
    ReadString(subKey, u"DisplayName", displayName, settingsUnreadable);
    ReadString(subKey, u"DisplayVersion", displayVersion, settingsUnreadable);
    ReadString(subKey, u"InstallLocation", installLocation, settingsUnreadable);
    ReadString(subKey, u"UninstallString", uninstallString, settingsUnreadable);
}

void CInstalledModule::ReadProductSettings(Platform& platform) {
    std::unique_ptr<RegistryKey> settings;
    const WinError opened = platform.OpenKey(RegistryRoot::LocalMachine, productSettingsKeyPath,
                                             RegistryView::Bits32, RegistryAccess::Read, settings);
    if (opened != winerror::Success) {
        settingsUnreadable = ThereButUnreadable(opened);
        return;
    }

    // The driver files tell what was installed; a stored value overrides them.
    if (platform.FindFirstFileMatches(installLocation +
                                      u"\\driver\\CredentialProvider\\kivoCredentialProvider.dll"))
        simpleSignOn = 1;
    if (platform.FindFirstFileMatches(installLocation + u"\\driver\\SmartCard\\winscard_32.dll"))
        smartCardEnable = 1;

    for (const CarriedSetting* row : SettingsIn(SettingPlace::ProductKey)) {
        if (const auto* number = std::get_if<std::int32_t InstallationSettings::*>(&row->installed)) {
            ReadNumber(*settings, row->productValue, this->*(*number), settingsUnreadable);
        } else if (const auto* text = std::get_if<std::u16string InstallationSettings::*>(&row->installed)) {
            ReadString(*settings, row->productValue, this->*(*text), settingsUnreadable);
        }
    }
}

}  // namespace kivo
