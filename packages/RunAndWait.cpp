/*
 * Judges an installer's exit code: success, success with a restart needed, or a restart already
 * begun.
 */
#include "packages/RunAndWait.h"

namespace kivo {

bool IsSuccessExitCode(std::uint32_t exitCode) {
    return exitCode == 0 || exitCode == winerror::SuccessRebootRequired || exitCode == 1641;
}

}  // namespace kivo
