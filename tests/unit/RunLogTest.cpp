#include <gtest/gtest.h>

#include "core/RunLog.h"
#include "tests/unit/TestSupport.h"

namespace kivo {
namespace {

using test::U8;

class RunLogTest : public ::testing::Test {
protected:
    sim::SimPlatform platform;
    RunLog log{platform};
};

TEST_F(RunLogTest, IsNamedAfterTheProgramInTheTemporaryFolder) {
    struct Case {
        std::u16string programName;
        std::string logPath;
    };
    const std::vector<Case> cases = {
        {u"upgrade.exe", R"(C:\Users\admin\AppData\Local\Temp\upgrade.log)"},
        {u"setup", R"(C:\Users\admin\AppData\Local\Temp\setup.log)"},
        {u"kivo.server.install.exe", R"(C:\Users\admin\AppData\Local\Temp\kivo.server.install.log)"},
    };
    for (const Case& c : cases) {
        log.Open(c.programName);
        EXPECT_EQ(U8(log.Path()), c.logPath);
    }
}

// Only the temporary folder is expanded: the program's name is taken as it is.
TEST_F(RunLogTest, APercentSignInTheProgramNameIsNeverExpanded) {
    platform.environment[u"TEMP"] = u"C:\\T";
    platform.environment[u"X"] = u"expanded";
    platform.AddDirectory(u"C:\\T");
    log.Open(u"kivo %TEMP% %X% install.exe");
    EXPECT_EQ(U8(log.Path()), R"(C:\T\kivo %TEMP% %X% install.log)");
    log.Printf(u"line\n");
    EXPECT_EQ(platform.FileContents(u"C:\\T\\kivo %TEMP% %X% install.log"), "line\r\n");
}

TEST_F(RunLogTest, StaysOffWhenThePathCannotBeBuilt) {
    const std::u16string longest(248, u'a');  // %TEMP%\ + name + .log = 259 characters
    const std::u16string tooLong(249, u'a');
    platform.environment[u"TEMP"] = u"C:\\T";
    log.Open(longest);
    EXPECT_TRUE(log.IsOpen());

    log.Open(tooLong);
    EXPECT_FALSE(log.IsOpen());

    platform.environment[u"TEMP"] = u"C:\\" + std::u16string(250, u't');
    log.Open(u"setup.exe");
    EXPECT_FALSE(log.IsOpen()) << "an expansion beyond 260 characters";

    platform.AddFault(sim::SimCall::ExpandEnvironment, u"", 8);
    log.Open(u"setup.exe");
    EXPECT_FALSE(log.IsOpen());
    EXPECT_TRUE(log.Path().empty());

    log.Printf(u"dropped\n");
}

TEST_F(RunLogTest, WritesBeforeOpeningLeaveNoFile) {
    log.Printf(u"before\n");
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(platform.FileExists(test::runLogPath));
}

TEST_F(RunLogTest, LinesAreAppendedAsEightBitTextWithCrLf) {
    log.Open(u"kivo_server_install.exe");
    log.Printf(u"use %s\n", std::u16string(u"qdal0111_dr_64.exe"));
    log.Printf(u"GuiLang : 0x%x, week %d\n", 1041, -3);
    log.Printf(u"Location : %s\n", std::u16string(u"C:\\Programme\\\u00e9\u65e5\u672c"));
    RunLog secondRun(platform);  // a second run appends to the same file
    secondRun.Open(u"kivo_server_install.exe");
    secondRun.Printf(u"========\n");
    EXPECT_EQ(test::RunLogFile(platform),
              "use qdal0111_dr_64.exe\r\n"
              "GuiLang : 0x411, week -3\r\n"
              "Location : C:\\Programme\\\xe9??\r\n"
              "========\r\n");
}

TEST_F(RunLogTest, AFileThatCannotBeOpenedDropsTheLineSilently) {
    platform.environment.erase(u"TEMP");
    log.Open(u"kivo_server_install.exe");
    EXPECT_EQ(U8(log.Path()), R"(%TEMP%\kivo_server_install.log)");
    log.Printf(u"dropped\n");
    EXPECT_FALSE(platform.FileExists(u"C:\\setup\\%TEMP%\\kivo_server_install.log"));
}

}  // namespace
}  // namespace kivo
