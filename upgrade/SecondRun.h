#pragma once

#include "core/CommandLine.h"
#include "core/KivoServerInstallApp.h"

namespace kivo {

// Writes the command that runs this program again with the same arguments
// after the restart: RunOnce, or the product's "PostRebootProc" with
// /KIVOUPDATE. True when it was stored.
bool SetRunOnce(CKivoServerInstallApp& app, const CCommandLine& commandLine);

}  // namespace kivo
