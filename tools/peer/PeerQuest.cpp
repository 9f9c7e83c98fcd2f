/*
 * Builds the fixed list of messages for the quest and map scenario, each step a message number
 * with its typed arguments. PeerQuestSteps first lists the quest messages, then a large
 * explored-map image cut into chunks, then the small image from PeerQuestImage and the marker and
 * map messages. The order is part of the scenario: several steps act on what an earlier one set
 * up, so moving one changes what is exercised.
 */
#include "peer/PeerQuest.h"

#include <algorithm>
#include <cstddef>

#include "content/ContentMapBits.h"

namespace {

PeerArg QuN(uint32_t v) { return PeerArg::N(v); }
PeerArg QuF(float v) { return PeerArg::F(v); }
PeerArg QuT(const char16_t* v) { return PeerArg::T(v); }

} // namespace

std::vector<uint8_t> PeerQuestImage() {
    // Length 8, then the runs: 0, 63 (+1), 0 (+1), 30 (+1), and four one-cell
    // runs that end in an incomplete word.
    return {8, 0, 0, 63, 0, 30, 0, 0, 0, 0};
}

std::vector<PeerStep> PeerQuestSteps() {
    std::vector<uint8_t> chunk = PeerQuestImage();
    chunk.resize(16, 0xAB);  // the chunk's last six bytes are past the image
    // As little-endian 16-bit values these are 1, 0xFFFF, 0xFFFF and 2, so each four-byte group
    // has one half of 0xFFFF.
    const std::vector<uint8_t> knots = {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00};
    std::vector<PeerStep> steps = {
        // 1.
        PeerSend(73, {QuN(PEER_QU_FORD), QuF(1200), QuF(900), QuN(0), QuN(PEER_QU_MAP), QuN(0x10), QuT(u"Ford"),
                      QuT(u"F2"), QuT(u"F3"), QuN(5)}),
        PeerSend(80, {QuN(PEER_QU_MILL), QuN(0x20), QuT(u"Mill"), QuT(u"M2"), QuT(u"M3"), QuN(6)}),
        // 84 before the description counts for nothing.
        PeerSend(84, {QuN(PEER_QU_MILL), QuT(u"Too early")}),
        PeerSend(76, {QuN(PEER_QU_MILL), QuT(u"Grind the corn"), QuT(u"At the weir")}),
        PeerSend(84, {QuN(PEER_QU_MILL), QuT(u"By the weir")}),
        // 73 again for the mill places its marker and keeps its flags.
        PeerSend(73, {QuN(PEER_QU_MILL), QuF(700), QuF(800), QuN(0), QuN(PEER_QU_MAP + 2), QuN(0x10),
                      QuT(u"Mill"), QuT(u"M2"), QuT(u"M3"), QuN(6)}),
        PeerSend(83, {QuN(PEER_QU_FORD), QuF(1300), QuF(950), QuN(1), QuN(PEER_QU_MAP + 1)}),
        PeerSend(82, {QuN(PEER_QU_FORD)}),
        PeerSend(80, {QuN(PEER_QU_WELL), QuN(0), QuT(u"Well"), QuT(u""), QuT(u""), QuN(0)}),
        PeerSend(74, {QuN(PEER_QU_WELL)}),
        PeerSend(187, {QuN(PEER_QU_GROUP), QuN(1), QuT(u"Valley")}),
        PeerSend(188, {QuN(PEER_QU_GROUP)}),
        PeerSend(185, {QuT(u"Bread"), QuN(4)}),
    };
    // 2. First a larger image in many chunks, which the small one replaces.
    ContentRng           rng(74);
    const ContentMapBits large = ContentMapBitsMake(rng, 512, 128);
    ContentBytes         image;
    ContentMapBitsWrite(large, CONTENT_MAP_BITS_NONE, &image);
    // Announces the size before padding, so this must stay ahead of the resize. An image of 1001
    // bytes would be announced as 1001 and sent as 1004.
    steps.push_back(PeerSend(139, {QuN(512), QuN(128), QuN(uint32_t(image.size()))}));
    image.resize((image.size() + 3) / 4 * 4, 0);
    // Chunks hold 256 bytes and the last takes the rest: 600 bytes would go as 256, 256 and 88.
    // The padding above makes that rest whole words too.
    for (size_t at = 0; at < image.size(); at += 256)
        steps.push_back(PeerSend(138, {PeerArg::B(std::vector<uint8_t>(
                                          image.begin() + ptrdiff_t(at),
                                          image.begin() + ptrdiff_t(std::min(image.size(), at + 256))))}));
    steps.insert(steps.end(), {
        PeerSend(139, {QuN(32), QuN(32), QuN(PEER_QU_IMAGE_BYTES)}),
        PeerSend(138, {PeerArg::B(chunk)}),
        PeerSend(140, {QuN(0), QuN(0)}),
        PeerSend(140, {QuN(31), QuN(31)}),
        // 3.
        PeerSend(149, {QuN(PEER_QU_MAP), QuN(0x3)}),
        PeerSend(251, {QuN(PEER_QU_MAP), QuN(7), QuN(8)}),
        PeerSend(141, {QuN(PEER_QU_MARKER), QuF(500), QuF(600), QuN(1), QuN(2), QuN(3), QuN(4), QuT(u"Weir")}),
        PeerSend(143, {QuN(PEER_QU_MARKER), QuN(20)}),
        PeerSend(141, {QuN(PEER_QU_MARKER + 1), QuF(1), QuF(2), QuN(0), QuN(0), QuN(0), QuN(0), QuT(u"")}),
        PeerSend(142, {QuN(PEER_QU_MARKER + 1)}),
        PeerSend(145, {QuN(2), QuN(11), PeerArg::B(knots)}),
        PeerSend(106, {QuN(PEER_QU_FILE)}),
        PeerSend(106, {QuN(PEER_QU_FILE)}),
        PeerSend(78, {QuN(0), QuN(0), QuN(0)}),
    });
    return steps;
}
