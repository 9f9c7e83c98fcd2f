// Character summary blobs of versions 3 to 8, written from the blob's layout:
// a header of values and bit fields, an entry count and 4-byte (versions 3
// to 5) or 5-byte (6 to 8) entries. The record is the 31 words the client
// reads back; each version writes only the fields it holds.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

constexpr uint32_t CONTENT_CHAR_SUMMARY_WORDS = 31;

void ContentCharSummaryWrite(uint32_t version, const uint32_t words[CONTENT_CHAR_SUMMARY_WORDS], ContentBytes* out);
// A record of the given entry count with every field drawn from the seed.
void ContentCharSummaryRecord(uint32_t seed, uint32_t count, uint32_t words[CONTENT_CHAR_SUMMARY_WORDS]);

// A version-8 blob of the record, or one of the shapes the decoders must
// refuse or read specially.
enum ContentCharSummaryVariant : uint32_t {
    CONTENT_CHAR_SUMMARY_WHOLE = 0,
    CONTENT_CHAR_SUMMARY_VERSION_9,   // version word 9
    CONTENT_CHAR_SUMMARY_COUNT_6,     // item count byte 6, five items follow
    CONTENT_CHAR_SUMMARY_SHORT,       // one byte short of 37 + 5 x items
    CONTENT_CHAR_SUMMARY_APPEARANCE,  // 8 bytes: the appearance word, then the map value
    CONTENT_CHAR_SUMMARY_ZERO_BYTE,   // 1 zero byte
    CONTENT_CHAR_SUMMARY_EMPTY,       // 0 bytes
    CONTENT_CHAR_SUMMARY_VARIANTS,
};
void ContentCharSummaryWriteVariant(uint32_t variant, const uint32_t words[CONTENT_CHAR_SUMMARY_WORDS],
                                    ContentBytes* out);

// Fuzz seeds: a blob of each kind the reader converts, and one it refuses.
void ContentCharSummarySeedV3(ContentBytes* out);
void ContentCharSummarySeedV5(ContentBytes* out);
void ContentCharSummarySeedV8(ContentBytes* out);
void ContentCharSummarySeedCount6(ContentBytes* out);
void ContentCharSummarySeedAppearance(ContentBytes* out);
void ContentCharSummarySeedZeroByte(ContentBytes* out);
void ContentCharSummarySeedVersion9(ContentBytes* out);

// The server's side of a map entry as the game-state fuzz target reads it:
// records of {16-bit id, 16-bit length, the message's wire body}.
void ContentGameStateSeedMapEntry(ContentBytes* out);
