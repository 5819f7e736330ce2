/*
 * Runs the install road on a simulated machine and checks each way it can end. Each test builds a
 * test::Machine and seeds its sim::SimPlatform: a package file, stored upgrade settings in the
 * 32-bit current-user upgrade key, scripted box answers, one process script and injected faults.
 * It then calls InstallAndRestart, through RunInstallRoad or directly, or it calls ConfirmInstall.
 * Afterwards it compares the exit code, the console, the boxes, the first word of each trace
 * entry, the run log, the launches, the restart requests and the registry keys and values left.
 * The table tests give every row a fresh machine and name the row with SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/RunFlow.h"
#include "core/CommandLine.h"
#include "core/ExitCode.h"
#include "core/Footprint.h"
#include "core/RoadStop.h"
#include "install/InstallPackage.h"
#include "install/InstallRoad.h"
#include "packages/KivoInstaller.h"
#include "settings/KivoUpgradeInfo.h"
#include "tests/unit/UpgradeTestSupport.h"

namespace kivo {
namespace {

using test::LogLines;
using test::U8;

// The file each launching case expects to be opened. AddProgram puts a program there, and the
// package tests build the other type's paths in the same folder.
constexpr std::u16string_view package = u"C:\\setup\\qdal0111_dr_64.exe";

// What the stored settings of an upgrade's first run become.
constexpr char storedParameters[] =
    R"x(/l1041 /v"/qf INSTALLDIR=\"D:\Apps\Server\" KIVO_CLIPBOARD_LINK=1 KIVO_LOCALUSE=0 KIVO_PRINTER=1 KIVO_AUDIO=1 KIVO_UOI=0 KIVO_CREDENTIAL=1 KIVO_SMARTCARD=0 KIVO_UPDATE=1 KIVO_UPDATE_WEEK=0 KIVO_UPDATE_TIME=0")x";

// Console lines printed around a started package. start comes before the launch, and end, with its
// restart line, comes only after success. abnormalEnd builds the failure form from start.
constexpr char start[] = "V01L11 installer start.\n";
constexpr char end[] = "V01L11 installer end.\nreboot system.\n";
// Console text when the confirmation is answered No. The stops also expect it for /Q when two
// package types are present and none is chosen.
constexpr char declined[] = "Cancel the installation of V01L11.\nkivo_server_install.exe end.\n";
// Printed after a failed package when the settings loaded in this run cannot be written back. The
// Restore test checks for it with ends_with, and the "restore fails" stop expects it after the
// abnormal-end line.
constexpr char notRestored[] =
    "The stored settings cannot be restored.\nTheir values are in this run's part of the run log, and under "
    "\"Installed Module:\" in the log of the upgrade's first run. If the upgrade ran in the system context, that "
    "log may be another file (see the administrator's guide).\nGive the values on the command line when you run "
    "this program again.\n";

// The install road as the run flow enters it: announced, then its entry.
int RunInstallRoad(test::Machine& machine, std::vector<std::u16string> arguments) {
    // The machine builds the command line from the bare arguments. Quiet rows pass /Q, and
    // interactive rows pass nothing.
    const CCommandLine commandLine = machine.Arguments(std::move(arguments));
    // The road is announced before it is entered, as the run flow does. Every console that is
    // checked begins with notInstalled, and every whole log begins with "No installed module".
    AnnounceInstallRoad(machine.app);
    return InstallAndRestart(machine.app, commandLine);
}

// Exits scripts a package that starts and ends with the given code. 0, 3010 and 1641 count as
// success in the ends table, and 1602, 1603 and 1618 count as failures in the stops.
sim::ProcessScript Exits(std::uint32_t code) {
    sim::ProcessScript script;
    script.exitCode = code;
    return script;
}
// The start call itself fails. The stops show which value the road reports: a nonzero last error
// wins (2), with no error the instance is used (31), and with both zero the code is 1.
sim::ProcessScript CallFails(WinError lastError, std::intptr_t instance) {
    sim::ProcessScript script;
    script.callFails = true;
    script.lastError = lastError;
    script.instance = instance;
    return script;
}
// The start call succeeds but returns this instance. The stops treat 32 and 0 as failed starts,
// reported as 32 and 1.
sim::ProcessScript Instance(std::intptr_t instance) {
    sim::ProcessScript script;
    script.instance = instance;
    return script;
}
// No process handle is returned, so the trace has no "wait" entry, yet the NoProcessToWaitFor row
// still ends in success and a restart.
sim::ProcessScript NoHandle() {
    sim::ProcessScript script;
    script.giveHandle = false;
    return script;
}

// Every end of a run whose package succeeded; the stops are in
// InstallAndRestartStops.
struct End {
    // Label passed to SCOPED_TRACE for the row.
    const char* name;
    // Empty means interactive, so the confirmation and restart boxes take their answers from
    // answers. {u"/Q"} asks nothing and goes straight to launch.
    std::vector<std::u16string> arguments;
    bool stored;  // the upgrade's first run left settings behind
    // Taken in order as boxes appear: first the confirmation, then the restart question. A No to
    // the second leaves "restart" out of the trace.
    std::vector<BoxAnswer> answers;
    // Script for the single launch that each row expects.
    sim::ProcessScript process;
    // Expected return of the road, 0 in every row.
    int result;
    std::string console;             // after "not installed"
    std::vector<std::string> trace;  // first word of each trace entry
    std::string log;                 // the run log after the stored settings' read-back
};

// InstalledAndRestarted turns the stored settings into the Install parameters. RestartDeclined,
// with nothing stored, passes only /v"/qf", and the quiet rows pass /s /v"/qn". In every row
// "Clear upgrade info." is logged before "Install exit code", so the key goes once the package
// starts, not after it ends.
const std::vector<End> ends = {
    {"InstalledAndRestarted", {}, true, {BoxAnswer::Yes, BoxAnswer::Yes}, Exits(0), 0,
     std::string(start) + end, {"box", "launch", "wait", "box", "restart"},
     std::string("Install : ") + storedParameters +
         "\nClear upgrade info.\nInstall exit code : 0\nShutdown by KIVO installer.\n"},
    {"RestartDeclined", {}, false, {BoxAnswer::Yes, BoxAnswer::No}, Exits(0), 0, std::string(start) + end,
     {"box", "launch", "wait", "box"}, "Install : /v\"/qf\"\nClear upgrade info.\nInstall exit code : 0\n"},
    {"QuietAsksNothing", {u"/Q"}, false, {}, Exits(0), 0, std::string(start) + end,
     {"launch", "wait", "restart"},
     "Install : /s /v\"/qn\"\nClear upgrade info.\nInstall exit code : 0\nShutdown by KIVO installer.\n"},
    {"RestartNeededIsSuccess", {u"/Q"}, false, {}, Exits(winerror::SuccessRebootRequired), 0, std::string(start) + end,
     {"launch", "wait", "restart"},
     "Install : /s /v\"/qn\"\nClear upgrade info.\nInstall exit code : 3010\nShutdown by KIVO installer.\n"},
    {"RestartBegunIsSuccess", {u"/Q"}, false, {}, Exits(1641), 0, std::string(start) + end,
     {"launch", "wait", "restart"},
     "Install : /s /v\"/qn\"\nClear upgrade info.\nInstall exit code : 1641\nShutdown by KIVO installer.\n"},
    {"NoProcessToWaitFor", {u"/Q"}, false, {}, NoHandle(), 0, std::string(start) + end,
     {"launch", "restart"}, "Install : /s /v\"/qn\"\nClear upgrade info.\nShutdown by KIVO installer.\n"},
};

// Writes three values under the upgrade key in the 32-bit current-user view. With these three a
// read succeeds and gives storedReadBack. The "stored settings partial" stop adds UpdateMode and
// turns them into a partial record that stops the run.
void StoreSettings(sim::SimPlatform& platform) {
    platform.SetRegistryDword(RegistryRoot::CurrentUser, RegistryView::Bits32, upgradeInfoKeyPath, u"GUILang", 1041);
    platform.SetRegistryString(RegistryRoot::CurrentUser, RegistryView::Bits32, upgradeInfoKeyPath, u"InstallDir",
                               u"D:\\Apps\\Server\\");
    // ExeType 1 reads back as "Type : Standalone".
    platform.SetRegistryDword(RegistryRoot::CurrentUser, RegistryView::Bits32, upgradeInfoKeyPath, u"ExeType", 1);
}
// What the run log shows of them when they are loaded.
constexpr char storedReadBack[] = "GUILang : 1041\nLocation : D:\\Apps\\Server\\\nType : Standalone\n";
// Prefix of every expected console, since a fresh test::Machine has nothing installed.
constexpr char notInstalled[] = "[info] ZOLK Remote Desktop Server is not installed.\n";

// Tests only that the key itself is present, whatever its values. This is how the tests tell a
// deleted record from a kept or restored one.
bool KeyExists(const sim::SimPlatform& platform) {
    return platform.RegistryKeyExists(RegistryRoot::CurrentUser, RegistryView::Bits32, upgradeInfoKeyPath);
}

// The settings that the machine stored before the run, read back from the key.
void ExpectTheStoredSettingsBack(const sim::SimPlatform& platform) {
    // Checks two of the three values StoreSettings wrote. The reads return optionals, so a missing
    // value fails the comparison instead of being read as empty.
    EXPECT_EQ(platform.RegistryString(RegistryRoot::CurrentUser, RegistryView::Bits32, upgradeInfoKeyPath,
                                      u"InstallDir"),
              std::optional<std::u16string>(u"D:\\Apps\\Server\\"));
    EXPECT_EQ(platform.RegistryDword(RegistryRoot::CurrentUser, RegistryView::Bits32, upgradeInfoKeyPath, u"ExeType"),
              std::optional<std::uint32_t>(1));
}

// The fixture gives the single-machine tests their platform, app and Arguments. The table tests
// make their own test::Machine per row.
class InstallAndRestartTest : public test::MachineTest {};

TEST_F(InstallAndRestartTest, EveryEndOfAPackageThatSucceeded) {
    for (const End& c : ends) {
        SCOPED_TRACE(c.name);
        // A fresh machine per row keeps registry values, trace, boxes and launches from carrying
        // over between rows.
        test::Machine machine;
        sim::SimPlatform& platform = machine.platform;
        test::AddProgram(platform, package);
        if (c.stored) StoreSettings(platform);
        // Box answers and the one process script are queued before the run. The platform takes
        // them as boxes appear and the package is launched.
        platform.boxAnswers.assign(c.answers.begin(), c.answers.end());
        platform.processScripts.assign({c.process});

        EXPECT_EQ(RunInstallRoad(machine, c.arguments), c.result);

        EXPECT_EQ(machine.Console(), notInstalled + c.console);
        std::vector<std::string> trace;
        // Only the text before the first space is kept, for example "box" or "launch". This
        // compares the order of platform calls without their details, and an entry without a space
        // is kept whole because find gives npos.
        for (const std::u16string& event : platform.trace) trace.push_back(U8(event.substr(0, event.find(u' '))));
        EXPECT_EQ(trace, c.trace);
        // The expected log is "No installed module", then the read-back only when settings were
        // stored, then the row's own lines.
        EXPECT_EQ(machine.Log(),
                  LogLines(std::string("No installed module\n") + (c.stored ? storedReadBack : "") + c.log));

        // Stops the row before launches[0] is read if the package was not launched exactly once.
        ASSERT_EQ(platform.launches.size(), 1u);
        const StartRequest& launch = platform.launches[0];
        EXPECT_EQ(U8(launch.verb), "open");
        EXPECT_EQ(U8(launch.file), U8(package));
        // noUi must follow the parsed /Q: true for the quiet rows, false for the interactive ones.
        EXPECT_EQ(launch.noUi, machine.commandLine->quiet);
        // The settings are gone once the package started.
        EXPECT_FALSE(KeyExists(platform));
    }
}

// Calls ConfirmInstall directly with a CKivoInstaller entry. Answering No makes it return a stop,
// and SayStop gives 0 and shows a second, OK box. Nothing is launched.
TEST_F(InstallAndRestartTest, ConfirmationNamesTheServerType) {
    struct Row {
        ServerType serverType;
        bool isInternal;
        const char* label;
    };
    // The label depends on the server type and the internal flag together. Direct with isInternal
    // gives "Direct Type (HV Internal)", and Managed uses only its type.
    for (const Row& row : std::vector<Row>{{ServerType::Managed, false, "Managed Type"},
                                           {ServerType::Direct, false, "Direct Type"},
                                           {ServerType::Direct, true, "Direct Type (HV Internal)"}}) {
        SCOPED_TRACE(row.label);
        test::Machine machine;
        const sim::SimPlatform& platform = machine.platform;
        // Only one answer is queued, because the second box has just an OK button.
        machine.platform.boxAnswers.assign({BoxAnswer::No});
        const CKivoInstaller entry({u"qdal0111_x.exe", row.serverType, WindowsBitness::Bits64, row.isInternal});

        // A StageOutcome that converts to true carries a stop. It must be present here because the
        // confirmation was declined.
        const StageOutcome stop = ConfirmInstall(machine.app, entry, machine.Arguments({}));
        ASSERT_TRUE(stop);
        EXPECT_EQ(SayStop(machine.app, *stop), 0);

        // Exactly two boxes: the Yes/No confirmation naming the type and the declined notice.
        ASSERT_EQ(platform.boxes.size(), 2u);
        EXPECT_EQ(U8(platform.boxes[0].text), std::string("V01L11 Server Type is \"") + row.label +
                                                  "\".\n\nIt reboots when the installation ends.\n\n"
                                                  "Is installation executed?\n");
        EXPECT_EQ(platform.boxes[0].style, BoxStyle::InformationYesNo);
        EXPECT_EQ(U8(platform.boxes[0].caption), "kivo_server_install.exe");
        EXPECT_EQ(platform.boxes[1].style, BoxStyle::InformationOk);
        EXPECT_TRUE(platform.launches.empty());
    }
}

// UpdateUrl holds a quote that would close the quoted /v argument and add /qn and EVIL=1 to it.
// The road must leave that value out, log why, and still install with the other settings.
TEST_F(InstallAndRestartTest, StoredValueThatWouldBreakItsQuotesIsRefusedAndLogged) {
    test::AddProgram(platform, package);
    // A default record with three fields changed. Write has to succeed, or the run would have no
    // stored settings to read.
    CKivoUpgradeInfo stored;  // the defaults, but for these
    stored.installDir = u"C:\\K";
    stored.updateUrl = u"http://u\" /qn EVIL=\"1";
    stored.serverType = ServerType::Direct;
    ASSERT_TRUE(stored.Write(platform));

    // Called without RunInstallRoad, so the console is not checked. Exit 0 shows that the refused
    // value does not stop the run.
    EXPECT_EQ(InstallAndRestart(app, Arguments({u"/Q"})), 0);

    // The expected parameters carry no update-URL property at all, while INSTALLDIR keeps its
    // backslash-escaped quotes around C:\K.
    const std::string parameters =
        R"x(/s /v"/qn INSTALLDIR=\"C:\K\" KIVO_CLIPBOARD_LINK=1 KIVO_LOCALUSE=0 KIVO_PRINTER=1 KIVO_AUDIO=1 KIVO_UOI=0 KIVO_CREDENTIAL=1 KIVO_SMARTCARD=0 KIVO_UPDATE=1 KIVO_UPDATE_WEEK=0 KIVO_UPDATE_TIME=0")x";
    // What the package's run logs, after the stored settings' read-back.
    const std::string log = test::RunLogFile(platform);
    // The log is compared from the first "Ignore " onward, which skips the read-back lines that
    // come before it.
    EXPECT_EQ(log.substr(log.find("Ignore ")),
              LogLines("Ignore UpdateUrl : invalid value\nInstall : " + parameters +
                       "\nClear upgrade info.\nInstall exit code : 0\nShutdown by KIVO installer.\n"));
    ASSERT_EQ(platform.launches.size(), 1u);
    // The launched parameters must equal the ones written to the log, character for character.
    EXPECT_EQ(U8(platform.launches[0].parameters), parameters);
}

// A key left with a subkey would survive a plain delete and its settings be
// loaded again by the next run; the run log says when the delete fails.
TEST_F(InstallAndRestartTest, TheStoredKeyIsDeletedWholeAndAFailedDeleteIsLogged) {
    struct Row {
        const char* name;
        bool stored;
        std::optional<WinError> deleteFails;
        std::string line;
    };
    // "with a subkey" needs a delete of the whole tree. "nothing stored" still logs the clear
    // line. A DeleteKey fault with access denied leaves the key and logs code 5.
    const std::vector<Row> rows = {
        {"with a subkey", true, std::nullopt, "Clear upgrade info.\n"},
        {"nothing stored", false, std::nullopt, "Clear upgrade info.\n"},
        {"the delete fails", true, winerror::AccessDenied, "Clear upgrade info failed(5)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::Machine machine;
        test::AddProgram(machine.platform, package);
        if (row.stored) {
            StoreSettings(machine.platform);
            // A value in a Sub subkey leaves the key non-empty, so a delete that does not take
            // subkeys would leave it standing.
            machine.platform.SetRegistryDword(RegistryRoot::CurrentUser, RegistryView::Bits32,
                                              std::u16string(upgradeInfoKeyPath) + u"\\Sub", u"Stale", 1);
        }
        // The fault is only on DeleteKey for the key path, so the settings still load and the
        // package still runs.
        if (row.deleteFails) machine.platform.AddFault(sim::SimCall::DeleteKey, upgradeInfoKeyPath, *row.deleteFails);

        // Exit 0 even when the delete fails, because that failure is only logged.
        EXPECT_EQ(RunInstallRoad(machine, {u"/Q"}), 0) << "the package has run";

        // The clear line, with a newline before it, must come just before the exit code line. That
        // places it after the Install line and before the package's result.
        EXPECT_NE(machine.Log().find(LogLines("\n" + row.line + "Install exit code : 0\n")), std::string::npos)
            << machine.Log();
        // The key remains exactly in the row whose delete was made to fail.
        EXPECT_EQ(KeyExists(machine.platform), row.deleteFails.has_value());
    }
}

// Every stop of the install road: its exit code, what the console, the boxes
// and the run log end with, and what it leaves behind. Stored settings are
// never lost: kept when the package did not run, restored when it ran and
// failed (or the failure to restore them said); nothing restarts.
TEST(InstallAndRestartStops, EachStopEndsWithItsMessageLogAndLeftovers) {
    // None means there is no key before or after. Kept means the stored key is left untouched.
    // Deleted means it was removed at start and could not be written back. Restored means it was
    // written back after a failed package. Kept and Restored both expect the stored InstallDir and
    // ExeType.
    enum class Settings { None, Kept, Deleted, Restored };
    struct Stop {
        const char* name;
        // Seeds the machine before the run. Every row gives one, because it is called without a
        // check.
        std::function<void(test::Machine&)> prepare;
        std::vector<std::u16string> arguments;
        // Process exit code of the run. exitcode::success appears only when the user declines, and
        // anotherInstallationRunning only for a package that exits 1618.
        int exitCode;
        std::string console;  // after "not installed"
        std::optional<BoxStyle> box;  // the one box of the run, if any
        std::string logTail;
        bool wholeLog;  // logTail is the whole run log
        Settings settings;
        // Whether exactly one launch is expected. Otherwise none is.
        bool packageRan;
        // Whether the RunOnce second-run value is expected afterwards. It is false in every row,
        // so no stop schedules a second run.
        bool runOnceLeft;
        std::vector<BoxAnswer> answers = {};  // the confirmation's, before the stop's own box
        std::vector<std::string> trace = {};  // first word of each trace entry, when given
    };
    // The same console text for a missing package and for each package that cannot be used. Only
    // the log line gives the reason.
    const std::string notFound = "V01L11 installer cannot be found.\nkivo_server_install.exe stop run.\n";
    // Console text for stored settings that cannot be loaded. The partial row uses it, and the
    // unreadable row spells the same text out.
    const std::string storedUnreadable =
        "The stored settings cannot be read, or are incomplete (see the run log).\nV01L11 has not been "
        "installed.\nAbnormal end.\n";
    // "C:\" (3) plus 240 f's, one backslash and "qdal0111_dr_64.exe" (18) makes 3 + 240 + 1 + 18 =
    // 262 characters, the length the log reports.
    const std::u16string longFolder = u"C:\\" + std::u16string(240, u'f') + u"\\";
    // The settings read back once they went back: only what was stored.
    const std::string restoredReadBack =
        "Verify Installation Info\nGUILang : 1041\nLocation : D:\\Apps\\Server\\\nType : Standalone\n";
    const auto stored = [](test::Machine& m) { StoreSettings(m.platform); };
    // Makes a prepare that adds the package, the stored settings when asked, and the one script.
    // The script is copied into the lambda, so each row keeps its own.
    const auto packageRuns = [](sim::ProcessScript script, bool storedBefore) {
        return [=](test::Machine& m) {
            test::AddProgram(m.platform, package);
            if (storedBefore) StoreSettings(m.platform);
            m.platform.processScripts = {script};
        };
    };
    // Takes packageRuns by reference. This works because the table is built inside the same scope.
    const auto packageExits = [&](std::uint32_t code, bool storedBefore) {
        return packageRuns(Exits(code), storedBefore);
    };
    // Log openings: loaded when the settings were read back, storedInstall when they then became
    // the Install line, and quietInstall for a /Q run with nothing stored.
    const std::string loaded = "No installed module\n" + std::string(storedReadBack);
    const std::string storedInstall = loaded + "Install : " + storedParameters + "\n";
    const std::string quietInstall = "No installed module\nInstall : /s /v\"/qn\"\n";
    // For example, abnormalEnd(1603) gives the start line followed by "V01L11 install abnormal
    // end(1603)".
    const auto abnormalEnd = [](int code) {
        return std::string(start) + "V01L11 install abnormal end(" + std::to_string(code) + ")\n";
    };
    const std::vector<Stop> stops = {
        {"no package beside the program", stored, {}, exitcode::stopped, notFound, BoxStyle::ErrorOk,
         "No installed module\nGUILang : 1041\nLocation : D:\\Apps\\Server\\\nType : Standalone\n"
         "No installer in C:\\setup\n",
         true, Settings::Kept, false, false},
        // A package that is there but cannot be started stops the run before
        // any choice: a folder would open a file window and the wait never end.
        {"a folder of the other type",
         [](test::Machine& m) {
             test::AddProgram(m.platform, package);
             // Folders named like the other type's package. The 64-bit one is examined and refused
             // as a folder, so the run stops even though the dr package is a usable program.
             m.platform.AddDirectory(u"C:\\setup\\qdal0111_mg_64.exe");
             m.platform.AddDirectory(u"C:\\setup\\qdal0111_mg_32.exe");  // another Windows's: not looked at
             StoreSettings(m.platform);
         },
         {}, exitcode::stopped, notFound, BoxStyle::ErrorOk,
         "No installed module\nInstaller qdal0111_mg_64.exe cannot be used : it is a folder\n", true, Settings::Kept,
         false, false},
        {"an empty package",
         [](test::Machine& m) {
             // A file that exists but holds no bytes is refused as empty before anything is
             // started.
             m.platform.AddFile(package, "");
             StoreSettings(m.platform);
         },
         {}, exitcode::stopped, notFound, BoxStyle::ErrorOk,
         "No installed module\nInstaller qdal0111_dr_64.exe cannot be used : it is empty\n", true, Settings::Kept,
         false, false},
        {"a package of the other type that cannot be read",
         [](test::Machine& m) {
             test::AddProgram(m.platform, package);
             test::AddProgram(m.platform, u"C:\\setup\\qdal0111_mg_64.exe");
             // A read fault with code 32 on the other type's package. It is logged as "cannot be
             // read(32)" and stops the run even with /D given, and with /Q no box is shown.
             m.platform.AddFault(sim::SimCall::ReadFileStart, u"C:\\setup\\qdal0111_mg_64.exe", 32);
         },
         {u"/Q", u"/D"}, exitcode::stopped, notFound, std::nullopt,
         "No installed module\nInstaller qdal0111_mg_64.exe cannot be used : it cannot be read(32)\n", true,
         Settings::None, false, false},
        {"a package that is no program",
         [](test::Machine& m) {
             // Four bytes that do not make a Windows program, so the file is refused before any
             // start.
             m.platform.AddFile(package, "PK\x03\x04");
             StoreSettings(m.platform);
         },
         {u"/Q"}, exitcode::stopped, notFound, std::nullopt,
         "No installed module\nInstaller qdal0111_dr_64.exe cannot be used : it is not a Windows program\n", true,
         Settings::Kept, false, false},
        {"an over-long path",
         [&](test::Machine& m) {
             // The program folder is moved so the package path is 262 characters long, as counted
             // above.
             m.app.programFolder = longFolder;
             test::AddProgram(m.platform, longFolder + u"qdal0111_dr_64.exe");
             StoreSettings(m.platform);
         },
         {}, exitcode::stopped, notFound, BoxStyle::ErrorOk,
         "No installed module\nInstaller qdal0111_dr_64.exe cannot be used : its path is 262 characters long\n", true,
         Settings::Kept, false, false},
        // Settings that are stored but cannot be read must not be replaced by
        // the package's defaults and then deleted: the run stops, the key stays.
        {"stored settings unreadable",
         [](test::Machine& m) {
             test::AddProgram(m.platform, package);
             StoreSettings(m.platform);
             // OpenKey on the upgrade key fails with access denied and is logged as failed(5). The
             // run stops before anything could delete the key.
             m.platform.AddFault(sim::SimCall::OpenKey, upgradeInfoKeyPath, winerror::AccessDenied);
         },
         {u"/Q"}, exitcode::stopped,
         "The stored settings cannot be read, or are incomplete (see the run log).\nV01L11 has not been installed.\nAbnormal end.\n", std::nullopt,
         "No installed module\nRead upgrade info failed(5)\n", true, Settings::Kept, false, false},
        // Half a record would install with defaults for the rest, then
        // delete the rest for good: it stops, and the key stays as it is.
        {"stored settings partial",
         [](test::Machine& m) {
             test::AddProgram(m.platform, package);
             StoreSettings(m.platform);
             // A fourth value makes the record partial. The read-back lists it, then every value
             // still missing, and the run stops instead of filling in defaults. Only the tail of
             // the log is compared.
             m.platform.SetRegistryDword(RegistryRoot::CurrentUser, RegistryView::Bits32, upgradeInfoKeyPath,
                                         u"UpdateMode", 1);
         },
         {u"/Q"}, exitcode::stopped, storedUnreadable, std::nullopt,
         "GUILang : 1041\nLocation : D:\\Apps\\Server\\\nType : Standalone\nUpdateMode : 1\n"
         "Missing value ClipboardLinkDisable\nMissing value LocalUseDsiable\nMissing value BllackOutDisable\n"
         "Missing value RemotePrintDisable\nMissing value VirtualAudioDisable\nMissing value USBRedirectEnable\n"
         "Missing value SmartCard\nMissing value SimpleSignOn\nMissing value UpdateUrl\n"
         "Missing value UpdateWeek\nMissing value UpdateTime\n",
         false, Settings::Kept, false, false},
        {"server type needed under /Q",
         [](test::Machine& m) {
             test::AddProgram(m.platform, package);
             // Two package types and /Q with no type chosen, so the run cancels without asking.
             // Nothing is stored, so the settings are None.
             test::AddProgram(m.platform, u"C:\\setup\\qdal0111_mg_64.exe");
         },
         {u"/Q"}, exitcode::stopped, "Cancel the installation of V01L11.\nkivo_server_install.exe end.\n", std::nullopt,
         "No installed module\n", true, Settings::None, false, false},
        // A package that fails gets no restart; settings loaded in this run go back.
        {"package fails, settings restored", packageExits(1603, true), {u"/Q"}, exitcode::stopped,
         std::string(start) + "V01L11 install abnormal end(1603)\n", std::nullopt,
         "Install exit code : 1603\nRestore upgrade info.\n" + restoredReadBack, false, Settings::Restored, true,
         false},
        {"package fails, nothing stored", packageExits(1602, false), {u"/Q"}, exitcode::stopped,
         std::string(start) + "V01L11 install abnormal end(1602)\n", std::nullopt, "Install exit code : 1602\n", false,
         Settings::None, true, false},
        // A restore that fails after a failed package is said as a failure,
        // never as done.
        {"restore fails",
         [](test::Machine& m) {
             test::AddProgram(m.platform, package);
             StoreSettings(m.platform);
             // The run exits 1603, and the fault is added only from onRun while the package runs.
             // The key was already deleted at start, so only the later CreateKey for the restore
             // fails and the settings end Deleted.
             sim::ProcessScript failing = Exits(1603);
             // m is a reference parameter of this lambda. The platform is taken as a pointer and
             // copied into onRun so the fault can be added when the script runs.
             sim::SimPlatform* platform = &m.platform;
             failing.onRun = [=] {
                 platform->AddFault(sim::SimCall::CreateKey, upgradeInfoKeyPath, winerror::AccessDenied);
             };
             m.platform.processScripts = {failing};
         },
         {u"/Q"}, exitcode::stopped,
         std::string(start) + "V01L11 install abnormal end(1603)\n" + notRestored,
         std::nullopt, "Install exit code : 1603\nRestore upgrade info failed(5)\n", false, Settings::Deleted, true,
         false},
        {"installation declined", packageExits(0, true), {}, exitcode::success, declined, BoxStyle::InformationOk,
         loaded + "Cancel Installation by user\n", true, Settings::Kept, false, false, {BoxAnswer::No},
         {"box", "box"}},
        // A start that fails keeps the stored settings for the next run.
        {"start fails with an error", packageRuns(CallFails(winerror::FileNotFound, 2), true), {}, exitcode::stopped,
         abnormalEnd(2), std::nullopt, storedInstall + "Install cannot be started(2)\n", true, Settings::Kept, true,
         false, {BoxAnswer::Yes}, {"box", "launch"}},
        {"start fails without an error: the instance", packageRuns(CallFails(0, 31), false), {u"/Q"},
         exitcode::stopped, abnormalEnd(31), std::nullopt, quietInstall + "Install cannot be started(31)\n", true,
         Settings::None, true, false, {}, {"launch"}},
        {"start fails with nothing to tell", packageRuns(CallFails(0, 0), false), {u"/Q"}, exitcode::stopped,
         abnormalEnd(1), std::nullopt, quietInstall + "Install cannot be started(1)\n", true, Settings::None, true,
         false, {}, {"launch"}},
        {"start reports a small instance", packageRuns(Instance(32), true), {}, exitcode::stopped, abnormalEnd(32),
         std::nullopt, storedInstall + "Install cannot be started(32)\n", true, Settings::Kept, true, false,
         {BoxAnswer::Yes}, {"box", "launch"}},
        {"start reports instance 0", packageRuns(Instance(0), false), {u"/Q"}, exitcode::stopped, abnormalEnd(1),
         std::nullopt, quietInstall + "Install cannot be started(1)\n", true, Settings::None, true, false, {},
         {"launch"}},
        {"package fails after a confirmation, settings restored", packageExits(1603, true), {}, exitcode::stopped,
         abnormalEnd(1603), std::nullopt,
         storedInstall + "Clear upgrade info.\nInstall exit code : 1603\nRestore upgrade info.\n" + restoredReadBack,
         true, Settings::Restored, true, false, {BoxAnswer::Yes}, {"box", "launch", "wait"}},
        {"package fails, quiet, nothing stored", packageExits(1602, false), {u"/Q"}, exitcode::stopped,
         abnormalEnd(1602), std::nullopt, quietInstall + "Clear upgrade info.\nInstall exit code : 1602\n", true,
         Settings::None, true, false, {}, {"launch", "wait"}},
        // Another installation in progress: the same stop, with the code that
        // deployment tools retry on. A start error of that number is no such answer.
        {"another installation in progress", packageExits(1618, true), {}, exitcode::anotherInstallationRunning,
         abnormalEnd(1618), std::nullopt,
         storedInstall + "Clear upgrade info.\nInstall exit code : 1618\nRestore upgrade info.\n" + restoredReadBack,
         true, Settings::Restored, true, false, {BoxAnswer::Yes}, {"box", "launch", "wait"}},
        {"start fails with 1618", packageRuns(CallFails(1618, 2), false), {u"/Q"}, exitcode::stopped,
         abnormalEnd(1618), std::nullopt, quietInstall + "Install cannot be started(1618)\n", true, Settings::None,
         true, false, {}, {"launch"}},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        test::Machine machine;
        sim::SimPlatform& platform = machine.platform;
        // The row's prepare runs first, then its confirmation answers are queued, so a prepare
        // never sets the answers.
        stop.prepare(machine);
        platform.boxAnswers.assign(stop.answers.begin(), stop.answers.end());

        EXPECT_EQ(RunInstallRoad(machine, stop.arguments), stop.exitCode);

        EXPECT_EQ(machine.Console(), notInstalled + stop.console);
        // No dialog, and no box but the confirmation and the stop's own.
        ASSERT_EQ(platform.boxes.size(), stop.answers.size() + (stop.box ? 1u : 0u));
        // Each answered confirmation is a Yes/No box. The stop's own box, when there is one, comes
        // last and carries the same text as the console after notInstalled.
        for (std::size_t confirmation = 0; confirmation < stop.answers.size(); ++confirmation) {
            EXPECT_EQ(platform.boxes[confirmation].style, BoxStyle::InformationYesNo);
        }
        if (stop.box) {
            EXPECT_EQ(platform.boxes.back().style, *stop.box);
            EXPECT_EQ(U8(platform.boxes.back().text), stop.console);
        }
        // An empty trace means none was given, so those rows skip the order check.
        if (!stop.trace.empty()) {
            std::vector<std::string> trace;
            for (const std::u16string& event : platform.trace) trace.push_back(U8(event.substr(0, event.find(u' '))));
            EXPECT_EQ(trace, stop.trace);
        }
        // A launch, when there was one, must open the package, with noUi following /Q as in the
        // success table.
        if (!platform.launches.empty()) {
            const StartRequest& launch = platform.launches[0];
            EXPECT_EQ(U8(launch.verb), "open");
            EXPECT_EQ(U8(launch.file), U8(package));
            EXPECT_EQ(launch.noUi, machine.commandLine->quiet);
        }
        const std::string log = machine.Log();
        // Rows whose log must match in full set wholeLog. The others only need the log to end with
        // logTail.
        if (stop.wholeLog) {
            EXPECT_EQ(log, LogLines(stop.logTail));
        } else {
            EXPECT_TRUE(log.ends_with(LogLines(stop.logTail))) << log;
        }
        // Shutdown is never logged on a stop.
        EXPECT_EQ(log.find("Shutdown"), std::string::npos);
        // Looking for "Restore upgrade info." with its CRLF matches the success line only.
        // "Restore upgrade info failed(5)" does not match, so only Restored rows pass.
        EXPECT_EQ(log.find("Restore upgrade info.\r\n") != std::string::npos, stop.settings == Settings::Restored);
        // No stop asks for a restart.
        EXPECT_EQ(platform.restartRequests, 0);

        EXPECT_EQ(platform.launches.size(), stop.packageRan ? 1u : 0u) << "the package ran";
        // The key exists after the run only when the settings were Kept or Restored, never for
        // None or Deleted.
        EXPECT_EQ(KeyExists(platform), stop.settings == Settings::Kept || stop.settings == Settings::Restored);
        if (stop.settings == Settings::Kept || stop.settings == Settings::Restored) {
            ExpectTheStoredSettingsBack(platform);
        }
        // The RunOnce second-run value must be present only where runOnceLeft is true.
        EXPECT_EQ(platform.RegistryString(RegistryRoot::CurrentUser, RegistryView::Bits32, runOnceKeyPath,
                                          secondRunValueName)
                      .has_value(),
                  stop.runOnceLeft);
    }
}

// A failed package gets back what the key held, and nothing that the record
// only defaulted: a server type written in place of none would decide the
// retry without asking. Half a record is never left behind.
TEST(InstallPackageRestore, WritesBackWhatTheKeyHeldOrNothing) {
    constexpr auto hkcu = RegistryRoot::CurrentUser;
    constexpr auto view32 = RegistryView::Bits32;
    // Value names in the order the key holds them after a whole write. They match the
    // UpgradeKeySave order in FootprintTest, and the mark is not among them.
    const std::vector<std::string> wholeRecord = {
        "GUILang", "InstallDir", "ExeType", "ClipboardLinkDisable", "LocalUseDsiable", "BllackOutDisable",
        "RemotePrintDisable", "VirtualAudioDisable", "USBRedirectEnable", "SimpleSignOn", "SmartCard",
        "UpdateMode", "UpdateUrl", "UpdateWeek", "UpdateTime"};
    // Writes the UninstallReported mark and, when given, InstallDir alone. No server type is
    // stored.
    const auto markAnd = [](std::optional<std::u16string> folder) {
        return [=](sim::SimPlatform& p) {
            p.SetRegistryDword(hkcu, view32, upgradeInfoKeyPath, uninstallReportedValueName, 1);
            if (folder) p.SetRegistryString(hkcu, view32, upgradeInfoKeyPath, u"InstallDir", *folder);
        };
    };
    // A whole record from an earlier direct release, plus the mark. The ASSERT inside the lambda
    // returns only from the lambda.
    const auto whole = [](sim::SimPlatform& p) {
        ASSERT_TRUE(test::CarriedFrom(test::EarlierDirectRelease()).Write(p));
        p.SetRegistryDword(hkcu, view32, upgradeInfoKeyPath, uninstallReportedValueName, 1);
    };
    struct Case {
        const char* name;
        std::function<void(sim::SimPlatform&)> store;
        std::vector<sim::Fault> faultsWhileRunning;  // added while the package runs
        std::optional<std::vector<std::string>> keyAfter;  // none: no key
        std::string logTail;
        // Whether the console ends with notRestored.
        bool said223;
    };
    // The mark itself is never restored. A folder alone comes back without ExeType, and the mark
    // alone makes no key. A failed write removes what was written, unless the delete fails too:
    // then the first nine values stay, up to the failed SimpleSignOn.
    const std::vector<Case> cases = {
        {"a whole record, without the mark", whole, {}, wholeRecord,
         "Restore upgrade info.\n" + std::string(test::earlierReleaseReadBack), false},
        {"a folder and the mark: the folder only, no server type", markAnd(u"D:\\Apps"), {},
         std::vector<std::string>{"InstallDir"},
         "Restore upgrade info.\nVerify Installation Info\nLocation : D:\\Apps\n", false},
        {"the mark only: no key made", markAnd(std::nullopt), {}, std::nullopt, "Install exit code : 1603\n", false},
        {"a write fails partway: what was written goes", whole,
         {{sim::SimCall::SetValue, u"SimpleSignOn", winerror::AccessDenied}}, std::nullopt,
         "Restore upgrade info failed(5)\n", true},
        {"the key cannot be made", whole, {{sim::SimCall::CreateKey, u"", winerror::AccessDenied}}, std::nullopt,
         "Restore upgrade info failed(5)\n", true},
        // Half a record stays only when it cannot be deleted either: the log
        // says so, and the next run stops on it (222) instead of using it.
        {"a write and the delete fail", whole,
         {{sim::SimCall::SetValue, u"SimpleSignOn", winerror::AccessDenied},
          {sim::SimCall::DeleteKey, u"", winerror::AccessDenied}},
         std::vector<std::string>(wholeRecord.begin(), wholeRecord.begin() + 9),
         "Restore upgrade info failed(5)\nDelete upgrade info failed(5)\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine machine;
        sim::SimPlatform& platform = machine.platform;
        test::AddProgram(platform, package);
        // Both package types are present, and the run below passes /D with /Q. The "server type
        // needed under /Q" stop shows that /Q alone cancels here.
        test::AddProgram(platform, u"C:\\setup\\qdal0111_mg_64.exe");
        c.store(platform);
        sim::ProcessScript failing = Exits(1603);
        // Faults are added from onRun, so the read and the delete at start succeed and only the
        // restore meets them. Capturing by reference works because the run ends within this
        // iteration.
        failing.onRun = [&platform, &c] {
            for (const sim::Fault& fault : c.faultsWhileRunning) platform.AddFault(fault.call, fault.target, fault.code);
        };
        platform.processScripts = {failing};

        // Every case ends as a stop after a single launch, whatever happens to the restore.
        EXPECT_EQ(RunInstallRoad(machine, {u"/Q", u"/D"}), exitcode::stopped);

        ASSERT_EQ(platform.launches.size(), 1u);
        EXPECT_TRUE(machine.Log().ends_with(LogLines(c.logTail))) << machine.Log();
        EXPECT_EQ(machine.Console().ends_with(notRestored), c.said223) << machine.Console();
        // An ASSERT, so the value names are read only when the key is meant to exist.
        ASSERT_EQ(KeyExists(platform), c.keyAfter.has_value());
        if (c.keyAfter) {
            std::vector<std::string> names;
            // Names are compared in the order the platform returns them, so the restore must write
            // them in record order.
            for (const auto& name : platform.RegistryValueNames(hkcu, view32, upgradeInfoKeyPath)) {
                names.push_back(U8(name));
            }
            EXPECT_EQ(names, *c.keyAfter);
        }
    }
}

}  // namespace
}  // namespace kivo
