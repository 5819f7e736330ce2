#pragma once

#include "core/KivoServerInstallApp.h"

namespace kivo {

// Logs one line and asks Windows to restart; returns in every case.
void RestartSystem(CKivoServerInstallApp& app);

}  // namespace kivo
