#pragma once
// The current user's RunOnce value through which Windows starts an upgrade's
// second run at the next logon, and its removal by the install road.

#include <string_view>

#include "core/Footprint.h"
#include "core/KivoServerInstallApp.h"

namespace kivo {

// Removes the value when it is still there because the second run was started
// some other way than by Windows at logon (by hand, or by a deployment tool
// running the same command again): left in place, it would start this program
// at the user's next logon, which would find the new release and uninstall
// it. A value that cannot be removed is a warning on the console and in the
// run log; the run goes on. "PostRebootProc" belongs to the product's
// post-restart processing and is not touched.
void RemoveLeftoverRunOnce(CKivoServerInstallApp& app);

}  // namespace kivo
