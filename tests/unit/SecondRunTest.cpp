// The second run's command: which commands are this program's, and that the
// stops of the upgrade road clear only those.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RunFlow.h"
#include "core/Footprint.h"
#include "secondrun/SecondRun.h"
#include "secondrun/ThisProgramsCommand.h"
#include "tests/unit/TestSupport.h"
#include "tests/unit/UpgradeTestSupport.h"
#include "tests/unit/WholeRunMachines.h"

namespace kivo {
namespace {

using test::U8;

// Short aliases for the registry roots and the 32-bit view used below.
constexpr auto hkcu = RegistryRoot::CurrentUser;
constexpr auto hklm = RegistryRoot::LocalMachine;
constexpr auto view32 = RegistryView::Bits32;

// ProgramPartOf splits the first argument as Windows does: leading blanks and tabs are skipped,
// quotes enclose the program and an unclosed quote runs to the end; IsThisProgramsCommand then
// requires the program's file name to match in full, in any letter case.
TEST(SecondRunCommand, TheProgramPartIsSplitAsWindowsSplitsTheFirstArgument) {
    struct Case {
        std::u16string command;
        std::u16string programPart;
        bool thisProgram;
    };
    // The cases include forward slashes, which are still accepted; a name with ".bak" after it; a
    // folder of this program's name; and an empty quoted program, all of which are not a match.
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

// The RunOnce value and the task are the launcher's by their names: every
// removal takes them whatever they hold. PostRebootProc is shared with the
// product: it goes only when its program, in its long form, has this
// program's file name, and an unquoted program is the first candidate that
// CreateProcessW would find.
TEST(SecondRunCommand, EachPlaceIsRemovedByNameOnlyTheSharedOneByProgram) {
    // A case gives the registered command and says whether the shared PostRebootProc value must be
    // removed.
    struct Case {
        const char* name;
        std::u16string command;
        bool postRebootProcRemoved;
        std::u16string plantedProgram = {};  // a file that a candidate may find first
    };
    const std::vector<Case> cases = {
        {"this program", u"\"C:\\setup\\kivo_server_install.exe\"  \"/Q\"", true},
        {"renamed launcher", u"\"C:\\setup\\setup.exe\"  \"/Q\"", false},
        {"8.3 name", u"\"C:\\PROGRA~1\\KIVOLA~1\\KIVO_S~1.EXE\"  \"/Q\"", true},
        {"8.3 name, unquoted", u"C:\\setup\\KIVO_S~1.EXE /Q", true},
        {"8.3 name of another program", u"\"C:\\PROGRA~1\\KIVO\\KIVOPO~1.EXE\" /finish", false},
        {"unquoted with blanks", u"C:\\Program Files\\Kivo Launcher\\kivo_server_install.exe \"/Q\"", true},
        {"unquoted with blanks, an earlier candidate found first",
         u"C:\\Program Files\\Kivo Launcher\\kivo_server_install.exe \"/Q\"", false, u"C:\\Program.exe"},
        {"unquoted without the extension", u"C:\\Program Files\\Kivo Launcher\\kivo_server_install /Q", true},
        {"\\\\?\\ prefix", u"\"\\\\?\\C:\\setup\\kivo_server_install.exe\" \"/Q\"", true},
        {"\\\\?\\ prefix and 8.3 name", u"\\\\?\\C:\\PROGRA~1\\KIVOLA~1\\KIVO_S~1.EXE /Q", true},
        {"relative path", u"..\\setup\\.\\KIVO_S~1.EXE /Q", true},
        {"relative path that leaves this program's name", u"\"kivo_server_install.exe\\..\\setup.exe\" /Q", false},
        {"unclosed quote", u"\"C:\\setup\\kivo_server_install.exe", true},
        {"unclosed quote over the arguments", u"\"C:\\setup\\kivo_server_install.exe /Q", false},
        {"a folder of this program's name", u"\"C:\\kivo_server_install.exe\\other.exe\"", false},
        {"foreign command", u"\"C:\\Program Files\\KIVO\\kivoPostFix.exe\" /finish", false},
        {"foreign command naming this program", u"cmd.exe /c \"C:\\setup\\kivo_server_install.exe\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine machine;
        sim::SimPlatform& platform = machine.platform;
        // Real files let the check resolve 8.3 names to long names and follow the candidates of an
        // unquoted command.
        platform.AddFile(u"C:\\setup\\kivo_server_install.exe", "program");
        platform.AddFile(u"C:\\setup\\setup.exe", "program");
        platform.AddFile(u"C:\\Program Files\\Kivo Launcher\\kivo_server_install.exe", "program");
        platform.AddFile(u"C:\\Program Files\\KIVO\\kivoPostFix.exe", "product");
        // Short names for the program, its folders and the product's program, so that 8.3 forms
        // can be turned back into long ones.
        platform.SetShortName(u"C:\\setup\\kivo_server_install.exe", u"KIVO_S~1.EXE");
        platform.SetShortName(u"C:\\Program Files", u"PROGRA~1");
        platform.SetShortName(u"C:\\Program Files\\Kivo Launcher", u"KIVOLA~1");
        platform.SetShortName(u"C:\\Program Files\\Kivo Launcher\\kivo_server_install.exe", u"KIVO_S~1.EXE");
        platform.SetShortName(u"C:\\Program Files\\KIVO\\kivoPostFix.exe", u"KIVOPO~1.EXE");
        // A planted program found at an earlier blank would be the one CreateProcessW starts, so
        // the command is no longer this program's.
        if (!c.plantedProgram.empty()) platform.AddFile(c.plantedProgram, "planted");
        platform.SetRegistryString(hkcu, view32, runOnceKeyPath, secondRunValueName, c.command);
        // A value of another name in the same RunOnce key, with the same command, must survive:
        // removal goes by name only.
        platform.SetRegistryString(hkcu, view32, runOnceKeyPath, u"OtherProduct", c.command);
        platform.SetRegistryString(hklm, view32, productSettingsKeyPath, postRebootProcValueName, c.command);
        // The task's program is the command's program part, so the task is removed even when that
        // program is another one.
        platform.AddScheduledTask(secondRunTaskFolder, secondRunTaskName,
                                  {u"<Task/>", true, std::u16string(ProgramPartOf(c.command)), u"/Q"});

        // Takes the RunOnce value, the shared value when it names this program, and the task, in
        // that order.
        RemoveAnyRunOnce(machine.app);

        EXPECT_FALSE(platform.RegistryValue(hkcu, view32, runOnceKeyPath, secondRunValueName));
        EXPECT_EQ(platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName), nullptr);
        EXPECT_EQ(platform.RegistryValue(hklm, view32, productSettingsKeyPath, postRebootProcValueName).has_value(),
                  !c.postRebootProcRemoved);
        EXPECT_EQ(U8(*platform.RegistryString(hkcu, view32, runOnceKeyPath, u"OtherProduct")), U8(c.command));
        // The log shows each removal in turn, and "Remove PostRebootProc" only when the shared
        // value went.
        EXPECT_EQ(machine.Log(), test::LogLines(std::string("Remove RunOnce\n") +
                                                (c.postRebootProcRemoved ? "Remove PostRebootProc\n" : "") +
                                                "Remove task\n"));
    }
}

// CreateProcessW's own example: an unquoted program with blanks is tried at
// each blank in turn, with ".exe" added where the name has no extension.
TEST(SecondRunCommand, AnUnquotedProgramHasACandidateAtEachBlank) {
    const std::vector<std::string> expected = {
        "c:\\program.exe", "c:\\program files\\sub.exe", "c:\\program files\\sub dir\\program.exe",
        "c:\\program files\\sub dir\\program name.exe"};
    std::vector<std::string> candidates;
    // Leading and trailing blanks are ignored; each inner blank ends one candidate, and ".exe" is
    // added to a name that has no extension.
    for (const std::u16string& c : ProgramCandidatesOf(u"  c:\\program files\\sub dir\\program name ")) {
        candidates.push_back(U8(c));
    }
    EXPECT_EQ(candidates, expected);
    // A quoted program gives only one candidate, with ".exe" added, whatever blanks it holds.
    EXPECT_EQ(ProgramCandidatesOf(u"\"C:\\a b\\x\"  /Q"), std::vector<std::u16string>{u"C:\\a b\\x.exe"});
    // Blanks alone give no candidate at all.
    EXPECT_TRUE(ProgramCandidatesOf(u"  ").empty());
}

// The release is still registered after an uninstall that reported success:
// the stop unregisters the second run, but the product's own post-restart
// command in the same place stays.
TEST(SecondRunCommand, AStopClearsOnlyThisProgramsCommand) {
    sim::SimPlatform platform;
    test::PrepareEarlierDirectRelease(platform);
    // The earlier release's product code is recorded as uninstalled while the release is still
    // registered, which is the state after an uninstall that reported success.
    platform.SetRegistryString(hklm, view32, launcherKeyPath, uninstalledProductCodeValueName,
                               test::EarlierDirectEdition().productCode);
    platform.SetRegistryString(hkcu, view32, runOnceKeyPath, secondRunValueName,
                               u"\"C:\\setup\\kivo_server_install.exe\"  \"/Q\"");
    // The product's own command in the shared place names another program, so it must not be
    // removed.
    const std::u16string productsOwn = u"\"C:\\Program Files\\KIVO\\kivoPostFix.exe\" /finish";
    platform.SetRegistryString(hklm, view32, productSettingsKeyPath, postRebootProcValueName, productsOwn);

    // The run stops with exit code 1.
    EXPECT_EQ(RunProgram(platform, {std::u16string(test::wholeRunProgramPath), u"/Q"}), 1);

    // The stop is logged and is followed straight away by the removal of the RunOnce value.
    const std::string stop = test::LogLines("Still installed after a reported uninstall\nRemove RunOnce\n");
    EXPECT_NE(test::RunLogFile(platform).find(stop), std::string::npos);
    EXPECT_FALSE(platform.RegistryValue(hkcu, view32, runOnceKeyPath, secondRunValueName));
    EXPECT_EQ(U8(*platform.RegistryString(hklm, view32, productSettingsKeyPath, postRebootProcValueName)),
              U8(productsOwn));
}

}  // namespace
}  // namespace kivo
