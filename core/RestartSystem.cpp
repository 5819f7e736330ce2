#include "core/RestartSystem.h"

#include "core/ExitCode.h"

namespace kivo {

bool RestartSystem(CKivoServerInstallApp& app) {
    app.log.Printf(u"Shutdown by KIVO installer.\n");
    // The request is still made: Windows may grant it all the same, and its
    // own answer is the one that counts.
    if (const WinError privilege = app.platform.EnableShutdownPrivilege(); privilege != winerror::Success) {
        app.log.Printf(u"Shutdown privilege cannot be enabled(%d)\n", static_cast<int>(privilege));
    }
    // ExitWindowsEx ends the caller's own logon session when the caller is
    // not the interactive user, and may then report success without a
    // restart: a service or a deployment agent's system context (no visible
    // window station) asks through InitiateSystemShutdownEx, which restarts
    // the computer from any context. When the station cannot be asked, that
    // call is the one that works either way.
    const bool interactive = app.platform.WindowStationIsVisible().value_or(false);
    const WinError result = interactive ? app.platform.ExitWindowsReboot(plannedInstallationRestart)
                                        : app.platform.InitiateSystemRestart(plannedInstallationRestart);
    if (result != winerror::Success) {
        app.log.Printf(u"Shutdown request failed(%d)\n", static_cast<int>(result));
        return false;
    }
    return true;
}

int EndWithRestart(CKivoServerInstallApp& app, bool noRestart, const RoadMessage& question,
                   const RoadMessage& restartNeeded) {
    if (noRestart) {
        app.log.Printf(u"Restart left to the caller (/NORESTART)\n");
    } else if (!app.Quiet() && app.ShowMessage(question.message, question.inserts) !=
                                 BoxAnswer::Yes) {
        return exitcode::success;  // the user chose
    } else if (RestartSystem(app)) {
        return exitcode::success;
    }
    app.Say(restartNeeded.message, restartNeeded.inserts);
    return exitcode::restartRequired;
}

}  // namespace kivo
