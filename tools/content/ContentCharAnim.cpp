/*
 * Computes sequence ids from a base id and a set letter, then replaces a skeleton's sequence list
 * with entries built from them. The standard set expands each letter into five base ids and passes
 * through the same replacement. Attachment points are separate and are appended.
 */
#include "content/ContentCharAnim.h"

#include <algorithm>
#include <cstring>

// The letter tests add up: k gives 10 - 1 = 9, v gives 21 - 1 - 1 - 4 = 15, w gives 22 - 2 = 20.
// The sum wraps modulo 2^32, which the large base ids rely on.
uint32_t ContentCharSeqId(uint32_t baseId, char letter) {
    int code = letter - 'a';
    if (letter >= 'k')
        code -= 1;
    if (letter >= 'v')
        code -= 1;
    if (letter == 'v')
        code -= 4;
    if (letter >= 'z')
        code -= 1;
    if (letter == 'z')
        code -= 1;
    return baseId * 23u + uint32_t(code) + 0xE0000000u;
}

void ContentCharSequences(ContentExpSkeleton* skeleton, const std::vector<ContentCharSeq>& seqs) {
    std::vector<ContentExpSequence> out;
    for (const ContentCharSeq& s : seqs) {
        for (uint32_t v = 0; v < s.variants; ++v) {
            ContentExpSequence seq;
            seq.id    = ContentCharSeqId(s.baseId, s.letter);
            seq.start = 0;
            seq.end   = s.ticks;
            out.push_back(seq);
        }
    }
    // Stable, so entries sharing an id keep the order in which the caller listed them.
    std::stable_sort(out.begin(), out.end(),
                     [](const ContentExpSequence& a, const ContentExpSequence& b) { return a.id < b.id; });
    skeleton->sequences = out;
    skeleton->markerTimes.clear();
    skeleton->markerCodes.clear();
}

void ContentCharStandardSequences(ContentExpSkeleton* skeleton, const char letters[]) {
    std::vector<ContentCharSeq> seqs;
    for (const char* l = letters; *l; ++l) {
        for (uint32_t id : {CONTENT_CHAR_IDLE, CONTENT_CHAR_COMBAT_IDLE, CONTENT_CHAR_WALK, CONTENT_CHAR_RUN,
                            CONTENT_CHAR_ATTACK})
            seqs.push_back({id, *l});
    }
    ContentCharSequences(skeleton, seqs);
}

// Offsets scale with the height and are stored as raw float bits: height 2 puts the overhead point
// at z = -2.3. A second call adds the points again.
void ContentCharAttachPoints(ContentExpSkeleton* skeleton, uint32_t bone, float height) {
    auto bits = [](float f) {
        uint32_t u;
        memcpy(&u, &f, 4);
        return u;
    };
    const struct {
        uint32_t key;
        float    x, y, z;
    } points[] = {
        {CONTENT_CHAR_KEY_MAIN_HAND, 0.25f, 0, -0.5f}, {CONTENT_CHAR_KEY_OFF_HAND, -0.25f, 0, -0.5f},
        {CONTENT_CHAR_KEY_FOOT_1, 0.1f, 0, 0},         {CONTENT_CHAR_KEY_FOOT_0, -0.1f, 0, 0},
        {CONTENT_CHAR_KEY_OVERHEAD, 0, 0, -1.15f},
    };
    for (const auto& p : points)
        skeleton->attachPoints.push_back(
            {p.key, bits(p.x * height), bits(p.y * height), bits(p.z * height), bone, 0});
}
