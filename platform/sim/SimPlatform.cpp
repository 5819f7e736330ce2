// The simulated Windows: set-up, faults, the user interface and the small
// services. The registry, files, processes and string table live in the
// other Sim*.cpp files.

#include "platform/sim/SimPlatform.h"

#include <string>

#include "platform/sim/MessageFormatter.h"
#include "platform/sim/SimState.h"

namespace kivo::sim {

namespace {

// The caption a dialog window starts with, and the caption recorded for a run whose window is
// never created.
constexpr char16_t kProgramCaption[] = u"kivo_server_install.exe";

// Stands in for the dialog's window during a scripted run: it only records the caption the dialog
// code sets and the code it ends with, which RunModalDialog then reads back.
class SimDialogWindow : public DialogWindow {
public:
    void SetCaption(std::u16string_view caption) override { caption_ = caption; }
    // Nothing closes here; RunModalDialog checks Result before each scripted press, so presses
    // after End are skipped, and a second End before that check overwrites the first code.
    void End(int code) override {
        result_ = code;
    }

    const std::u16string& Caption() const { return caption_; }
    const std::optional<int>& Result() const { return result_; }

private:
    std::u16string caption_ = kProgramCaption;
    std::optional<int> result_;
};

}  // namespace

// Each hive gets a root node under the empty path before any key can be made; C:\setup matches the
// default currentDirectory and moduleFileName, and TEMP points at the Temp folder made just before
// it.
SimPlatform::SimPlatform() : state_(std::make_unique<State>()) {
    for (auto& hive : state_->hives) {
        auto root = std::make_shared<State::KeyNode>();
        hive.emplace(u"", std::move(root));
    }
    AddDirectory(u"C:\\setup");
    AddDirectory(u"C:\\ProgramData");
    SetFolderAccessList(u"C:\\ProgramData", programDataAccessList);
    AddDirectory(u"C:\\Users\\admin\\AppData\\Local\\Temp");
    environment[u"TEMP"] = u"C:\\Users\\admin\\AppData\\Local\\Temp";
}

SimPlatform::~SimPlatform() = default;

void SimPlatform::AddFault(SimCall call, std::u16string_view target, WinError code) {
    state_->faults.push_back(Fault{call, std::u16string(target), code});
}

void SimPlatform::ClearFaults() { state_->faults.clear(); }

// Volatile keys and mutexes go first, then the pending deletions run; the counter rises only after
// all three steps.
void SimPlatform::SimulateRestart() {
    state_->DropVolatileKeys();
    state_->mutexes.clear();
    ApplyPendingRestartOperations();
    ++state_->restarts;
}

std::optional<bool> SimPlatform::IsWow64Process() { return wow64; }

// The box and its "box" trace entry are recorded whether or not an answer is queued; queued
// answers are taken first in, first out, so with two queued the third box gets the default: Yes
// for InformationYesNo, Ok for any other style.
BoxAnswer SimPlatform::ShowMessageBox(std::u16string_view text, std::u16string_view caption,
                                      BoxStyle style) {
    boxes.push_back(Box{std::u16string(text), std::u16string(caption), style});
    trace.push_back(u"box");
    if (!boxAnswers.empty()) {
        const BoxAnswer answer = boxAnswers.front();
        boxAnswers.pop_front();
        return answer;
    }
    return style == BoxStyle::InformationYesNo ? BoxAnswer::Yes : BoxAnswer::Ok;
}

// An empty script queue and a queued empty optional both end the same way: a run with the program
// caption and -1 is recorded and the events are never called.
int SimPlatform::RunModalDialog(int templateId, DialogEvents& events) {
    trace.push_back(u"dialog");
    std::optional<std::vector<int>> script;
    if (!dialogScripts.empty()) {
        script = std::move(dialogScripts.front());
        dialogScripts.pop_front();
    }
    if (!script) {
        dialogs.push_back(DialogRun{templateId, kProgramCaption, -1});
        return -1;
    }
    SimDialogWindow window;
    events.OnInitDialog(window);
    // Each control id is delivered as OnCommand with 0 as its last argument; a script that runs
    // out before End leaves the result at -1.
    for (int controlId : *script) {
        if (window.Result()) break;
        events.OnCommand(window, controlId, 0);
    }
    const int result = window.Result().value_or(-1);
    dialogs.push_back(DialogRun{templateId, window.Caption(), result});
    return result;
}

bool SimPlatform::InitDialogFramework() { return dialogFrameworkInitialises; }

std::uint32_t SimPlatform::GetUserDefaultLCID() { return userLcid; }

bool SimPlatform::HasModuleHandle() { return moduleHandle; }

std::u16string SimPlatform::ModuleFileName() { return moduleFileName; }

std::optional<std::u16string> SimPlatform::FormatCatalogueText(std::u16string_view source,
                                                         const std::vector<MessageInsert>& inserts) {
    if (state_->FaultFor(SimCall::FormatCatalogueText, source)) return std::nullopt;
    return FormatWindowsMessage(source, inserts);
}

LocalTime SimPlatform::Now() { return now; }

void SimPlatform::WriteToConsole(std::u16string_view text) { console += text; }

std::optional<bool> SimPlatform::WindowStationIsVisible() { return windowStationVisible; }

std::optional<bool> SimPlatform::ProcessUserIsSessionUser() { return processUserIsSessionUser; }

// Success unless a ShutdownPrivilege fault is set, in which case its code is returned.
WinError SimPlatform::EnableShutdownPrivilege() {
    return state_->FaultFor(SimCall::ShutdownPrivilege, u"").value_or(winerror::Success);
}

namespace {

// Both calls start the shutdown and return at once, or fail with the last
// error: among others ERROR_SHUTDOWN_IN_PROGRESS (1115) when a shutdown has
// already begun, and for InitiateSystemShutdownEx ERROR_NOT_READY (21) while
// no user is logged on yet ("ExitWindowsEx function",
// learn.microsoft.com/windows/win32/api/winuser/nf-winuser-exitwindowsex;
// "InitiateSystemShutdownExW function",
// learn.microsoft.com/windows/win32/api/winreg/nf-winreg-initiatesystemshutdownexw).
// Which one a request meets is the test's script.
WinError Request(SimPlatform& platform, const SimPlatform::State& state, std::u16string_view call,
                 std::uint32_t reason) {
    // The fault is looked up first, but a queued restart answer replaces its result; for example,
    // a fault of 1115 with a queued 0 returns 0.
    WinError result = state.FaultFor(SimCall::RestartRequest, call).value_or(winerror::Success);
    if (!platform.restartAnswers.empty()) {
        result = platform.restartAnswers.front();
        platform.restartAnswers.pop_front();
    }
    // The counter, the call record and the trace grow for every request, whether it succeeds or
    // fails.
    ++platform.restartRequests;
    platform.restartCalls.push_back(RestartCall{std::u16string(call), reason, result});
    platform.trace.push_back(u"restart");
    return result;
}

}  // namespace

// The call name is both the fault target Request matches and the name stored in restartCalls.
WinError SimPlatform::ExitWindowsReboot(std::uint32_t reason) {
    return Request(*this, *state_, u"ExitWindowsEx", reason);
}

WinError SimPlatform::InitiateSystemRestart(std::uint32_t reason) {
    return Request(*this, *state_, u"InitiateSystemShutdownExW", reason);
}

}  // namespace kivo::sim
