/*
 * Turns run-length coded glyph records into entries found by character, then measures, draws and
 * spaces them. FntRangeLoad walks the records and fills the hash table; an entry keeps its
 * record's offset rather than pixels, so callers pass the same data again whenever a glyph is
 * measured or drawn. The pen sets glyphs side by side by their profiles, one extent per quarter of
 * the cell, with FntPenPlace followed by FntPenCommit. The histogram functions count coverage over
 * a run of records and pick values from the counts.
 */
#include <algorithm>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Fnt/Fnt.h"

// Glyph table -----------------------------------------------------------------

void FntHashInit(FntHash* hash) {
    hash->m_entries.Clear();
    hash->m_entries.SetGrowthStep(4);
    hash->m_mask = 2047;
}

// A power of two makes ch & m_mask a valid home slot. Call it while the table is empty, since
// FntHashAdd lays out the home slots from the mask on the first entry.
void FntHashSetSlots(FntHash* hash, uint32_t n) {
    uint32_t slots = 1;
    while (slots < n && slots < 0x80000000u)
        slots <<= 1;
    hash->m_mask = slots - 1;
}

void FntHashAdd(FntHash* hash, uint16_t ch, const FntGlyphEntry& payload) {
    ASSERTMSG(ch, "ch");
    TArray<FntGlyphEntry>& entries = hash->m_entries;
    if (!entries.Count()) {
        entries.SetCount(hash->m_mask + 1);
        std::memset(static_cast<void*>(entries.Ptr()), 0, entries.Bytes());
    }
    uint32_t home = ch & hash->m_mask;
    // 0 ends a chain; it is never a link target, because moved entries sit after the home slots.
    uint32_t next = 0;
    // The newcomer takes the home slot and the old entry moves to the end, so a pointer from
    // FntHashFind may show another character after an add. With mask 2047, characters 65 and 2113
    // share slot 65.
    if (entries[home].ch) {
        next = entries.Count();
        entries.Add(entries[home]);
    }
    FntGlyphEntry& slot = entries[home];
    slot      = payload;
    slot.ch   = ch;
    slot.next = next;
}

const FntGlyphEntry* FntHashFind(const FntHash* hash, uint16_t ch) {
    const TArray<FntGlyphEntry>& entries = hash->m_entries;
    if (!ch || !entries.Count())
        return nullptr;
    const FntGlyphEntry* e = &entries[ch & hash->m_mask];
    for (;;) {
        if (e->ch == ch)
            return e;
        if (!e->next)
            return nullptr;
        e = &entries[e->next];
    }
}

FntGlyphEntry* FntHashFind(FntHash* hash, uint16_t ch) {
    return const_cast<FntGlyphEntry*>(FntHashFind(static_cast<const FntHash*>(hash), ch));
}

// Walks in storage order, not character order; pass null to start and the last result to go on.
FntGlyphEntry* FntHashNext(FntHash* hash, FntGlyphEntry* entry, uint16_t* ch) {
    TArray<FntGlyphEntry>& entries = hash->m_entries;
    uint32_t i = entry ? uint32_t(entry - entries.Ptr()) + 1 : 0;
    for (; i < entries.Count(); ++i) {
        if (entries[i].ch) {
            *ch = entries[i].ch;
            return &entries[i];
        }
    }
    *ch = 0;
    return nullptr;
}

// The mask stays, so the next add lays out the same number of home slots.
void FntHashClear(FntHash* hash) {
    hash->m_entries.Clear();
}

// Glyph entries ---------------------------------------------------------------

uint32_t FntGlyphEntryInit(FntGlyphEntry* entry, const uint8_t* data, uint32_t bytes,
                           uint32_t offset, uint32_t rangeIndex) {
    std::memset(static_cast<void*>(entry), 0, sizeof(*entry));
    entry->offset     = offset;
    entry->rangeIndex = rangeIndex;
    if (offset >= bytes)
        return 0;
    // The record's length is known only from where the decoder stops. A result of 0 means failure,
    // though offset and rangeIndex are already set.
    FntRle rle;
    if (!rle.Begin(data + offset, data + bytes) || !rle.Finish())
        return 0;
    return uint32_t(rle.End() - (data + offset));
}

Coord2u FntGlyphEntryGetDims(const FntGlyphEntry* entry, const uint8_t* data, uint32_t bytes) {
    FntRle rle;
    rle.Begin(data + std::min(entry->offset, bytes), data + bytes);
    return {rle.m_width, rle.m_height};
}

void FntProfileCompute(FntProfile* profile, const uint8_t* record, const uint8_t* dataEnd,
                       uint32_t top, uint32_t bottom, uint32_t threshold) {
    uint32_t right[4];
    for (uint32_t q = 0; q < 4; ++q) {
        profile->left[q] = 0xFFFFFFFF;
        profile->width[q] = 0;
        right[q] = 0;
    }
    // Set before decoding, so an unreadable record counts as measured with four empty quarters.
    // Widths are filled in only at the end; where one is 0, left must not be used.
    profile->measured = 1;
    FntRle rle;
    if (!rle.Begin(record, dataEnd))
        return;
    // The cell height wraps like the unsigned arithmetic it stands for; an
    // empty cell puts every row in the last quarter.
    const uint32_t height = top + rle.m_height + bottom;
    for (uint32_t r = 0; r < rle.m_height; ++r) {
        // Top 4, 12 rows and bottom 4 make a height of 20: row 0 falls in quarter 0 (16 / 20), row
        // 1 in quarter 1 (20 / 20) and row 11 in quarter 3 (60 / 20).
        uint32_t q = height ? uint32_t(std::min<uint64_t>(4ull * (top + r) / height, 3)) : 3;
        for (uint32_t c = 0; c < rle.m_width;) {
            uint8_t  coverage;
            uint32_t n = rle.ReadRun(rle.m_width - c, &coverage);
            if (!n)
                return;
            if (coverage >= threshold) {
                profile->left[q] = std::min(profile->left[q], c);
                right[q] = std::max(right[q], c + n - 1);
            }
            c += n;
        }
    }
    for (uint32_t q = 0; q < 4; ++q)
        if (profile->left[q] != 0xFFFFFFFF)
            profile->width[q] = right[q] - profile->left[q] + 1;
}

void FntGlyphEntryComputeProfile(FntGlyphEntry* entry, const uint8_t* data, uint32_t bytes,
                                 Coord2u cell, uint32_t threshold, bool measured) {
    FntRle rle;
    const uint8_t* record = data + std::min(entry->offset, bytes);
    rle.Begin(record, data + bytes);
    // The bottom margin may wrap below 0, but the sum in FntProfileCompute still comes back to
    // cell.y.
    if (measured) {
        FntProfileCompute(&entry->profile, record, data + bytes, rle.m_top,
                          cell.y - rle.m_height - rle.m_top, threshold);
        return;
    }
    for (uint32_t q = 0; q < 4; ++q) {
        entry->profile.left[q]  = 0;
        entry->profile.width[q] = rle.m_width;
    }
    entry->profile.measured = 0;
}

void FntGlyphEntryBlit(const FntGlyphEntry* entry, uint8_t* dest, uint32_t destPitch, int32_t x,
                       const uint8_t* data, uint32_t bytes, const FntClip& clip) {
    FntRle rle;
    if (!rle.Begin(data + std::min(entry->offset, bytes), data + bytes))
        return;
    // Runs can only be read in order, so hidden rows and columns are read past. For x = -3, width
    // 10 and a clip of 0 to 5, each visible row skips 3, draws 5 and skips 2.
    const int64_t left  = std::max<int64_t>(x, clip.left);
    const int64_t right = std::min<int64_t>(int64_t(x) + rle.m_width, clip.right);
    for (uint32_t r = 0; r < rle.m_height; ++r) {
        const int64_t row = int64_t(rle.m_top) + r;
        if (row >= clip.bottom)
            return;
        if (row < clip.top || left >= right) {
            if (!rle.Skip(rle.m_width))
                return;
            continue;
        }
        if (left > x && !rle.Skip(uint32_t(left - x)))
            return;
        uint8_t* out = dest + (row - clip.top) * destPitch + (left - clip.left);
        for (uint32_t n = uint32_t(right - left); n;) {
            uint8_t  coverage;
            uint32_t got = rle.ReadRun(n, &coverage);
            if (!got)
                return;
            // Keeping the larger value lets overlapping glyphs merge, where a plain store would
            // let the later one cut into the earlier.
            if (coverage)
                for (uint32_t i = 0; i < got; ++i)
                    out[i] = std::max(out[i], coverage);
            out += got;
            n -= got;
        }
        uint32_t after = uint32_t(int64_t(x) + rle.m_width - right);
        if (after && !rle.Skip(after))
            return;
    }
}

// Range files -----------------------------------------------------------------

bool FntRangeLoad(FntHash* hash, const uint8_t* data, uint32_t bytes, uint32_t first, uint32_t term,
                  uint32_t rangeIndex, uint32_t* records, const char** why) {
    // Records lie back to back, one per character from first up to but not including term. Fewer
    // records are accepted, while a fault empties the table so that no partial range remains.
    FntHashClear(hash);
    const char* fault = nullptr;
    uint32_t    ch    = first;
    for (uint32_t offset = 0; offset < bytes; ++ch) {
        if (ch >= term) {
            fault = "more glyph records than characters in the range";
            break;
        }
        FntGlyphEntry entry;
        uint32_t length = FntGlyphEntryInit(&entry, data, bytes, offset, rangeIndex);
        if (!length) {
            fault = "a glyph record is malformed or runs past the end of the file";
            break;
        }
        // Character 0 is the table's empty mark: its glyph is never looked up.
        if (ch)
            FntHashAdd(hash, uint16_t(ch), entry);
        offset += length;
    }
    if (fault)
        FntHashClear(hash);
    if (records)
        *records = fault ? 0 : ch - first;
    if (why)
        *why = fault;
    return !fault;
}

// Pen -------------------------------------------------------------------------

void FntPenInit(FntPen* pen, uint32_t x) {
    pen->pos = x;
    for (uint32_t& e : pen->edge)
        e = x;
}

void FntPenClear(FntPen* pen) {
    FntPenInit(pen, 0);
}

// The space begins at the furthest of the position and the four edges, which is returned, and all
// of them restart level after it.
uint32_t FntPenAdvanceSpace(FntPen* pen, uint32_t spaceWidth) {
    uint32_t x = pen->pos;
    for (uint32_t e : pen->edge)
        x = std::max(x, e);
    FntPenInit(pen, x + spaceWidth);
    return x;
}

uint32_t FntPenPlace(FntPen* pen, const FntProfile& profile, uint32_t spacing, bool first) {
    uint32_t x;
    if (profile.measured || first) {
        uint32_t m = 0;
        for (uint32_t q = 0; q < 4; ++q) {
            if (!profile.width[q])
                continue;
            // Lets the glyph's blank left margin in this quarter overlap the ink before it; the
            // largest result wins. A margin wider than the edge is ignored, since the subtraction
            // would wrap.
            uint32_t c = profile.left[q] <= pen->edge[q] ? pen->edge[q] - profile.left[q] : pen->edge[q];
            pen->pos = std::max(pen->pos, c);
            m = std::max(m, profile.left[q] + profile.width[q]);
        }
        // With edges 20, 10, 10, 10, no spacing and a glyph 12 wide in the lower three quarters
        // only, those quarters allow x = 10, but 20 - 12 / 3 raises it to 16.
        x = pen->pos + spacing;
        // No quarter may tuck under the glyphs before by more than a third of this one.
        for (uint32_t e : pen->edge)
            if (e >= m / 3)
                x = std::max(x, e - m / 3);
    } else {
        x = std::max(pen->pos, pen->edge[0]) + spacing;
    }
    pen->pos = x;
    return x;
}

// Records the glyph that FntPenPlace has just positioned. The extra space moves the old edges too,
// so an earlier overhang keeps its lead over the pen. Returns the furthest edge.
uint32_t FntPenCommit(FntPen* pen, const FntProfile& profile, uint32_t extra) {
    pen->pos += extra;
    if (!profile.measured) {
        uint32_t e = std::max(pen->pos + profile.width[0], pen->edge[0] + extra);
        for (uint32_t& edge : pen->edge)
            edge = e;
        return e;
    }
    uint32_t result = pen->pos;
    for (uint32_t q = 0; q < 4; ++q) {
        uint32_t e = profile.width[q] ? pen->pos + profile.left[q] + profile.width[q] : pen->pos;
        pen->edge[q] = std::max(e, pen->edge[q] + extra);
        result = std::max(result, pen->edge[q]);
    }
    return result;
}

// Histograms ------------------------------------------------------------------

bool FntHistBuild(const uint8_t* data, const uint8_t* dataEnd, uint32_t counts[256]) {
    std::memset(counts, 0, 256 * sizeof(uint32_t));
    const uint8_t* p = data;
    // Records have no index, so each must decode to its end to find the next; when this returns
    // false the counts are partial.
    while (p < dataEnd) {
        FntRle rle;
        if (!rle.Begin(p, dataEnd))
            return false;
        uint8_t  coverage;
        uint32_t count;
        while (rle.ReadSpan(&coverage, &count))
            counts[coverage] += count;
        if (rle.Failed())
            return false;
        p = rle.End();
    }
    return p == dataEnd;
}

uint32_t FntHistPeak(const uint32_t counts[256], uint32_t first, uint32_t last) {
    ASSERTMSG(first <= last, "first <= last");
    uint32_t best = first;
    // The strict comparison gives ties to the lowest value.
    for (uint32_t v = first + 1; v <= last && v < 256; ++v)
        if (counts[v] > counts[best])
            best = v;
    return best;
}

// Finds the value where the running count passes the given share. With 10 pixels at 5 and 30 at 6,
// 50 percent gives a = 20; taking off 10 leaves 10, and 10 < 30 returns 6. If the counts run out
// first, the result is last.
uint32_t FntHistPercentile(const uint32_t counts[256], uint32_t first, uint32_t last, uint32_t percent) {
    uint32_t sum = 0;
    for (uint32_t v = first; v <= last && v < 256; ++v)
        sum += counts[v];
    if (!sum)
        return first;
    // Large sums are divided first so that the product stays within 32 bits.
    uint32_t a = sum >= 42949672 ? percent * (sum / 100) : percent * sum / 100;
    for (uint32_t v = first; v <= last && v < 256; ++v) {
        if (a < counts[v])
            return v;
        a -= counts[v];
    }
    return last;
}
