/*
 * Drives whole runs of RunProgram against a simulated platform and checks what each run leaves
 * behind: exit code, console text, message boxes, the run log file, registry keys and the instance
 * mutex names. Each test arranges a fresh sim::SimPlatform first, with mutexes held elsewhere,
 * registry keys, package files or injected faults. It then calls RunProgram once, with an argument
 * list whose first element is the program path, and reads the platform's recorded outputs
 * afterwards. The cases cover the duplicate-run stop, runs that find no installer, a cancelled
 * selection, one run per machine across sessions, and registry values of the wrong type.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/RunFlow.h"
#include "core/ExitCode.h"
#include "core/Footprint.h"
#include "settings/InstallationSettings.h"
#include "settings/KivoUpgradeInfo.h"
#include "tests/unit/TestSupport.h"
#include "tests/unit/WholeRunMachines.h"

namespace kivo {
namespace {

using test::U8;

// The program path is the first argument of every run; its base name is what the console, the box
// caption and the log header show.
const std::u16string programPath = u"C:\\setup\\kivo_server_install.exe";
// The plain instance name, which lies in the caller's session namespace.
const std::u16string sessionMutex(instanceMutexName);
// The same name with the global namespace prefix, which every session shares.
const std::u16string globalMutex = std::u16string(globalNamespacePrefix) + sessionMutex;

// The fixture gives each test its own simulated machine, so no mutex, file or registry state
// carries over between tests.
class RunFlowTest : public ::testing::Test {
protected:
    sim::SimPlatform platform;
};

// 1618, as Windows Installer answers a second installation: deployment tools
// retry on it, and record 1 as a failure.
TEST_F(RunFlowTest, ASecondRunStopsWithMessage200And1618AndLeavesTheLogAlone) {
    // Another process holds the plain name, so this run's attempt to take it finds it already
    // there.
    platform.HoldMutexElsewhere(instanceMutexName);
    // The user locale chooses the language of the box text checked below.
    platform.userLcid = 1041;

    // The stop returns the installer-busy code rather than the generic failure 1.
    EXPECT_EQ(RunProgram(platform, {programPath}), exitcode::anotherInstallationRunning);

    EXPECT_EQ(U8(platform.console),
              "kivo_server_install.exe start.\nDuplicate run.\nkivo_server_install.exe end.\n");
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(U8(platform.boxes[0].text), "既に起動されています。\nkivo_server_install.exeを終了します。\n");
    EXPECT_EQ(U8(platform.boxes[0].caption), "kivo_server_install.exe");
    EXPECT_EQ(platform.boxes[0].style, BoxStyle::InformationOk);
    // The duplicate stop comes before the run log is opened, so no log file is created.
    EXPECT_FALSE(platform.FileExists(test::runLogPath));
    // The name held elsewhere is still there, since this run never owned it.
    EXPECT_TRUE(platform.MutexExists(instanceMutexName));
}

TEST_F(RunFlowTest, QuietSilencesTheDuplicateRunBox) {
    // Under /Q the same stop happens, but only the console reports it.
    platform.HoldMutexElsewhere(instanceMutexName);
    EXPECT_EQ(RunProgram(platform, {programPath, u"/Q"}), exitcode::anotherInstallationRunning);
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_NE(U8(platform.console).find("Duplicate run."), std::string::npos);
}

TEST_F(RunFlowTest, ARunWithoutPackagesLogsItsHeaderAndEndsWithMessage201) {
    // Both registry views have an uninstall key that holds nothing, so the search for an installed
    // module runs twice and logs "No installed module" once for each view.
    platform.CreateRegistryKey(RegistryRoot::LocalMachine, RegistryView::Bits32, uninstallKeyPath);
    platform.CreateRegistryKey(RegistryRoot::LocalMachine, RegistryView::Bits64, uninstallKeyPath);
    // The installer search looks in the current directory, as the log line "No installer in
    // D:\elsewhere" shows, not in the program's folder.
    platform.currentDirectory = u"D:\\elsewhere";

    // The empty last argument is kept: each argument is followed by one blank in the logged line,
    // so "KIVO_PRINTER=0" is followed by two blanks, its own and the empty argument's.
    EXPECT_EQ(RunProgram(platform, {programPath, u"KIVO_PRINTER=0", u""}), 1);

    EXPECT_EQ(test::RunLogFile(platform),
              "========\r\n"
              "kivo_server_install.exe invoked at Thu Dec 17 09:05:07 2026\r\n\r\n"
              "C:\\setup\\kivo_server_install.exe KIVO_PRINTER=0  \r\n"
              "find an installed module\r\n"
              "No installed module\r\n"
              "No installed module\r\n"
              "No installer in D:\\elsewhere\r\n");
    EXPECT_EQ(U8(platform.console),
              "kivo_server_install.exe start.\n"
              "[info] ZOLK Remote Desktop Server is not installed.\n"
              "V01L11 installer cannot be found.\nkivo_server_install.exe stop run.\n");
    ASSERT_EQ(platform.boxes.size(), 1u);
    // Without /Q the stop is shown in an error box whose text is the same as the console's last
    // two lines.
    EXPECT_EQ(platform.boxes[0].style, BoxStyle::ErrorOk);
    EXPECT_EQ(U8(platform.boxes[0].text), "V01L11 installer cannot be found.\nkivo_server_install.exe stop run.\n");
    EXPECT_FALSE(platform.MutexExists(instanceMutexName)) << "released at exit";
}

TEST_F(RunFlowTest, TheHeaderTimeHasTwoDigitFieldsAndTheArgumentLineEndsInABlank) {
    // Single-digit fields here check that the log header pads the day and the time fields to two
    // digits.
    platform.now = LocalTime{2027, 1, 2, 6, 3, 4, 5};
    EXPECT_EQ(RunProgram(platform, {programPath, u"/Q"}), 1);
    const std::string log = test::RunLogFile(platform);
    // Only the header part of the log is compared, up to where the module search begins.
    EXPECT_EQ(log.substr(0, log.find("find an")),
              "========\r\n"
              "kivo_server_install.exe invoked at Sat Jan 02 03:04:05 2027\r\n\r\n"
              "C:\\setup\\kivo_server_install.exe /Q \r\n");
    EXPECT_TRUE(platform.boxes.empty()) << "no box under /Q";
}

TEST_F(RunFlowTest, ACancelledSelectionEndsWithoutMessage201) {
    // Two packages beside the program bring the run to the selection step, which under /Q ends as
    // cancelled.
    for (const char16_t* package : {u"qdal0111_mg_64.exe", u"qdal0111_dr_64.exe"})
        test::AddProgram(platform, u"C:\\setup\\" + std::u16string(package));

    EXPECT_EQ(RunProgram(platform, {programPath, u"/Q"}), 1);

    const std::string console = U8(platform.console);
    EXPECT_NE(console.find("Cancel the installation of V01L11."), std::string::npos);
    // A cancelled selection reports only the cancel; the missing-installer message and log line
    // must not appear.
    EXPECT_EQ(console.find("installer cannot be found"), std::string::npos);
    EXPECT_EQ(test::RunLogFile(platform).find("No installer in"), std::string::npos);
}

TEST_F(RunFlowTest, OneRunPerMachineAcrossSessions) {
    struct Case {
        const char* name;
        std::u16string heldElsewhere;
        int exitCode;
    };
    // An empty heldElsewhere means nobody else holds a name; only then does the run go on and end
    // with exit code 1.
    const std::vector<Case> cases = {
        {"a run in this session", sessionMutex, exitcode::anotherInstallationRunning},
        {"a run in another session", globalMutex, exitcode::anotherInstallationRunning},
        {"no other run", u"", 1},  // then the run goes on to message 201
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine per case, so a name taken or released in one case cannot affect the
        // next.
        sim::SimPlatform machine;
        if (!c.heldElsewhere.empty()) machine.HoldMutexElsewhere(c.heldElsewhere);

        EXPECT_EQ(RunProgram(machine, {programPath, u"/Q"}), c.exitCode);

        const bool duplicate = !c.heldElsewhere.empty();
        EXPECT_EQ(U8(machine.console).find("Duplicate run.") != std::string::npos, duplicate);
        // Only a run that goes on opens and writes the run log.
        EXPECT_EQ(machine.FileExists(test::runLogPath), !duplicate);
        // Once the run has ended it holds neither name.
        EXPECT_EQ(machine.MutexExists(instanceMutexName), c.heldElsewhere == sessionMutex);
        // The global name survives only when another holder keeps it; a run that went on has
        // released any name it took.
        EXPECT_EQ(machine.MutexExists(globalMutex),
                  c.heldElsewhere == globalMutex);
    }
}

// A deployment tool's run is in session 0, where a plain name lies in the
// global namespace; an administrator's is in session 1 or later. A mutex that
// another account holds may not open at all.
TEST(RunFlowSessions, OneRunPerMachineInEverySession) {
    // One mutex already held before the run: its name, the session of its holder and whether this
    // run may open it.
    struct Holder {
        std::u16string name;
        std::uint32_t session;
        sim::MutexAccess access = sim::MutexAccess::Openable;
    };
    struct Case {
        const char* name;
        std::uint32_t session;
        // False makes the run act as if its session number could not be found.
        bool sessionKnown;
        std::vector<Holder> held;
        bool goesOn;
        // How many names a run that goes on takes: one in session 0, where the plain name is
        // already global, and two when the session is not known, the plain and the global name.
        std::size_t namesTaken;  // by a run that goes on
    };
    // A name that exists but cannot be opened still counts as another run, as the cases for
    // another account's run show.
    constexpr auto denied = sim::MutexAccess::Denied;
    const std::vector<Case> cases = {
        {"alone in session 0", 0, true, {}, true, 1},
        {"session 0, another run in session 0", 0, true, {{sessionMutex, 0}}, false, 0},
        {"session 1, another run in session 0", 1, true, {{sessionMutex, 0}}, false, 0},
        {"session 0, another run in session 1", 0, true, {{sessionMutex, 1}, {globalMutex, 1}}, false, 0},
        {"session 0, another account's run in session 0", 0, true, {{sessionMutex, 0, denied}}, false, 0},
        {"session 1, another account's run in session 0", 1, true, {{sessionMutex, 0, denied}}, false, 0},
        {"session 1, another account's run in session 2", 1, true, {{sessionMutex, 2}, {globalMutex, 2, denied}},
         false, 0},
        {"session not known, alone", 1, false, {}, true, 2},
        {"session not known, another run in session 0", 1, false, {{sessionMutex, 0}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform machine;
        // A first installation lets a run that goes on finish with exit code 0.
        test::PrepareFirstInstallation(machine);
        machine.sessionId = c.session;
        machine.sessionIdKnown = c.sessionKnown;
        for (const Holder& holder : c.held) machine.HoldMutexInSession(holder.name, holder.session, holder.access);

        EXPECT_EQ(RunProgram(machine, {programPath, u"/Q"}), c.goesOn ? 0 : exitcode::anotherInstallationRunning);

        const std::string console = U8(machine.console);
        EXPECT_EQ(console.find("Duplicate run.\nkivo_server_install.exe end.\n") != std::string::npos, !c.goesOn)
            << console;
        EXPECT_EQ(machine.FileExists(test::runLogPath), c.goesOn);
        if (c.goesOn) {
            // Each name the run took adds one "mutex release" entry to the trace, so the count
            // equals namesTaken.
            EXPECT_EQ(std::ranges::count(machine.trace, std::u16string(u"mutex release")),
                      static_cast<std::ptrdiff_t>(c.namesTaken));
            EXPECT_FALSE(machine.MutexExists(sessionMutex)) << "released at exit";
            EXPECT_FALSE(machine.MutexExists(globalMutex)) << "released at exit";
        }
    }
}

TEST_F(RunFlowTest, AGlobalNameThatCannotBeCreatedDoesNotStopTheRun) {
    // ERROR_INVALID_HANDLE: the name belongs to an object of another kind.
    // (Access denied is another run's mutex that cannot be opened.)
    platform.AddFault(sim::SimCall::CreateMutex, globalMutex, winerror::InvalidHandle);
    // The run carries on to the missing-installer stop and returns 1, not the duplicate-run code.
    EXPECT_EQ(RunProgram(platform, {programPath, u"/Q"}), 1);
    EXPECT_EQ(U8(platform.console).find("Duplicate run."), std::string::npos);
    EXPECT_NE(test::RunLogFile(platform).find("No installer in"), std::string::npos) << "the run went on";
}

// A value of the wrong type takes the stop that its place already has: the
// uninstall command 219, the release's other values 224 on the first run
// (nothing saved or uninstalled), the stored settings 222 on the second run
// (the key kept).
TEST(RunFlowWrongType, EachPlaceStopsWithItsOwnMessage) {
    // Short aliases for the registry roots and view that the rows use.
    constexpr auto hklm = RegistryRoot::LocalMachine;
    constexpr auto hkcu = RegistryRoot::CurrentUser;
    constexpr auto view32 = RegistryView::Bits32;
    // String data is two bytes per character with a closing null, so text0 is 4 bytes and text1041
    // is 10.
    const std::vector<std::uint8_t> text0 = {'0', 0, 0, 0};
    const std::vector<std::uint8_t> text1041 = {'1', 0, '0', 0, '4', 0, '1', 0, 0, 0};
    struct Row {
        const char* name;
        // The rows with true read the installed release's uninstall entry and product settings;
        // the others read the stored settings of a second run.
        bool upgrade;  // an earlier release is installed; else its settings are stored
        RegistryRoot root;
        std::u16string key;
        std::u16string_view value;
        RegistryType type;
        std::vector<std::uint8_t> data;
        std::string message;
    };
    const std::string noUninstallCommand = "The uninstall command of KIVO Server V01L08 is missing, empty or unreadable.\n";
    const std::string settingsUnreadable = "The settings of KIVO Server V01L08 cannot be read.\n";
    const std::string storedSettingsUnreadable = "The stored settings cannot be read, or are incomplete (see the run log).\n";
    const std::u16string entry = test::EarlierReleaseEntryPath();
    const std::u16string product(productSettingsKeyPath);
    const std::u16string stored(upgradeInfoKeyPath);
    // Each row puts exactly one value of an unexpected type in a place that a real value is read
    // from.
    const std::vector<Row> rows = {
        {"uninstall command of REG_BINARY", true, hklm, entry, uninstallStringValueName, RegistryType::Binary,
         {'x', 0, 0, 0}, noUninstallCommand},
        {"folder of REG_DWORD", true, hklm, entry, installLocationValueName, RegistryType::Dword, {1, 0, 0, 0},
         settingsUnreadable},
        {"product number of REG_SZ", true, hklm, product, u"USBRedirectEnable", RegistryType::String, text0, settingsUnreadable},
        {"product text of REG_BINARY", true, hklm, product, u"AutoUpdateServer", RegistryType::Binary, {'h', 0},
         settingsUnreadable},
        {"stored number of REG_QWORD", false, hkcu, stored, u"ExeType", RegistryType::Qword, {1, 0, 0, 0, 0, 0, 0, 0},
         storedSettingsUnreadable},
        {"stored flag of REG_SZ", false, hkcu, stored, u"USBRedirectEnable", RegistryType::String, text0, storedSettingsUnreadable},
        {"stored text of REG_BINARY", false, hkcu, stored, u"InstallDir", RegistryType::Binary, {'D', 0, 0, 0},
         storedSettingsUnreadable},
        {"stored language as a 10-byte REG_SZ", false, hkcu, stored, u"GUILang", RegistryType::String, text1041,
         storedSettingsUnreadable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::SimPlatform platform;
        if (row.upgrade) {
            // The earlier release is installed and registered, so its uninstall entry and product
            // settings are read.
            test::PrepareEarlierDirectRelease(platform);
        } else {
            test::PrepareFirstInstallation(platform);
            // A stored DWORD ExeType makes the stored-settings key exist, so the run reads it as a
            // second run; the ExeType row then replaces it with a QWORD.
            platform.SetRegistryDword(hkcu, view32, stored, u"ExeType", 1);
        }
        // This write overrides whatever the preparation put in the same value.
        platform.SetRegistryBytes(row.root, view32, row.key, row.value, row.type, row.data);

        EXPECT_EQ(RunProgram(platform, {programPath, u"/Q"}), 1);

        EXPECT_NE(U8(platform.console).find(row.message), std::string::npos) << U8(platform.console);
        const std::string log = test::RunLogFile(platform);
        // The log names the value and gives the type's enum integer and the data size, for example
        // "Unreadable value USBRedirectEnable : type" with 4 bytes for the text0 rows.
        EXPECT_NE(log.find("Unreadable value " + U8(row.value) + " : type " +
                           std::to_string(static_cast<int>(row.type)) + ", " + std::to_string(row.data.size()) +
                           " bytes\r\n"),
                  std::string::npos)
            << log;
        // The stop comes before any uninstaller or installer is launched and before any restart is
        // asked for.
        EXPECT_TRUE(platform.launches.empty()) << "nothing uninstalled or installed";
        EXPECT_EQ(platform.restartRequests, 0);
        // On the upgrade rows no stored key existed and none is written; on the first-run rows the
        // key is kept.
        EXPECT_EQ(platform.RegistryKeyExists(hkcu, view32, stored), !row.upgrade) << "nothing saved; stored kept";
    }
}

}  // namespace
}  // namespace kivo
