#include "platform/Platform.h"

namespace kivo {

namespace {
// ShellExecuteEx reports a start as an instance value above 32.
constexpr std::intptr_t lastShellErrorNumber = 32;
}  // namespace

WinError ShellStartError(bool succeeded, WinError lastError, std::intptr_t instance) {
    if (succeeded && instance > lastShellErrorNumber) return winerror::Success;
    if (!succeeded && lastError != winerror::Success) return lastError;
    if (instance > 0 && instance <= lastShellErrorNumber) return static_cast<WinError>(instance);
    return 1;
}

}  // namespace kivo
