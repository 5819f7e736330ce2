// Simulated processes, other programs' windows and named mutexes.

#include <string>

#include "platform/sim/SimState.h"

namespace kivo::sim {

namespace {

class SimProcess : public ProcessHandle {
public:
    SimProcess(SimPlatform& platform, std::uint32_t exitCode, std::function<void()> onRun)
        : platform_(platform), exitCode_(exitCode), onRun_(std::move(onRun)) {}

    void WaitForExit() override {
        platform_.trace.push_back(u"wait");
        if (!ran_) {
            ran_ = true;
            if (onRun_) onRun_();
        }
    }

    std::optional<std::uint32_t> ExitCode() override { return exitCode_; }

private:
    SimPlatform& platform_;
    std::uint32_t exitCode_;
    std::function<void()> onRun_;
    bool ran_ = false;
};

// The object that a mutex name leads to from a process in `session`, as
// "Kernel object namespaces" describes it
// (learn.microsoft.com/windows/win32/termserv/kernel-object-namespaces):
// "Global\" names lie in the global namespace, and so does every name of
// session 0, which hosts the services ("Service applications use the global
// namespace by default"). In any other session a plain name, or one with
// "Local\", lies in that session's own namespace. The prefixes are case
// sensitive. The paths are the object manager's.
std::u16string MutexObjectPath(std::u16string_view name, std::uint32_t session) {
    constexpr std::u16string_view global = u"Global\\";
    constexpr std::u16string_view local = u"Local\\";
    const std::u16string globalNamespace = u"\\BaseNamedObjects\\";
    if (name.starts_with(global)) return globalNamespace + std::u16string(name.substr(global.size()));
    if (name.starts_with(local)) name.remove_prefix(local.size());
    if (session == 0) return globalNamespace + std::u16string(name);
    const std::string number = std::to_string(session);
    return u"\\Sessions\\" + std::u16string(number.begin(), number.end()) + u"\\BaseNamedObjects\\" +
           std::u16string(name);
}

class SimMutex : public MutexHandle {
public:
    SimMutex(SimPlatform& platform, SimPlatform::State& state, std::u16string objectPath)
        : platform_(platform), state_(state), name_(std::move(objectPath)), restartsBefore_(state.restarts) {
        ++state_.mutexes[name_].openHandles;
    }
    ~SimMutex() override {
        if (state_.restarts != restartsBefore_) return;  // its name went with the restart
        auto found = state_.mutexes.find(name_);
        if (found == state_.mutexes.end()) return;
        if (--found->second.openHandles <= 0 && !found->second.heldElsewhere) {
            state_.mutexes.erase(found);
        }
    }

    void Release() override { platform_.trace.push_back(u"mutex release"); }

private:
    SimPlatform& platform_;
    SimPlatform::State& state_;
    std::u16string name_;  // the object path
    int restartsBefore_;
};

// The hInstApp value the shell reports for a failure code (SE_ERR_*).
std::intptr_t ShellInstanceFor(WinError code) {
    switch (code) {
        case 2: case 3: case 5: case 8: case 11: return static_cast<std::intptr_t>(code);
        case 1155: return 31;  // no association
        default: return 2;
    }
}

}  // namespace

StartResult SimPlatform::StartProgram(const StartRequest& request) {
    launches.push_back(request);
    trace.push_back(u"launch " + request.file + u" " + request.parameters);

    StartResult result;
    if (auto fault = state_->FaultFor(SimCall::StartProgram, request.file)) {
        result.error = ShellStartError(false, *fault, ShellInstanceFor(*fault));
        return result;
    }
    ProcessScript script;
    if (!processScripts.empty()) {
        script = std::move(processScripts.front());
        processScripts.pop_front();
    }
    result.error = ShellStartError(!script.callFails, script.lastError, script.instance);
    if (script.giveHandle && result.error == winerror::Success) {
        result.process = std::make_unique<SimProcess>(*this, script.exitCode, std::move(script.onRun));
    }
    return result;
}

void SimPlatform::AddWindow(std::u16string_view title) {
    state_->windows.push_back(SimWindow{std::u16string(title), 0});
}

const SimWindow* SimPlatform::FindWindowByTitle(std::u16string_view title) const {
    for (const auto& window : state_->windows) {
        if (window.title == title) return &window;
    }
    return nullptr;
}

bool SimPlatform::SendCloseToWindow(std::u16string_view title) {
    for (auto& window : state_->windows) {
        if (window.title != title) continue;
        ++window.closeMessages;
        trace.push_back(u"close " + window.title);
        return true;
    }
    return false;
}

void SimPlatform::HoldMutexElsewhere(std::u16string_view name) { HoldMutexInSession(name, sessionId); }

void SimPlatform::HoldMutexInSession(std::u16string_view name, std::uint32_t session, MutexAccess access) {
    State::MutexState& mutex = state_->mutexes[MutexObjectPath(name, session)];
    mutex.heldElsewhere = true;
    mutex.access = access;
}

bool SimPlatform::MutexExists(std::u16string_view name) const {
    return state_->mutexes.count(MutexObjectPath(name, sessionId)) != 0;
}

std::optional<std::uint32_t> SimPlatform::ProcessSessionId() {
    if (!sessionIdKnown) return std::nullopt;
    return sessionId;
}

std::unique_ptr<MutexHandle> SimPlatform::CreateOwnedMutex(std::u16string_view name,
                                                           WinError& lastError) {
    if (auto fault = state_->FaultFor(SimCall::CreateMutex, name)) {
        lastError = *fault;
        return nullptr;
    }
    std::u16string objectPath = MutexObjectPath(name, sessionId);
    const auto existing = state_->mutexes.find(objectPath);
    if (existing == state_->mutexes.end()) {
        lastError = winerror::Success;
    } else if (existing->second.access == MutexAccess::Denied) {
        // CreateMutexW asks for full access to an existing mutex; "if the
        // caller has limited access rights, the function will fail with
        // ERROR_ACCESS_DENIED" (CreateMutexW,
        // learn.microsoft.com/windows/win32/api/synchapi/nf-synchapi-createmutexw).
        lastError = winerror::AccessDenied;
        return nullptr;
    } else {
        lastError = winerror::AlreadyExists;
    }
    return std::make_unique<SimMutex>(*this, *state_, std::move(objectPath));
}

}  // namespace kivo::sim
