#pragma once

#include "web/arranger/TomberApiClient.h"

namespace corvanta::test
{
/** The arranger client's time limits at a tenth of their real length (the counts stay), so
    that heartbeat, drop and reconnect paths run in a fraction of a second. */
inline web::TomberApiClient::Timing tenthScaleTiming()
{
    web::TomberApiClient::Timing timing;
    timing.connectTimeoutMs = 150;
    timing.handshakeByteTimeoutMs = 150;
    timing.frameWaitMs = 25;
    timing.exactReadTimeoutMs = 500;
    timing.heartbeatPeriodMs = 300;
    timing.pauseAfterFailureMs = 120;
    timing.shortLinkMs = 100;
    timing.replyWaitMs = 160;
    return timing;
}
} // namespace corvanta::test
