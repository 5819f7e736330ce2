#include "core/RestartSystem.h"

namespace kivo {

void RestartSystem(CKivoServerInstallApp& app) {
    app.log.Printf(u"Shutdown by KIVO installer.\n");
    // Whether Windows accepts the request is not reported: the caller's road
    // ends the same way either way.
    app.platform.RequestRestart();
}

}  // namespace kivo
