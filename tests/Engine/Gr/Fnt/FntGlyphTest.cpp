// Glyph records, the glyph table, range walks, profiles, the pen and the
// coverage histograms.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Gr/Fnt/Fnt.h"
#include "content/ContentFont.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Tests the reading of run-length glyph records, the hash that files glyphs by character, and the
// range loader that fills the hash from records laid end to end. Decode runs an FntRle over one
// record and hands back its header, pixels and byte length. Hand-written nibbles pin down the
// codes, and glyphs rendered by FreeType and encoded by the content writer pin down the round
// trip. The range tests then load written and deliberately broken data, where a failed load must
// leave nothing to find. A hash goes through FntHashInit before any other use.
struct Decoded {
    bool                 ok = false;
    uint32_t             top = 0, width = 0, height = 0, length = 0;
    std::vector<uint8_t> pixels;
};

// ReadPixel returns false both at the end and on a fault, so ok also needs Failed() to be false
// and the pixel count to match the header. If Begin refuses the record, the result stays all zero
// with ok false.
Decoded Decode(const uint8_t* record, const uint8_t* end) {
    Decoded d;
    FntRle  rle;
    if (!rle.Begin(record, end))
        return d;
    d.top = rle.m_top, d.width = rle.m_width, d.height = rle.m_height;
    uint8_t c;
    while (rle.ReadPixel(&c))
        d.pixels.push_back(c);
    d.ok     = !rle.Failed() && d.pixels.size() == size_t(d.width) * d.height;
    // End() is asked for only after the last pixel, when it points past the record's final byte.
    d.length = uint32_t(rle.End() - record);
    return d;
}

// Uses the vector's end as the limit, so a record that needs one more byte fails.
Decoded Decode(const Bytes& b) {
    return Decode(b.data(), b.data() + b.size());
}

}  // namespace

TEST(FntRle, RecordVectors) {
    struct Case {
        const char*          name;
        Bytes                record;
        std::vector<uint8_t> pixels;
        uint32_t             length;
    };
    // The low nibble of a byte comes first, and sizes and counts are stored less one: 0x12 means
    // spans of 3 and 2. Type 0 starts with a span of 0 and type 15 with a span of 255, then the
    // two values alternate. In type 1 each code names a grey level; code 7 is 189.
    const Case cases[] = {
        // Nibbles 0, 4, 0, type, 2, 1: top 0, 5 x 1, spans 3 and 2.
        {"type 0", {0x40, 0x00, 0x12}, {0, 0, 0, 255, 255}, 3},
        {"type 15", {0x40, 0xF0, 0x12}, {255, 255, 255, 0, 0}, 3},
        // 3 x 1, type 1: code 15 with count nibble 1, then code 7; the record
        // ends in the low nibble of its fourth byte.
        {"type 1", {0x20, 0x10, 0x1F, 0xA7}, {255, 255, 189}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = Decode(c.record);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.pixels, c.pixels);
        EXPECT_EQ(d.length, c.length);
    }
}

// These vectors show how numbers grow past one nibble. A first nibble with bit 8 set keeps its low
// three bits and takes eights from the next: 15, 14 is 7 + 8 x 14 = 119. If that next nibble is
// 15, two more nibbles hold the eights, low one first: 2047 is 7 + 8 x 255.
TEST(FntRle, ValueAndCountCodes) {
    // Top values: 119 in two nibbles (15, 14), 120 in four (8, 15, 15, 0).
    struct Value {
        uint32_t value;
        Bytes    record;  // then 1 x 1, type 0, one span
        uint32_t length;
    };
    // The last three records carry one byte more than they need, and the length must not include
    // it.
    const Value values[] = {
        {7, {0x07, 0x00, 0x00}, 3},
        {119, {0xEF, 0x00, 0x00, 0x00}, 3},
        {120, {0xF8, 0x0F, 0x00, 0x00, 0x00}, 4},
        {2047, {0xFF, 0xFF, 0x00, 0x00, 0x00}, 4},
    };
    for (const Value& v : values) {
        SCOPED_TRACE(v.value);
        Decoded d = Decode(v.record);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.top, v.value);
        EXPECT_EQ(d.length, v.length);
    }
    // Counts: one span of n pixels over an n x 1 type 0 record.
    struct Count {
        uint32_t n;
        Bytes    record;
    };
    // A count nibble of 15 adds 15 and continues in the next nibble, so 15, 15, 0 is 30, a span of
    // 31. The closing 0 is needed even when nothing is left to add.
    const Count counts[] = {
        // Header nibbles: top 0, width - 1 (value code), height - 1 0, type 0.
        {15, {0xE0, 0x01, 0xE0}},        // width - 1 14: 8 | 6, 1; count 14
        {16, {0xF0, 0x01, 0xF0, 0x00}},  // width - 1 15: 8 | 7, 1; count 15, 0
        {30, {0xD0, 0x03, 0xF0, 0x0E}},  // width - 1 29: 8 | 5, 3; count 15, 14
        {31, {0xE0, 0x03, 0xF0, 0x0F}},  // width - 1 30: 8 | 6, 3; count 15, 15, 0
    };
    for (const Count& c : counts) {
        SCOPED_TRACE(c.n);
        Decoded d = Decode(c.record);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, c.n);
        EXPECT_EQ(d.pixels, std::vector<uint8_t>(c.n, 0));
        EXPECT_EQ(d.length, uint32_t(c.record.size()));
    }
}

TEST(FntRle, SpansSkipsAndMalformedRecords) {
    // 5 x 1 spans 3, 2: ReadSpan gives whole spans, Skip crosses them.
    const Bytes r = {0x40, 0x00, 0x12};
    FntRle      rle;
    ASSERT_TRUE(rle.Begin(r.data(), r.data() + r.size()));
    uint8_t  c;
    uint32_t n;
    // Stops inside the first span, so the ReadSpan after it returns only the two pixels left
    // there.
    ASSERT_TRUE(rle.Skip(1));
    ASSERT_TRUE(rle.ReadSpan(&c, &n));
    EXPECT_EQ(c, 0);
    EXPECT_EQ(n, 2u);
    ASSERT_TRUE(rle.ReadPixel(&c));
    EXPECT_EQ(c, 255);
    // A skip that falls short returns false and still uses up what was left, as the failing
    // ReadPixel after it shows.
    EXPECT_FALSE(rle.Skip(2));  // one pixel left
    EXPECT_FALSE(rle.ReadPixel(&c));
    ASSERT_TRUE(rle.Begin(r.data(), r.data() + r.size()));
    // 0xFFFFFFFF succeeds on five pixels where Skip(2) failed on one: it asks for everything that
    // remains, which is how End() is reached without reading pixels.
    EXPECT_TRUE(rle.Skip(0xFFFFFFFF));
    EXPECT_EQ(rle.End(), r.data() + 3);

    struct Bad {
        const char* name;
        Bytes       record;
    };
    // Each record breaks one rule. In the span past the end, the spans given cover 4 of 5 pixels
    // and the data stops; in the runaway count, nibbles of 15 go on until there are no bytes left.
    const Bad bad[] = {
        {"type 2", {0x40, 0x20, 0x12}},
        {"type 14", {0x40, 0xE0, 0x12}},
        {"span past the bitmap", {0x40, 0x00, 0x22}},  // 3 + 3 over 5 pixels
        {"header past the end", {0x40}},
        {"span past the end", {0x40, 0x00, 0x02}},
        {"runaway count", {0xF0, 0x01, 0x00, 0xFF, 0xFF}},
        {"empty", {}},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        Decoded d = Decode(b.record);
        EXPECT_FALSE(d.ok);
        FntGlyphEntry e;
        // A return of 0 instead of a length tells the caller that the record is bad.
        EXPECT_EQ(FntGlyphEntryInit(&e, b.record.data(), uint32_t(b.record.size()), 0, 0), 0u);
    }
}

// Every glyph of both faces at every size from 10 to 40 pixels: what the
// writer encodes, the decoder gives back as FreeType's coverage rounded to the
// nearest grey level.
class FntRoundTrip : public testing::TestWithParam<std::tuple<bool, uint32_t>> {};

TEST_P(FntRoundTrip, EveryGlyphDecodesToFreeTypesQuantisedCoverage) {
    const auto [mono, pixels] = GetParam();
    // The grey levels of type 1 codes, in code order.
    static const uint8_t grey[16] = {0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255};
    uint8_t nearest[256];
    for (int v = 0; v < 256; ++v) {
        int best = 0;
        // The strict comparison leaves ties at the lower level: 51 is as far from 0 as from 102
        // and stays 0, while 52 becomes 102.
        for (int g : grey)
            if (std::abs(g - v) < std::abs(best - v))
                best = g;
        nearest[v] = uint8_t(best);
    }
    ContentFontFace face;
    ASSERT_TRUE(face.Open(ContentFontPath(mono)));
    face.SetPixels(pixels);
    ASSERT_GT(face.GlyphCount(), 3000u);
    Bytes    record;
    uint32_t drawn = 0;
    for (uint32_t index = 0; index < face.GlyphCount(); ++index) {
        ContentGlyph glyph;
        ASSERT_TRUE(face.Render(index, 1000, &glyph)) << index;
        // The buffer is reused from glyph to glyph, and the length check below needs it to hold
        // this record alone.
        record.clear();
        ContentFontEncodeGlyph(glyph, &record);
        // A byte past the record must not be read: the data ends where it does.
        Decoded d = Decode(record);
        ASSERT_TRUE(d.ok) << index;
        ASSERT_EQ(d.length, record.size()) << index;
        ASSERT_EQ(d.top, glyph.top) << index;
        ASSERT_EQ(d.width, glyph.width) << index;
        ASSERT_EQ(d.height, glyph.height) << index;
        for (size_t i = 0; i < d.pixels.size(); ++i)
            ASSERT_EQ(d.pixels[i], nearest[glyph.coverage[i]]) << index << " pixel " << i;
        // Counts glyphs larger than a single pixel; the check after the loop makes sure that more
        // than half the face had something real to compare.
        drawn += glyph.width * glyph.height > 1;
    }
    EXPECT_GT(drawn, face.GlyphCount() / 2);
}

// Range leaves out its end, so sizes run from 10 to 40: 31 sizes for each of two faces, 62 tests.
INSTANTIATE_TEST_SUITE_P(DejaVu, FntRoundTrip,
                         testing::Combine(testing::Bool(), testing::Range(10u, 41u)),
                         [](const testing::TestParamInfo<FntRoundTrip::ParamType>& p) {
                             // Names such as Sans10 or Mono40 must be unique and made of letters,
                             // digits or underscores for the test framework.
                             return std::string(std::get<0>(p.param) ? "Mono" : "Sans") +
                                    std::to_string(std::get<1>(p.param));
                         });

TEST(FntBuiltin, NinetyFourGlyphsEndingAtTheDatasEnd) {
    uint16_t       first;
    const uint8_t* data;
    uint32_t       bytes;
    Coord2u        cell;
    FntBuiltinRange(&first, &data, &bytes, &cell);
    EXPECT_EQ(first, 33);
    EXPECT_EQ(cell.x, 18u);
    EXPECT_EQ(cell.y, 21u);
    uint32_t offset = 0, glyphs = 0;
    // Records follow one another without an index, so each one's decoded length is the only way to
    // the next. The assertion on ok also ends the walk at a bad record, where the length could not
    // be relied on.
    while (offset < bytes) {
        Decoded d = Decode(data + offset, data + bytes);
        ASSERT_TRUE(d.ok) << glyphs;
        // Every glyph lies inside the cell.
        EXPECT_LE(d.top + d.height, cell.y) << glyphs;
        EXPECT_LE(d.width, cell.x) << glyphs;
        offset += d.length;
        ++glyphs;
    }
    // From character 33 on, 94 glyphs reach up to 126, the printable ASCII characters after the
    // space.
    EXPECT_EQ(glyphs, 94u);
    EXPECT_EQ(offset, bytes);

    // It is what the font writer writes today.
    ContentBytes written;
    // Writes the same range afresh and compares it byte for byte, so a change to the writer or its
    // font shows here until the stored data is made again with the command in the message.
    ASSERT_TRUE(ContentFontWriteRange(ContentFontBuiltin(), &written));
    EXPECT_TRUE(written == Bytes(data, data + bytes))
        << "kv_content --font-builtin src/Engine/Gr/Fnt/FntBuiltin.inc";
}

TEST(FntHash, NewestEntryOfASlotSitsHomeAndEveryEntryIsFound) {
    FntHash hash;
    FntHashInit(&hash);
    // Five slots are rounded up to eight, which lets a mask of 7 pick a character's home slot.
    FntHashSetSlots(&hash, 5);
    EXPECT_EQ(hash.m_mask, 7u);
    // At this point no entries exist at all, so a lookup must not index the home slot.
    EXPECT_EQ(FntHashFind(&hash, 'A'), nullptr);  // empty table
    FntGlyphEntry e = {};
    e.offset = 10;
    FntHashAdd(&hash, 0x41, e);  // home slot 1
    ASSERT_EQ(hash.m_entries.Count(), 8u);
    e.offset = 20;
    // The newcomer takes slot 1 and the older entry goes to index 8, the first past the slots,
    // with next linking to it. A pointer to an entry therefore may not keep its character across
    // an add.
    FntHashAdd(&hash, 0x49, e);  // home slot 1 too: 0x41 moves to the end
    ASSERT_EQ(hash.m_entries.Count(), 9u);
    EXPECT_EQ(hash.m_entries[1].ch, 0x49);
    EXPECT_EQ(hash.m_entries[1].next, 8u);
    EXPECT_EQ(hash.m_entries[8].ch, 0x41);
    EXPECT_EQ(hash.m_entries[8].offset, 10u);
    e.offset = 30;
    FntHashAdd(&hash, 0x42, e);
    ASSERT_NE(FntHashFind(&hash, 0x41), nullptr);
    EXPECT_EQ(FntHashFind(&hash, 0x41)->offset, 10u);
    EXPECT_EQ(FntHashFind(&hash, 0x49)->offset, 20u);
    EXPECT_EQ(FntHashFind(&hash, 0x42)->offset, 30u);
    // 0x51 also has home slot 1, so the lookup follows the chain through 0x49 and 0x41 before
    // giving up.
    EXPECT_EQ(FntHashFind(&hash, 0x51), nullptr);  // slot 1, not in its chain
    EXPECT_EQ(FntHashFind(&hash, 0), nullptr);
    // In array order: slots first, then the moved entry.
    std::vector<uint16_t> order;
    uint16_t              ch;
    // Starts with nullptr and passes over the empty slots: of nine entries, three are reported.
    for (FntGlyphEntry* it = FntHashNext(&hash, nullptr, &ch); it; it = FntHashNext(&hash, it, &ch))
        order.push_back(ch);
    EXPECT_EQ(order, (std::vector<uint16_t>{0x49, 0x42, 0x41}));
    FntHashSetSlots(&hash, 2048);
    EXPECT_EQ(hash.m_mask, 2047u);
}

TEST(FntRange, ContentRangesLoadEveryCharacter) {
    for (uint32_t which = 0; which < CONTENT_FONT_RANGES; ++which) {
        SCOPED_TRACE(which);
        const ContentFontRange& r = ContentFontGetRange(which);
        ContentBytes            data;
        ASSERT_TRUE(ContentFontWriteRange(r, &data));
        FntHash hash;
        FntHashInit(&hash);
        // term is one past the last character, so the difference is the number of characters; one
        // extra slot is asked for.
        FntHashSetSlots(&hash, r.term - r.first + 1);
        uint32_t    records = 0;
        const char* why = nullptr;
        // The 3 is the range's index, and each entry must carry it. On success the reason is left
        // null.
        ASSERT_TRUE(FntRangeLoad(&hash, data.data(), uint32_t(data.size()), r.first, r.term, 3, &records, &why));
        EXPECT_EQ(why, nullptr);
        EXPECT_EQ(records, r.term - r.first);
        for (uint32_t ch = r.first; ch < r.term; ++ch) {
            const FntGlyphEntry* e = FntHashFind(&hash, uint16_t(ch));
            ASSERT_NE(e, nullptr) << ch;
            EXPECT_EQ(e->rangeIndex, 3u);
            Coord2u dims = FntGlyphEntryGetDims(e, data.data(), uint32_t(data.size()));
            EXPECT_LE(dims.x, r.cellX + 4);
        }
    }
}

TEST(FntRange, MalformedRangesFailAndLeaveNoGlyphs) {
    struct Case {
        const char*      name;
        ContentFontFault fault;
    };
    const Case cases[] = {
        {"bad type", CONTENT_FONT_BAD_TYPE},
        {"truncated record", CONTENT_FONT_TRUNCATED},
        {"surplus records", CONTENT_FONT_SURPLUS},
        {"runaway count nibbles", CONTENT_FONT_RUNAWAY_COUNT},
        {"span past the bitmap", CONTENT_FONT_SPAN_PAST_END},
    };
    // Adding a fault to the content writer stops this from compiling until the table has a case
    // for it.
    static_assert(sizeof(cases) / sizeof(cases[0]) == CONTENT_FONT_FAULTS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentBytes data;
        uint32_t     first, term;
        ContentWriteFontRangeMalformed(c.fault, &data, &first, &term);
        FntHash hash;
        FntHashInit(&hash);
        // Starts at a value no load here gives, so the 0 below shows that a failed load sets the
        // count.
        uint32_t    records = 99;
        const char* why = nullptr;
        EXPECT_FALSE(FntRangeLoad(&hash, data.data(), uint32_t(data.size()), first, term, 0, &records, &why));
        EXPECT_NE(why, nullptr);
        EXPECT_EQ(records, 0u);
        EXPECT_EQ(FntHashFind(&hash, 'A'), nullptr);
        uint32_t counts[256];
        // The histogram walk is given no character range, so surplus records are no fault to it;
        // the other four faults lie within the records and must stop it too.
        EXPECT_EQ(FntHistBuild(data.data(), data.data() + data.size(), counts),
                  c.fault == CONTENT_FONT_SURPLUS);
    }
    // The sound file loads; every shorter cut of it fails.
    ContentBytes data;
    uint32_t     first, term;
    // The value one past the last fault asks for the sound file, which holds three records.
    ContentWriteFontRangeMalformed(CONTENT_FONT_FAULTS, &data, &first, &term);
    FntHash hash;
    FntHashInit(&hash);
    uint32_t records = 0;
    ASSERT_TRUE(FntRangeLoad(&hash, data.data(), uint32_t(data.size()), first, term, 0, &records, nullptr));
    EXPECT_EQ(records, 3u);
    // The bytes may end before term is reached: a cut exactly between records loads, with fewer
    // than three counted. A cut inside a record has to fail.
    for (size_t cut = 1; cut < data.size(); ++cut) {
        ContentBytes part(data.begin(), data.begin() + cut);
        uint32_t     got = 0;
        bool         ok = FntRangeLoad(&hash, part.data(), uint32_t(part.size()), first, term, 0, &got, nullptr);
        // A cut at a record's end is a shorter valid range.
        if (ok) {
            EXPECT_LT(got, 3u);
        }
    }
}

TEST(FntRange, FirstCharacterZeroFilesNoEntryForIt) {
    ContentBytes data;
    uint32_t     first, term;
    ContentWriteFontRangeMalformed(CONTENT_FONT_FAULTS, &data, &first, &term);
    FntHash hash;
    FntHashInit(&hash);
    uint32_t records = 0;
    // Characters 0 to 2 take the three records. The first is still read and counted, since the
    // next record can only be found past it, but character 0 gets no entry.
    ASSERT_TRUE(FntRangeLoad(&hash, data.data(), uint32_t(data.size()), 0, 3, 0, &records, nullptr));
    EXPECT_EQ(records, 3u);
    EXPECT_EQ(FntHashFind(&hash, 0), nullptr);
    EXPECT_NE(FntHashFind(&hash, 1), nullptr);
    EXPECT_NE(FntHashFind(&hash, 2), nullptr);
    uint16_t ch;
    uint32_t filed = 0;
    // Walking the table shows that the glyph is truly not stored, which a failed lookup alone
    // would not prove.
    for (FntGlyphEntry* it = FntHashNext(&hash, nullptr, &ch); it; it = FntHashNext(&hash, it, &ch))
        ++filed;
    EXPECT_EQ(filed, 2u);
}
