#include "upgrade/RestartSystem.h"

#include "app/RunLog.h"

namespace kivo {

void RestartSystem(Platform& platform) {
    LogPrintf(u"Shutdown by KIVO installer.\n");
    // Whether Windows accepts the request is not reported: the caller's road
    // ends the same way either way.
    platform.RequestRestart();
}

}  // namespace kivo
