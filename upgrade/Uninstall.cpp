#include "upgrade/Uninstall.h"

#include <string>

#include "core/Footprint.h"
#include "packages/RunAndWait.h"

namespace kivo {

UninstallOutcome Uninstall(CKivoServerInstallApp& app, const CInstalledModule& module) {
    std::u16string command = module.uninstallString;
    if (app.Quiet()) command += u" /qn";
    // Every known edition uninstalls through Windows Installer, which would
    // otherwise restart Windows when it sees fit: in the middle of the run,
    // before the settings are checked again and the uninstall is recorded.
    // The restart is this run's own, or its caller's under /NORESTART.
    command += u" /norestart";
    const std::u16string parameters = u"/c " + command;
    app.log.Printf(u"Uninstall : %s\n", parameters);

    // In a quiet run a failed start must not leave a shell error box that nobody answers.
    const ProgramOutcome outcome =
        RunAndWait(app.platform, {u"open", std::u16string(uninstallShell), parameters, app.Quiet()});
    switch (outcome.kind) {
        case ProgramOutcome::Kind::NotStarted:
            return {static_cast<std::int32_t>(outcome.startError), false};
        case ProgramOutcome::Kind::EndedCodeUnknown:
            // An unknown outcome counts as a failure: a restart now could find
            // the release still there and start the upgrade over, in a loop.
            app.log.Printf(u"Uninstall exit code cannot be read\n");
            return {1, false};
        case ProgramOutcome::Kind::Ended:
            break;
    }
    app.log.Printf(u"Uninstall exit code : %d\n", static_cast<int>(outcome.exitCode));
    // 0 means success, so the code returned for a failure is never 0.
    return {IsSuccessExitCode(outcome.exitCode) ? 0 : static_cast<std::int32_t>(outcome.exitCode), true};
}

}  // namespace kivo
