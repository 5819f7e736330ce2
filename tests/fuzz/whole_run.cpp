// Whole runs on machines made from the input: installed editions in either
// registry view, the product's settings key, a stored upgrade record, the
// packages present or not (and whether each begins as a program), what the
// started programs report, the user's answers, failing system calls, whether
// the session is interactive and who runs it, and whether Windows has
// restarted since an uninstall. Whatever the machine, a run ends with 0, 1,
// 1618 or 3010; a run that could not go on (1, or 1618 after an uninstaller or
// package that answered it) never restarts Windows; 0 after a road's end means
// Windows took the restart or a shutdown was already in progress (1115), and
// 3010 that the restart is still to come: left to the caller by /NORESTART,
// which never restarts, refused by Windows, or pending since an uninstall,
// when the run changes nothing. A restart is one request, or a system
// context's "not ready" (21) asked again, five seconds apart, five times at
// most. The same command may run a second time, before or after a restart,
// as a deployment tool's retry does.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/RunFlow.h"
#include "core/ExitCode.h"
#include "core/Footprint.h"
#include "detect/KnownEditions.h"
#include "install/SelectInstallerDialog.h"
#include "platform/sim/SimPlatform.h"
#include "settings/CarriedSettings.h"
#include "settings/InstallationSettings.h"
#include "settings/KivoUpgradeInfo.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace kivo;
using namespace kivo::fuzz;

namespace {

constexpr auto hklm = RegistryRoot::LocalMachine;
constexpr auto hkcu = RegistryRoot::CurrentUser;
constexpr std::u16string_view programFolder = u"C:\\setup\\";
constexpr std::array<std::u16string_view, 4> packages{u"qdal0111_mg_32.exe", u"qdal0111_mg_64.exe",
                                                      u"qdal0111_dr_32.exe", u"qdal0111_dr_64.exe"};

template <typename T, std::size_t N>
T Pick(FuzzedDataProvider& input, const std::array<T, N>& choices) {
    return choices[input.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

std::u16string FuzzedText(FuzzedDataProvider& input, std::size_t maxBytes = 24) {
    return TextFromBytes(input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, maxBytes)));
}

// A text that is sometimes one the run expects, sometimes anything.
std::u16string TextLike(FuzzedDataProvider& input, std::u16string_view usual) {
    return input.ConsumeBool() ? std::u16string(usual) : FuzzedText(input);
}

// One registry value: absent, a string, a number, or raw bytes of either type.
void FuzzValue(FuzzedDataProvider& input, sim::SimPlatform& platform, RegistryRoot root, RegistryView view,
               std::u16string_view path, std::u16string_view name, std::u16string_view usualText) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return;
        case 1:
            platform.SetRegistryString(root, view, path, name, TextLike(input, usualText));
            return;
        case 2:
            platform.SetRegistryDword(root, view, path, name,
                                      input.ConsumeBool() ? input.ConsumeIntegralInRange(0u, 2u)
                                                          : input.ConsumeIntegral<std::uint32_t>());
            return;
        default:
            platform.SetRegistryBytes(root, view, path, name,
                                      input.ConsumeBool() ? RegistryType::String : RegistryType::Dword,
                                      input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 12)));
    }
}

void FuzzUninstallEntries(FuzzedDataProvider& input, sim::SimPlatform& platform) {
    std::size_t editions = 0;
    while (!knownEditions[editions].productCode.empty()) ++editions;
    // The oldest edition, and the last release's two.
    const std::array<std::size_t, 3> picked{0, editions - 2, editions - 1};
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64}) {
        if (input.ConsumeBool()) platform.CreateRegistryKey(hklm, view, uninstallKeyPath);
        for (std::size_t index : picked) {
            if (!input.ConsumeBool()) continue;
            const std::u16string path = std::u16string(uninstallKeyPath) + u"\\" +
                                        std::u16string(knownEditions[index].productCode);
            platform.CreateRegistryKey(hklm, view, path);
            FuzzValue(input, platform, hklm, view, path, displayNameValueName, u"KIVO Server V01L10");
            FuzzValue(input, platform, hklm, view, path, displayVersionValueName, u"1.10.0000");
            FuzzValue(input, platform, hklm, view, path, installLocationValueName,
                      u"C:\\Program Files\\Halvorn\\KIVO\\");
            FuzzValue(input, platform, hklm, view, path, uninstallStringValueName,
                      u"MsiExec.exe /X" + std::u16string(knownEditions[index].productCode));
            FuzzValue(input, platform, hklm, view, path, windowsInstallerValueName, u"1");
        }
    }
}

void FuzzSettingsKeys(FuzzedDataProvider& input, sim::SimPlatform& platform) {
    if (input.ConsumeBool()) {
        platform.CreateRegistryKey(hklm, RegistryView::Bits32, productSettingsKeyPath);
        for (const CarriedSetting* row : SettingsIn(SettingPlace::ProductKey)) {
            FuzzValue(input, platform, hklm, RegistryView::Bits32, productSettingsKeyPath, row->productValue,
                      u"http://update.example.test/kivo");
        }
    }
    if (input.ConsumeBool()) {
        platform.CreateRegistryKey(hkcu, RegistryView::Bits32, upgradeInfoKeyPath);
        for (const CarriedSetting* row : SettingsIn(SettingPlace::UpgradeKeyLoad)) {
            FuzzValue(input, platform, hkcu, RegistryView::Bits32, upgradeInfoKeyPath, row->storedValue,
                      u"C:\\Program Files\\Halvorn\\KIVO\\");
        }
        // The first run's mark that the uninstaller reported success.
        FuzzValue(input, platform, hkcu, RegistryView::Bits32, upgradeInfoKeyPath, uninstallReportedValueName, u"1");
    }
}

std::vector<std::u16string> FuzzArguments(FuzzedDataProvider& input) {
    static constexpr std::array<std::u16string_view, 13> usual{
        u"/Q",      u"/KIVOUPDATE", u"/D",      u"/S",  u"/M", u"/E", u"/L1033", u"/L1041", u"INSTALLDIR=D:\\kivo\\",
        u"KIVO_PRINTER=0", u"KIVO_UPDATE_URL=http://u.test/", u"NAME=value", u"/NORESTART"};
    std::vector<std::u16string> arguments{std::u16string(programFolder) + u"kivo_server_install.exe"};
    for (int count = input.ConsumeIntegralInRange(0, 4); count > 0; --count) {
        arguments.push_back(input.ConsumeBool() ? std::u16string(Pick(input, usual)) : FuzzedText(input));
    }
    return arguments;
}

void FuzzProgramsAndUser(FuzzedDataProvider& input, sim::SimPlatform& platform) {
    static constexpr std::array<std::uint32_t, 7> exitCodes{0, 1, winerror::SuccessRebootRequired, 1641, 1603,
                                                            1618, 0x80000000u};
    for (int count = input.ConsumeIntegralInRange(0, 3); count > 0; --count) {
        sim::ProcessScript script;
        script.callFails = input.ConsumeIntegralInRange(0, 7) == 0;
        script.lastError = Pick(input, std::array<WinError, 4>{0, 2, 5, 1155});
        script.instance = Pick(input, std::array<std::intptr_t, 4>{42, 2, 31, 0});
        script.giveHandle = input.ConsumeIntegralInRange(0, 7) != 0;
        script.exitCode = input.ConsumeBool() ? Pick(input, exitCodes) : input.ConsumeIntegral<std::uint32_t>();
        platform.processScripts.push_back(std::move(script));
    }
    for (int count = input.ConsumeIntegralInRange(0, 4); count > 0; --count) {
        platform.boxAnswers.push_back(
            Pick(input, std::array{BoxAnswer::Yes, BoxAnswer::No, BoxAnswer::Ok, BoxAnswer::Cancel}));
    }
    for (int count = input.ConsumeIntegralInRange(0, 2); count > 0; --count) {
        if (input.ConsumeIntegralInRange(0, 3) == 0) {
            platform.dialogScripts.push_back(std::nullopt);
            continue;
        }
        std::vector<int> pressed;
        for (int n = input.ConsumeIntegralInRange(0, 3); n > 0; --n) {
            pressed.push_back(input.ConsumeBool() ? Pick(input, std::array{managedButtonId, directButtonId, 2, 1})
                                                  : input.ConsumeIntegral<int>());
        }
        platform.dialogScripts.push_back(std::move(pressed));
    }
}

// Returns the faults added.
std::vector<sim::Fault> FuzzFaults(FuzzedDataProvider& input, sim::SimPlatform& platform) {
    const std::u16string firstEdition = std::u16string(uninstallKeyPath) + u"\\" +
                                        std::u16string(knownEditions[0].productCode);
    const std::array<std::u16string, 20> targets{
        u"", std::u16string(uninstallKeyPath), firstEdition, std::u16string(productSettingsKeyPath),
        std::u16string(upgradeInfoKeyPath), std::u16string(runOnceKeyPath), std::u16string(displayNameValueName),
        std::u16string(installLocationValueName), u"GUILang", u"InstallDir", u"UpdateUrl",
        std::u16string(uninstallReportedValueName), std::u16string(secondRunValueName),
        std::u16string(postRebootProcValueName), std::u16string(instanceMutexName), std::u16string(uninstallShell), std::u16string(programFolder) + std::u16string(packages[3]), u"ExitWindowsEx",
        u"InitiateSystemShutdownExW", std::u16string(restartPendingKeyPath)};
    std::vector<sim::Fault> faults;
    for (int count = input.ConsumeIntegralInRange(0, 3); count > 0; --count) {
        const auto call = static_cast<sim::SimCall>(
            input.ConsumeIntegralInRange<int>(0, static_cast<int>(sim::SimCall::RestartRequest)));
        const std::u16string target = Pick(input, targets);
        // A fault is a failure: never 0, which no failing call reports.
        const WinError code = input.ConsumeBool() ? Pick(input, std::array<WinError, 8>{2, 5, 21, 87, 122, 234, 1018,
                                                                                      1115})
                                                  : input.ConsumeIntegralInRange<WinError>(1, UINT32_MAX);
        platform.AddFault(call, target, code);
        faults.push_back({call, target, code});
    }
    return faults;
}

// What the upgrade keeps between its runs: the stored settings, the second
// run in either place, the product's settings.
using KeptValues = std::map<std::u16string, std::pair<RegistryType, std::vector<std::uint8_t>>>;
KeptValues WhatTheUpgradeKeeps(const sim::SimPlatform& platform) {
    KeptValues kept;
    const auto take = [&](RegistryRoot root, std::u16string_view key) {
        for (const std::u16string& name : platform.RegistryValueNames(root, RegistryView::Bits32, key)) {
            const auto value = platform.RegistryValue(root, RegistryView::Bits32, key, name);
            kept[std::u16string(key) + u"\\" + name] = {value->type, value->data};
        }
    };
    take(hkcu, upgradeInfoKeyPath);
    take(hkcu, runOnceKeyPath);
    take(hklm, productSettingsKeyPath);
    return kept;
}

// One run, and what must hold after it.
void RunAndCheck(sim::SimPlatform& platform, const std::vector<std::u16string>& arguments,
                 const std::vector<sim::Fault>& faults) {
    // A fault on opening the mark makes it unreadable, and the run goes on as without it.
    bool markUnreadable = false;
    for (const sim::Fault& fault : faults) {
        markUnreadable = markUnreadable || (fault.call == sim::SimCall::OpenKey &&
                                            (fault.target.empty() || fault.target == restartPendingKeyPath));
    }
    const bool restartPending =
        platform.RegistryKeyExists(hklm, RegistryView::Bits32, restartPendingKeyPath) && !markUnreadable;
    const KeptValues keptBefore = WhatTheUpgradeKeeps(platform);
    const std::size_t launchesBefore = platform.launches.size();
    const std::size_t restartCallsBefore = platform.restartCalls.size();
    const std::size_t waitsBefore = platform.waits.size();
    const std::vector<sim::ProcessScript> scripts(platform.processScripts.begin(), platform.processScripts.end());

    const int exitCode = RunProgram(platform, arguments);
    using exitcode::restartRequired;
    using exitcode::anotherInstallationRunning;
    bool noRestart = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) noRestart = noRestart || arguments[i] == u"/NORESTART";
    const std::vector<sim::RestartCall> calls(platform.restartCalls.begin() + static_cast<std::ptrdiff_t>(restartCallsBefore),
                                              platform.restartCalls.end());
    const std::size_t restartRequests = calls.size();
    const WinError lastAnswer = calls.empty() ? winerror::Success : calls.back().result;
    const bool restartTaken =
        !calls.empty() && (lastAnswer == winerror::Success || lastAnswer == winerror::ShutdownInProgress);
    const bool restartRefused = !calls.empty() && !restartTaken;
    // The scripts that started programs used, in order: did one exit with 1618?
    bool anotherInstallationAnswered = false;
    for (std::size_t i = 0; i < scripts.size() - platform.processScripts.size(); ++i) {
        const sim::ProcessScript& script = scripts[i];
        anotherInstallationAnswered = anotherInstallationAnswered ||
                                      (script.exitCode == 1618 && script.giveHandle &&
                                       ShellStartError(!script.callFails, script.lastError, script.instance) == 0);
    }
    const std::vector<std::uint32_t> waits(platform.waits.begin() + static_cast<std::ptrdiff_t>(waitsBefore),
                                           platform.waits.end());

    const auto describe = [&] {
        return " (exit code " + std::to_string(exitCode) + ", restarts " + std::to_string(restartRequests) +
               ", arguments " + Printable(arguments) + ")\nconsole: " + Printable(platform.console);
    };
    if (exitCode != 0 && exitCode != 1 && exitCode != restartRequired && exitCode != anotherInstallationRunning)
        Fail("exit code not 0, 1, 1618 or 3010" + describe());
    if ((exitCode == 1 || exitCode == anotherInstallationRunning) && restartRequests != 0)
        Fail("a run that could not go on restarted Windows" + describe());
    // A run that finds another run answers as Windows Installer does.
    const bool anotherRunFound = platform.console.find(u"Duplicate run.\n") != std::u16string::npos;
    if (exitCode == anotherInstallationRunning && !anotherInstallationAnswered && !anotherRunFound)
        Fail("1618 without an uninstaller or package that answered it, nor another run" + describe());
    if (calls.size() > 5) Fail("more than five restart requests" + describe());
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
        if (calls[i].call != u"InitiateSystemShutdownExW" || calls[i].result != winerror::NotReady)
            Fail("a restart asked again after an answer other than InitiateSystemShutdownExW's 21" + describe());
    }
    if (!calls.empty() && calls.size() < 5 && calls.back().call == u"InitiateSystemShutdownExW" &&
        lastAnswer == winerror::NotReady)
        Fail("not ready, yet not asked again" + describe());
    if (waits != std::vector<std::uint32_t>(calls.empty() ? 0 : calls.size() - 1, 5000u))
        Fail("not one pause of five seconds before each request asked again" + describe());
    if (platform.windowStationVisible == false && (!platform.boxes.empty() || !platform.dialogs.empty()))
        Fail("a box or the dialog where no window station is visible" + describe());
    if (noRestart && restartRequests != 0) Fail("/NORESTART, yet a restart was asked for" + describe());
    if (restartTaken && exitCode != 0) Fail("a restart that Windows took, yet not 0" + describe());
    if (restartRefused && exitCode != restartRequired) Fail("a refused restart, yet not 3010" + describe());
    if (exitCode == restartRequired && !noRestart && !restartRefused && !restartPending) {
        Fail("3010 without a reason" + describe());
    }
    // Pending since an uninstall: 3010 and nothing changed, or a run stopped
    // before it looked: 1618 for another run, 1 for no start at all.
    if (restartPending) {
        if (exitCode != restartRequired && exitCode != 1 && !(exitCode == anotherInstallationRunning && anotherRunFound))
            Fail("a restart pending, yet not 3010" + describe());
        if (platform.launches.size() != launchesBefore) Fail("a restart pending, yet a program started" + describe());
        if (restartRequests != 0) Fail("a restart pending, yet a restart was asked for" + describe());
        if (WhatTheUpgradeKeeps(platform) != keptBefore) Fail("a restart pending, yet the registry changed" + describe());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    sim::SimPlatform platform;
    platform.wow64 = Pick(input, std::array<std::optional<bool>, 3>{true, false, std::nullopt});
    platform.userLcid = Pick(input, std::array<std::uint32_t, 3>{1033, 1041, 2052});
    if (input.ConsumeIntegralInRange(0, 15) == 0) platform.HoldMutexElsewhere(instanceMutexName);
    if (input.ConsumeIntegralInRange(0, 15) == 0) {
        platform.moduleFileName = FuzzedText(input, 300);
    } else {
        // The launcher's own file, which a run as SYSTEM copies.
        platform.AddFile(platform.moduleFileName, std::string("MZ\x90\0\x03\0", 6));
    }
    // A package present is mostly a program; now and then an empty file or
    // one that begins as no program does, which stops the run before it
    // changes anything.
    const std::array<std::string, 4> packageStarts{std::string("MZ\x90\0\x03\0", 6), std::string("MZ", 2),
                                                   std::string(), std::string("PK\x03\x04", 4)};
    for (std::u16string_view package : packages) {
        if (!input.ConsumeBool()) continue;
        const std::string& start = input.ConsumeIntegralInRange(0, 7) < 6 ? packageStarts[0] : Pick(input, packageStarts);
        platform.AddFile(std::u16string(programFolder) + std::u16string(package), start);
    }
    if (input.ConsumeBool()) {
        platform.AddWindow(consoleBlankingWindowTitle);
        platform.AddWindow(monitorWindowTitle);
    }
    FuzzUninstallEntries(input, platform);
    FuzzSettingsKeys(input, platform);
    const std::vector<std::u16string> arguments = FuzzArguments(input);
    FuzzProgramsAndUser(input, platform);
    const std::vector<sim::Fault> faults = FuzzFaults(input, platform);
    // A service or a deployment agent's system context has no visible station.
    platform.windowStationVisible = Pick(input, std::array<std::optional<bool>, 3>{true, false, std::nullopt});
    // Session 0 is where such a context runs; its plain names are global.
    platform.sessionId = input.ConsumeIntegralInRange<std::uint32_t>(0, 2);
    // Who runs it: the session's user, another (an elevation over the
    // shoulder), SYSTEM, or a session whose user cannot be read.
    platform.processUserIsSessionUser = Pick(input, std::array<std::optional<bool>, 3>{true, false, std::nullopt});
    platform.localSystem = input.ConsumeBool();
    for (int count = input.ConsumeIntegralInRange(0, 6); count > 0; --count) {
        platform.restartAnswers.push_back(Pick(input, std::array<WinError, 4>{0, 5, 21, 1115}));
    }
    // Windows not restarted since an uninstall.
    if (input.ConsumeBool()) platform.CreateVolatileRegistryKey(hklm, RegistryView::Bits32, restartPendingKeyPath);

    RunAndCheck(platform, arguments, faults);
    if (input.ConsumeBool()) {
        if (input.ConsumeBool()) platform.SimulateRestart();
        RunAndCheck(platform, arguments, faults);
    }
    return 0;
}
