#pragma once
// Starting a program through the shell and waiting for it to end, without a
// time limit: the one way the launcher runs the uninstaller and the packages.

#include <cstdint>

#include "platform/Platform.h"

namespace kivo {

struct ProgramOutcome {
    enum class Kind {
        NotStarted,        // `startError` says why
        Ended,             // `exitCode` is what it returned
        EndedCodeUnknown,  // it ran, but its exit code could not be read
    };
    Kind kind = Kind::NotStarted;
    WinError startError = 0;
    std::uint32_t exitCode = 0;
};

// Exit codes of an installer that did its work: done, restart needed
// (SuccessRebootRequired, 3010), restart begun (1641).
bool IsSuccessExitCode(std::uint32_t exitCode);

// `onStarted` runs once the program has started, before the wait.
template <typename OnStarted>
ProgramOutcome RunAndWait(Platform& platform, const StartRequest& request, OnStarted onStarted) {
    StartResult started = platform.StartProgram(request);
    if (started.error != winerror::Success) return {ProgramOutcome::Kind::NotStarted, started.error, 0};
    onStarted();
    if (!started.process) return {ProgramOutcome::Kind::EndedCodeUnknown, 0, 0};
    started.process->WaitForExit();
    const auto exitCode = started.process->ExitCode();
    if (!exitCode) return {ProgramOutcome::Kind::EndedCodeUnknown, 0, 0};
    return {ProgramOutcome::Kind::Ended, 0, *exitCode};
}

inline ProgramOutcome RunAndWait(Platform& platform, const StartRequest& request) {
    return RunAndWait(platform, request, [] {});
}

}  // namespace kivo
