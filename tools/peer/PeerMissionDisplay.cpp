/*
 * Builds a fixed list of steps for the peer to play; nothing is sent while it is built. Small
 * helpers wrap plain values as typed arguments, and three builders assemble the longer messages by
 * appending fields in wire order. The result is one ordered vector in which waits for client
 * requests stand between the sends, so position in the list decides what the client has received
 * before each answer.
 */
#include "peer/PeerMissionDisplay.h"

namespace {

// These wrappers fix each field's type at the call: MdF(0) is a float zero, MdN(0) an integer
// zero.
PeerArg MdN(uint32_t v) { return PeerArg::N(v); }
PeerArg MdF(float v) { return PeerArg::F(v); }
PeerArg MdT(std::u16string v) { return PeerArg::T(std::move(v)); }

// 369/372: the tournament's 23 fields; kind 1, venue 2 (any map).
PeerStep Tournament(uint32_t msgId, uint32_t id, uint32_t kind) {
    std::vector<PeerArg> a = {MdN(id), MdN(2), MdN(1000 + id), MdN(4), MdN(0), MdN(6), MdN(7), MdN(3600)};
    // Many values equal their one-based position in the message, 9 being the ninth; the twelfth is
    // 2 instead of 12. Eight fields before, fourteen here and the kind after make 23.
    for (uint32_t v : {9u, 10u, 11u, 2u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u})
        a.push_back(MdN(v));
    a.push_back(MdN(kind));
    return PeerSend(msgId, std::move(a));
}

// The caller passes no bracket: the 377 that follows a run of participants names the tournament
// and bracket, so the run must come first.
PeerStep Participant(uint32_t value) {
    // Only participant 11 gets 0xffff in the fourth field; 10, 12 and 20 get 3.
    std::vector<PeerArg> a = {MdN(value), MdT(u"Player"), MdT(u"TAG"), MdN(value == 11 ? 0xffff : 3)};
    for (uint32_t v = 1; v <= 16; ++v)
        a.push_back(MdN(v));
    return PeerSend(376, std::move(a));
}

PeerStep Game(uint32_t key, uint32_t teams) {
    // The last field here must equal the number of team groups appended below. Both keys in use
    // fit in twelve bits, so the mask leaves them unchanged.
    std::vector<PeerArg> a = {MdN(key), MdN(1000), MdN(key & 0xfff), MdN(3), MdN(4), MdN(5), MdN(teams)};
    for (uint32_t t = 0; t < teams; ++t) {
        a.push_back(MdN(3));
        // Adding the index keeps the teams distinct: 22 and 30 for the first become 23 and 31 for
        // the second. Each team adds ten fields, so two teams give 27 in all.
        for (uint32_t v : {22u, 30u, 40u, 50u, 60u, 70u, 0x1234u, 80u})
            a.push_back(MdN(v + t));
        a.push_back(MdT(t ? u"Blue" : u"Red"));
    }
    return PeerSend(413, std::move(a));
}

} // namespace

std::vector<PeerStep> PeerMissionDisplaySteps() {
    std::vector<PeerStep> s = {
        // 1. The clock.
        PeerSend(384, {MdT(u"Clock"), MdN(1), MdN(59000), MdN(60000)}),
        PeerSend(383, {MdN(58000)}),
        PeerSend(385, {MdN(4200)}),
        PeerSend(386, {MdT(u"Frozen"), MdN(0)}),
        PeerSend(382, {}),
        PeerSend(384, {MdT(u"Up"), MdN(2), MdN(0), MdN(0)}),
        // 2. Scores.
        PeerSend(422, {MdN(0), MdN(2), MdN(600000), MdT(u"Timed"), MdN(1), MdT(u"Two"), MdN(2), MdN(3), MdN(4)}),
        PeerSend(422, {MdN(1), MdN(0), MdN(0), MdT(u"Plain"), MdN(5), MdT(u""), MdN(0), MdN(0), MdN(0)}),
        PeerSend(423, {MdN(1)}),
        PeerSend(425, {MdN(0), MdN(2500)}),
        PeerSend(424, {MdN(0), MdN(0)}),
        // 3. Bars.
        PeerSend(416, {MdN(PEER_MD_BAR), MdT(u""), MdT(u"Second"), MdN(0xff), MdF(-1.0f), MdF(0.5f), MdN(7), MdN(8)}),
        PeerSend(416, {MdN(PEER_MD_BAR_GONE), MdT(u"Gone"), MdT(u""), MdN(1), MdF(0), MdF(1), MdN(0), MdN(0)}),
        PeerSend(418, {MdN(PEER_MD_BAR_GONE), MdN(2), MdF(0.5f), MdF(0.25f), MdN(1), MdN(2)}),
        PeerSend(419, {MdN(PEER_MD_BAR), MdT(u"Bar"), MdT(u"Second")}),
        PeerSend(417, {MdN(PEER_MD_BAR_GONE)}),
        // 4. Feat boards.
        PeerSend(402, {MdN(PEER_MD_BOARD), MdN(9), MdN(PEER_MD_PART), MdN(1), MdN(77), MdT(u"Title"), MdN(2),
                       MdT(u"s0"), MdT(u"s1")}),
        PeerSend(402, {MdN(PEER_MD_BOARD), MdN(1), MdN(PEER_MD_PART), MdN(0), MdN(5), MdT(u"Only"), MdN(0)}),
        PeerSend(403, {MdN(PEER_MD_BOARD), MdN(PEER_MD_PART)}),
        PeerWait({141}),
        PeerSend(402, {MdN(PEER_MD_BOARD_ASKED), MdN(3), MdN(PEER_MD_PART), MdN(0), MdN(6), MdT(u"Asked"), MdN(1),
                       MdT(u"x")}),
        PeerSend(403, {MdN(PEER_MD_BOARD_ASKED), MdN(PEER_MD_PART)}),
        // 5. Observable games.
        PeerWait({143}),
        Game(PEER_MD_GAME_A, 2),
        Game(PEER_MD_GAME_B, 1),
        PeerSend(414, {}),
        // 6. Tournaments.
        PeerSend(367, {}),
        Tournament(369, PEER_MD_TOURN, 1),
        Tournament(369, PEER_MD_TOURN_REPLACED, 1),
        Tournament(369, PEER_MD_TOURN_GONE, 1),
        PeerSend(368, {}),
        Tournament(372, PEER_MD_TOURN_REPLACED, 3),
        PeerSend(370, {MdN(PEER_MD_TOURN_GONE)}),
        PeerSend(371, {MdN(PEER_MD_TOURN_REPLACED)}),
        PeerSend(373, {MdN(PEER_MD_TOURN), MdN(1), MdN(4), MdT(u"First")}),
        PeerSend(373, {MdN(PEER_MD_TOURN), MdN(2), MdN(4), MdT(u"Second")}),
        PeerSend(374, {MdN(PEER_MD_TOURN), MdN(1)}),
        PeerSend(375, {MdN(PEER_MD_TOURN), MdN(PEER_MD_REGISTRATION), MdN(6), MdT(u"Renamed")}),
        Participant(10),
        Participant(11),
        Participant(12),
        PeerSend(377, {MdN(PEER_MD_TOURN), MdN(PEER_MD_BRACKET), MdN(PEER_MD_BRACKET_VALUE)}),
        PeerWait({150}),
        Participant(20),
        PeerSend(377, {MdN(PEER_MD_TOURN), MdN(PEER_MD_BRACKET_ASKED), MdN(1)}),
        // 7. The end.
        PeerSend(432, {MdN(PEER_MD_END_MARKER)}),
    };
    // The 432 marker has to stay the last step, since it tells that all the earlier ones were
    // played.
    return s;
}
