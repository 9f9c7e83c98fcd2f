/*
 * Builds the fixed list of messages and waits that takes a client's guild state from its first
 * records to the final reset. Small builders fill the long messages with constant values, leaving
 * as parameters what differs between entries. Guilds and invitations are tied together by keys
 * computed from small numbers, so a later step reaches an earlier record by using the same number
 * again. Each wait closes a phase, and steps moved across one change what a test sees there.
 */
#include "peer/PeerGuild.h"

#include <utility>

namespace {

constexpr auto Send = PeerSend;
constexpr auto Wait = PeerWait;
PeerArg N(uint32_t v) { return PeerArg::N(v); }
PeerArg T(std::u16string v) { return PeerArg::T(std::move(v)); }
PeerArg K(uint32_t n) { return PeerArg::B(PeerGuildKey(n)); }

// 288: index, key, name, tag, status, tabard (five bytes, a 16-bit value, a
// byte), faction, points, flags.
PeerStep Record(uint32_t guild, std::u16string name, std::u16string tag, uint32_t status, uint32_t faction,
                uint32_t points) {
    // Index and key come from the same number, so a later message with K(guild) means this record.
    // The tabard values are the same in every record built here.
    return Send(288, {N(guild), K(guild), T(std::move(name)), T(std::move(tag)), N(status), N(1), N(2), N(3), N(4),
                      N(5), N(0x1234), N(6), N(faction), N(points), N(0)});
}

// 295: name, display name, two texts, status time, values A, B, C, rank.
PeerStep Member(std::u16string name, uint32_t rank) {
    return Send(295, {T(std::move(name)), T(u""), T(u"t2"), T(u"t3"), N(0), N(10), N(20), N(30), N(rank)});
}

PeerStep Invite(uint32_t key, std::u16string guild, std::u16string inviter, uint32_t kind) {
    return Send(291, {K(key), T(std::move(guild)), T(u"INV"), T(std::move(inviter)), N(1), N(2), N(kind)});
}

PeerStep Ranked(int16_t position, std::u16string name) {
    // A negative position travels as its 16-bit pattern: -2 becomes 0xFFFE, with no sign bits
    // above it. The third value is the position's lowest bit, 1 for 5 and 0 for -2.
    return Send(282, {N(uint16_t(position)), N(1), N(uint32_t(position) & 1), N(9), T(std::move(name)), T(u"TAGXY"),
                      N(1), N(2), N(3), N(4), N(5), N(6), N(7)});
}

} // namespace

// Key n is a run of 16 consecutive byte values from n * 17: 17 to 32 for 1, 34 to 49 for 2. Runs
// for 1 to 7 share no value. Bytes wrap at 256, so n and n + 256 would give the same key.
std::vector<uint8_t> PeerGuildKey(uint32_t n) {
    std::vector<uint8_t> key(16);
    for (uint32_t i = 0; i < 16; ++i)
        key[i] = uint8_t(n * 17 + i);
    return key;
}

std::vector<PeerStep> PeerGuildSteps() {
    std::vector<PeerStep> s;
    s.push_back(Record(PEER_GUILD_OWN, PEER_GUILD_NAME, PEER_GUILD_TAG, 39, 2, 100));
    s.push_back(Send(289, {N(2), K(2), T(u"Second Banner"), T(u"SEC"), N(20), N(9), N(1), N(2), N(3), N(4), N(5),
                           N(0x1234), N(6), N(2), N(30), N(124), N(112), N(40), N(0)}));
    s.push_back(Record(3, u"Third Hand", u"THI", 19, 2, 7));
    s.push_back(Record(4, u"Other Side", u"OTH", 20, 1, 1000));
    s.push_back(Invite(5, u"Allies", u"Hal", 2));
    s.push_back(Send(280, {N(PEER_GUILD_OWN), K(PEER_GUILD_OWN), N(4)}));
    s.push_back(Invite(6, u"Callers", u"Ivy", 0));
    s.push_back(Invite(7, u"Thirds", u"Jo", 1));
    const std::pair<const char16_t*, uint32_t> members[] = {{u"Ada", 5}, {u"Bo", 3}, {u"Cy", 0}, {u"Di", 4}};
    for (const auto& [name, rank] : members)
        s.push_back(Member(name, rank));
    s.push_back(Send(302, {N(PEER_GUILD_HALL)}));
    s.push_back(Send(303, {T(PEER_GUILD_MOTD), T(u"Ada")}));
    s.push_back(Send(287, {N(5), T(u"Ada joined")}));
    s.push_back(Send(287, {N(6), T(u"Bo left")}));
    s.push_back(Wait({187}));

    s.push_back(Send(306, {N(PEER_GUILD_ANSWERED), N(PEER_GUILD_RESULT)}));
    s.push_back(Send(278, {N(2), K(2), N(2), N(0)}));
    s.push_back(Send(278, {N(4), K(4), N(2), N(0)}));
    s.push_back(Send(278, {N(3), K(3), N(1), N(0)}));
    s.push_back(Send(278, {N(PEER_GUILD_OWN), K(PEER_GUILD_OWN), N(3), N(0)}));
    // Messages 297 and 299 to 301 carry the update without saying whose it is; 298 supplies the
    // name. The removals and additions before the second 298 therefore happen while the update is
    // pending, and it must survive them to reach Ada.
    s.push_back(Send(297, {T(u"Lady Ada")}));
    s.push_back(Send(299, {N(0), T(u"away")}));
    s.push_back(Send(300, {N(7), N(8)}));
    s.push_back(Send(301, {N(2)}));
    s.push_back(Send(298, {T(u"Ghost")}));
    s.push_back(Send(296, {T(u"Bo")}));
    s.push_back(Send(296, {T(u"Di")}));
    s.push_back(Member(u"Ed", 1));
    s.push_back(Member(u"Fa", 1));
    s.push_back(Send(298, {T(u"Ada")}));
    s.push_back(Send(294, {N(PEER_GUILD_OWN), N(40)}));
    // Key 6 is the invitation from u"Callers", the one of kind 0.
    s.push_back(Send(292, {K(6), N(0)}));
    s.push_back(Wait({186}));

    s.push_back(Send(279, {K(4)}));
    // The positions are deliberately unsorted and include zero and a negative one, so arrival
    // order and rank order differ.
    const std::pair<int16_t, const char16_t*> ranked[] = {
        {5, u"Five"}, {-2, u"Minus two"}, {40, u"Forty"}, {0, u"Zero"}, {3, u"Three"}};
    for (const auto& [position, name] : ranked)
        s.push_back(Ranked(position, name));
    s.push_back(Send(283, {N(PEER_GUILD_RANK_TOTAL), N(2)}));
    s.push_back(Send(285, {N(5)}));
    s.push_back(Wait({180}));

    s.push_back(Send(279, {K(PEER_GUILD_OWN)}));
    s.push_back(Send(281, {}));
    s.push_back(Send(305, {}));
    return s;
}
