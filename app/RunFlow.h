#pragma once
// The run of the launcher from the application object to the exit code.

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace kivo {

// `arguments[0]` is the program path as typed. Returns the exit code.
int RunProgram(Platform& platform, const std::vector<std::u16string>& arguments);

}  // namespace kivo
