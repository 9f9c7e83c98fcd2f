// Colour ramps and the converters from band coverage to page pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "Engine/Gr/Fnt/FntColor.h"
#include "support/LogCapture.h"

namespace {

// Tests two stages of font colouring against rules worked out a second time here: ramps turn
// coverage into packed colours, and FontConvert turns a band of coverage into page pixels through
// a ramp. For the ramps, RecordingPacker leaves colours in their ARGB layout, so ExpectedRamp can
// be compared entry by entry. For the converters, a Rule gives the ramp index of one pixel and
// ExpectConverts checks the whole page with it. Ramps and packer outlast a test, so both ramp
// tests empty the cache at their start and end.
EGrFormat s_packedFormat;

// Returns the colour unpacked, which makes ramp entries readable as ARGB whatever format was asked
// for.
uint32_t RecordingPacker(EGrFormat format, ColorArgb color) {
    s_packedFormat = format;
    return color;
}

// The ramp of a text style, written again from its formulas.
struct Style {
    ColorArgb color;
    // Coverage points: alpha climbs from a[0] to a[1]; the colour is reached at b[0] and the
    // brightened colour at b[1]. Neither pair has to be in order.
    uint8_t   a[2], b[2];
};

uint32_t Channel(ColorArgb c, int i) {
    return (c >> (8 * i)) & 0xFF;
}

// Fills the 256 entries for plain coverage j, then 16 rows of 256 for the same coverage drawn over
// a black shadow of coverage 16k.
std::vector<uint32_t> ExpectedRamp(const Style& s) {
    const uint32_t A = s.color >> 24, a0 = s.a[0], a1 = s.a[1], b0 = s.b[0], b1 = s.b[1];
    auto alpha = [&](uint32_t j) -> uint32_t {
        // Testing a0 first settles points out of order: with {90, 60} alpha is 0 up to 90 and full
        // from 91. The division below is reached only when a1 > a0, so its divisor is never 0.
        if (j <= a0)
            return 0;
        if (j >= a1)
            return A;
        return (j - a0) * A / (a1 - a0);
    };
    auto colour = [&](uint32_t j, int i) -> uint32_t {
        const uint32_t x = Channel(s.color, i);
        // With a1 below b0 the colour starts darkened by a1 / b0: channel 192 with points 100 and
        // 150 gives 128. Otherwise there is no dark part, and b0 = 0 never becomes a divisor.
        const uint32_t dark = a1 < b0 ? x * a1 / b0 : x;
        const uint32_t other = std::max(Channel(s.color, (i + 1) % 3), Channel(s.color, (i + 2) % 3));
        // The brighter of the other two channels is mixed in. For 0xC06020, green 96 gives (480 +
        // 192) / 3 = 224, while red reaches 352 and is capped at 255. The result is never below x,
        // so the unsigned bright - x cannot wrap.
        const uint32_t bright = std::min(255u, (5 * x + other) / 3);
        if (b0 < j && j < b1)
            return x + (bright - x) * (j - b0) / (b1 - b0);
        // The test against b0 matters when both points are equal: with {255, 255}, full coverage
        // keeps the style's own colour instead of the bright one.
        if (j >= b1 && j > b0)
            return bright;
        if (a1 < j && j <= b0)
            return dark + (x - dark) * (j - a1) / (b0 - a1);
        return dark;
    };
    std::vector<uint32_t> ramp(FONT_RAMP_ENTRIES);
    for (uint32_t j = 0; j < 256; ++j) {
        ramp[j] = alpha(j) << 24 | colour(j, 2) << 16 | colour(j, 1) << 8 | colour(j, 0);
        for (uint32_t k = 0; k < 16; ++k) {
            // The two layers let through t of what lies behind, so C is their joint alpha. Black
            // adds no light, so the glyph's colour is scaled by its alpha over C. C is never less
            // than alpha(j), which keeps each quotient within its byte; C = 0 means both alphas
            // are 0, and the colour is kept undivided.
            const uint32_t t = (255 - alpha(16 * k)) * (255 - alpha(j)) / 255, C = 255 - t;
            uint32_t       e = 0;
            for (int i = 0; i < 3; ++i)
                e |= (C ? colour(j, i) * alpha(j) / C : colour(j, i)) << (8 * i);
            ramp[FONT_RAMP_BLENDED_BLACK + 256 * k + j] = C << 24 | e;
        }
    }
    return ramp;
}

}  // namespace

TEST(FntColor, RampsFollowTheirFormulas) {
    // Without an emptied cache, a ramp left under the same key could come back without passing
    // through RecordingPacker, and the count of 4 below would not hold.
    FntColorAgeRamps(true);
    FntColorSetPacker(RecordingPacker);
    const Style styles[] = {
        {0x80C06020, {20, 100}, {150, 230}},  // dark below b0, brightening above it
        {0xFFFFFFFF, {0, 255}, {255, 255}},   // the built-in font's points
        {0x40102030, {90, 60}, {40, 200}},    // a1 below a0 and above b0
        {0x00FF0000, {0, 0}, {0, 0}},         // transparent colour, every point 0
    };
    for (const Style& s : styles) {
        SCOPED_TRACE(testing::Message() << std::hex << s.color);
        const uint32_t* ramp = FntColorGetRamp(GR_FORMAT_ARGB_4444, s.color, s.a, s.b);
        EXPECT_EQ(s_packedFormat, GR_FORMAT_ARGB_4444);
        EXPECT_EQ(std::vector<uint32_t>(ramp, ramp + FONT_RAMP_ENTRIES), ExpectedRamp(s));
    }
    // A few entries worked by hand for the first style: dark (128, 64, 21),
    // bright (255, 224, 117).
    const uint32_t* r = FntColorGetRamp(GR_FORMAT_ARGB_4444, 0x80C06020, styles[0].a, styles[0].b);
    EXPECT_EQ(r[0], 0x00804015u);
    EXPECT_EQ(r[60], 0x40804015u);   // alpha (60 - 20) x 128 / 80, dark
    EXPECT_EQ(r[120], 0x80994C19u);  // between dark and the colour
    EXPECT_EQ(r[190], 0x80DFA04Au);  // halfway to bright
    EXPECT_EQ(r[255], 0x80FFE075u);
    // Over a shadow of coverage 48 (alpha 44): C = 255 - 211 x 191 / 255 = 97.
    EXPECT_EQ(r[FONT_RAMP_BLENDED_BLACK + 256 * 3 + 60], 0x61542A0Du);
    // The first style was asked for twice, yet there are four ramps: the second request found the
    // first one's.
    EXPECT_EQ(FntColorRampCount(), 4u);
    // Ramps made with RecordingPacker go before the packer is changed, or a later request under
    // their key would still receive them.
    FntColorAgeRamps(true);
    FntColorSetPacker(nullptr);
}

TEST(FntColor, RampsAreSharedByKeyAndDroppedAfter6001FramesUnused) {
    FntColorAgeRamps(true);
    const uint8_t   a[2] = {0, 255}, b[2] = {255, 255}, b2[2] = {200, 255};
    const uint32_t* first = FntColorGetRamp(GR_FORMAT_ARGB_4444, 0xFFFFFFFF, a, b);
    EXPECT_EQ(FntColorGetRamp(GR_FORMAT_ARGB_4444, 0xFFFFFFFF, a, b), first);
    // This and the next two requests each change one part of the key: a colour point, the format,
    // then the lowest bit of the colour. Each must get its own ramp.
    FntColorGetRamp(GR_FORMAT_ARGB_4444, 0xFFFFFFFF, a, b2);
    FntColorGetRamp(GR_FORMAT_ARGB_8888, 0xFFFFFFFF, a, b);
    FntColorGetRamp(GR_FORMAT_ARGB_4444, 0xFFFFFFFE, a, b);
    EXPECT_EQ(FntColorRampCount(), 4u);
    for (uint32_t frame = 0; frame < 3000; ++frame)
        FntColorAgeRamps(false);
    // Asked for again: its age starts over.
    EXPECT_EQ(FntColorGetRamp(GR_FORMAT_ARGB_4444, 0xFFFFFFFF, a, b), first);
    // The three ramps not asked for again now stand at 6000 unused frames and the first at 3000,
    // so all four remain.
    for (uint32_t frame = 3000; frame < 6000; ++frame)
        FntColorAgeRamps(false);
    EXPECT_EQ(FntColorRampCount(), 4u);
    FntColorAgeRamps(false);  // the 6001st frame without use
    EXPECT_EQ(FntColorRampCount(), 1u);
    // The first ramp already has 3001 frames behind it since its last use; 3000 more make its
    // 6001st.
    for (uint32_t frame = 0; frame < 3000; ++frame)
        FntColorAgeRamps(false);
    EXPECT_EQ(FntColorRampCount(), 0u);
    FntColorGetRamp(GR_FORMAT_ARGB_4444, 0xFFFFFFFF, a, b);
    // With true, a ramp goes at once, whatever its age.
    FntColorAgeRamps(true);
    EXPECT_EQ(FntColorRampCount(), 0u);
}

namespace {

// What each converter writes for coverage c at (x, y), from its table row.
using Rule = std::function<uint32_t(const std::vector<uint8_t>& band, Coord2u dims, int x, int y)>;

// Neighbours outside the band count as no coverage. Coordinates are signed so that x - 1 at the
// left edge is -1 and is caught here.
uint32_t Cov(const std::vector<uint8_t>& band, Coord2u dims, int x, int y) {
    if (x < 0 || y < 0 || x >= int(dims.x) || y >= int(dims.y))
        return 0;
    return band[size_t(y) * dims.x + size_t(x)];
}

// Adds up the square of 2r + 1 pixels a side, the centre included.
uint32_t Sum(const std::vector<uint8_t>& band, Coord2u dims, int x, int y, int r) {
    uint32_t s = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            s += Cov(band, dims, x + dx, y + dy);
    return s;
}

const Rule kPlain = [](const std::vector<uint8_t>& b, Coord2u d, int x, int y) { return Cov(b, d, x, y); };
// Taking the larger of a pixel and its left neighbour widens strokes by one pixel to the right.
const Rule kBold = [](const std::vector<uint8_t>& b, Coord2u d, int x, int y) {
    return std::max(Cov(b, d, x, y), Cov(b, d, x - 1, y));
};
const Rule kInverse = [](const std::vector<uint8_t>& b, Coord2u d, int x, int y) { return 255 - Cov(b, d, x, y); };
// Indices from 256 up lie in 16 rows of 256, chosen by the 3 x 3 sum: one neighbour of 255 around
// an empty pixel gives 255 / 32 + 1 = 8, index 2048. Sums of 512 and more stay in row 16, and a
// sum below 2 adds no outline.
const Rule kOutline = [](const std::vector<uint8_t>& b, Coord2u d, int x, int y) {
    const uint32_t s = Sum(b, d, x, y, 1), c = Cov(b, d, x, y);
    return s >= 512 ? 256 * 16 + c : s >= 2 ? 256 * (s / 32 + 1) + c : c;
};
// Looking up and to the left makes the shadow fall down and to the right. A neighbour of 1 to 15
// already selects row 1, and 255 selects row 16.
const Rule kShadow = [](const std::vector<uint8_t>& b, Coord2u d, int x, int y) {
    const uint32_t n = Cov(b, d, x - 1, y - 1), c = Cov(b, d, x, y);
    return n ? 256 * (n / 16 + 1) + c : c;
};
const Rule kReverseShadow = [](const std::vector<uint8_t>& b, Coord2u d, int x, int y) {
    const uint32_t n = Cov(b, d, x + 1, y + 1), c = Cov(b, d, x, y);
    return n ? 256 * (n / 16 + 1) + c : c;
};
// Works on the 5 x 5 sum, so the glow reaches two pixels out. Sums below 12 give none; 12 starts
// row 1, and from 3072 the row stays at 16.
const Rule kGlow = [](const std::vector<uint8_t>& b, Coord2u d, int x, int y) {
    const uint32_t s = Sum(b, d, x, y, 2), c = Cov(b, d, x, y);
    return s / 12 >= 256 ? 256 * 16 + c : s / 12 >= 1 ? 256 * (s / 192 + 1) + c : c;
};

// A band of dims with coverage from a fixed sequence: runs of 0 and 255 and greys.
std::vector<uint8_t> TestBand(Coord2u dims, uint32_t seed) {
    std::vector<uint8_t> band(size_t(dims.x) * dims.y);
    uint32_t             state = seed * 2654435761u + 1;
    for (uint8_t& c : band) {
        state = state * 1664525u + 1013904223u;
        // The top byte decides the kind: 100 of its 256 values give 0, 60 give 255, and the rest
        // take a grey from another byte of the state.
        uint32_t pick = state >> 24;
        c = pick < 100 ? 0 : pick < 160 ? 255 : uint8_t(state >> 8);
    }
    return band;
}

// Converts one level into a page of `pageWidth` x 12 at `pos` and checks
// every page pixel: the band's by the rule, the rest untouched.
void ExpectConverts(uint32_t bytes, uint32_t effects, const Rule& rule, Coord2u dims, uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "bytes " << bytes << " effects 0x" << std::hex << effects << std::dec
                                    << " band " << dims.x << "x" << dims.y);
    std::vector<uint32_t> ramp(FONT_RAMP_ENTRIES);
    // The multiplier is odd, so no two entries share a 32-bit value.
    for (uint32_t i = 0; i < FONT_RAMP_ENTRIES; ++i)
        ramp[i] = (i + 1) * 0x9E3779B1u;
    const std::vector<uint8_t> band = TestBand(dims, seed);
    const uint32_t             pageWidth = 16, pageHeight = 12;
    // At this place the largest band used, 13 x 10, ends exactly at the right and bottom edges of
    // the 16 x 12 page.
    const Coord2u              pos = {3, 2};
    std::vector<uint8_t>       page(size_t(pageWidth) * pageHeight * bytes, 0xCD);
    uint8_t*                   pageLevels[1] = {page.data()};
    // FontConvert takes pointers to non-const bytes, but the band is const and must only be read;
    // the rule reads it again after the conversion.
    uint8_t*                   bandLevels[1] = {const_cast<uint8_t*>(band.data())};
    FontConvert(pageLevels, pos, pageWidth, bandLevels, dims, 1, effects, ramp.data(), bytes);
    // Four bytes are a case of their own because shifting a 32-bit value by 32 is undefined.
    const uint32_t mask = bytes == 4 ? 0xFFFFFFFF : (1u << (8 * bytes)) - 1;
    for (uint32_t y = 0; y < pageHeight; ++y)
        for (uint32_t x = 0; x < pageWidth; ++x) {
            uint32_t got = 0;
            // Pixels are put together low byte first, the order in which the page must hold a ramp
            // entry's low bytes.
            for (uint32_t i = 0; i < bytes; ++i)
                got |= uint32_t(page[(size_t(y) * pageWidth + x) * bytes + i]) << (8 * i);
            const bool inside = x >= pos.x && y >= pos.y && x < pos.x + dims.x && y < pos.y + dims.y;
            const uint32_t want =
                inside ? ramp[rule(band, dims, int(x - pos.x), int(y - pos.y))] & mask : 0xCDCDCDCD & mask;
            ASSERT_EQ(got, want) << "at " << x << "," << y;
        }
}

}  // namespace

TEST(FntConvert, EveryConverterAgainstItsTableRow) {
    struct Case {
        uint32_t    bytes, effects;
        const Rule* rule;
    };
    const Case cases[] = {
        {1, 0, &kPlain},
        {2, 0, &kPlain},
        {4, 0, &kPlain},
        {2, FONT_EFFECT_BOLD, &kBold},
        {1, FONT_EFFECT_INVERSE, &kInverse},
        {2, FONT_EFFECT_INVERSE, &kInverse},
        {4, FONT_EFFECT_INVERSE, &kInverse},
        {2, FONT_EFFECT_OUTLINE, &kOutline},
        {1, FONT_EFFECT_SHADOW, &kShadow},
        {2, FONT_EFFECT_SHADOW, &kShadow},
        {4, FONT_EFFECT_SHADOW, &kShadow},
        {2, FONT_EFFECT_REVERSE_SHADOW, &kReverseShadow},
        {2, FONT_EFFECT_GLOW, &kGlow},
        // Bit 0x02 (hotkey markers) never chooses a converter.
        {2, 0x02, &kPlain},
        {2, FONT_EFFECT_SHADOW | 0x02 | 0x80 | 0x100, &kShadow},
    };
    // In the bands one pixel wide, each left and right neighbour lies outside, which tests the
    // converters' edge handling alone.
    const Coord2u dims[] = {{7, 5}, {13, 10}, {1, 1}, {1, 6}};
    uint32_t      seed = 0;
    for (const Case& c : cases) {
        LogCapture log;
        for (Coord2u d : dims)
            ExpectConverts(c.bytes, c.effects, *c.rule, d, ++seed);
        // An empty log shows that a converter was found, since the plain fallback logs a line.
        EXPECT_TRUE(log.lines.empty());
    }
}

// The fallback must still draw, by the plain rule, and log once per call. Bit 0x02 is left out of
// the reported effects: outline with 0x02 is logged as 0x8.
TEST(FntConvert, EffectsWithoutAConverterAreLoggedAndConvertedPlainly) {
    struct Case {
        uint32_t bytes, effects;
        const char16_t* line;
    };
    const Case cases[] = {
        {2, FONT_EFFECT_BOLD | FONT_EFFECT_SHADOW, u"FontConvert(): No converter available for effects 0x11"},
        {1, FONT_EFFECT_GLOW, u"FontConvert(): No converter available for effects 0x40"},
        {4, FONT_EFFECT_OUTLINE | 0x02, u"FontConvert(): No converter available for effects 0x8"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ExpectConverts(c.bytes, c.effects, kPlain, {7, 5}, 99);
        EXPECT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.Count(c.line), 1u);
    }
}

TEST(FntConvert, LevelsGoToTheirHalvedPlaces) {
    // A 16 x 8 band of three levels at (0, 8) of a 32 x 32 page.
    std::vector<uint8_t>  band[3], page[3];
    uint8_t*              bandLevels[3];
    uint8_t*              pageLevels[3];
    std::vector<uint32_t> ramp(FONT_RAMP_ENTRIES);
    // Coverage indices stay below 256, so these entries have 0x5A as their high byte and cannot be
    // mistaken for the page's zero fill.
    for (uint32_t i = 0; i < FONT_RAMP_ENTRIES; ++i)
        ramp[i] = i ^ 0x5A5A;
    for (uint32_t n = 0; n < 3; ++n) {
        // Each level has its own seed, so pixels taken from another level's band would show.
        band[n] = TestBand({16u >> n, 8u >> n}, n + 1);
        page[n].assign(size_t(32 >> n) * (32 >> n) * 2, 0);
        bandLevels[n] = band[n].data();
        pageLevels[n] = page[n].data();
    }
    // Only level 0's place, page width and size are passed; FontConvert has to halve them for each
    // further level. Level 2 is a 4 x 2 band at (0, 2) of an 8 x 8 page.
    FontConvert(pageLevels, {0, 8}, 32, bandLevels, {16, 8}, 3, 0, ramp.data(), 2);
    for (uint32_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const uint32_t pitch = 32 >> n, w = 16 >> n, h = 8 >> n, top = 8 >> n;
        for (uint32_t y = 0; y < pitch; ++y)
            for (uint32_t x = 0; x < pitch; ++x) {
                const uint16_t got = uint16_t(page[n][(size_t(y) * pitch + x) * 2] | page[n][(size_t(y) * pitch + x) * 2 + 1] << 8);
                const bool     inside = x < w && y >= top && y < top + h;
                ASSERT_EQ(got, inside ? uint16_t(ramp[band[n][(y - top) * w + x]]) : 0) << x << "," << y;
            }
    }
}
