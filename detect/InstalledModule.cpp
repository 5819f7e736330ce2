#include "detect/InstalledModule.h"

#include "platform/RegistryValues.h"
#include "settings/CarriedSettings.h"

namespace kivo {
namespace {

constexpr std::uint32_t stringBufferBytes = 4096;

void ReadString(RegistryKey& key, std::u16string_view name, std::u16string& field) {
    if (auto text = QueryStringValue(key, name, stringBufferBytes)) field = std::move(*text);
}

void ReadNumber(RegistryKey& key, std::u16string_view name, std::int32_t& field) {
    if (const auto number = QueryDwordValue(key, name)) field = *number;
}

}  // namespace

void CInstalledModule::CopyFromEdition(const KnownEdition& edition) {
    productCode = edition.productCode;
    versionLabel = edition.versionLabel;
    typeName = edition.typeName;
    serverType = edition.serverType;
}

void CInstalledModule::ReadUninstallEntry(RegistryKey& subKey) {
    ReadString(subKey, u"DisplayName", displayName);
    ReadString(subKey, u"DisplayVersion", displayVersion);
    ReadString(subKey, u"InstallLocation", installLocation);
    ReadString(subKey, u"UninstallString", uninstallString);
}

void CInstalledModule::ReadProductSettings(Platform& platform) {
    std::unique_ptr<RegistryKey> settings;
    if (platform.OpenKey(RegistryRoot::LocalMachine, productSettingsKeyPath, RegistryView::Bits32,
                         RegistryAccess::Read, settings) != winerror::Success)
        return;

    // The driver files tell what was installed; a stored value overrides them.
    if (platform.FindFirstFileMatches(installLocation +
                                      u"\\driver\\CredentialProvider\\kivoCredentialProvider.dll"))
        simpleSignOn = 1;
    if (platform.FindFirstFileMatches(installLocation + u"\\driver\\SmartCard\\winscard_32.dll"))
        smartCardEnable = 1;

    for (const CarriedSetting* row : SettingsIn(SettingPlace::ProductKey)) {
        if (const auto* number = std::get_if<std::int32_t InstallationSettings::*>(&row->installed)) {
            ReadNumber(*settings, row->productValue, this->*(*number));
        } else if (const auto* text = std::get_if<std::u16string InstallationSettings::*>(&row->installed)) {
            ReadString(*settings, row->productValue, this->*(*text));
        }
    }
}

}  // namespace kivo
