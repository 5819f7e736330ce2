#pragma once
// The launcher's exit codes: every road ends with one of these.

#include "platform/Platform.h"

namespace kivo::exitcode {

// Done: the restart is on its way, or the user declined.
inline constexpr int success = 0;
// Stopped before the work was done; nothing was restarted.
inline constexpr int stopped = 1;
// Done, but Windows still has to be restarted: left to the caller
// (/NORESTART), or refused by Windows.
inline constexpr int restartRequired = static_cast<int>(winerror::SuccessRebootRequired);

}  // namespace kivo::exitcode
