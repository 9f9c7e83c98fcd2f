// The game server's agent traffic, as the loopback peer plays it: a fixed
// script of agent messages sent in real time on a game connection. The peer
// encodes each message from the script's values with its own table of the
// protocol, applies the orders to its own worlds from the same values, and
// sends position checks from that run of the movement code.
#pragma once
#include <cstdint>

struct PeerConn;
class CAgent;

// The world and the definitions the script's agents use; the client must
// set the same rectangle and register both definitions.
constexpr float    PEER_AGENTS_SIDE   = 10240;
constexpr uint32_t PEER_AGENTS_COUNT  = 20;
constexpr uint32_t PEER_AGENTS_DEF_A  = 1;
constexpr uint32_t PEER_AGENTS_DEF_B  = 2;
// Script times (ms from the script's start): the time messages stop from the
// last one before LAG_FROM + LAG_MS to that one (on a connection, for longer
// if the client has not said that it lags by then); the sync clock is set
// to CLOCK_VALUE by the time message at CLOCK_SET.
constexpr uint32_t PEER_AGENTS_LAG_FROM    = 3000;
constexpr uint32_t PEER_AGENTS_LAG_MS      = 2000;
constexpr uint32_t PEER_AGENTS_CLOCK_SET   = 6200;
constexpr uint32_t PEER_AGENTS_CLOCK_VALUE = 0x7FFF0000;
// The walker, which no other agent stops, is teleported at WALK_AT (a time
// message's time) to WALK_X, WALK_Y on the ground and sent straight along x,
// onto the prop layer 1, at WALK_SPEED units a second.
constexpr uint32_t     PEER_AGENTS_WALKER      = 1;
constexpr uint32_t     PEER_AGENTS_WALK_AT     = 6500;
constexpr float        PEER_AGENTS_WALK_X      = 1000;
constexpr float        PEER_AGENTS_WALK_Y      = 9000;
constexpr float        PEER_AGENTS_WALK_SPEED  = 100;
constexpr float        PEER_AGENTS_WALK_LENGTH = 8000;

struct PeerAgentsProgress {
    uint32_t messages;    // agent messages sent
    uint32_t checks;      // of them, position checks
    uint32_t quiet;       // 1 while the script's last quiet second runs
    uint32_t done;        // 1 once the clear-all is sent
    // Real ms from the script's start, 0 before: when the time messages
    // that open and end the lag were sent, when the client's 0x0C that the
    // lag waited for came (0 if none came) and its 0x0D after it.
    uint32_t gapFrom, gapTo;
    uint32_t lagAt, resumedAt;
    int64_t  startMs;  // the script's start on the steady clock, in ms
};

// Plays the script on its own thread through `send`, which gets each
// message's wire bytes and must keep the connection's sends from overlapping.
struct PeerAgentsRun;
PeerAgentsRun*     PeerAgentsStart(PeerConn* conn, void (*send)(PeerConn* conn, const void* msg, uint32_t bytes));
void               PeerAgentsStop(PeerAgentsRun* run);
PeerAgentsProgress PeerAgentsGetProgress();
// The ground the server's agents walk on: enter runs on the agent thread's
// own context before the script (a test gives that context a map), leave
// after it. Null: no map.
void               PeerAgentsSetWorld(void (*enter)(), void (*leave)());
// The client's agent messages (0x0C, 0x0D) by id, as the game role gets them.
void               PeerAgentsClientMessage(uint32_t id);

// What the server's worlds share: the position check of a sync copy (its
// point, plane and velocity bits), and an agent definition whose agents
// nothing watches.
uint32_t PeerAgentsPositionCheck(const CAgent* a);
void     PeerAgentsRegisterSilentDef(uint32_t def);
