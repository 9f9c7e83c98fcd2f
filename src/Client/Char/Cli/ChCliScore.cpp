/*
 * Keeps a score history as one table per type, with one entry of CHAR_SCORE_COLUMNS words for each
 * time slice. A load replaces the whole history, and later slices are then added strictly one
 * after another. Both check the word count against the type mask before they store anything. The
 * incoming words run type by type from the lowest set bit, and in a load slice by slice within
 * each type.
 */
#include "Client/Char/Cli/ChCliScore.h"

#include <bit>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Client/Char/Cli/ChCliContext.h"

namespace {

constexpr uint32_t TABLE_GROWTH = 21;

// Grows the type tables to cover the type; new tables are empty.
TArray<CharCliScoreEntry>& Table(TArray<TArray<CharCliScoreEntry>>& tables, uint32_t type) {
    // Growing the outer array may move the tables, so a reference from here holds only until the
    // next call with a new type.
    const uint32_t had = tables.Count();
    if (had <= type) {
        tables.SetCount(type + 1);
        for (uint32_t t = had; t <= type; ++t)
            tables[t].SetGrowthStep(TABLE_GROWTH);
    }
    return tables[type];
}

uint64_t WordsNeeded(uint64_t slices, uint32_t typeMask) {
    // Mask 0x5 names two types, so two slices of three columns need 2 * 2 * 3 = 12 words. The
    // product is 64 bits wide so that it cannot wrap round to a matching count.
    return slices * uint64_t(std::popcount(typeMask)) * CHAR_SCORE_COLUMNS;
}

} // namespace

bool CharCliScoreLoad(uint32_t sliceCount, uint32_t typeMask, uint32_t count, const uint32_t data[]) {
    if (sliceCount > CHAR_SCORE_SLICE_LIMIT) {
        LogMsg(LOG_ERROR, "Char: score history of %u slices refused (at most %u)", sliceCount,
               CHAR_SCORE_SLICE_LIMIT);
        return false;
    }
    if (WordsNeeded(sliceCount, typeMask) != count) {
        LogMsg(LOG_ERROR, "Char: score history of %u slices, types 0x%08X needs %llu words, not %u", sliceCount,
               typeMask, static_cast<unsigned long long>(WordsNeeded(sliceCount, typeMask)), count);
        return false;
    }
    CharCliContext* c = CharCliGetContext();
    // Reached only after both checks, so a refused load leaves the old history whole. Types
    // missing from the new mask lose their tables.
    c->scoreTables.Clear();
    const uint32_t* next = data;
    // mask & (mask - 1) clears the lowest set bit: 0x6 visits type 1, then type 2.
    for (uint32_t mask = typeMask; mask; mask &= mask - 1) {
        TArray<CharCliScoreEntry>& table = Table(c->scoreTables, uint32_t(std::countr_zero(mask)));
        table.SetCount(sliceCount);
        for (CharCliScoreEntry& entry : table)
            for (uint32_t& word : entry.column)
                word = *next++;
    }
    ASSERTMSG(next == data + count, "scoreDataCurr == scoreData + scoreCount");
    c->timeSliceCount = sliceCount;
    return true;
}

bool CharCliScoreAddSlice(uint32_t slice, uint32_t typeMask, uint32_t count, const uint32_t data[]) {
    CharCliContext* c = CharCliGetContext();
    // Only the next slice is taken: with 5 stored, slice 5 is accepted, and 4 or 6 is refused.
    if (slice != c->timeSliceCount || slice >= CHAR_SCORE_SLICE_LIMIT) {
        LogMsg(LOG_ERROR, "Char: score slice %u refused: %u slices are stored", slice, c->timeSliceCount);
        return false;
    }
    if (WordsNeeded(1, typeMask) != count) {
        LogMsg(LOG_ERROR, "Char: score slice of types 0x%08X needs %llu words, not %u", typeMask,
               static_cast<unsigned long long>(WordsNeeded(1, typeMask)), count);
        return false;
    }
    const uint32_t* next = data;
    for (uint32_t mask = typeMask; mask; mask &= mask - 1) {
        TArray<CharCliScoreEntry>& table = Table(c->scoreTables, uint32_t(std::countr_zero(mask)));
        // Blank entries fill the slices a type missed, so an entry's index is its slice number: a
        // type first seen in slice 5 gets entries 0 to 5. A type absent from the mask stays
        // shorter until it next appears.
        for (uint32_t i = table.Count(); i <= slice; ++i)
            table.Add(CharCliScoreEntry{});
        for (uint32_t& word : table[slice].column)
            word = *next++;
    }
    ASSERTMSG(next == data + count, "scoreDataCurr == scoreData + scoreCount");
    ++c->timeSliceCount;
    return true;
}

// The iterator holds the next type to look at, and types without entries are passed over. Type 0
// is a real answer that moves the iterator to 1; at the end 0 comes back with the iterator
// unmoved.
uint32_t CharCliScoreEnumTypes(uint32_t* iterator) {
    const TArray<TArray<CharCliScoreEntry>>& tables = CharCliGetContext()->scoreTables;
    for (uint32_t type = *iterator; type < tables.Count(); ++type) {
        if (tables[type].Count()) {
            *iterator = type + 1;
            return type;
        }
    }
    return 0;
}

void CharCliScoreGetColumn(uint32_t type, uint32_t column, TArray<uint32_t>* out) {
    const TArray<TArray<CharCliScoreEntry>>& tables = CharCliGetContext()->scoreTables;
    ASSERTMSG(type < tables.Count(), "index < m_count");
    ASSERTMSG(column < CHAR_SCORE_COLUMNS, "column < 3");
    const TArray<CharCliScoreEntry>& table = tables[type];
    // The column is added behind whatever `out` already holds. Its length is the table's own,
    // which can be less than CharCliScoreGetSliceCount.
    uint32_t* at = out->New(table.Count());
    for (const CharCliScoreEntry& entry : table)
        *at++ = entry.column[column];
    ASSERTMSG(at == out->Term(), "scoreDataPtr == scoreData->Term()");
}

uint32_t CharCliScoreGetSliceCount() {
    return CharCliGetContext()->timeSliceCount;
}
