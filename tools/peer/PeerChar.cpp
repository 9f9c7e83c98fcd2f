#include "peer/PeerChar.h"

#include <bit>


namespace {

PeerStep Send(uint32_t id, std::vector<PeerArg> args) {
    return {PeerStep::SEND, id, std::move(args), {}};
}
PeerStep Wait(std::vector<uint32_t> ids) {
    return {PeerStep::WAIT_ID, 0, {}, std::move(ids)};
}
PeerArg N(uint32_t v) { return PeerArg::N(v); }
PeerArg F(float v) { return PeerArg::F(v); }
PeerArg T(std::u16string v) { return PeerArg::T(std::move(v)); }

// A coded text as a server writes it: string 2729 joined to strings 10 and
// 11 (each id plus 0x100, joined by 2).
std::u16string Coded() {
    return u"\u0ba9\u0002\u010a\u0002\u010b";
}

// A speaker's name as a server writes it: string 2729 with the name as its
// literal parameter (type 7).
std::u16string CodedSpeaker() {
    return u"\u0ba9\u0107spk\u0001";
}

constexpr uint32_t MSG_CREATE  = 0x20;
constexpr uint32_t MSG_DESTROY = 0x21;
constexpr uint32_t MSG_VALUE   = 0x22;
constexpr uint32_t DEF_CHAR    = 1;

// A standing character: id, class, definition, flags, position and plane,
// facing, facing mode, speeds, radius, team token, team radius, then no
// movement (times, velocity, target, segment).
PeerStep Create(uint32_t id, uint32_t classId, float x, float y, uint32_t token = PEER_CHAR_AGENTS_TOKEN,
                float facingX = 1, float facingY = 0) {
    return Send(MSG_CREATE, {N(id), N(classId), N(DEF_CHAR), N(0), F(x), F(y), N(0), F(facingX), F(facingY), N(1), F(200),
                             F(1), F(20), N(token), F(10), N(0), N(0), N(0), N(0), F(0), F(0),
                             F(0), F(0), N(0), N(0), F(0), F(0), N(0)});
}

} // namespace

std::vector<PeerStep> PeerCharNoticesAndChat(bool faults) {
    const std::u16string coded = Coded();
    std::vector<PeerStep> steps = {
        Send(48, {T(u"Account"), N(1), N(2), N(3), N(4), N(5), N(6)}),
        Send(49, {T(u"Renamed")}),
        Send(50, {N(11), N(12), N(13), N(14), N(15), N(16)}),
        Send(51, {T(u"A line of text")}),
        Send(61, {T(u""), T(u""), N(3), N(0xFF00FF00)}),
        Send(69, {N(std::bit_cast<uint32_t>(1.5f)), N(std::bit_cast<uint32_t>(faults ? -2.0f : 2.0f))}),
        Send(70, {N(1), N(std::bit_cast<uint32_t>(0.25f)), N(0x99)}),
        Send(71, {N(8), N(std::bit_cast<uint32_t>(3.0f)), F(10.5f), F(-4.0f), N(2)}),
    };
    // Valid lines on every channel: three chunks, then each closing message.
    const std::vector<PeerArg> closings[] = {
        {N(0), N(1)}, {N(0x1234), N(2), T(CodedSpeaker())}, {N(3), T(u"Friend"), T(u"TAG")}, {N(3), N(4)}};
    for (uint32_t i = 0; i < 4; ++i) {
        steps.push_back(Send(93, {T(coded.substr(0, 1))}));
        steps.push_back(Send(93, {T(coded.substr(1, 1))}));
        steps.push_back(Send(93, {T(coded.substr(2))}));
        steps.push_back(Send(94 + i, closings[i]));
    }
    // Empty and invalid lines on every channel.
    for (uint32_t i = 0; faults && i < 4; ++i) {
        steps.push_back(Send(94 + i, closings[i]));
        steps.push_back(Send(93, {T(u"not coded")}));
        steps.push_back(Send(94 + i, closings[i]));
    }
    // The ignored speaker.
    steps.push_back(Send(93, {T(coded)}));
    steps.push_back(Send(96, {N(5), T(PEER_CHAR_IGNORED), T(u"")}));
    const std::vector<PeerStep> tail = {
        Send(107, {N(10), N(0xABC)}),
        Send(122, {N(0x55), T(u"t1"), T(u"t2"), T(u"t3"), N(0), N(1), N(2), N(3), N(4)}),
        Send(123, {N(42)}),
        Send(126, {N(2), T(u"notice"), N(7), N(8)}),
        Send(128, {T(std::u16string(121, u'a'))}),
        Send(128, {T(std::u16string(121, u'b'))}),
        Send(129, {N(0x77)}),
        Send(129, {N(0x78)}),
        Send(158, {N(0x33), T(u"Named"), N(6), T(u"said")}),
        Send(165, {N(0x44), T(u"id text")}),
        Send(253, {T(u"Name"), N(9)}),
    };
    steps.insert(steps.end(), tail.begin(), tail.end());
    return steps;
}

std::vector<PeerStep> PeerCharMends() {
    std::vector<PeerStep> steps = {
        Send(49, {T(u"Early")}),
        Send(50, {N(1), N(2), N(3), N(4), N(5), N(6)}),
        Send(48, {T(u"First"), N(1), N(2), N(3), N(4), N(5), N(6)}),
        Send(48, {T(u"Second"), N(21), N(22), N(23), N(24), N(25), N(26)}),
        Send(122, {N(0x10000055), T(u"t1"), T(u"t2"), T(u"t3"), N(0), N(1), N(2), N(3), N(4)}),
    };
    // A coded text's first unit, then chunks of 121 units past the bound.
    const uint32_t chunks = PEER_CHAR_MENDS_UNITS / 121 + 2;
    for (uint32_t chunk : {93u, 128u}) {
        steps.push_back(Send(chunk, {T(Coded().substr(0, 1))}));
        for (uint32_t i = 0; i < chunks; ++i)
            steps.push_back(Send(chunk, {T(std::u16string(121, u'c'))}));
        steps.push_back(chunk == 93 ? Send(94, {N(0), N(1)}) : Send(129, {N(0x79)}));
    }
    // The state messages' own: a stat past the stats, a dialogue text with
    // list 0 empty, title indexes past 65,535, lists of different counts.
    auto words = [](std::vector<uint32_t> values) {
        std::vector<uint8_t> bytes;
        for (uint32_t v : values)
            bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        return PeerArg::B(std::move(bytes));
    };
    const std::vector<PeerStep> state = {
        Send(238, {N(15), N(1)}),
        Send(196, {N(PEER_CHAR_MENDS_SPEAKER)}),
        Send(197, {N(1), T(u"x")}),
        Send(246, {N(65536), N(0), N(1), N(0), N(0), N(0), N(0), N(0), N(0), N(0), T(u""), T(u"")}),
        Send(243, {N(65536), N(0), N(1), T(u"")}),
        Send(132, {words({1, 2})}),
        Send(216, {words({1})}),
        Send(134, {N(1)}),
    };
    steps.insert(steps.end(), state.begin(), state.end());
    steps.push_back(Send(93, {T(Coded())}));
    steps.push_back(Send(97, {N(3), N(4)}));
    steps.push_back(Send(253, {T(u"End"), N(PEER_CHAR_MENDS_END)}));
    return steps;
}

PeerStep PeerCharCreateStep(uint32_t id, uint32_t classId, float x, float y, uint32_t teamToken) {
    return Create(id, classId, x, y, teamToken);
}

PeerStep PeerCharCreateFacingStep(uint32_t id, uint32_t classId, float x, float y, float facingX, float facingY) {
    return Create(id, classId, x, y, PEER_CHAR_AGENTS_TOKEN, facingX, facingY);
}

PeerStep PeerCharAllGoStep() {
    return Send(MSG_VALUE, {N(0), N(0)});
}

// Each stage of the character agents waits for a turn request of the client
// (64), which the peer keeps for the test to read.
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
