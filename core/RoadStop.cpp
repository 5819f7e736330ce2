/*
 * Ends a road at a stop by logging its reason line before saying the message.
 */
#include "core/RoadStop.h"

namespace kivo {

int SayStop(CKivoServerInstallApp& app, const RoadStop& stop) {
    if (!stop.logLine.empty()) app.log.Printf(u"%s\n", stop.logLine);
    app.Say(stop.said.message, stop.said.inserts);
    return stop.exitCode;
}

}  // namespace kivo
