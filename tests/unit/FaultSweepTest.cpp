// Whole runs with one failing platform call each: every call that a fault-free
// run makes is made to fail in turn, and the run must still end soundly.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/RunFlow.h"
#include "core/ExitCode.h"
#include "core/Footprint.h"
#include "detect/KnownEditions.h"
#include "settings/InstallationSettings.h"
#include "settings/KivoUpgradeInfo.h"
#include "tests/unit/TestSupport.h"
#include "tests/unit/WholeRunMachines.h"

namespace kivo {
namespace {

using sim::SimCall;
using test::U8;

constexpr auto hkcu = RegistryRoot::CurrentUser;
constexpr auto hklm = RegistryRoot::LocalMachine;
constexpr auto view32 = RegistryView::Bits32;

const std::u16string programPath(test::wholeRunProgramPath);
const std::u16string stagedProgramPath = test::stagedReleaseFolder + u"\\kivo_server_install.exe";

const char* CallName(SimCall call) {
    switch (call) {
        case SimCall::OpenKey: return "OpenKey";
        case SimCall::OpenKeyToWrite: return "OpenKeyToWrite";
        case SimCall::CreateKey: return "CreateKey";
        case SimCall::DeleteKey: return "DeleteKey";
        case SimCall::QueryValue: return "QueryValue";
        case SimCall::SetValue: return "SetValue";
        case SimCall::DeleteValue: return "DeleteValue";
        case SimCall::CreateMutex: return "CreateMutex";
        case SimCall::AppendToFile: return "AppendToFile";
        case SimCall::ReadFileStart: return "ReadFileStart";
        case SimCall::ExpandEnvironment: return "ExpandEnvironment";
        case SimCall::FormatCatalogueText: return "FormatCatalogueText";
        case SimCall::StartProgram: return "StartProgram";
        case SimCall::CurrentDirectory: return "CurrentDirectory";
        case SimCall::ShutdownPrivilege: return "ShutdownPrivilege";
        case SimCall::RestartRequest: return "RestartRequest";
        case SimCall::CreateFolder: return "CreateFolder";
        case SimCall::CopyFile: return "CopyFile";
        case SimCall::OpenEntry: return "OpenEntry";
        case SimCall::DeleteEntry: return "DeleteEntry";
        case SimCall::ListFolder: return "ListFolder";
        case SimCall::DeleteAtRestart: return "DeleteAtRestart";
        case SimCall::RegisterTask: return "RegisterTask";
        case SimCall::FindTask: return "FindTask";
        case SimCall::DeleteTask: return "DeleteTask";
    }
    return "?";
}
constexpr SimCall allCalls[] = {SimCall::OpenKey,      SimCall::OpenKeyToWrite,    SimCall::CreateKey,         SimCall::DeleteKey,
                                SimCall::QueryValue,   SimCall::SetValue,          SimCall::DeleteValue,
                                SimCall::CreateMutex,  SimCall::AppendToFile,      SimCall::ReadFileStart,
                                SimCall::ExpandEnvironment,
                                SimCall::FormatCatalogueText, SimCall::StartProgram, SimCall::CurrentDirectory,
                                SimCall::ShutdownPrivilege,   SimCall::RestartRequest,
                                SimCall::CreateFolder, SimCall::CopyFile, SimCall::OpenEntry,
                                SimCall::DeleteEntry, SimCall::ListFolder, SimCall::DeleteAtRestart, SimCall::RegisterTask,
                                SimCall::FindTask, SimCall::DeleteTask};

// The error Windows would plausibly give for the call.
WinError RealisticError(SimCall call) {
    switch (call) {
        case SimCall::OpenKey: case SimCall::OpenKeyToWrite: case SimCall::CreateKey: case SimCall::DeleteKey: case SimCall::QueryValue:
        case SimCall::SetValue: case SimCall::DeleteValue: case SimCall::AppendToFile:
        case SimCall::CreateFolder: case SimCall::CopyFile: case SimCall::OpenEntry:
        case SimCall::DeleteEntry: case SimCall::ListFolder: case SimCall::DeleteAtRestart:
            return winerror::AccessDenied;
        case SimCall::RegisterTask: case SimCall::FindTask: case SimCall::DeleteTask:
            return 0x80070005;  // E_ACCESSDENIED
        case SimCall::StartProgram: return winerror::FileNotFound;
        case SimCall::ReadFileStart: return 32;  // ERROR_SHARING_VIOLATION: a scanner holds it
        case SimCall::ShutdownPrivilege: return winerror::NotAllAssigned;
        case SimCall::RestartRequest: return 1314;  // ERROR_PRIVILEGE_NOT_HELD
        default: return winerror::NotEnoughMemory;
    }
}

std::string Describe(const sim::Fault& fault) {
    return std::string(CallName(fault.call)) + " \"" + (fault.target.empty() ? "*" : U8(fault.target)) + "\" -> " +
           std::to_string(fault.code);
}

std::u16string Lower(std::u16string_view text) {
    std::u16string lower(text);
    std::ranges::transform(lower, lower.begin(), [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; });
    return lower;
}

// A simulated Windows that notes every faultable call and its target while
// `recording` is on; it changes nothing else.
class RecordingPlatform : public sim::SimPlatform {
public:
    bool recording = false;
    std::set<std::pair<SimCall, std::u16string>> seen;  // targets lower-cased, as faults match them

    void Note(SimCall call, std::u16string_view target) {
        if (recording) seen.emplace(call, Lower(target));
    }

    WinError OpenKey(RegistryRoot root, std::u16string_view path, RegistryView view, RegistryAccess access,
                     std::unique_ptr<RegistryKey>& key) override {
        Note(SimCall::OpenKey, path);
        const WinError result = SimPlatform::OpenKey(root, path, view, access, key);
        if (result == winerror::Success) key = std::make_unique<Key>(*this, std::move(key), path);
        return result;
    }
    WinError CreateKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                       std::unique_ptr<RegistryKey>& key) override {
        Note(SimCall::CreateKey, path);
        const WinError result = SimPlatform::CreateKey(root, path, view, key);
        if (result == winerror::Success) key = std::make_unique<Key>(*this, std::move(key), path);
        return result;
    }
    WinError CreateVolatileKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                               std::unique_ptr<RegistryKey>& key) override {
        Note(SimCall::CreateKey, path);
        const WinError result = SimPlatform::CreateVolatileKey(root, path, view, key);
        if (result == winerror::Success) key = std::make_unique<Key>(*this, std::move(key), path);
        return result;
    }
    WinError DeleteKey(RegistryRoot root, std::u16string_view path, RegistryView view) override {
        Note(SimCall::DeleteKey, path);
        return SimPlatform::DeleteKey(root, path, view);
    }
    std::unique_ptr<MutexHandle> CreateOwnedMutex(std::u16string_view name, WinError& lastError) override {
        Note(SimCall::CreateMutex, name);
        return SimPlatform::CreateOwnedMutex(name, lastError);
    }
    std::optional<std::u16string> FormatCatalogueText(std::u16string_view source,
                                                      const std::vector<MessageInsert>& inserts) override {
        Note(SimCall::FormatCatalogueText, source);
        return SimPlatform::FormatCatalogueText(source, inserts);
    }
    std::optional<std::u16string> ExpandEnvironment(std::u16string_view text) override {
        Note(SimCall::ExpandEnvironment, text);
        return SimPlatform::ExpandEnvironment(text);
    }
    bool AppendToFile(std::u16string_view path, std::span<const std::uint8_t> bytes) override {
        Note(SimCall::AppendToFile, path);
        return SimPlatform::AppendToFile(path, bytes);
    }
    WinError ReadFileStart(std::u16string_view path, std::size_t count, std::vector<std::uint8_t>& bytes) override {
        Note(SimCall::ReadFileStart, path);
        return SimPlatform::ReadFileStart(path, count, bytes);
    }
    std::optional<std::u16string> CurrentDirectory() override {
        Note(SimCall::CurrentDirectory, u"");
        return SimPlatform::CurrentDirectory();
    }
    StartResult StartProgram(const StartRequest& request) override {
        Note(SimCall::StartProgram, request.file);
        return SimPlatform::StartProgram(request);
    }
    WinError EnableShutdownPrivilege() override {
        Note(SimCall::ShutdownPrivilege, u"");
        return SimPlatform::EnableShutdownPrivilege();
    }
    // Every entry opened may also be deleted through its handle.
    WinError OpenEntryNoFollow(std::u16string_view path, std::unique_ptr<OpenEntry>& entry) override {
        Note(SimCall::OpenEntry, path);
        Note(SimCall::DeleteEntry, path);
        return SimPlatform::OpenEntryNoFollow(path, entry);
    }
    WinError ExitWindowsReboot(std::uint32_t reason) override {
        Note(SimCall::RestartRequest, u"ExitWindowsEx");
        return SimPlatform::ExitWindowsReboot(reason);
    }
    WinError InitiateSystemRestart(std::uint32_t reason) override {
        Note(SimCall::RestartRequest, u"InitiateSystemShutdownExW");
        return SimPlatform::InitiateSystemRestart(reason);
    }

private:
    class Key : public RegistryKey {
    public:
        Key(RecordingPlatform& owner, std::unique_ptr<RegistryKey> inner, std::u16string_view path)
            : owner_(owner), inner_(std::move(inner)), path_(path) {}
        WinError QueryValue(std::u16string_view name, std::uint8_t* buffer, std::uint32_t& size,
                            RegistryType* type) override {
            owner_.Note(SimCall::QueryValue, name);
            return inner_->QueryValue(name, buffer, size, type);
        }
        WinError SetValue(std::u16string_view name, RegistryType type, std::span<const std::uint8_t> data) override {
            owner_.Note(SimCall::SetValue, name);
            return inner_->SetValue(name, type, data);
        }
        WinError DeleteValue(std::u16string_view name) override {
            owner_.Note(SimCall::DeleteValue, name);
            return inner_->DeleteValue(name);
        }
        WinError OpenSubKey(std::u16string_view name, RegistryAccess access,
                            std::unique_ptr<RegistryKey>& subKey) override {
            const std::u16string path = path_ + u'\\' + std::u16string(name);
            owner_.Note(SimCall::OpenKey, path);
            const WinError result = inner_->OpenSubKey(name, access, subKey);
            if (result == winerror::Success) subKey = std::make_unique<Key>(owner_, std::move(subKey), path);
            return result;
        }
        WinError SubKeyNames(std::vector<std::u16string>& names) override { return inner_->SubKeyNames(names); }

    private:
        RecordingPlatform& owner_;
        std::unique_ptr<RegistryKey> inner_;
        std::u16string path_;
    };
};

using test::EarlierDirectEdition;
using test::PrepareEmptyUninstallViews;

std::u16string EntryPath() { return test::EarlierReleaseEntryPath(); }

bool ReleaseInstalled(const sim::SimPlatform& platform) {
    return platform.RegistryKeyExists(hklm, view32, EntryPath());
}

using StoredValues = std::map<std::u16string, std::vector<std::uint8_t>>;

// The carried settings in the upgrade key; the uninstall mark and the kept
// RunOnce command are no settings.
StoredValues StoredSettings(const sim::SimPlatform& platform) {
    StoredValues values;
    for (const std::u16string& name : platform.RegistryValueNames(hkcu, view32, upgradeInfoKeyPath)) {
        if (name == uninstallReportedValueName || name == secondRunCommandValueName) continue;
        values[name] = platform.RegistryValue(hkcu, view32, upgradeInfoKeyPath, name)->data;
    }
    return values;
}

struct Outcome {
    int exitCode = -1;
    bool programSucceeded = false;  // the uninstaller or the package ran and exited 0
    std::string log;                // this run's part of the run log
};

struct Scenario {
    const char* name;
    // The machine before the run under test.
    std::function<void(sim::SimPlatform&)> prepare;
    bool upgrade;          // the run uninstalls the earlier release; else it installs
    bool carriesSettings;  // an earlier release's settings are at stake
    bool noRestart = false;  // /NORESTART: the caller restarts, the run ends with 3010
    // The uninstaller also removes the product's per-user tree, and with it
    // the stored settings.
    bool uninstallerCleans = false;
    // The package's exit code: not 0, the install fails and the stored
    // settings it cleared are written back.
    std::uint32_t packageExitCode = 0;
    bool PackageFails() const { return !upgrade && packageExitCode != 0; }
    // The program that runs: the launcher beside the packages, or the task's
    // staged copy.
    std::u16string program = programPath;
};

using exitcode::restartRequired;

std::vector<std::u16string> Arguments(const Scenario& scenario) {
    std::vector<std::u16string> arguments{scenario.program, u"/Q"};
    if (scenario.noRestart) arguments.push_back(u"/NORESTART");
    return arguments;
}

// One run of `scenario`; `arm` is called once the machine is ready.
Outcome Run(const Scenario& scenario, sim::SimPlatform& platform,
            const std::function<void(sim::SimPlatform&)>& arm = {}) {
    scenario.prepare(platform);
    Outcome outcome;
    sim::ProcessScript program;
    program.exitCode = scenario.upgrade ? 0 : scenario.packageExitCode;
    program.onRun = [&] {
        outcome.programSucceeded = program.exitCode == 0;
        if (scenario.upgrade) platform.DeleteRegistryTree(hklm, view32, EntryPath());
        if (scenario.uninstallerCleans) platform.DeleteRegistryTree(hkcu, view32, u"Software\\Halvorn\\KIVO");
    };
    platform.processScripts = {program};
    // A run as LocalSystem whose log folder fails a check logs in %TEMP%:
    // the outcome's log is what either file gained.
    const std::u16string_view logs[] = {test::runLogPath, test::systemRunLogPath};
    std::size_t logStarts[2] = {platform.FileContents(logs[0]).size(), platform.FileContents(logs[1]).size()};
    if (arm) arm(platform);
    try {
        outcome.exitCode = RunProgram(platform, Arguments(scenario));
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the run threw: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "the run threw";
    }
    for (std::size_t at = 0; at < 2; ++at) outcome.log += platform.FileContents(logs[at]).substr(logStarts[at]);
    return outcome;
}

// The second run sees the machine as the first run left it, but none of the
// first run's own records: its run log, console, launches and restarts.
void ForgetWhatTheFirstRunDid(sim::SimPlatform& platform) {
        platform.RemoveFile(test::runLogPath);
        platform.restartRequests = 0;
        platform.restartCalls.clear();
        platform.waits.clear();
        platform.launches.clear();
        platform.trace.clear();
        platform.console.clear();
}

const Scenario upgradeFirstRun{"upgrade, first run", test::PrepareEarlierDirectRelease, true, true};

const Scenario upgradeSecondRun{
    "upgrade, second run",
    [](sim::SimPlatform& platform) {
        const Outcome first = Run(upgradeFirstRun, platform);
        ASSERT_EQ(first.exitCode, 0);
        platform.SimulateRestart();
        // Windows deletes a RunOnce value before it runs its command.
        platform.DeleteRegistryTree(hkcu, view32, runOnceKeyPath);
        platform.CreateRegistryKey(hkcu, view32, runOnceKeyPath);
        ForgetWhatTheFirstRunDid(platform);
    },
    false, true};

// The second run's package fails after the settings were cleared: they
// are written back for the retry, and those writes fail in turn.
const Scenario upgradeSecondRunPackageFails{"upgrade, second run, package fails", upgradeSecondRun.prepare, false, true,
                                            false, false, 1603};

const Scenario firstInstallation{"first installation", test::PrepareFirstInstallation, false, false};

const Scenario upgradeFirstRunNoRestart{"upgrade, first run, /NORESTART", test::PrepareEarlierDirectRelease, true,
                                        true, true};
const Scenario firstInstallationNoRestart{"first installation, /NORESTART", test::PrepareFirstInstallation, false,
                                          false, true};
// A SYSTEM process on a visible station: the restart goes through
// InitiateSystemShutdownExW.
const Scenario upgradeFirstRunAsSystem{"upgrade, first run, SYSTEM on a visible station",
                                       [](sim::SimPlatform& platform) {
                                           test::PrepareEarlierDirectRelease(platform);
                                           platform.processUserIsSessionUser = false;
                                           platform.localSystem = true;
                                       },
                                       true, true};
// The SYSTEM upgrade's second run: Task Scheduler starts the staged copy at
// the next system start.
const Scenario upgradeTaskRun{
    "upgrade as SYSTEM, the task's run",
    [](sim::SimPlatform& platform) {
        const Outcome first = Run(upgradeFirstRunAsSystem, platform);
        ASSERT_EQ(first.exitCode, 0);
        platform.SimulateRestart();
        platform.moduleFileName = stagedProgramPath;
        platform.currentDirectory = u"C:\\Windows\\System32";
        ForgetWhatTheFirstRunDid(platform);
    },
    false, true, false, false, 0, stagedProgramPath};
const Scenario upgradeWithACleaningUninstaller{"upgrade, first run, uninstaller cleans the per-user tree",
                                               test::PrepareEarlierDirectRelease, true, true, false,
                                               true};

// The second run in any of its places: the RunOnce value, or the task.
bool SecondRunRegistered(sim::SimPlatform& platform) {
    return platform.RegistryValue(hkcu, view32, runOnceKeyPath, secondRunValueName).has_value() ||
           platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName) != nullptr;
}

bool HitsTaskRemoval(const sim::Fault& fault) {
    return fault.call == SimCall::FindTask || fault.call == SimCall::DeleteTask;
}

bool StagedReleaseLeft(const sim::SimPlatform& platform) {
    return platform.FileExists(test::stagedReleaseFolder);
}

bool HitsRunOnceRemoval(const sim::Fault& fault) {
    const bool anyOr = fault.target.empty();
    const bool onTheValue = anyOr || Lower(fault.target) == Lower(secondRunValueName);
    const bool onTheKey = anyOr || Lower(fault.target) == Lower(runOnceKeyPath);
    return ((fault.call == SimCall::DeleteValue || fault.call == SimCall::QueryValue) && onTheValue) ||
           ((fault.call == SimCall::OpenKey || fault.call == SimCall::OpenKeyToWrite) && onTheKey);
}

// The restart requests of a run, as Windows answered them: one request, or a
// system context's "not ready" asked again, five seconds apart, five times at
// most; in the task's run, at a system start, a minute apart, 31 times at
// most.
void ExpectSoundRestartRequests(const sim::SimPlatform& platform, bool taskRun) {
    const std::size_t mostRequests = taskRun ? 31u : 5u;
    const std::uint32_t pause = taskRun ? 60000u : 5000u;
    const std::vector<sim::RestartCall>& calls = platform.restartCalls;
    EXPECT_LE(calls.size(), mostRequests);
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
        EXPECT_EQ(U8(calls[i].call), "InitiateSystemShutdownExW");
        EXPECT_EQ(calls[i].result, winerror::NotReady);
    }
    if (!calls.empty() && calls.size() < mostRequests && U8(calls.back().call) == "InitiateSystemShutdownExW") {
        EXPECT_NE(calls.back().result, winerror::NotReady) << "not ready, yet not asked again";
    }
    EXPECT_EQ(platform.waits, std::vector<std::uint32_t>(calls.empty() ? 0 : calls.size() - 1, pause));
}

// What a run left behind, for the failure message.
std::string Leftovers(const sim::SimPlatform& platform, const Outcome& outcome) {
    const bool runOnceSet = platform.RegistryValue(hkcu, view32, runOnceKeyPath, secondRunValueName).has_value();
    return "exit " + std::to_string(outcome.exitCode) + ", restarts " + std::to_string(platform.restartRequests) +
           ", program succeeded " + (outcome.programSucceeded ? "yes" : "no") + ", release installed " +
           (ReleaseInstalled(platform) ? "yes" : "no") + ", settings values " +
           std::to_string(StoredSettings(platform).size()) + ", RunOnce " + (runOnceSet ? "set" : "absent") +
           "\nrun log:\n" + outcome.log;
}

bool RestartMarked(const sim::SimPlatform& platform) {
    return platform.RegistryKeyExists(hklm, view32, restartPendingKeyPath);
}

// The same command again before Windows has restarted: it must stop with
// 3010 and change nothing, whatever the first run left. The restart then
// takes the mark.
void RerunBeforeTheRestart(const Scenario& scenario, sim::SimPlatform& platform) {
    platform.ClearFaults();
    const StoredValues settings = StoredSettings(platform);
    const auto runOnce = platform.RegistryValue(hkcu, view32, runOnceKeyPath, secondRunValueName);
    const bool installed = ReleaseInstalled(platform);
    const std::size_t launches = platform.launches.size();
    const int restarts = platform.restartRequests;

    EXPECT_EQ(RunProgram(platform, Arguments(scenario)), restartRequired) << "the rerun before the restart";

    EXPECT_EQ(platform.launches.size(), launches);
    EXPECT_EQ(platform.restartRequests, restarts);
    EXPECT_EQ(StoredSettings(platform), settings);
    EXPECT_EQ(platform.RegistryValue(hkcu, view32, runOnceKeyPath, secondRunValueName).has_value(),
              runOnce.has_value());
    EXPECT_EQ(ReleaseInstalled(platform), installed);
    platform.SimulateRestart();
    EXPECT_FALSE(RestartMarked(platform));
}

void Sweep(const Scenario& scenario) {
    // The fault-free run: it must succeed, and it names the failure points.
    RecordingPlatform recorder;
    const Outcome clean = Run(scenario, recorder, [](sim::SimPlatform& p) {
        static_cast<RecordingPlatform&>(p).recording = true;
    });
    const bool fails = scenario.PackageFails();
    ASSERT_EQ(clean.exitCode, fails ? 1 : scenario.noRestart ? restartRequired : 0) << clean.log;
    ASSERT_EQ(clean.programSucceeded, !fails);
    ASSERT_EQ(recorder.restartRequests, fails || scenario.noRestart ? 0 : 1);
    ASSERT_EQ(recorder.launches.size(), 1u);
    const StartRequest cleanLaunch = recorder.launches[0];
    // Every run looks for the restart mark; an upgrade's first run makes it,
    // so its calls are failure points like any other.
    const std::u16string markPath = Lower(restartPendingKeyPath);
    EXPECT_TRUE(recorder.seen.contains({SimCall::OpenKey, markPath}));
    EXPECT_EQ(RestartMarked(recorder), scenario.upgrade);
    if (scenario.upgrade) {
        EXPECT_TRUE(recorder.seen.contains({SimCall::CreateKey, markPath}));
        EXPECT_TRUE(recorder.seen.contains({SimCall::DeleteKey, markPath}));
    }

    // The settings an upgrade carries, as a fault-free first run stores them.
    StoredValues expectedSettings;
    if (scenario.carriesSettings) {
        sim::SimPlatform reference;
        Run(upgradeFirstRun, reference);
        expectedSettings = StoredSettings(reference);
        ASSERT_GE(expectedSettings.size(), 10u);
    }

    std::vector<sim::Fault> faults;
    for (const SimCall call : allCalls) faults.push_back({call, u"", RealisticError(call)});
    for (const auto& [call, target] : recorder.seen) {
        if (!target.empty()) faults.push_back({call, target, RealisticError(call)});
        // The restart's other answers: a shutdown already under way, and
        // Windows not ready for one.
        if (call == SimCall::RestartRequest) {
            faults.push_back({call, target, winerror::ShutdownInProgress});
            faults.push_back({call, target, winerror::NotReady});
        }
    }

    for (const sim::Fault& fault : faults) {
        sim::SimPlatform platform;
        const Outcome outcome =
            Run(scenario, platform, [&](sim::SimPlatform& p) { p.AddFault(fault.call, fault.target, fault.code); });
        SCOPED_TRACE(std::string(scenario.name) + ", fault " + Describe(fault) + "\n" + Leftovers(platform, outcome));

        EXPECT_TRUE(outcome.exitCode == 0 || outcome.exitCode == 1 || outcome.exitCode == restartRequired);
        if (fails) {
            EXPECT_EQ(outcome.exitCode, 1);
        }
        // Never half a record: a partial key would install with defaults
        // for the rest (the next run refuses it, but the record is lost).
        const StoredValues stored = StoredSettings(platform);
        if (scenario.carriesSettings && !stored.empty()) {
            EXPECT_EQ(stored, expectedSettings) << "a partial or changed record";
        }
        if (outcome.exitCode == 1 || scenario.noRestart) {
            EXPECT_EQ(platform.restartRequests, 0);
        }
        // 3010 is success with the restart still to come: the caller's under
        // /NORESTART, else one that Windows refused. 0 is a restart taken.
        // Windows' last answer counts; a shutdown already in progress is taken.
        const bool restartRefused = !platform.restartCalls.empty() &&
                                    platform.restartCalls.back().result != winerror::Success &&
                                    platform.restartCalls.back().result != winerror::ShutdownInProgress;
        ExpectSoundRestartRequests(platform, scenario.program == stagedProgramPath);
        if (outcome.exitCode == restartRequired) {
            EXPECT_TRUE(outcome.programSucceeded);
            EXPECT_TRUE(scenario.noRestart || (restartRefused && platform.restartRequests >= 1));
        }
        if (outcome.exitCode == 0) {
            EXPECT_FALSE(scenario.noRestart);
            EXPECT_GE(platform.restartRequests, 1);
            EXPECT_FALSE(restartRefused);
        }
        // Under /Q a road ends with the restart; short of it the run failed.
        if (platform.restartRequests == 0 && !outcome.programSucceeded) {
            EXPECT_EQ(outcome.exitCode, 1);
        }

        // The uninstall is done but its end could not be recorded: the settings
        // and the second run stay for the administrator's restart.
        const bool markFailed = outcome.log.find("Mark uninstall reported failed") != std::string::npos;
        if (markFailed) {
            EXPECT_EQ(outcome.exitCode, 1);
            EXPECT_EQ(StoredSettings(platform), expectedSettings);
            EXPECT_TRUE(SecondRunRegistered(platform));
        }
        if (outcome.exitCode == 1 && !markFailed) {
            // A failed run must not start itself again at the next logon.
            if (platform.RegistryValue(hkcu, view32, runOnceKeyPath, secondRunValueName)) {
                EXPECT_TRUE(HitsRunOnceRemoval(fault)) << "RunOnce left behind";
                EXPECT_NE(outcome.log.find("Remove RunOnce failed"), std::string::npos);
            }
            EXPECT_FALSE(platform.RegistryValue(hklm, view32, productSettingsKeyPath, postRebootProcValueName))
                << "PostRebootProc left behind";
            // Nor at the next system start, from a staged copy. The task's own
            // run keeps both when its package could not start, for the next
            // start to try again.
            const bool taskRun = scenario.program != programPath;
            if (!taskRun && platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName) != nullptr) {
                EXPECT_TRUE(HitsTaskRemoval(fault)) << "task left behind";
                EXPECT_NE(outcome.log.find("Remove task failed"), std::string::npos);
            }
            // A staged release stays where it cannot be removed, or while a
            // task that could not be deleted (or read) may still start it.
            if (!taskRun && StagedReleaseLeft(platform)) {
                EXPECT_TRUE(fault.call == SimCall::OpenEntry || fault.call == SimCall::DeleteEntry ||
                            HitsTaskRemoval(fault) || fault.call == SimCall::OpenKey || fault.call == SimCall::QueryValue ||
                            fault.call == SimCall::DeleteKey)
                    << "staged release left behind";
            }
        }

        // A program that starts at all gets the command of the fault-free run:
        // the package installs with the carried settings, not with defaults.
        for (const StartRequest& launch : platform.launches) {
            EXPECT_EQ(U8(launch.file + u" " + launch.parameters),
                      U8(cleanLaunch.file + u" " + cleanLaunch.parameters));
        }

        if (scenario.carriesSettings) {
            const bool packageDone = !scenario.upgrade && outcome.programSucceeded &&
                                     (outcome.log.find("Install exit code : 0\r\n") != std::string::npos ||
                                      outcome.log.find("Install exit code") == std::string::npos);
            // Settings that could not be kept after the uninstall are still in
            // the run log's installed-module report, and the run says so.
            const bool reportedLost = outcome.exitCode == 1 &&
                                      outcome.log.find("again failed") != std::string::npos &&
                                      outcome.log.find("Installed Module:") != std::string::npos;
            // A restore that failed says where the values are (message 223).
            const bool restoreFailedSaid = outcome.log.find("Restore upgrade info failed(") != std::string::npos &&
                                           platform.console.find(u"cannot be restored") != std::u16string::npos;
            EXPECT_TRUE(ReleaseInstalled(platform) || StoredSettings(platform) == expectedSettings || packageDone ||
                        reportedLost || restoreFailedSaid)
                << "the settings are lost";
        }

        // Once an uninstall reported success, Windows must restart before any
        // run goes on: the mark is there, volatile, unless a fault on its own
        // calls lost it, which the run log says.
        const bool uninstallDone = outcome.programSucceeded && !platform.launches.empty() &&
                                   platform.launches[0].file == uninstallShell;
        const bool markLost = outcome.log.find("Mark restart pending failed(") != std::string::npos ||
                              outcome.log.find("Remove old restart pending mark failed(") != std::string::npos;
        if (markLost) {
            EXPECT_TRUE(fault.call == SimCall::CreateKey || fault.call == SimCall::DeleteKey);
        }
        EXPECT_EQ(RestartMarked(platform), uninstallDone && !markLost);
        if (RestartMarked(platform)) {
            EXPECT_TRUE(platform.RegistryKeyIsVolatile(hklm, view32, restartPendingKeyPath));
            RerunBeforeTheRestart(scenario, platform);
        }
    }

    std::cout << "[ sweep    ] " << scenario.name << ": " << faults.size() << " failure points\n";
    ::testing::Test::RecordProperty("failurePoints", static_cast<int>(faults.size()));
}

TEST(FaultSweep, UpgradeFirstRun) { Sweep(upgradeFirstRun); }
TEST(FaultSweep, UpgradeSecondRun) { Sweep(upgradeSecondRun); }
TEST(FaultSweep, UpgradeSecondRunPackageFails) { Sweep(upgradeSecondRunPackageFails); }
TEST(FaultSweep, FirstInstallation) { Sweep(firstInstallation); }
TEST(FaultSweep, UpgradeFirstRunNoRestart) { Sweep(upgradeFirstRunNoRestart); }
TEST(FaultSweep, FirstInstallationNoRestart) { Sweep(firstInstallationNoRestart); }
TEST(FaultSweep, UpgradeWithACleaningUninstaller) { Sweep(upgradeWithACleaningUninstaller); }
TEST(FaultSweep, UpgradeFirstRunAsSystem) { Sweep(upgradeFirstRunAsSystem); }
TEST(FaultSweep, UpgradeTaskRun) { Sweep(upgradeTaskRun); }

}  // namespace
}  // namespace kivo
