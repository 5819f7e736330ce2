#pragma once
// The launcher's exit codes: every road ends with one of these.

#include <cstdint>

#include "platform/Platform.h"

namespace kivo::exitcode {

// Done: the restart is on its way, or the user declined.
inline constexpr int success = 0;
// Stopped before the work was done; nothing was restarted.
inline constexpr int stopped = 1;
// Done, but Windows still has to be restarted: left to the caller
// (/NORESTART), or refused by Windows.
inline constexpr int restartRequired = static_cast<int>(winerror::SuccessRebootRequired);
// Windows Installer's "another installation is in progress"
// (ERROR_INSTALL_ALREADY_RUNNING). A run that finds another run holding the
// single-instance mutex ends with it; when the uninstaller or the package
// exits with it, the run stops as for any failure of theirs but hands the code
// on: deployment tools retry on it by default, and on 1 they do not.
inline constexpr int anotherInstallationRunning = 1618;

// The exit code of a run that stops because the uninstaller or the package
// ended with `programExitCode`.
constexpr int StoppedAfterProgram(std::uint32_t programExitCode) {
    return programExitCode == static_cast<std::uint32_t>(anotherInstallationRunning) ? anotherInstallationRunning
                                                                                      : stopped;
}

}  // namespace kivo::exitcode
