#pragma once

#include <cstdint>
#include <vector>

#include "core/KivoServerInstallApp.h"
#include "core/RoadStop.h"

namespace kivo {

// The reason that every restart request states: a planned restart for an
// application's installation (SHTDN_REASON_MAJOR_APPLICATION |
// SHTDN_REASON_MINOR_INSTALLATION | SHTDN_REASON_FLAG_PLANNED).
inline constexpr std::uint32_t plannedInstallationRestart = 0x00040000u | 0x00000002u | 0x80000000u;

// How often a system context's request that Windows is not ready for
// (ERROR_NOT_READY) is made in all, and how far apart.
struct NotReadyRetries {
    int requests;
    std::uint32_t pauseMilliseconds;
};

// Any run: five requests, five seconds apart.
inline constexpr NotReadyRetries notReadyBriefly{5, 5 * 1000};
// The task's run at a system start, when nobody may log on for a long while:
// the first request and up to 30 more, a minute apart.
inline constexpr NotReadyRetries notReadyAtSystemStart{31, 60 * 1000};

// Asks Windows to restart and returns at once, without waiting for it. True
// when Windows took the request or a shutdown is already in progress; false,
// with the reason in the run log, when it refused. A system context's
// request that Windows is not ready for is made again as `notReady` says.
bool RestartSystem(CKivoServerInstallApp& app, NotReadyRetries notReady = notReadyBriefly);

// A road's texts around its restart, with and without /NORESTART: under it
// they say that a restart is needed, not that one comes. One set per road
// (and for the upgrade, per place of its second run), chosen from here.
struct RestartTexts {
    Message confirm;           // before the work
    Message confirmNoRestart;
    Message done;              // once the work is done
    Message doneNoRestart;
    Message question;          // before the restart, unless quiet
    Message restartNeeded;     // the restart is left to the caller or refused

    Message Confirmation(bool noRestart) const { return noRestart ? confirmNoRestart : confirm; }
};

// The end of a road whose work is done: says the `done` text, then with
// /NORESTART (`noRestart`) leaves the restart to the caller, with one
// run-log line saying so. Otherwise the restart is asked for, after the
// question (Yes/No) unless the run is quiet; a No ends the run with 0. When
// the restart is left to the caller or Windows refuses it, `restartNeeded`
// goes to the console and, unless quiet, to a box with OK, and the run ends
// with "success, restart required". Every text takes `inserts`; `notReady`
// goes to RestartSystem.
int EndWithRestart(CKivoServerInstallApp& app, bool noRestart, const RestartTexts& texts,
                   const std::vector<MessageInsert>& inserts, NotReadyRetries notReady = notReadyBriefly);

}  // namespace kivo
