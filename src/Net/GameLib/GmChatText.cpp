/*
 * Filters chat lines against a per-territory character set and answers which territories go
 * together and which languages they offer. The answers come from constant tables, so no state is
 * kept between calls. The chat filter looks up each character's range, then tests it against the
 * territory's masks; the language check searches the list its sibling returns.
 */
#include "Net/GameLib/GmChatText.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Char.h"
#include "Net/GameLib/GmName.h"

namespace {

constexpr int kCjkRange = 11;

struct ChatSet {
    // Bit n admits range n, so 0x1E admits ranges 1 to 4.
    uint32_t rangeMask;
    uint32_t cjkMask;
};

// Indexed by territory; with a cjkMask of 0 no character of range 11 passes.
constexpr ChatSet kChatSets[8] = {
    {0x1E, 0},        {0x17C76, 0x03}, {0x1E, 0},       {0x16A76, 0x10},
    {0x1E9FE, 0x0C},  {0x16856, 0xC0}, {0x16856, 0xC0}, {0xFFFFFFFF, 0xFFFFFFFF},
};

// Territories 0 to 4 share a group; 5 and 6 are each compatible only with themselves.
constexpr int kCompatGroups[7] = {0, 0, 0, 0, 0, 6, 7};

constexpr int kLanguagesAll[]  = {0, 2, 3, 4, 5, 9, 10};
constexpr int kLanguagesNone[] = {0};

}  // namespace

int GmChatTextValidate(char16_t dst[], const char16_t src[], unsigned maxDstChars, unsigned territory,
                       bool allowAll, uint32_t* failureFlags) {
    ASSERT(dst);
    ASSERT(maxDstChars);
    ASSERT(src);
    ASSERT(failureFlags);
    ChatSet set = allowAll ? ChatSet{0xFFFFFFFF, 0xFFFFFFFF} : kChatSets[territory <= 7 ? territory : 0];
    uint32_t failed = 0;
    // A run of one character costs one range search.
    char16_t lastChar  = 0;
    // No character compared below is 0, so the first one starts a search.
    int      lastRange = -1;
    unsigned i = 0;
    for (; i < maxDstChars; ++i) {
        char16_t c = src[i];
        dst[i] = c;
        if (!c) break;
        if (c != lastChar) {
            lastChar  = c;
            lastRange = CharGetRange(c);
        }
        uint32_t refusal = 0;
        // Tested before the masks, so control characters are refused even under allowAll.
        if (lastRange <= 0)
            refusal = CHAT_FAILURE_CONTROL;
        else if (lastRange == kCjkRange)
            refusal = (CharCjkClass(c) & set.cjkMask) ? 0 : CHAT_FAILURE_TERRITORY;
        else
            refusal = (set.rangeMask & (1u << lastRange)) ? 0 : CHAT_FAILURE_TERRITORY;
        if (refusal) {
            dst[i] = u'#';
            failed |= refusal;
        }
    }
    // No terminator was met within the capacity, so the last copied character gives way to one;
    // maxDstChars counts the terminator.
    if (i == maxDstChars) {
        dst[maxDstChars - 1] = 0;
        failed |= CHAT_FAILURE_NOT_TERMINATED;
    }
    *failureFlags = failed;
    return failed ? NAME_RESULT_CHAT_REFUSED : NAME_RESULT_SUCCESS;
}

int GmTerritoryIsCompatible(int a, int b) {
    if (unsigned(a) >= 7) return 0;
    // Must precede the range check, where -2 would turn into a huge unsigned value and be refused.
    if (b == GM_TERRITORY_ANY) return a == 5 || a == 6 ? 0 : 1;
    if (unsigned(b) >= 7) return 0;
    return kCompatGroups[a] == kCompatGroups[b] ? 1 : 0;
}

const int* GmTerritoryGetLanguages(int territory, unsigned* count) {
    ASSERT(count);
    if (territory == 2) {
        *count = sizeof(kLanguagesAll) / sizeof(kLanguagesAll[0]);
        return kLanguagesAll;
    }
    *count = 1;
    return kLanguagesNone;
}

int GmTerritoryGetLanguage(int territory, int language) {
    unsigned   count = 0;
    const int* list  = GmTerritoryGetLanguages(territory, &count);
    for (unsigned i = 0; i < count; ++i)
        if (list[i] == language) return language;
    // 0 is in both lists, so the fallback is a language the territory offers: territory 3 with
    // language 4 gives 0.
    return 0;
}
