/*
 * Hands each packed record to the test tap when one is set, otherwise to the game connection, and
 * tells the caller whether it was dropped.
 */
#include "Client/Net/Cli/GcGameSend.h"

#include <cstring>

#include "Base/Rtl/Log.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Net/Msg/MsgConn.h"

namespace {
GcGameSendTap s_tap;
}

bool GcGameSend(const char module[], const void* msg, uint32_t bytes) {
    if (s_tap) {
        s_tap(msg, bytes);
        return true;
    }
    MsgConn* conn = GcConnGetGame();
    if (!conn) {
        uint32_t id;
        // msg must hold at least 4 bytes for this.
        std::memcpy(&id, msg, 4);
        LogMsg(LOG_ERROR, "%s: message %u dropped: no game connection", module, id);
        return false;
    }
    MsgConnSend(conn, msg, bytes);
    return true;
}

void GcGameSendSetTapForTest(GcGameSendTap tap) {
    s_tap = tap;
}
