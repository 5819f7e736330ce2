#pragma once
// Small helpers shared by the host tests.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "core/ServerType.h"
#include "detect/InstalledModule.h"
#include "platform/sim/SimPlatform.h"
#include "settings/CarriedSettings.h"
#include "settings/KivoUpgradeInfo.h"
#include "tests/unit/Utf8.h"

namespace kivo {

// Readable failure messages for the records that tests compare whole.
inline void PrintTo(ServerType type, std::ostream* os) {
    *os << (type == ServerType::Direct ? "Direct" : "Managed");
}
inline void PrintTo(WindowsBitness bitness, std::ostream* os) {
    *os << (bitness == WindowsBitness::Bits32 ? "Bits32" : "Bits64");
}
inline void PrintTo(const InstallationSettings& s, std::ostream* os) {
    *os << "{guiLang " << s.guiLang << ", disable clipboard/localUse/blackOut/collaboration/remotePrint/"
        << "virtualAudio " << s.clipboardLinkDisable << '/' << s.localUseDisable << '/' << s.blackOutDisable << '/'
        << s.collaborationDisable << '/' << s.remotePrintDisable << '/' << s.virtualAudioDisable
        << ", enable usb/smartCard/signOn " << s.usbRedirectEnable << '/' << s.smartCardEnable << '/'
        << s.simpleSignOn << ", update " << s.updateMode << " \"" << test::ToUtf8(s.autoUpdateServer) << "\" "
        << s.updateWeek << '/' << s.updateTime << '}';
}
inline void PrintTo(const CInstalledModule& m, std::ostream* os) {
    *os << '{' << test::ToUtf8(m.productCode) << ' ' << test::ToUtf8(m.versionLabel) << " \""
        << test::ToUtf8(m.typeName) << "\" ";
    PrintTo(m.serverType, os);
    *os << " \"" << test::ToUtf8(m.displayName) << "\" " << test::ToUtf8(m.displayVersion) << " \""
        << test::ToUtf8(m.installLocation) << "\" \"" << test::ToUtf8(m.uninstallString) << "\" ";
    PrintTo(static_cast<const InstallationSettings&>(m), os);
    *os << '}';
}
inline void PrintTo(const CKivoUpgradeInfo& i, std::ostream* os) {
    *os << "{guiLang " << i.guiLang << ", \"" << test::ToUtf8(i.installDir) << "\" ";
    PrintTo(i.serverType, os);
    *os << ", disable clipboard/localUse/blackOut/remotePrint/virtualAudio " << i.clipboardLinkDisable << '/'
        << i.localUseDisable << '/' << i.blackOutDisable << '/' << i.remotePrintDisable << '/'
        << i.virtualAudioDisable << ", enable usb/smartCard/signOn " << i.usbRedirectEnable << '/'
        << i.smartCardEnable << '/' << i.simpleSignOn << ", update " << i.updateMode << " \""
        << test::ToUtf8(i.updateUrl) << "\" " << i.updateWeek << '/' << i.updateTime << '}';
}

}  // namespace kivo

namespace kivo::test {

inline constexpr std::u16string_view runLogPath = u"C:\\Users\\admin\\AppData\\Local\\Temp\\kivo_server_install.log";

// The run log's bytes as they are on disk.
inline std::string RunLogFile(const sim::SimPlatform& platform) { return platform.FileContents(runLogPath); }

// UTF-8 of a UTF-16 text, so that failures print readably.
inline std::string U8(std::u16string_view text) { return ToUtf8(text); }

// The command line of a run with these arguments, parsed as the run flow does.
inline CCommandLine ParseArguments(std::vector<std::u16string> arguments) {
    arguments.insert(arguments.begin(), u"C:\\setup\\kivo_server_install.exe");
    return CCommandLine(arguments, OverridableProperties());
}

// A fresh simulated machine: the launcher started from C:\setup\ with its run
// log on, and the console emptied of the start line.
struct Machine {
    Machine() {
        app.log.Open(app.programName);
        platform.console.clear();
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The command line of a run, handed to the run context as the run flow
    // does before it enters a road; the machine keeps it for the run context.
    CCommandLine Arguments(std::vector<std::u16string> arguments) {
        commandLine.emplace(ParseArguments(std::move(arguments)));
        app.UseCommandLine(*commandLine);
        return *commandLine;
    }

    std::string Log() const { return RunLogFile(platform); }
    std::string Console() const { return U8(platform.console); }

    sim::SimPlatform platform;
    std::optional<CCommandLine> commandLine;
    CKivoServerInstallApp app{platform};
};

// A test on one fresh machine.
class MachineTest : public ::testing::Test, public Machine {};

}  // namespace kivo::test
