/*
 * Builds the fixed message list of the stats and dialogue scenario. It consists of sends alone,
 * without a wait, so the order of the list is all that sequences it. The stats and the character
 * blob come from their own functions, which lets other code obtain the same values that the
 * messages carry. Small helpers turn numbers, texts and word lists into message arguments.
 */
#include "peer/PeerState.h"

#include <cstring>

#include "content/ContentPrefBlob.h"

namespace {

PeerArg StN(uint32_t v) { return PeerArg::N(v); }
PeerArg StT(const char16_t* v) { return PeerArg::T(v); }

// Packs the words as raw bytes in host order, four for each: {7, 8, 9} becomes a 12-byte argument.
PeerArg StWords(std::vector<uint32_t> words) {
    std::vector<uint8_t> bytes(4 * words.size());
    // An empty vector's data pointer may be null, which memcpy does not allow even for a size of
    // zero.
    if (!words.empty())
        std::memcpy(bytes.data(), words.data(), bytes.size());
    return PeerArg::B(std::move(bytes));
}

// Puts `first` ahead of the values: 6 with {1, 3} gives the arguments 6, 1, 3.
std::vector<PeerArg> StNumbers(uint32_t first, const std::vector<uint32_t>& values) {
    std::vector<PeerArg> args = {StN(first)};
    for (uint32_t v : values)
        args.push_back(StN(v));
    return args;
}

} // namespace

// Index 0 keeps the zero the vector starts with; the others run from 11 at index 1 to 24 at index
// 14.
std::vector<uint32_t> PeerStateStats() {
    std::vector<uint32_t> stats(15);
    for (uint32_t i = 1; i < stats.size(); ++i)
        stats[i] = 10 + i;
    return stats;
}

// Encodes the sample character anew on each call; PeerStateSteps sends the result as the last
// message, 181.
std::vector<uint8_t> PeerStateBlob() {
    ContentBytes blob;
    ContentPrefBlobCharacter(5, ContentPrefBlobCharacterSample(), &blob);
    return blob;
}

// The numbered groups follow the list in the header. The loss of stat 0 is passed as uint32_t(-3),
// which is 0xFFFFFFFD, because number arguments are unsigned. The lists in 199, 249 and the second
// 132 hold 16 words each, so 64 bytes; adding a word to one of them changes the full-list case
// that the header describes.
std::vector<PeerStep> PeerStateSteps() {
    const std::vector<uint32_t> stats = PeerStateStats();
    // Built once and used for both 233 messages, so the second repeats the first exactly.
    std::vector<PeerArg>        statArgs;
    for (uint32_t v : stats)
        statArgs.push_back(StN(v));
    // Title words 0-8: progress 3, display title 2, limit 4.
    std::vector<PeerArg> title = StNumbers(PEER_ST_TITLE, {1, 3, PEER_ST_DISPLAY_TITLE, 0, 0, 0, 0, 0, 4});
    // The texts must come after the numbers: the title id and words 0-8 make ten arguments, and
    // these two bring it to twelve.
    title.insert(title.end(), {StT(PEER_ST_TITLE_NAME), StT(PEER_ST_TITLE_TEXT2)});
    return {
        // 1.
        PeerSend(233, statArgs),
        PeerSend(233, statArgs),
        PeerSend(238, {StN(2), StN(4)}),
        PeerSend(238, {StN(0), StN(uint32_t(-3))}),
        PeerSend(234, {StN(100)}),
        PeerSend(235, {StN(101)}),
        PeerSend(236, {StN(102)}),
        PeerSend(237, {StN(103)}),
        PeerSend(239, {StN(0xF0), StN(0xFF)}),
        PeerSend(239, {StN(0x01), StN(0x81)}),
        // 2.
        PeerSend(246, title),
        PeerSend(245, {StN(PEER_ST_TITLE), StN(9)}),
        PeerSend(245, {StN(PEER_ST_TITLE + 1), StN(9)}),
        PeerSend(243, {StN(PEER_ST_DISPLAY_TITLE), StN(1), StN(123), StT(PEER_ST_TITLE_NAME)}),
        // 3.
        PeerSend(196, {StN(PEER_ST_NPC)}),
        PeerSend(195, {StN(1), StN(70)}),
        PeerSend(201, {StN(3), StN(73)}),
        PeerSend(132, {StWords({7, 8, 9})}),
        PeerSend(197, {StN(6), StT(u"Which way to the ford?")}),
        PeerSend(215, {StWords({0x80000005, 6})}),
        PeerSend(203, {StN(10)}),
        // 4.
        PeerSend(224, {StN(2), StWords({1})}),
        PeerSend(224, {StN(1), StWords({2})}),
        PeerSend(224, {StN(3), StWords({3})}),
        PeerSend(212, {}),
        PeerSend(131, {StN(PEER_ST_NPC), StN(0), StN(3)}),
        PeerSend(131, {StN(PEER_ST_NPC), StN(1), StN(3)}),
        PeerSend(131, {StN(PEER_ST_NPC), StN(2), StN(3)}),
        PeerSend(131, {StN(PEER_ST_NPC), StN(3), StN(3)}),
        PeerSend(131, {StN(PEER_ST_NPC), StN(4), StN(3)}),
        PeerSend(131, {StN(PEER_ST_NPC), StN(5), StN(3)}),
        PeerSend(131, {StN(PEER_ST_NPC), StN(6), StN(3)}),
        PeerSend(120, {StN(4), StN(2), StN(11), StN(12), StN(13), StN(14), StN(0), StN(21), StN(22), StN(23),
                       StN(24), StN(1)}),
        PeerSend(192, {StN(1), StN(2), StN(3), StT(u"The ford"), StT(u"The mill")}),
        PeerSend(192, {StN(4), StN(5), StN(6),
                       StT(u"Below the weir the river runs shallow enough to cross when the snow has melted."),
                       StT(u"Above the weir the old mill still grinds the valley's corn for the winter.")}),
        PeerSend(199, {StN(4), StN(90), StWords({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})}),
        PeerSend(249, {StWords({21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36})}),
        PeerSend(132, {StWords({41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56})}),
        PeerSend(225, {StN(9)}),
        PeerSend(91, {StN(PEER_ST_FLAGS)}),
        PeerSend(181, {PeerArg::B(PeerStateBlob())}),
    };
}
