// The kinds of server the loopback peer can be.
#pragma once
#include <cstdint>

#include "peer/PeerConn.h"

struct PeerRoleDef {
    const PeerRole* role;
    // Registers the formats the role speaks on the given protocol number.
    void (*registerSchemas)(uint32_t protocol);
};

// Null when no role has the name.
const PeerRoleDef* PeerRoleFind(const char name[]);
// The role whose connections open with this word; null when none does.
const PeerRoleDef* PeerRoleFindByOpening(uint32_t word);
// Registers the formats of every role that has an opening block, each on its
// own protocol; once a process (later calls do nothing).
void               PeerRolesRegisterOpened();

// The message-layer role on the game protocol's formats:
//   on connect      sends 12 (in the same write as the seed record);
//   9 {a, b}        answers 10 {a, b}; a = 0xE1 answers 13 {b}; a = 0xE2 sends
//                   14 with a string of its full maximum; a = 0xE3 sends the
//                   undeclared id 79;
//   11 {..., name, text} answers 14 {first, second, name, text}.
extern const PeerRole g_peerRoleMsg;
constexpr uint32_t PEER_MSG_ANSWER_13         = 0xE1;
constexpr uint32_t PEER_MSG_SEND_LONG_STRING  = 0xE2;
constexpr uint32_t PEER_MSG_SEND_UNDECLARED   = 0xE3;

// The auth server (PeerAuth.cpp) and the game server (PeerGame.cpp).
extern const PeerRole g_peerRoleAuth;
extern const PeerRole g_peerRoleGame;
