/*
 * Builds the fight scenario as one flat list of steps, computed up front with no input or shared
 * state. Small helpers pack typed arguments into PeerSend steps, and PeerActionSteps strings them
 * together in three stretches: an opening list, a loop of blows and a closing list. Vector order
 * is the script's order, so the clock and the three characters come before the messages that name
 * them.
 */
#include "peer/PeerAction.h"

#include "peer/PeerChar.h"

namespace {

constexpr uint32_t ACT_TIME = 0x1E, ACT_CLOCK_SET = 0x1F;

PeerArg AcN(uint32_t v) { return PeerArg::N(v); }
PeerArg AcF(float v) { return PeerArg::F(v); }

PeerStep AcEvent(uint32_t type, uint32_t agent, uint32_t value) {
    return PeerSend(159, {AcN(type), AcN(agent), AcN(value)});
}
// The source goes between agent and value. All four parameters are plain integers, so swapped
// arguments still compile: AcEventFrom(10, W, P, 3) sends 10, 62, 61, 3.
PeerStep AcEventFrom(uint32_t type, uint32_t agent, uint32_t source, uint32_t value) {
    return PeerSend(160, {AcN(type), AcN(agent), AcN(source), AcN(value)});
}
PeerStep AcValue(uint32_t type, uint32_t agent, float value) {
    return PeerSend(162, {AcN(type), AcN(agent), AcF(value)});
}
PeerStep AcValueFrom(uint32_t type, uint32_t agent, uint32_t source, float value) {
    return PeerSend(163, {AcN(type), AcN(agent), AcN(source), AcF(value)});
}
// The value is the time that passes, not a clock reading: the scenario's 1500, 2000, 2500 and 3000
// add up to 9000 ms.
PeerStep AcTime(uint32_t ms) {
    return PeerSend(ACT_TIME, {AcN(ms)});
}

} // namespace

std::vector<PeerStep> PeerActionSteps() {
    // Kind bits ORed over a player id or class, so the low number must stay clear of bits 28 and
    // 29: the player's word becomes 0x30000007, a monster's 0x20000001.
    const uint32_t monster = 0x20000000, player = 0x30000000;
    const uint32_t P = PEER_ACT_PLAYER, W = PEER_ACT_WOLF, B = PEER_ACT_BOAR;
    std::vector<PeerStep> steps = {
        // 1.
        PeerSend(ACT_CLOCK_SET, {AcN(PEER_ACT_CLOCK)}),
        PeerCharCreateStep(P, player | PEER_ACT_PLAYER_ID, 1000, 1000),
        PeerCharCreateStep(W, monster | PEER_ACT_CLASS, 1300, 1000),
        PeerCharCreateStep(B, monster | PEER_ACT_CLASS, 1000, 1400),
        // 2.
        AcEvent(41, P, 600),
        AcEvent(42, P, 300),
        AcEvent(41, W, 800),
        AcEvent(42, W, 100),
        AcEvent(41, B, 400),
        PeerSend(157, {AcN(P), AcF(0.75f), AcF(-0.02f)}),
        PeerSend(157, {AcN(W), AcF(0.5f), AcF(0.01f)}),
        PeerSend(157, {AcN(B), AcF(0.25f), AcF(0.03f)}),
        AcTime(1500),
        // 3.
        AcValue(33, P, 0.9f),
        AcValue(34, P, 0.4f),
        AcValueFrom(43, P, W, 0.05f),
        AcValueFrom(44, P, W, -0.01f),
        AcEventFrom(10, W, P, 3),
        AcValueFrom(16, W, P, -0.2f),
        AcValueFrom(52, W, P, -0.3f),
        AcValue(55, P, 0.1f),
        AcValue(62, P, -0.05f),
        PeerSend(240, {AcN(W), AcN(0x2)}),
        PeerSend(241, {AcN(W), AcN(0x2)}),
        AcTime(2000),
        // 4.
        AcEventFrom(32, W, P, 0),
        AcEvent(36, P, 12),
        AcEvent(37, W, 13),
        AcEvent(23, W, 7),
        AcEvent(24, W, 9),
        AcEventFrom(22, W, P, 3),
        PeerSend(240, {AcN(B), AcN(0x10)}),
    };
    // Blows exchanged: the wolf attacks, the player loses health, and strikes back.
    for (uint32_t round = 0; round < 8; ++round) {
        steps.push_back(AcEventFrom(4, W, P, 0));
        // This and the 16 below both name the player as agent and the wolf as source; over eight
        // rounds their fractions sum to -0.16 and -0.24.
        steps.push_back(AcValueFrom(52, P, W, -0.02f));
        // The value is the round number, 0 to 7, so each round's message differs.
        steps.push_back(AcEventFrom(50, P, W, round));
        steps.push_back(AcValueFrom(16, P, W, -0.03f));
    }
    // Appended only after the loop, so the blows fall between the 2000 and 2500 ms time steps.
    steps.insert(steps.end(), {
        AcTime(2500),
        // 5.
        PeerSend(172, {AcN(W), AcN(1)}),
        PeerSend(173, {AcN(0x7777), AcN(0)}),
        PeerSend(135, {AcN(PEER_ACT_MANNEQUIN), AcN(3), AcN(4), AcN(11), AcN(12), AcN(13), AcN(14), AcN(15),
                       AcN(21), AcN(22), AcN(23), AcN(24), AcN(25), AcN(31), AcN(32), AcN(33), AcN(34), AcN(35)}),
        PeerSend(137, {AcN(PEER_ACT_MANNEQUIN), AcF(1), AcF(2), AcF(3), AcF(0), AcF(1)}),
        PeerSend(136, {AcN(PEER_ACT_MANNEQUIN)}),
        PeerSend(164, {AcN(W), AcF(1200), AcF(1000), AcN(0), AcF(1.5f), AcN(7), AcN(8), AcN(0)}),
        PeerSend(167, {AcN(P), AcN(11), AcN(12)}),
        PeerSend(168, {AcF(1100), AcF(1000), AcN(0), AcN(PEER_ACT_SOUND_FILE)}),
        AcTime(3000),
    });
    return steps;
}
