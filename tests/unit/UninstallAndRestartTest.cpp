#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CommandLine.h"
#include "core/Footprint.h"
#include "core/RestartSystem.h"
#include "settings/KivoUpgradeInfo.h"
#include "tests/unit/UpgradeTestSupport.h"
#include "upgrade/SecondRun.h"
#include "upgrade/UninstallAndRestart.h"

namespace kivo {
namespace {

using test::LogLines;
using test::U8;

constexpr auto hkcu = RegistryRoot::CurrentUser;
constexpr auto view32 = RegistryView::Bits32;

const std::string msg205Unknown =
    "The appropriate installer (UNKNOWN) cannot be found.\nInstall failed.\nAbnormal end.\n";
const std::string msg206 =
    "Uninstallation of KIVO Server V01L08.\n\nIt reboots when the uninstallation ends.\n"
    "Is uninstallation executed?\n";
const std::string msg207 = "Cancel uninstallation of KIVO Server V01L08.\nkivo_server_install.exe normal end.\n";
const std::string msg208 = "KIVO Server V01L08 is uninstalling ...\n";
const std::string msg210 = "KIVO Server V01L08 uninstall end.\nReboot system.\n";
const std::string msg211 =
    "When the System is rebooted,\n  the uninstallation of KIVO Server V01L08 is completed.\n\n"
    "The system is rebooted.\n";
const std::string msg218 =
    "The settings of KIVO Server V01L08 cannot be saved.\nUninstallation is not executed.\nAbnormal end.\n";
const std::string msg219 =
    "The uninstall command of KIVO Server V01L08 is missing, empty or unreadable.\nUninstallation is not executed.\n"
    "Abnormal end.\n";
const std::string msg220 =
    "KIVO Server V01L08 is still installed after its uninstallation.\nUninstallation is not executed again.\n"
    "Abnormal end.\n";
const std::string msg221 =
    "The command that runs this program again after the restart cannot be registered:\nthe registry cannot be "
    "written, or the command is longer than RunOnce allows (see the run log).\nUninstallation of KIVO Server "
    "V01L08 is not executed.\nAbnormal end.\n";
const std::string msg231 =
    "The settings of KIVO Server V01L08 could not be kept after its uninstallation.\n"
    "Every value is in the run log, under \"Installed Module:\".\nThe system is not rebooted.\nAbnormal end.\n";
const std::string msg232 =
    "The end of the uninstallation of KIVO Server V01L08 cannot be recorded.\n"
    "The settings and the run after the restart are kept.\n"
    "Restart the system, and the upgrade goes on after the restart.\nAbnormal end.\n";
std::string Msg209(int code) {
    return "KIVO Server V01L08 uninstall abnormal end(" + std::to_string(code) + ")\n";
}

const std::string uninstallParameters = "/c MsiExec.exe /X{6C1D0B3A-2E44-4F1B-9A7E-0D5C3B2A1F08}";

// A fresh machine for the upgrade road: all four packages beside the program,
// the product's two windows open, an earlier Direct release installed.
struct UpgradeRoad : test::Machine {
    UpgradeRoad() {
        for (const char16_t* name :
             {u"qdal0111_mg_32.exe", u"qdal0111_mg_64.exe", u"qdal0111_dr_32.exe", u"qdal0111_dr_64.exe"}) {
            platform.AddFile(u"C:\\setup\\" + std::u16string(name));
        }
        platform.AddWindow(consoleBlankingWindowTitle);
        platform.AddWindow(monitorWindowTitle);
    }

    int Upgrade(const std::vector<std::u16string>& arguments) {
        const CCommandLine commandLine = Arguments(arguments);
        return UninstallAndRestart(app, module, commandLine);
    }

    bool SettingsSaved() const { return platform.RegistryKeyExists(hkcu, view32, upgradeInfoKeyPath); }
    std::optional<std::u16string> RunOnceCommand() const {
        return platform.RegistryString(hkcu, view32, runOnceKeyPath, secondRunValueName);
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : platform.boxes) texts.push_back(U8(box.text));
        return texts;
    }
    std::vector<std::string> Trace() const {
        std::vector<std::string> events;
        for (const auto& event : platform.trace) events.push_back(U8(event));
        return events;
    }

    CInstalledModule module = test::EarlierDirectRelease();
};

// The single scenarios; a table builds a fresh UpgradeRoad for each row.
class UninstallAndRestartTest : public ::testing::Test, public UpgradeRoad {};

TEST_F(UninstallAndRestartTest, QuietRunSavesRegistersUninstallsAndRestartsWithoutAsking) {
    bool preparedBeforeUninstall = false;
    sim::ProcessScript uninstaller;
    uninstaller.onRun = [&] { preparedBeforeUninstall = SettingsSaved() && RunOnceCommand().has_value(); };
    platform.processScripts.push_back(uninstaller);

    EXPECT_EQ(Upgrade({u"/Q", u"/M"}), 0);

    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_EQ(Console(), msg206 + msg206 + msg208 + msg210);
    ASSERT_EQ(platform.launches.size(), 1u);
    EXPECT_EQ(U8(platform.launches[0].verb), "open");
    EXPECT_EQ(U8(platform.launches[0].file), "cmd.exe");
    EXPECT_EQ(U8(platform.launches[0].parameters), uninstallParameters + " /qn");
    EXPECT_TRUE(platform.launches[0].noUi) << "no shell error box in an unattended run";
    EXPECT_EQ(Trace(), (std::vector<std::string>{"close kivoConsoleBlanking", "close KIVO Monitor",
                                                 "launch cmd.exe " + uninstallParameters + " /qn", "wait",
                                                 "restart"}));
    EXPECT_EQ(platform.FindWindowByTitle(consoleBlankingWindowTitle)->closeMessages, 1);
    EXPECT_EQ(platform.FindWindowByTitle(monitorWindowTitle)->closeMessages, 1);
    EXPECT_TRUE(preparedBeforeUninstall);
    EXPECT_EQ(platform.restartRequests, 1);

    // Two blanks after the program path: each quoted argument brings its own.
    const std::string secondRun = R"("C:\setup\kivo_server_install.exe"  "/Q" "/M")";
    const auto runOnce = platform.RegistryValue(hkcu, view32, runOnceKeyPath, secondRunValueName);
    ASSERT_TRUE(runOnce);
    EXPECT_EQ(runOnce->type, RegistryType::String);
    EXPECT_EQ(U8(*RunOnceCommand()), secondRun);
    EXPECT_EQ(runOnce->data.size(), (secondRun.size() + 1) * 2);
    EXPECT_EQ(platform.RegistryDword(hkcu, view32, upgradeInfoKeyPath, u"ExeType"), 1u)
        << "/M picks the package; the saved type stays the installed one";

    EXPECT_EQ(Log(), LogLines("use qdal0111_mg_64.exe\n"
                              "Reboot after uninstallation\n" +
                              std::string(test::earlierReleaseReadBack) + "Set RunOnce : " + secondRun + "\n" +
                              "Uninstall : " + uninstallParameters + " /qn\n" +
                              "Uninstall exit code : 0\n"
                              "Shutdown by KIVO installer.\n"));
}

TEST_F(UninstallAndRestartTest, InteractiveRunAsksBeforeTheUninstallAndBeforeTheRestart) {
    struct Case {
        const char* name;
        std::vector<BoxAnswer> answers;
        std::vector<std::string> boxes;
        std::vector<BoxStyle> styles;
        std::string console;
        bool uninstalled;
        int restarts;
    };
    const std::vector<Case> cases = {
        {"refused", {BoxAnswer::No}, {msg206, msg207}, {BoxStyle::InformationYesNo, BoxStyle::InformationOk},
         msg206 + msg207, false, 0},
        {"restart agreed", {BoxAnswer::Yes, BoxAnswer::Yes}, {msg206, msg211},
         {BoxStyle::InformationYesNo, BoxStyle::InformationYesNo}, msg206 + msg208 + msg210, true, 1},
        {"restart declined", {BoxAnswer::Yes, BoxAnswer::No}, {msg206, msg211},
         {BoxStyle::InformationYesNo, BoxStyle::InformationYesNo}, msg206 + msg208 + msg210, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeRoad road;
        road.platform.boxAnswers.assign(c.answers.begin(), c.answers.end());

        EXPECT_EQ(road.Upgrade({}), 0);

        EXPECT_EQ(road.BoxTexts(), c.boxes);
        for (std::size_t i = 0; i < road.platform.boxes.size() && i < c.styles.size(); ++i) {
            EXPECT_EQ(road.platform.boxes[i].style, c.styles[i]);
            EXPECT_EQ(U8(road.platform.boxes[i].caption), "kivo_server_install.exe");
        }
        EXPECT_EQ(road.Console(), c.console);
        EXPECT_EQ(road.SettingsSaved(), c.uninstalled) << "a refusal writes nothing";
        EXPECT_EQ(road.RunOnceCommand().has_value(), c.uninstalled);
        ASSERT_EQ(road.platform.launches.size(), c.uninstalled ? 1u : 0u);
        if (c.uninstalled) {
            EXPECT_EQ(U8(road.platform.launches[0].parameters), uninstallParameters) << "no /qn";
            EXPECT_FALSE(road.platform.launches[0].noUi);
        } else {
            EXPECT_EQ(road.Log(), LogLines("use qdal0111_dr_64.exe\nConfirm reboot after uninstallation\nrefused\n"));
        }
        EXPECT_EQ(road.platform.restartRequests, c.restarts);
    }
}

TEST_F(UninstallAndRestartTest, PackageFollowsTheSwitchElseTheInstalledTypeForTheMachinesBitness) {
    struct Case {
        std::optional<bool> wow64;  // none: the query fails
        std::vector<std::u16string> arguments;
        bool installedDirect;
        std::string package;
    };
    const std::vector<Case> cases = {
        {false, {}, true, "qdal0111_dr_32.exe"},     {false, {}, false, "qdal0111_mg_32.exe"},
        {true, {}, true, "qdal0111_dr_64.exe"},      {std::nullopt, {}, false, "qdal0111_mg_64.exe"},
        {std::nullopt, {}, true, "qdal0111_dr_64.exe"}, {true, {u"/M"}, true, "qdal0111_mg_64.exe"},
        {false, {u"/E"}, true, "qdal0111_mg_32.exe"}, {false, {u"/D"}, false, "qdal0111_dr_32.exe"},
        {true, {u"/S"}, false, "qdal0111_dr_64.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        UpgradeRoad road;
        road.platform.wow64 = c.wow64;
        road.module.serverType = c.installedDirect ? ServerType::Direct : ServerType::Managed;
        road.platform.boxAnswers = {BoxAnswer::No};  // stop at the confirmation

        EXPECT_EQ(road.Upgrade(c.arguments), 0);
        EXPECT_EQ(road.Log(), LogLines("use " + c.package + "\nConfirm reboot after uninstallation\nrefused\n"));
    }
}

TEST_F(UninstallAndRestartTest, MissingPackageStopsBeforeAnythingIsChanged) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "interactive");
        UpgradeRoad road;
        // Only the other bitness's packages lie beside the program.
        road.platform.RemoveFile(u"C:\\setup\\qdal0111_dr_64.exe");
        road.platform.RemoveFile(u"C:\\setup\\qdal0111_mg_64.exe");

        EXPECT_EQ(road.Upgrade(quiet ? std::vector<std::u16string>{u"/Q"} : std::vector<std::u16string>{}), 1);

        EXPECT_EQ(road.Console(), msg205Unknown);
        if (quiet) {
            EXPECT_TRUE(road.platform.boxes.empty());
        } else {
            ASSERT_EQ(road.platform.boxes.size(), 1u);
            EXPECT_EQ(U8(road.platform.boxes[0].text), msg205Unknown);
            EXPECT_EQ(road.platform.boxes[0].style, BoxStyle::ErrorOk);
        }
        EXPECT_EQ(road.Log(), LogLines("No installation module\n"));
        EXPECT_FALSE(road.SettingsSaved());
        EXPECT_FALSE(road.RunOnceCommand());
        EXPECT_TRUE(road.platform.launches.empty());
        EXPECT_EQ(road.platform.restartRequests, 0);
    }
}

// After a failed uninstall the settings stay for a later run, but the second
// run goes: it would start the upgrade again, unasked, at the next logon.
TEST_F(UninstallAndRestartTest, FailedUninstallKeepsSettingsDropsTheSecondRunAndDoesNotRestart) {
    struct Case {
        const char* name;
        sim::ProcessScript script;
        int code;
        const char* exitCodeLine;  // none: the process was never waited for
    };
    const std::vector<Case> cases = {
        {"launch fails", {.callFails = true, .lastError = 2}, 2, nullptr},
        {"launch fails with last error 0", {.callFails = true, .lastError = 0, .instance = 5}, 5, nullptr},
        {"launch fails without any code", {.callFails = true, .lastError = 0, .instance = 42}, 1, nullptr},
        {"instance 32", {.instance = 32}, 32, nullptr},
        {"instance 0", {.instance = 0}, 1, nullptr},
        {"uninstaller fails", {.exitCode = 1603}, 1603, "Uninstall exit code : 1603\n"},
        {"uninstaller crashes", {.exitCode = 0xC0000005}, -1073741819, "Uninstall exit code : -1073741819\n"},
        {"no process to wait for", {.giveHandle = false}, 1, "Uninstall exit code cannot be read\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeRoad road;
        road.platform.processScripts = {c.script};

        EXPECT_EQ(road.Upgrade({}), 1);

        EXPECT_EQ(road.Console(), msg206 + msg208 + Msg209(c.code));
        EXPECT_EQ(road.BoxTexts(), std::vector<std::string>{msg206}) << "no box for the failure, no restart question";
        EXPECT_EQ(road.platform.restartRequests, 0);
        EXPECT_TRUE(road.SettingsSaved());
        EXPECT_FALSE(road.RunOnceCommand());
        const std::string log = road.Log();
        EXPECT_EQ(log.find("Shutdown"), std::string::npos);
        const std::string lastLine = c.exitCodeLine != nullptr ? c.exitCodeLine : "Uninstall : " + uninstallParameters + "\n";
        EXPECT_TRUE(log.ends_with(LogLines(lastLine + "Remove RunOnce\n"))) << log;
    }
}

TEST_F(UninstallAndRestartTest, UninstallerCodesThatMeanDoneLeadToTheRestart) {
    for (const std::uint32_t code : {0u, winerror::SuccessRebootRequired, 1641u}) {
        SCOPED_TRACE(code);
        UpgradeRoad road;
        sim::ProcessScript uninstaller;
        uninstaller.exitCode = code;
        road.platform.processScripts = {uninstaller};

        EXPECT_EQ(road.Upgrade({u"/Q"}), 0);

        EXPECT_EQ(road.Console(), msg206 + msg206 + msg208 + msg210);
        EXPECT_EQ(road.platform.restartRequests, 1);
        EXPECT_NE(road.Log().find(LogLines("Uninstall exit code : " + std::to_string(code) + "\n")), std::string::npos);
    }
}

TEST_F(UninstallAndRestartTest, SettingsThatCannotBeSavedStopTheUpgrade) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "interactive");
        UpgradeRoad road;
        road.platform.AddFault(sim::SimCall::SetValue, u"UpdateUrl", winerror::AccessDenied);

        EXPECT_EQ(road.Upgrade(quiet ? std::vector<std::u16string>{u"/Q"} : std::vector<std::u16string>{}), 1);

        EXPECT_FALSE(road.SettingsSaved()) << "what Save wrote is removed";
        EXPECT_FALSE(road.RunOnceCommand());
        EXPECT_TRUE(road.platform.launches.empty());
        EXPECT_EQ(road.platform.FindWindowByTitle(monitorWindowTitle)->closeMessages, 0);
        EXPECT_EQ(road.platform.restartRequests, 0);
        if (quiet) {
            EXPECT_EQ(road.Console(), msg206 + msg206 + msg218);
            EXPECT_TRUE(road.platform.boxes.empty());
            EXPECT_EQ(road.Log(), LogLines("use qdal0111_dr_64.exe\nReboot after uninstallation\n"
                                           "Save upgrade info failed\n"));
        } else {
            EXPECT_EQ(road.Console(), msg206 + msg218);
            EXPECT_EQ(road.BoxTexts(), (std::vector<std::string>{msg206, msg218}));
            EXPECT_EQ(road.platform.boxes.back().style, BoxStyle::ErrorOk);
        }
    }
}

// Without its second run nothing would install the new release after the
// restart: the upgrade stops before any window is closed or anything removed.
TEST(UninstallAndRestartStops, WhenTheSecondRunCannotBeRegistered) {
    // One character more than RunOnce may hold.
    const std::u16string longFolderArgument = u"INSTALLDIR=D:\\" + std::u16string(204, u'k');
    struct Case {
        const char* name;
        std::vector<std::u16string> arguments;
        std::optional<sim::Fault> fault;
        std::string logLine;
    };
    const std::vector<Case> cases = {
        {"RunOnce cannot be created", {u"/Q"}, sim::Fault{sim::SimCall::CreateKey, std::u16string(runOnceKeyPath), 5},
         "Set RunOnce failed(5)\n"},
        {"PostRebootProc cannot be written", {u"/Q", u"/KIVOUPDATE"},
         sim::Fault{sim::SimCall::SetValue, std::u16string(postRebootProcValueName), 1021}, "Set PostRebootProc failed(1021)\n"},
        {"too long for RunOnce", {u"/Q", longFolderArgument}, std::nullopt,
         "Set RunOnce failed : the command is 261 characters long\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeRoad road;
        if (c.fault) road.platform.AddFault(c.fault->call, c.fault->target, c.fault->code);

        EXPECT_EQ(road.Upgrade(c.arguments), 1);

        EXPECT_EQ(road.Console(), msg206 + msg206 + msg221);
        EXPECT_FALSE(road.SettingsSaved()) << "deleted, as after a failed save";
        EXPECT_FALSE(road.RunOnceCommand());
        EXPECT_TRUE(road.platform.launches.empty());
        EXPECT_EQ(road.platform.FindWindowByTitle(monitorWindowTitle)->closeMessages, 0);
        EXPECT_EQ(road.platform.restartRequests, 0);
        EXPECT_TRUE(road.Log().ends_with(LogLines(c.logLine))) << road.Log();
    }
}

TEST(UninstallAndRestartStops, NotAtTheLengthLimitNorForThePostRebootProcessing) {
    // (arguments, whose second-run command is 260 characters, or longer for the product)
    const std::vector<std::vector<std::u16string>> cases = {
        {u"/Q", u"INSTALLDIR=D:\\" + std::u16string(203, u'k')},
        {u"/Q", u"/KIVOUPDATE", u"INSTALLDIR=D:\\" + std::u16string(400, u'k')},
    };
    for (const auto& arguments : cases) {
        UpgradeRoad road;
        EXPECT_EQ(road.Upgrade(arguments), 0);
        EXPECT_EQ(road.platform.restartRequests, 1);
    }
}

// cmd.exe /c with nothing to run ends at once with 0: that must not pass for
// an uninstall.
TEST(UninstallAndRestartStops, WhenTheUninstallCommandIsEmpty) {
    for (const std::u16string command : {u"", u"   "}) {
        for (const bool quiet : {true, false}) {
            SCOPED_TRACE(quiet);
            UpgradeRoad road;
            road.module.uninstallString = command;

            EXPECT_EQ(road.Upgrade(quiet ? std::vector<std::u16string>{u"/Q"} : std::vector<std::u16string>{}), 1);

            EXPECT_EQ(road.Console(), msg219);
            EXPECT_EQ(road.BoxTexts(), quiet ? std::vector<std::string>{} : std::vector<std::string>{msg219});
            EXPECT_EQ(road.Log(), LogLines("use qdal0111_dr_64.exe\nNo uninstall command\n"));
            EXPECT_FALSE(road.SettingsSaved());
            EXPECT_FALSE(road.RunOnceCommand());
            EXPECT_TRUE(road.platform.launches.empty());
            EXPECT_EQ(road.platform.restartRequests, 0);
        }
    }
}

// A setting that is there but could not be read would be carried as its
// default and lost with the uninstall.
TEST(UninstallAndRestartStops, WhenASettingOfTheReleaseCannotBeRead) {
    UpgradeRoad road;
    road.module.settingsUnreadable = true;

    EXPECT_EQ(road.Upgrade({u"/Q"}), 1);

    EXPECT_EQ(road.Console(),
              "The settings of KIVO Server V01L08 cannot be read.\nUninstallation is not executed.\nAbnormal end.\n");
    EXPECT_EQ(road.Log(), LogLines("use qdal0111_dr_64.exe\nRead installation settings failed\n"));
    EXPECT_FALSE(road.SettingsSaved());
    EXPECT_TRUE(road.platform.launches.empty());
    EXPECT_EQ(road.platform.restartRequests, 0);
}

// An uninstaller that reports success but leaves the release registered
// (a Windows Installer maintenance pass does) would loop: save, uninstall,
// restart, forever.
TEST(UninstallAndRestartStops, WhenTheReleaseSurvivesAReportedUninstall) {
    UpgradeRoad road;
    EXPECT_EQ(road.Upgrade({u"/Q"}), 0);
    EXPECT_EQ(road.platform.RegistryDword(hkcu, view32, upgradeInfoKeyPath, uninstallReportedValueName), 1u);
    const auto stored = road.platform.RegistryValueNames(hkcu, view32, upgradeInfoKeyPath);

    // The second run, at the next logon, finds the release still installed.
    road.platform.RemoveFile(test::runLogPath);
    road.platform.console.clear();
    road.platform.launches.clear();
    EXPECT_EQ(road.Upgrade({u"/Q"}), 1);

    EXPECT_EQ(road.Console(), msg220);
    EXPECT_TRUE(road.platform.launches.empty());
    EXPECT_EQ(road.platform.restartRequests, 1) << "only the first run's";
    EXPECT_EQ(road.Log(), LogLines("Still installed after a reported uninstall\nRemove RunOnce\n"));
    EXPECT_FALSE(road.RunOnceCommand());
    EXPECT_FALSE(road.platform.RegistryDword(hkcu, view32, upgradeInfoKeyPath, uninstallReportedValueName));
    EXPECT_EQ(road.platform.RegistryValueNames(hkcu, view32, upgradeInfoKeyPath).size(), stored.size() - 1)
        << "the fifteen settings stay";

    // The administrator's next run may try again.
    road.platform.RemoveFile(test::runLogPath);
    EXPECT_EQ(road.Upgrade({u"/Q"}), 0);
    EXPECT_EQ(road.platform.launches.size(), 1u);
}

// Without the mark a lying uninstaller would loop through restarts of our
// own; with the settings and the second run in place, the administrator's
// restart goes on with the upgrade.
TEST(UninstallAndRestartStops, WhenTheMarkCannotBeWrittenWhileTheSettingsAreIntact) {
    for (const bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "quiet" : "interactive");
        UpgradeRoad road;
        road.platform.AddFault(sim::SimCall::SetValue, uninstallReportedValueName, 5);

        EXPECT_EQ(road.Upgrade(quiet ? std::vector<std::u16string>{u"/Q"} : std::vector<std::u16string>{}), 1);

        EXPECT_TRUE(road.Log().ends_with(LogLines("Uninstall exit code : 0\nMark uninstall reported failed(5)\n")))
            << road.Log();
        EXPECT_TRUE(road.Console().ends_with(msg208 + msg232)) << road.Console();
        EXPECT_EQ(road.BoxTexts(), (quiet ? std::vector<std::string>{} : std::vector<std::string>{msg206, msg232}));
        if (!quiet) {
            EXPECT_EQ(road.platform.boxes.back().style, BoxStyle::ErrorOk);
        }
        EXPECT_EQ(road.platform.restartRequests, 0);
        EXPECT_TRUE(test::CarriedFrom(road.module).IsStored(road.platform)) << "the settings stay";
        EXPECT_TRUE(road.RunOnceCommand()) << "the second run stays";
    }
}

// An uninstaller that cleans the product's keys takes the settings with it:
// HKCU\Software\Halvorn\KIVO is the settings' own parent (registry names
// are case-insensitive), and PostRebootProc lives in the product's key.
TEST(UninstallAndRestartKeeps, WhatAnUninstallerRemovedIsWrittenAgain) {
    struct Case {
        const char* name;
        std::vector<std::u16string> arguments;
        std::function<void(sim::SimPlatform&)> clean;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"the per-user tree", {u"/Q"},
         [](sim::SimPlatform& p) { p.DeleteRegistryTree(hkcu, view32, u"Software\\Halvorn\\KIVO"); }, "upgrade info"},
        {"one value", {u"/Q"},
         [](sim::SimPlatform& p) {
             std::unique_ptr<RegistryKey> key;
             ASSERT_EQ(p.OpenKey(hkcu, upgradeInfoKeyPath, view32, RegistryAccess::Write, key), winerror::Success);
             ASSERT_EQ(key->DeleteValue(u"InstallDir"), winerror::Success);
         },
         "upgrade info"},
        {"one value changed", {u"/Q"},
         [](sim::SimPlatform& p) { p.SetRegistryString(hkcu, view32, upgradeInfoKeyPath, u"GUILang", u"1041"); },
         "upgrade info"},
        {"the RunOnce value", {u"/Q"},
         [](sim::SimPlatform& p) { p.DeleteRegistryTree(hkcu, view32, runOnceKeyPath); }, "RunOnce"},
        {"the product's key with PostRebootProc", {u"/Q", u"/KIVOUPDATE"},
         [](sim::SimPlatform& p) {
             p.DeleteRegistryTree(RegistryRoot::LocalMachine, view32, u"Software\\Halvorn\\KIVO");
         },
         "PostRebootProc"},
        {"both", {u"/Q"},
         [](sim::SimPlatform& p) {
             p.DeleteRegistryTree(hkcu, view32, u"Software\\Halvorn");
             p.SetRegistryString(hkcu, view32, runOnceKeyPath, secondRunValueName, u"something else");
         },
         "upgrade info, RunOnce"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeRoad road;
        sim::ProcessScript uninstaller;
        uninstaller.onRun = [&] { c.clean(road.platform); };
        road.platform.processScripts = {uninstaller};

        EXPECT_EQ(road.Upgrade(c.arguments), 0);

        EXPECT_TRUE(road.Log().ends_with(LogLines("Uninstall exit code : 0\nWritten again after the uninstall : " +
                                                  c.written + "\nShutdown by KIVO installer.\n")))
            << road.Log();
        EXPECT_TRUE(test::CarriedFrom(road.module).IsStored(road.platform));
        EXPECT_EQ(road.platform.RegistryDword(hkcu, view32, upgradeInfoKeyPath, uninstallReportedValueName), 1u);
        EXPECT_TRUE(SecondRunIsRegistered(road.app, road.Arguments(c.arguments)));
        EXPECT_EQ(road.platform.restartRequests, 1);
    }
}

TEST(UninstallAndRestartKeeps, NothingIsWrittenAgainWhenNothingWasTouched) {
    UpgradeRoad road;
    EXPECT_EQ(road.Upgrade({u"/Q"}), 0);
    EXPECT_EQ(road.Log().find("again"), std::string::npos);
}

TEST(UninstallAndRestartStops, WhenWhatTheUninstallerRemovedCannotBeWrittenAgain) {
    struct Case {
        const char* name;
        std::function<void(sim::SimPlatform&)> cleanAndBreak;
        std::string logLine;
        bool recordKept;  // a record written whole stays for a run started by hand
    };
    const std::vector<Case> cases = {
        {"the record",
         [](sim::SimPlatform& p) {
             p.DeleteRegistryTree(hkcu, view32, u"Software\\Halvorn\\KIVO");
             p.AddFault(sim::SimCall::SetValue, u"UpdateUrl", winerror::AccessDenied);
         },
         "Write upgrade info again failed\nRemove RunOnce\n", false},
        {"the second run",
         [](sim::SimPlatform& p) {
             p.DeleteRegistryTree(hkcu, view32, u"Software\\Halvorn\\KIVO");
             p.DeleteRegistryTree(hkcu, view32, runOnceKeyPath);
             p.AddFault(sim::SimCall::CreateKey, runOnceKeyPath, winerror::AccessDenied);
         },
         "Write RunOnce again failed(5)\n", true},
    };
    for (const Case& c : cases) {
        for (const bool quiet : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (quiet ? ", quiet" : ", interactive"));
            UpgradeRoad road;
            sim::ProcessScript uninstaller;
            uninstaller.onRun = [&] { c.cleanAndBreak(road.platform); };
            road.platform.processScripts = {uninstaller};

            EXPECT_EQ(road.Upgrade(quiet ? std::vector<std::u16string>{u"/Q"} : std::vector<std::u16string>{}), 1);

            EXPECT_TRUE(road.Log().ends_with(LogLines("Uninstall exit code : 0\n" + c.logLine))) << road.Log();
            EXPECT_TRUE(road.Console().ends_with(msg208 + msg231)) << road.Console();
            EXPECT_EQ(road.BoxTexts(), (quiet ? std::vector<std::string>{} : std::vector<std::string>{msg206, msg231}));
            EXPECT_EQ(road.platform.restartRequests, 0);
            EXPECT_FALSE(road.RunOnceCommand());
            EXPECT_EQ(road.SettingsSaved(), c.recordKept) << "never half a record";
            if (c.recordKept) {
                EXPECT_TRUE(test::CarriedFrom(road.module).IsStored(road.platform));
            }
            EXPECT_FALSE(road.platform.RegistryDword(hkcu, view32, upgradeInfoKeyPath, uninstallReportedValueName));
        }
    }
}

// The mark is only what this program writes: anything else under its name
// would stop an upgrade that has not been tried.
TEST(UninstallAndRestartStops, NotForAMarkOfAnotherTypeOrValue) {
    const std::vector<std::pair<RegistryType, std::vector<std::uint8_t>>> marks = {
        {RegistryType::String, {'1', 0, 0, 0}}, {RegistryType::Dword, {2, 0, 0, 0}}};
    for (const auto& [type, data] : marks) {
        UpgradeRoad road;
        road.platform.SetRegistryBytes(hkcu, view32, upgradeInfoKeyPath, uninstallReportedValueName, type, data);

        EXPECT_EQ(road.Upgrade({u"/Q"}), 0);

        EXPECT_TRUE(road.Log().starts_with(LogLines("Ignore UninstallReported : not a REG_DWORD 1\nuse "))) << road.Log();
        EXPECT_EQ(road.platform.launches.size(), 1u) << "uninstalled as without a mark";
        EXPECT_EQ(road.platform.restartRequests, 1);
    }
}

// A package that is there but cannot be started would be found only by the
// second run, after the earlier release is gone.
TEST(UninstallAndRestartStops, WhenAPackageIsThereButUnusable) {
    const std::u16string longFolder = u"C:\\" + std::u16string(240, u'f') + u"\\";
    struct Case {
        const char* name;
        std::function<void(UpgradeRoad&)> prepare;
        std::string logLine;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a folder named like the package",
         [](UpgradeRoad& road) {
             road.platform.RemoveFile(u"C:\\setup\\qdal0111_dr_64.exe");
             road.platform.AddDirectory(u"C:\\setup\\qdal0111_dr_64.exe");
         },
         "Installer qdal0111_dr_64.exe cannot be used : it is a folder\n",
         "The appropriate installer (qdal0111_dr_64.exe) cannot be found.\nInstall failed.\nAbnormal end.\n"},
        {"a path of 260 characters, of the other server type",
         [&](UpgradeRoad& road) {
             road.app.programFolder = longFolder;
             road.platform.AddFile(longFolder + u"qdal0111_mg_64.exe");
             road.platform.AddFile(longFolder + u"qdal0111_dr_64.exe");
         },
         "Installer qdal0111_mg_64.exe cannot be used : its path is 262 characters long\n"
         "Installer qdal0111_dr_64.exe cannot be used : its path is 262 characters long\n",
         "The appropriate installer (qdal0111_mg_64.exe) cannot be found.\nInstall failed.\nAbnormal end.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeRoad road;
        c.prepare(road);

        EXPECT_EQ(road.Upgrade({u"/Q"}), 1);

        EXPECT_EQ(road.Log(), LogLines(c.logLine));
        EXPECT_EQ(road.Console(), c.message);
        EXPECT_FALSE(road.SettingsSaved());
        EXPECT_FALSE(road.RunOnceCommand());
        EXPECT_TRUE(road.platform.launches.empty());
        EXPECT_EQ(road.platform.restartRequests, 0);
    }
}

TEST_F(UninstallAndRestartTest, KivoUpdateHandsTheSecondRunToThePostRebootProcessing) {
    EXPECT_EQ(Upgrade({u"/Q", u"/KIVOUPDATE"}), 0);

    const std::string secondRun = R"("C:\setup\kivo_server_install.exe"  "/Q" "/KIVOUPDATE")";
    const auto command = platform.RegistryString(RegistryRoot::LocalMachine, view32,
                                                 productSettingsKeyPath, postRebootProcValueName);
    ASSERT_TRUE(command);
    EXPECT_EQ(U8(*command), secondRun);
    EXPECT_FALSE(platform.RegistryKeyExists(RegistryRoot::LocalMachine, RegistryView::Bits64,
                                            u"Software\\Halvorn\\KIVO\\kivo"));
    EXPECT_FALSE(RunOnceCommand());
    EXPECT_NE(Log().find(LogLines("Set RunOnce : " + secondRun + "\n")), std::string::npos);
}

TEST(RestartSystemTest, WritesOneLogLineAndAsksWindowsOnce) {
    test::Machine machine;

    RestartSystem(machine.app);

    EXPECT_EQ(machine.Log(), LogLines("Shutdown by KIVO installer.\n"));
    EXPECT_EQ(machine.Console(), "");
    EXPECT_TRUE(machine.platform.boxes.empty());
    EXPECT_EQ(machine.platform.restartRequests, 1);
}

}  // namespace
}  // namespace kivo
