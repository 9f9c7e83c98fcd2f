#include "peer/PeerChar.h"

#include <bit>


namespace {

PeerStep Send(uint32_t id, std::vector<PeerArg> args) {
    return {PeerStep::SEND, id, std::move(args), {}};
}
PeerArg N(uint32_t v) { return PeerArg::N(v); }
PeerArg F(float v) { return PeerArg::F(v); }
PeerArg T(std::u16string v) { return PeerArg::T(std::move(v)); }

// A coded text as a server writes it: string 2729 joined to strings 10 and
// 11 (each id plus 0x100, joined by 2).
std::u16string Coded() {
    return u"\u0ba9\u0002\u010a\u0002\u010b";
}

} // namespace

std::vector<PeerStep> PeerCharNoticesAndChat() {
    const std::u16string coded = Coded();
    std::vector<PeerStep> steps = {
        Send(48, {T(u"Account"), N(1), N(2), N(3), N(4), N(5), N(6)}),
        Send(49, {T(u"Renamed")}),
        Send(50, {N(11), N(12), N(13), N(14), N(15), N(16)}),
        Send(51, {T(u"A line of text")}),
        Send(61, {T(u""), T(u""), N(3), N(0xFF00FF00)}),
        Send(69, {N(std::bit_cast<uint32_t>(1.5f)), N(std::bit_cast<uint32_t>(-2.0f))}),
        Send(70, {N(1), N(std::bit_cast<uint32_t>(0.25f)), N(0x99)}),
        Send(71, {N(8), N(std::bit_cast<uint32_t>(3.0f)), F(10.5f), F(-4.0f), N(2)}),
    };
    // Valid lines on every channel: three chunks, then each closing message.
    const std::vector<PeerArg> closings[] = {
        {N(0), N(1)}, {N(0x1234), N(2), T(u"spk")}, {N(3), T(u"Friend"), T(u"TAG")}, {N(3), N(4)}};
    for (uint32_t i = 0; i < 4; ++i) {
        steps.push_back(Send(93, {T(coded.substr(0, 1))}));
        steps.push_back(Send(93, {T(coded.substr(1, 1))}));
        steps.push_back(Send(93, {T(coded.substr(2))}));
        steps.push_back(Send(94 + i, closings[i]));
    }
    // Empty and invalid lines on every channel.
    for (uint32_t i = 0; i < 4; ++i) {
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
