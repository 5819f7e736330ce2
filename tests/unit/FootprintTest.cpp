// The product's footprint spelt out letter for letter, as servers, the
// earlier releases and the packages know it. The code and the other tests
// take these names from core/Footprint.h or the settings table (their
// expected run-log and message texts keep them as text), so this is the one
// place where a wrong name there is caught. The misspelt value names are the
// product's own and stay as they are.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/Footprint.h"
#include "settings/CarriedSettings.h"
#include "tests/unit/TestSupport.h"

namespace kivo {
namespace {

using test::U8;

TEST(FootprintTest, NamesAreSpeltAsServersHaveThem) {
    struct Case {
        const char* what;
        std::u16string_view declared;
        const char* spelt;
    };
    const std::vector<Case> cases = {
        {"uninstall entries", uninstallKeyPath, R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)"},
        {"entry name", displayNameValueName, "DisplayName"},
        {"entry version", displayVersionValueName, "DisplayVersion"},
        {"entry folder", installLocationValueName, "InstallLocation"},
        {"entry uninstall command", uninstallStringValueName, "UninstallString"},
        {"entry written by Windows Installer", windowsInstallerValueName, "WindowsInstaller"},
        {"product settings key", productSettingsKeyPath, R"(Software\Halvorn\KIVO\kivo)"},
        {"post-restart processing", postRebootProcValueName, "PostRebootProc"},
        {"upgrade settings key", upgradeInfoKeyPath, R"(Software\Halvorn\Kivo\qdalUpgrade)"},
        {"uninstall reported mark", uninstallReportedValueName, "UninstallReported"},
        {"kept second run command", secondRunCommandValueName, "SecondRunCommand"},
        {"run once key", runOnceKeyPath, R"(Software\Microsoft\Windows\CurrentVersion\RunOnce)"},
        {"second run value", secondRunValueName, "qdalUpgrade"},
        {"launcher key", launcherKeyPath, R"(SOFTWARE\Halvorn\UpgradeLauncher)"},
        {"uninstalled product code", uninstalledProductCodeValueName, "UninstalledProductCode"},
        {"restart pending key", restartPendingKeyPath, R"(SOFTWARE\Halvorn\UpgradeLauncher\RestartPending)"},
        {"restart pending probe", restartPendingProbeKeyName, "VolatilityProbe"},
        {"second run task folder", secondRunTaskFolder, R"(\Halvorn)"},
        {"second run task", secondRunTaskName, "kivo_server_install second run"},
        {"staged release folder stem", stagedReleaseFolderStem, "kivo_server_install.staged-"},
        {"staged folder records", stagedFoldersKeyPath, R"(SOFTWARE\Halvorn\UpgradeLauncher\StagedFolders)"},
        {"staged folder volume", stagedFolderVolumeSerialValueName, "VolumeSerial"},
        {"staged folder file ID", stagedFolderFileIdValueName, "FileId"},
        {"single-instance mutex", instanceMutexName, "upgrade_KIVO_server"},
        {"global namespace", globalNamespacePrefix, R"(Global\)"},
        {"console blanking window", consoleBlankingWindowTitle, "kivoConsoleBlanking"},
        {"monitor window", monitorWindowTitle, "KIVO Monitor"},
        {"credential provider driver", credentialProviderDriverFile,
         R"(\driver\CredentialProvider\kivoCredentialProvider.dll)"},
        {"smart card driver", smartCardDriverFile, R"(\driver\SmartCard\winscard_32.dll)"},
        {"uninstall shell", uninstallShell, "cmd.exe"},
        {"run log folder", runLogFolder, "%TEMP%"},
        {"run log extension", runLogExtension, ".log"},
        {"run log folder of LocalSystem", systemRunLogFolderName, "kivo_server_install.logs"},
    };
    for (const Case& c : cases) EXPECT_EQ(U8(c.declared), c.spelt) << c.what;
}

// The carried settings' value names come from the settings table; here they
// are written out in each key's own order.
TEST(FootprintTest, CarriedSettingsValueNamesKeepTheProductsSpelling) {
    struct Case {
        SettingPlace place;
        std::u16string_view CarriedSetting::*name;
        std::vector<std::string> spelt;
    };
    const std::vector<Case> cases = {
        {SettingPlace::ProductKey, &CarriedSetting::productValue,
         {"GUILang", "ClipboardLinkDisable", "LocalUseDisable", "BlackOutDisable", "CollaborationDisable",
          "RemotePrintDisable", "VirtualAudioDisable", "USBRedirectEnable", "SmartCardEnable", "SimpleSignOn",
          "UpdateMode", "AutoUpdateServer", "UpdateWeek", "UpdateTime"}},
        {SettingPlace::UpgradeKeySave, &CarriedSetting::storedValue,
         {"GUILang", "InstallDir", "ExeType", "ClipboardLinkDisable", "LocalUseDsiable", "BllackOutDisable",
          "RemotePrintDisable", "VirtualAudioDisable", "USBRedirectEnable", "SimpleSignOn", "SmartCard",
          "UpdateMode", "UpdateUrl", "UpdateWeek", "UpdateTime"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.place));
        std::vector<std::string> names;
        for (const CarriedSetting* row : SettingsIn(c.place)) names.push_back(U8(row->*c.name));
        EXPECT_EQ(names, c.spelt);
    }
}

}  // namespace
}  // namespace kivo
