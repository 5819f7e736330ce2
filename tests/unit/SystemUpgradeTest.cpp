// An upgrade pushed by a deployment tool as LocalSystem, which never logs on:
// the first run stages the release in a protected folder and registers a task
// for the next system start; that task's run installs from the staged copy,
// removes its task and leaves nothing behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/RunFlow.h"
#include "core/ExitCode.h"
#include "core/Footprint.h"
#include "tests/unit/TestSupport.h"
#include "tests/unit/UpgradeTestSupport.h"
#include "tests/unit/WholeRunMachines.h"

namespace kivo {
namespace {

using sim::SimCall;
using test::U8;

constexpr auto hkcu = RegistryRoot::CurrentUser;
constexpr auto hklm = RegistryRoot::LocalMachine;
constexpr auto view32 = RegistryView::Bits32;

const std::u16string stagedFolder = test::stagedReleaseFolder;
const std::u16string stagedProgram = stagedFolder + u"\\kivo_server_install.exe";

// A server in session 0 with nobody logged on, an earlier Direct release
// installed, the tool running the launcher as LocalSystem.
struct SystemUpgrade {
    SystemUpgrade() {
        test::PrepareEarlierDirectRelease(platform);
        platform.localSystem = true;
        platform.windowStationVisible = false;
    }

    // The tool's command, as the guide gives it.
    int FirstRun() {
        sim::ProcessScript uninstaller;
        uninstaller.onRun = [this] { platform.DeleteRegistryTree(hklm, view32, test::EarlierReleaseEntryPath()); };
        platform.processScripts = {uninstaller};
        return RunProgram(platform, {std::u16string(test::wholeRunProgramPath), u"/Q", u"/D", u"/NORESTART"});
    }

    // The next system start: Task Scheduler runs the task's action.
    int TaskRun(std::vector<sim::ProcessScript> packages = {sim::ProcessScript{}}) {
        platform.SimulateRestart();
        const sim::SimTask* task = platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName);
        if (task == nullptr) return -1;
        platform.moduleFileName = task->program;
        platform.currentDirectory = u"C:\\Windows\\System32";
        platform.processScripts.assign(packages.begin(), packages.end());
        platform.launches.clear();
        std::vector<std::u16string> arguments{task->program};
        for (const char16_t* argument : {u"/Q", u"/D"}) arguments.emplace_back(argument);
        EXPECT_EQ(U8(task->arguments), " \"/Q\" \"/D\"") << "the task's arguments, without /NORESTART";
        return RunProgram(platform, arguments);
    }

    std::string Log() const { return test::RunLogFile(platform); }

    sim::SimPlatform platform;
};

TEST(SystemUpgrade, TheTaskInstallsFromTheStagedCopyAtTheNextSystemStart) {
    SystemUpgrade server;
    ASSERT_EQ(server.FirstRun(), exitcode::restartRequired);

    const sim::SimTask* task = server.platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(U8(task->program), U8(stagedProgram));
    EXPECT_EQ(U8(*server.platform.FolderAccessList(stagedFolder)), U8(protectedFolderAccessList));
    for (const char16_t* file : {u"kivo_server_install.exe", u"qdal0111_mg_64.exe", u"qdal0111_dr_64.exe"}) {
        EXPECT_TRUE(server.platform.FileExists(stagedFolder + u"\\" + file)) << U8(file);
    }
    EXPECT_FALSE(server.platform.FileExists(stagedFolder + u"\\qdal0111_dr_32.exe")) << "only this bitness";
    EXPECT_FALSE(server.platform.RegistryValue(hkcu, view32, runOnceKeyPath, secondRunValueName))
        << "LocalSystem never logs on";
    const std::string firstLog = server.Log();
    EXPECT_NE(firstLog.find(test::LogLines("Reboot after uninstallation\nStage release : " + U8(stagedFolder) + "\n")),
              std::string::npos)
        << firstLog;
    EXPECT_NE(firstLog.find(test::LogLines("Set RunOnce : \"" + U8(stagedProgram) +
                                           "\"  \"/Q\" \"/D\"\nRegister task : \\Halvorn\\" + U8(secondRunTaskName) + "\n")),
              std::string::npos)
        << firstLog;

    ASSERT_EQ(server.TaskRun(), exitcode::success);

    ASSERT_EQ(server.platform.launches.size(), 1u);
    EXPECT_EQ(U8(server.platform.launches[0].file), U8(stagedFolder + u"\\qdal0111_dr_64.exe"));
    EXPECT_EQ(server.platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName), nullptr);
    EXPECT_FALSE(server.platform.RegistryKeyExists(hkcu, view32, upgradeInfoKeyPath));
    EXPECT_EQ(server.platform.restartRequests, 1) << "the task's run restarts once V01L11 is installed";
    EXPECT_FALSE(server.platform.FileExists(stagedFolder + u"\\qdal0111_dr_64.exe")) << "packages deleted at once";
    EXPECT_EQ(server.platform.pendingRestartDeletions, (std::vector<std::u16string>{stagedProgram, stagedFolder}));

    server.platform.SimulateRestart();
    EXPECT_FALSE(server.platform.FileExists(stagedFolder)) << "gone at the next start";
}

// 1618 at a system start: the tool is still installing something else. The
// run waits its turn a minute at a time, then gives the next start its go.
TEST(SystemUpgrade, AnotherInstallationInProgressIsWaitedForThenLeftToTheNextStart) {
    struct Case {
        const char* name;
        int busyTries;
        int exitCode;
        bool taskAgain;
    };
    const std::vector<Case> cases = {
        {"free after three tries", 3, exitcode::success, false},
        {"busy for the whole half hour", 31, exitcode::anotherInstallationRunning, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemUpgrade server;
        ASSERT_EQ(server.FirstRun(), exitcode::restartRequired);
        std::vector<sim::ProcessScript> packages(static_cast<std::size_t>(c.busyTries), sim::ProcessScript{});
        for (sim::ProcessScript& busy : packages) busy.exitCode = 1618;
        packages.push_back(sim::ProcessScript{});

        EXPECT_EQ(server.TaskRun(packages), c.exitCode);

        const std::size_t tries = std::min<std::size_t>(packages.size(), 31);
        EXPECT_EQ(server.platform.launches.size(), tries);
        EXPECT_EQ(server.platform.waits, std::vector<std::uint32_t>(tries - 1, 60000u));
        EXPECT_EQ(server.platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName) != nullptr, c.taskAgain);
        EXPECT_EQ(server.platform.FileExists(stagedFolder + u"\\qdal0111_dr_64.exe"), c.taskAgain);
        EXPECT_EQ(server.platform.RegistryKeyExists(hkcu, view32, upgradeInfoKeyPath), c.taskAgain)
            << "the settings are restored for the next try";
    }
}

// A package that cannot start keeps the task and the staged copy: the next
// system start tries again.
TEST(SystemUpgrade, APackageThatCannotStartKeepsTheTask) {
    SystemUpgrade server;
    ASSERT_EQ(server.FirstRun(), exitcode::restartRequired);
    server.platform.AddFault(SimCall::StartProgram, u"", winerror::AccessDenied);

    EXPECT_EQ(server.TaskRun(), exitcode::stopped);

    EXPECT_NE(server.platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName), nullptr);
    EXPECT_TRUE(server.platform.FileExists(stagedFolder + u"\\qdal0111_dr_64.exe"));
    EXPECT_TRUE(server.platform.RegistryKeyExists(hkcu, view32, upgradeInfoKeyPath));
}

// Staging fails: nothing changed on the server, and no partial copy stays.
TEST(SystemUpgrade, AFailedStagingChangesNothing) {
    struct Case {
        const char* name;
        SimCall call;
        std::u16string target;
    };
    const std::vector<Case> cases = {
        {"the folder cannot be made", SimCall::CreateFolder, stagedFolder},
        {"a package cannot be copied", SimCall::CopyFile, stagedFolder + u"\\qdal0111_dr_64.exe"},
        {"the program cannot be copied", SimCall::CopyFile, stagedProgram},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemUpgrade server;
        server.platform.AddFault(c.call, c.target, winerror::AccessDenied);

        EXPECT_EQ(server.FirstRun(), exitcode::stopped);

        EXPECT_TRUE(server.platform.launches.empty()) << "nothing uninstalled";
        EXPECT_FALSE(server.platform.RegistryKeyExists(hkcu, view32, upgradeInfoKeyPath));
        EXPECT_EQ(server.platform.ScheduledTaskCount(), 0u);
        EXPECT_FALSE(server.platform.FileExists(stagedFolder));
        EXPECT_NE(U8(server.platform.console).find("cannot be copied to a protected folder"), std::string::npos);
        EXPECT_NE(server.Log().find("Stage release failed(5) : "), std::string::npos) << server.Log();
    }
}

// An uninstaller that reports success and removes nothing: the task's run
// finds the release still installed at the system start. It never uninstalls
// (nobody would see why it loops); the tool's next run of the same command
// stops on the record, and only the first run ever uninstalled or restarted.
TEST(SystemUpgrade, TheTasksRunNeverUninstallsAndTheToolsNextRunStops) {
    SystemUpgrade server;
    server.platform.processScripts = {sim::ProcessScript{}};
    ASSERT_EQ(RunProgram(server.platform, {std::u16string(test::wholeRunProgramPath), u"/Q", u"/D", u"/NORESTART"}),
              exitcode::restartRequired);

    EXPECT_EQ(server.TaskRun(), exitcode::stopped);

    EXPECT_TRUE(server.platform.launches.empty());
    EXPECT_NE(server.Log().find(test::LogLines("Installed release found by the task's run: not uninstalled again\n")),
              std::string::npos)
        << server.Log();
    EXPECT_EQ(server.platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName), nullptr);
    EXPECT_FALSE(server.platform.FileExists(stagedFolder + u"\\qdal0111_dr_64.exe")) << "its copy retired";
    EXPECT_EQ(server.platform.pendingRestartDeletions, (std::vector<std::u16string>{stagedProgram, stagedFolder}));
    EXPECT_TRUE(server.platform.RegistryKeyExists(hkcu, view32, upgradeInfoKeyPath)) << "the settings stay";
    EXPECT_TRUE(server.platform.RegistryValue(hklm, view32, launcherKeyPath, uninstalledProductCodeValueName));

    // The tool's detection rule still fails: it runs the command again.
    server.platform.moduleFileName = std::u16string(test::wholeRunProgramPath);
    EXPECT_EQ(RunProgram(server.platform, {std::u16string(test::wholeRunProgramPath), u"/Q", u"/D", u"/NORESTART"}),
              exitcode::stopped);
    EXPECT_TRUE(server.platform.launches.empty());
    EXPECT_EQ(server.platform.restartRequests, 0);
    EXPECT_NE(U8(server.platform.console).find("It is not uninstalled again"), std::string::npos);
}

}  // namespace
}  // namespace kivo
