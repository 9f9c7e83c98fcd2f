// The server's side of the player's own movement: the controlled character
// is an agent of the peer's own world, walking on the content set's
// generated path map with the agent module's movement code. The client's
// move requests (61 walk a step, 62 go to a point, 64 turn, 71 stop here)
// move, turn and stop it there as the server does, and the peer answers with
// the agent messages that result (move orders, turns, time and position
// checks of its sync copy), so that the client's sync copy follows the
// server's. A request the peer cannot apply (a point off the path map or not
// finite) is refused as the server would: the agent is teleported back to
// where the peer has it (0x2C), counted.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/Rtl/Math.h"

struct PeerConn;

// Every 100 ms while the character is walked: a time message of 100 ms and
// the character's position check.
constexpr uint32_t PEER_MOVE_TICK_MS = 100;

struct PeerMoveRecord {
    uint32_t request;   // 61, 62, 64 or 71
    bool     refused;   // answered by a teleport back
    float    x, y;      // the agent's sync point after the request
    uint32_t plane;
};

struct PeerMoveStats {
    uint32_t requests;  // move requests taken
    uint32_t refused;   // of them, refused
    uint32_t checks;    // position checks sent
    // The sync copy as the last request or check left it.
    float    x, y;
    uint32_t plane;
    bool     moving;
};

// The character `agent` as the scenario creates it (PeerCharCreateStep's
// values) at x, y on the ground; `send` encodes and sends a packed record,
// keeping the connection's sends from overlapping. Starting empties the
// records.
struct PeerMoveRun;
// The agent stands at (x, y) facing `facing` (a unit vector), as its
// creation message gave it.
PeerMoveRun* PeerMoveStart(PeerConn* conn, uint32_t agent, uint32_t classId, float x, float y,
                           void (*send)(PeerConn* conn, const void* msg, uint32_t bytes), Vec2 facing = {1, 0});
void         PeerMoveStop(PeerMoveRun* run);
// Each request of the client as the game role decodes it; the moves are
// queued for the run, `endId` ends the checks (the scenario removes every
// agent after it).
void         PeerMoveClientMessage(PeerMoveRun* run, const void* msg, uint32_t endId);
// Once the end came, nothing more names the character: the sender checks
// this under the lock that orders the connection's sends.
bool         PeerMoveEnded(const PeerMoveRun* run);
std::vector<PeerMoveRecord> PeerMoveRecords();
PeerMoveStats               PeerMoveGetStats();
