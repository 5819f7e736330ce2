#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CommandLine.h"
#include "core/ExitCode.h"
#include "core/Footprint.h"
#include "core/RestartSystem.h"
#include "settings/KivoUpgradeInfo.h"
#include "tests/unit/UpgradeTestSupport.h"
#include "secondrun/SecondRun.h"
#include "upgrade/UninstallAndRestart.h"

namespace kivo {
namespace {

using test::LogLines;
using test::U8;

constexpr auto hkcu = RegistryRoot::CurrentUser;
constexpr auto hklm = RegistryRoot::LocalMachine;
constexpr auto view32 = RegistryView::Bits32;

const std::string upgradePackageNotFoundUnknown =
    "The appropriate installer (UNKNOWN) cannot be found.\nInstall failed.\nAbnormal end.\n";
const std::string confirmUninstall =
    "Uninstallation of KIVO Server V01L08.\n\nIt reboots when the uninstallation ends.\n"
    "Is uninstallation executed?\n";
const std::string uninstallCancelled = "Cancel uninstallation of KIVO Server V01L08.\nkivo_server_install.exe normal end.\n";
const std::string uninstalling = "KIVO Server V01L08 is uninstalling ...\n";
const std::string uninstallDoneRestarting = "KIVO Server V01L08 uninstall end.\nReboot system.\n";
const std::string confirmRestartAfterUninstall =
    "When the System is rebooted,\n  the uninstallation of KIVO Server V01L08 is completed.\n\n"
    "The system is rebooted.\n";
const std::string settingsNotSaved =
    "The settings of KIVO Server V01L08 cannot be saved.\nUninstallation is not executed.\nAbnormal end.\n";
const std::string noUninstallCommand =
    "The uninstall command of KIVO Server V01L08 is missing, empty or unreadable.\nKIVO Server V01L08 has not been uninstalled.\n"
    "Abnormal end.\n";
const std::string stillInstalledAfterUninstall =
    "KIVO Server V01L08 is still installed after its uninstallation.\nIt is not uninstalled again, in this account "
    "or any other. Find out why its uninstallation left it installed; then, to allow one more attempt, run this "
    "command as an administrator:\n"
    "reg delete \"HKLM\\SOFTWARE\\Halvorn\\UpgradeLauncher\" /v UninstalledProductCode /reg:32 /f\n"
    "Abnormal end.\n";
const std::string uninstallNotRecordedBeforehand =
    "The uninstallation of KIVO Server V01L08 cannot be recorded before it runs (5).\nKIVO Server V01L08 has not "
    "been uninstalled, and the command that runs this program again has been removed.\nWindows is not restarted.\n"
    "Abnormal end.\n";
const std::string secondRunNotRegistered =
    "The command that runs this program again after the restart cannot be registered:\nthe registry or the task "
    "cannot be written, or the command is longer than RunOnce allows (see the run log).\nKIVO Server V01L08 has "
    "not been uninstalled.\nAbnormal end.\n";
const std::string settingsNotKept =
    "The settings of KIVO Server V01L08 could not be kept after its uninstallation.\n"
    "Every value is in the run log, under \"Installed Module:\".\nWindows is not restarted. Restart Windows "
    "first, then run this program again with those values on the command line.\nAbnormal end.\n";
const std::string secondRunNotKept =
    "KIVO Server V01L08 has been uninstalled, but the command that runs this program again after the restart, or "
    "the files it needs, could not be kept.\nThe settings are kept, and Windows is not restarted.\nRestart "
    "Windows, then run the same command again in the account that ran it this time. If a deployment tool ran it "
    "in the system context, run it again through the deployment tool: a run of your own as an administrator "
    "does not find the settings.\nAbnormal end.\n";
// What comes after the restart, for each place of the second run.
const std::string atLogon =
    "When this account next logs on after the restart, this program runs again and installs V01L11. You can also "
    "run the same command again after the restart.";
const std::string atStartup =
    "At the next start of Windows, a scheduled task runs this program again and installs V01L11. If V01L11 is not "
    "installed after the restart, have the deployment tool run the same command again.";
const std::string byProduct =
    "After the restart, the product's own post-restart processing runs this program again and installs V01L11. "
    "You can also run the same command again after the restart.";
std::string UninstallNotRecorded(const std::string& afterTheRestart) {
    return "The end of the uninstallation of KIVO Server V01L08 cannot be recorded.\n"
           "The settings and the command that runs this program again are kept, and Windows is not restarted.\n"
           "Restart Windows. " + afterTheRestart + "\nAbnormal end.\n";
}
std::string UninstallRestartNeeded(const std::string& afterTheRestart) {
    return "The uninstallation of KIVO Server V01L08 is completed when Windows is restarted.\n\nRestart Windows. " +
           afterTheRestart + "\n";
}
const std::string uninstallNotRecorded = UninstallNotRecorded(atLogon);
std::string UninstallFailed(int code) {
    return "KIVO Server V01L08 uninstall abnormal end(" + std::to_string(code) + ")\n";
}

const std::string uninstallParameters = "/c MsiExec.exe /X{6C1D0B3A-2E44-4F1B-9A7E-0D5C3B2A1F08}";

// A fresh machine for the upgrade road: all four packages beside the program,
// the product's two windows open, an earlier Direct release installed.
struct UpgradeRoad : test::Machine {
    UpgradeRoad() {
        for (const char16_t* name :
             {u"qdal0111_mg_32.exe", u"qdal0111_mg_64.exe", u"qdal0111_dr_32.exe", u"qdal0111_dr_64.exe"}) {
            test::AddProgram(platform, u"C:\\setup\\" + std::u16string(name));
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
    EXPECT_EQ(Console(), confirmUninstall + confirmUninstall + uninstalling + uninstallDoneRestarting);
    ASSERT_EQ(platform.launches.size(), 1u);
    EXPECT_EQ(U8(platform.launches[0].verb), "open");
    EXPECT_EQ(U8(platform.launches[0].file), U8(uninstallShell));
    EXPECT_EQ(U8(platform.launches[0].parameters), uninstallParameters + " /qn /norestart");
    EXPECT_TRUE(platform.launches[0].noUi) << "no shell error box in an unattended run";
    EXPECT_EQ(Trace(), (std::vector<std::string>{"close " + U8(consoleBlankingWindowTitle),
                                                 "close " + U8(monitorWindowTitle),
                                                 "launch cmd.exe " + uninstallParameters + " /qn /norestart", "wait",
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
                              "Uninstall : " + uninstallParameters + " /qn /norestart\n" +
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
        {"refused", {BoxAnswer::No}, {confirmUninstall, uninstallCancelled}, {BoxStyle::InformationYesNo, BoxStyle::InformationOk},
         confirmUninstall + uninstallCancelled, false, 0},
        {"restart agreed", {BoxAnswer::Yes, BoxAnswer::Yes}, {confirmUninstall, confirmRestartAfterUninstall},
         {BoxStyle::InformationYesNo, BoxStyle::InformationYesNo}, confirmUninstall + uninstalling + uninstallDoneRestarting, true, 1},
        {"restart declined", {BoxAnswer::Yes, BoxAnswer::No}, {confirmUninstall, confirmRestartAfterUninstall},
         {BoxStyle::InformationYesNo, BoxStyle::InformationYesNo}, confirmUninstall + uninstalling + uninstallDoneRestarting, true, 0},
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
            EXPECT_EQ(U8(road.platform.launches[0].parameters), uninstallParameters + " /norestart") << "no /qn";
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

// Every stop of the upgrade road, written once: the exit code, the message
// (on the console, and in a box unless quiet), the end of the run log and
// what the stop leaves behind. A stop never restarts Windows and never
// leaves the uninstall mark.
TEST(UninstallAndRestartStops, EachStopEndsWithItsMessageLogAndLeftovers) {
    // How far the run got: this decides what the console and the boxes hold
    // before the stop's message.
    enum class Stage { BeforeTheQuestion, BeforeTheUninstall, AfterTheUninstall };
    enum class Settings { None, KeyLeft, AllKept };
    enum class Runs { Quiet, Interactive, Both };
    struct Stop {
        std::string name;
        std::function<void(UpgradeRoad&)> prepare;
        std::vector<std::u16string> arguments;  // /Q is added for a quiet run
        Runs runs;
        Stage stage;
        std::string message;
        bool messageBox;  // the message also shows a box in an interactive run
        std::string logTail;
        bool wholeLog;  // logTail is the whole run log
        Settings settings;
        bool secondRunLeft;
        int exitCode = exitcode::stopped;
    };
    const auto fault = [](sim::SimCall call, std::u16string target, WinError code) {
        return [=](UpgradeRoad& road) { road.platform.AddFault(call, target, code); };
    };
    const auto whenUninstalling = [](std::function<void(sim::SimPlatform&)> act) {
        return [=](UpgradeRoad& road) {
            sim::ProcessScript uninstaller;
            sim::SimPlatform* platform = &road.platform;
            uninstaller.onRun = [=] { act(*platform); };
            road.platform.processScripts = {uninstaller};
        };
    };
    const auto uninstallerRun = [](sim::ProcessScript script) {
        return [=](UpgradeRoad& road) { road.platform.processScripts = {script}; };
    };
    const std::u16string longFolder = u"C:\\" + std::u16string(240, u'f') + u"\\";
    // One character more than RunOnce may hold.
    const std::u16string longFolderArgument = u"INSTALLDIR=D:\\" + std::u16string(204, u'k');
    const std::string launchLine = "Uninstall : " + uninstallParameters + " /norestart\n";

    std::vector<Stop> stops = {
        // The second run finds the release still installed after its
        // uninstaller reported success (a Windows Installer maintenance pass
        // does that): uninstalling again would loop. The settings and the
        // record stay (the record names the code in its own case), the second
        // run goes.
        {"the release survives a reported uninstall",
         [](UpgradeRoad& road) {
             ASSERT_TRUE(test::CarriedFrom(road.module).Write(road.platform));
             road.platform.SetRegistryString(hklm, view32, launcherKeyPath, uninstalledProductCodeValueName,
                                             u"{6c1d0b3a-2e44-4f1b-9a7e-0d5c3b2a1f08}");
             road.platform.SetRegistryString(hkcu, view32, runOnceKeyPath, secondRunValueName,
                                             u"\"C:\\setup\\kivo_server_install.exe\"  \"/Q\"");
         },
         {}, Runs::Both, Stage::BeforeTheQuestion, stillInstalledAfterUninstall, true,
         "Still installed after a reported uninstall\nRemove RunOnce\n", true, Settings::AllKept, false},
        // Only the other bitness's packages lie beside the program.
        {"package missing",
         [](UpgradeRoad& road) {
             road.platform.RemoveFile(u"C:\\setup\\qdal0111_dr_64.exe");
             road.platform.RemoveFile(u"C:\\setup\\qdal0111_mg_64.exe");
         },
         {}, Runs::Both, Stage::BeforeTheQuestion, upgradePackageNotFoundUnknown, true, "No installation module\n", true,
         Settings::None, false},
        // A package that is there but cannot be started would be found only
        // by the second run, after the earlier release is gone.
        {"package is a folder",
         [](UpgradeRoad& road) {
             road.platform.RemoveFile(u"C:\\setup\\qdal0111_dr_64.exe");
             road.platform.AddDirectory(u"C:\\setup\\qdal0111_dr_64.exe");
         },
         {}, Runs::Quiet, Stage::BeforeTheQuestion,
         "The appropriate installer (qdal0111_dr_64.exe) cannot be found.\nInstall failed.\nAbnormal end.\n", true,
         "Installer qdal0111_dr_64.exe cannot be used : it is a folder\n", true, Settings::None, false},
        // A package that is there but is no program: an interrupted copy, a
        // file the virus scanner holds, a download page saved under its name.
        {"package is empty",
         [](UpgradeRoad& road) { road.platform.AddFile(u"C:\\setup\\qdal0111_dr_64.exe", ""); }, {}, Runs::Both,
         Stage::BeforeTheQuestion,
         "The appropriate installer (qdal0111_dr_64.exe) cannot be found.\nInstall failed.\nAbnormal end.\n", true,
         "Installer qdal0111_dr_64.exe cannot be used : it is empty\n", true, Settings::None, false},
        {"package of the other type cannot be read",
         fault(sim::SimCall::ReadFileStart, u"C:\\setup\\qdal0111_mg_64.exe", 32), {}, Runs::Quiet,
         Stage::BeforeTheQuestion,
         "The appropriate installer (qdal0111_mg_64.exe) cannot be found.\nInstall failed.\nAbnormal end.\n", true,
         "Installer qdal0111_mg_64.exe cannot be used : it cannot be read(32)\n", true, Settings::None, false},
        {"package is no program",
         [](UpgradeRoad& road) {
             road.platform.AddFile(u"C:\\setup\\qdal0111_dr_64.exe", "<!DOCTYPE html>");
             road.platform.AddFile(u"C:\\setup\\qdal0111_dr_32.exe", "");  // another Windows's: not looked at
         },
         {}, Runs::Quiet, Stage::BeforeTheQuestion,
         "The appropriate installer (qdal0111_dr_64.exe) cannot be found.\nInstall failed.\nAbnormal end.\n", true,
         "Installer qdal0111_dr_64.exe cannot be used : it is not a Windows program\n", true, Settings::None, false},
        {"package paths of 260 characters, of the other server type",
         [&](UpgradeRoad& road) {
             road.app.programFolder = longFolder;
             test::AddProgram(road.platform, longFolder + u"qdal0111_mg_64.exe");
             test::AddProgram(road.platform, longFolder + u"qdal0111_dr_64.exe");
         },
         {}, Runs::Quiet, Stage::BeforeTheQuestion,
         "The appropriate installer (qdal0111_mg_64.exe) cannot be found.\nInstall failed.\nAbnormal end.\n", true,
         "Installer qdal0111_mg_64.exe cannot be used : its path is 262 characters long\n"
         "Installer qdal0111_dr_64.exe cannot be used : its path is 262 characters long\n",
         true, Settings::None, false},
        // cmd.exe /c with nothing to run ends at once with 0: that must not
        // pass for an uninstall.
        {"uninstall command empty", [](UpgradeRoad& road) { road.module.uninstallString = u""; }, {}, Runs::Both,
         Stage::BeforeTheQuestion, noUninstallCommand, true, "use qdal0111_dr_64.exe\nNo uninstall command\n", true,
         Settings::None, false},
        {"uninstall command blank", [](UpgradeRoad& road) { road.module.uninstallString = u"   "; }, {}, Runs::Both,
         Stage::BeforeTheQuestion, noUninstallCommand, true, "use qdal0111_dr_64.exe\nNo uninstall command\n", true,
         Settings::None, false},
        // A setting that is there but could not be read would be carried as
        // its default and lost with the uninstall.
        {"a setting of the release unreadable", [](UpgradeRoad& road) { road.module.settingsUnreadable = true; }, {},
         Runs::Quiet, Stage::BeforeTheQuestion,
         "The settings of KIVO Server V01L08 cannot be read.\nKIVO Server V01L08 has not been uninstalled.\nAbnormal end.\n", true,
         "use qdal0111_dr_64.exe\nRead installation settings failed\n", true, Settings::None, false},
        {"settings cannot be saved", fault(sim::SimCall::SetValue, u"UpdateUrl", winerror::AccessDenied), {},
         Runs::Interactive, Stage::BeforeTheUninstall, settingsNotSaved, true, "Save upgrade info failed\n", false,
         Settings::None, false},
        {"settings cannot be saved, nor deleted",
         [](UpgradeRoad& road) {
             road.platform.AddFault(sim::SimCall::SetValue, u"UpdateUrl", winerror::AccessDenied);
             road.platform.AddFault(sim::SimCall::DeleteKey, upgradeInfoKeyPath, winerror::AccessDenied);
         },
         {}, Runs::Quiet, Stage::BeforeTheUninstall, settingsNotSaved, true,
         "Reboot after uninstallation\nDelete upgrade info failed(5)\nSave upgrade info failed\n", false,
         Settings::KeyLeft, false},
        {"settings cannot be saved", fault(sim::SimCall::SetValue, u"UpdateUrl", winerror::AccessDenied), {},
         Runs::Quiet, Stage::BeforeTheUninstall, settingsNotSaved, true,
         "use qdal0111_dr_64.exe\nReboot after uninstallation\nSave upgrade info failed\n", true, Settings::None,
         false},
        // Without its second run nothing would install the new release after
        // the restart; the settings go as after a failed save.
        {"RunOnce cannot be created", fault(sim::SimCall::CreateKey, std::u16string(runOnceKeyPath), 5), {}, Runs::Quiet,
         Stage::BeforeTheUninstall, secondRunNotRegistered, true, "Set RunOnce failed(5)\n", false, Settings::None,
         false},
        {"PostRebootProc cannot be written", fault(sim::SimCall::SetValue, std::u16string(postRebootProcValueName), 1021), {u"/KIVOUPDATE"},
         Runs::Quiet, Stage::BeforeTheUninstall, secondRunNotRegistered, true, "Set PostRebootProc failed(1021)\n",
         false, Settings::None, false},
        {"second-run command too long for RunOnce", [](UpgradeRoad&) {}, {longFolderArgument}, Runs::Quiet,
         Stage::BeforeTheUninstall, secondRunNotRegistered, true,
         "Set RunOnce failed : the command is 261 characters long\n", false, Settings::None, false},
        // Without the record no later run could tell that this release's
        // uninstall was already run: nothing is uninstalled, and the second
        // run goes.
        {"the uninstall cannot be recorded beforehand",
         fault(sim::SimCall::SetValue, std::u16string(uninstalledProductCodeValueName), 5), {}, Runs::Both,
         Stage::BeforeTheUninstall, uninstallNotRecordedBeforehand, true,
         "Record uninstalled product code failed(5)\nRemove RunOnce\n", false, Settings::AllKept, false},
        // Without the mark a lying uninstaller would loop through restarts of
        // our own; with the settings and the second run in place, the
        // administrator's restart goes on with the upgrade.
        {"uninstall mark cannot be written", fault(sim::SimCall::SetValue, std::u16string(uninstallReportedValueName), 5), {}, Runs::Both,
         Stage::AfterTheUninstall, uninstallNotRecorded, true,
         "Uninstall exit code : 0\nMark uninstall reported failed(5)\n", false, Settings::AllKept, true},
        // An uninstaller that removed what was kept, when it cannot be
        // written again: never half a record; a record written whole stays
        // for a run started by hand.
        {"the record cannot be written again",
         whenUninstalling([](sim::SimPlatform& p) {
             p.DeleteRegistryTree(hkcu, view32, u"Software\\Halvorn\\KIVO");
             p.AddFault(sim::SimCall::SetValue, u"UpdateUrl", winerror::AccessDenied);
         }),
         {}, Runs::Both, Stage::AfterTheUninstall, settingsNotKept, true,
         "Uninstall exit code : 0\nWrite upgrade info again failed\nRemove RunOnce\n", false, Settings::None, false},
        // Half a record that cannot be deleted either: the log says so, and
        // the next run refuses it (222) instead of filling in defaults.
        {"the record cannot be written again, nor deleted",
         whenUninstalling([](sim::SimPlatform& p) {
             p.DeleteRegistryTree(hkcu, view32, u"Software\\Halvorn\\KIVO");
             p.AddFault(sim::SimCall::SetValue, u"UpdateUrl", winerror::AccessDenied);
             p.AddFault(sim::SimCall::DeleteKey, upgradeInfoKeyPath, winerror::AccessDenied);
         }),
         {}, Runs::Quiet, Stage::AfterTheUninstall, settingsNotKept, true,
         "Uninstall exit code : 0\nWrite upgrade info again failed\nDelete upgrade info failed(5)\nRemove RunOnce\n",
         false, Settings::KeyLeft, false},
        {"the second run cannot be written again",
         whenUninstalling([](sim::SimPlatform& p) {
             p.DeleteRegistryTree(hkcu, view32, u"Software\\Halvorn\\KIVO");
             p.DeleteRegistryTree(hkcu, view32, runOnceKeyPath);
             p.AddFault(sim::SimCall::CreateKey, runOnceKeyPath, winerror::AccessDenied);
         }),
         {}, Runs::Both, Stage::AfterTheUninstall, secondRunNotKept, true,
         "Uninstall exit code : 0\nWrite RunOnce again failed(5)\n", false, Settings::AllKept, false},
        // A cleaner that deletes the settings key after they were checked:
        // the mark's open finds no key, and the second run, which would find
        // no settings, goes. (The simulated key stays; the fault stands in
        // for its deletion.)
        {"the settings key gone before the mark", fault(sim::SimCall::OpenKeyToWrite, std::u16string(upgradeInfoKeyPath), 2), {},
         Runs::Both, Stage::AfterTheUninstall, settingsNotKept, true,
         "Uninstall exit code : 0\nMark uninstall reported failed(2)\nRemove RunOnce\n", false, Settings::AllKept,
         false},
    };
    // After a failed uninstall the settings stay for a later run, but the
    // second run goes: it would start the upgrade again, unasked, at the next
    // logon. No box for the failure.
    struct Failure {
        const char* name;
        sim::ProcessScript script;
        int code;
        std::string lastLine;
        int exitCode = exitcode::stopped;
    };
    const std::vector<Failure> failures = {
        {"launch fails", {.callFails = true, .lastError = 2}, 2, launchLine},
        {"launch fails with last error 0", {.callFails = true, .lastError = 0, .instance = 5}, 5, launchLine},
        {"launch fails without any code", {.callFails = true, .lastError = 0, .instance = 42}, 1, launchLine},
        {"instance 32", {.instance = 32}, 32, launchLine},
        {"instance 0", {.instance = 0}, 1, launchLine},
        {"uninstaller fails", {.exitCode = 1603}, 1603, "Uninstall exit code : 1603\n"},
        {"uninstaller crashes", {.exitCode = 0xC0000005}, -1073741819, "Uninstall exit code : -1073741819\n"},
        {"no process to wait for", {.giveHandle = false}, 1, "Uninstall exit code cannot be read\n"},
        // Another installation in progress: the same stop, with the code that
        // deployment tools retry on; a start error of that number is no such answer.
        {"another installation in progress", {.exitCode = 1618}, 1618, "Uninstall exit code : 1618\n", 1618},
        {"launch fails with 1618", {.callFails = true, .lastError = 1618}, 1618, launchLine},
    };
    for (const Failure& f : failures) {
        stops.push_back({std::string("uninstall: ") + f.name, uninstallerRun(f.script), {}, Runs::Interactive,
                         Stage::AfterTheUninstall, UninstallFailed(f.code), false, f.lastLine + "Remove RunOnce\n",
                         false, Settings::KeyLeft, false, f.exitCode});
    }

    for (const Stop& stop : stops) {
        for (const bool quiet : {true, false}) {
            if (stop.runs == (quiet ? Runs::Interactive : Runs::Quiet)) continue;
            SCOPED_TRACE(stop.name + (quiet ? ", quiet" : ", interactive"));
            UpgradeRoad road;
            stop.prepare(road);
            std::vector<std::u16string> arguments = stop.arguments;
            if (quiet) arguments.insert(arguments.begin(), u"/Q");

            EXPECT_EQ(road.Upgrade(arguments), stop.exitCode);

            std::string console;
            std::vector<std::string> boxes;
            if (stop.stage != Stage::BeforeTheQuestion) {
                console = quiet ? confirmUninstall + confirmUninstall : confirmUninstall;
                if (!quiet) boxes.push_back(confirmUninstall);
            }
            if (stop.stage == Stage::AfterTheUninstall) console += uninstalling;
            console += stop.message;
            if (!quiet && stop.messageBox) boxes.push_back(stop.message);
            EXPECT_EQ(road.Console(), console);
            EXPECT_EQ(road.BoxTexts(), boxes);
            if (!quiet && stop.messageBox) {
                EXPECT_EQ(road.platform.boxes.back().style, BoxStyle::ErrorOk);
            }
            const std::string log = road.Log();
            if (stop.wholeLog) {
                EXPECT_EQ(log, LogLines(stop.logTail));
            } else {
                EXPECT_TRUE(log.ends_with(LogLines(stop.logTail))) << log;
            }
            EXPECT_EQ(log.find("Shutdown"), std::string::npos);
            EXPECT_EQ(road.platform.restartRequests, 0);

            const bool uninstalled = stop.stage == Stage::AfterTheUninstall;
            EXPECT_EQ(road.platform.launches.size(), uninstalled ? 1u : 0u) << "the uninstaller ran";
            EXPECT_EQ(road.platform.FindWindowByTitle(monitorWindowTitle)->closeMessages, uninstalled ? 1 : 0);
            EXPECT_EQ(road.SettingsSaved(), stop.settings != Settings::None);
            if (stop.settings == Settings::AllKept) {
                EXPECT_TRUE(test::CarriedFrom(road.module).IsStored(road.platform));
            }
            EXPECT_EQ(road.RunOnceCommand().has_value(), stop.secondRunLeft);
            EXPECT_FALSE(road.platform.RegistryDword(hkcu, view32, upgradeInfoKeyPath, uninstallReportedValueName));
            // An uninstall that reported success waits for its restart, stop or
            // not, and is never started again; any other is forgotten.
            const bool reported = uninstalled && log.find(LogLines("Uninstall exit code : 0\n")) != std::string::npos;
            EXPECT_EQ(road.platform.RegistryKeyExists(hklm, view32, restartPendingKeyPath), reported);
            EXPECT_EQ(road.platform.RegistryValue(hklm, view32, launcherKeyPath, uninstalledProductCodeValueName)
                          .has_value(),
                      reported || stop.name == "the release survives a reported uninstall");
        }
    }
}

// The texts after a successful uninstall say what happens after the restart,
// and that depends on where the second run waits: this account's next logon,
// the task at the next start of Windows, or the product's own processing.
// The same for the restart left to the caller and for a mark that cannot be
// written, in both languages.
TEST(UninstallAndRestartPlaces, TheTextsAfterTheUninstallSayWhereTheSecondRunWaits) {
    const std::string restartNeededJa =
        "Windowsを再起動したときに、\nKIVO Server V01L08のアンインストールが完了します。\n\nWindowsを再起動してください。";
    const std::string notRecordedJa =
        "KIVO Server V01L08のアンインストールの終了を記録できません。\n設定と、このプログラムを再実行するコマンドは"
        "保持されています。Windowsは再起動しません。\nWindowsを再起動してください。";
    struct Place {
        const char* name;
        std::vector<std::u16string> arguments;
        bool localSystem;
        std::string afterTheRestart;
        std::string afterTheRestartJa;
    };
    const std::vector<Place> places = {
        {"RunOnce", {}, false, atLogon,
         "再起動後にこのアカウントでログオンすると、このプログラムが再実行され、V01L11をインストールします。"
         "再起動後に同じコマンドを再実行してもかまいません。"},
        {"task", {}, true, atStartup,
         "次回のWindows起動時に、タスク スケジューラのタスクがこのプログラムを再実行し、V01L11をインストールします。"
         "再起動後もV01L11がインストールされていない場合は、配布ツールから同じコマンドを再実行してください。"},
        {"PostRebootProc", {u"/KIVOUPDATE"}, false, byProduct,
         "再起動後、製品の再起動後処理がこのプログラムを再実行し、V01L11をインストールします。"
         "再起動後に同じコマンドを再実行してもかまいません。"},
    };
    for (const Place& place : places) {
        for (const bool japanese : {false, true}) {
            for (const bool markFails : {false, true}) {
                SCOPED_TRACE(std::string(place.name) + (japanese ? ", Japanese" : ", English") +
                             (markFails ? ", mark cannot be written" : ", restart left to the caller"));
                UpgradeRoad road;
                test::AddProgram(road.platform, u"C:\\setup\\kivo_server_install.exe");
                road.platform.localSystem = place.localSystem;
                if (japanese) road.platform.userLcid = 1041;
                if (markFails) road.platform.AddFault(sim::SimCall::SetValue, uninstallReportedValueName, 5);
                // The console speaks English; the boxes of an interactive run
                // speak the user's language.
                std::vector<std::u16string> arguments = {u"/NORESTART"};
                if (!japanese) arguments.insert(arguments.begin(), u"/Q");
                arguments.insert(arguments.end(), place.arguments.begin(), place.arguments.end());

                EXPECT_EQ(road.Upgrade(arguments), markFails ? exitcode::stopped : exitcode::restartRequired);

                const std::string& afterTheRestart = japanese ? place.afterTheRestartJa : place.afterTheRestart;
                std::string expected;
                if (markFails) {
                    expected = japanese ? notRecordedJa + afterTheRestart + "\n異常終了しました。\n"
                                        : UninstallNotRecorded(afterTheRestart);
                } else {
                    expected = japanese ? restartNeededJa + afterTheRestart + "\n" : UninstallRestartNeeded(afterTheRestart);
                }
                if (japanese) {
                    ASSERT_FALSE(road.platform.boxes.empty());
                    EXPECT_EQ(U8(road.platform.boxes.back().text), expected);
                } else {
                    EXPECT_TRUE(road.Console().ends_with(expected)) << road.Console();
                }
            }
        }
    }
}

// A cleaner that deletes the settings key of a SYSTEM upgrade just before the
// mark: the task, which would find no settings, goes, and its staged release
// with it; the values are in the run log.
TEST(UninstallAndRestartPlaces, TheSettingsKeyGoneBeforeTheMarkRemovesTheTaskAndItsStagedRelease) {
    UpgradeRoad road;
    test::AddProgram(road.platform, u"C:\\setup\\kivo_server_install.exe");
    road.platform.localSystem = true;
    road.platform.AddFault(sim::SimCall::OpenKeyToWrite, upgradeInfoKeyPath, winerror::FileNotFound);

    EXPECT_EQ(road.Upgrade({u"/Q", u"/NORESTART"}), exitcode::stopped);

    EXPECT_TRUE(road.Console().ends_with(settingsNotKept)) << road.Console();
    EXPECT_EQ(road.platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName), nullptr);
    std::vector<std::u16string> staged;
    road.platform.ListFolder(u"C:\\ProgramData", u"kivo_server_install.staged", staged);
    EXPECT_TRUE(staged.empty()) << U8(staged.front());
    const std::string log = road.Log();
    EXPECT_NE(log.find(LogLines("Mark uninstall reported failed(2)\n")), std::string::npos) << log;
    EXPECT_EQ(road.platform.restartRequests, 0);
}

TEST_F(UninstallAndRestartTest, UninstallerCodesThatMeanDoneLeadToTheRestart) {
    for (const std::uint32_t code : {0u, winerror::SuccessRebootRequired, 1641u}) {
        SCOPED_TRACE(code);
        UpgradeRoad road;
        sim::ProcessScript uninstaller;
        uninstaller.exitCode = code;
        road.platform.processScripts = {uninstaller};

        EXPECT_EQ(road.Upgrade({u"/Q"}), 0);

        EXPECT_EQ(road.Console(), confirmUninstall + confirmUninstall + uninstalling + uninstallDoneRestarting);
        EXPECT_EQ(road.platform.restartRequests, 1);
        EXPECT_NE(road.Log().find(LogLines("Uninstall exit code : " + std::to_string(code) + "\n")), std::string::npos);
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

// An uninstaller that reports success but leaves the release registered
// (a Windows Installer maintenance pass does) would loop: save, uninstall,
// restart, forever; under a deployment tool, in any account.
TEST(UninstallAndRestartStops, WhenTheReleaseSurvivesAReportedUninstall) {
    UpgradeRoad road;
    EXPECT_EQ(road.Upgrade({u"/Q"}), 0);
    EXPECT_EQ(U8(*road.platform.RegistryString(hklm, view32, launcherKeyPath, uninstalledProductCodeValueName)),
              U8(road.module.productCode));
    const auto stored = road.platform.RegistryValueNames(hkcu, view32, upgradeInfoKeyPath);
    const auto nextRun = [&road] {
        road.platform.RemoveFile(test::runLogPath);
        road.platform.console.clear();
        road.platform.launches.clear();
        return road.Upgrade({u"/Q"});
    };

    // The second run, at the next logon, finds the release still installed.
    road.platform.SimulateRestart();
    EXPECT_EQ(nextRun(), 1);
    EXPECT_EQ(road.Console(), stillInstalledAfterUninstall);
    EXPECT_TRUE(road.platform.launches.empty());
    EXPECT_EQ(road.platform.restartRequests, 1) << "only the first run's";
    EXPECT_EQ(road.Log(), LogLines("Still installed after a reported uninstall\nRemove RunOnce\n"));
    EXPECT_FALSE(road.RunOnceCommand());
    EXPECT_EQ(road.platform.RegistryValueNames(hkcu, view32, upgradeInfoKeyPath), stored)
        << "the carried settings and the mark stay";

    // The same command again, and then another account's run: nothing more.
    EXPECT_EQ(nextRun(), 1);
    road.platform.DeleteRegistryTree(hkcu, view32, u"Software");
    EXPECT_EQ(nextRun(), 1);
    EXPECT_EQ(road.Console(), stillInstalledAfterUninstall);
    EXPECT_TRUE(road.platform.launches.empty());
    EXPECT_EQ(road.platform.restartRequests, 1);

    // Once the administrator has deleted the record, the next run tries again.
    road.platform.DeleteRegistryTree(hklm, view32, launcherKeyPath);
    EXPECT_EQ(nextRun(), 0);
    EXPECT_EQ(road.platform.launches.size(), 1u);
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
        const CCommandLine commandLine = road.Arguments(c.arguments);
        EXPECT_TRUE(SecondRunIsRegistered(road.app, commandLine, {PlaceOfSecondRun(road.app, commandLine), {}}));
        EXPECT_EQ(road.platform.restartRequests, 1);
    }
}

TEST(UninstallAndRestartKeeps, NothingIsWrittenAgainWhenNothingWasTouched) {
    UpgradeRoad road;
    EXPECT_EQ(road.Upgrade({u"/Q"}), 0);
    EXPECT_EQ(road.Log().find("again"), std::string::npos);
}

// The mark is only what this program writes: anything else under its name
// would stop an upgrade that has not been tried.
// Only the machine's record of the uninstall stops the upgrade road: the
// user's mark, of any type or value, is not looked at there.
TEST(UninstallAndRestartStops, NotForTheUsersMarkAlone) {
    const std::vector<std::pair<RegistryType, std::vector<std::uint8_t>>> marks = {
        {RegistryType::Dword, {1, 0, 0, 0}}, {RegistryType::String, {'1', 0, 0, 0}}, {RegistryType::Dword, {2, 0, 0, 0}}};
    for (const auto& [type, data] : marks) {
        UpgradeRoad road;
        road.platform.SetRegistryBytes(hkcu, view32, upgradeInfoKeyPath, uninstallReportedValueName, type, data);

        EXPECT_EQ(road.Upgrade({u"/Q"}), 0);

        EXPECT_TRUE(road.Log().starts_with(LogLines("use "))) << road.Log();
        EXPECT_EQ(road.platform.launches.size(), 1u) << "uninstalled as without a mark";
        EXPECT_EQ(road.platform.restartRequests, 1);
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
                                            productSettingsKeyPath));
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
