#pragma once
// After the uninstall: the stored settings and the second-run command must
// still be there, since an uninstaller may clean the product's keys, and the
// settings wait in the product's own per-user tree.

#include <string>
#include <vector>

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"
#include "secondrun/SecondRun.h"
#include "settings/KivoUpgradeInfo.h"

namespace kivo {

// The second run as the first run registered it: its place, and for the
// task the staged files (their folder is the staged program's).
struct SecondRunAsRegistered {
    SecondRunTarget target;
    std::vector<std::u16string> stagedFiles;
};

// Writes again, from the record and the command line this run holds, the
// whole record when any of its values is missing or changed (with the kept
// RunOnce command, which went with it), the staged release when a file of it
// is missing, and the second-run command when it is not there as registered; one run-log line says what. When that fails,
// the caller learns what was lost, and clears up: the record could not be
// written whole (RecordLost: half a record would install with defaults for
// the rest), or the record is whole and the second run or its staged release
// cannot be kept (SecondRunLost). A cleaner that runs after the uninstall
// command has returned is beyond its reach.
enum class KeptAfterUninstall { Everything, RecordLost, SecondRunLost };

KeptAfterUninstall KeepAfterUninstall(CKivoServerInstallApp& app, const CKivoUpgradeInfo& upgradeInfo,
                        const CCommandLine& commandLine, const SecondRunAsRegistered& secondRun);

}  // namespace kivo
