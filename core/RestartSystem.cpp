#include "core/RestartSystem.h"

#include <cstdint>
#include <optional>

#include "core/ExitCode.h"

namespace kivo {

namespace {

// ExitWindowsEx restarts Windows only for the interactive user of the
// caller's session: from anyone else (a service or a deployment agent's
// system context, a SYSTEM process on a visible station, a run elevated over
// the shoulder under another account) it ends the caller's own logon session
// and may report success without a restart. InitiateSystemShutdownEx
// restarts the computer from any context. An unattended run has no
// interactive user; when the session's user cannot be read, only LocalSystem
// is known not to be it.
bool AsksAsTheInteractiveUser(const CKivoServerInstallApp& app) {
    if (app.Unattended()) return false;
    if (const std::optional<bool> sessionUser = app.platform.ProcessUserIsSessionUser()) return *sessionUser;
    return !app.platform.ProcessIsLocalSystem();
}

}  // namespace

// InitiateSystemShutdownEx answers ERROR_NOT_READY while no user is logged on
// yet (fast user switching) and, on older systems, while a logon is under
// way; Microsoft advises waiting a short while and asking again
// (NotReadyRetries says how long).
bool RestartSystem(CKivoServerInstallApp& app, NotReadyRetries notReady) {
    app.log.Printf(u"Shutdown by KIVO installer.\n");
    // The request is still made: Windows may grant it all the same, and its
    // own answer is the one that counts.
    if (const WinError privilege = app.platform.EnableShutdownPrivilege(); privilege != winerror::Success) {
        app.log.Printf(u"Shutdown privilege cannot be enabled(%d)\n", static_cast<int>(privilege));
    }
    WinError result = winerror::Success;
    const bool interactive = AsksAsTheInteractiveUser(app);
    if (interactive) {
        result = app.platform.ExitWindowsReboot(plannedInstallationRestart);
    } else {
        for (int attempt = 1;; ++attempt) {
            result = app.platform.InitiateSystemRestart(plannedInstallationRestart);
            if (result != winerror::NotReady || attempt >= notReady.requests) break;
            app.log.Printf(u"Shutdown request failed(%d), tried again\n", static_cast<int>(result));
            app.platform.WaitMilliseconds(notReady.pauseMilliseconds);
        }
    }
    if (result == winerror::ShutdownInProgress) {
        // Windows is going down already (a package that returned 1641 began
        // it, say): the restart that this run wants is under way.
        app.log.Printf(u"Shutdown already in progress(%d)\n", static_cast<int>(result));
        return true;
    }
    if (result != winerror::Success) {
        app.log.Printf(u"Shutdown request failed(%d)\n", static_cast<int>(result));
        // Documented for a system with nobody logged on, which is how a
        // system start finds a server: the restart is the administrator's.
        if (result == winerror::NotReady && !interactive) {
            app.log.Printf(u"Windows not ready for a restart, nobody logged on yet: restart it later\n");
        }
        return false;
    }
    return true;
}

int EndWithRestart(CKivoServerInstallApp& app, bool noRestart, const RestartTexts& texts,
                   const std::vector<MessageInsert>& inserts, NotReadyRetries notReady) {
    app.Say(noRestart ? texts.doneNoRestart : texts.done, inserts);
    if (noRestart) {
        app.log.Printf(u"Restart left to the caller (/NORESTART)\n");
    } else if (!app.Quiet() && app.ShowMessage(texts.question, inserts) != BoxAnswer::Yes) {
        return exitcode::success;  // the user chose
    } else if (RestartSystem(app, notReady)) {
        return exitcode::success;
    }
    app.Say(texts.restartNeeded, inserts);
    return exitcode::restartRequired;
}

}  // namespace kivo
