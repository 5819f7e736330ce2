#pragma once
// The settings that an upgrade's first run stored for the install road:
// loaded before anything is chosen, whatever the switches say, so that they
// always reach the package; cleared once the package has started, so that a
// package that restarts Windows by itself leaves nothing stale behind; and
// written back as they were when the package then fails, so that the next
// run can retry with them.

#include <optional>
#include <string_view>
#include <vector>

#include "core/KivoServerInstallApp.h"
#include "core/RoadStop.h"
#include "core/ServerType.h"
#include "settings/KivoUpgradeInfo.h"

namespace kivo {

struct StoredSettings {
    CKivoUpgradeInfo record;  // the defaults when nothing is stored
    bool loaded = false;
    // The values that the key held, which are all that a restore writes back.
    std::vector<std::u16string_view> values = {};
    // Only a key that holds "ExeType" tells a server type: a key holding only
    // the uninstall mark, say, must not pick one by its default.
    std::optional<ServerType> serverType = std::nullopt;
};

// Loads them; a settings key that exists but cannot be read, or is partial,
// stops the run (a package run now would install with defaults and then
// delete them) and stays for the administrator.
StageOutcome LoadStoredSettings(CKivoServerInstallApp& app, StoredSettings& stored);

// Deletes the settings key whole, with a run-log line; true when it is gone.
bool ClearStoredSettings(CKivoServerInstallApp& app);

// Writes back what the load found and nothing else: a default written in
// place of an absent value (a server type above all) would decide the retry.
// A key that held no value (only the mark, say) is not made again. Half a
// record is never left: a restore that fails takes back what it wrote, and
// says so.
void RestoreStoredSettings(CKivoServerInstallApp& app, const StoredSettings& stored);

// The same write for a run that goes on: before the task's run waits for
// another installation, so that a restart during the wait finds the settings
// that the package's start cleared. One run-log line, no message and no
// read-back; a failure takes back what it wrote, as the restore does, and is
// only logged.
void WriteBackStoredSettings(CKivoServerInstallApp& app, const StoredSettings& stored);

}  // namespace kivo
