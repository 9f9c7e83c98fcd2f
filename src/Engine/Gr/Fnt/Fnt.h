// Font glyphs: run-length coded glyph records of 8-bit coverage, the glyph
// table of a character range with each glyph's horizontal profile, the pen that
// places glyphs by those profiles, and the coverage histograms a font takes its
// thresholds from. Range data comes from files, so every read is bounded by
// the data's end and a bad record makes the caller's range fail; nothing here
// asserts on data.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Img/ImgFmt.h"

// The coverage of grey codes 0 to 15.
extern const uint8_t g_fntGrey[16];

// The largest value code: three bits, then four, then four.
constexpr uint32_t FNT_MAX_VALUE = 2047;

// A cursor over one glyph record. Begin() reads the header and the first span;
// a record that is malformed or runs past the data's end leaves Failed() set
// and gives no further pixels.
class FntRle {
public:
    // False when the header or the first span cannot be read.
    bool Begin(const uint8_t* record, const uint8_t* dataEnd);
    // False when no pixel is left (or the record failed).
    bool ReadPixel(uint8_t* coverage);
    // The rest of the current span whole; then the next span unless the record is done.
    bool ReadSpan(uint8_t* coverage, uint32_t* count);
    // Up to max pixels of the current span, all of one coverage; 0 when none is left.
    uint32_t ReadRun(uint32_t max, uint8_t* coverage);
    // Moves n pixels forward across spans (0xFFFFFFFF: to the end); false when the record ends first.
    bool Skip(uint32_t n);
    // Decodes the rest of the record: true when it ended well within the data.
    bool Finish();
    // Just past the byte that holds the last nibble read.
    const uint8_t* End() const { return m_data + (m_nibble + 1) / 2; }
    bool           Failed() const { return m_failed; }

    uint32_t m_top = 0, m_width = 0, m_height = 0;
    uint32_t m_rleType   = 0;
    uint32_t m_spanCount = 0;  // pixels left in the current span
    uint32_t m_remaining = 0;  // pixels left in the record, the current span's included
    uint8_t  m_coverage  = 0;

private:
    bool Nibble(uint32_t* out);
    bool ReadValue(uint32_t* out);
    bool ReadCount(uint32_t* out);
    bool NextSpan();
    void Fail();

    const uint8_t* m_data   = nullptr;
    uint64_t       m_nibble = 0;  // nibbles read
    uint64_t       m_nibbles = 0;  // nibbles in the data
    bool           m_failed = false;
};

// Per quarter of the cell height: the leftmost column whose coverage reaches
// the threshold (0xFFFFFFFF when none) and the width to the rightmost (0 when none).
struct FntProfile {
    uint32_t left[4];
    uint32_t width[4];
    uint32_t measured;  // 0: the flat profile (left 0, width the glyph's width)
};

struct FntGlyphEntry {
    uint32_t   offset;  // of the record in the range data
    FntProfile profile;
    uint32_t   rangeIndex;
    uint16_t   ch;    // 0: an empty slot
    uint32_t   next;  // the next entry of the same slot, 0 at the end
};

// A range's glyph table: entries 0 .. mask are the home slots, chained entries
// follow them. The newest entry of a slot sits in its home slot.
struct FntHash {
    TArray<FntGlyphEntry> m_entries{4};
    uint32_t              m_mask = 2047;
};

void FntHashInit(FntHash* hash);
// Slots for n characters: n itself when a power of two, else the next one up.
void FntHashSetSlots(FntHash* hash, uint32_t n);
// ch must not be 0 (asserts "ch"); the payload's ch and next are ignored.
void FntHashAdd(FntHash* hash, uint16_t ch, const FntGlyphEntry& payload);
FntGlyphEntry* FntHashFind(FntHash* hash, uint16_t ch);
const FntGlyphEntry* FntHashFind(const FntHash* hash, uint16_t ch);
// The next occupied entry after `entry` (null: from the start) in array order.
FntGlyphEntry* FntHashNext(FntHash* hash, FntGlyphEntry* entry, uint16_t* ch);
// Frees the entries; the slot count stays.
void FntHashClear(FntHash* hash);

// Stores the offset and range index and decodes the record at `offset`: its
// byte length, or 0 when it is malformed or runs past `bytes`.
uint32_t FntGlyphEntryInit(FntGlyphEntry* entry, const uint8_t* data, uint32_t bytes,
                           uint32_t offset, uint32_t rangeIndex);
Coord2u FntGlyphEntryGetDims(const FntGlyphEntry* entry, const uint8_t* data, uint32_t bytes);
// Measured: the coverage profile by quarters of `cell`; otherwise the flat one.
void FntGlyphEntryComputeProfile(FntGlyphEntry* entry, const uint8_t* data, uint32_t bytes,
                                 Coord2u cell, uint32_t threshold, bool measured);

// A rectangle of text pixels; right and bottom are the first column and row
// past it. A band starts one column left of the text it covers, so the first
// band's left is -1.
struct FntClip {
    int32_t left, top, right, bottom;
};

// Draws the glyph with its column 0 at text column x into a band whose pixel
// (0, 0) is text pixel (clip.left, clip.top); only the part inside `clip` is
// drawn, each pixel becoming the larger of its coverage and the glyph's.
void FntGlyphEntryBlit(const FntGlyphEntry* entry, uint8_t* dest, uint32_t destPitch, int32_t x,
                       const uint8_t* data, uint32_t bytes, const FntClip& clip);

// Profile of a decoded record whose bitmap starts `top` rows into a cell
// with `bottom` rows below it.
void FntProfileCompute(FntProfile* profile, const uint8_t* record, const uint8_t* dataEnd,
                       uint32_t top, uint32_t bottom, uint32_t threshold);

// Files a glyph entry for each record of a range file under first, first + 1, ...
// until the data ends. False, with the table emptied and one line for the
// log in *why, when a record is malformed or runs past the end, or when the
// records reach term; a first character of 0 files no entry for that record.
bool FntRangeLoad(FntHash* hash, const uint8_t* data, uint32_t bytes, uint32_t first, uint32_t term,
                  uint32_t rangeIndex, uint32_t* records, const char** why);

// The pen position and, per quarter, the right edge of the glyphs placed so far.
struct FntPen {
    uint32_t pos;
    uint32_t edge[4];
};

void     FntPenInit(FntPen* pen, uint32_t x);
void     FntPenClear(FntPen* pen);
uint32_t FntPenAdvanceSpace(FntPen* pen, uint32_t spaceWidth);
// Where the glyph's column 0 goes.
uint32_t FntPenPlace(FntPen* pen, const FntProfile& profile, uint32_t spacing, bool first);
// The right edge after the glyph.
uint32_t FntPenCommit(FntPen* pen, const FntProfile& profile, uint32_t extra);

// Counts of every coverage value over the records from data to dataEnd; false
// when a record is malformed or the records do not end exactly at dataEnd.
bool     FntHistBuild(const uint8_t* data, const uint8_t* dataEnd, uint32_t counts[256]);
uint32_t FntHistPeak(const uint32_t counts[256], uint32_t first, uint32_t last);
uint32_t FntHistPercentile(const uint32_t counts[256], uint32_t first, uint32_t last, uint32_t percent);

// The default font's range, built into the program: characters 33 to 126 in an 18 x 21 cell.
void FntBuiltinRange(uint16_t* first, const uint8_t** data, uint32_t* bytes, Coord2u* cell);
