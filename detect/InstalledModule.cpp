#include "detect/InstalledModule.h"

#include "platform/RegistryValues.h"

namespace kivo {
namespace {

constexpr std::uint32_t stringBufferBytes = 4096;
constexpr std::u16string_view productSettingsKeyPath = u"Software\\Halvorn\\KIVO\\kivo";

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
    isDirectType = edition.isDirectType;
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

    ReadNumber(*settings, u"GUILang", guiLang);
    ReadNumber(*settings, u"ClipboardLinkDisable", clipboardLinkDisable);
    ReadNumber(*settings, u"LocalUseDisable", localUseDisable);
    ReadNumber(*settings, u"BlackOutDisable", blackOutDisable);
    ReadNumber(*settings, u"CollaborationDisable", collaborationDisable);
    ReadNumber(*settings, u"RemotePrintDisable", remotePrintDisable);
    ReadNumber(*settings, u"VirtualAudioDisable", virtualAudioDisable);
    ReadNumber(*settings, u"USBRedirectEnable", usbRedirectEnable);
    ReadNumber(*settings, u"SmartCardEnable", smartCardEnable);
    ReadNumber(*settings, u"SimpleSignOn", simpleSignOn);
    ReadNumber(*settings, u"UpdateMode", updateMode);
    ReadString(*settings, u"AutoUpdateServer", autoUpdateServer);
    ReadNumber(*settings, u"UpdateWeek", updateWeek);
    ReadNumber(*settings, u"UpdateTime", updateTime);
}

}  // namespace kivo
