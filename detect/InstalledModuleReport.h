#pragma once

#include "core/RunLog.h"

namespace kivo {

class CInstalledModule;

// The installed module, line by line, into the run log.
void WriteInstalledModuleReport(RunLog& log, const CInstalledModule& module);

}  // namespace kivo
