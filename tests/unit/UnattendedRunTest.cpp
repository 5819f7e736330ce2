// Runs where nobody can answer a box: a deployment tool or a service starts
// the launcher in a system context whose window station is not visible. Such a
// run goes as under /Q, with or without the switch; a station that cannot be
// asked counts as visible.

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
struct WholeRun {
    WholeRun(Road road, std::optional<bool> stationVisible) {
        if (road == Road::Upgrade) {
            test::PrepareEarlierDirectRelease(platform);
        } else {
            test::PrepareFirstInstallation(platform);
        }
        platform.windowStationVisible = stationVisible;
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
    std::string SecondRun() const {
        return U8(platform.RegistryString(hkcu, view32, runOnceKeyPath, secondRunValueName).value_or(u""));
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
        std::optional<bool> stationVisible;
        std::vector<std::u16string> arguments;
        std::vector<std::u16string> twinArguments;  // the twin's station is visible
        bool quiet;
        std::string secondRun;  // the upgrade road's RunOnce command: the arguments as given
    };
    const std::vector<Case> cases = {
        {"no visible station", false, {}, {u"/Q"}, true, R"("C:\setup\kivo_server_install.exe" )"},
        {"no visible station, /Q", false, {u"/Q"}, {u"/Q"}, true, R"("C:\setup\kivo_server_install.exe"  "/Q")"},
        {"station cannot be asked", std::nullopt, {}, {}, false, R"("C:\setup\kivo_server_install.exe" )"},
    };
    for (const Road road : {Road::Upgrade, Road::Install}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road == Road::Upgrade ? "upgrade, " : "install, ") + c.name);
            WholeRun run(road, c.stationVisible);
            WholeRun twin(road, true);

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
                EXPECT_EQ(run.SecondRun(), c.secondRun);
            } else {
                EXPECT_EQ(parameters.starts_with(c.quiet ? "/s /v\"/qn" : "/v\"/qf"), true) << parameters;
            }
            std::string expectedLog = (c.stationVisible == false ? stationLine : "") + twin.LogAfterHeader();
            if (road == Road::Upgrade) {
                const std::string twinSecondRun = "Set RunOnce : " + twin.SecondRun() + "\r\n";
                const std::size_t at = expectedLog.find(twinSecondRun);
                ASSERT_NE(at, std::string::npos);
                expectedLog.replace(at, twinSecondRun.size(), "Set RunOnce : " + c.secondRun + "\r\n");
            }
            EXPECT_EQ(run.LogAfterHeader(), expectedLog);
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
