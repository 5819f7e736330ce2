#pragma once
// Small helpers shared by the host tests.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "core/ServerType.h"
#include "detect/InstalledModule.h"
#include "platform/sim/SimPlatform.h"
#include "settings/CarriedSettings.h"
#include "settings/KivoUpgradeInfo.h"
#include "tests/unit/Utf8.h"
#include "tests/unit/WholeRunMachines.h"

namespace kivo {

// Readable failure messages for the records that tests compare whole.
inline void PrintTo(ServerType type, std::ostream* os) {
    *os << (type == ServerType::Direct ? "Direct" : "Managed");
}
inline void PrintTo(WindowsBitness bitness, std::ostream* os) {
    *os << (bitness == WindowsBitness::Bits32 ? "Bits32" : "Bits64");
}
// One value of a record, by the member that a carried-settings row names.
template <class Record, class Field>
void PrintCarriedValue(const Record& record, const Field& field, std::ostream* os) {
    std::visit(
        [&](auto member) {
            if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
                const auto& value = record.*member;
                using Value = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, std::u16string>) {
                    *os << '"' << test::ToUtf8(value) << '"';
                } else if constexpr (std::is_same_v<Value, ServerType>) {
                    PrintTo(value, os);
                } else {
                    *os << static_cast<std::int64_t>(value);
                }
            }
        },
        field);
}
// Every carried value of the record, named as `place` names it, in that
// place's order: made from the table, so a new row is printed too.
template <class Record, class Field>
void PrintCarried(const Record& record, SettingPlace place, std::u16string_view CarriedSetting::*name,
                  Field CarriedSetting::*field, std::ostream* os) {
    *os << '{';
    const char* separator = "";
    for (const CarriedSetting* row : SettingsIn(place)) {
        *os << separator << test::ToUtf8(row->*name) << ' ';
        PrintCarriedValue(record, row->*field, os);
        separator = ", ";
    }
    *os << '}';
}
inline void PrintTo(const InstallationSettings& s, std::ostream* os) {
    PrintCarried(s, SettingPlace::ProductKey, &CarriedSetting::productValue, &CarriedSetting::installed, os);
}
inline void PrintTo(const CInstalledModule& m, std::ostream* os) {
    *os << '{' << test::ToUtf8(m.productCode) << ' ' << test::ToUtf8(m.versionLabel) << " \""
        << test::ToUtf8(m.typeName) << "\" ";
    PrintTo(m.serverType, os);
    *os << " \"" << test::ToUtf8(m.displayName) << "\" " << test::ToUtf8(m.displayVersion) << " \""
        << test::ToUtf8(m.installLocation) << "\" \"" << test::ToUtf8(m.uninstallString) << "\" "
        << (m.windowsInstaller ? "WindowsInstaller " : "");
    PrintTo(static_cast<const InstallationSettings&>(m), os);
    *os << '}';
}
inline void PrintTo(const CKivoUpgradeInfo& i, std::ostream* os) {
    PrintCarried(i, SettingPlace::UpgradeKeySave, &CarriedSetting::storedValue, &CarriedSetting::carried, os);
}

}  // namespace kivo

namespace kivo::test {

inline constexpr std::u16string_view runLogPath = u"C:\\Users\\admin\\AppData\\Local\\Temp\\kivo_server_install.log";

// The run log's bytes as they are on disk.
// A run as LocalSystem logs under ProgramData.
inline constexpr std::u16string_view systemRunLogPath =
    u"C:\\ProgramData\\kivo_server_install.logs\\kivo_server_install.log";
inline std::string RunLogFile(const sim::SimPlatform& platform) {
    return platform.FileContents(platform.localSystem ? systemRunLogPath : runLogPath);
}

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
        app.log.Open(app.programBaseName);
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

    // The log opened as the machine was made, before a test changes the account.
    std::string Log() const { return platform.FileContents(app.log.Path()); }
    std::string Console() const { return U8(platform.console); }

    sim::SimPlatform platform;
    std::optional<CCommandLine> commandLine;
    CKivoServerInstallApp app{platform};
};

// A test on one fresh machine.
class MachineTest : public ::testing::Test, public Machine {};

}  // namespace kivo::test
