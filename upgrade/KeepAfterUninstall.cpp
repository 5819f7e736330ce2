#include "upgrade/KeepAfterUninstall.h"

#include <optional>
#include <string>

#include "secondrun/KeptRunOnce.h"
#include "secondrun/StagedRelease.h"

namespace kivo {

namespace {

// Whether the staged release the task starts is whole; stages it again when
// a file is missing. True when it is whole now.
bool KeepStagedRelease(CKivoServerInstallApp& app, const SecondRunAsRegistered& secondRun, bool& staged) {
    staged = false;
    if (secondRun.target.place != SecondRunPlace::Task) return true;
    const std::u16string& program = secondRun.target.stagedProgram;
    const std::u16string folder = program.substr(0, program.find_last_of(u'\\'));
    if (!MissingStagedFile(app.platform, folder, secondRun.stagedFiles)) return true;

    const StagingResult again = StageAgain(app, app.programFolder, secondRun.stagedFiles, folder);
    if (again.error != winerror::Success || again.program != program) {
        app.log.Printf(u"Stage release again failed(%d) : %s\n", static_cast<int>(again.error), again.failedPath);
        return false;
    }
    staged = true;
    return true;
}

}  // namespace

KeptAfterUninstall KeepAfterUninstall(CKivoServerInstallApp& app, const CKivoUpgradeInfo& upgradeInfo,
                        const CCommandLine& commandLine, const SecondRunAsRegistered& secondRun) {
    const SecondRunTarget& target = secondRun.target;
    const bool recordKept = upgradeInfo.IsStored(app.platform);
    if (!recordKept) {
        if (!upgradeInfo.Write(app.platform)) {
            // Half a record would install with defaults in place of the rest.
            app.log.Printf(u"Write upgrade info again failed\n");
            return KeptAfterUninstall::RecordLost;
        }
        // The kept RunOnce command went with the key.
        (void)KeepRunOnceCommand(app, commandLine, target);
    }
    // From here on the record is whole and stays: a run of the same command
    // in the same account installs with it.
    bool restaged = false;
    if (!KeepStagedRelease(app, secondRun, restaged)) return KeptAfterUninstall::SecondRunLost;
    const bool secondRunKept = SecondRunIsRegistered(app, commandLine, target);
    if (!secondRunKept && !WriteSecondRunAgain(app, commandLine, target)) return KeptAfterUninstall::SecondRunLost;
    if (recordKept && !restaged && secondRunKept) return KeptAfterUninstall::Everything;

    std::u16string written;
    if (!recordKept) written = u"upgrade info";
    if (restaged) written += (written.empty() ? u"" : u", ") + std::u16string(u"staged release");
    if (!secondRunKept) written += (written.empty() ? u"" : u", ") + std::u16string(SecondRunPlaceName(target.place));
    app.log.Printf(u"Written again after the uninstall : %s\n", written);
    return KeptAfterUninstall::Everything;
}

}  // namespace kivo
