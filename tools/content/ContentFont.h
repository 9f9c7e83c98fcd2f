// Font range files: glyphs of DejaVu Sans (fonts-dejavu-core) rendered with
// FreeType and written as run-length coded glyph records of 8-bit coverage,
// one record per character, back to back.
//
// A record is a stream of nibbles, the low nibble of a byte first: the rows
// above the bitmap in the cell, width - 1 and height - 1 as value codes, a
// type nibble, then spans covering width x height pixels row by row. Value
// code: x < 8 is x; else y < 15 gives (x & 7) | y << 3; else two more
// nibbles z, w give (x & 7) | z << 3 | w << 7. Count code: x < 15 is x + 1;
// else 16 plus every following nibble while the one just added was 15.
// Type 0 (15): counts of alternating coverage 0 and 255, starting with 0
// (255). Type 1: a grey code c per span, 1 to 14 one pixel of grey[c], 0 or
// 15 followed by a count of pixels of coverage 0 or 255. A record ends with
// the byte of its last nibble.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

// The coverage levels a record can hold.
extern const uint8_t g_contentFontGrey[16];

struct ContentGlyph {
    uint32_t             top = 0;  // rows above the bitmap in the cell
    uint32_t             width = 1, height = 1;
    std::vector<uint8_t> coverage = std::vector<uint8_t>(1, 0);  // width x height, row by row
};

// The nearest level of the grey table (the lower one on a tie).
uint8_t ContentFontQuantise(uint8_t coverage);
// Appends one record of the glyph, its coverage quantised: two-level runs
// when every pixel is 0 or 255, grey codes otherwise. Sides up to 2048 and a
// top up to 2047.
void ContentFontEncodeGlyph(const ContentGlyph& glyph, ContentBytes* out);

// A face of a font file at a pixel size, rendered by FreeType with its
// default hinting into 8-bit coverage.
class ContentFontFace {
public:
    ContentFontFace();
    ~ContentFontFace();
    ContentFontFace(const ContentFontFace&)            = delete;
    ContentFontFace& operator=(const ContentFontFace&) = delete;

    // False with a line on stderr when the file cannot be read.
    bool     Open(const std::string& path);
    void     SetPixels(uint32_t pixels);
    uint32_t GlyphCount() const;
    uint32_t GlyphIndex(uint32_t ch) const;  // 0: no glyph
    // The glyph's bitmap with its top given as rows below `ascent` (rows
    // above it are cut); an empty bitmap gives a 1 x 1 glyph of coverage 0.
    bool Render(uint32_t glyphIndex, int32_t ascent, ContentGlyph* out, int32_t* bitmapTop = nullptr);

private:
    struct Impl;
    Impl* m_impl;
};

// DejaVu Sans and DejaVu Sans Mono.
std::string ContentFontPath(bool mono);

// A range of characters first .. term - 1 of a font at a pixel size, drawn
// with their baseline `ascent` rows below the cell's top; characters without
// a glyph get an empty record.
struct ContentFontRange {
    bool     mono;
    uint32_t pixels;
    uint32_t ascent;
    uint32_t first, term;
    uint32_t cellX, cellY;  // the cell the font is created with
};

// The built-in range: 94 glyphs for 33 .. 126 in an 18 x 21 cell.
const ContentFontRange& ContentFontBuiltin();
// The content set's ranges (arg of ContentWriteFontRange).
enum : uint32_t {
    CONTENT_FONT_SANS_ASCII,   // 0x20 .. 0x7F
    CONTENT_FONT_SANS_LATIN1,  // 0xA0 .. 0x17F
    CONTENT_FONT_MONO_ASCII,   // 0x20 .. 0x7F
    CONTENT_FONT_RANGES,
};
const ContentFontRange& ContentFontGetRange(uint32_t which);

bool ContentFontWriteRange(const ContentFontRange& range, ContentBytes* out);
// The same from another face's file (range.mono is not read).
bool ContentFontWriteRangeOf(const std::string& path, const ContentFontRange& range, ContentBytes* out);
// The content set's writer; arg is one of the ranges above.
void ContentWriteFontRange(class ContentRng& rng, uint32_t arg, ContentBytes* out);

// Malformed range files, each for the characters first .. term - 1 it gives;
// CONTENT_FONT_FAULTS gives the sound file they are made from (three records
// for 'A' .. 'C').
enum ContentFontFault : uint32_t {
    CONTENT_FONT_BAD_TYPE,        // a record of type 2
    CONTENT_FONT_TRUNCATED,       // the last record cut short
    CONTENT_FONT_SURPLUS,         // one record more than the range has characters
    CONTENT_FONT_RUNAWAY_COUNT,   // a count of 15 nibbles running past the data
    CONTENT_FONT_SPAN_PAST_END,   // a span longer than the bitmap
    CONTENT_FONT_FAULTS,
};
void ContentWriteFontRangeMalformed(ContentFontFault fault, ContentBytes* out, uint32_t* first,
                                    uint32_t* term);

// The built-in range as C++ source, the form src/Engine/Gr/Fnt/FntBuiltin.inc holds.
std::string ContentFontBuiltinSource();
