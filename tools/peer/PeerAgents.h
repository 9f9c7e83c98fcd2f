// The game server's agent traffic, as the loopback peer plays it: a fixed
// script of agent messages sent in real time on a game connection, with
// position checks computed by the peer's own run of the same movement code.
#pragma once
#include <cstdint>

struct PeerConn;

// The world and the definitions the script's agents use; the client must
// set the same rectangle and register both definitions.
constexpr float    PEER_AGENTS_SIDE   = 10240;
constexpr uint32_t PEER_AGENTS_COUNT  = 20;
constexpr uint32_t PEER_AGENTS_DEF_A  = 1;
constexpr uint32_t PEER_AGENTS_DEF_B  = 2;

struct PeerAgentsProgress {
    uint32_t messages;    // agent messages sent
    uint32_t checks;      // of them, position checks
    uint32_t quiet;       // 1 while the script's last quiet second runs
    uint32_t done;        // 1 once the clear-all is sent
};

// Plays the script on its own thread through `send`, which must keep the
// connection's sends from overlapping.
struct PeerAgentsRun;
PeerAgentsRun*     PeerAgentsStart(PeerConn* conn, void (*send)(PeerConn* conn, const void* msg, uint32_t bytes));
void               PeerAgentsStop(PeerAgentsRun* run);
PeerAgentsProgress PeerAgentsGetProgress();
