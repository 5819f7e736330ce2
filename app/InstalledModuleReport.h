#pragma once

namespace kivo {

class CInstalledModule;

// The installed module, line by line, into the run log.
void WriteInstalledModuleReport(const CInstalledModule& module);

}  // namespace kivo
