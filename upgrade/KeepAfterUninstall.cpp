#include "upgrade/KeepAfterUninstall.h"

#include <string>

#include "secondrun/SecondRun.h"

namespace kivo {

bool KeepAfterUninstall(CKivoServerInstallApp& app, const CKivoUpgradeInfo& upgradeInfo,
                        const CCommandLine& commandLine) {
    const bool recordKept = upgradeInfo.IsStored(app.platform);
    const bool secondRunKept = SecondRunIsRegistered(app, commandLine);
    if (recordKept && secondRunKept) return true;

    if (!recordKept && !upgradeInfo.Write(app.platform)) {
        // Half a record would install with defaults in place of the rest.
        app.log.Printf(u"Write upgrade info again failed\n");
        (void)DeleteUpgradeInfoOrLog(app);
        RemoveAnyRunOnce(app);
        return false;
    }
    const std::u16string_view place = SecondRunPlaceName(commandLine);
    if (!secondRunKept) {
        if (const WinError written = WriteSecondRunAgain(app, commandLine); written != winerror::Success) {
            // The record is whole and stays: a run started by hand installs with it.
            app.log.Printf(u"Write %s again failed(%d)\n", place, static_cast<int>(written));
            RemoveAnyRunOnce(app);
            return false;
        }
    }

    std::u16string written;
    if (!recordKept) written = u"upgrade info";
    if (!secondRunKept) written += (written.empty() ? u"" : u", ") + std::u16string(place);
    app.log.Printf(u"Written again after the uninstall : %s\n", written);
    return true;
}

}  // namespace kivo
