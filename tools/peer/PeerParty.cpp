/*
 * Builds one ordered script of server messages, with waits where the client must act before the
 * story goes on. Small helpers append the message groups that recur, and PeerPartySteps strings
 * them together around three party ids. Later phases refer to ids set up earlier, such as the
 * parties, the tournament and the listings, so moving a step can leave a message naming something
 * not yet sent.
 */
#include "peer/PeerParty.h"

#include <cstring>

namespace {

constexpr auto Send = PeerSend;
constexpr auto Wait = PeerWait;
PeerArg N(uint32_t v) { return PeerArg::N(v); }
PeerArg T(std::u16string v) { return PeerArg::T(std::move(v)); }

// Builds a party of one: 466 opens it, 459 adds the player and 467 closes it. Party 7 is written
// out by hand below because its extra members must go between 466 and 467.
void Party(std::vector<PeerStep>* steps, uint32_t party, uint32_t player) {
    steps->push_back(Send(466, {N(party)}));
    steps->push_back(Send(459, {N(party), N(player), N(0)}));
    steps->push_back(Send(467, {N(party)}));
}

// A listing: id, values C to F, type, value B, text, poster, values G to J.
PeerStep Listing(uint32_t id, uint32_t type, std::u16string text, std::u16string poster, uint32_t last) {
    // Only the last value G to J varies between listings; the other numbers are fixed and distinct
    // within each group, so swapped fields show up.
    return Send(478, {N(id), N(11), N(12), N(13), N(14), N(type), N(3), T(std::move(text)), T(std::move(poster)),
                      N(1), N(2), N(3), N(last)});
}

// The mission client's tournament of the guide's entries (369: its 23 fields,
// kind 1, any map), and the player's registration for it (373).
void Tournament(std::vector<PeerStep>* steps, uint32_t id) {
    // These 8 values, the 14 of the loop and the final 1 make the 23 fields. The third is derived
    // from the id: tournament 77 sends 1077.
    std::vector<PeerArg> a = {N(id), N(2), N(1000 + id), N(4), N(0), N(6), N(7), N(3600)};
    for (uint32_t v : {9u, 10u, 11u, 2u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u})
        a.push_back(N(v));
    a.push_back(N(1));
    steps->push_back(Send(369, std::move(a)));
    steps->push_back(Send(373, {N(id), N(1), N(4), T(u"Party")}));
}

} // namespace

std::vector<PeerStep> PeerPartySteps() {
    const uint32_t own = PEER_PARTY_OWN, inviting = PEER_PARTY_INVITING, invited = PEER_PARTY_INVITED;
    std::vector<PeerStep> s;
    Party(&s, inviting, 200);
    Party(&s, invited, 300);
    s.push_back(Send(466, {N(own)}));
    s.push_back(Send(459, {N(own), N(100), N(0)}));
    s.push_back(Send(459, {N(own), N(101), N(7)}));
    s.push_back(Send(459, {N(own), N(102), N(2)}));
    s.push_back(Send(450, {N(own), N(100), N(500), N(3), N(9)}));
    s.push_back(Send(450, {N(own), N(102), N(501), N(4), N(8)}));
    // Player 999 is never added by a 459, so this hero's owner is in no party.
    s.push_back(Send(450, {N(own), N(999), N(502), N(5), N(7)}));
    s.push_back(Send(447, {N(own), N(600), T(u"Ardo"), N(1), N(2)}));
    s.push_back(Send(447, {N(own), N(601), T(u"Bela"), N(3), N(4)}));
    // Same id as the first henchman but another name and other values, which shows whether the
    // client kept the first or took the second.
    s.push_back(Send(447, {N(own), N(600), T(u"Again"), N(5), N(6)}));
    s.push_back(Send(467, {N(own)}));
    s.push_back(Send(434, {N(own), N(1)}));
    s.push_back(Send(453, {N(inviting)}));
    s.push_back(Send(452, {N(invited)}));
    s.push_back(Wait({156}));

    s.push_back(Send(455, {N(inviting)}));
    s.push_back(Wait({157}));

    s.push_back(Send(457, {N(invited)}));
    s.push_back(Send(453, {N(invited)}));
    s.push_back(Wait({158}));

    s.push_back(Send(456, {N(invited)}));
    // Sent ahead of the guide entries, three of which carry this tournament's id in their last
    // field.
    Tournament(&s, PEER_PARTY_TOURNAMENT);
    s.push_back(Send(441, {}));
    s.push_back(Send(437, {N(1), N(2), T(u"Arena"), N(5), N(0), N(0)}));
    s.push_back(Send(437, {N(2), N(3), T(u"Tourney"), N(6), N(1), N(PEER_PARTY_TOURNAMENT)}));
    s.push_back(Send(437, {N(4), N(7), T(u"Enter"), N(8), N(0), N(PEER_PARTY_TOURNAMENT)}));
    s.push_back(Send(437, {N(5), N(6), T(u"Join"), N(9), N(0), N(PEER_PARTY_TOURNAMENT)}));
    s.push_back(Send(438, {}));
    // Comes after 438, so outside the batch, and with 0 where the entries above carry the
    // tournament's id.
    s.push_back(Send(435, {N(3), N(6), T(u"Hidden"), N(7), N(0), N(0)}));
    s.push_back(Wait({164}));

    s.push_back(Send(484, {T(PEER_PARTY_REFUSAL)}));
    s.push_back(Wait({164}));

    s.push_back(Send(483, {N(PEER_PARTY_RESULT_CODE)}));
    s.push_back(Send(442, {}));
    s.push_back(Send(473, {N(2), N(1), T(u"Going in")}));
    s.push_back(Send(473, {N(2), N(0), T(u"Again")}));
    s.push_back(Send(473, {N(0), N(0), T(u"")}));
    s.push_back(Wait({154}));

    std::vector<uint8_t> values(4);
    // Two 16-bit values copied as raw bytes, so the field is 4 bytes long, not two 32-bit
    // elements.
    const uint16_t summary[2] = {11, 12};
    std::memcpy(values.data(), summary, 4);
    s.push_back(Send(471, {PeerArg::B(values), N(1), N(1), N(2), N(3)}));
    s.push_back(Wait({170}));

    // 0xDEADBEEF needs all 32 bits, so a narrowed field would be noticed.
    s.push_back(Listing(4, 2, u"Farming", u"Poster", 0xDEADBEEF));
    s.push_back(Listing(6, 1, u"Other", u"Someone", 0));
    s.push_back(Listing(9, 1, u"Third", u"Else", 0));
    s.push_back(Send(479, {N(4)}));
    s.push_back(Send(476, {N(4), N(6)}));
    s.push_back(Send(476, {N(9), N(4)}));
    // Names the same pair as the first 476; the pair 9 and 4 is left alone until 480 takes listing
    // 9.
    s.push_back(Send(477, {N(4), N(6)}));
    s.push_back(Send(482, {N(6), N(5), N(3)}));
    s.push_back(Send(481, {N(6), N(7), N(8)}));
    s.push_back(Send(480, {N(9)}));
    s.push_back(Send(464, {N(own), N(101)}));
    s.push_back(Send(434, {N(inviting), N(0)}));
    return s;
}
