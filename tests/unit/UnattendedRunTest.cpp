// Runs where nobody can answer a box: a deployment tool or a service starts
// the launcher in a system context whose window station is not visible, or
// in session 0, or as LocalSystem on a station that cannot be asked. Such a
// run goes as under /Q, with or without the switch, and asks for its restart
// with InitiateSystemShutdownEx; a station that cannot be asked counts as
// visible for anyone else.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/RunFlow.h"
#include "core/ExitCode.h"
#include "core/Footprint.h"
#include "tests/unit/TestSupport.h"
#include "tests/unit/WholeRunMachines.h"

namespace kivo {
namespace {

using test::U8;

constexpr auto hkcu = RegistryRoot::CurrentUser;
constexpr auto view32 = RegistryView::Bits32;

const std::u16string programPath(test::wholeRunProgramPath);
const std::string stationLine = "No visible window station: run as under /Q\r\n";

enum class Road { Upgrade, Install };

// One whole run on a fresh machine: an earlier Direct release installed, or
// nothing installed with the Direct packages beside the program.
struct Station {
    std::optional<bool> visible = true;
    std::uint32_t session = 1;
    bool localSystem = false;
};

struct WholeRun {
    WholeRun(Road road, Station station) {
        if (road == Road::Upgrade) {
            test::PrepareEarlierDirectRelease(platform);
        } else {
            test::PrepareFirstInstallation(platform);
        }
        platform.windowStationVisible = station.visible;
        platform.sessionId = station.session;
        platform.localSystem = station.localSystem;
    }

    int Run(std::vector<std::u16string> arguments) {
        arguments.insert(arguments.begin(), programPath);
        return RunProgram(platform, arguments);
    }

    // The run log after its four header lines.
    std::string LogAfterHeader() const {
        const std::string log = test::RunLogFile(platform);
        std::size_t at = 0;
        for (int line = 0; line < 4 && at != std::string::npos; ++line) {
            at = log.find("\r\n", at);
            if (at != std::string::npos) at += 2;
        }
        return at == std::string::npos ? std::string{} : log.substr(at);
    }

    sim::SimPlatform platform;
};

// Each run is held against a twin on a visible station: the run as under /Q
// against a /Q run, the unknown station against the same interactive run. The
// console, the boxes, what was started and the run log must agree; only the
// arguments differ (in the header and the second run's command), and the
// station line follows the header.
TEST(UnattendedRun, WithoutAVisibleStationARunGoesAsUnderQ) {
    struct Case {
        const char* name;
        Station station;
        std::vector<std::u16string> arguments;
        std::vector<std::u16string> twinArguments;  // the twin's station is visible, in session 1
        bool quiet;
        std::string secondRun;  // the upgrade road's RunOnce command: the arguments as given
        std::string stationLine;
    };
    const std::string noArguments = R"("C:\setup\kivo_server_install.exe" )";
    const std::vector<Case> cases = {
        {"no visible station", {false}, {}, {u"/Q"}, true, noArguments, stationLine},
        {"no visible station, /Q", {false}, {u"/Q"}, {u"/Q"}, true, R"("C:\setup\kivo_server_install.exe"  "/Q")",
         stationLine},
        {"station cannot be asked", {std::nullopt}, {}, {}, false, noArguments, ""},
        // Services and what they start run in session 0, whose boxes nobody
        // sees, whatever its station says.
        {"session 0, visible station", {true, 0}, {}, {u"/Q"}, true, noArguments, "Session 0: run as under /Q\r\n"},
        {"session 0, station cannot be asked", {std::nullopt, 0}, {}, {u"/Q"}, true, noArguments,
         "Session 0: run as under /Q\r\n"},
        // A logged-on user is never LocalSystem.
        {"station cannot be asked, LocalSystem", {std::nullopt, 1, true}, {}, {u"/Q"}, true,
         "\"" + U8(test::stagedReleaseFolder) + "\\kivo_server_install.exe\" ",
         "Window station unknown, LocalSystem: run as under /Q\r\n"},
    };
    for (const Road road : {Road::Upgrade, Road::Install}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road == Road::Upgrade ? "upgrade, " : "install, ") + c.name);
            WholeRun run(road, c.station);
            WholeRun twin(road, {.localSystem = c.station.localSystem});

            EXPECT_EQ(run.Run(c.arguments), 0);
            EXPECT_EQ(twin.Run(c.twinArguments), 0);

            EXPECT_EQ(U8(run.platform.console), U8(twin.platform.console));
            EXPECT_EQ(run.platform.boxes.size(), twin.platform.boxes.size());
            EXPECT_EQ(run.platform.boxes.empty(), c.quiet);
            EXPECT_TRUE(run.platform.dialogs.empty());
            ASSERT_EQ(run.platform.launches.size(), 1u);
            ASSERT_EQ(twin.platform.launches.size(), 1u);
            const StartRequest& launch = run.platform.launches[0];
            EXPECT_EQ(U8(launch.parameters), U8(twin.platform.launches[0].parameters));
            EXPECT_EQ(launch.noUi, c.quiet);
            const std::string parameters = U8(launch.parameters);
            if (road == Road::Upgrade) {
                EXPECT_EQ(parameters.ends_with(" /qn /norestart"), c.quiet) << parameters;
            } else {
                EXPECT_EQ(parameters.starts_with(c.quiet ? "/s /v\"/qn" : "/v\"/qf"), true) << parameters;
            }
            // The twin is the session's user, whom ExitWindowsEx restarts for.
            ASSERT_EQ(run.platform.restartCalls.size(), 1u);
            EXPECT_EQ(U8(run.platform.restartCalls[0].call), c.quiet ? "InitiateSystemShutdownExW" : "ExitWindowsEx");
            EXPECT_EQ(U8(twin.platform.restartCalls.at(0).call), "ExitWindowsEx");
            // The second run's command holds the arguments as given (the
            // task's, for LocalSystem, its staged copy's): it is the one line
            // that differs from the twin's.
            const auto withoutSecondRun = [](std::string log) {
                const std::size_t at = log.find("Set RunOnce : ");
                if (at == std::string::npos) return std::make_pair(log, std::string{});
                const std::size_t end = log.find("\r\n", at) + 2;
                std::string line = log.substr(at, end - at);
                return std::make_pair(log.erase(at, end - at), line);
            };
            const auto [log, secondRunLine] = withoutSecondRun(run.LogAfterHeader());
            EXPECT_EQ(log, c.stationLine + withoutSecondRun(twin.LogAfterHeader()).first);
            if (road == Road::Upgrade) {
                EXPECT_EQ(secondRunLine, "Set RunOnce : " + c.secondRun + "\r\n");
            }
        }
    }
}

// With both server types beside the program and nothing to choose one, the
// question cannot be asked: the run cancels, and the log says why.
TEST(UnattendedRun, TheServerTypeQuestionCancelsTheRun) {
    sim::SimPlatform platform;
    test::PrepareEmptyUninstallViews(platform);
    test::AddPackages(platform, {u"qdal0111_mg_64.exe", u"qdal0111_dr_64.exe"});
    platform.windowStationVisible = false;

    EXPECT_EQ(RunProgram(platform, {programPath}), 1);

    EXPECT_TRUE(platform.dialogs.empty());
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_TRUE(platform.launches.empty());
    EXPECT_TRUE(U8(platform.console).ends_with("Cancel the installation of V01L11.\nkivo_server_install.exe end.\n"))
        << U8(platform.console);
    const std::string log = test::RunLogFile(platform);
    EXPECT_NE(log.find(stationLine), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("Server type not asked: no visible window station\r\n")) << log;
}

// The single-instance check comes before the run log and would otherwise show
// its message in a box.
TEST(UnattendedRun, ADuplicateRunShowsNoBoxAndWritesNoLog) {
    sim::SimPlatform platform;
    platform.windowStationVisible = false;
    platform.HoldMutexElsewhere(instanceMutexName);

    EXPECT_EQ(RunProgram(platform, {programPath}), exitcode::anotherInstallationRunning);

    EXPECT_EQ(U8(platform.console), "kivo_server_install.exe start.\nDuplicate run.\nkivo_server_install.exe end.\n");
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_FALSE(platform.FileExists(test::runLogPath));
}

}  // namespace
}  // namespace kivo
