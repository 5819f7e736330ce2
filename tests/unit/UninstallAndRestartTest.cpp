#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "tests/unit/UpgradeTestSupport.h"
#include "upgrade/KivoUpgradeInfo.h"
#include "upgrade/RestartSystem.h"

namespace kivo {
namespace {

using test::LogLines;
using test::U8;

constexpr auto hkcu = RegistryRoot::CurrentUser;
constexpr auto view32 = RegistryView::Bits32;
constexpr std::u16string_view runOnceKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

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
std::string Msg209(int code) {
    return "KIVO Server V01L08 uninstall abnormal end(" + std::to_string(code) + ")\n";
}

const std::string uninstallParameters = "/c MsiExec.exe /X{6C1D0B3A-2E44-4F1B-9A7E-0D5C3B2A1F08}";

class UninstallAndRestartTest : public test::UpgradeMachine {
protected:
    void SetUp() override {
        UpgradeMachine::SetUp();
        for (const char16_t* name :
             {u"qdal0111_mg_32.exe", u"qdal0111_mg_64.exe", u"qdal0111_dr_32.exe", u"qdal0111_dr_64.exe"}) {
            platform.AddFile(u"C:\\setup\\" + std::u16string(name));
        }
        platform.AddWindow(u"kivoConsoleBlanking");
        platform.AddWindow(u"KIVO Monitor");
    }

    int Run(const std::vector<std::u16string>& arguments) {
        std::vector<std::u16string> argv{u"C:\\setup\\kivo_server_install.exe"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const CCommandLine commandLine(argv);
        return app->UninstallAndRestart(module, commandLine);
    }

    // Clears what an earlier case of a table left behind.
    void ForgetPreviousRun() {
        platform.RemoveFile(test::runLogPath);
        platform.DeleteRegistryTree(hkcu, view32, upgradeInfoKeyPath);
        platform.DeleteRegistryTree(hkcu, view32, runOnceKey);
        platform.console.clear();
        platform.boxes.clear();
        platform.launches.clear();
        platform.trace.clear();
        platform.restartRequests = 0;
    }

    bool SettingsSaved() const { return platform.RegistryKeyExists(hkcu, view32, upgradeInfoKeyPath); }
    std::optional<std::u16string> RunOnceCommand() const {
        return platform.RegistryString(hkcu, view32, runOnceKey, u"qdalUpgrade");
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

TEST_F(UninstallAndRestartTest, QuietRunSavesRegistersUninstallsAndRestartsWithoutAsking) {
    bool preparedBeforeUninstall = false;
    sim::ProcessScript uninstaller;
    uninstaller.onRun = [&] { preparedBeforeUninstall = SettingsSaved() && RunOnceCommand().has_value(); };
    platform.processScripts.push_back(uninstaller);

    EXPECT_EQ(Run({u"/Q", u"/M"}), 0);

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
    EXPECT_EQ(platform.FindWindowByTitle(u"kivoConsoleBlanking")->closeMessages, 1);
    EXPECT_EQ(platform.FindWindowByTitle(u"KIVO Monitor")->closeMessages, 1);
    EXPECT_TRUE(preparedBeforeUninstall);
    EXPECT_EQ(platform.restartRequests, 1);

    // Two blanks after the program path: each quoted argument brings its own.
    const std::string secondRun = R"("C:\setup\kivo_server_install.exe"  "/Q" "/M")";
    const auto runOnce = platform.RegistryValue(hkcu, view32, runOnceKey, u"qdalUpgrade");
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
        ForgetPreviousRun();
        platform.boxAnswers.assign(c.answers.begin(), c.answers.end());

        EXPECT_EQ(Run({}), 0);

        EXPECT_EQ(BoxTexts(), c.boxes);
        for (std::size_t i = 0; i < platform.boxes.size() && i < c.styles.size(); ++i) {
            EXPECT_EQ(platform.boxes[i].style, c.styles[i]);
            EXPECT_EQ(U8(platform.boxes[i].caption), "kivo_server_install.exe");
        }
        EXPECT_EQ(Console(), c.console);
        EXPECT_EQ(SettingsSaved(), c.uninstalled) << "a refusal writes nothing";
        EXPECT_EQ(RunOnceCommand().has_value(), c.uninstalled);
        ASSERT_EQ(platform.launches.size(), c.uninstalled ? 1u : 0u);
        if (c.uninstalled) {
            EXPECT_EQ(U8(platform.launches[0].parameters), uninstallParameters) << "no /qn";
            EXPECT_FALSE(platform.launches[0].noUi);
        } else {
            EXPECT_EQ(Log(), LogLines("use qdal0111_dr_64.exe\nConfirm reboot after uninstallation\nrefused\n"));
        }
        EXPECT_EQ(platform.restartRequests, c.restarts);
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
        ForgetPreviousRun();
        platform.wow64 = c.wow64;
        module.isDirectType = c.installedDirect;
        platform.boxAnswers = {BoxAnswer::No};  // stop at the confirmation

        EXPECT_EQ(Run(c.arguments), 0);
        EXPECT_EQ(Log(), LogLines("use " + c.package + "\nConfirm reboot after uninstallation\nrefused\n"));
    }
}

TEST_F(UninstallAndRestartTest, MissingPackageStopsBeforeAnythingIsChanged) {
    // Only the other bitness's packages lie beside the program.
    platform.RemoveFile(u"C:\\setup\\qdal0111_dr_64.exe");
    platform.RemoveFile(u"C:\\setup\\qdal0111_mg_64.exe");
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "interactive");
        ForgetPreviousRun();

        EXPECT_EQ(Run(quiet ? std::vector<std::u16string>{u"/Q"} : std::vector<std::u16string>{}), 1);

        EXPECT_EQ(Console(), msg205Unknown);
        if (quiet) {
            EXPECT_TRUE(platform.boxes.empty());
        } else {
            ASSERT_EQ(platform.boxes.size(), 1u);
            EXPECT_EQ(U8(platform.boxes[0].text), msg205Unknown);
            EXPECT_EQ(platform.boxes[0].style, BoxStyle::ErrorOk);
        }
        EXPECT_EQ(Log(), LogLines("No installation module\n"));
        EXPECT_FALSE(SettingsSaved());
        EXPECT_FALSE(RunOnceCommand());
        EXPECT_TRUE(platform.launches.empty());
        EXPECT_EQ(platform.restartRequests, 0);
    }
}

TEST_F(UninstallAndRestartTest, FailedUninstallKeepsSettingsAndSecondRunAndDoesNotRestart) {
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
        ForgetPreviousRun();
        platform.processScripts = {c.script};

        EXPECT_EQ(Run({}), 1);

        EXPECT_EQ(Console(), msg206 + msg208 + Msg209(c.code));
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{msg206}) << "no box for the failure, no restart question";
        EXPECT_EQ(platform.restartRequests, 0);
        EXPECT_TRUE(SettingsSaved());
        EXPECT_TRUE(RunOnceCommand());
        const std::string log = Log();
        EXPECT_EQ(log.find("Shutdown"), std::string::npos);
        if (c.exitCodeLine != nullptr) {
            EXPECT_TRUE(log.ends_with(LogLines(c.exitCodeLine))) << log;
        } else {
            EXPECT_TRUE(log.ends_with(LogLines("Uninstall : " + uninstallParameters + "\n"))) << log;
        }
    }
}

TEST_F(UninstallAndRestartTest, UninstallerCodesThatMeanDoneLeadToTheRestart) {
    for (const std::uint32_t code : {0u, 3010u, 1641u}) {
        SCOPED_TRACE(code);
        ForgetPreviousRun();
        sim::ProcessScript uninstaller;
        uninstaller.exitCode = code;
        platform.processScripts = {uninstaller};

        EXPECT_EQ(Run({u"/Q"}), 0);

        EXPECT_EQ(Console(), msg206 + msg206 + msg208 + msg210);
        EXPECT_EQ(platform.restartRequests, 1);
        EXPECT_NE(Log().find(LogLines("Uninstall exit code : " + std::to_string(code) + "\n")), std::string::npos);
    }
}

TEST_F(UninstallAndRestartTest, SettingsThatCannotBeSavedStopTheUpgrade) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "interactive");
        ForgetPreviousRun();
        platform.ClearFaults();
        platform.AddFault(sim::SimCall::SetValue, u"UpdateUrl", winerror::AccessDenied);

        EXPECT_EQ(Run(quiet ? std::vector<std::u16string>{u"/Q"} : std::vector<std::u16string>{}), 1);

        EXPECT_FALSE(SettingsSaved()) << "what Save wrote is removed";
        EXPECT_FALSE(RunOnceCommand());
        EXPECT_TRUE(platform.launches.empty());
        EXPECT_EQ(platform.FindWindowByTitle(u"KIVO Monitor")->closeMessages, 0);
        EXPECT_EQ(platform.restartRequests, 0);
        if (quiet) {
            EXPECT_EQ(Console(), msg206 + msg206 + msg218);
            EXPECT_TRUE(platform.boxes.empty());
            EXPECT_EQ(Log(), LogLines("use qdal0111_dr_64.exe\nReboot after uninstallation\n"
                                      "Save upgrade info failed\n"));
        } else {
            EXPECT_EQ(Console(), msg206 + msg218);
            EXPECT_EQ(BoxTexts(), (std::vector<std::string>{msg206, msg218}));
            EXPECT_EQ(platform.boxes.back().style, BoxStyle::ErrorOk);
        }
    }
}

TEST_F(UninstallAndRestartTest, SecondRunThatCannotBeRegisteredDoesNotStopTheUpgrade) {
    platform.AddFault(sim::SimCall::CreateKey, runOnceKey, winerror::AccessDenied);

    EXPECT_EQ(Run({u"/Q"}), 0);

    EXPECT_FALSE(RunOnceCommand());
    EXPECT_EQ(Log().find("Set RunOnce"), std::string::npos);
    EXPECT_EQ(platform.launches.size(), 1u);
    EXPECT_EQ(platform.restartRequests, 1);
}

TEST_F(UninstallAndRestartTest, KivoUpdateHandsTheSecondRunToThePostRebootProcessing) {
    EXPECT_EQ(Run({u"/Q", u"/KIVOUPDATE"}), 0);

    const std::string secondRun = R"("C:\setup\kivo_server_install.exe"  "/Q" "/KIVOUPDATE")";
    const auto command = platform.RegistryString(RegistryRoot::LocalMachine, view32,
                                                 u"Software\\Halvorn\\KIVO\\kivo", u"PostRebootProc");
    ASSERT_TRUE(command);
    EXPECT_EQ(U8(*command), secondRun);
    EXPECT_FALSE(platform.RegistryKeyExists(RegistryRoot::LocalMachine, RegistryView::Bits64,
                                            u"Software\\Halvorn\\KIVO\\kivo"));
    EXPECT_FALSE(RunOnceCommand());
    EXPECT_NE(Log().find(LogLines("Set RunOnce : " + secondRun + "\n")), std::string::npos);
}

TEST(RestartSystemTest, WritesOneLogLineAndAsksWindowsOnce) {
    sim::SimPlatform platform;
    const std::u16string programName = u"kivo_server_install.exe";
    InitRunLog(platform, &programName);

    RestartSystem(platform);

    EXPECT_EQ(test::RunLogFile(platform), LogLines("Shutdown by KIVO installer.\n"));
    EXPECT_EQ(U8(platform.console), "");
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_EQ(platform.restartRequests, 1);
    InitRunLog(platform, nullptr);
}

}  // namespace
}  // namespace kivo
