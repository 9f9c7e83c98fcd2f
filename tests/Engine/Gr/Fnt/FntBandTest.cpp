// Bands, pages and quads; glyphs drawn into bands; the pen, profiles and
// histograms.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Engine/Gr/Fnt/FntBand.h"
#include "content/ContentFont.h"

namespace {

FntBand MakeBand(uint32_t width, uint32_t height, float screenHeight = 0, const Rect* clip = nullptr,
                 float x = 0, float y = 0) {
    FntBand     band;
    const float pos[2] = {x, y};
    band.Init(screenHeight ? screenHeight : float(height), pos, clip, {width, height});
    return band;
}

struct Band {
    Coord2u dims;
    FntClip clip;
    int32_t nextLeft;
};

std::vector<Band> Bands(const FntBand& band) {
    std::vector<Band> out;
    Band              b;
    for (uint32_t i = 0; band.GetBand(i, &b.dims, &b.clip, &b.nextLeft); ++i)
        out.push_back(b);
    return out;
}

}  // namespace

TEST(FntBand, WideTextFillsBandsThatOverlapByOneColumn) {
    // 600 pixels in bands of 256 x 32: (600 + 255) / 255 = 3 bands, all on one page.
    FntBand band = MakeBand(600, 31);
    EXPECT_EQ(band.m_bandDims.x, 256u);
    EXPECT_EQ(band.m_bandDims.y, 32u);
    EXPECT_EQ(band.GetLevelCount(), 9u);
    std::vector<Band> bands = Bands(band);
    ASSERT_EQ(bands.size(), 3u);
    const FntClip clips[] = {{-1, 0, 255, 31}, {254, 0, 510, 31}, {509, 0, 601, 31}};
    const uint32_t widths[] = {256, 256, 128};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bands[i].clip.left, clips[i].left);
        EXPECT_EQ(bands[i].clip.right, clips[i].right);
        EXPECT_EQ(bands[i].clip.bottom, 31);
        EXPECT_EQ(bands[i].dims.x, widths[i]);
        EXPECT_EQ(bands[i].dims.y, 32u);
        EXPECT_EQ(bands[i].nextLeft, clips[i].right - 1);
        uint32_t page;
        Coord2u  at;
        band.Locate(i, &page, &at);
        EXPECT_EQ(page, 0u);
        EXPECT_EQ(at.x, 0u);
        EXPECT_EQ(at.y, 32 * i);
    }
    uint32_t pages, pageLevels, lastLevels;
    Coord2u  pageDims, lastDims;
    EXPECT_EQ(band.Pages(&pages, &pageDims, &lastDims, &pageLevels, &lastLevels), 9u);
    EXPECT_EQ(pages, 1u);
    EXPECT_EQ(lastDims.x, 256u);
    EXPECT_EQ(lastDims.y, 128u);  // 3 x 32 rounded up
    EXPECT_EQ(pageDims.x, 256u);
    EXPECT_EQ(pageDims.y, 128u);
    EXPECT_EQ(pageLevels, 9u);
}

TEST(FntBand, PageCases) {
    struct Case {
        const char* name;
        uint32_t    width, height;
        uint32_t    bands, pages;
        Coord2u     page, last;
        uint32_t    pageLevels, lastLevels;
    };
    const Case cases[] = {
        // One band of 64 x 16 and one page of the same size: within 8 to 1.
        {"40 px, band height 16", 40, 15, 1, 1, {64, 16}, {64, 16}, 7, 7},
        // 64 x 4 breaks the 8 to 1 limit: the height doubles to 8.
        {"40 px, band height 4", 40, 3, 1, 1, {64, 8}, {64, 8}, 7, 7},
        // Three bands of height 4 make 256 x 12 -> 16 -> 32.
        {"600 px, band height 4", 600, 3, 3, 1, {256, 32}, {256, 32}, 9, 9},
        // Twelve bands, two per page: six full pages.
        {"3000 px, band height 128", 3000, 127, 12, 6, {256, 256}, {256, 256}, 9, 9},
        // A last page of one band after a full one: as wide as that band needs,
        // but at least the band height.
        {"300 px, band height 256", 300, 255, 2, 2, {256, 256}, {256, 256}, 9, 9},
        // Seven bands of 32 (eight per page): 256 x 224 -> 256.
        {"1700 px, band height 32", 1700, 31, 7, 1, {256, 256}, {256, 256}, 9, 9},
        // Nine bands of 32: one full page and a last page of one band of 64 columns.
        {"2100 px, band height 32", 2100, 31, 9, 2, {256, 256}, {64, 32}, 9, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FntBand band = MakeBand(c.width, c.height);
        EXPECT_EQ(Bands(band).size(), c.bands);
        uint32_t pages = 0, pageLevels = 0, lastLevels = 0;
        Coord2u  pageDims{}, lastDims{};
        band.Pages(&pages, &pageDims, &lastDims, &pageLevels, &lastLevels);
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(pageDims.x, c.page.x);
        EXPECT_EQ(pageDims.y, c.page.y);
        EXPECT_EQ(lastDims.x, c.last.x);
        EXPECT_EQ(lastDims.y, c.last.y);
        EXPECT_EQ(pageLevels, c.pageLevels);
        EXPECT_EQ(lastLevels, c.lastLevels);
        // Every band's rows fit its page.
        for (uint32_t i = 0; i < c.bands; ++i) {
            uint32_t page;
            Coord2u  at;
            band.Locate(i, &page, &at);
            EXPECT_LT(page, pages);
            EXPECT_LE(at.y + band.m_bandDims.y, (page + 1 == pages ? lastDims : pageDims).y);
        }
    }
}

TEST(FntBand, ScreenClipCutsTheTextInPixels) {
    // 80 x 20 text pixels shown 20 units high at (10, 100): 80 units wide.
    struct Case {
        const char* name;
        Rect        clip;
        FntClip     expect;
    };
    const Case cases[] = {
        {"inside", {0, 0, 200, 200}, {0, 0, 80, 20}},
        {"all sides", {30, 105, 70, 115}, {20, 5, 60, 15}},
        {"fractions", {30.5f, 100, 69.5f, 200}, {20, 0, 60, 20}},
        {"left of the text", {-50, 0, 5, 200}, {0, 0, 0, 0}},
        {"above the text", {0, 130, 200, 200}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FntBand band = MakeBand(80, 20, 20, &c.clip, 10, 100);
        EXPECT_EQ(band.m_clip.left, c.expect.left);
        EXPECT_EQ(band.m_clip.top, c.expect.top);
        EXPECT_EQ(band.m_clip.right, c.expect.right);
        EXPECT_EQ(band.m_clip.bottom, c.expect.bottom);
    }
    // A text wider than any screen is cut, in bands of 256.
    FntBand huge = MakeBand(0xFFFFFFFF, 20);
    EXPECT_EQ(huge.m_clip.right, int32_t(FNT_MAX_TEXT_PIXELS));
    EXPECT_EQ(huge.m_bandDims.x, 256u);
    Coord2u dims;
    FntClip last;
    EXPECT_TRUE(huge.GetBand(FNT_MAX_TEXT_PIXELS / 255, &dims, &last, nullptr));
    EXPECT_EQ(last.right, int32_t(FNT_MAX_TEXT_PIXELS) + 1);
    EXPECT_FALSE(huge.GetBand(FNT_MAX_TEXT_PIXELS / 255 + 1, &dims, nullptr, nullptr));
    // Nothing visible still gives one empty band of 4 x 4 on one page.
    FntBand empty = MakeBand(0, 0);
    EXPECT_EQ(empty.m_bandDims.x, 4u);
    EXPECT_EQ(empty.m_bandDims.y, 4u);
    ASSERT_NE(empty.Clear(), nullptr);
    EXPECT_EQ(Bands(empty).size(), 1u);
    uint32_t pages = 9;
    empty.Pages(&pages, &dims, nullptr, nullptr, nullptr);
    EXPECT_EQ(pages, 1u);
    EXPECT_EQ(dims.x, 4u);
    EXPECT_EQ(dims.y, 4u);
}

TEST(FntGeo, QuadsShowEachBandAtItsPagePlace) {
    // Nine bands of 32 over two pages; s = 62 / 31 = 2 units per pixel.
    FntBand band = MakeBand(2100, 31, 62);
    const Vec3 pos = {5, 7, 0.5f};
    std::vector<FntVertex> v;
    std::vector<uint16_t>  ix;
    std::vector<uint32_t>  ranges;
    FntGeoBuild(62, pos, nullptr, {2100, 31}, band, 9, &v, &ix, &ranges);
    ASSERT_EQ(v.size(), 36u);
    ASSERT_EQ(ix.size(), 54u);
    EXPECT_EQ(ranges, (std::vector<uint32_t>{0, 32, 36}));
    float x = 5;
    for (uint32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        Coord2u dims;
        FntClip clip;
        ASSERT_TRUE(band.GetBand(i, &dims, &clip, nullptr));
        const float W = float(clip.right - clip.left), R = 31;
        const float pw = i < 8 ? 256 : 64, ph = i < 8 ? 256 : 32, py = i < 8 ? 32.0f * i : 0;
        const FntVertex* q = &v[4 * i];
        EXPECT_FLOAT_EQ(q[0].x, x);
        EXPECT_FLOAT_EQ(q[1].x, x + 2 * (W - 1));
        EXPECT_FLOAT_EQ(q[0].y, 7 + 2 * R);
        EXPECT_FLOAT_EQ(q[2].y, 7);
        EXPECT_FLOAT_EQ(q[3].z, 0.5f);
        EXPECT_FLOAT_EQ(q[0].u, 0);
        EXPECT_FLOAT_EQ(q[3].u, W / pw);
        EXPECT_FLOAT_EQ(q[0].v, py / ph);
        EXPECT_FLOAT_EQ(q[3].v, (py + R) / ph);
        const uint16_t base = uint16_t(4 * (i < 8 ? i : 0));
        EXPECT_EQ(std::vector<uint16_t>(ix.begin() + 6 * i, ix.begin() + 6 * i + 6),
                  (std::vector<uint16_t>{base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 2),
                                         uint16_t(base + 1), uint16_t(base + 3)}));
        x = q[1].x;
    }
}

// A glyph drawn at any place and under any clip is the decoded glyph cut to
// the clip, each pixel the larger of the two.
TEST(FntBlit, GlyphsAreCutToTheBandClip) {
    ContentFontFace face;
    ASSERT_TRUE(face.Open(ContentFontPath(false)));
    face.SetPixels(16);
    ContentGlyph g;
    ASSERT_TRUE(face.Render(face.GlyphIndex('W'), 14, &g));
    ContentBytes data;
    ContentFontEncodeGlyph(g, &data);
    FntGlyphEntry e;
    ASSERT_GT(FntGlyphEntryInit(&e, data.data(), uint32_t(data.size()), 0, 0), 0u);
    std::vector<uint8_t> pixels;
    FntRle               rle;
    ASSERT_TRUE(rle.Begin(data.data(), data.data() + data.size()));
    for (uint8_t c; rle.ReadPixel(&c);)
        pixels.push_back(c);
    const FntClip clips[] = {{-1, 0, 40, 20}, {5, 3, 12, 9}, {-1, 6, 3, 7}, {20, 0, 40, 20}, {0, 0, 0, 0}};
    const int32_t xs[] = {-3, 0, 4, 9};
    for (const FntClip& clip : clips) {
        for (int32_t x : xs) {
            SCOPED_TRACE(testing::Message() << "clip " << clip.left << "," << clip.top << "," << clip.right
                                            << "," << clip.bottom << " x " << x);
            const uint32_t w = uint32_t(std::max(clip.right - clip.left, 1)), h = uint32_t(std::max(clip.bottom - clip.top, 1));
            std::vector<uint8_t> band(size_t(w) * h, 50), expect = band;
            for (uint32_t r = 0; r < g.height; ++r)
                for (uint32_t c = 0; c < g.width; ++c) {
                    int32_t tx = x + int32_t(c), ty = int32_t(g.top + r);
                    if (tx < clip.left || tx >= clip.right || ty < clip.top || ty >= clip.bottom)
                        continue;
                    uint8_t& out = expect[size_t(ty - clip.top) * w + size_t(tx - clip.left)];
                    out = std::max(out, pixels[size_t(r) * g.width + c]);
                }
            FntGlyphEntryBlit(&e, band.data(), w, x, data.data(), uint32_t(data.size()), clip);
            EXPECT_EQ(band, expect);
        }
    }
}

TEST(FntProfile, QuartersOfTheCellAndTheFlatProfile) {
    // A 4 x 8 glyph two rows down an 12-row cell: rows 2..9. Quarter q holds
    // the cell rows r with 4r / 12 = q: 0-2, 3-5, 6-8, 9-11.
    ContentGlyph g;
    g.top = 2, g.width = 4, g.height = 8;
    g.coverage = {
        0,   255, 0,   0,    // row 2: q0
        0,   0,   0,   0,    // row 3: q1
        102, 0,   0,   189,  // row 4: q1 (102 below the threshold)
        0,   0,   0,   0,    // row 5
        0,   0,   0,   0,    // row 6: q2 empty
        0,   0,   0,   0,    // row 7
        0,   0,   0,   0,    // row 8
        255, 255, 255, 255,  // row 9: q3
    };
    ContentBytes data;
    ContentFontEncodeGlyph(g, &data);
    FntGlyphEntry e;
    ASSERT_GT(FntGlyphEntryInit(&e, data.data(), uint32_t(data.size()), 0, 0), 0u);
    FntGlyphEntryComputeProfile(&e, data.data(), uint32_t(data.size()), {6, 12}, 128, true);
    const FntProfile& p = e.profile;
    EXPECT_EQ(p.measured, 1u);
    EXPECT_EQ(p.left[0], 1u);
    EXPECT_EQ(p.width[0], 1u);
    EXPECT_EQ(p.left[1], 3u);
    EXPECT_EQ(p.width[1], 1u);
    EXPECT_EQ(p.left[2], 0xFFFFFFFFu);
    EXPECT_EQ(p.width[2], 0u);
    EXPECT_EQ(p.left[3], 0u);
    EXPECT_EQ(p.width[3], 4u);
    // A lower threshold takes the grey pixel too.
    FntGlyphEntryComputeProfile(&e, data.data(), uint32_t(data.size()), {6, 12}, 100, true);
    EXPECT_EQ(e.profile.left[1], 0u);
    EXPECT_EQ(e.profile.width[1], 4u);
    // A glyph reaching past the cell's bottom puts those rows in the last quarter.
    FntGlyphEntryComputeProfile(&e, data.data(), uint32_t(data.size()), {6, 6}, 128, true);
    EXPECT_EQ(e.profile.measured, 1u);
    EXPECT_EQ(e.profile.width[3], 4u);
    FntGlyphEntryComputeProfile(&e, data.data(), uint32_t(data.size()), {6, 12}, 128, false);
    EXPECT_EQ(e.profile.measured, 0u);
    for (uint32_t q = 0; q < 4; ++q) {
        EXPECT_EQ(e.profile.left[q], 0u);
        EXPECT_EQ(e.profile.width[q], 4u);
    }
    EXPECT_EQ(FntGlyphEntryGetDims(&e, data.data(), uint32_t(data.size())).y, 8u);
}

TEST(FntPen, GlyphsTuckByQuartersAndFlatGlyphsAdvanceByWidth) {
    // 'V' over 'A' shapes: wide at the top, narrow at the bottom, and the reverse.
    const FntProfile v = {{0, 1, 2, 3}, {8, 6, 4, 2}, 1};
    const FntProfile a = {{3, 2, 1, 0}, {2, 4, 6, 8}, 1};
    const FntProfile flat = {{0, 0, 0, 0}, {5, 5, 5, 5}, 0};
    FntPen pen;
    FntPenClear(&pen);
    EXPECT_EQ(FntPenPlace(&pen, v, 0, true), 0u);
    EXPECT_EQ(FntPenCommit(&pen, v, 0), 8u);
    EXPECT_EQ(pen.edge[0], 8u);
    EXPECT_EQ(pen.edge[3], 5u);
    // 'A' after 'V': quarter 0 wants 8 - 3 = 5, quarter 3 wants 5 - 0 = 5; m = 8,
    // no edge may pass x + 8 / 3: x = max(5 + 1, 8 - 2).
    EXPECT_EQ(FntPenPlace(&pen, a, 1, false), 6u);
    EXPECT_EQ(FntPenCommit(&pen, a, 1), 15u);
    EXPECT_EQ(pen.pos, 7u);
    EXPECT_EQ(pen.edge[0], 12u);
    EXPECT_EQ(pen.edge[3], 15u);
    // A flat glyph goes after quarter 0's edge.
    EXPECT_EQ(FntPenPlace(&pen, flat, 1, false), 13u);
    EXPECT_EQ(FntPenCommit(&pen, flat, 0), 18u);
    for (uint32_t e : pen.edge)
        EXPECT_EQ(e, 18u);
    // A space: the furthest of the five, then everything moves past it.
    EXPECT_EQ(FntPenAdvanceSpace(&pen, 4), 18u);
    EXPECT_EQ(pen.pos, 22u);
    EXPECT_EQ(pen.edge[2], 22u);
    FntPenInit(&pen, 9);
    EXPECT_EQ(pen.pos, 9u);
    EXPECT_EQ(pen.edge[1], 9u);
}

TEST(FntHist, CountsPeaksAndPercentiles) {
    ContentBytes data;
    uint32_t     first, term;
    ContentWriteFontRangeMalformed(CONTENT_FONT_FAULTS, &data, &first, &term);
    uint32_t counts[256];
    ASSERT_TRUE(FntHistBuild(data.data(), data.data() + data.size(), counts));
    // The bar (4 of 0, 2 of 255), the grey row (102, 189, 255, 0) and the box (4 of 255).
    EXPECT_EQ(counts[0], 5u);
    EXPECT_EQ(counts[255], 7u);
    EXPECT_EQ(counts[102], 1u);
    EXPECT_EQ(counts[189], 1u);
    EXPECT_FALSE(FntHistBuild(data.data(), data.data() + data.size() - 1, counts));

    uint32_t h[256] = {};
    EXPECT_EQ(FntHistPercentile(h, 10, 20, 50), 10u);  // nothing counted
    h[5] = 10, h[7] = 10, h[9] = 30;
    EXPECT_EQ(FntHistPeak(h, 0, 255), 9u);
    EXPECT_EQ(FntHistPeak(h, 0, 8), 5u);  // the lower of a tie
    // 50 counts: a = 25 passes 5 and 7 (20) and falls in 9.
    EXPECT_EQ(FntHistPercentile(h, 0, 255, 50), 9u);
    EXPECT_EQ(FntHistPercentile(h, 0, 255, 19), 5u);  // a = 9
    EXPECT_EQ(FntHistPercentile(h, 0, 255, 20), 7u);  // a = 10 passes 5 exactly
    EXPECT_EQ(FntHistPercentile(h, 0, 200, 100), 200u);  // the walk passes the last
    // Large sums divide first: 90 x (60000000 / 100) = 54000000, where
    // 90 x 60000000 would wrap 32 bits and pass every count.
    uint32_t big[256] = {};
    big[1] = 30000000, big[2] = 30000000;
    EXPECT_EQ(FntHistPercentile(big, 0, 255, 90), 2u);
    EXPECT_EQ(FntHistPercentile(big, 0, 255, 49), 1u);
}
