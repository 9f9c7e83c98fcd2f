/*
 * Renders characters with FreeType and packs them into nibble-coded, run-length records. A range
 * goes through the face character by character: look up the glyph, render it into a cell-relative
 * bitmap, quantise its coverage to sixteen levels and append the record. Records carry no index,
 * so their order alone ties them to characters. The same encoder feeds the deliberately malformed
 * samples and the built-in table's source text.
 */
#include "content/ContentFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>

// A nibble code is an index into this table. It must stay ascending with 0 first and 255 last,
// because the encoder treats codes 0 and 15 as runs.
const uint8_t g_contentFontGrey[16] = {0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255};

namespace {

// Nibbles, the low one of a byte first.
class NibbleWriter {
public:
    explicit NibbleWriter(ContentBytes* out) : m_out(out) {}
    // The first nibble of a pair appends a byte with its high half 0, and the second fills that
    // half in. A record with an odd number of nibbles thus ends on a whole byte.
    void Put(uint32_t n) {
        if (m_high)
            m_out->back() = uint8_t(m_out->back() | (n & 15) << 4);
        else
            m_out->push_back(uint8_t(n & 15));
        m_high = !m_high;
    }
    // Bit 3 of the first nibble says more follows. 18 is written 10, 2. From 120 on, v >> 3 would
    // reach 15, the escape, so the long form is used: 200 is 8, 15, 9, 1. Values must stay below
    // 2048.
    void Value(uint32_t v) {
        if (v < 8) {
            Put(v);
        } else if (v < 120) {
            Put(8 | (v & 7));
            Put(v >> 3);
        } else {
            Put(8 | (v & 7));
            Put(15);
            Put((v >> 3) & 15);
            Put(v >> 7);
        }
    }
    // Needs n of at least 1; 0 would come out as the escape nibble 15. A following nibble of 15
    // means another comes, so an exact fit needs a closing 0: 16 is 15, 0 and 31 is 15, 15, 0.
    void Count(uint32_t n) {
        if (n <= 15) {
            Put(n - 1);
            return;
        }
        Put(15);
        n -= 16;
        for (; n >= 15; n -= 15)
            Put(15);
        Put(n);
    }

private:
    ContentBytes* m_out;
    bool          m_high = false;
};

}  // namespace

uint8_t ContentFontQuantise(uint8_t coverage) {
    uint8_t best = 0;
    // The strict comparison keeps the earlier, lower level on a tie: 51 lies midway between 0 and
    // 102 and becomes 0.
    for (uint8_t level : g_contentFontGrey)
        if (std::abs(int(level) - int(coverage)) < std::abs(int(best) - int(coverage)))
            best = level;
    return best;
}

// The glyph must be at least 1 x 1 with width x height coverage values, since the sides are stored
// less one and the first pixel is read unconditionally.
void ContentFontEncodeGlyph(const ContentGlyph& glyph, ContentBytes* out) {
    std::vector<uint8_t> q(glyph.coverage.size());
    bool twoLevel = true;
    for (size_t i = 0; i < q.size(); ++i) {
        q[i] = ContentFontQuantise(glyph.coverage[i]);
        twoLevel = twoLevel && (q[i] == 0 || q[i] == 255);
    }
    NibbleWriter w(out);
    w.Value(glyph.top);
    w.Value(glyph.width - 1);
    w.Value(glyph.height - 1);
    const size_t n = q.size();
    if (twoLevel) {
        // The type nibble gives the first run's level, and levels then alternate, so only lengths
        // are stored. Runs carry on across row ends: 0 255 0 0 255 0 gives counts 1, 1, 2, 1, 1.
        w.Put(q[0] ? 15 : 0);
        for (size_t i = 0; i < n;) {
            size_t j = i;
            while (j < n && q[j] == q[i])
                ++j;
            w.Count(uint32_t(j - i));
            i = j;
        }
        return;
    }
    w.Put(1);
    for (size_t i = 0; i < n;) {
        uint32_t code = 0;
        // Ends without a bound because quantised values come from this very table.
        while (g_contentFontGrey[code] != q[i])
            ++code;
        if (code != 0 && code != 15) {
            w.Put(code);
            ++i;
            continue;
        }
        size_t j = i;
        while (j < n && q[j] == q[i])
            ++j;
        w.Put(code);
        w.Count(uint32_t(j - i));
        i = j;
    }
}

struct ContentFontFace::Impl {
    FT_Library library = nullptr;
    FT_Face    face = nullptr;
};

ContentFontFace::ContentFontFace() : m_impl(new Impl) {
    FT_Init_FreeType(&m_impl->library);
}

ContentFontFace::~ContentFontFace() {
    // The face goes first, since closing the library also frees the faces it still owns.
    if (m_impl->face)
        FT_Done_Face(m_impl->face);
    if (m_impl->library)
        FT_Done_FreeType(m_impl->library);
    delete m_impl;
}

// Must succeed before the other methods are called, as they use the face unchecked.
bool ContentFontFace::Open(const std::string& path) {
    if (!m_impl->library || FT_New_Face(m_impl->library, path.c_str(), 0, &m_impl->face)) {
        m_impl->face = nullptr;
        std::fprintf(stderr, "kv_content: cannot read the font %s\n", path.c_str());
        return false;
    }
    return true;
}

void ContentFontFace::SetPixels(uint32_t pixels) {
    // Width 0 tells FreeType to use the same size as the height.
    FT_Set_Pixel_Sizes(m_impl->face, 0, pixels);
}

uint32_t ContentFontFace::GlyphCount() const {
    return uint32_t(m_impl->face->num_glyphs);
}

uint32_t ContentFontFace::GlyphIndex(uint32_t ch) const {
    return FT_Get_Char_Index(m_impl->face, ch);
}

bool ContentFontFace::Render(uint32_t glyphIndex, int32_t ascent, ContentGlyph* out, int32_t* bitmapTop) {
    *out = ContentGlyph{};
    // Set before anything can fail, so each early return leaves a blank glyph the encoder accepts.
    out->coverage.assign(1, 0);
    if (FT_Load_Glyph(m_impl->face, glyphIndex, FT_LOAD_RENDER))
        return false;
    const FT_Bitmap& bm = m_impl->face->glyph->bitmap;
    const int32_t    top = m_impl->face->glyph->bitmap_top;
    if (bitmapTop)
        *bitmapTop = top;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || !bm.width || !bm.rows)
        return bm.pixel_mode == FT_PIXEL_MODE_GRAY || !bm.width || !bm.rows;
    // Rows above the cell's top are cut.
    const int32_t cut = top > ascent ? top - ascent : 0;
    if (uint32_t(cut) >= bm.rows)
        return true;
    // With an ascent of 16, a bitmap top of 12 starts at row 4, while a top of 18 loses two rows
    // and starts at row 0.
    out->top    = uint32_t(ascent - top + cut);
    out->width  = bm.width;
    out->height = bm.rows - uint32_t(cut);
    // Copies out of FreeType's glyph slot, which the next load overwrites. Source rows are pitch
    // bytes apart, and the copy packs them tightly.
    out->coverage.resize(size_t(out->width) * out->height);
    for (uint32_t y = 0; y < out->height; ++y)
        for (uint32_t x = 0; x < out->width; ++x)
            out->coverage[size_t(y) * out->width + x] = bm.buffer[int64_t(y + uint32_t(cut)) * bm.pitch + x];
    return true;
}

std::string ContentFontPath(bool mono) {
    return mono ? "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
                : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

namespace {

// 18 px DejaVu Sans with its baseline 16 rows down: capitals start at row 2,
// descenders end at row 19, the widest glyph is 18 columns.
const ContentFontRange s_builtin = {false, 18, 16, 33, 127, 18, 21};

// 16 px with the baseline 17 rows down, room for accented capitals.
const ContentFontRange s_ranges[CONTENT_FONT_RANGES] = {
    {false, 16, 17, 0x20, 0x80, 16, 22},
    {false, 16, 17, 0xA0, 0x180, 16, 22},
    {true, 16, 17, 0x20, 0x80, 10, 22},
};

}  // namespace

const ContentFontRange& ContentFontBuiltin() {
    return s_builtin;
}

const ContentFontRange& ContentFontGetRange(uint32_t which) {
    return s_ranges[which < CONTENT_FONT_RANGES ? which : 0];
}

bool ContentFontWriteRange(const ContentFontRange& range, ContentBytes* out) {
    return ContentFontWriteRangeOf(ContentFontPath(range.mono), range, out);
}

bool ContentFontWriteRangeOf(const std::string& path, const ContentFontRange& range, ContentBytes* out) {
    // Cleared before the face is opened, so an unreadable font leaves out empty.
    out->clear();
    ContentFontFace face;
    if (!face.Open(path))
        return false;
    face.SetPixels(range.pixels);
    for (uint32_t ch = range.first; ch < range.term; ++ch) {
        ContentGlyph glyph;
        // A character without a glyph still gets its blank record; skipping it would shift all
        // later characters by one.
        if (uint32_t index = face.GlyphIndex(ch))
            face.Render(index, int32_t(range.ascent), &glyph);
        ContentFontEncodeGlyph(glyph, out);
    }
    return true;
}

void ContentWriteFontRange(ContentRng&, uint32_t arg, ContentBytes* out) {
    ContentFontWriteRange(ContentFontGetRange(arg), out);
}

void ContentWriteFontRangeMalformed(ContentFontFault fault, ContentBytes* out, uint32_t* first,
                                    uint32_t* term) {
    // Three small glyphs for 'A' .. 'C': a bar, a grey pixel row, a box.
    ContentGlyph bar, grey, box;
    bar.width = 3, bar.height = 2, bar.top = 4;
    bar.coverage = {0, 255, 0, 0, 255, 0};
    grey.width = 4, grey.height = 1, grey.top = 2;
    grey.coverage = {102, 189, 255, 0};
    box.width = 2, box.height = 2, box.top = 1;
    box.coverage = {255, 255, 255, 255};
    out->clear();
    ContentFontEncodeGlyph(bar, out);
    // Start of the grey record, which the bad-type case patches in place.
    const size_t second = out->size();
    ContentFontEncodeGlyph(grey, out);
    ContentFontEncodeGlyph(box, out);
    *first = 'A';
    *term  = 'D';
    ContentBytes tail;
    switch (fault) {
        case CONTENT_FONT_BAD_TYPE:
            // The second record's nibbles are 2, 3, 0 (top, width - 1, height - 1), then its type.
            (*out)[second + 1] = uint8_t(((*out)[second + 1] & 0x0F) | 2 << 4);
            break;
        // The box record's last byte holds its only count, so the type is left with no span after
        // it.
        case CONTENT_FONT_TRUNCATED: out->pop_back(); break;
        case CONTENT_FONT_SURPLUS: *term = 'C'; break;
        case CONTENT_FONT_RUNAWAY_COUNT:
            // A 64 x 64 two-level record whose count nibbles are all 15 to the end.
            tail = {0xF0, 0xF7, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            break;
        case CONTENT_FONT_SPAN_PAST_END:
            // A 2 x 1 two-level record with a span of 3.
            tail = {0x10, 0x00, 0x02};
            break;
        default: break;
    }
    if (!tail.empty()) {
        // The extra record belongs to 'D', so the range grows by one character.
        out->insert(out->end(), tail.begin(), tail.end());
        *term = 'E';
    }
}

std::string ContentFontBuiltinSource() {
    ContentBytes data;
    ContentFontWriteRange(s_builtin, &data);
    std::string text =
        "// Written by tools/content (ContentFont, kv_content --font-builtin): DejaVu Sans\n"
        "// for characters 33 to 126 in an 18 x 21 cell. A test checks that it is what\n"
        "// the writer writes.\n"
        "const uint8_t kFntBuiltin[] = {\n";
    char hex[8];
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % 16 == 0)
            text += "   ";
        // Six characters and the terminator fit the eight-byte buffer.
        std::snprintf(hex, sizeof(hex), " 0x%02X,", data[i]);
        text += hex;
        if (i % 16 == 15 || i + 1 == data.size())
            text += "\n";
    }
    text += "};\n";
    return text;
}
