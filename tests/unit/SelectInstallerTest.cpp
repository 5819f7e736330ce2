/*
 * Drives SelectInstaller on a simulated machine and checks which setup package it picks, or
 * whether it stops. The inputs are command-line switches, a stored server type, the package files
 * beside the launcher and a scripted answer in the choice dialog. Each table row builds a fresh
 * test::Machine and plants package files, registry values, bitness, locale and dialog clicks on
 * its SimPlatform. It loads the stored settings and then chooses, in the order the install path
 * uses. The result is read back as a file name, none or cancelled, and the recorded dialogs,
 * console text and message boxes are checked. Further tests cover the dialog caption, the plain
 * dialog's default results and a stored key that lacks its server type.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CommandLine.h"
#include "core/Footprint.h"
#include "install/ModalDialog.h"
#include "install/SelectInstaller.h"
#include "install/SelectInstallerDialog.h"
#include "install/StoredSettings.h"
#include "packages/KivoInstaller.h"
#include "settings/KivoUpgradeInfo.h"
#include "tests/unit/TestSupport.h"

namespace kivo {
namespace {

using test::U8;

// The switch rows' results show that the M names are the Managed packages and the D names the
// Direct ones, each in a 32-bit and a 64-bit build.
constexpr char16_t M32[] = u"qdal0111_mg_32.exe";
constexpr char16_t M64[] = u"qdal0111_mg_64.exe";
constexpr char16_t D32[] = u"qdal0111_dr_32.exe";
constexpr char16_t D64[] = u"qdal0111_dr_64.exe";
// An internal Direct variant; the shipped catalogue has none, so the cases
// that need one add it.
constexpr char16_t DI64[] = u"qdal0111_dr_64_hv.exe";

// The results a row can expect besides a file name: none when no package is chosen, cancelled when
// the choice stops.
constexpr char none[] = "none";
constexpr char cancelled[] = "cancelled";

// What SayStop must produce: the console gets this text whenever the choice stops, and each
// message box carries it as its text.
constexpr char cancelText[] = "Cancel the installation of V01L11.\nkivo_server_install.exe end.\n";

// One scenario. With every field at its default the machine is 64-bit Windows with the 1033
// locale, and it has no switches, no stored key, no packages and no dialog.
struct Case {
    const char* name;
    std::vector<std::u16string> arguments = {};
    std::vector<std::u16string> present = {};
    std::optional<bool> storedDirect = std::nullopt;  // ExeType in the upgrade settings key
    // When true, the collection passed to SelectInstaller gets a DI64 row as a 64-bit Direct
    // package, which is what lets that file be chosen.
    bool internalRow = false;
    // The platform's bitness answer. false picks the 32-bit packages and true the 64-bit ones.
    // nullopt stands for a failed query and is treated like true, as FailedBitnessQueryMeans64Bit
    // expects.
    std::optional<bool> wow64 = true;
    // User locale. 1041 gets dialog template 104, and every other locale in the table gets 105.
    std::uint32_t lcid = 1033;
    std::optional<std::vector<int>> clicks = std::nullopt;  // none: the window cannot be created
    std::string expected = none;  // a file name, none or cancelled
    // Also decides whether a click script is queued. A row with a template but no clicks queues
    // nullopt, so the dialog fails to open.
    int dialogTemplate = 0;       // 0: no dialog
    // Expected message boxes. Only the interactive cancel shows one; the quiet cancel writes to
    // the console alone.
    int boxes = 0;
};

// Each row runs on its own fresh machine, so no row depends on another. In the switch rows the
// switch alone decides: when only the other type or bitness is present the result is none. Here /E
// picks the Managed package and /S the Direct one, as /M and /D do.
const std::vector<Case> cases = {
    // A switch decides, never falling back to the other type or bitness.
    {.name = "ManagedSwitchWithOnlyDirect", .arguments = {u"/M"}, .present = {D64}},
    {.name = "DirectSwitchWithOnlyManaged", .arguments = {u"/D"}, .present = {M64}},
    {.name = "ManagedSwitch", .arguments = {u"/M"}, .present = {M64, D64}, .expected = "qdal0111_mg_64.exe"},
    {.name = "DirectSwitch", .arguments = {u"/D"}, .present = {M64, D64}, .expected = "qdal0111_dr_64.exe"},
    {.name = "SwitchWinsOverStoredType", .arguments = {u"/E"}, .present = {M64, D64}, .storedDirect = true,
     .expected = "qdal0111_mg_64.exe"},
    {.name = "DirectSwitchFallsBackToInternal", .arguments = {u"/S"}, .present = {M64, DI64},
     .internalRow = true, .expected = "qdal0111_dr_64_hv.exe"},
    {.name = "ManagedSwitchOtherBitnessOnly", .arguments = {u"/M"}, .present = {M32}},
    // The stored server type decides, never the other type.
    {.name = "StoredDirectWithOnlyManaged", .present = {M32, M64}, .storedDirect = true},
    {.name = "StoredManaged", .present = {M64, D64}, .storedDirect = false, .expected = "qdal0111_mg_64.exe"},
    {.name = "StoredDirectFallsBackToInternal", .present = {M64, DI64}, .storedDirect = true,
     .internalRow = true, .expected = "qdal0111_dr_64_hv.exe"},
    // The packages present decide.
    {.name = "NothingPresent"},
    {.name = "OnlyDirect", .present = {D32, D64}, .expected = "qdal0111_dr_64.exe"},
    {.name = "OnlyManaged", .present = {M64}, .expected = "qdal0111_mg_64.exe"},
    {.name = "OnlyInternalDirect", .present = {DI64}, .internalRow = true, .expected = "qdal0111_dr_64_hv.exe"},
    {.name = "OnlyOtherBitness", .present = {M32, D32}},
    {.name = "FailedBitnessQueryMeans64Bit", .present = {M32, M64}, .wow64 = std::nullopt,
     .expected = "qdal0111_mg_64.exe"},
    {.name = "QuietWithOneType", .arguments = {u"/Q"}, .present = {D64}, .expected = "qdal0111_dr_64.exe"},
    // Both types present: the dialog asks.
    {.name = "DialogManaged", .present = {M64, D64}, .clicks = std::vector{managedButtonId},
     .expected = "qdal0111_mg_64.exe", .dialogTemplate = 105},
    {.name = "DialogDirectJapanese", .present = {M64, D64}, .lcid = 1041, .clicks = std::vector{directButtonId},
     .expected = "qdal0111_dr_64.exe", .dialogTemplate = 104},
    {.name = "DialogEnglishForOtherLocales", .present = {M64, D64}, .lcid = 2057,
     .clicks = std::vector{managedButtonId}, .expected = "qdal0111_mg_64.exe", .dialogTemplate = 105},
    {.name = "DialogOn32BitWindows", .present = {M32, D32, M64, D64}, .wow64 = false,
     .clicks = std::vector{directButtonId}, .expected = "qdal0111_dr_32.exe", .dialogTemplate = 105},
    {.name = "DialogWithInternalDirectManaged", .present = {M64, DI64}, .internalRow = true,
     .clicks = std::vector{managedButtonId}, .expected = "qdal0111_mg_64.exe", .dialogTemplate = 105},
    {.name = "DialogWithInternalDirectDirect", .present = {M64, DI64}, .internalRow = true,
     .clicks = std::vector{directButtonId}, .expected = "qdal0111_dr_64_hv.exe", .dialogTemplate = 105},
    {.name = "DialogOkMeansDirect", .present = {M64, D64}, .clicks = std::vector{1},
     .expected = "qdal0111_dr_64.exe", .dialogTemplate = 105},
    {.name = "DialogIgnoresOtherCommands", .present = {M64, D64}, .clicks = std::vector{1003, managedButtonId},
     .expected = "qdal0111_mg_64.exe", .dialogTemplate = 105},
    {.name = "DialogCannotOpenMeansDirect", .present = {M64, D64}, .expected = "qdal0111_dr_64.exe",
     .dialogTemplate = 105},
    {.name = "DialogCancelled", .present = {M64, D64}, .clicks = std::vector{2}, .expected = cancelled,
     .dialogTemplate = 105, .boxes = 1},
    {.name = "QuietNeverAsks", .arguments = {u"/Q"}, .present = {M64, D64}, .expected = cancelled},
};

using SelectInstallerTest = test::MachineTest;

TEST_F(SelectInstallerTest, ChoosesBySwitchStoredTypePresenceOrDialog) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine machine;
        sim::SimPlatform& platform = machine.platform;
        for (const std::u16string& file : c.present) test::AddProgram(platform, u"C:\\setup\\" + file);
        // ExeType is written as 1 for Direct and 0 for Managed. InstallDir is written beside it so
        // the test can also confirm the folder loads. Rows without storedDirect write no key at
        // all.
        if (c.storedDirect) {
            platform.SetRegistryDword(RegistryRoot::CurrentUser, RegistryView::Bits32, upgradeInfoKeyPath,
                                      u"ExeType", *c.storedDirect ? 1 : 0);
            platform.SetRegistryString(RegistryRoot::CurrentUser, RegistryView::Bits32, upgradeInfoKeyPath,
                                       u"InstallDir", u"D:\\Apps\\Server\\");
        }
        platform.wow64 = c.wow64;
        platform.userLcid = c.lcid;
        // A script is queued only when a dialog is expected. The checks at the end require that
        // rows without a template open no dialog.
        if (c.dialogTemplate != 0) platform.dialogScripts.push_back(c.clicks);

        CKivoInstallerCollection installers;
        if (c.internalRow) {
            installers.installers.emplace_back(SetupPackage{DI64, ServerType::Direct, WindowsBitness::Bits64, true});
        }
        const CCommandLine commandLine = machine.Arguments(c.arguments);

        // As the install road chooses: the stored settings loaded first.
        StoredSettings stored;
        // LoadStoredSettings returns false in every row, whether the key is absent or complete.
        // Because this is an ASSERT, the first row where it returns true ends the whole loop.
        ASSERT_FALSE(LoadStoredSettings(machine.app, stored));
        // SelectInstaller sees the stored type only through stored.serverType. The switches and
        // the quiet flag come from commandLine.
        const InstallerChoice choice = SelectInstaller(machine.app, installers, stored.serverType, commandLine);
        // SayStop writes the console line and any message box checked below; the choice itself
        // only records the stop.
        if (choice.stop) SayStop(machine.app, *choice.stop);

        // A stop outranks a package, and a stopped choice must also carry no package, which is
        // checked just below.
        const std::string outcome = choice.stop ? cancelled
                                    : choice.package == nullptr ? none
                                                                : U8(choice.package->fileName);
        EXPECT_EQ(outcome, c.expected);
        if (choice.stop) {
            EXPECT_EQ(choice.package, nullptr);
        }

        // Stored settings are loaded whatever decides.
        EXPECT_EQ(stored.loaded, c.storedDirect.has_value());
        EXPECT_EQ(U8(stored.record.installDir), c.storedDirect ? "D:\\Apps\\Server\\" : "");

        // Each dialog row opens exactly one dialog with the template for its locale, even the row
        // whose window cannot be created.
        if (c.dialogTemplate == 0) {
            EXPECT_TRUE(platform.dialogs.empty());
        } else {
            ASSERT_EQ(platform.dialogs.size(), 1u);
            EXPECT_EQ(platform.dialogs[0].templateId, c.dialogTemplate);
        }
        // The cancel text reaches the console for every cancelled row, quiet or not, and nothing
        // is written there otherwise.
        EXPECT_EQ(U8(platform.console), c.expected == cancelled ? cancelText : "");
        // Only DialogCancelled expects a box. Under /Q the stop is reported on the console alone.
        ASSERT_EQ(platform.boxes.size(), static_cast<std::size_t>(c.boxes));
        for (const sim::Box& box : platform.boxes) {
            EXPECT_EQ(U8(box.text), cancelText);
            EXPECT_EQ(U8(box.caption), "kivo_server_install.exe");
            EXPECT_EQ(box.style, BoxStyle::InformationOk);
        }
    }
}

// The dialog caption is the file name part of the launcher's module path, so a renamed launcher
// shows its own name. This test uses the fixture's platform, and moduleFileName is set before the
// app is built on it.
TEST_F(SelectInstallerTest, DialogCaptionIsTheLaunchersOwnName) {
    platform.moduleFileName = u"C:\\setup\\upgrade_v11.exe";
    CKivoServerInstallApp renamed(platform);
    test::AddProgram(platform, u"C:\\setup\\qdal0111_mg_64.exe");
    test::AddProgram(platform, u"C:\\setup\\qdal0111_dr_64.exe");
    platform.dialogScripts.push_back(std::vector{managedButtonId});

    CKivoInstallerCollection installers;
    // With no stored type, no switches and both 64-bit types present, the dialog must open; the
    // queued managed click closes it.
    SelectInstaller(renamed, installers, std::nullopt, test::ParseArguments({}));

    ASSERT_EQ(platform.dialogs.size(), 1u);
    EXPECT_EQ(U8(platform.dialogs[0].caption), "upgrade_v11.exe");
}

// The framework's own defaults, for a dialog without a command table.
TEST_F(SelectInstallerTest, PlainDialogEndsWithOkOrCancelAndFailsToOpenWithMinusOne) {
    // One DoModal run: the clicks to script, or nullopt for a window that cannot be created, and
    // the result expected.
    struct Run {
        std::optional<std::vector<int>> clicks;
        int expected;
    };
    // With no command table the managed button has no effect, so the 2 after it ends the dialog. A
    // run with no script makes DoModal return -1.
    for (const Run& run : std::vector<Run>{{std::vector{1}, 1},
                                           {std::vector{2}, 2},
                                           {std::vector{managedButtonId, 2}, 2},
                                           {std::nullopt, -1}}) {
        platform.dialogScripts.push_back(run.clicks);
        CModalDialog dialog(105);
        EXPECT_EQ(dialog.DoModal(platform), run.expected);
    }
}

// A key without "ExeType" (one holding only the uninstall mark, or written
// by hand) decides no server type: its default would pick the Managed package
// over a Direct installation. Its language and folder still load; one that
// holds feature values without "ExeType" is partial and not loaded at all.
TEST_F(SelectInstallerTest, AStoredKeyWithoutItsServerTypeDecidesNone) {
    // Both rows run under /Q. With both types present the choice would need the dialog, so it
    // stops. With only Direct present, that package is chosen, because the key's default type does
    // not turn the pick to Managed.
    struct Row {
        const char* name;
        std::vector<std::u16string> present;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"both types present: asked, and under /Q cancelled", {M64, D64}, cancelled},
        {"only Direct present", {D64}, U8(D64)},
    };
    for (const Row& row : rows) {
        for (const bool withFolder : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (withFolder ? ", with a folder" : ", mark only"));
            test::Machine machine;
            for (const std::u16string& file : row.present) test::AddProgram(machine.platform, u"C:\\setup\\" + file);
            // Only the uninstall mark is written, plus InstallDir in half of the runs; ExeType is
            // never written in this test.
            machine.platform.SetRegistryDword(RegistryRoot::CurrentUser, RegistryView::Bits32, upgradeInfoKeyPath,
                                              uninstallReportedValueName, 1);
            if (withFolder) {
                machine.platform.SetRegistryString(RegistryRoot::CurrentUser, RegistryView::Bits32,
                                                   upgradeInfoKeyPath, u"InstallDir", u"D:\\Apps");
            }
            CKivoInstallerCollection installers;
            const CCommandLine commandLine = machine.Arguments({u"/Q"});

            StoredSettings stored;
            ASSERT_FALSE(LoadStoredSettings(machine.app, stored));
            const InstallerChoice choice = SelectInstaller(machine.app, installers, stored.serverType, commandLine);

            EXPECT_EQ(choice.stop ? cancelled : U8(choice.package->fileName), row.expected);
            // The key counts as loaded with or without InstallDir, and a missing folder loads as
            // empty.
            EXPECT_TRUE(stored.loaded);
            EXPECT_EQ(U8(stored.record.installDir), withFolder ? "D:\\Apps" : "");
        }
    }
}

}  // namespace
}  // namespace kivo
