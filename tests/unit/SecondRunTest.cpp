// The second run's command: which commands are this program's, and that the
// stops of the upgrade road clear only those.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RunFlow.h"
#include "core/Footprint.h"
#include "secondrun/ThisProgramsCommand.h"
#include "tests/unit/TestSupport.h"
#include "tests/unit/UpgradeTestSupport.h"
#include "tests/unit/WholeRunMachines.h"

namespace kivo {
namespace {

using test::U8;

constexpr auto hkcu = RegistryRoot::CurrentUser;
constexpr auto hklm = RegistryRoot::LocalMachine;
constexpr auto view32 = RegistryView::Bits32;

TEST(SecondRunCommand, TheProgramPartIsSplitAsWindowsSplitsTheFirstArgument) {
    struct Case {
        std::u16string command;
        std::u16string programPart;
        bool thisProgram;
    };
    const std::vector<Case> cases = {
        {u"\"C:\\setup\\kivo_server_install.exe\"  \"/Q\"", u"C:\\setup\\kivo_server_install.exe", true},
        {u"\"C:\\Program Files\\a b\\Kivo_Server_Install.EXE\"", u"C:\\Program Files\\a b\\Kivo_Server_Install.EXE",
         true},
        {u"C:\\kivoupdate\\kivo_server_install.exe \"/Q\"", u"C:\\kivoupdate\\kivo_server_install.exe", true},
        {u"  \tkivo_server_install.exe\t/Q", u"kivo_server_install.exe", true},
        {u"\"C:\\setup\\kivo_server_install.exe", u"C:\\setup\\kivo_server_install.exe", true},
        {u"C:/setup/kivo_server_install.exe", u"C:/setup/kivo_server_install.exe", true},
        {u"\"C:\\Program Files\\KIVO\\kivoPostFix.exe\" /finish", u"C:\\Program Files\\KIVO\\kivoPostFix.exe", false},
        {u"cmd.exe /c \"C:\\setup\\kivo_server_install.exe\"", u"cmd.exe", false},
        {u"C:\\setup\\kivo_server_install.exe.bak", u"C:\\setup\\kivo_server_install.exe.bak", false},
        {u"C:\\kivo_server_install.exe\\other.exe", u"C:\\kivo_server_install.exe\\other.exe", false},
        {u"\"\" kivo_server_install.exe", u"", false},
        {u"", u"", false},
    };
    sim::SimPlatform platform;
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.command));
        EXPECT_EQ(U8(ProgramPartOf(c.command)), U8(c.programPart));
        EXPECT_EQ(IsThisProgramsCommand(platform, c.command, u"kivo_server_install.exe"), c.thisProgram);
    }
}

// The release is still registered after an uninstall that reported success:
// the stop unregisters the second run, but the product's own post-restart
// command in the same place stays.
TEST(SecondRunCommand, AStopClearsOnlyThisProgramsCommand) {
    sim::SimPlatform platform;
    test::PrepareEarlierDirectRelease(platform);
    platform.SetRegistryString(hklm, view32, launcherKeyPath, uninstalledProductCodeValueName,
                               test::EarlierDirectEdition().productCode);
    platform.SetRegistryString(hkcu, view32, runOnceKeyPath, secondRunValueName,
                               u"\"C:\\setup\\kivo_server_install.exe\"  \"/Q\"");
    const std::u16string productsOwn = u"\"C:\\Program Files\\KIVO\\kivoPostFix.exe\" /finish";
    platform.SetRegistryString(hklm, view32, productSettingsKeyPath, postRebootProcValueName, productsOwn);

    EXPECT_EQ(RunProgram(platform, {std::u16string(test::wholeRunProgramPath), u"/Q"}), 1);

    const std::string stop = test::LogLines("Still installed after a reported uninstall\nRemove RunOnce\n");
    EXPECT_NE(test::RunLogFile(platform).find(stop), std::string::npos);
    EXPECT_FALSE(platform.RegistryValue(hkcu, view32, runOnceKeyPath, secondRunValueName));
    EXPECT_EQ(U8(*platform.RegistryString(hklm, view32, productSettingsKeyPath, postRebootProcValueName)),
              U8(productsOwn));
}

}  // namespace
}  // namespace kivo
