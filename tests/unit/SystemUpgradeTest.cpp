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
#include "settings/CarriedSettings.h"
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

// The agent's %TEMP% for SYSTEM (where any user can make a file first) and
// Task Scheduler's may differ: both runs log into one file under ProgramData,
// and a file planted in the agent's %TEMP% is never written to.
TEST(SystemUpgrade, BothRunsLogIntoOneFileUnderProgramData) {
    SystemUpgrade server;
    const std::u16string agentTemp = u"C:\\Windows\\Temp";
    const std::u16string taskTemp = u"C:\\Windows\\System32\\config\\systemprofile\\AppData\\Local\\Temp";
    server.platform.AddDirectory(agentTemp);
    // Users may make files and folders there, in no other's.
    server.platform.SetFolderAccessList(agentTemp, u"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x100026;;;BU)");
    server.platform.AddDirectory(taskTemp);
    ASSERT_EQ(server.platform.UserCreatesFile(agentTemp + u"\\kivo_server_install.log", "planted"), 0u);
    server.platform.environment[u"TEMP"] = agentTemp;
    ASSERT_EQ(server.FirstRun(), exitcode::restartRequired);
    server.platform.environment[u"TEMP"] = taskTemp;
    ASSERT_EQ(server.TaskRun(), exitcode::success);

    const std::string log = server.platform.FileContents(test::systemRunLogPath);
    const std::size_t firstRun = log.find("kivo_server_install.exe invoked at");
    const std::size_t staged = log.find("Register task : ");
    const std::size_t taskRun = log.find("kivo_server_install.exe invoked at", staged);
    const std::size_t installed = log.find("Install exit code : 0", taskRun);
    EXPECT_TRUE(firstRun != std::string::npos && staged != std::string::npos && taskRun != std::string::npos &&
                installed != std::string::npos)
        << log;
    EXPECT_EQ(server.platform.FileContents(agentTemp + u"\\kivo_server_install.log"), "planted");
    EXPECT_FALSE(server.platform.FileExists(taskTemp + u"\\kivo_server_install.log"));
}

// A log folder that a user made first is never used: the log stays in
// %TEMP%, its first lines after the run's header say why, and the upgrade
// goes on.
TEST(SystemUpgrade, ALogFolderThatAUserMadeLeavesTheLogInTempSayingWhy) {
    SystemUpgrade server;
    ASSERT_EQ(server.platform.UserCreatesFolder(u"C:\\ProgramData\\kivo_server_install.logs"), 0u);

    ASSERT_EQ(server.FirstRun(), exitcode::restartRequired);

    const std::string log = server.platform.FileContents(test::runLogPath);
    EXPECT_TRUE(log.starts_with("========\r\n")) << log;
    EXPECT_NE(log.find(test::LogLines("/Q /D /NORESTART \nRun log not in C:\\ProgramData\\kivo_server_install.logs : "
                                      "owned by another account\nNo visible window station: run as under /Q\n")),
              std::string::npos)
        << log;
    EXPECT_FALSE(server.platform.FileExists(u"C:\\ProgramData\\kivo_server_install.logs\\kivo_server_install.log"));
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

// A restart during that wait (the tool's own, a power cut) finds the stored
// settings and the task as the first run left them: the next system start's
// task run installs V01L11 with the settings carried, as an uncut run does.
TEST(SystemUpgrade, ARestartDuringTheWaitForAnotherInstallationLosesNothing) {
    SystemUpgrade uncut;
    ASSERT_EQ(uncut.FirstRun(), exitcode::restartRequired);
    ASSERT_EQ(uncut.TaskRun(), exitcode::success);
    ASSERT_EQ(uncut.platform.launches.size(), 1u);
    const std::string carried = U8(uncut.platform.launches[0].parameters);
    for (const char* setting : {"C:\\Program Files\\Halvorn\\KIVO\\", "http://update.example.test/kivo"}) {
        ASSERT_NE(carried.find(setting), std::string::npos) << "the earlier release's settings carried: " << carried;
    }

    const std::string keptForARestart = test::LogLines(
        "Install exit code : 1618\nAnother installation is in progress: tried again in a minute\n"
        "Restore upgrade info for a restart during the wait\nRegister task again : \\Halvorn\\" +
        U8(secondRunTaskName) + "\n");
    for (const std::size_t cutDuringWait : {1u, 2u}) {
        SCOPED_TRACE("power cut during wait " + std::to_string(cutDuringWait));
        SystemUpgrade server;
        ASSERT_EQ(server.FirstRun(), exitcode::restartRequired);
        sim::ProcessScript busy;
        busy.exitCode = 1618;
        server.platform.powerCutDuringWait = server.platform.waits.size() + cutDuringWait;

        EXPECT_THROW(server.TaskRun(std::vector<sim::ProcessScript>(cutDuringWait, busy)), sim::PowerCut);

        const std::string cutLog = server.Log();
        std::size_t kept = 0;
        for (std::size_t at = cutLog.find(keptForARestart); at != std::string::npos;
             at = cutLog.find(keptForARestart, at + 1)) {
            ++kept;
        }
        EXPECT_EQ(kept, cutDuringWait) << "written back before each wait\n" << cutLog;
        EXPECT_EQ(server.platform.launches.size(), cutDuringWait);

        ASSERT_EQ(server.TaskRun(), exitcode::success);

        ASSERT_EQ(server.platform.launches.size(), 1u);
        EXPECT_EQ(U8(server.platform.launches[0].parameters), carried);
        EXPECT_EQ(server.platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName), nullptr);
        EXPECT_FALSE(server.platform.RegistryKeyExists(hkcu, view32, upgradeInfoKeyPath));
        EXPECT_EQ(server.platform.pendingRestartDeletions, (std::vector<std::u16string>{stagedProgram, stagedFolder}));
    }
}

// Neither write before the wait stops the retries: each failure is logged,
// and the wait holds the other. A settings write that fails halfway takes
// back what it wrote.
TEST(SystemUpgrade, AFailedWriteBeforeTheWaitIsLoggedAndTheRetriesGoOn) {
    const std::u16string lastStoredValue(SettingsIn(SettingPlace::UpgradeKeySave).back()->storedValue);
    const std::string taskName = U8(secondRunTaskName);
    struct Case {
        const char* name;
        SimCall call;
        std::u16string target;
        WinError code;
        std::string linesBeforeTheWait;
        bool settingsDuringTheWait;
        bool taskDuringTheWait;
    };
    const std::vector<Case> cases = {
        {"the settings", SimCall::SetValue, lastStoredValue, winerror::AccessDenied,
         "Restore upgrade info failed(5)\nRegister task again : \\Halvorn\\" + taskName + "\n", false, true},
        {"the task", SimCall::RegisterTask, std::u16string(secondRunTaskName), 0x80070005u,
         "Restore upgrade info for a restart during the wait\nRegister task again failed(0x80070005)\n", true, false},
    };
    sim::ProcessScript busy;
    busy.exitCode = 1618;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemUpgrade server;
        ASSERT_EQ(server.FirstRun(), exitcode::restartRequired);
        server.platform.AddFault(c.call, c.target, c.code);

        EXPECT_EQ(server.TaskRun({busy, busy, sim::ProcessScript{}}), exitcode::success);

        EXPECT_EQ(server.platform.launches.size(), 3u);
        EXPECT_NE(server.Log().find(test::LogLines("tried again in a minute\n" + c.linesBeforeTheWait +
                                                   "Install : ")),
                  std::string::npos)
            << server.Log();

        SystemUpgrade cut;
        ASSERT_EQ(cut.FirstRun(), exitcode::restartRequired);
        cut.platform.AddFault(c.call, c.target, c.code);
        cut.platform.powerCutDuringWait = cut.platform.waits.size() + 1;
        EXPECT_THROW(cut.TaskRun({busy}), sim::PowerCut);
        EXPECT_EQ(cut.platform.RegistryKeyExists(hkcu, view32, upgradeInfoKeyPath), c.settingsDuringTheWait);
        EXPECT_EQ(cut.platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName) != nullptr,
                  c.taskDuringTheWait);
    }
}

// At a system start nobody may log on for a long while, and Windows answers
// the restart request with 21 (not ready) meanwhile: the task's run asks
// again a minute apart, up to 30 times, counted apart from its retries of
// the package.
TEST(SystemUpgrade, TheTaskRunAsksAgainForItsRestartWhileWindowsIsNotReady) {
    const std::string triedAgain = "Shutdown request failed(21), tried again\n";
    std::string notReadyThroughout;
    for (int again = 0; again < 30; ++again) notReadyThroughout += triedAgain;
    notReadyThroughout +=
        "Shutdown request failed(21)\nWindows not ready for a restart, nobody logged on yet: restart it later\n";
    struct Case {
        const char* name;
        int busyTries;  // the package's 1618 answers first
        std::vector<WinError> answers;
        int exitCode;
        std::string logTail;
    };
    const std::vector<Case> cases = {
        {"not ready, then taken", 0, {winerror::NotReady, winerror::NotReady, 0}, exitcode::success,
         triedAgain + triedAgain},
        {"not ready throughout", 0, std::vector<WinError>(31, winerror::NotReady), exitcode::restartRequired,
         notReadyThroughout},
        {"after two 1618 answers, not ready throughout", 2, std::vector<WinError>(31, winerror::NotReady),
         exitcode::restartRequired, notReadyThroughout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemUpgrade server;
        ASSERT_EQ(server.FirstRun(), exitcode::restartRequired);
        server.platform.restartAnswers.assign(c.answers.begin(), c.answers.end());
        sim::ProcessScript busy;
        busy.exitCode = 1618;
        std::vector<sim::ProcessScript> packages(static_cast<std::size_t>(c.busyTries), busy);
        packages.push_back(sim::ProcessScript{});

        EXPECT_EQ(server.TaskRun(packages), c.exitCode);

        EXPECT_EQ(server.platform.restartCalls.size(), c.answers.size());
        EXPECT_EQ(server.platform.waits,
                  std::vector<std::uint32_t>(static_cast<std::size_t>(c.busyTries) + c.answers.size() - 1, 60000u));
        const std::string log = server.Log();
        EXPECT_TRUE(log.ends_with(test::LogLines("Shutdown by KIVO installer.\n" + c.logTail))) << log;
        const bool restartNeeded =
            U8(server.platform.console).ends_with("Restart Windows to complete it.\n");
        EXPECT_EQ(restartNeeded, c.exitCode == exitcode::restartRequired) << U8(server.platform.console);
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

// The task's run whose task cannot be deleted keeps the folder the task
// starts from, so that no user can put a program there; a run whose task is
// gone retires its copy, and the record goes with the folder at the restart.
TEST(SystemUpgrade, TheTasksRunKeepsItsCopyWhileItsTaskStaysAndTheRecordGoesWithTheFolder) {
    const std::u16string record = std::u16string(stagedFoldersKeyPath) + stagedFolder.substr(stagedFolder.rfind(u'\\'));
    for (const bool taskDeleted : {false, true}) {
        SCOPED_TRACE(taskDeleted ? "task deleted" : "task cannot be deleted");
        SystemUpgrade server;
        ASSERT_EQ(server.FirstRun(), exitcode::restartRequired);
        ASSERT_TRUE(server.platform.RegistryKeyExists(hklm, view32, record));
        if (!taskDeleted) server.platform.AddFault(sim::SimCall::DeleteTask, u"", 0x80070005);

        server.TaskRun();

        const sim::SimTask* task = server.platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName);
        EXPECT_EQ(task != nullptr, !taskDeleted);
        EXPECT_EQ(server.platform.FileExists(stagedFolder + u"\\qdal0111_dr_64.exe"), !taskDeleted);
        if (!taskDeleted) {
            EXPECT_NE(server.Log().find(test::LogLines("Keep staged release " + U8(stagedFolder) + " : the task starts it\n")),
                      std::string::npos)
                << server.Log();
            EXPECT_TRUE(server.platform.pendingRestartDeletions.empty());
        }
        server.platform.ClearFaults();
        server.platform.SimulateRestart();
        EXPECT_EQ(server.platform.FileExists(stagedFolder), !taskDeleted) << "a task never outlives its folder";
        if (!taskDeleted) continue;
        // The next run that reads the records forgets the folder that the restart took.
        server.platform.moduleFileName = std::u16string(test::wholeRunProgramPath);
        (void)RunProgram(server.platform, {std::u16string(test::wholeRunProgramPath), u"/Q", u"/D"});
        EXPECT_FALSE(server.platform.RegistryKeyExists(hklm, view32, record));
        EXPECT_NE(server.Log().find(test::LogLines("Forget staged folder " + U8(stagedFolder.substr(15)) + " : gone\n")),
                  std::string::npos);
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
