/*
 * Checks where RunLog puts its file and how it writes lines, using a simulated platform for the
 * environment, folders, files and ownership. Open works out the path from the program's base name
 * and the expanded temporary folder, or, for a LocalSystem run, a protected folder under
 * ProgramData; Path, IsOpen and WhyNotSystemLog report the outcome. Printf then appends each
 * formatted line to that file as eight-bit text with CRLF endings, and drops the line when the log
 * is off or the file cannot be opened. Several RunLog objects on one platform append to the same
 * file.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Footprint.h"
#include "core/RunLog.h"
#include "tests/unit/TestSupport.h"

namespace kivo {
namespace {

using test::U8;

// Each test gets its own platform and a RunLog bound to it that is not yet open.
class RunLogTest : public ::testing::Test {
protected:
    sim::SimPlatform platform;
    RunLog log{platform};
};

TEST_F(RunLogTest, IsNamedAfterTheProgramsBaseNameInTheTemporaryFolder) {
    struct Case {
        std::u16string programBaseName;
        std::string logPath;
    };
    const std::vector<Case> cases = {
        {u"upgrade", R"(C:\Users\admin\AppData\Local\Temp\upgrade.log)"},
        {u"setup", R"(C:\Users\admin\AppData\Local\Temp\setup.log)"},
        {u"kivo.server.install", R"(C:\Users\admin\AppData\Local\Temp\kivo.server.install.log)"},
    };
    for (const Case& c : cases) {
        // Open is called again on the same object in each case; the path must follow the latest
        // base name.
        log.Open(c.programBaseName);
        // Dots inside the base name are kept and ".log" is still appended.
        EXPECT_EQ(U8(log.Path()), c.logPath);
    }
}

// Only the temporary folder is expanded: the program's name is taken as it is.
TEST_F(RunLogTest, APercentSignInTheProgramNameIsNeverExpanded) {
    platform.environment[u"TEMP"] = u"C:\\T";
    platform.environment[u"X"] = u"expanded";
    // The folder must exist for the Printf below to create the file.
    platform.AddDirectory(u"C:\\T");
    log.Open(u"kivo %TEMP% %X% install");
    EXPECT_EQ(U8(log.Path()), R"(C:\T\kivo %TEMP% %X% install.log)");
    // Printf interprets its format with %s and similar markers; this checks that the path's own
    // percent signs do not reach any expansion.
    log.Printf(u"line\n");
    EXPECT_EQ(platform.FileContents(u"C:\\T\\kivo %TEMP% %X% install.log"), "line\r\n");
}

TEST_F(RunLogTest, StaysOffWhenThePathCannotBeBuilt) {
    // The two names differ by one character, so the pair pins the exact length at which the path
    // is refused.
    const std::u16string longest(248, u'a');  // %TEMP%\ + name + .log = 259 characters
    const std::u16string tooLong(249, u'a');
    platform.environment[u"TEMP"] = u"C:\\T";
    log.Open(longest);
    EXPECT_TRUE(log.IsOpen());

    log.Open(tooLong);
    EXPECT_FALSE(log.IsOpen());

    // A 253-character folder plus "\setup.log" gives a 263-character path, so the log stays off
    // even for a short name.
    platform.environment[u"TEMP"] = u"C:\\" + std::u16string(250, u't');
    log.Open(u"setup");
    EXPECT_FALSE(log.IsOpen()) << "an expansion beyond 260 characters";

    // A failing environment expansion leaves the log off with an empty path.
    platform.AddFault(sim::SimCall::ExpandEnvironment, u"", 8);
    log.Open(u"setup");
    EXPECT_FALSE(log.IsOpen());
    EXPECT_TRUE(log.Path().empty());

    // Writing to a log that is off must do nothing.
    log.Printf(u"dropped\n");
}

TEST_F(RunLogTest, WritesBeforeOpeningLeaveNoFile) {
    log.Printf(u"before\n");
    EXPECT_FALSE(log.IsOpen());
    // Printf before Open creates no file, not even at the default location.
    EXPECT_FALSE(platform.FileExists(test::runLogPath));
}

TEST_F(RunLogTest, LinesAreAppendedAsEightBitTextWithCrLf) {
    log.Open(u"kivo_server_install");
    log.Printf(u"use %s\n", std::u16string(u"qdal0111_dr_64.exe"));
    // The %x marker gives lowercase hex, so 1041 is written as 0x411, and %d keeps the minus sign.
    log.Printf(u"GuiLang : 0x%x, week %d\n", 1041, -3);
    log.Printf(u"Location : %s\n", std::u16string(u"C:\\Programme\\\u00e9\u65e5\u672c"));
    // A second RunLog with the same base name opens the same file and adds to the end instead of
    // replacing it.
    RunLog secondRun(platform);  // a second run appends to the same file
    secondRun.Open(u"kivo_server_install");
    secondRun.Printf(u"========\n");
    // Characters with no eight-bit form come out as '?', while the accented letter keeps its
    // single byte 0xE9.
    EXPECT_EQ(test::RunLogFile(platform),
              "use qdal0111_dr_64.exe\r\n"
              "GuiLang : 0x411, week -3\r\n"
              "Location : C:\\Programme\\\xe9??\r\n"
              "========\r\n");
}

// A log only where somebody looks: an empty TEMP would put it at the root of
// the current drive, a relative one in the current folder.
TEST_F(RunLogTest, IsOnlyInAnAbsoluteTemporaryFolder) {
    struct Case {
        const char* name;
        std::optional<std::u16string> temp;  // none: TEMP unset, which stays "%TEMP%"
        std::string logPath;                 // empty: the log is off
    };
    const std::vector<Case> cases = {
        {"unset", std::nullopt, ""},
        {"empty", u"", ""},
        {"relative", u"Temp", ""},
        {"relative to the drive's root", u"\\Temp", ""},
        {"relative to a drive's current folder", u"D:Temp", ""},
        {"a drive alone", u"D:", ""},
        {"a drive's root", u"D:\\", R"(D:\\kivo_server_install.log)"},
        {"a folder", u"d:\\Temp", R"(d:\Temp\kivo_server_install.log)"},
        {"a share", u"\\\\server\\temp", R"(\\server\temp\kivo_server_install.log)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform machine;
        // The current folder and a Temp folder inside it are where a relative TEMP could resolve,
        // so the test can check that nothing was written there.
        machine.currentDirectory = u"D:\\work";
        machine.AddDirectory(u"D:\\work\\Temp");
        if (c.temp) machine.environment[u"TEMP"] = *c.temp;
        else machine.environment.erase(u"TEMP");
        RunLog runLog(machine);
        runLog.Open(u"kivo_server_install");
        EXPECT_EQ(U8(runLog.Path()), c.logPath);
        EXPECT_EQ(runLog.IsOpen(), !c.logPath.empty());

        runLog.Printf(u"line\n");
        // Only the cases where the log is off need the check that no file appeared in a place a
        // relative TEMP would point to.
        if (!c.logPath.empty()) continue;
        for (const char16_t* stray : {u"D:\\kivo_server_install.log", u"D:\\work\\kivo_server_install.log",
                                      u"D:\\work\\Temp\\kivo_server_install.log"}) {
            EXPECT_FALSE(machine.FileExists(stray)) << U8(stray);
        }
    }
}

TEST_F(RunLogTest, AFileThatCannotBeOpenedDropsTheLineSilently) {
    platform.environment[u"TEMP"] = u"C:\\NoSuchFolder";
    log.Open(u"kivo_server_install");
    // The path is accepted even though its folder is missing; the failure shows only when Printf
    // tries to open the file.
    EXPECT_EQ(U8(log.Path()), R"(C:\NoSuchFolder\kivo_server_install.log)");
    log.Printf(u"dropped\n");
    // The failed open loses the line without creating the folder or the file.
    EXPECT_FALSE(platform.FileExists(u"C:\\NoSuchFolder\\kivo_server_install.log"));
}

// A run as LocalSystem logs under ProgramData, in a folder that only SYSTEM
// and Administrators can change; a folder or file there that another account
// could have made or changed leaves the log in %TEMP%, which says why.
TEST(SystemRunLog, IsUnderProgramDataOnlyWhereNoOtherAccountCouldHavePutAnything) {
    const std::u16string folder = u"C:\\ProgramData\\kivo_server_install.logs";
    const std::u16string file = folder + u"\\kivo_server_install.log";
    const std::string temp = R"(C:\Users\admin\AppData\Local\Temp\kivo_server_install.log)";
    const std::u16string elsewhere = u"C:\\Users\\Public\\elsewhere";
    // Each case prepares the ProgramData location in one way and gives the log path, the reason
    // line and the old file content expected.
    struct Case {
        const char* name;
        std::function<void(sim::SimPlatform&)> prepare;
        std::string logPath;
        std::string whyNot;  // the run log's line, when it is not under ProgramData
        std::string before;  // what the file under ProgramData held before the run
    };
    const std::vector<Case> cases = {
        {"nothing there yet: made", [](sim::SimPlatform&) {}, U8(file), "", ""},
        {"made by an earlier run: appended to",
         [&](sim::SimPlatform& p) {
             // The platform helpers return 0 when they succeed, which these asserts require before
             // the run starts.
             ASSERT_EQ(p.CreateProtectedFolder(folder), 0u);
             p.AddFile(file, "earlier\r\n");
         },
         U8(file), "", "earlier\r\n"},
        {"a folder that a user made first",
         [&](sim::SimPlatform& p) { ASSERT_EQ(p.UserCreatesFolder(folder), 0u); }, temp,
         "Run log not in " + U8(folder) + " : owned by another account", ""},
        {"a file that a user made at the folder's name",
         [&](sim::SimPlatform& p) { ASSERT_EQ(p.UserCreatesFile(folder, "planted"), 0u); }, temp,
         "Run log not in " + U8(folder) + " : not a folder", ""},
        {"a user's junction at the folder's name",
         [&](sim::SimPlatform& p) {
             p.AddDirectory(elsewhere);
             ASSERT_EQ(p.UserCreatesLink(folder, elsewhere), 0u);
         },
         temp, "Run log not in " + U8(folder) + " : a link", ""},
        {"an Administrators' folder that users may write to",
         [&](sim::SimPlatform& p) {
             p.AddDirectory(folder);
             // This access list is not the one the protected folder gets, so the folder is refused
             // with "another access list" even though it exists.
             p.SetFolderAccessList(folder, u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1201bf;;;BU)");
         },
         temp, "Run log not in " + U8(folder) + " : another access list", ""},
        {"a log file planted by another account",
         [&](sim::SimPlatform& p) {
             ASSERT_EQ(p.CreateProtectedFolder(folder), 0u);
             p.AddFile(file, "planted");
             p.SetOwner(file, EntryOwner::Other);
         },
         temp, "Run log not in " + U8(file) + " : owned by another account", "planted"},
        {"a log file with a second name",
         [&](sim::SimPlatform& p) {
             ASSERT_EQ(p.CreateProtectedFolder(folder), 0u);
             p.AddFile(file, "linked");
             // A second hard link means the same file could be reached and changed through another
             // name, so it is refused.
             p.SetLinkCount(file, 2);
         },
         temp, "Run log not in " + U8(file) + " : more than one link", "linked"},
        {"the folder cannot be made",
         [&](sim::SimPlatform& p) { p.AddFault(sim::SimCall::CreateFolder, folder, winerror::AccessDenied); }, temp,
         "Run log not in " + U8(folder) + " : cannot be made(5)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform platform;
        platform.localSystem = true;
        // A LocalSystem run is the only kind that tries the ProgramData folder.
        c.prepare(platform);
        RunLog log(platform);

        log.Open(u"kivo_server_install");
        log.Printf(u"line\n");

        EXPECT_EQ(U8(log.Path()), c.logPath);
        EXPECT_EQ(U8(log.WhyNotSystemLog()), c.whyNot);
        // When ProgramData is used the line follows the earlier content; when the log falls back
        // to %TEMP% the new file holds only the line.
        EXPECT_EQ(platform.FileContents(log.Path()), (c.logPath == temp ? "" : c.before) + "line\r\n");
        if (c.logPath == temp) {
            EXPECT_EQ(platform.FileContents(file), c.before) << "what is there is never written to";
            EXPECT_FALSE(platform.FileExists(elsewhere + u"\\kivo_server_install.log")) << "never through a link";
        } else {
            // Both a newly made folder and a reused one end with the protected access list.
            EXPECT_EQ(U8(*platform.FolderAccessList(folder)), U8(protectedFolderAccessList));
        }
    }
}

// Any other account logs in %TEMP% as before, whatever is under ProgramData.
TEST(SystemRunLog, OtherAccountsLogInTheirTemporaryFolder) {
    sim::SimPlatform platform;
    RunLog log(platform);
    // A run that is not LocalSystem goes to %TEMP% without creating the ProgramData folder and
    // without a reason line.
    log.Open(u"kivo_server_install");
    EXPECT_EQ(U8(log.Path()), R"(C:\Users\admin\AppData\Local\Temp\kivo_server_install.log)");
    EXPECT_TRUE(log.WhyNotSystemLog().empty());
    EXPECT_FALSE(platform.FileExists(u"C:\\ProgramData\\kivo_server_install.logs"));
}

}  // namespace
}  // namespace kivo
