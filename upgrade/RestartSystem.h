#pragma once

#include "platform/Platform.h"

namespace kivo {

// Logs one line and asks Windows to restart; returns in every case.
void RestartSystem(Platform& platform);

}  // namespace kivo
