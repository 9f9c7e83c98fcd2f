/*
 * Turns a 31-word record into a packed summary blob and makes deliberately altered blobs from it.
 * A seeded record is filled first, then written for a chosen version; the variants start from a
 * version 8 blob and change or drop a byte, or skip the blob for a few fixed bytes. The seed
 * functions at the end run both steps with fixed numbers, so their output is repeatable.
 */
#include "content/ContentCharSummary.h"

namespace {

// Bit fields at byte 28: {record word, first bit, width}, in the order the
// versions added them.
struct BitField {
    uint32_t word, shift, width, sinceVersion;
};
constexpr BitField kBits[] = {
    {1, 0, 4, 4},  {22, 4, 5, 4},  {25, 9, 1, 4},  {26, 10, 4, 4},
    {27, 14, 1, 5}, {29, 15, 1, 7}, {28, 16, 1, 7}, {30, 17, 1, 8},
};

} // namespace

// The entry count in word 6 must be at most 5: the three entry groups start at words 7, 12 and 17,
// so a larger count would read into the next group.
void ContentCharSummaryWrite(uint32_t version, const uint32_t w[CONTENT_CHAR_SUMMARY_WORDS], ContentBytes* out) {
    uint32_t count = w[6];
    ContentPut16(out, uint16_t(version));
    ContentPut16(out, uint16_t(w[23]));
    ContentPut32(out, w[24]);
    ContentPut32(out, w[0]);
    for (uint32_t i = 2; i <= 5; ++i)
        ContentPut32(out, w[i]);
    uint32_t bits = 0;
    // Masking keeps an oversized value out of its neighbours: 37 in the 5-bit field becomes 5,
    // then 0x50 after the shift by 4. Version 3 matches no field and writes zero bits.
    for (const BitField& b : kBits)
        if (version >= b.sinceVersion)
            bits |= (w[b.word] & ((1u << b.width) - 1)) << b.shift;
    ContentPut32(out, bits);
    ContentPut8(out, uint8_t(count));
    if (version >= 4)
        ContentPutZeros(out, 4);  // reserved
    for (uint32_t i = 0; i < count; ++i) {
        ContentPut16(out, uint16_t(w[7 + i]));
        ContentPut16(out, uint16_t(w[12 + i]));
        if (version >= 6)
            ContentPut8(out, uint8_t(w[17 + i]));
    }
}

// The order of the draws fixes the output, so an added or moved draw changes the values after it.
// Entry slots above the count stay zero.
void ContentCharSummaryRecord(uint32_t seed, uint32_t count, uint32_t w[CONTENT_CHAR_SUMMARY_WORDS]) {
    ContentRng rng(seed);
    for (uint32_t i = 0; i < CONTENT_CHAR_SUMMARY_WORDS; ++i)
        w[i] = 0;
    w[0] = rng.Next();
    w[1] = rng.Below(16);
    for (uint32_t i = 2; i <= 5; ++i)
        w[i] = rng.Next();
    w[6] = count;
    for (uint32_t i = 0; i < count; ++i) {
        w[7 + i]  = rng.Below(0x10000);
        w[12 + i] = rng.Below(0x10000);
        w[17 + i] = rng.Below(0x100);
    }
    w[22] = rng.Below(32);
    w[23] = rng.Below(0x10000);
    w[24] = rng.Next();
    w[25] = rng.Below(2);
    w[26] = rng.Below(16);
    for (uint32_t i = 27; i <= 30; ++i)
        w[i] = rng.Below(2);
}

void ContentCharSummaryWriteVariant(uint32_t variant, const uint32_t w[CONTENT_CHAR_SUMMARY_WORDS],
                                    ContentBytes* out) {
    switch (variant) {
    case CONTENT_CHAR_SUMMARY_APPEARANCE:
        ContentPut32(out, w[0]);
        ContentPut32(out, w[24]);
        return;
    case CONTENT_CHAR_SUMMARY_ZERO_BYTE:
        ContentPut8(out, 0);
        return;
    case CONTENT_CHAR_SUMMARY_EMPTY:
        return;
    default:
        break;
    }
    // Patches count from here, so bytes already in the output are left alone. Only the low version
    // byte needs changing, as the high one is already 0. A variant not named below keeps the whole
    // blob.
    size_t start = out->size();
    ContentCharSummaryWrite(8, w, out);
    if (variant == CONTENT_CHAR_SUMMARY_VERSION_9)
        (*out)[start] = 9;
    else if (variant == CONTENT_CHAR_SUMMARY_COUNT_6)
        (*out)[start + 32] = 6;
    else if (variant == CONTENT_CHAR_SUMMARY_SHORT)
        out->pop_back();
}

namespace {
// The record holds five entries at most, so a count of 6 writes five and then raises only the
// count byte. That byte is patched at absolute position 32, so the output must be empty on entry.
template <uint32_t Version, uint32_t Count>
void Seed(ContentBytes* out) {
    uint32_t w[CONTENT_CHAR_SUMMARY_WORDS];
    ContentCharSummaryRecord(Version * 7 + Count, Count > 5 ? 5 : Count, w);
    ContentCharSummaryWrite(Version, w, out);
    if (Count > 5)
        (*out)[32] = uint8_t(Count);
}
} // namespace

void ContentCharSummarySeedV3(ContentBytes* out) { Seed<3, 2>(out); }
void ContentCharSummarySeedV5(ContentBytes* out) { Seed<5, 0>(out); }
void ContentCharSummarySeedV8(ContentBytes* out) { Seed<8, 5>(out); }
void ContentCharSummarySeedCount6(ContentBytes* out) { Seed<8, 6>(out); }

namespace {
// Adding the variant to the seed gives each variant its own record, always with three entries.
template <uint32_t Variant>
void VariantSeed(ContentBytes* out) {
    uint32_t w[CONTENT_CHAR_SUMMARY_WORDS];
    ContentCharSummaryRecord(129 + Variant, 3, w);
    ContentCharSummaryWriteVariant(Variant, w, out);
}
} // namespace

void ContentCharSummarySeedAppearance(ContentBytes* out) { VariantSeed<CONTENT_CHAR_SUMMARY_APPEARANCE>(out); }
void ContentCharSummarySeedZeroByte(ContentBytes* out) { VariantSeed<CONTENT_CHAR_SUMMARY_ZERO_BYTE>(out); }
void ContentCharSummarySeedVersion9(ContentBytes* out) { VariantSeed<CONTENT_CHAR_SUMMARY_VERSION_9>(out); }
