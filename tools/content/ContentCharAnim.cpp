#include "content/ContentCharAnim.h"

#include <algorithm>
#include <cstring>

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
