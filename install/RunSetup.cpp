// Runs one setup package with the carried settings.
//
// Inputs: the entry, programFolder, the settings record, the command line.
// Outputs: run-log lines; the stored settings key deleted once the package
// has started. Returns: see SetupOutcome.

#include "install/RunSetup.h"

#include "app/CommandLine.h"
#include "app/KivoServerInstallApp.h"
#include "app/RunLog.h"
#include "install/KivoInstaller.h"
#include "install/SetupParameters.h"
#include "upgrade/KivoUpgradeInfo.h"

namespace kivo {

namespace {

// ShellExecuteEx reports a start as an instance value above 32.
constexpr std::intptr_t startedInstance = 32;

// Exit codes of a successful installation: done, restart needed, restart begun.
bool IsSuccessExitCode(std::uint32_t code) {
    return code == 0 || code == 3010 || code == 1641;
}

// A failed start is never success, whatever the shell reported.
std::int32_t StartFailureCode(const ShellExecuteResult& started) {
    if (!started.succeeded && started.lastError != 0) {
        return static_cast<std::int32_t>(started.lastError);
    }
    if (started.instance > 0 && started.instance <= startedInstance) {
        return static_cast<std::int32_t>(started.instance);
    }
    return 1;
}

}  // namespace

SetupOutcome RunSetupPackage(const CKivoInstaller& package, CKivoServerInstallApp& app,
                             const CKivoUpgradeInfo& upgradeInfo, const CCommandLine& commandLine) {
    const SetupParameters parameters = BuildSetupParameters(upgradeInfo, commandLine);
    for (std::u16string_view name : parameters.ignoredValues) {
        LogPrintf(u"Ignore %s : invalid value\n", name);
    }
    const std::u16string fullPath = package.GetFullPath(app);
    LogPrintf(u"Install : %s\n", parameters.text);

    ShellExecuteResult started = app.platform.ShellExecute(
        {.verb = u"open", .file = fullPath, .parameters = parameters.text, .noUi = commandLine.quiet});
    if (!started.succeeded || started.instance <= startedInstance) {
        return {StartFailureCode(started), false};
    }

    // From here on the settings are gone, so a package that restarts Windows
    // by itself leaves nothing stale behind.
    LogPrintf(u"Clear upgrade info.\n");
    (void)DeleteUpgradeInfo(app.platform);

    if (started.process == nullptr) {
        return {0, true};
    }
    started.process->WaitForExit();
    const std::optional<std::uint32_t> exitCode = started.process->ExitCode();
    if (!exitCode) {
        return {0, true};
    }
    LogPrintf(u"Install exit code : %d\n", static_cast<int>(*exitCode));
    return {IsSuccessExitCode(*exitCode) ? 0 : static_cast<std::int32_t>(*exitCode), true};
}

std::int32_t CKivoInstaller::RunSetup(CKivoServerInstallApp& app, const CKivoUpgradeInfo& upgradeInfo,
                                      const CCommandLine& commandLine) const {
    return RunSetupPackage(*this, app, upgradeInfo, commandLine).result;
}

}  // namespace kivo
