#pragma once
// A machine for the upgrade road: the launcher in C:\setup\ with its run log
// on, and an earlier Direct release installed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/KivoServerInstallApp.h"
#include "app/RunLog.h"
#include "detect/InstalledModule.h"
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
    module.isDirectType = true;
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

class UpgradeMachine : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<CKivoServerInstallApp>(platform);
        InitRunLog(platform, &app->programName);
        platform.console.clear();
    }
    // The log is a global: leave it off so that it never outlives this machine.
    void TearDown() override { InitRunLog(platform, nullptr); }

    std::string Log() const { return RunLogFile(platform); }
    std::string Console() const { return U8(platform.console); }

    sim::SimPlatform platform;
    std::unique_ptr<CKivoServerInstallApp> app;
};

}  // namespace kivo::test
