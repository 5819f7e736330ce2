// An uninstall is completed only by the restart after it: until then no run
// installs or uninstalls. The upgrade road marks the restart as pending with
// a volatile key, and every run looks for that key before it chooses a road.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/RunFlow.h"
#include "core/ExitCode.h"
#include "core/Footprint.h"
#include "core/RestartPending.h"
#include "tests/unit/TestSupport.h"
#include "tests/unit/UpgradeTestSupport.h"
#include "tests/unit/WholeRunMachines.h"

namespace kivo {
namespace {

using test::U8;

constexpr auto hklm = RegistryRoot::LocalMachine;
constexpr auto hkcu = RegistryRoot::CurrentUser;
constexpr auto view32 = RegistryView::Bits32;

const std::u16string programPath(test::wholeRunProgramPath);
const std::u16string mark(restartPendingKeyPath);
// The mark's stable parents: SOFTWARE\Halvorn\UpgradeLauncher and SOFTWARE\Halvorn.
const std::u16string markParent = mark.substr(0, mark.rfind(u'\\'));
const std::u16string companyKey = markParent.substr(0, markParent.rfind(u'\\'));

const std::string restartFirst =
    "The uninstallation of the earlier release is completed when Windows is restarted.\n"
    "Windows has not been restarted yet, so kivo_server_install.exe changed nothing.\n\nRestart Windows first.\n";
const std::string restartFirstJapanese =
    "旧バージョンのアンインストールは、Windowsの再起動で完了します。\n"
    "Windowsがまだ再起動されていないため、kivo_server_install.exeは何も変更していません。\n\n"
    "先にWindowsを再起動してください。\n";
const std::string stopLine =
    "Restart pending after an uninstall (HKLM\\SOFTWARE\\Halvorn\\UpgradeLauncher\\RestartPending): nothing "
    "changed\r\n";

// Every value that an upgrade keeps between its runs, and the earlier
// release's entry, by key and name.
std::map<std::string, std::vector<std::uint8_t>> WhatTheUpgradeKeeps(const sim::SimPlatform& platform) {
    std::map<std::string, std::vector<std::uint8_t>> values;
    const auto take = [&](RegistryRoot root, std::u16string_view key) {
        for (const std::u16string& name : platform.RegistryValueNames(root, view32, key)) {
            values[U8(key) + "\\" + U8(name)] = platform.RegistryValue(root, view32, key, name)->data;
        }
    };
    take(hkcu, upgradeInfoKeyPath);
    take(hkcu, runOnceKeyPath);
    take(hklm, productSettingsKeyPath);
    take(hklm, test::EarlierReleaseEntryPath());
    return values;
}

// The same command again before the restart, on both roads: with the earlier
// release still registered it would otherwise stop with 220 and clear the
// upgrade's mark and second run; with the release gone it would install too
// early. After the restart the upgrade goes on.
TEST(RestartPending, ARerunBeforeTheRestartChangesNothingOnEitherRoad) {
    struct Case {
        const char* name;
        bool registeredUntilRestart;  // the uninstaller leaves the entry to the restart
        bool quietRerun;
        std::uint32_t lcid;
    };
    const std::vector<Case> cases = {
        {"upgrade road: the release still registered", true, true, 1033},
        {"install road: the release already gone", false, true, 1033},
        {"install road, interactive, in Japanese", false, false, 1041},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform platform;
        test::PrepareEarlierDirectRelease(platform);
        const std::u16string entry = test::EarlierReleaseEntryPath();
        bool markedDuringTheUninstall = true;
        sim::ProcessScript uninstaller;
        uninstaller.onRun = [&] {
            markedDuringTheUninstall = platform.RegistryKeyExists(hklm, view32, mark);
            if (!c.registeredUntilRestart) platform.DeleteRegistryTree(hklm, view32, entry);
        };
        platform.processScripts = {uninstaller};

        ASSERT_EQ(RunProgram(platform, {programPath, u"/Q"}), exitcode::success);
        EXPECT_FALSE(markedDuringTheUninstall) << "marked once the uninstall reported success";
        EXPECT_TRUE(platform.RegistryKeyIsVolatile(hklm, view32, mark));
        EXPECT_TRUE(platform.RegistryKeyExists(hklm, view32, markParent));
        EXPECT_FALSE(platform.RegistryKeyIsVolatile(hklm, view32, markParent));

        const auto kept = WhatTheUpgradeKeeps(platform);
        platform.console.clear();
        platform.launches.clear();
        platform.restartRequests = 0;
        platform.userLcid = c.lcid;
        const std::size_t logStart = test::RunLogFile(platform).size();
        std::vector<std::u16string> rerun{programPath};
        if (c.quietRerun) rerun.push_back(u"/Q");

        EXPECT_EQ(RunProgram(platform, rerun), exitcode::restartRequired);

        EXPECT_TRUE(platform.launches.empty()) << "no uninstall, no package";
        EXPECT_EQ(platform.restartRequests, 0);
        EXPECT_EQ(WhatTheUpgradeKeeps(platform), kept);
        EXPECT_TRUE(platform.RegistryKeyExists(hklm, view32, mark));
        EXPECT_EQ(U8(platform.console), "kivo_server_install.exe start.\n" + restartFirst);
        const std::string log = test::RunLogFile(platform).substr(logStart);
        EXPECT_TRUE(log.ends_with(std::string(c.quietRerun ? "/Q " : "") + "\r\n" + stopLine)) << log;
        if (c.quietRerun) {
            EXPECT_TRUE(platform.boxes.empty());
        } else {
            ASSERT_EQ(platform.boxes.size(), 1u);
            EXPECT_EQ(U8(platform.boxes[0].text), restartFirstJapanese);
            EXPECT_EQ(platform.boxes[0].style, BoxStyle::InformationOk);
        }

        // The restart completes the uninstall and takes the mark; Windows
        // deletes the RunOnce value before it starts the second run.
        platform.SimulateRestart();
        platform.DeleteRegistryTree(hklm, view32, entry);
        platform.DeleteRegistryTree(hkcu, view32, runOnceKeyPath);
        EXPECT_FALSE(platform.RegistryKeyExists(hklm, view32, mark));

        EXPECT_EQ(RunProgram(platform, {programPath, u"/Q"}), exitcode::success);
        ASSERT_EQ(platform.launches.size(), 1u);
        EXPECT_EQ(U8(platform.launches[0].file), "C:\\setup\\qdal0111_dr_64.exe");
    }
}

// Without an uninstall since the last start there is no mark, so a first
// installation is never held; a mark that cannot be read holds nothing
// either. A stable key of that name, made by hand, holds every run until it
// is deleted, restart or not.
TEST(RestartPending, OnlyAMarkThatIsThereHoldsTheRun) {
    struct Case {
        const char* name;
        std::function<void(sim::SimPlatform&)> prepare;
        int exitCode;
        const char* logLine;  // after the header
    };
    const std::vector<Case> cases = {
        {"no mark", [](sim::SimPlatform&) {}, exitcode::success, "find an installed module\r\n"},
        {"a mark that cannot be read",
         [](sim::SimPlatform& p) {
             p.CreateVolatileRegistryKey(hklm, view32, mark);
             p.AddFault(sim::SimCall::OpenKey, mark, winerror::AccessDenied);
         },
         exitcode::success, "Check restart pending failed(5)\r\nfind an installed module\r\n"},
        {"a stable key of that name",
         [](sim::SimPlatform& p) {
             p.CreateRegistryKey(hklm, view32, mark);
             p.SimulateRestart();
         },
         exitcode::restartRequired, stopLine.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform platform;
        test::PrepareFirstInstallation(platform);
        c.prepare(platform);

        EXPECT_EQ(RunProgram(platform, {programPath, u"/Q"}), c.exitCode);

        const std::string log = test::RunLogFile(platform);
        EXPECT_NE(log.find("/Q \r\n" + std::string(c.logLine)), std::string::npos) << log;
        EXPECT_EQ(platform.launches.size(), c.exitCode == exitcode::success ? 1u : 0u);
    }
}

// Making the mark: stable parents, then the volatile key itself. Whatever
// fails loses the mark, and one log line says so; the road goes on.
TEST(RestartPending, TheMarkIsVolatileUnderStableParents) {
    struct Case {
        const char* name;
        std::function<void(sim::SimPlatform&)> prepare;
        std::string log;
        bool marked;             // the volatile key is there
        bool productKeyCanBeMade;  // a stable key under SOFTWARE\Halvorn, as the new release makes
    };
    const std::vector<Case> cases = {
        {"the product's key there", [](sim::SimPlatform& p) { p.CreateRegistryKey(hklm, view32, productSettingsKeyPath); },
         "", true, true},
        // A cleaning uninstaller took SOFTWARE\Halvorn: made volatile along
        // with the mark, it would refuse the new release's keys until the
        // restart.
        {"SOFTWARE\\Halvorn missing", [](sim::SimPlatform&) {}, "", true, true},
        {"a stable key of that name left",
         [](sim::SimPlatform& p) { p.CreateRegistryKey(hklm, view32, mark + u"\\Sub"); }, "", true, true},
        {"a key left that cannot be deleted",
         [](sim::SimPlatform& p) {
             p.CreateRegistryKey(hklm, view32, mark);
             p.AddFault(sim::SimCall::DeleteKey, mark, winerror::AccessDenied);
         },
         "Remove old restart pending mark failed(5)\n", false, true},
        {"the parent cannot be made",
         [](sim::SimPlatform& p) { p.AddFault(sim::SimCall::CreateKey, markParent, winerror::AccessDenied); },
         "Mark restart pending failed(5)\n", false, true},
        {"the mark cannot be made",
         [](sim::SimPlatform& p) { p.AddFault(sim::SimCall::CreateKey, mark, winerror::AccessDenied); },
         "Mark restart pending failed(5)\n", false, true},
        {"SOFTWARE\\Halvorn made volatile by another program",
         [](sim::SimPlatform& p) { p.CreateVolatileRegistryKey(hklm, view32, companyKey); },
         "Mark restart pending failed(1021)\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine machine;
        sim::SimPlatform& platform = machine.platform;
        c.prepare(platform);

        MarkRestartPending(machine.app);

        EXPECT_EQ(machine.Log(), test::LogLines(c.log));
        EXPECT_EQ(platform.RegistryKeyIsVolatile(hklm, view32, mark), c.marked);
        if (c.marked) {
            EXPECT_FALSE(platform.RegistryKeyExists(hklm, view32, mark + u"\\Sub"));
            for (const std::u16string& parent : {companyKey, markParent}) {
                EXPECT_FALSE(platform.RegistryKeyIsVolatile(hklm, view32, parent)) << U8(parent);
            }
        }
        EXPECT_EQ(RestartIsPending(machine.app), platform.RegistryKeyExists(hklm, view32, mark));
        std::unique_ptr<RegistryKey> productKey;
        EXPECT_EQ(platform.CreateKey(hklm, productSettingsKeyPath, view32, productKey) == winerror::Success,
                  c.productKeyCanBeMade);
    }
}

}  // namespace
}  // namespace kivo
