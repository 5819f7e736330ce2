// The record of an uninstall that a run started, in the launcher's own key:
// a release that survives it is never uninstalled again, by any account's
// run, until an administrator deletes the record.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/RunFlow.h"
#include "core/ExitCode.h"
#include "core/Footprint.h"
#include "platform/RegistryValues.h"
#include "tests/unit/TestSupport.h"
#include "tests/unit/UpgradeTestSupport.h"
#include "tests/unit/WholeRunMachines.h"

namespace kivo {
namespace {

using sim::SimCall;
using test::U8;

constexpr auto hklm = RegistryRoot::LocalMachine;
constexpr auto view32 = RegistryView::Bits32;

const std::u16string programPath(test::wholeRunProgramPath);

std::optional<std::u16string> Record(const sim::SimPlatform& platform) {
    return platform.RegistryString(hklm, view32, launcherKeyPath, uninstalledProductCodeValueName);
}

// A run in an account that has never run the launcher (no settings, no mark)
// finds the record that another account's run left.
TEST(UninstallRecord, AnyAccountsRunStopsOnTheRecordOfThisRelease) {
    const std::u16string code(test::EarlierDirectEdition().productCode);
    struct Case {
        const char* name;
        std::function<void(sim::SimPlatform&)> prepare;
        bool stops;
        std::string logLine;
    };
    const auto record = [](RegistryType type, std::vector<std::uint8_t> data) {
        return [=](sim::SimPlatform& p) {
            p.SetRegistryBytes(hklm, view32, launcherKeyPath, uninstalledProductCodeValueName, type, data);
        };
    };
    const std::vector<std::uint8_t> codeBytes = StringValueBytes(code);
    const std::vector<Case> cases = {
        {"no record", [](sim::SimPlatform&) {}, false, ""},
        {"another release's code",
         [](sim::SimPlatform& p) {
             p.SetRegistryString(hklm, view32, launcherKeyPath, uninstalledProductCodeValueName,
                                 u"{0F3A1C2B-0000-4000-8000-000000000001}");
         },
         false, ""},
        {"this release's code", record(RegistryType::String, codeBytes), true,
         "Still installed after a reported uninstall\n"},
        {"this release's code in lower case",
         [](sim::SimPlatform& p) {
             std::u16string lower(test::EarlierDirectEdition().productCode);
             for (char16_t& c : lower) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
             p.SetRegistryString(hklm, view32, launcherKeyPath, uninstalledProductCodeValueName, lower);
         },
         true, "Still installed after a reported uninstall\n"},
        // Whatever it names, a record that cannot be trusted stops every upgrade.
        {"a REG_EXPAND_SZ", record(RegistryType::ExpandString, codeBytes), true,
         "Uninstalled product code is not a REG_SZ (type 2)\n"},
        {"a REG_DWORD", record(RegistryType::Dword, DwordValueBytes(1)), true,
         "Uninstalled product code is not a REG_SZ (type 4)\n"},
        {"longer than any product code", record(RegistryType::String, StringValueBytes(std::u16string(300, u'x'))),
         true, "Read uninstalled product code failed(234)\n"},
        {"the value cannot be read",
         [&](sim::SimPlatform& p) {
             record(RegistryType::String, codeBytes)(p);
             p.AddFault(SimCall::QueryValue, uninstalledProductCodeValueName, winerror::AccessDenied);
         },
         true, "Read uninstalled product code failed(5)\n"},
        {"the key cannot be opened",
         [](sim::SimPlatform& p) { p.AddFault(SimCall::OpenKey, launcherKeyPath, winerror::AccessDenied); }, true,
         "Read uninstalled product code failed(5)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform machine;
        test::PrepareEarlierDirectRelease(machine);
        c.prepare(machine);

        const int exitCode = RunProgram(machine, {programPath, u"/Q"});

        const std::string log = test::RunLogFile(machine);
        if (c.stops) {
            EXPECT_EQ(exitCode, exitcode::stopped);
            EXPECT_TRUE(machine.launches.empty()) << "nothing uninstalled";
            EXPECT_FALSE(machine.RegistryKeyExists(RegistryRoot::CurrentUser, view32, upgradeInfoKeyPath));
            EXPECT_NE(log.find(test::LogLines(c.logLine)), std::string::npos) << log;
            EXPECT_NE(U8(machine.console).find("is still installed after its uninstallation.\nIt is not uninstalled "
                                               "again, in this account or any other."),
                      std::string::npos);
        } else {
            EXPECT_EQ(exitCode, exitcode::success);
            ASSERT_EQ(machine.launches.size(), 1u);
            EXPECT_EQ(U8(*Record(machine)), U8(code)) << "this uninstall is recorded in its place";
        }
        EXPECT_EQ(machine.restartRequests, c.stops ? 0 : 1);
    }
}

// An uninstall that did not report success is forgotten, so that the next
// run may try again; one whose record cannot be deleted stops later runs as
// a reported one does, and the run log says why.
TEST(UninstallRecord, AFailedUninstallIsForgottenOrLogged) {
    for (const bool deleteFails : {false, true}) {
        SCOPED_TRACE(deleteFails ? "the record cannot be deleted" : "the record is deleted");
        sim::SimPlatform machine;
        test::PrepareEarlierDirectRelease(machine);
        machine.processScripts = {sim::ProcessScript{.exitCode = 1603}};
        if (deleteFails) machine.AddFault(SimCall::DeleteValue, uninstalledProductCodeValueName, winerror::AccessDenied);

        EXPECT_EQ(RunProgram(machine, {programPath, u"/Q"}), exitcode::stopped);

        const std::string log = test::RunLogFile(machine);
        EXPECT_EQ(Record(machine).has_value(), deleteFails);
        EXPECT_EQ(log.find("Clear uninstalled product code failed(5)") != std::string::npos, deleteFails) << log;

        machine.ClearFaults();
        machine.launches.clear();
        machine.processScripts.clear();
        EXPECT_EQ(RunProgram(machine, {programPath, u"/Q"}), deleteFails ? exitcode::stopped : exitcode::success);
        EXPECT_EQ(machine.launches.size(), deleteFails ? 0u : 1u);
    }
}

// Once the new release's package has started, the uninstalled release is gone
// and the record with it; a record that cannot be deleted is only logged, and
// a package that cannot start leaves it.
TEST(UninstallRecord, TheInstallRoadDeletesTheRecordOnceItsPackageHasStarted) {
    struct Case {
        const char* name;
        bool packageStarts;
        bool deleteFails;
    };
    for (const Case& c : {Case{"deleted", true, false}, Case{"cannot be deleted", true, true},
                          Case{"the package cannot start", false, false}}) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform machine;
        test::PrepareFirstInstallation(machine);
        machine.SetRegistryString(hklm, view32, launcherKeyPath, uninstalledProductCodeValueName,
                                  test::EarlierDirectEdition().productCode);
        if (c.deleteFails) machine.AddFault(SimCall::DeleteValue, uninstalledProductCodeValueName, winerror::AccessDenied);
        if (!c.packageStarts) machine.AddFault(SimCall::StartProgram, u"", winerror::AccessDenied);

        EXPECT_EQ(RunProgram(machine, {programPath, u"/Q", u"/D"}),
                  c.packageStarts ? exitcode::success : exitcode::stopped);

        EXPECT_EQ(Record(machine).has_value(), c.deleteFails || !c.packageStarts);
        EXPECT_EQ(test::RunLogFile(machine).find("Clear uninstalled product code failed(5)") != std::string::npos,
                  c.deleteFails);
    }
}

}  // namespace
}  // namespace kivo
