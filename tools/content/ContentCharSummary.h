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
