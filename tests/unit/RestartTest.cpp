// How the roads end: the restart that Windows takes or refuses, the call that
// asks for it, /NORESTART leaving it to the caller, and the leftover second
// run that the install road removes.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/RunFlow.h"
#include "core/ExitCode.h"
#include "core/Footprint.h"
#include "settings/InstallationSettings.h"
#include "tests/unit/TestSupport.h"
#include "tests/unit/UpgradeTestSupport.h"
#include "tests/unit/WholeRunMachines.h"

namespace kivo {
namespace {

using sim::SimCall;
using test::U8;

constexpr auto hkcu = RegistryRoot::CurrentUser;
constexpr auto hklm = RegistryRoot::LocalMachine;
constexpr auto view32 = RegistryView::Bits32;
using exitcode::restartRequired;
constexpr int privilegeNotHeld = 1314;  // ERROR_PRIVILEGE_NOT_HELD

// WholeRun::Run puts this path in front of every argument list, in the place of argv[0]. On the
// upgrade road the expected second-run command starts with the same path.
const std::u16string programPath(test::wholeRunProgramPath);
// The earlier release that the upgrade road uninstalls. Each expected text on that road is built
// from it, and every comparison is exact, so any change to its wording must match the program's
// output character for character.
const std::string release = "KIVO Server V01L08";

// Expected console and box texts. Each one ends in "\n" because the tests match them against the
// end of the console or compare them whole with a box's text.
const std::string confirmUninstallNoRestart = "Uninstallation of " + release +
                           ".\n\nWindows must be restarted after the uninstallation, and this program does not "
                           "restart it: restart Windows yourself.\nDo you want to uninstall " + release + "?\n";
const std::string uninstallDoneRestartNeeded = release + " uninstall end.\nA restart of Windows is needed.\n";
const std::string uninstallRestartNeeded = "The uninstallation of " + release +
                           " is completed when Windows is restarted.\n\nRestart Windows. When this account next "
                           "logs on after the restart, this program runs again and installs V01L11. You can also "
                           "run the same command again after the restart.\n";
// Expected on the upgrade road instead of uninstallRestartNeeded when the run is LocalSystem and
// the restart is refused.
const std::string uninstallRestartNeededAtStartup =
    "The uninstallation of " + release + " is completed when Windows is restarted.\n\nRestart Windows. At the next "
    "start of Windows, a scheduled task runs this program again and installs V01L11. If V01L11 is not installed "
    "after the restart, have the deployment tool run the same command again.\n";
// The install road's confirmation when /NORESTART is given. It appears both as the console text
// and as the Yes/No box of the interactive case.
const std::string confirmInstallNoRestart =
    "V01L11 Server Type is \"Direct Type\".\n\nWindows must be restarted after the installation, and this program "
    "does not restart it: restart Windows yourself.\n\nDo you want to install V01L11?\n";
const std::string installDoneRestartNeeded = "V01L11 installer end.\nA restart of Windows is needed.\n";
const std::string installRestartNeeded =
    "The installation of V01L11 is completed when Windows is restarted.\n\nRestart Windows to complete it.\n";
// The closing lines on each road when the program goes on to request the restart itself. A refused
// request adds the matching restart-needed text after them.
const std::string uninstallDoneRestarting = release + " uninstall end.\nReboot system.\n";
const std::string installDoneRestarting = "V01L11 installer end.\nreboot system.\n";

// Upgrade starts from an earlier Direct release that the first run uninstalls; the expected texts
// say a second run after the restart installs V01L11. Install starts with nothing installed and
// installs V01L11 in the same run.
enum class Road { Upgrade, Install };

// Used only to label SCOPED_TRACE output, so a failing case shows which road it ran on.
const char* RoadName(Road road) { return road == Road::Upgrade ? "upgrade" : "install"; }

// The last lines of a run log, as written with "\n".
std::string Tail(std::string_view lines) { return test::LogLines(lines); }

// One whole run on a fresh machine of the road: an earlier Direct release
// installed, or nothing installed with the Direct packages beside the program.
struct WholeRun {
    // The machine is prepared here before any Run, so every test starts from the road's state.
    // Each test builds its own WholeRun per case, so no faults or answers carry over between
    // cases.
    explicit WholeRun(Road road) : road(road) {
        if (road == Road::Upgrade) {
            test::PrepareEarlierDirectRelease(platform);
        } else {
            test::PrepareFirstInstallation(platform);
        }
    }

    // The vector is taken by value, so inserting the program path never touches the caller's list.
    // For example, {u"/Q"} runs as {programPath, u"/Q"}. The result is the program's exit code.
    int Run(std::vector<std::u16string> arguments) {
        arguments.insert(arguments.begin(), programPath);
        return RunProgram(platform, arguments);
    }

    // Log and Console read what the simulated run wrote, converted to UTF-8 so they compare with
    // the std::string expectations.
    std::string Log() const { return test::RunLogFile(platform); }
    std::string Console() const { return U8(platform.console); }
    // InformationOk boxes are labelled "[OK] " and every other style "[Yes/No] ". A test that must
    // check a box's exact style reads platform.boxes directly.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const sim::Box& box : platform.boxes) {
            texts.push_back((box.style == BoxStyle::InformationOk ? "[OK] " : "[Yes/No] ") + U8(box.text));
        }
        return texts;
    }
    // What the launched program got: the uninstall command or the package's parameters.
    std::string Launched() const {
        // Only the last launch counts. With no launch the result is "", so EndsWith against any
        // non-empty expected end fails.
        return platform.launches.empty() ? "" : U8(platform.launches.back().parameters);
    }
    bool EndsWith(const std::string& text, const std::string& end) const {
        // The size check comes first so that text.size() - end.size() cannot wrap. For example,
        // text "ab" and end "xab" give 2 < 3, which returns false before compare runs.
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    Road road;
    sim::SimPlatform platform;
};

// Seven cases are run on each road, fourteen fresh machines in all. The exit code is 0 exactly
// when the request is taken, and restartRequired otherwise.
TEST(Restart, TheOutcomeOfTheRequestDecidesTheExitCodeOnBothRoads) {
    struct Case {
        const char* name;
        // false makes the program use InitiateSystemShutdownExW. true and nullopt both lead to
        // ExitWindowsEx.
        std::optional<bool> stationVisible;
        WinError privilegeError;  // 0: enabled
        WinError requestError;    // 0: Windows takes the request
        const char* call;
        int exitCode;
        std::string logTail;
    };
    // In "privilege not enabled, granted all the same", the privilege step fails but the request
    // answers 0. The run ends with 0 and logs only the privilege line, so a failed privilege step
    // does not stop the request.
    const std::vector<Case> cases = {
        {"accepted", true, 0, 0, "ExitWindowsEx", 0, "Shutdown by KIVO installer.\n"},
        {"privilege not held", true, winerror::NotAllAssigned, privilegeNotHeld, "ExitWindowsEx", restartRequired,
         "Shutdown by KIVO installer.\nShutdown privilege cannot be enabled(1300)\nShutdown request failed(1314)\n"},
        {"privilege not enabled, granted all the same", true, winerror::NotAllAssigned, 0, "ExitWindowsEx", 0,
         "Shutdown by KIVO installer.\nShutdown privilege cannot be enabled(1300)\n"},
        {"request refused", true, 0, winerror::AccessDenied, "ExitWindowsEx", restartRequired,
         "Shutdown by KIVO installer.\nShutdown request failed(5)\n"},
        {"system context", false, 0, 0, "InitiateSystemShutdownExW", 0, "Shutdown by KIVO installer.\n"},
        {"system context refused", false, 0, winerror::AccessDenied, "InitiateSystemShutdownExW", restartRequired,
         "Shutdown by KIVO installer.\nShutdown request failed(5)\n"},
        // A station that cannot be asked is attended, as for the boxes: the
        // session's user restarts with ExitWindowsEx.
        {"station unknown", std::nullopt, 0, 0, "ExitWindowsEx", 0, "Shutdown by KIVO installer.\n"},
    };
    for (const Road road : {Road::Upgrade, Road::Install}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(RoadName(road)) + ", " + c.name);
            WholeRun run(road);
            run.platform.windowStationVisible = c.stationVisible;
            // A zero in the case table means no fault is added for that step.
            if (c.privilegeError != 0) run.platform.AddFault(SimCall::ShutdownPrivilege, u"", c.privilegeError);
            if (c.requestError != 0) run.platform.AddFault(SimCall::RestartRequest, u"", c.requestError);

            // /Q keeps the run quiet, which is why no box may appear.
            EXPECT_EQ(run.Run({u"/Q"}), c.exitCode);

            // Each case here expects exactly one request. A refusal in these cases is not retried.
            ASSERT_EQ(run.platform.restartCalls.size(), 1u);
            EXPECT_EQ(U8(run.platform.restartCalls[0].call), c.call);
            EXPECT_EQ(run.platform.restartCalls[0].reason, 0x80040002u) << "planned, application, installation";
            EXPECT_TRUE(run.EndsWith(run.Log(), Tail(c.logTail))) << run.Log();
            // The road's work is done either way; a refusal only says that the
            // restart is still to come.
            const std::string done = road == Road::Upgrade ? uninstallDoneRestarting : installDoneRestarting;
            const std::string restartNeeded = road == Road::Upgrade ? uninstallRestartNeeded : installRestartNeeded;
            // Example: "request refused" on the upgrade road expects uninstallDoneRestarting
            // followed by uninstallRestartNeeded. An accepted request expects the done line alone.
            EXPECT_TRUE(run.EndsWith(run.Console(), c.exitCode == 0 ? done : done + restartNeeded))
                << run.Console();
            EXPECT_TRUE(run.platform.boxes.empty());
        }
    }
}

// Who asks (the process's user and its session's, on a visible station) picks
// the call; a shutdown already under way counts as taken; a system context's
// "not ready" is asked again, five seconds apart, five times at most.
TEST(Restart, TheCallerPicksTheCallAndWindowsAnswersAreFollowed) {
    const std::string exitWindows = "ExitWindowsEx";
    const std::string initiate = "InitiateSystemShutdownExW";
    const std::string asked = "Shutdown by KIVO installer.\n";
    // Error 21 is logged with ", tried again" on every attempt that is followed by another one.
    // The last failed attempt is logged without it.
    const std::string triedAgain = "Shutdown request failed(21), tried again\n";
    const std::string inProgress = "Shutdown already in progress(1115)\n";
    struct Case {
        const char* name;
        std::optional<bool> sessionUser;  // the process's user is its session's; none: unreadable
        bool localSystem;
        std::vector<WinError> answers;    // to the requests, in order
        std::vector<std::string> calls;
        int exitCode;
        std::string logTail;
    };
    // Trace of "not ready every time": five NotReady answers give five InitiateSystemShutdownExW
    // calls. Between them come four 5000 ms waits and four tried-again lines, then the final
    // failed(21) line and the not-ready advice. The run exits with restartRequired.
    const std::vector<Case> cases = {
        {"the session's user", true, false, {0}, {exitWindows}, 0, asked},
        {"another user on the station (elevated over the shoulder)", false, false, {0}, {initiate}, 0, asked},
        {"SYSTEM on a visible station", false, true, {0}, {initiate}, 0, asked},
        {"session's user unreadable", std::nullopt, false, {0}, {exitWindows}, 0, asked},
        {"session's user unreadable, SYSTEM", std::nullopt, true, {0}, {initiate}, 0, asked},
        {"already in progress, ExitWindowsEx", true, false, {winerror::ShutdownInProgress}, {exitWindows}, 0,
         asked + inProgress},
        {"already in progress, InitiateSystemShutdownExW", false, true, {winerror::ShutdownInProgress}, {initiate}, 0,
         asked + inProgress},
        {"not ready, then taken", false, true, {winerror::NotReady, 0}, {initiate, initiate}, 0, asked + triedAgain},
        {"not ready, then already in progress", false, true, {winerror::NotReady, winerror::ShutdownInProgress},
         {initiate, initiate}, 0, asked + triedAgain + inProgress},
        {"not ready every time", false, true, std::vector<WinError>(5, winerror::NotReady),
         std::vector<std::string>(5, initiate), restartRequired,
         asked + triedAgain + triedAgain + triedAgain + triedAgain + "Shutdown request failed(21)\n" +
             "Windows not ready for a restart, nobody logged on yet: restart it later\n"},
        {"not ready, then refused", false, true, {winerror::NotReady, winerror::AccessDenied}, {initiate, initiate},
         restartRequired, asked + triedAgain + "Shutdown request failed(5)\n"},
        {"ExitWindowsEx's not ready is a refusal", true, false, {winerror::NotReady}, {exitWindows}, restartRequired,
         asked + "Shutdown request failed(21)\n"},
    };
    for (const Road road : {Road::Upgrade, Road::Install}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(RoadName(road)) + ", " + c.name);
            WholeRun run(road);
            run.platform.processUserIsSessionUser = c.sessionUser;
            run.platform.localSystem = c.localSystem;
            // The simulated requests consume these answers in order, one per call.
            run.platform.restartAnswers.assign(c.answers.begin(), c.answers.end());

            EXPECT_EQ(run.Run({u"/Q"}), c.exitCode);

            std::vector<std::string> calls;
            for (const sim::RestartCall& call : run.platform.restartCalls) calls.push_back(U8(call.call));
            EXPECT_EQ(calls, c.calls);
            // One 5000 ms wait lies between consecutive calls and none follows the last. A
            // single-call case therefore expects no waits, and five calls expect four.
            EXPECT_EQ(run.platform.waits, std::vector<std::uint32_t>(c.calls.size() - 1, 5000u));
            EXPECT_TRUE(run.EndsWith(run.Log(), Tail(c.logTail))) << run.Log();
            const std::string done = road == Road::Upgrade ? uninstallDoneRestarting : installDoneRestarting;
            // LocalSystem's second run is the task at the next start of Windows.
            const std::string restartNeeded = road == Road::Install ? installRestartNeeded
                                              : c.localSystem       ? uninstallRestartNeededAtStartup
                                                                    : uninstallRestartNeeded;
            EXPECT_TRUE(run.EndsWith(run.Console(), c.exitCode == 0 ? done : done + restartNeeded))
                << run.Console();
        }
    }
}

// NOTE With no /Q the run shows its confirmation and the restart question. ShutdownInProgress
// counts as taken, so the exit code is 0 and no restart-needed box follows.
TEST(Restart, AShutdownAlreadyInProgressShowsNoRestartNeededBox) {
    for (const Road road : {Road::Upgrade, Road::Install}) {
        SCOPED_TRACE(RoadName(road));
        WholeRun run(road);
        run.platform.restartAnswers = {winerror::ShutdownInProgress};

        EXPECT_EQ(run.Run({}), 0);

        EXPECT_EQ(run.Boxes().size(), 2u) << "confirmation and restart question only";
    }
}

TEST(Restart, ARefusedRestartInAnInteractiveRunIsShownInABoxWithOk) {
    for (const Road road : {Road::Upgrade, Road::Install}) {
        SCOPED_TRACE(RoadName(road));
        WholeRun run(road);
        // The fault names ExitWindowsEx as its target. The interactive run is expected to make
        // that call, and the refusal becomes a third box with OK plus the exit code
        // restartRequired.
        run.platform.AddFault(SimCall::RestartRequest, u"ExitWindowsEx", winerror::AccessDenied);

        EXPECT_EQ(run.Run({}), restartRequired);

        const std::vector<std::string> boxes = run.Boxes();
        ASSERT_EQ(boxes.size(), 3u);  // confirmation, restart question, restart needed
        EXPECT_EQ(boxes[2], "[OK] " + (road == Road::Upgrade ? uninstallRestartNeeded : installRestartNeeded));
    }
}

// Every case ends with restartRequired and no restart request. The restart switch is passed on to
// what the program launches: the uninstall command on the upgrade road, and the package's /v
// parameters on the install road.
TEST(Restart, NoRestartLeavesTheRestartToTheCallerOnBothRoads) {
    struct Case {
        Road road;
        bool quiet;
        std::string launched;  // the end of the uninstall command or of the package's parameters
        std::string console;   // after the road's first line
        std::vector<std::string> boxes;
    };
    const std::vector<Case> cases = {
        {Road::Upgrade, true, " /qn /norestart",
         confirmUninstallNoRestart + confirmUninstallNoRestart + release + " is uninstalling ...\n" + uninstallDoneRestartNeeded + uninstallRestartNeeded, {}},
        {Road::Upgrade, false, "} /norestart", confirmUninstallNoRestart + release + " is uninstalling ...\n" + uninstallDoneRestartNeeded + uninstallRestartNeeded,
         {"[Yes/No] " + confirmUninstallNoRestart, "[OK] " + uninstallRestartNeeded}},
        {Road::Install, true, "/s /v\"/qn /NORESTART\"", "V01L11 installer start.\n" + installDoneRestartNeeded + installRestartNeeded, {}},
        {Road::Install, false, "/v\"/qf /NORESTART\"", "V01L11 installer start.\n" + installDoneRestartNeeded + installRestartNeeded,
         {"[Yes/No] " + confirmInstallNoRestart, "[OK] " + installRestartNeeded}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(RoadName(c.road)) + (c.quiet ? ", quiet" : ", interactive"));
        WholeRun run(c.road);
        std::vector<std::u16string> arguments{u"/NORESTART"};
        // /Q goes before /NORESTART. On the upgrade road that order is kept in the stored
        // second-run command.
        if (c.quiet) arguments.insert(arguments.begin(), u"/Q");

        EXPECT_EQ(run.Run(arguments), restartRequired);

        EXPECT_EQ(run.platform.restartRequests, 0);
        EXPECT_TRUE(run.EndsWith(run.Launched(), c.launched)) << run.Launched();
        EXPECT_TRUE(run.EndsWith(run.Console(), c.console)) << run.Console();
        EXPECT_EQ(run.Boxes(), c.boxes);
        EXPECT_TRUE(run.EndsWith(run.Log(), Tail("Restart left to the caller (/NORESTART)\n"))) << run.Log();
        // The upgrade road stores its second run under the current user's RunOnce key in the
        // 32-bit view. The expected command quotes each argument the first run got and has two
        // spaces after the program path.
        if (c.road == Road::Upgrade) {
            // The second run leaves the restart to the caller too.
            const std::string secondRun = c.quiet ? R"("C:\setup\kivo_server_install.exe"  "/Q" "/NORESTART")"
                                                  : R"("C:\setup\kivo_server_install.exe"  "/NORESTART")";
            EXPECT_EQ(U8(run.platform.RegistryString(hkcu, view32, runOnceKeyPath, secondRunValueName).value_or(u"")),
                      secondRun);
        }
    }
}

// The first answer accepts the confirmation and the second declines the restart question. No
// request is made, the exit code stays 0, and only those two boxes appear.
TEST(Restart, DecliningTheRestartStillEndsWithZero) {
    for (const Road road : {Road::Upgrade, Road::Install}) {
        SCOPED_TRACE(RoadName(road));
        WholeRun run(road);
        run.platform.boxAnswers = {BoxAnswer::Yes, BoxAnswer::No};
        EXPECT_EQ(run.Run({}), 0);
        EXPECT_EQ(run.platform.restartRequests, 0);
        EXPECT_EQ(run.Boxes().size(), 2u) << "no restart-needed box after the user's own No";
    }
}

// A second run started some other way than by its place (by hand, or by a
// tool running the same command again) leaves its command there; the next
// logon or restart would then start this program, which would find the new
// release and uninstall it. The RunOnce value is the launcher's by its name
// and goes whatever it holds; from PostRebootProc, which the product shares,
// only this program's command goes, another program's stays. One that
// cannot be removed stops the restart.
TEST(Restart, TheInstallRoadRemovesOnlyThisProgramsLeftoverSecondRun) {
    // RunOnce is read in the current user's hive and PostRebootProc in the machine's product
    // settings key, both in the 32-bit view.
    enum class Place { RunOnce, PostRebootProc };
    struct Case {
        const char* name;
        Place place;
        std::u16string command;  // empty: nothing there
        std::optional<sim::Fault> fault;
        std::string logAfterClear;  // between "Clear upgrade info." and the package's exit code
        int exitCode;
        std::string consoleEnd;
        // Whether the value must still hold c.command after the run. It also sets the expectation
        // for removedBeforeThePackageEnded.
        bool commandStays;
    };
    // The second command differs from the first in folder, letter case and arguments, yet the case
    // table expects it to be removed from PostRebootProc as this program's.
    const std::u16string ours = u"\"C:\\setup\\kivo_server_install.exe\"  \"/Q\"";
    const std::u16string oursElsewhere = u"C:\\kivoupdate\\KIVO_SERVER_INSTALL.EXE \"/Q\" \"/D\" \"/KIVOUPDATE\"";
    const std::u16string productsOwn = u"\"C:\\Program Files\\KIVO\\kivoPostFix.exe\" /finish";
    // Names this program only as an argument to cmd.exe. It is removed from RunOnce, where the
    // value's name decides, and kept in PostRebootProc, where the command decides.
    const std::u16string startsOursThroughAnother = u"cmd.exe /c \"C:\\setup\\kivo_server_install.exe\"";
    // runOnceReadOnly and productKeyReadOnly stop the key from opening for writing. deleteDenied
    // fails the value's deletion instead.
    const sim::Fault deleteDenied{SimCall::DeleteValue, u"", winerror::AccessDenied};
    const sim::Fault runOnceReadOnly{SimCall::OpenKeyToWrite, std::u16string(runOnceKeyPath), winerror::AccessDenied};
    const sim::Fault productKeyReadOnly{SimCall::OpenKeyToWrite, std::u16string(productSettingsKeyPath),
                                        winerror::AccessDenied};
    // Printed before a reg delete line that matches the place. HKCU RunOnce gets the launcher's
    // value name, and the product key gets PostRebootProc with /reg:32.
    const std::string leftover =
        "V01L11 is installed, but the command that would run this program again cannot be removed (5).\n"
        "Windows is not restarted: at the next restart or logon this program would start again and uninstall "
        "V01L11.\nDelete it in this account with the command below, then restart Windows.\n";
    const std::string noRestart = "No restart : the second run is left over\n";
    // A read-only key is reported only when a value there would have to be removed. With nothing
    // there, or with another program's PostRebootProc command, the run logs nothing extra and
    // still restarts.
    const std::vector<Case> cases = {
        {"started by Windows: nothing left over", Place::RunOnce, u"", {}, "", 0, installDoneRestarting, false},
        {"RunOnce, started by hand: removed", Place::RunOnce, ours, {}, "Remove RunOnce\n", 0, installDoneRestarting,
         false},
        {"PostRebootProc, from another folder, in other case: removed", Place::PostRebootProc, oursElsewhere, {},
         "Remove PostRebootProc\n", 0, installDoneRestarting, false},
        {"PostRebootProc, the product's own command: kept", Place::PostRebootProc, productsOwn, {}, "", 0,
         installDoneRestarting, true},
        {"RunOnce, another program under the launcher's name: removed", Place::RunOnce, startsOursThroughAnother, {},
         "Remove RunOnce\n", 0, installDoneRestarting, false},
        {"PostRebootProc, another program that names this one: kept", Place::PostRebootProc, startsOursThroughAnother,
         {}, "", 0, installDoneRestarting, true},
        {"RunOnce key read-only, nothing there: not a word", Place::RunOnce, u"", runOnceReadOnly, "", 0,
         installDoneRestarting, false},
        {"PostRebootProc key read-only, another program's command: not a word", Place::PostRebootProc,
         startsOursThroughAnother, productKeyReadOnly, "", 0, installDoneRestarting, true},
        {"RunOnce key read-only, another program under the launcher's name: no restart", Place::RunOnce,
         startsOursThroughAnother, runOnceReadOnly, "Remove RunOnce failed(5)\n", 1,
         leftover + "reg delete \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\" /v qdalUpgrade /f\n",
         true},
        {"RunOnce, this program's command cannot be removed: no restart", Place::RunOnce, ours, deleteDenied,
         "Remove RunOnce failed(5)\n", 1,
         leftover + "reg delete \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\" /v qdalUpgrade /f\n",
         true},
        {"RunOnce key read-only with this program's command: no restart", Place::RunOnce, ours, runOnceReadOnly,
         "Remove RunOnce failed(5)\n", 1,
         leftover + "reg delete \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\" /v qdalUpgrade /f\n",
         true},
        {"PostRebootProc, this program's command cannot be removed: no restart", Place::PostRebootProc, oursElsewhere,
         deleteDenied, "Remove PostRebootProc failed(5)\n", 1,
         leftover + "reg delete \"HKLM\\Software\\Halvorn\\KIVO\\kivo\" /v PostRebootProc /reg:32 /f\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WholeRun run(Road::Install);
        const RegistryRoot root = c.place == Place::RunOnce ? hkcu : hklm;
        const std::u16string_view key = c.place == Place::RunOnce ? runOnceKeyPath : productSettingsKeyPath;
        const std::u16string_view value = c.place == Place::RunOnce ? secondRunValueName : postRebootProcValueName;
        // An unrelated RunOnce value placed beside the launcher's. The check further down that it
        // survives shows that only the launcher's value is deleted.
        run.platform.SetRegistryString(hkcu, view32, runOnceKeyPath, u"OtherProduct", u"other.exe");
        // The product key is created in every case, so PostRebootProc has its key even when no
        // command is stored.
        run.platform.CreateRegistryKey(hklm, view32, productSettingsKeyPath);
        if (!c.command.empty()) run.platform.SetRegistryString(root, view32, key, value, c.command);
        if (c.fault) run.platform.AddFault(c.fault->call, c.fault->target, c.fault->code);
        bool removedBeforeThePackageEnded = false;
        sim::ProcessScript package;
        package.onRun = [&] {
            removedBeforeThePackageEnded = !run.platform.RegistryValue(root, view32, key, value).has_value();
        };
        run.platform.processScripts = {package};

        // Exit code 1 marks a leftover that could not be removed. In that case no restart is
        // requested.
        EXPECT_EQ(run.Run({u"/Q"}), c.exitCode);

        const std::string log = run.Log();
        // The removal line, if any, is logged after "Clear upgrade info." and before the package's
        // exit code. The last line is either the no-restart notice or the shutdown line.
        EXPECT_TRUE(run.EndsWith(log, Tail("Clear upgrade info.\n" + c.logAfterClear + "Install exit code : 0\n" +
                                           (c.exitCode == 1 ? noRestart : "Shutdown by KIVO installer.\n"))))
            << log;
        // The whole console is compared, not only its end, so a leftover adds its text right after
        // the installer's start line.
        EXPECT_EQ(run.Console(), "kivo_server_install.exe start.\n[info] ZOLK Remote Desktop Server is not "
                                 "installed.\nV01L11 installer start.\n" +
                                     c.consoleEnd);
        const auto left = run.platform.RegistryString(root, view32, key, value);
        EXPECT_EQ(left.has_value(), c.commandStays);
        if (left) {
            EXPECT_EQ(U8(*left), U8(c.command));
        }
        EXPECT_EQ(removedBeforeThePackageEnded, !c.commandStays);
        EXPECT_EQ(U8(*run.platform.RegistryString(hkcu, view32, runOnceKeyPath, u"OtherProduct")), "other.exe");
        // One request when the run ends with 0, none when the leftover stays.
        EXPECT_EQ(run.platform.restartRequests, c.exitCode == 0 ? 1 : 0);
    }
}

// A task is registered only by a first run as LocalSystem, which stages a
// release first: a first installation by anybody else, with no trace of a
// staged release, leaves Task Scheduler alone (a task that an earlier build
// left there stays for a run as LocalSystem to find).
TEST(Restart, TheInstallRoadAsksTaskSchedulerOnlyWhereItsTaskMayBe) {
    struct Case {
        const char* name;
        std::function<void(sim::SimPlatform&)> prepare;
        bool asked;
        std::string alsoLogged;
    };
    // A staged-folder name is the stem followed by a fixed suffix. It is used for both the
    // registry record and the ProgramData entry.
    const std::u16string stagedName = std::u16string(stagedReleaseFolderStem) + u"0123456789abcdef";
    // Any trace of a staged release, even an unreadable record, a stray entry or a folder listing
    // that fails, makes the program ask Task Scheduler. Only the plain administrator case leaves
    // it alone.
    const std::vector<Case> cases = {
        {"an administrator, nothing staged", [](sim::SimPlatform&) {}, false, ""},
        {"LocalSystem", [](sim::SimPlatform& p) { p.localSystem = true; }, true, ""},
        {"a staged folder recorded, its folder gone",
         [&](sim::SimPlatform& p) {
             p.CreateRegistryKey(hklm, view32, std::u16string(stagedFoldersKeyPath) + u"\\" + stagedName);
         },
         true, "Forget staged folder " + U8(stagedName) + " : unreadable record\n"},
        {"an entry with the staged stem under ProgramData",
         [&](sim::SimPlatform& p) { ASSERT_EQ(p.UserCreatesFile(u"C:\\ProgramData\\" + stagedName), 0u); },
         true, "Leave C:\\ProgramData\\" + U8(stagedName) + " : not a staged release of this launcher\n"},
        {"ProgramData cannot be listed",
         [](sim::SimPlatform& p) { p.AddFault(SimCall::ListFolder, u"C:\\ProgramData", winerror::AccessDenied); },
         true, "Find staged release failed(5)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WholeRun run(Road::Install);
        // A task that an earlier build left is registered in every case. Whether it is gone
        // afterwards shows whether Task Scheduler was asked.
        run.platform.AddScheduledTask(secondRunTaskFolder, secondRunTaskName,
                                      {u"<Task/>", true, u"C:\\kivo-old\\kivo_server_install.exe", u"/Q"});
        c.prepare(run.platform);

        EXPECT_EQ(run.Run({u"/Q"}), 0);

        const std::string log = run.Log();
        // A removed task and the "Remove task" log line must both match c.asked.
        EXPECT_EQ(run.platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName) == nullptr, c.asked);
        EXPECT_EQ(log.find(test::LogLines("Remove task\n")) != std::string::npos, c.asked) << log;
        if (!c.alsoLogged.empty()) {
            EXPECT_NE(log.find(test::LogLines(c.alsoLogged)), std::string::npos) << log;
        }
    }
}

// In an interactive run the leftover is said in an error box too, and the
// restart question is not asked.
TEST(Restart, ALeftoverThatCannotBeRemovedIsShownInABox) {
    WholeRun run(Road::Install);
    run.platform.SetRegistryString(hkcu, view32, runOnceKeyPath, secondRunValueName,
                                   u"\"C:\\setup\\kivo_server_install.exe\"");
    // The deletion fault targets the launcher's value name, so removing the leftover fails with
    // access denied.
    run.platform.AddFault(SimCall::DeleteValue, secondRunValueName, winerror::AccessDenied);

    // The interactive run ends with 1. There are only two boxes, the confirmation and an ErrorOk
    // box that carries the reg delete command, so the restart question never appears.
    EXPECT_EQ(run.Run({}), 1);

    ASSERT_EQ(run.platform.boxes.size(), 2u) << "the confirmation, then the leftover";
    EXPECT_EQ(run.platform.boxes[1].style, BoxStyle::ErrorOk);
    EXPECT_NE(U8(run.platform.boxes[1].text).find("/v qdalUpgrade /f"), std::string::npos);
    EXPECT_EQ(run.platform.restartRequests, 0);
}

TEST(Restart, AFailedPackageDoesNotPutTheLeftoverSecondRunBack) {
    WholeRun run(Road::Install);
    // A leftover second-run command is in RunOnce before the package runs.
    run.platform.SetRegistryString(hkcu, view32, runOnceKeyPath, secondRunValueName, u"\"C:\\setup\\kivo_server_install.exe\"");
    sim::ProcessScript package;
    package.exitCode = 1603;
    run.platform.processScripts = {package};

    EXPECT_EQ(run.Run({u"/Q"}), 1);

    // The leftover removed before the package ran stays removed after the package fails.
    EXPECT_FALSE(run.platform.RegistryValue(hkcu, view32, runOnceKeyPath, secondRunValueName).has_value());
    EXPECT_EQ(run.platform.restartRequests, 0);
}

}  // namespace
}  // namespace kivo
