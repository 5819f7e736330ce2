#pragma once
// The record of an uninstall that a run started: the earlier release's
// product code, in the launcher's stable key (uninstalledProductCodeValueName,
// core/Footprint.h). It is machine-wide, so that every account's run sees it,
// and it outlives restarts. A release that is still installed under that code
// has survived an uninstall that reported success (or whose failure could not
// be recorded): uninstalling it again would restart the server at every
// cycle of a deployment tool, so every later run stops instead until an
// administrator deletes the value.

#include <string>
#include <string_view>

#include "core/KivoServerInstallApp.h"

namespace kivo {

// Written right before the uninstall; Success or the error that prevents it.
[[nodiscard]] WinError RecordUninstallStart(CKivoServerInstallApp& app, std::u16string_view productCode);

// Deleted after an uninstall that did not report success, and by the install
// road once its package has started. An absent value is no failure; any
// other failure is one run-log line.
void ForgetUninstall(CKivoServerInstallApp& app);

// Whether the release of this product code must not be uninstalled again: the
// value names it (ignoring case), or it is there but of another type or
// cannot be read, which stops every upgrade until it is deleted. Logs why.
bool UninstallAlreadyStarted(CKivoServerInstallApp& app, std::u16string_view productCode);

// The command with which an administrator allows one more attempt.
std::u16string AllowAnotherUninstallCommand();

}  // namespace kivo
