/*
 * Follows text from a font's ranges through measuring to the quads, materials and sheet texels
 * that a back end reads. The fixture sets up an interactive context, a device and a clock that
 * moves only when a test advances it; its helpers make fonts and models and keep them for closing
 * at the end. Most checks are exact: the ink found in the sheet is compared with the ink decoded
 * straight from the glyph records. Ranges load on first use, so several tests measure a character
 * before they look at glyphs or settings. Font module state is shared by all fonts in the process,
 * and GrFontEndFrame is what moves its clock.
 */
#include "Engine/Gr/GrFont/GrFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Fnt/FntBand.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFont/GrFontInt.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "content/ContentFont.h"
#include "support/GrDdiRecorder.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

// Each channel repeats one hex digit (33, 66, CC), so the colour survives the sheet's 4 bits a
// channel unchanged and can be compared exactly.
constexpr ColorArgb kColor = 0xFF3366CC;
// Reaches far beyond any text built here, so the rectangle never limits what is drawn.
constexpr Rect      kAll   = {-10000, -10000, 10000, 10000};

// A text model's page as the back end reads it: the quad's corners and the
// alpha (coverage quantised to 4 bits) of the sheet rectangle it shows.
struct QuadSeen {
    // In the order top left, top right, bottom left, bottom right, with y upward: corner 0 has the
    // larger y.
    FntVertex             corner[4];
    uint32_t              x0, y0, w, h;   // the rectangle in the sheet
    std::vector<uint32_t> alpha;          // w x h, 0..15
    std::vector<uint32_t> rgb;            // w x h, 0xRRGGBB of the inked pixels, else 0
    uint32_t Alpha(uint32_t x, uint32_t y) const { return alpha[y * w + x]; }
    // A fully covered pixel counts 15, so the sum compares directly with GlyphInk.
    uint32_t Ink() const {
        uint32_t sum = 0;
        for (uint32_t a : alpha)
            sum += a;
        return sum;
    }
};

// Holds copies of the indices, corners and texels, so a test can go on using it without the
// geoset's or texture's own memory.
struct SubmodelSeen {
    uint32_t              fvf = 0;
    std::vector<uint16_t> indices;
    std::vector<QuadSeen> quads;
    GrMaterialDrawInfo    info{};
    uint32_t              textureId = 0;
    uint32_t              sheetDims[2] = {0, 0};
    uint32_t              sheetFormat  = 0;
};

// The sheet texel edge of a corner's coordinate: columns lie half a texel
// inside their rectangle, rows half a texel down.
uint32_t Texel(float coord, bool low) {
    // Undoes the half texel inset at either side. A rectangle of columns 0 to 19 has u from 1/512
    // to 37/512: the low edge gives 0, the high edge 38/512 * 256 = 19.
    return uint32_t(std::lround((coord + (low ? -1.0f : 1.0f) / 512) * 256));
}
// Top and bottom are shifted the same way, so one formula serves both: rows 0 to 21 have v from
// 1/512 to 43/512, which give 0 and 21. A quad's height is therefore the full row count, while its
// width in window units is one less than its columns.
uint32_t TexelRow(float coord) {
    return uint32_t(std::lround((coord - 1.0f / 512) * 256));
}

// Walks from the submodel's geoset to its material, on to the material's texture set and the sheet
// in it, then cuts each quad's rectangle out of a copy of the sheet.
SubmodelSeen ReadSubmodel(const GrSubmodel& s) {
    SubmodelSeen seen;
    uint32_t     vertexCount = 0, indexCount = 0;
    const void*  vertices    = nullptr;
    const uint16_t* indices  = nullptr;
    GrGeosetDdiGetVertices(s.geosetId, &vertexCount, &vertices, &seen.fvf);
    // Writes vertexCount a second time; the quad loop below runs on this value.
    GrGeosetDdiGetIndices(s.geosetId, &indexCount, &indices, &vertexCount);
    seen.indices.assign(indices, indices + indexCount);
    IGrMaterialGetDrawInfo(s.material, &seen.info);
    uint32_t        count = 0;
    const uint32_t* ids   = nullptr;
    GrMaterialDdiGetTextures(seen.info.textureSetId, &count, &ids);
    // The fatal ASSERT macros need a function that returns void, so the check here is the kind
    // that lets the function go on.
    EXPECT_EQ(count, 1u);
    seen.textureId = ids[0];
    uint32_t levels = 0, flags = 0;
    DdiTextureGetInfo(seen.textureId, seen.sheetDims, &levels, &flags);
    seen.sheetFormat = static_cast<CIGrTextureData*>(GrIdDeref(DDI_ID_TEXTURE, seen.textureId))->GetFormat();
    std::vector<uint32_t> sheet(size_t(seen.sheetDims[0]) * seen.sheetDims[1]);
    // The sheet is stored with 4 bits a channel; the copy widens it to 32 bits a pixel, hence the
    // pitch of four bytes per column.
    DdiTextureBlt(seen.textureId, sheet.data(), GR_FORMAT_ARGB_8888, seen.sheetDims[0] * 4, 0);
    const auto* v = static_cast<const FntVertex*>(vertices);
    // Four vertices make a quad, with corner 0 giving the rectangle's start and corner 3 its end.
    for (uint32_t q = 0; q + 4 <= vertexCount; q += 4) {
        QuadSeen quad;
        std::copy(v + q, v + q + 4, quad.corner);
        quad.x0 = Texel(v[q].u, true);
        quad.y0 = TexelRow(v[q].v);
        quad.w  = Texel(v[q + 3].u, false) - quad.x0;
        quad.h  = TexelRow(v[q + 3].v) - quad.y0;
        for (uint32_t y = 0; y < quad.h; ++y)
            for (uint32_t x = 0; x < quad.w; ++x) {
                uint32_t p = sheet[(quad.y0 + y) * seen.sheetDims[0] + quad.x0 + x];
                // Widening 4 bits to 8 multiplies by 17 (15 becomes 255), so the division recovers
                // the stored value.
                quad.alpha.push_back((p >> 24) / 17);
                // The colour under a pixel without alpha is never seen, so it is recorded as 0 and
                // tests need not care what it holds.
                quad.rgb.push_back((p >> 24) ? p & 0xFFFFFF : 0);
            }
        seen.quads.push_back(std::move(quad));
    }
    return seen;
}

// The ink of a glyph record: its coverage quantised to 4 bits, summed.
uint32_t GlyphInk(const GrFontGlyph& glyph) {
    // The decoder is given the end of the whole range as its limit, since an entry supplies only
    // the offset where its glyph begins.
    FntRle rle;
    EXPECT_TRUE(rle.Begin(glyph.range->bytes + glyph.entry->offset, glyph.range->bytes + glyph.range->byteCount));
    uint32_t sum = 0;
    uint8_t  c   = 0;
    // Each coverage is put in the alpha byte and passed through the library's own 8 to 4 bit
    // conversion, then shifted down from the top nibble. Rounding it by hand could differ from the
    // sheet by one step a pixel and spoil the exact sums.
    while (rle.ReadPixel(&c))
        sum += ImgFmtConvertPacked(GR_FORMAT_ARGB_4444, GR_FORMAT_ARGB_8888, uint32_t(c) << 24) >> 12;
    return sum;
}

// Tests take fonts and models from the helpers, which record them for TearDown. A test that closes
// a recorded font or the device itself must also clear the list or the pointer, or it would be
// closed twice.
class GrFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A context of our own, for a clock the test moves.
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        // Must come before the device and any font: creating a font asserts that the current
        // context is interactive.
        PropContextSet(context);
        device = GrDeviceCreate(0, 0, nullptr);
        // A failure here skips the test body but not TearDown, which is why TearDown checks the
        // device for null.
        ASSERT_NE(device, nullptr);
        TimeUseContextClock();
        // The clock starts at 5000 ms, the value the range tests expect as their first time of
        // use.
        TimeContextStart(TIME_EPOCH_2001, 5000);
        GrFontEndFrame();  // the module clock starts at the context's
    }
    // Takes down in reverse: models, fonts, device. The system clock returns and the context is
    // detached before it is destroyed, so nothing current refers to it afterwards.
    void TearDown() override {
        for (HGrModel m : models)
            GrModelClose(m);
        for (HGrFont f : fonts)
            GrFontClose(f);
        if (device)
            GrDeviceClose(device);
        TimeUseSystemClock();
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }

    // Hands the font over to TearDown and returns the same handle for use in place.
    HGrFont Keep(HGrFont font) {
        fonts.push_back(font);
        return font;
    }
    HGrFont Builtin() { return Keep(GrFontCreateBuiltin()); }
    // A font of one DejaVu Sans range at 16 pixels in a 16 x 22 cell.
    HGrFont Sans(uint32_t first, uint32_t term, uint32_t allAuto = 0) {
        Coord2u cell = {16, 22};
        HGrFont font = Keep(GrFontCreate(allAuto, &cell));
        AddSans(font, first, term);
        return font;
    }
    // Writes the range to a real file and registers its path only; the file is read when a
    // character of the range is first needed, so it must stay in the folder until then. The term
    // is exclusive.
    void AddSans(HGrFont font, uint32_t first, uint32_t term) {
        ContentBytes bytes;
        ASSERT_TRUE(ContentFontWriteRange({false, 16, 17, first, term, 16, 22}, &bytes));
        // Named by the first character, so two ranges of one font get separate files.
        std::string name = "sans" + std::to_string(first) + ".fnt";
        ASSERT_TRUE(ContentSaveFile(folder / name, bytes.data(), bytes.size()));
        GrFontAddRange(font, uint16_t(first), uint16_t(term), folder.PathW(name).c_str());
    }
    // Width in cell pixels (measured at the cell's height).
    static float Width(HGrFont font, const std::u16string& text, uint32_t flags = 0, uint32_t* chars = nullptr) {
        Coord2u cell;
        GrFontGetCellSize(&cell, font);
        // No width can be negative, so -1 shows up if the call writes nothing.
        float width = -1;
        // The limit of 1e9 is out of reach, and measuring at the cell's height makes the scale 1.
        GrFontMeasure(font, text.c_str(), uint32_t(text.size()), 1e9f, float(cell.y), flags, chars, &width);
        return width;
    }
    // A height of 0 stands for the cell's height, which draws one cell pixel per window unit. The
    // model is recorded for closing, so callers may drop the handle.
    HGrModel Build(HGrFont font, const std::u16string& text, uint32_t flags = 0, float height = 0) {
        Coord2u cell;
        GrFontGetCellSize(&cell, font);
        const float position[2] = {10, 20};
        models.push_back(GrFontBuildModel(font, text.c_str(), uint32_t(text.size()), height ? height : float(cell.y),
                                          position, &kAll, kColor, flags));
        return models.back();
    }
    static std::vector<SubmodelSeen> Read(HGrModel model) {
        std::vector<SubmodelSeen> out;
        for (const GrSubmodel& s : IGrModelFromHandle(model)->m_submodel)
            out.push_back(ReadSubmodel(s));
        return out;
    }
    static GrFontRangeInfo Range(HGrFont font, uint32_t index) {
        GrFontRangeInfo info{};
        EXPECT_TRUE(GrFontGetRangeInfo(font, index, &info));
        return info;
    }
    // The summed ink of the text's glyphs.
    static uint32_t TextInk(HGrFont font, const std::u16string& text) {
        // A character without a glyph, such as a space in the builtin font, adds nothing; a
        // repeated character counts each time.
        uint32_t    sum = 0;
        GrFontGlyph glyph;
        for (char16_t c : text)
            if (GrFontFindGlyph(GrFontResolve(font), c, &glyph))
                sum += GlyphInk(glyph);
        return sum;
    }

    // Members are built in this order before SetUp and destroyed only after TearDown, so the
    // recorder and the folder outlive the device and every font.
    GrDdiRecorder         recorder;
    PropContext*          context = nullptr;
    HGrDevice             device = nullptr;
    TempFolder            folder;
    std::vector<HGrFont>  fonts;
    std::vector<HGrModel> models;
};

// ---- Text models as the back end reads them ----------------------------------------------------

TEST_F(GrFontTest, TextModelIsOneQuadGeosetAndMaterialPerPageOnASharedSheet) {
    HGrFont                  font  = Builtin();
    // The spaces keep the letters apart. The ink check below adds up glyphs one by one, which
    // matches the quad only if no two glyphs share a pixel.
    const std::u16string     text  = u"H e l l o";
    HGrModel                 model = Build(font, text);
    CIGrModel*               m     = IGrModelFromHandle(model);
    EXPECT_EQ(m->m_renderGroup, 6u);
    EXPECT_EQ(IGrModelGetWorldTransform(m, 0)->flags, 0u);
    std::vector<SubmodelSeen> seen = Read(model);
    ASSERT_EQ(seen.size(), 1u);
    const SubmodelSeen& page = seen[0];
    EXPECT_EQ(page.fvf, GR_FVF_POSITION | GR_FVF_TEXCOORD0);
    // Two triangles that share the diagonal between corners 1 and 2.
    EXPECT_EQ(page.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(page.info.materialFlags, 0x20003E0u);
    EXPECT_EQ(page.sheetDims[0], 256u);
    EXPECT_EQ(page.sheetDims[1], 256u);
    EXPECT_EQ(page.sheetFormat, uint32_t(GR_FORMAT_ARGB_4444));

    // A material of one layer with texture operation 7 and layer flags
    // 0x19A shares the text's shader (shaders are shared by content).
    HGrTexture         white = GrBuildColorTexture(0xFFFFFFFF);
    const uint32_t     op = 7, layerFlags = 0x19A;
    HGrMaterial        same = GrMaterialCreate(1, &white, &op, &layerFlags, nullptr, nullptr, 0x20003E0, 0);
    GrMaterialDrawInfo info{};
    IGrMaterialGetDrawInfo(IGrMaterialFromHandle(same), &info);
    EXPECT_EQ(info.shaderId, page.info.shaderId);
    EXPECT_EQ(info.sortOrder, page.info.sortOrder);
    // These two belong to the test, not to the fixture's lists, so they are closed here.
    HandleClose(HandleRecOf(same));
    HandleClose(HandleRecOf(white));

    // The quad: the text's box at the position, its z 0, showing the band's
    // rectangle of the sheet, its columns from half a texel inside and its
    // rows half a texel down.
    ASSERT_EQ(page.quads.size(), 1u);
    const QuadSeen& q = page.quads[0];
    EXPECT_EQ(q.corner[0].x, 10.0f);
    EXPECT_EQ(q.corner[2].y, 20.0f);
    EXPECT_EQ(q.corner[0].y, 20.0f + 21);
    EXPECT_EQ(q.corner[0].z, 0.0f);
    EXPECT_EQ(q.h, 21u);
    // Half a texel is lost on either side, so w columns span w - 1 units at scale 1.
    EXPECT_EQ(float(q.w - 1), q.corner[1].x - q.corner[0].x);
    for (const FntVertex& c : q.corner) {
        // An odd multiple of 1/512 is the centre of a texel in a sheet of 256. The product is
        // exact, because 512 is a power of two.
        EXPECT_EQ(std::fmod(c.u * 512, 2.0f), 1.0f) << c.u;
        EXPECT_EQ(std::fmod(c.v * 512, 2.0f), 1.0f) << c.v;
    }
    // Every glyph drawn once in the text's colour, nothing else.
    EXPECT_EQ(q.Ink(), TextInk(font, text));
    for (uint32_t rgb : q.rgb)
        EXPECT_TRUE(rgb == 0 || rgb == 0x3366CC) << std::hex << rgb;

    // A second text shares the sheet.
    Build(font, u"World");
    EXPECT_EQ(GrFontGetModuleState().sheets, 1u);
}

TEST_F(GrFontTest, LongTextIsDrawnInBandsThatOverlapByOneColumn) {
    HGrFont              font = Builtin();
    std::u16string       text;
    for (char16_t c = 'a'; c <= 'z'; ++c)
        text += std::u16string{c, u' '};
    text += u"A B C D E F G H I J K L M N O P Q R S T U V W X Y Z";
    // Guards the premise of the test: a band cannot be wider than the 256 texel sheet, so two of
    // them reach 512 at most and more than 600 needs at least three.
    ASSERT_GT(Width(font, text), 600.0f);
    std::vector<SubmodelSeen> seen = Read(Build(font, text));
    ASSERT_EQ(seen.size(), 1u);
    const std::vector<QuadSeen>& quads = seen[0].quads;
    ASSERT_GE(quads.size(), 3u);
    EXPECT_EQ(seen[0].indices.size(), 6 * quads.size());
    uint32_t ink = quads[0].Ink();
    for (size_t i = 1; i < quads.size(); ++i) {
        const QuadSeen& a = quads[i - 1];
        const QuadSeen& b = quads[i];
        // The quads meet without a gap. As each is drawn from texel centre to texel centre, the
        // last column of one and the first of the next fall on the same place and must hold the
        // same coverage.
        EXPECT_EQ(a.corner[1].x, b.corner[0].x);
        for (uint32_t y = 0; y < b.h; ++y) {
            ASSERT_EQ(a.Alpha(a.w - 1, y), b.Alpha(0, y)) << "band " << i << " row " << y;
        }
        uint32_t column = 0;
        for (uint32_t y = 0; y < b.h; ++y)
            column += b.Alpha(0, y);
        // The shared column was already counted with the band before, so it is taken off here;
        // otherwise ink in the overlap would count twice.
        ink += b.Ink() - column;
    }
    EXPECT_EQ(ink, TextInk(font, text));
}

TEST_F(GrFontTest, UnderlineStrikeAndHotkeyRows) {
    HGrFont font = Builtin();
    struct Case {
        const char16_t* text;
        uint32_t        flags;
        // Which rows of the quad are inked: the bottom one from end to end, the middle one, or the
        // bottom one under the H alone. With both flags in the last case the full underline covers
        // the hotkey's.
        bool            lastRowFull, middleRowFull, lastRowUnderH;
    } cases[] = {
        {u"H i", GR_FONT_UNDERLINE, true, false, false},
        {u"H i", GR_FONT_STRIKE, false, true, false},
        {u"i _H i", GR_FONT_HOTKEY, false, false, true},
        {u"i _H i", GR_FONT_HOTKEY | GR_FONT_UNDERLINE, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        std::vector<SubmodelSeen> seen = Read(Build(font, c.text, c.flags));
        ASSERT_EQ(seen.size(), 1u);
        const QuadSeen& q       = seen[0].quads.at(0);
        // Counts pixels at full coverage only, so the soft edge of a glyph crossing the row is not
        // taken for a line.
        auto            inked   = [&q](uint32_t row) {
            uint32_t n = 0;
            for (uint32_t x = 0; x < q.w; ++x)
                n += q.Alpha(x, row) == 15;
            return n;
        };
        // The band's first column lies left of the text.
        EXPECT_EQ(inked(q.h - 1) >= q.w - 1, c.lastRowFull);
        // For the builtin height of 21 this is row 10.
        EXPECT_EQ(inked((q.h - 1) / 2) >= q.w - 1, c.middleRowFull);
        if (c.lastRowUnderH) {
            GrFontGlyph h;
            ASSERT_TRUE(GrFontFindGlyph(GrFontResolve(font), 'H', &h));
            Coord2u dims = FntGlyphEntryGetDims(h.entry, h.range->bytes, h.range->byteCount);
            // The line under the hotkey is exactly as wide as the H, and the marker before it
            // leaves no ink of its own.
            EXPECT_EQ(inked(q.h - 1), dims.x);
        }
    }
}

// ---- Ranges ---------------------------------------------------------------------------------------

TEST_F(GrFontTest, MalformedOrMissingRangesFailOnceAndDrawAsSpaces) {
    // Runs one step past the last fault, and that extra step registers a path with no file behind
    // it.
    for (uint32_t fault = 0; fault <= CONTENT_FONT_FAULTS; ++fault) {
        SCOPED_TRACE(testing::Message() << "fault " << fault);
        ContentBytes bytes;
        uint32_t     first = 0, term = 0;
        // The extra step borrows fault 0 for its first and term only; the bytes are not saved.
        ContentWriteFontRangeMalformed(ContentFontFault(fault < CONTENT_FONT_FAULTS ? fault : 0), &bytes, &first,
                                       &term);
        std::string name = "bad" + std::to_string(fault) + ".fnt";
        if (fault < CONTENT_FONT_FAULTS) {  // the last case: no file at all
            ASSERT_TRUE(ContentSaveFile(folder / name, bytes.data(), bytes.size()));
        }
        Coord2u cell = {8, 8};
        HGrFont font = Keep(GrFontCreate(0, &cell));
        GrFontAddRange(font, uint16_t(first), uint16_t(term), folder.PathW(name).c_str());
        // Opened after the range is added, so it sees only what measuring and building log.
        LogCapture log;
        const float space = float(GrFontGetSettings(font).spaceWidth);
        EXPECT_EQ(Width(font, u"ABC"), 3 * space);
        // Asks for the same characters again: the failed state must stick, because another try at
        // loading would log a second line.
        EXPECT_EQ(Width(font, u"CBA"), 3 * space);
        EXPECT_EQ(Range(font, 0).state, uint32_t(GR_FONT_RANGE_FAILED));
        EXPECT_EQ(log.Count(u"Failed to load font range 0x41 - 0x"), 1u);
        std::vector<SubmodelSeen> seen = Read(Build(font, u"ABC"));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].quads.at(0).Ink(), 0u);
        // Neither the repeated measuring nor the build may add a line to the one load failure.
        EXPECT_EQ(log.lines.size(), 1u);
    }
}

TEST_F(GrFontTest, RangesLoadOnFirstUseAndArePurgedAfterFiveMinutes) {
    HGrFont font = Sans(0x20, 0x80);
    AddSans(font, 0xA0, 0x180);
    HGrFont builtin = Builtin();
    EXPECT_EQ(Range(font, 0).state, uint32_t(GR_FONT_RANGE_ADDED));
    const float width = Width(font, u"Wave");
    EXPECT_EQ(Range(font, 0).state, uint32_t(GR_FONT_RANGE_LOADED));
    // The walk that loaded the range already kerned with its profiles.
    EXPECT_EQ(Width(font, u"Wave"), width);
    EXPECT_EQ(Range(font, 0).lastUse, 5000u);
    EXPECT_EQ(Range(font, 1).state, uint32_t(GR_FONT_RANGE_ADDED));  // not needed yet
    Width(builtin, u"Wave");

    // Advancing the context's clock is not enough: ranges are stamped with the module's clock,
    // which follows at the end of the frame.
    TimeContextAdvance(1000);
    GrFontEndFrame();
    // The two characters lie in different ranges, t in the first and 0xE9 in the second, so both
    // are stamped 6000.
    Width(font, u"\u00e9t\u00e9");  // both ranges
    EXPECT_EQ(Range(font, 1).state, uint32_t(GR_FONT_RANGE_LOADED));
    EXPECT_EQ(Range(font, 0).lastUse, 6000u);

    // Module time becomes 306000. The first range, last used at 6000, is then exactly 300000 ms
    // old and stays; one more millisecond makes it old enough to purge.
    TimeContextAdvance(GR_FONT_PURGE_MS);
    GrFontEndFrame();
    Width(font, u"\u00e9");  // keeps the second range in use
    GrFontPurgeRanges();
    EXPECT_EQ(Range(font, 0).state, uint32_t(GR_FONT_RANGE_LOADED));  // exactly 300000 ms ago
    TimeContextAdvance(1);
    GrFontEndFrame();
    GrFontPurgeRanges();
    EXPECT_EQ(Range(font, 0).state, uint32_t(GR_FONT_RANGE_UNLOADED));
    EXPECT_EQ(Range(font, 0).dataBytes, 0u);
    EXPECT_EQ(Range(font, 1).state, uint32_t(GR_FONT_RANGE_LOADED));
    // Last used at 5000 and so older than the purged range, yet a builtin range is never unloaded.
    EXPECT_EQ(Range(builtin, 0).state, uint32_t(GR_FONT_RANGE_BUILTIN));

    // A purged range comes back on its next use and must measure as it did before.
    EXPECT_EQ(Width(font, u"Wave"), width);
    EXPECT_EQ(Range(font, 0).state, uint32_t(GR_FONT_RANGE_LOADED));
}

TEST_F(GrFontTest, BuiltinRangeHolds94Glyphs) {
    HGrFont         font  = Builtin();
    GrFontRangeInfo range = Range(font, 0);
    // The term is exclusive, so 127 - 33 gives the 94 glyphs: '~' (126) is the last, and the space
    // (32) lies just before the first.
    EXPECT_EQ(range.first, 33u);
    EXPECT_EQ(range.term, 127u);
    Coord2u cell;
    GrFontGetCellSize(&cell, font);
    EXPECT_EQ(cell.x, 18u);
    EXPECT_EQ(cell.y, 21u);
    GrFontGlyph glyph;
    EXPECT_TRUE(GrFontFindGlyph(GrFontResolve(font), '~', &glyph));
    EXPECT_FALSE(GrFontFindGlyph(GrFontResolve(font), ' ', &glyph));
    EXPECT_FALSE(GrFontFindGlyph(GrFontResolve(font), 127, &glyph));
}

// ---- Metrics and measuring --------------------------------------------------------------------------

TEST_F(GrFontTest, MetricsOfManualAndAutomaticFonts) {
    GrFontSettings manual = GrFontGetSettings(Builtin());
    EXPECT_EQ(manual.a0, 0);
    EXPECT_EQ(manual.a1, 255);
    EXPECT_EQ(manual.b0, 255);
    EXPECT_EQ(manual.b1, 255);
    EXPECT_EQ(manual.threshold, 127u);
    // Both divisions round up: 44 / 24 gives a spacing of 1, and 24 / 4 a space of 6 for the cell
    // height of 21.
    EXPECT_EQ(manual.spacing, (21 + 23) / 24);
    EXPECT_EQ(manual.spaceWidth, (21 + 3) / 4);

    // Automatic points come from the coverage of the loaded glyphs.
    HGrFont font = Sans(0x20, 0x80, 1);
    // Loads the range, without which there would be no coverage to derive the points from.
    Width(font, u"A");
    GrFontGlyph glyph;
    ASSERT_TRUE(GrFontFindGlyph(GrFontResolve(font), 'A', &glyph));
    uint32_t counts[256];
    // Counts the coverage of every glyph in the range, not just of the A that was used to find it.
    ASSERT_TRUE(FntHistBuild(glyph.range->bytes, glyph.range->bytes + glyph.range->byteCount, counts));
    // The peak is sought from the median upward, and both steps leave out the values 0 and 255, so
    // empty and solid pixels do not decide it.
    const uint32_t b0 = FntHistPeak(counts, FntHistPercentile(counts, 1, 254, 50), 254);
    const uint32_t a1 = FntHistPercentile(counts, 1, 254, 90);
    const uint32_t b1 = FntHistPercentile(counts, b0 + 1, 255, 95);
    GrFontSettings s  = GrFontGetSettings(font);
    EXPECT_EQ(s.a0, 0);
    EXPECT_EQ(s.a1, a1);
    EXPECT_EQ(s.b0, b0);
    // The upper point may not fall below the lower one, whatever the percentile gives.
    EXPECT_EQ(s.b1, std::max(b1, b0));
    EXPECT_EQ(s.threshold, a1 / 2);
    EXPECT_EQ(s.spacing, (22 + 23) / 24);
    EXPECT_EQ(s.spaceWidth, (22 + 3) / 4);
    EXPECT_LT(s.b0, 255);  // grey edges: the peak lies below full coverage
}

TEST_F(GrFontTest, ProfilesAreMeasuredForLatinLettersOnly) {
    HGrFont font = Sans(0x20, 0x190);
    Width(font, u"A");
    struct {
        char16_t c;
        uint32_t measured;
    } cases[] = {{'A', 1},   {'z', 1},   {0xC0, 1},  {0x17F, 1},
                 {'9', 0},   {'[', 0},   {0x7B, 0},  {0x180, 0}};
    for (const auto& c : cases) {
        GrFontGlyph glyph;
        ASSERT_TRUE(GrFontFindGlyph(GrFontResolve(font), c.c, &glyph)) << std::hex << uint32_t(c.c);
        EXPECT_EQ(glyph.entry->profile.measured, c.measured) << std::hex << uint32_t(c.c);
    }
}

TEST_F(GrFontTest, MeasuringCountsMarkersAndStopsAtTheWidth) {
    HGrFont font  = Builtin();
    Coord2u none  = {10, 20};
    // With no range added, every character lacks a glyph and only the space width is left to
    // advance by.
    HGrFont empty = Keep(GrFontCreate(0, &none));
    const float space = float(GrFontGetSettings(empty).spaceWidth);
    struct Case {
        HGrFont         font;
        const char16_t* text;
        uint32_t        flags;
        const char16_t* same;  // measures like this text without flags
        // Characters consumed, not drawn: the markers in a_bc and a__b count, which gives 4 for
        // three visible glyphs.
        uint32_t        chars;
    } cases[] = {
        {font, u"a_bc", GR_FONT_HOTKEY, u"abc", 4},
        {font, u"a__b", GR_FONT_HOTKEY, u"a_b", 4},
        {font, u"a_b", 0, u"a_b", 3},
        {font, u"ab\0cd", 0, u"ab", 2},
    };
    for (const Case& c : cases) {
        uint32_t chars = 0;
        // The last text holds a zero in the middle, where length would stop at 2. Its full size of
        // 5 is passed instead, so that it is the measuring that has to stop at the zero.
        std::u16string text(c.text, c.text == cases[3].text ? 5 : std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(Width(c.font, text, c.flags, &chars), Width(c.font, c.same)) << testing::PrintToString(c.chars);
        EXPECT_EQ(chars, c.chars);
    }
    // No ranges: every character advances like a space.
    EXPECT_EQ(Width(empty, u"abc"), 3 * space);
    // Bold adds a column between glyphs; twice the height, twice the width.
    EXPECT_GT(Width(font, u"abc", GR_FONT_BOLD), Width(font, u"abc"));
    float    w1 = 0, w2 = 0;
    uint32_t chars = 0;
    GrFontMeasure(font, u"abc", 3, 1e9f, 21, 0, nullptr, &w1);
    GrFontMeasure(font, u"abc", 3, 1e9f, 42, 0, nullptr, &w2);
    EXPECT_EQ(w2, 2 * w1);
    // The limit: a glyph that would pass it is not counted.
    const float ab = Width(font, u"ab");
    // A limit equal to the width of two glyphs still admits both; one unit less drops the second.
    GrFontMeasure(font, u"abc", 3, ab, 21, 0, &chars, nullptr);
    EXPECT_EQ(chars, 2u);
    GrFontMeasure(font, u"abc", 3, ab - 1, 21, 0, &chars, nullptr);
    EXPECT_EQ(chars, 1u);
    // When not even the first glyph fits, both results are written as zero.
    GrFontMeasure(font, u"Wide", 4, 1, 21, 0, &chars, &w1);
    EXPECT_EQ(chars, 0u);
    EXPECT_EQ(w1, 0.0f);
}

// ---- Frames and devices -------------------------------------------------------------------------------

TEST_F(GrFontTest, FrequentBuildsAreReportedAtTheSeventeenthFrame) {
    HGrFont        font    = Builtin();
    const float    pos[2]  = {0, 0};
    // The count lives in the module and may carry over from earlier tests, so only its growth is
    // checked.
    const uint32_t reports = GrFontGetModuleState().reports;
    // One frame: builds that many models and closes them at once, then lets the time pass and ends
    // the frame.
    auto frame = [&](uint32_t builds, uint32_t ms) {
        for (uint32_t i = 0; i < builds; ++i)
            GrModelClose(GrFontBuildModel(font, u"x", 1, 21, pos, &kAll, kColor, 0));
        TimeContextAdvance(ms);
        GrFontEndFrame();
    };
    for (uint32_t f = 1; f <= 16; ++f)
        frame(51, 10);
    EXPECT_EQ(GrFontGetModuleState().reports, reports);
    // A frame of 51 builds adds 50, so 750 is fifteen such gains. The next would bring 800, and
    // there the report is made and the sum starts again from 0.
    EXPECT_EQ(GrFontGetModuleState().accumulator, 750u);
    frame(51, 10);
    EXPECT_EQ(GrFontGetModuleState().reports, reports + 1);
    EXPECT_EQ(GrFontGetModuleState().accumulator, 0u);

    // Fifty a frame never feed it; a pause longer than 100 ms empties it.
    frame(51, 10);
    frame(51, 10);
    EXPECT_EQ(GrFontGetModuleState().accumulator, 100u);
    // At 50 builds the sum falls by one, from 100 to 99.
    frame(50, 10);
    EXPECT_EQ(GrFontGetModuleState().accumulator, 99u);
    frame(51, 101);
    EXPECT_EQ(GrFontGetModuleState().accumulator, 0u);
}

TEST_F(GrFontTest, DeviceFramesRunTheFontStepsAndTheLastDeviceFreesTheRamps) {
    HGrFont font = Builtin();
    Build(font, u"ramp");
    // The frame ended in SetUp left the count at 0, so this is the one build above.
    EXPECT_EQ(GrFontGetModuleState().frameBuilds, 1u);
    EXPECT_GT(FntColorRampCount(), 0u);
    TimeContextAdvance(20);
    // Ending the device's frame also ends the font module's: the builds are cleared and its clock
    // catches up with the context's.
    GrDeviceEndFrame(device);
    EXPECT_EQ(GrFontGetModuleState().frameBuilds, 0u);
    EXPECT_EQ(GrFontGetModuleState().clockMs, TimeGetMs());
    EXPECT_GT(FntColorRampCount(), 0u);
    GrDeviceClose(device);
    // Keeps TearDown from closing the device again; the cleared font list below does the same for
    // the fonts.
    device = nullptr;
    EXPECT_EQ(FntColorRampCount(), 0u);

    // The sheets go with the last font; the text's textures stay valid.
    for (HGrFont f : fonts)
        GrFontClose(f);
    // The model is still open here and is closed by TearDown after its font and device have gone.
    fonts.clear();
    EXPECT_EQ(GrFontGetModuleState().sheets, 0u);
    EXPECT_EQ(GrFontGetModuleState().fonts, 0u);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using GrFontDeathTest = GrFontTest;

// Each bad call dies in a child process, so the font remains usable for the next. The patterns are
// regular expressions, hence the escaped bars and brackets.
TEST_F(GrFontDeathTest, BadCallsAreFatal) {
    HGrFont     font   = Builtin();
    const float pos[2] = {0, 0};
    float       width  = 0;
    EXPECT_DEATH(GrFontMeasure(nullptr, u"a", 1, 100, 10, 0, nullptr, &width), "fontPtr");
    EXPECT_DEATH(GrFontMeasure(font, u"a", 1, 100, 10, 0, nullptr, nullptr), "chars \\|\\| width");
    EXPECT_DEATH(GrFontBuildModel(font, u"a", 1, -1, pos, &kAll, kColor, 0), "height > 0");
    // Kept out of the macro because the comma inside the braces of the cell would be read as
    // separating macro arguments. The context it sets replaces the current one in the child only.
    auto offContext = [] {
        PropContextSet(PropContextCreate(0));
        Coord2u cell{8, 8};
        GrFontCreate(0, &cell);
    };
    EXPECT_DEATH(offContext(), "PropIsInteractive\\(\\)");
}

}  // namespace
