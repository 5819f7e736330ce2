#include <cstdint>
#include <string>

#include "app/CommandLine.h"
#include "app/RunLog.h"
#include "detect/InstalledModule.h"

namespace kivo {

namespace {

// Exit codes with which an uninstall has done its work; the last two ask for
// the restart that follows anyway.
bool IsSuccessfulUninstall(std::uint32_t exitCode) {
    return exitCode == 0 || exitCode == 3010 || exitCode == 1641;
}

// A code that never reads as success, for a start that failed without saying why.
std::int32_t LaunchFailureCode(std::intptr_t instance) {
    return instance > 0 && instance <= 32 ? static_cast<std::int32_t>(instance) : 1;
}

}  // namespace

// Inputs: uninstallString, the command line's quiet. Runs the command through
// cmd.exe and waits for it. Returns 0 when the uninstaller reported success,
// else the launch failure code or the uninstaller's exit code.
std::int32_t CInstalledModule::Uninstall(Platform& platform, const CCommandLine& commandLine) const {
    std::u16string command = uninstallString;
    if (commandLine.quiet) command += u" /qn";
    const std::u16string parameters = u"/c " + command;
    LogPrintf(u"Uninstall : %s\n", parameters);

    // Under /Q a failed start must not leave a shell error box that nobody answers.
    ShellExecuteRequest request{u"open", u"cmd.exe", parameters, commandLine.quiet};
    ShellExecuteResult launch = platform.ShellExecute(request);
    if (!launch.succeeded) {
        return launch.lastError != winerror::Success ? static_cast<std::int32_t>(launch.lastError)
                                                     : LaunchFailureCode(launch.instance);
    }
    if (launch.instance <= 32) return LaunchFailureCode(launch.instance);

    // Without the process or its exit code the outcome is unknown; counting it
    // as a failure keeps the machine from restarting into a loop.
    if (!launch.process) {
        LogPrintf(u"Uninstall exit code cannot be read\n");
        return 1;
    }
    launch.process->WaitForExit();
    const auto exitCode = launch.process->ExitCode();
    if (!exitCode) {
        LogPrintf(u"Uninstall exit code cannot be read\n");
        return 1;
    }
    const auto code = static_cast<std::int32_t>(*exitCode);
    LogPrintf(u"Uninstall exit code : %d\n", static_cast<int>(code));
    if (IsSuccessfulUninstall(*exitCode)) return 0;
    // An exit code of 0 is success, so the code returned here is never 0.
    return code;
}

}  // namespace kivo
