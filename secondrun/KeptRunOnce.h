#pragma once
// The RunOnce command kept beside the stored settings (value
// secondRunCommandValueName). Windows deletes a RunOnce value before it runs
// the command, at the next logon of that account: a logon before the restart
// starts the second run early, the restart-pending mark holds it, and the
// value is gone. The held run writes the kept command back, so that the
// logon after the restart still starts the second run. The copy goes with
// the settings key.

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "secondrun/SecondRun.h"

namespace kivo {

// A first run whose second run waits in RunOnce: writes its command beside
// the settings, byte for byte as SetRunOnce writes it there. Other places
// keep nothing. False, with a run-log line, when it cannot be written; the
// upgrade goes on without the copy.
bool KeepRunOnceCommand(CKivoServerInstallApp& app, const CCommandLine& commandLine,
                        const SecondRunTarget& target);

enum class HeldRunOnce { Untouched, WrittenBack, NotWrittenBack };

// A run held by the restart-pending mark, whose own second run would wait in
// RunOnce (not as SYSTEM, not with /KIVOUPDATE), in an account whose
// settings key has the uninstall-reported mark and the kept command: when
// there is no RunOnce value of the launcher's name, writes the kept
// command there again (one run-log line). NotWrittenBack, with the reason in
// the run log, when the kept command cannot be read, is not this program's,
// or cannot be written. Every other run is Untouched and writes nothing.
HeldRunOnce WriteRunOnceBackWhileHeld(CKivoServerInstallApp& app, const CCommandLine& commandLine);

}  // namespace kivo
