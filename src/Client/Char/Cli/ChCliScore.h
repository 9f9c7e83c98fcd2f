// The score history of a match: for each score type a table of three-word
// entries, one per time slice, which the score charts read column by column.
// The server sends the words first (collected in accumWordList) and then
// says how to lay them out.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t CHAR_SCORE_COLUMNS = 3;
constexpr uint32_t CHAR_SCORE_TYPES   = 32;  // one per bit of a type mask
// No match lasts this many slices: a greater count or slice number is a
// hostile message, refused before anything is allocated.
constexpr uint32_t CHAR_SCORE_SLICE_LIMIT = 65536;

struct CharCliScoreEntry {
    uint32_t column[CHAR_SCORE_COLUMNS];
};

// Replaces every table with sliceCount entries of each type in the mask, the
// types' tables one after another in type order. False (one log line, the
// tables unchanged) when the words are not exactly the ones needed.
bool     CharCliScoreLoad(uint32_t sliceCount, uint32_t typeMask, uint32_t count, const uint32_t data[]);
// Appends time slice `slice` (which must be the stored count) of each type
// in the mask, three words per type in type order. False (one log line, the
// tables unchanged) for another slice number or other words.
bool     CharCliScoreAddSlice(uint32_t slice, uint32_t typeMask, uint32_t count, const uint32_t data[]);
// The first type at or after *iterator whose table has entries; the iterator
// moves past it. 0 with the iterator left where it was: none is left.
uint32_t CharCliScoreEnumTypes(uint32_t* iterator);
// Appends the column (0..2) of every entry of the type's table to out.
void     CharCliScoreGetColumn(uint32_t type, uint32_t column, TArray<uint32_t>* out);
uint32_t CharCliScoreGetSliceCount();
