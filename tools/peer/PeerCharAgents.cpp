// The character agents of the peer's game role: the server's agent messages
// that make characters of definition 1, players and monsters, hand one of
// them to the player with the take-control value, and take them away again.
// Each stage waits for a turn request of the client (64), which the peer
// keeps for the test to read.
#include "peer/PeerChar.h"

namespace {

PeerStep Send(uint32_t id, std::vector<PeerArg> args) {
    return {PeerStep::SEND, id, std::move(args), {}};
}
PeerStep Wait(std::vector<uint32_t> ids) {
    return {PeerStep::WAIT_ID, 0, {}, std::move(ids)};
}
PeerArg N(uint32_t v) { return PeerArg::N(v); }
PeerArg F(float v) { return PeerArg::F(v); }

constexpr uint32_t MSG_CREATE  = 0x20;
constexpr uint32_t MSG_DESTROY = 0x21;
constexpr uint32_t MSG_VALUE   = 0x22;
constexpr uint32_t DEF_CHAR    = 1;

// A standing character: id, class, definition, flags, position and plane,
// facing, facing mode, speeds, radius, team token, team radius, then no
// movement (times, velocity, target, segment).
PeerStep Create(uint32_t id, uint32_t classId, float x, float y) {
    return Send(MSG_CREATE, {N(id), N(classId), N(DEF_CHAR), N(0), F(x), F(y), N(0), F(1), F(0), N(1), F(200),
                             F(1), F(20), N(PEER_CHAR_AGENTS_TOKEN), F(10), N(0), N(0), N(0), N(0), F(0), F(0),
                             F(0), F(0), N(0), N(0), F(0), F(0), N(0)});
}

} // namespace

std::vector<PeerStep> PeerCharAgents() {
    const uint32_t monster = 0x20000000, player = 0x30000000;
    return {
        Create(PEER_CHAR_AGENTS_MONSTER_A, monster | 1, 1000, 1000),
        Create(PEER_CHAR_AGENTS_PLAYER_A, player | PEER_CHAR_AGENTS_PLAYER_ID, 1100, 1000),
        Create(PEER_CHAR_AGENTS_PLAYER_B, player | PEER_CHAR_AGENTS_PLAYER_ID_B, 1200, 1000),
        Create(PEER_CHAR_AGENTS_MONSTER_B, monster | 2, 1300, 1000),
        Wait({64}),
        // Control of the second player (bit 0), then the quest groups' reset (bit 1).
        Send(MSG_VALUE, {N(PEER_CHAR_AGENTS_PLAYER_B), N(1)}),
        Send(MSG_VALUE, {N(PEER_CHAR_AGENTS_PLAYER_B), N(2)}),
        Wait({64}),
        Send(MSG_DESTROY, {N(PEER_CHAR_AGENTS_PLAYER_B)}),
        Wait({64}),
        Send(MSG_VALUE, {N(0), N(0)}),  // every agent goes
    };
}
