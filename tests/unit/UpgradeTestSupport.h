#pragma once
// What the upgrade and install tests share: an earlier Direct release and
// what its settings become.

#include <string>
#include <string_view>

#include "detect/InstalledModule.h"
#include "settings/KivoUpgradeInfo.h"
#include "tests/unit/TestSupport.h"

namespace kivo::test {

// Run-log text as written with "\n": on disk every line feed is CR LF.
inline std::string LogLines(std::string_view text) {
    std::string bytes;
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    return bytes;
}

inline CInstalledModule EarlierDirectRelease() {
    CInstalledModule module;
    module.productCode = u"{6C1D0B3A-2E44-4F1B-9A7E-0D5C3B2A1F08}";
    module.versionLabel = u"V01L08";
    module.typeName = u"Direct Type";
    module.serverType = ServerType::Direct;
    module.displayName = u"KIVO Server V01L08";
    module.installLocation = u"C:\\Program Files\\Halvorn\\KIVO\\";
    module.uninstallString = u"MsiExec.exe /X{6C1D0B3A-2E44-4F1B-9A7E-0D5C3B2A1F08}";
    module.guiLang = 1041;
    module.clipboardLinkDisable = 5;
    module.localUseDisable = 0;
    module.blackOutDisable = 1;
    module.collaborationDisable = 1;
    module.remotePrintDisable = 0;
    module.virtualAudioDisable = 1;
    module.usbRedirectEnable = 1;
    module.simpleSignOn = 0;
    module.smartCardEnable = 1;
    module.updateMode = 7;
    module.autoUpdateServer = u"http://update.example.test/kivo";
    module.updateWeek = 3;
    module.updateTime = 22;
    return module;
}

// The run-log lines with which a saved EarlierDirectRelease reads back.
inline constexpr std::string_view earlierReleaseReadBack =
    "Verify Installation Info\n"
    "GUILang : 1041\n"
    "Location : C:\\Program Files\\Halvorn\\KIVO\\\n"
    "Type : Standalone\n"
    "Clipboard : OFF\n"
    "LocalUse : ON\n"
    "BlackOut : OFF\n"
    "RemotePrint : ON\n"
    "VirtualAudio : OFF\n"
    "USBRedirect : ON\n"
    "SmartCard : ON\n"
    "SimpleSignOn : OFF\n"
    "UpdateMode : 1\n"
    "UpdateUrl : http://update.example.test/kivo\n"
    "UpdateWeek : 3\n"
    "UpdateTime : 22\n";

// The settings record that an upgrade of `module` carries.
inline CKivoUpgradeInfo CarriedFrom(const CInstalledModule& module) {
    return CKivoUpgradeInfo(module.installLocation, module.serverType, module);
}

}  // namespace kivo::test
