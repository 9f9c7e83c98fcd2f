// The game-command protocol on the game connection: the play handshake, the
// orderly close, and the few game messages that belong to the client itself.
#include <cstring>

#include "Base/Os/OsCalendar.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Account/Cli/AcctCliApi.h"
#include "Client/Char/CharMsg.h"
#include "Client/Cinematic/Cli/CineCli.h"
#include "Client/Gadget/Cli/GadgetCli.h"
#include "Client/Comm/CommCliCmd.h"
#include "Client/Item/Cli/ItCliMsg.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Guild/Cli/GuildCli.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Client/Trade/Cli/TradeCli.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcConn.h"
#include "Client/Net/Cli/GcPack.h"
#include "Client/Net/Cli/GcPlatform.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/Evt.h"
#include "Engine/Event/EvtInput.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

constexpr float    kCloseSeconds = 4.0f;
constexpr uint32_t kCloseTimerKey = 0x47434C53;

struct GameState {
    uint32_t   transId = 0;      // the play transaction waiting for the connection
    uint32_t   status  = 0;
    MsgConn*   conn    = nullptr;
    bool       connected = false;
    bool       handshakeDone = false;
    bool       closeTimer = false;
    bool       sessionSent = false;
    // The client has closed the connection, and then left its game: what
    // the server sent before it heard of the close belongs to that game,
    // whose state went with the leave, and is not handled.
    bool       closing = false;
    bool       left    = false;
    uint8_t    sessionId[16]{};
    MsgRecvRow recvRows[8];
};

GameState& Game() {
    static GameState s_game;
    return s_game;
}

void SetStatus(uint32_t status) {
    if (!Game().status)
        Game().status = status;
}

void OnCloseTimer(const EvtMsg&, const void*) {
    Game().closeTimer = false;
    GcConnClose(GC_PROTOCOL_GAME);
}

// Messages 10 and 11: who is playing on what, once a run.
void SendSession(MsgConn* conn) {
    GameState& g = Game();
    if (g.sessionSent)
        return;
    g.sessionSent = true;
    OsGuidCreate(g.sessionId);
    OsSystemInfo info;
    OsGetSystemInfo(&info);
    char16_t adapter[64], driver[20];
    for (uint32_t i = 0; i < 64; ++i)
        adapter[i] = char16_t(uint8_t(info.adapterDescription[i]));
    for (uint32_t i = 0; i < 20; ++i)
        driver[i] = char16_t(uint8_t(info.adapterDriver[i]));
    adapter[63] = driver[19] = 0;

    uint8_t buf[4 + 16 + 12 + 12 + 28 + 128 + 40];
    GcPackWriter w(buf, sizeof(buf));
    w.Word(10).Bytes(g.sessionId, 16).Word(info.processorCount).Word(info.processorFeatures)
        .Word(info.processorMhz).Bytes(info.processorVendor, 12).Word(info.processorSignature)
        .Word(info.osMajor).Word(info.osMinor).Word(info.osBuild).Word(info.physicalMemoryMb)
        .Word(info.directXLevel).Word(info.videoMemoryMb).Text(adapter, 64).Text(driver, 20);
    MsgConnSend(conn, buf, w.at);

    GcPlatformInfo platform;
    GcPlatformGetInfo(&platform);
    uint8_t buf11[4 + 16 + 16 + 32 + 256];
    GcPackWriter w11(buf11, sizeof(buf11));
    w11.Word(11).Bytes(g.sessionId, 16).Word(GcPlatformIsSteamDeck()).Word(EvtOsGetGamepadCount())
        .Word(platform.processorCount).Word(platform.physicalMemoryMb).Text(platform.name, GC_PLATFORM_NAME_CHARS)
        .Text(platform.userAgent, GC_PLATFORM_AGENT_CHARS);
    MsgConnSend(conn, buf11, w11.at);
}

uint32_t OnHandshake(void*, uint32_t status) {
    GameState& g = Game();
    GcTransaction* t = g.transId ? GcTransFind(g.transId) : nullptr;
    if (t && t->m_state != GC_TRANS_DONE && !t->m_error)
        GcTransComplete(t, status);
    else
        t = nullptr;
    g.transId = 0;
    if (status || !t)
        return 0;
    MsgConnSetDelay(g.conn, 0);
    MsgConnSetQueue(g.conn, GcApiGetQueue());
    g.connected = g.handshakeDone = true;
    AgentSetConnection(g.conn);
    SendSession(g.conn);
    return 1;
}

// ---- Receive handlers ----

uint32_t RecvResult(const void* msg, void*) {
    GcPackReader r(msg);
    uint32_t id = r.Word(), error = r.Word();
    GcTransaction* t = GcTransFind(id);
    if (t && t->m_state == GC_TRANS_WAITING)
        GcTransComplete(t, error);
    return 1;
}

uint32_t RecvReason(const void* msg, void*) {
    GcPackReader r(msg);
    SetStatus(r.Word());
    return 0;  // the server is ending the game: drop the connection
}

uint32_t RecvFrameQuery(const void*, void*) {
    uint32_t fps = EvtGetFrameRate();
    const uint32_t reply[3] = {9, fps ? 1000 / fps : 40, EvtOsIsGamepadActive()};
    if (Game().conn)
        MsgConnSend(Game().conn, reply, sizeof(reply));
    return 1;
}

uint32_t RecvPing(const void* msg, void*) {
    GcPackReader r(msg);
    GcApiPushPing(r.Word());
    return 1;
}

MsgDispatchProc HandlerFor(uint32_t id) {
    switch (id) {
    case 10: return RecvResult;
    case 11: return RecvReason;
    case 12: return RecvFrameQuery;
    case 13: return RecvPing;
    case 14: return GcRecvServerMessage;
    default: return nullptr;
    }
}

uint32_t Handler(uint32_t code, NtSocket* socket, uint32_t bytes, const void* data, void**) {
    GameState& g = Game();
    switch (code) {
    case GC_HANDLER_CONNECT_FAILED:
        SetStatus(GC_STATUS_CONNECT);
        g.transId = 0;
        return 0;
    case GC_HANDLER_CONNECTED: {
        if (g.status || g.conn)
            return 0;
        const GcConnectedRecord& rec = *static_cast<const GcConnectedRecord*>(data);
        uint32_t blockBytes;
        const void* block = MsgConnGetKeyBlock(&blockBytes);
        g.conn = MsgConnCreate(socket, GC_PROTOCOL_GAME, OnHandshake, blockBytes, block,
                               sizeof(rec.seed), rec.seed);
        return g.conn ? 1 : 0;
    }
    case GC_HANDLER_CLOSED:
        SetStatus(GC_STATUS_LOST);
        AgentSetConnection(nullptr);
        if (g.handshakeDone) {
            uint32_t status = g.status;
            GcApiPost(GC_RECORD_GAME_LOST, &status, sizeof(status));
        }
        return 0;
    case GC_HANDLER_DESTROYED:
        AgentSetConnection(nullptr);
        if (g.conn)
            MsgConnDestroy(g.conn, false, 0);
        g.conn    = nullptr;
        g.transId = 0;
        g.connected = g.handshakeDone = g.closing = g.left = false;
        if (g.closeTimer)
            EvtTimerCancel(OnCloseTimer, kCloseTimerKey);
        g.closeTimer = false;
        // The samples were the gone connection's: a ping icon kept on them
        // would rate a connection that no longer exists.
        std::memset(GcSessionGet().pings, 0, sizeof(GcSessionGet().pings));
        return 0;
    case GC_HANDLER_DATA:
        // The socket stays open after the client's close, so that the server
        // may close first.
        if (g.left)
            return 1;
        return g.conn && MsgConnReceive(g.conn, data, bytes, nullptr) ? 1 : 0;
    default:
        return 0;
    }
}

} // namespace

void GcGameCmdRegister() {
    GameState& g = Game();
    ASSERT(g_msgGameGameServerSessionRecvCount <= sizeof(g.recvRows) / sizeof(g.recvRows[0]));
    for (uint32_t i = 0; i < g_msgGameGameServerSessionRecvCount; ++i) {
        const MsgSendRow& row = g_msgGameGameServerSessionRecv[i];
        g.recvRows[i] = {row.format, row.count, HandlerFor(row.format[0])};
        ASSERT(g.recvRows[i].dispatch);
    }
    MsgChannelRegister(GC_PROTOCOL_GAME, nullptr, g_msgGameGameServerSessionSend,
                       g_msgGameGameServerSessionSendCount, g.recvRows,
                       g_msgGameGameServerSessionRecvCount);
    AgentRegisterMessages(GC_PROTOCOL_GAME);
    MissionCliRegisterMessages(GC_PROTOCOL_GAME);
    PartyCliRegisterMessages(GC_PROTOCOL_GAME);
    CineCliRegisterMessages(GC_PROTOCOL_GAME);
    GadgetCliRegisterMessages(GC_PROTOCOL_GAME);
    AccountCliRegisterMessages(GC_PROTOCOL_GAME);
    GuildCliRegisterMessages(GC_PROTOCOL_GAME);
    CommCliRegisterMessages(GC_PROTOCOL_GAME);
    CharMsgRegisterMessages(GC_PROTOCOL_GAME);
    ItemCliRegisterMessages(GC_PROTOCOL_GAME);
    TradeCliRegisterMessages(GC_PROTOCOL_GAME);
    GcSrvSetHandler(GC_PROTOCOL_GAME, Handler);
}

void GcGameCmdUnregister() {
    GcSrvSetHandler(GC_PROTOCOL_GAME, nullptr);
    MsgChannelUnregister(GC_PROTOCOL_GAME, nullptr);
    GameState& g = Game();
    // A connection still being opened when the client stops never reports
    // back; its play transaction would otherwise hold off every later game.
    if (g.conn)
        MsgConnDestroy(g.conn, false, 0);
    if (g.closeTimer)
        EvtTimerCancel(OnCloseTimer, kCloseTimerKey);
    g.conn       = nullptr;
    g.transId    = 0;
    g.status     = 0;
    g.connected  = g.handshakeDone = g.closeTimer = g.closing = g.left = false;
}

void GcGameCmdConnect(uint32_t transId, const NetAddress& address, uint32_t bytes, const void* block) {
    GameState& g = Game();
    ASSERTMSG(!g.transId, "!s_transId");
    g.transId = transId;
    g.status  = 0;
    GcConnOpen(GC_PROTOCOL_GAME, &address, block, bytes);
}

// A play waits for the connection before it to be gone: sharing the game
// protocol's one slot, the old connection's close would end the new one.
bool GcGameCmdIsPending() {
    return Game().transId != 0 || Game().conn;
}

uint32_t GcGameCmdStatus() {
    return Game().status;
}

void GcGameCmdClose(uint32_t error) {
    GameState& g = Game();
    SetStatus(error ? GC_STATUS_LOST : GC_STATUS_CLOSED);
    g.closing = g.conn != nullptr;
    bool orderly = false;
    if (g.handshakeDone) {
        g.handshakeDone = false;
        AgentSetConnection(nullptr);
        if (!error && g.conn) {
            const uint32_t bye = 8;
            MsgConnSend(g.conn, &bye, sizeof(bye));
            MsgConnFlush(g.conn);
            orderly = true;
        }
    }
    if (!orderly) {
        GcConnClose(GC_PROTOCOL_GAME);
        return;
    }
    // Give the server the chance to close first.
    if (!g.closeTimer) {
        g.closeTimer = true;
        EvtTimerAdd(kCloseSeconds, OnCloseTimer, kCloseTimerKey);
    }
}

void GcGameCmdLeft() {
    GameState& g = Game();
    // Until the leave the closing connection is still heard: a server's push
    // to another map (421) may cross the close. A connection being opened
    // belongs to the next game.
    g.left = g.conn && g.closing;
}

MsgConn* GcConnGetGame() {
    return Game().handshakeDone ? Game().conn : nullptr;
}
