#pragma once
// How a road ends before its work is done, in one vocabulary for both roads:
// a stop says why (a message and its inserts, and at most one run-log line),
// ends with its exit code, and names what it leaves on the server. The stage
// that decides a stop builds it; the road's entry makes the server what it
// leaves and says why.

#include <optional>
#include <string_view>
#include <vector>

#include "core/ExitCode.h"
#include "core/KivoServerInstallApp.h"
#include "core/Message.h"

namespace kivo {

struct RoadMessage {
    Message message;
    std::vector<MessageInsert> inserts;
};

// What a stop leaves behind, beyond the run log.
enum class Leaves {
    // Nothing of this run's making: it stopped before it changed anything,
    // or keeps on purpose everything it made for the administrator's restart.
    AsItIs,
    // Upgrade: the saved settings stay for a later run; the second run that
    // this run registered goes (and with the task, its staged release).
    SettingsForALaterRun,
    // Upgrade: whatever settings are saved stay; this program's second run
    // goes from every place, and every staged release with it.
    NoSecondRun,
    // Upgrade: neither saved settings nor this run's staged second run.
    NothingOfTheUpgrade,
    // Upgrade: neither saved settings nor this program's second run anywhere;
    // the values are only in the run log's installed-module report.
    OnlyTheRunLog,
    // Install: the stored settings that the package's start cleared are
    // written back as they were loaded, for the next run to retry with.
    StoredSettingsRestored,
};

struct RoadStop {
    RoadMessage said;
    int exitCode = exitcode::stopped;
    Leaves leaves = Leaves::AsItIs;
    // Written after the clean-up, before the message; none when the stage
    // logged its reason itself (as it does a line with inserts).
    std::u16string_view logLine = {};
};

// What a stage of a road returns: go on (no value), or where the run stops.
using StageOutcome = std::optional<RoadStop>;
inline constexpr std::nullopt_t goOn = std::nullopt;

// Writes the stop's run-log line, says its message (console, and a box
// unless quiet) and returns its exit code. What it leaves is the road's.
int SayStop(CKivoServerInstallApp& app, const RoadStop& stop);

}  // namespace kivo
