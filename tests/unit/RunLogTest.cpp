#include <gtest/gtest.h>

#include "app/RunLog.h"
#include "tests/unit/TestSupport.h"

namespace kivo {
namespace {

using test::U8;

class RunLogTest : public ::testing::Test {
protected:
    void TearDown() override { InitRunLog(platform, nullptr); }
    sim::SimPlatform platform;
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
        InitRunLog(platform, &c.programName);
        EXPECT_EQ(U8(runLog.logPath), c.logPath);
    }
}

TEST_F(RunLogTest, StaysOffWhenThePathCannotBeBuilt) {
    const std::u16string longest(248, u'a');  // %TEMP%\ + name + .log = 259 characters
    const std::u16string tooLong(249, u'a');
    platform.environment[u"TEMP"] = u"C:\\T";
    InitRunLog(platform, &longest);
    EXPECT_FALSE(runLog.logPath.empty());

    InitRunLog(platform, &tooLong);
    EXPECT_TRUE(runLog.logPath.empty());

    platform.environment[u"TEMP"] = u"C:\\" + std::u16string(250, u't');
    const std::u16string name = u"setup.exe";
    InitRunLog(platform, &name);
    EXPECT_TRUE(runLog.logPath.empty()) << "an expansion beyond 260 characters";

    platform.AddFault(sim::SimCall::ExpandEnvironment, u"", 8);
    InitRunLog(platform, &name);
    EXPECT_TRUE(runLog.logPath.empty());

    LogPrintf(u"dropped\n");
}

TEST_F(RunLogTest, WritesBeforeInitialisationOrWithoutANameLeaveNoFile) {
    LogPrintf(u"before\n");
    InitRunLog(platform, nullptr);
    LogPrintf(u"without a name\n");
    EXPECT_FALSE(platform.FileExists(test::runLogPath));
}

TEST_F(RunLogTest, LinesAreAppendedAsEightBitTextWithCrLf) {
    const std::u16string name = u"kivo_server_install.exe";
    InitRunLog(platform, &name);
    LogPrintf(u"use %s\n", std::u16string(u"qdal0111_dr_64.exe"));
    LogPrintf(u"GuiLang : 0x%x, week %d\n", 1041, -3);
    LogPrintf(u"Location : %s\n", std::u16string(u"C:\\Programme\\\u00e9\u65e5\u672c"));
    InitRunLog(platform, &name);  // a second run appends to the same file
    LogPrintf(u"========\n");
    EXPECT_EQ(test::RunLogFile(platform),
              "use qdal0111_dr_64.exe\r\n"
              "GuiLang : 0x411, week -3\r\n"
              "Location : C:\\Programme\\\xe9??\r\n"
              "========\r\n");
}

TEST_F(RunLogTest, AFileThatCannotBeOpenedDropsTheLineSilently) {
    platform.environment.erase(u"TEMP");
    const std::u16string name = u"kivo_server_install.exe";
    InitRunLog(platform, &name);
    EXPECT_EQ(U8(runLog.logPath), R"(%TEMP%\kivo_server_install.log)");
    LogPrintf(u"dropped\n");
    EXPECT_FALSE(platform.FileExists(u"C:\\setup\\%TEMP%\\kivo_server_install.log"));
}

}  // namespace
}  // namespace kivo
