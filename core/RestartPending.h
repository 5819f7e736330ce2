#pragma once
// The mark that Windows still has to restart after an uninstall: the
// volatile key restartPendingKeyPath (core/Footprint.h), which that restart
// itself removes. Until then no run may install or uninstall: an
// installation could lose files to the deletions that Windows makes at the
// restart, and the earlier release may stay registered until it.
//
// Both sides do their best and no more: a mark that cannot be made or read
// loses the guard, never the upgrade. Each failure is one run-log line.

#include "core/KivoServerInstallApp.h"

namespace kivo {

// Made right after an uninstall reported success.
// - The parent keys are made stable first: RegCreateKeyEx gives every key
//   that it creates the options of the call, so a volatile call would leave
//   a missing SOFTWARE\Halvorn volatile, and Windows then refuses stable keys
//   under it (1021) until the restart, the new release's own among them.
// - A key of that name left from before is deleted first, since RegCreateKeyEx
//   keeps an existing key as it is, stable or not. One that cannot be deleted
//   stays, and no mark is made; RestartIsPending then finds it stable.
void MarkRestartPending(CKivoServerInstallApp& app);

// True when the mark is there and volatile, which the run tells by asking
// for a stable subkey under it (restartPendingProbeKeyName): Windows refuses
// it under a volatile key. A key that cannot be opened counts as absent. A
// stable key is stale: it is deleted with its subtree, one line says so, and
// it counts as absent, even when it cannot be deleted. Any other answer to
// the probe holds the run, with a line. A volatile key survives a shutdown
// with fast startup, which is no restart, and still holds then.
bool RestartIsPending(CKivoServerInstallApp& app);

}  // namespace kivo
