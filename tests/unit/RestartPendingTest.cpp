// An uninstall is completed only by the restart after it: until then no run
// installs or uninstalls. The upgrade road marks the restart as pending with
// a volatile key, and every run looks for that key before it chooses a road.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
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
// either. Only a volatile key holds: a stable one of that name (a backup
// restored, an import) would hold every run across every restart, so it is
// deleted whole, never its parent, and the run goes on, even when the delete
// fails. A probe that cannot be answered holds, as the mark would.
TEST(RestartPending, OnlyAVolatileMarkHoldsTheRun) {
    const std::u16string probe = mark + u"\\" + std::u16string(restartPendingProbeKeyName);
    const std::string staleLine =
        "Stale restart pending key deleted (HKLM\\SOFTWARE\\Halvorn\\UpgradeLauncher\\RestartPending): not "
        "volatile\r\n";
    const std::string installs = "find an installed module\r\n";
    const auto stable = [](sim::SimPlatform& p) { p.CreateRegistryKey(hklm, view32, mark); };
    struct Case {
        const char* name;
        std::function<void(sim::SimPlatform&)> prepare;
        int exitCode;
        std::string logLines;  // right after the header
        bool markLeft;
    };
    const std::vector<Case> cases = {
        {"no mark", [](sim::SimPlatform&) {}, exitcode::success, installs, false},
        {"a mark that cannot be read",
         [](sim::SimPlatform& p) {
             p.CreateRegistryKey(hklm, view32, markParent);
             p.CreateVolatileRegistryKey(hklm, view32, mark);
             p.AddFault(sim::SimCall::OpenKey, mark, winerror::AccessDenied);
         },
         exitcode::success, "Check restart pending failed(5)\r\n" + installs, true},
        {"a volatile mark",
         [](sim::SimPlatform& p) {
             p.CreateRegistryKey(hklm, view32, markParent);
             p.CreateVolatileRegistryKey(hklm, view32, mark);
         },
         exitcode::restartRequired, stopLine, true},
        {"a stable key of that name, across a restart",
         [&](sim::SimPlatform& p) {
             stable(p);
             p.SimulateRestart();
         },
         exitcode::success, staleLine + installs, false},
        {"a stable key with values and subkeys, its probe left from before",
         [&](sim::SimPlatform& p) {
             p.SetRegistryString(hklm, view32, mark, u"Imported", u"from a backup");
             p.SetRegistryDword(hklm, view32, mark + u"\\Sub\\Deeper", u"Level", 2);
             p.CreateRegistryKey(hklm, view32, probe);
         },
         exitcode::success, staleLine + installs, false},
        {"the probe denied",
         [&](sim::SimPlatform& p) {
             stable(p);
             p.AddFault(sim::SimCall::CreateKey, probe, winerror::AccessDenied);
         },
         exitcode::restartRequired, "Check restart pending key failed(5)\r\n" + stopLine, true},
        {"a stale key that cannot be deleted",
         [&](sim::SimPlatform& p) {
             stable(p);
             p.AddFault(sim::SimCall::DeleteKey, mark, winerror::AccessDenied);
         },
         exitcode::success,
         "Stale restart pending key not deleted (HKLM\\SOFTWARE\\Halvorn\\UpgradeLauncher\\RestartPending): "
         "failed(5)\r\n" +
             installs,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform platform;
        test::PrepareFirstInstallation(platform);
        platform.SetRegistryString(hklm, view32, markParent, u"Beside", u"kept");
        c.prepare(platform);

        EXPECT_EQ(RunProgram(platform, {programPath, u"/Q"}), c.exitCode);

        const std::string log = test::RunLogFile(platform);
        EXPECT_NE(log.find("/Q \r\n" + c.logLines), std::string::npos) << log;
        EXPECT_EQ(platform.launches.size(), c.exitCode == exitcode::success ? 1u : 0u);
        EXPECT_EQ(platform.RegistryKeyExists(hklm, view32, mark), c.markLeft);
        EXPECT_EQ(U8(platform.RegistryString(hklm, view32, markParent, u"Beside").value_or(u"")), "kept");
        if (c.exitCode == exitcode::restartRequired && platform.RegistryKeyIsVolatile(hklm, view32, mark)) {
            EXPECT_FALSE(platform.RegistryKeyExists(hklm, view32, probe)) << "Windows made nothing";
        }
    }
}

std::optional<std::vector<std::uint8_t>> ValueBytes(const sim::SimPlatform& platform, std::u16string_view key,
                                                    std::u16string_view name) {
    const auto value = platform.RegistryValue(hkcu, view32, key, name);
    if (!value) return std::nullopt;
    EXPECT_EQ(value->type, RegistryType::String) << U8(name);
    return value->data;
}

// A first run whose second run waits in RunOnce keeps that command beside
// the settings, byte for byte, also when the uninstaller took the settings
// and they are written again; the task and the product's processing are
// not deleted by a logon, so their runs keep nothing.
TEST(RestartPending, AFirstRunKeepsItsRunOnceCommandBesideTheSettings) {
    struct Case {
        const char* name;
        std::vector<std::u16string> arguments;
        bool asSystem;
        bool uninstallerTakesTheSettings;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"RunOnce", {u"/Q", u"INSTALLDIR=C:\\Program Files\\Kivo ä"}, false, false, true},
        {"RunOnce, the settings taken by the uninstaller", {u"/Q"}, false, true, true},
        {"/KIVOUPDATE", {u"/Q", u"/KIVOUPDATE"}, false, false, false},
        {"SYSTEM", {u"/Q"}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform platform;
        test::PrepareEarlierDirectRelease(platform);
        platform.localSystem = c.asSystem;
        sim::ProcessScript uninstaller;
        uninstaller.onRun = [&] {
            if (c.uninstallerTakesTheSettings) platform.DeleteRegistryTree(hkcu, view32, u"Software\\Halvorn\\KIVO");
        };
        platform.processScripts = {uninstaller};
        std::vector<std::u16string> arguments{programPath};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

        ASSERT_EQ(RunProgram(platform, arguments), exitcode::success);

        const auto keptCommand = ValueBytes(platform, upgradeInfoKeyPath, secondRunCommandValueName);
        ASSERT_EQ(keptCommand.has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(keptCommand, ValueBytes(platform, runOnceKeyPath, secondRunValueName));
        }
        // The carried values are the fifteen they were, and their read-back
        // does not mention the copy.
        EXPECT_EQ(platform.RegistryValueNames(hkcu, view32, upgradeInfoKeyPath).size(), c.kept ? 17u : 16u);
        EXPECT_EQ(test::RunLogFile(platform).find("SecondRunCommand"), std::string::npos);
    }
}

// Windows deletes a RunOnce value before it runs the command: a logon before
// the restart starts the second run early, and it is held. That run writes
// the kept command back, so that the logon after the restart still installs;
// every other held run writes nothing.
TEST(RestartPending, AHeldRunWritesBackTheRunOnceCommandThatALogonTook) {
    const std::string writtenBackLine = "Write RunOnce back : \"C:\\setup\\kivo_server_install.exe\"  \"/Q\"\r\n";
    const std::string notWrittenBack =
        "The command that runs kivo_server_install.exe again after the restart is no longer registered, and it "
        "cannot be registered again (see the run log).\nThe settings are kept.\nRestart Windows first, then run "
        "the same command again in this account.\n";
    struct Case {
        const char* name;
        bool logonTookTheValue;
        std::function<void(sim::SimPlatform&)> prepare;
        std::vector<std::u16string> arguments;
        bool runOnceAfter;
        std::string logAfterStop;
        std::string consoleAfterRestartFirst;
    };
    const std::vector<Case> cases = {
        {"a logon before the restart", true, [](sim::SimPlatform&) {}, {u"/Q"}, true, writtenBackLine, ""},
        {"the same command again, RunOnce still there", false, [](sim::SimPlatform&) {}, {u"/Q"}, true, "", ""},
        {"as SYSTEM", true, [](sim::SimPlatform& p) { p.localSystem = true; }, {u"/Q"}, false, "", ""},
        {"with /KIVOUPDATE", true, [](sim::SimPlatform&) {}, {u"/Q", u"/KIVOUPDATE"}, false, "", ""},
        {"an account without the mark", true,
         [](sim::SimPlatform& p) {
             std::unique_ptr<RegistryKey> key;
             ASSERT_EQ(p.OpenKey(hkcu, upgradeInfoKeyPath, view32, RegistryAccess::Write, key), 0u);
             ASSERT_EQ(key->DeleteValue(uninstallReportedValueName), 0u);
         },
         {u"/Q"}, false, "", ""},
        {"RunOnce cannot be written", true,
         [](sim::SimPlatform& p) {
             p.AddFault(sim::SimCall::SetValue, std::u16string(secondRunValueName), winerror::AccessDenied);
         },
         {u"/Q"}, false, "Write RunOnce back failed(5)\r\n", notWrittenBack},
        {"the kept command not this program's", true,
         [](sim::SimPlatform& p) {
             p.SetRegistryString(hkcu, view32, upgradeInfoKeyPath, secondRunCommandValueName, u"calc.exe");
         },
         {u"/Q"}, false, "Ignore SecondRunCommand : not this program's command\r\n", notWrittenBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform platform;
        test::PrepareEarlierDirectRelease(platform);
        ASSERT_EQ(RunProgram(platform, {programPath, u"/Q"}), exitcode::success);
        const auto firstRunCommand = ValueBytes(platform, runOnceKeyPath, secondRunValueName);
        ASSERT_TRUE(firstRunCommand.has_value());
        if (c.logonTookTheValue) {
            std::unique_ptr<RegistryKey> runOnce;
            ASSERT_EQ(platform.OpenKey(hkcu, runOnceKeyPath, view32, RegistryAccess::Write, runOnce), 0u);
            ASSERT_EQ(runOnce->DeleteValue(secondRunValueName), 0u);
        }
        c.prepare(platform);
        platform.console.clear();
        platform.launches.clear();
        const std::size_t logStart = test::RunLogFile(platform).size();
        std::vector<std::u16string> arguments{programPath};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

        EXPECT_EQ(RunProgram(platform, arguments), exitcode::restartRequired);

        EXPECT_TRUE(platform.launches.empty());
        const auto runOnceAfter = ValueBytes(platform, runOnceKeyPath, secondRunValueName);
        EXPECT_EQ(runOnceAfter.has_value(), c.runOnceAfter);
        if (c.runOnceAfter) {
            EXPECT_EQ(runOnceAfter, firstRunCommand);
        }
        const std::string log = test::RunLogFile(platform).substr(logStart);
        EXPECT_TRUE(log.ends_with(stopLine + c.logAfterStop)) << log;
        EXPECT_EQ(U8(platform.console), "kivo_server_install.exe start.\n" + restartFirst + c.consoleAfterRestartFirst);
        if (!c.runOnceAfter) continue;

        // After the restart, the logon runs the command that RunOnce holds.
        platform.ClearFaults();
        platform.localSystem = false;
        platform.SimulateRestart();
        platform.DeleteRegistryTree(hklm, view32, test::EarlierReleaseEntryPath());
        platform.DeleteRegistryTree(hkcu, view32, runOnceKeyPath);
        EXPECT_EQ(RunProgram(platform, {programPath, u"/Q"}), exitcode::success);
        ASSERT_EQ(platform.launches.size(), 1u);
        EXPECT_EQ(U8(platform.launches[0].file), "C:\\setup\\qdal0111_dr_64.exe");
        EXPECT_FALSE(platform.RegistryKeyExists(hkcu, view32, upgradeInfoKeyPath)) << "the copy goes with the key";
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
        // A stable key left is stale: the guard deletes it and does not hold.
        EXPECT_EQ(RestartIsPending(machine.app), c.marked);
        std::unique_ptr<RegistryKey> productKey;
        EXPECT_EQ(platform.CreateKey(hklm, productSettingsKeyPath, view32, productKey) == winerror::Success,
                  c.productKeyCanBeMade);
    }
}

}  // namespace
}  // namespace kivo
