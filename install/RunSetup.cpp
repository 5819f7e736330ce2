#include "install/RunSetup.h"

#include "install/SetupParameters.h"
#include "packages/RunAndWait.h"
#include "secondrun/SecondRun.h"

namespace kivo {

SetupOutcome RunSetup(CKivoServerInstallApp& app, const CKivoInstaller& package,
                      const CKivoUpgradeInfo& upgradeInfo, const CCommandLine& commandLine,
                      StartAction clearStoredSettings) {
    const SetupParameters parameters = BuildSetupParameters(upgradeInfo, commandLine, app.Quiet());
    for (std::u16string_view name : parameters.ignoredValues) {
        app.log.Printf(u"Ignore %s : invalid value\n", name);
    }
    app.log.Printf(u"Install : %s\n", parameters.text);

    bool settingsCleared = false;
    std::vector<LeftoverSecondRun> leftovers;
    const ProgramOutcome outcome = RunAndWait(
        app.platform,
        {.verb = u"open", .file = package.GetFullPath(app), .parameters = parameters.text,
         .noUi = app.Quiet()},
        [&app, clearStoredSettings, &settingsCleared, &leftovers] {
            settingsCleared = clearStoredSettings(app);
            leftovers = RemoveLeftoverSecondRun(app);
            // The task's own run: its task goes now, so that a package that
            // restarts Windows midway leaves none behind.
            if (IsTaskRun(app)) (void)RemoveOwnTask(app);
        });
    switch (outcome.kind) {
        case ProgramOutcome::Kind::NotStarted:
            app.log.Printf(u"Install cannot be started(%d)\n", static_cast<int>(outcome.startError));
            return {static_cast<std::int32_t>(outcome.startError), false};
        case ProgramOutcome::Kind::EndedCodeUnknown:
            // The package ran; with no code to say otherwise the install
            // counts as done, since its start already removed the settings.
            return {0, true, settingsCleared, leftovers};
        case ProgramOutcome::Kind::Ended:
            break;
    }
    app.log.Printf(u"Install exit code : %d\n", static_cast<int>(outcome.exitCode));
    return {IsSuccessExitCode(outcome.exitCode) ? 0 : static_cast<std::int32_t>(outcome.exitCode), true,
            settingsCleared, leftovers};
}

}  // namespace kivo
