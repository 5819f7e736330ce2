#pragma once

#include <cstdint>
#include <vector>

#include "core/KivoServerInstallApp.h"

namespace kivo {

// The reason that every restart request states: a planned restart for an
// application's installation (SHTDN_REASON_MAJOR_APPLICATION |
// SHTDN_REASON_MINOR_INSTALLATION | SHTDN_REASON_FLAG_PLANNED).
inline constexpr std::uint32_t plannedInstallationRestart = 0x00040000u | 0x00000002u | 0x80000000u;

// Asks Windows to restart and returns at once, without waiting for it. True
// when Windows took the request or a shutdown is already in progress; false,
// with the reason in the run log, when it refused. A system context's
// request that Windows is not ready for is made up to five times, five
// seconds apart.
bool RestartSystem(CKivoServerInstallApp& app);

struct RoadMessage {
    Message message;
    std::vector<MessageInsert> inserts;
};

// The end of a road whose work is done. With /NORESTART (`noRestart`) the
// caller owns the restart: one run-log line says so. Otherwise the restart
// is asked for, after `question` (Yes/No) unless the run is quiet; a No ends
// the run with 0. When the restart is left to the caller or Windows refuses
// it, `restartNeeded` goes to the console and, unless quiet, to a box with
// OK, and the run ends with "success, restart required".
int EndWithRestart(CKivoServerInstallApp& app, bool noRestart, const RoadMessage& question,
                   const RoadMessage& restartNeeded);

}  // namespace kivo
