// Composite textures on the CPU texture path: component blits into blank
// blit textures of a model read back and checked against libsquish's decode
// of the source (and pixman's OVER for blending), the shared component cache
// with its placeholders, team colours and tabards, and the interface
// pictures' fallbacks.
#include <gtest/gtest.h>
#include <pixman.h>
#include <squish.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <optional>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
// Both pairs that share the blit-id count and the profession count build together.
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsCache.h"
#include "Client/Composite/CpsSquish.h"
#include "Client/Const/ConstComposite.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Const/Tool/ConstItemColor.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlRig.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelRecord.h"
#include "content/Content.h"
#include "content/ContentCompositeArt.h"
#include "content/ContentModelExpanded.h"
#include "content/ContentModelSide.h"
#include "content/ContentPicture.h"
#include "content/ContentTexture.h"
#include "support/ArchiveFiles.h"
#include "support/GrGlDevice.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kCtSkeleton = 0x6300;
constexpr uint32_t kCtFile     = 0x6310;  // a component texture; its companion at + 1

class CpsTexTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        m_archive = ArchiveOpenDefault(m_folder.PathW("Kv.dat"), m_context);
        ASSERT_TRUE(CtOpenDevice());
        IGrTextureResetWork();
    }
    void TearDown() override {
        CtRelease();
        CtCloseDevice();
        ArchiveCloseDefault(m_archive, m_context);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    // The graphics device the textures and models live on: the recording
    // back end in the null back end's place.
    virtual bool CtOpenDevice() {
        m_rig.emplace();
        return true;
    }
    virtual void CtCloseDevice() { m_rig.reset(); }
    void CtRelease() {
        for (HGrTexture t : m_textures)
            HandleCloseOpt(HandleRecOf(t));
        for (HModel m : m_models)
            ModelClose(m);
        m_textures.clear();
        m_models.clear();
        CompositeCacheClear();
        ModelPurgeUnused();
    }

    static void CtStore(uint32_t id, uint8_t stream, const ContentBytes& bytes) {
        HFile file = FileOpenIdInArchive(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file) << id;
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(HandleRecOf(file));
    }
    static void CtStoreDds(uint32_t id, uint32_t w, uint32_t h, const char* fourCc, uint32_t levels, uint32_t seed) {
        ContentRng   rng(seed);
        ContentBytes bytes;
        ContentWriteDdsImage({w, h, levels, fourCc, false}, rng, &bytes);
        CtStore(id, 0, bytes);
    }
    static void CtFrames() { CpsTextureFrames(); }
    HGrTexture Keep(HGrTexture t) {
        m_textures.push_back(t);
        return t;
    }
    // A model of the sample figure carrying the given blit textures.
    HModel CtModel(const HGrTexture blits[6]) {
        ContentExpFile f;
        ContentExpFigure(&f, u"");
        ContentBytes bytes;
        ContentExpWrite(f, &bytes);
        CtStore(kCtSkeleton, MODEL_STREAM_EXPANDED, bytes);
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(kCtSkeleton, name);
        HModel m = ModelCreate(name, Vec3{0, 0, 0}, 0, blits);
        m_models.push_back(m);
        return m;
    }
    // A texture of random blocks (DXT1 or DXT5); DXT5 opaque ones have alpha
    // 255 throughout, and flat ones one colour per block.
    HGrTexture CtRandom(EGrFormat format, Coord2u dims, uint32_t seed, bool opaque = false, bool flat = false) {
        const uint32_t blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16;
        ImgBits        bits       = GrImageAlloc(format, &dims, 1, nullptr);
        uint32_t       state      = seed * 2654435761u + 1;
        const uint32_t bytes      = dims.x / 4 * dims.y / 4 * blockBytes;
        for (uint32_t i = 0; i < bytes; ++i) {
            state       = state * 1103515245u + 12345u;
            bits[0][i]  = uint8_t(state >> 16);
        }
        if (opaque && blockBytes == 16)
            for (uint32_t b = 0; b < bytes; b += 16)
                bits[0][b] = bits[0][b + 1] = 255;
        if (flat && blockBytes == 16)
            for (uint32_t b = 0; b < bytes; b += 16) {
                bits[0][b + 10] = bits[0][b + 8];
                bits[0][b + 11] = bits[0][b + 9];
                std::fill(bits[0] + b + 12, bits[0] + b + 16, 0);
            }
        // Four-colour DXT1 blocks only: colour 0 above colour 1.
        if (blockBytes == 8)
            for (uint32_t b = 0; b < bytes; b += 8)
                if (bits[0][b + 1] <= bits[0][b + 3])
                    std::swap(bits[0][b + 1], bits[0][b + 3]), bits[0][b + 1] |= 0x80, bits[0][b + 3] &= 0x7f;
        HGrTexture t = GrTextureCreate(bits, format, dims, 1, GR_TEXTURE_ENABLE_MODIFICATION);
        GrImageFree(bits);
        return Keep(t);
    }
    // Level 0 as RGBA bytes, decoded by libsquish.
    static std::vector<uint8_t> CtDecode(HGrTexture t) { return CpsSquishTexture(t); }
    static Coord2u CtDims(HGrTexture t) { return GrTexture2dGetView(t).dims; }
    // The content set's file of the base id, as served.
    static ContentBytes CtSetFile(uint32_t baseId) {
        ContentBytes       bytes;
        const ContentFile* row = ContentFind(baseId);
        EXPECT_TRUE(row) << baseId;
        if (row)
            ContentWriteFile(*row, CONTENT_DEFAULT_SEED, &bytes);
        return bytes;
    }
    // Every picture of the set's composite art into the archive.
    static void CtStoreSetArt() {
        uint32_t                      count = 0;
        const ContentCompositeArtRow* rows  = ContentCompositeArtRows(&count);
        for (uint32_t i = 0; i < count; ++i)
            CtStore(rows[i].baseId, 0, CtSetFile(rows[i].baseId));
    }

    PropContext*            m_context = nullptr;
    std::optional<MdlRig>   m_rig;
    TempFolder              m_folder;
    HArchive                m_archive = nullptr;
    std::vector<HGrTexture> m_textures;
    std::vector<HModel>     m_models;
};

}  // namespace

// Copying a component (blit flags 0) puts the source's texels into each of
// its layout rectangles, at full and half resolution, exactly as libsquish
// decodes them; the rest of the texture stays blank.
TEST_F(CpsTexTest, ComponentBlitsCopyIntoEachRectangle) {
    for (uint32_t resolution : {0u, 1u}) {
        const uint32_t d = resolution + 1;
        HGrTexture     blits[6] = {Keep(CompositeCreateBlitTexture(0, resolution, GR_TEXTURE_ENABLE_MODIFICATION)),
                                   Keep(CompositeCreateBlitTexture(1, resolution, GR_TEXTURE_ENABLE_MODIFICATION))};
        EXPECT_EQ(CtDims(blits[0]).x, 512 / d);
        EXPECT_EQ(CtDims(blits[1]).y, 512 / d);
        HModel model = CtModel(blits);
        struct Case {
            uint32_t blit, component;
            EGrFormat format;
        };
        for (const Case& c : {Case{0, 3, GR_FORMAT_DXT1}, Case{1, 2, GR_FORMAT_DXT5}, Case{1, 3, GR_FORMAT_DXT5}}) {
            ImgRect    box    = CompositeGetComponentBounds(0, 0, c.blit, c.component);
            // Textures are powers of two: the box's texels are the top-left ones.
            HGrTexture source = CtRandom(c.format, {std::bit_ceil((box.x1 - box.x0) / d), std::bit_ceil((box.y1 - box.y0) / d)},
                                         c.component + 7 * d);
            CompositeBlitComponent(model, source, 0, 0, c.blit, c.component, resolution, 0);
            CtFrames();
            HGrTexture             dest = Keep(ModelGetBlitTexture(model, c.blit));
            std::vector<uint8_t>   got  = CtDecode(dest);
            std::vector<uint8_t>   src  = CtDecode(source);
            const uint32_t         dw = CtDims(dest).x, sw = CtDims(source).x;
            ImgRect                rects[8];
            const uint32_t         count = CompositeGetComponentRects(0, 0, c.blit, c.component, rects, 8);
            ASSERT_GT(count, 0u);
            uint32_t wrong = 0;
            for (uint32_t r = 0; r < count; ++r)
                for (uint32_t y = rects[r].y0 / d; y < rects[r].y1 / d; ++y)
                    for (uint32_t x = rects[r].x0 / d; x < rects[r].x1 / d; ++x) {
                        const uint8_t* g = &got[(size_t(y) * dw + x) * 4];
                        const uint8_t* s = &src[(size_t(y - box.y0 / d) * sw + (x - box.x0 / d)) * 4];
                        wrong += !std::equal(g, g + 4, s);
                    }
            EXPECT_EQ(wrong, 0u) << "blit " << c.blit << " component " << c.component << " res " << resolution;
        }
        // At half resolution (256, 128)-(512, 256) lands at (128, 64)-(256, 128).
        if (resolution == 1) {
            ImgRect box = CompositeGetComponentBounds(0, 0, 0, 3);
            EXPECT_EQ(box.x0 / 2, 128u);
            EXPECT_EQ(box.y1 / 2, 128u);
        }
    }
}

// Blending (flag 1) a DXT5 source over an opaque destination gives pixman's
// OVER of the decoded texels, within the error of encoding the result again:
// blocks of one colour with varied alpha blend to colours on the line
// between the two, which the encoder's four colours per block cover to
// within a quarter of that line and its 5-6-5 steps (all but a few in a
// thousand).
TEST_F(CpsTexTest, ComponentBlendMatchesPixmanOver) {
    HGrTexture blits[6] = {nullptr, Keep(CompositeCreateBlitTexture(1, 0, GR_TEXTURE_ENABLE_MODIFICATION))};
    HModel     model    = CtModel(blits);
    HGrTexture under    = CtRandom(GR_FORMAT_DXT5, {512, 512}, 5, true, true);
    HGrTexture dest     = Keep(ModelGetBlitTexture(model, 1));
    GrTextureBltFull(dest, {0, 0}, under, 0);
    CtFrames();
    std::vector<uint8_t> before = CtDecode(dest);
    ImgRect              box    = CompositeGetComponentBounds(0, 0, 1, 4);
    const uint32_t       w = box.x1 - box.x0, h = box.y1 - box.y0;
    HGrTexture           source = CtRandom(GR_FORMAT_DXT5, {std::bit_ceil(w), std::bit_ceil(h)}, 9, false, true);
    CompositeBlitComponent(model, source, 0, 0, 1, 4, 0, GR_BLT_BLEND);
    CtFrames();
    std::vector<uint8_t> got = CtDecode(dest);
    std::vector<uint8_t> src = CtDecode(source);

    // pixman works on premultiplied a8r8g8b8 words.
    std::vector<uint32_t> s(size_t(w) * h), o(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &src[(size_t(y) * std::bit_ceil(w) + x) * 4];
            const uint32_t a = p[3];
            s[y * w + x] = a << 24 | (p[0] * a + 127) / 255 << 16 | (p[1] * a + 127) / 255 << 8 | (p[2] * a + 127) / 255;
            const uint8_t* q = &before[(size_t(y + box.y0) * 512 + x + box.x0) * 4];
            o[y * w + x]     = 0xFFu << 24 | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
        }
    pixman_image_t* si = pixman_image_create_bits(PIXMAN_a8r8g8b8, int(w), int(h), s.data(), int(w * 4));
    pixman_image_t* oi = pixman_image_create_bits(PIXMAN_a8r8g8b8, int(w), int(h), o.data(), int(w * 4));
    pixman_image_composite32(PIXMAN_OP_OVER, si, nullptr, oi, 0, 0, 0, 0, 0, 0, int(w), int(h));
    pixman_image_unref(si);
    pixman_image_unref(oi);
    uint64_t sum = 0;
    uint32_t beyond = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* g = &got[(size_t(y + box.y0) * 512 + x + box.x0) * 4];
            const uint8_t* p = &src[(size_t(y) * std::bit_ceil(w) + x) * 4];
            const uint8_t* q = &before[(size_t(y + box.y0) * 512 + x + box.x0) * 4];
            const uint32_t e = o[y * w + x];
            const int      want[3] = {int(e >> 16 & 0xff), int(e >> 8 & 0xff), int(e & 0xff)};
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(int(g[c]) - want[c]);
                sum += uint64_t(diff);
                beyond += diff > std::abs(int(p[c]) - int(q[c])) / 4 + 8;
            }
        }
    // The encoder's endpoint search misses that line now and then by a little more.
    EXPECT_LT(beyond, w * h * 3 / 1000);
    EXPECT_LT(double(sum) / (double(w) * h * 3), 6.0);
    // Outside the component nothing moved.
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 512 * 4 * 64, before.begin()));
}

// A masked blit's work texture: powers of two, the width raised to the
// height; a component without rectangles paints nothing and makes no work
// texture even with a mask (its box is not valid).
TEST_F(CpsTexTest, WorkTexturesAndEmptyComponents) {
    Coord2u dims = CompositeWorkTextureDims(100, 300);
    EXPECT_EQ(dims.x, 512u);
    EXPECT_EQ(dims.y, 512u);
    dims = CompositeWorkTextureDims(256, 64);
    EXPECT_EQ(dims.x, 256u);
    EXPECT_EQ(dims.y, 64u);

    HGrTexture blits[6] = {Keep(CompositeCreateBlitTexture(0, 0, GR_TEXTURE_ENABLE_MODIFICATION))};
    HModel     model    = CtModel(blits);
    HGrTexture dest     = Keep(ModelGetBlitTexture(model, 0));
    GrTextureBltFull(dest, {0, 0}, CtRandom(GR_FORMAT_DXT1, {512, 256}, 2), 0);
    CtFrames();
    std::vector<uint8_t> before = CtDecode(dest);
    HGrTexture source = CtRandom(GR_FORMAT_DXT1, {64, 64}, 3);
    HGrTexture mask   = CtRandom(GR_FORMAT_DXT5, {64, 64}, 4);
    ImgRect    box    = CompositeGetComponentBounds(0, 0, 0, 7);
    EXPECT_GE(box.x0, box.x1);
    uint32_t live = GrTexture2dGetState().textureCount;
    CompositeTextureBlit(model, source, 0, 0, 0, 7, 0, 1, CONST_COLOR_IDENTITY, mask);
    EXPECT_EQ(GrTexture2dGetState().textureCount, live);
    CtFrames();
    EXPECT_EQ(CtDecode(dest), before);
    // A model without the blit texture logs and paints nothing.
    LogCapture log;
    CompositeTextureBlit(model, source, 0, 0, 2, 7, 0, 1, CONST_COLOR_IDENTITY, nullptr);
    EXPECT_EQ(log.Count(u"ModelGetTexture() with blit id 2 failed"), 1u);
}

// The component cache: mode 2 of a file not yet local gives its companion
// scaled up, flagged as a placeholder; once the file is there the next even
// request replaces the entry; modes 1 and 3 share one entry.
TEST_F(CpsTexTest, CachePlaceholdersAndSharedEntries) {
    CtStoreDds(kCtFile + 1, 32, 32, "DXT1", 6, 1);
    bool       placeholder = false;
    HGrTexture a           = Keep(CompositeCacheGetTexture(kCtFile, COMPOSITE_CACHE_PLACEHOLDER, &placeholder));
    EXPECT_TRUE(placeholder);
    EXPECT_EQ(CtDims(a).x, 64u);
    EXPECT_EQ(GrTexture2dGetView(a).levels, 7u);
    HGrTexture again = Keep(CompositeCacheGetTexture(kCtFile, COMPOSITE_CACHE_FULL, &placeholder));
    EXPECT_TRUE(placeholder);  // the file is still not local
    EXPECT_EQ(IGrTextureFromHandle(again), IGrTextureFromHandle(a));

    CtStoreDds(kCtFile, 64, 64, "DXT1", 7, 2);
    HGrTexture full = Keep(CompositeCacheGetTexture(kCtFile, COMPOSITE_CACHE_FULL, &placeholder));
    EXPECT_FALSE(placeholder);
    EXPECT_NE(IGrTextureFromHandle(full), IGrTextureFromHandle(a));
    EXPECT_EQ(CompositeCacheTextureCount(), 1u);

    HGrTexture half = Keep(CompositeCacheGetTexture(kCtFile, COMPOSITE_CACHE_HALF, &placeholder));
    HGrTexture noTop = Keep(CompositeCacheGetTexture(kCtFile, COMPOSITE_CACHE_NO_TOP, &placeholder));
    EXPECT_EQ(IGrTextureFromHandle(half), IGrTextureFromHandle(noTop));
    EXPECT_EQ(CompositeCacheTextureCount(), 2u);
    CtFrames();
    EXPECT_EQ(CtDims(half).x, 32u);
    CompositeCacheClear();
    EXPECT_EQ(CompositeCacheTextureCount(), 0u);
}

// A file and its companion both still downloading (a character's items on
// the selection screen before their files came): no placeholder, and no
// error line, since the full file's load waits for the download.
TEST_F(CpsTexTest, CacheWithoutTheCompanionYetLogsNoError) {
    LogCapture log;
    bool       placeholder = true;
    HGrTexture texture     = Keep(CompositeCacheGetTexture(kCtFile + 4, COMPOSITE_CACHE_PLACEHOLDER, &placeholder));
    EXPECT_TRUE(texture);
    EXPECT_FALSE(placeholder);
    EXPECT_EQ(log.Count(u"GrImageLoadFromFile"), 0u);
    CompositeCacheClear();
}

// Team colour and tabards on the blit-2 texture: the emblem lands at x = 104
// (52 at half resolution), its strong changes within the set's emblem disk; a trim past 13 and a colour past 255 from the
// server are drawn without trim and as colour 0, each with a line.
TEST_F(CpsTexTest, EmblemsAtBothResolutions) {
    CtStoreDds(CompositeGuildShapeFile(0), 256, 128, "DXT5", 9, 11);
    if (CompositeGuildPatternFile(1) != CompositeGuildShapeFile(0))
        CtStoreDds(CompositeGuildPatternFile(1), 256, 128, "DXT5", 9, 13);
    // The set's trim of shape 0 and emblem 1: a band round the edge, and a
    // disk of radius 24 in the middle of 64 x 64.
    EXPECT_EQ(CompositeGuildTrimFile(0), CONST_GUILD_TRIM_FILES[0]);
    EXPECT_EQ(CompositeGuildEmblemFile(1), CONST_GUILD_EMBLEM_FILES[0]);
    CtStore(CompositeGuildTrimFile(0), 0, CtSetFile(CONST_GUILD_TRIM_FILES[0]));
    CtStore(CompositeGuildEmblemFile(1), 0, CtSetFile(CONST_GUILD_EMBLEM_FILES[0]));
    for (uint32_t resolution : {0u, 1u}) {
        const uint32_t x = CompositeEmblemX(resolution);
        EXPECT_EQ(x, resolution ? 52u : 104u);
        auto build = [&](uint32_t team, const CompositeTabard* tabard) {
            HGrTexture t = Keep(CompositeCreateEmblemTexture(resolution));
            CompositeTexBuildEmblem(t, resolution, team, tabard);
            CtFrames();
            return CtDecode(t);
        };
        std::vector<uint8_t> teamOnly = build(3, nullptr);
        CompositeTabard      plain{1, 2, 3, 0, 1, 0, 0};
        CompositeTabard      full{1, 2, 3, 0, 1, 1, 4};
        std::vector<uint8_t> withoutEmblem = build(0, &plain);
        std::vector<uint8_t> withEmblem    = build(0, &full);
        const uint32_t       w             = 256 >> resolution;
        // Any change (blocks encoded again) within the emblem's 64 x 64; the
        // strong ones within the disk's box, (8, 8) to (56, 56) of it.
        uint32_t             left = w, right = 0, changedTop = 0;
        uint32_t             strongLeft = w, strongRight = 0, strongTop = w, strongBottom = 0, strong = 0;
        CompositeTabard      noTrim = full;
        noTrim.trim                 = 0;
        std::vector<uint8_t> emblemNoTrim = build(0, &noTrim);
        for (uint32_t i = 0; i < withoutEmblem.size() / 4; ++i) {
            int most = 0;
            for (int c = 0; c < 4; ++c)
                most = std::max(most, std::abs(int(emblemNoTrim[i * 4 + c]) - int(withoutEmblem[i * 4 + c])));
            if (!most)
                continue;
            left  = std::min(left, i % w);
            right = std::max(right, i % w);
            changedTop += i / w == 0;
            if (most < 64)
                continue;
            ++strong;
            strongLeft   = std::min(strongLeft, i % w);
            strongRight  = std::max(strongRight, i % w);
            strongTop    = std::min(strongTop, i / w);
            strongBottom = std::max(strongBottom, i / w);
        }
        EXPECT_GE(left, x) << resolution;
        EXPECT_LT(right, x + (64u >> resolution)) << resolution;
        EXPECT_GT(changedTop, 0u) << resolution;
        const uint32_t near = 8 >> resolution, far = 56 >> resolution;
        EXPECT_GT(strong, 0u) << resolution;
        EXPECT_GE(strongLeft, x + near) << resolution;
        EXPECT_LT(strongRight, x + far) << resolution;
        EXPECT_GE(strongTop, near) << resolution;
        EXPECT_LT(strongBottom, far) << resolution;
        EXPECT_NE(withEmblem, emblemNoTrim) << "the trim paints";
        EXPECT_NE(teamOnly, withoutEmblem);

        LogCapture      log;
        CompositeTabard bad = full;
        bad.trim            = 14;
        bad.background      = 300;
        std::vector<uint8_t> clamped = build(0, &bad);
        EXPECT_EQ(log.Count(u"trim 14 is out of range"), 1u);
        EXPECT_EQ(log.Count(u"colour 300 is out of range"), 1u);
        CompositeTabard same = noTrim;
        same.background      = 0;
        EXPECT_EQ(clamped, build(0, &same));
    }
}

// Interface pictures: a model without its own picture takes the fallback
// pictures with a line; a composite item without geometry, and a zero file
// id flagged composite, give the white picture with a line.
TEST_F(CpsTexTest, InterfacePictureFallbacks) {
    CtStoreDds(COMPOSITE_UI_FALLBACK_PICTURE, 64, 64, "DXT3", 1, 21);
    CtStoreDds(COMPOSITE_UI_FALLBACK_MASK, 64, 64, "DXT5", 1, 22);
    LogCapture log;
    HGrTexture fallback = Keep(CompositeLoadModelUiTexture(0x6FF0));
    EXPECT_EQ(log.Count(u"missing ui texture"), 1u);
    CtFrames();
    EXPECT_EQ(CtDims(fallback).x, 64u);

    log.Clear();
    HGrTexture white = Keep(CompositeLoadFileUiTexture(0, ITEM_FLAG_COMPOSITE));
    EXPECT_EQ(log.lines.size(), 1u);
    std::vector<uint8_t> texels = CtDecode(white);
    EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](uint8_t v) { return v == 255; }));
    log.Clear();
    Keep(LoadUiTexture(5, ITEM_FLAG_COMPOSITE, 0, 0));  // no data file: id 5 names no item
    EXPECT_EQ(log.Count(u"Composite 5 does not have geometry"), 1u);
}

// A model's own interface picture and dye mask (streams 1 and 12 of its file,
// as an unpacked download keeps them): undyed, the picture as its file holds
// it, without a line. A mask whose picture chunk is malformed is let go and
// the set's fallback pictures shown, with a line each.
TEST_F(CpsTexTest, AModelsOwnPictureAndAMaskWithoutOne) {
    constexpr uint32_t kOwn = 0x6FE0, kMaskOnly = 0x6FE2;
    CtStoreSetArt();
    ContentRng   rng(31);
    ContentBytes picture, mask, chunk;
    ContentWriteDdsImage({64, 64, 1, "DXT3", false}, rng, &picture);
    ContentWriteDdsImage({64, 64, 1, "DXT5", false}, rng, &mask);
    ContentSideWritePicture(picture, &chunk);
    CtStore(kOwn, MODEL_STREAM_PICTURE, chunk);
    // The chunk's first word 2: no picture the loader takes.
    chunk[0] = 2;
    CtStore(kMaskOnly, MODEL_STREAM_PICTURE, chunk);
    chunk.clear();
    ContentSideWriteMask(mask, &chunk);
    CtStore(kOwn, MODEL_STREAM_PICTURE_MASK, chunk);
    CtStore(kMaskOnly, MODEL_STREAM_PICTURE_MASK, chunk);

    Coord2u    dims{};
    LogCapture log;
    // Undyed in the dye form (0) and in the field form.
    for (HGrTexture own : {Keep(CompositeLoadModelUiTexture(kOwn)),
                           Keep(LoadUiTexture(kOwn, 0, ITEM_COLOR_IDENTITY_FIELDS, 0))}) {
        CtFrames();
        EXPECT_EQ(GrTexture2dGetView(own).format, GR_FORMAT_DXT3);
        EXPECT_EQ(CtDecode(own), CpsSquishDds(picture, &dims));
    }
    EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);

    HGrTexture fallback = Keep(CompositeLoadModelUiTexture(kMaskOnly));
    EXPECT_EQ(log.Count(u"has a dye mask without a picture"), 1u);
    EXPECT_EQ(log.Count(u"missing ui texture"), 1u);
    EXPECT_EQ(log.lines.size(), 2u);
    CtFrames();
    EXPECT_EQ(CtDecode(fallback), CpsSquishDds(CtSetFile(CONST_UI_FALLBACK_PICTURE_FILES[0]), &dims));
}

// A model's own picture dyed through its own mask, whose stream is the
// mask's image file alone: a white picture; a mask opaque on the top 16 rows
// and the right 16 columns, black, so that its colour would show if it were
// taken; the field-form colour 0x2038 (brightness -0.25 at contrast 1, hue 0,
// saturation and value as the identity's). Where the mask is opaque each
// channel of white falls by (2 x -0.25 + 1 - 1) x 128 = -64 to 191; elsewhere
// it stays 255; the picture's alpha stays 255 throughout.
TEST_F(CpsTexTest, AModelsOwnMaskDyesItsPictureWhereItIsOpaque) {
    constexpr uint32_t kOwn = 0x6FE4, kColour = 0x2038;
    ContentBytes       bmp, picture, mask;
    ContentPictureBmp32Argb({64, 64}, std::vector<uint32_t>(64 * 64, 0xFFFFFFFF), &bmp);
    ContentSideWritePicture(bmp, &picture);
    auto opaque = [](uint32_t x, uint32_t y) { return y < 16 || x >= 48; };
    ContentSideMaskBmp(64, 64, [&](uint32_t x, uint32_t y) { return opaque(x, y) ? 0xFF000000u : 0u; }, &mask);
    CtStore(kOwn, MODEL_STREAM_PICTURE, picture);
    CtStore(kOwn, MODEL_STREAM_PICTURE_MASK, mask);
    ASSERT_FALSE(ConstItemColorIsIdentity(kColour, 0));

    LogCapture log;
    HGrTexture dyed = Keep(LoadUiTexture(kOwn, 0, kColour, 0));
    CtFrames();
    EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
    ASSERT_EQ(GrTexture2dGetView(dyed).format, GR_FORMAT_DXT3);
    ASSERT_EQ(CtDims(dyed).x, 64u);
    ASSERT_EQ(CtDims(dyed).y, 64u);
    const std::vector<uint8_t> got = CtDecode(dyed);
    // DXT3 keeps 5 bits of red and blue and 6 of green: 191 may come back 2 off.
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t* p    = &got[(y * 64 + x) * 4];
            const int      want = opaque(x, y) ? 191 : 255;
            bool           bad  = p[3] != 255;
            for (int c = 0; c < 3; ++c)
                bad |= std::abs(int(p[c]) - want) > 3;
            if (bad && !wrong++)
                ADD_FAILURE() << "first at (" << x << ", " << y << "): " << int(p[0]) << ", " << int(p[1]) << ", "
                              << int(p[2]) << ", " << int(p[3]) << " for " << want;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// A dyed item whose model has no picture of its own shows the set's fallback
// picture dyed where the set's fallback mask is opaque (its left half): a
// 64 x 64 DXT3 picture that is pixman's OVER of the dyed picture, carrying
// the mask's alpha, onto the picture, with the picture's alpha kept.
TEST_F(CpsTexTest, ADyedPictureIsThePixmanCompositeOfPictureAndMask) {
    CtStoreSetArt();
    const uint32_t colour = 0x3, dye = 0;
    ASSERT_FALSE(ConstItemColorIsIdentity(colour, ITEM_COLOR_FLAG_DYED));
    LogCapture log;
    HGrTexture result = Keep(CompositeLoadFileUiTextureColored(0x6FF1, 0, colour, dye));
    EXPECT_EQ(log.Count(u"missing ui texture"), 1u);
    CtFrames();
    EXPECT_EQ(GrTexture2dGetView(result).format, GR_FORMAT_DXT3);
    ASSERT_EQ(CtDims(result).x, 64u);
    ASSERT_EQ(CtDims(result).y, 64u);
    std::vector<uint8_t> got = CtDecode(result);

    Coord2u              dims{};
    std::vector<uint8_t> picture = CpsSquishDds(CtSetFile(CONST_UI_FALLBACK_PICTURE_FILES[0]), &dims);
    std::vector<uint8_t> mask    = CpsSquishDds(CtSetFile(CONST_UI_FALLBACK_PICTURE_FILES[1]), &dims);
    ASSERT_EQ(picture.size(), got.size());
    ASSERT_EQ(mask.size(), got.size());
    // The dye's colour transform on the picture, by the texture core.
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(CONST_UI_FALLBACK_PICTURE_FILES[0], name);
    HGrTexture                dyed = Keep(GrTextureCreateFromFile(name, GR_TEXTURE_ENABLE_MODIFICATION));
    const ConstColorTransform t    = ConstItemColorUnpack(colour, ITEM_COLOR_FLAG_DYED, dye);
    GrTextureAdjust(dyed, t.t[0], t.t[1], t.t[2], t.t[3], t.t[4]);
    CtFrames();
    std::vector<uint8_t> adjusted = CtDecode(dyed);
    ASSERT_EQ(adjusted.size(), got.size());

    // pixman works on premultiplied a8r8g8b8 words: the dyed picture under
    // the mask's alpha over the opaque picture.
    const uint32_t        n = 64 * 64;
    std::vector<uint32_t> src(n), dst(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* a = &adjusted[i * 4];
        const uint32_t m = mask[i * 4 + 3];
        src[i] = m << 24 | (a[0] * m + 127) / 255 << 16 | (a[1] * m + 127) / 255 << 8 | (a[2] * m + 127) / 255;
        const uint8_t* p = &picture[i * 4];
        dst[i]           = 0xFFu << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    pixman_image_t* si = pixman_image_create_bits(PIXMAN_a8r8g8b8, 64, 64, src.data(), 64 * 4);
    pixman_image_t* di = pixman_image_create_bits(PIXMAN_a8r8g8b8, 64, 64, dst.data(), 64 * 4);
    pixman_image_composite32(PIXMAN_OP_OVER, si, nullptr, di, 0, 0, 0, 0, 0, 0, 64, 64);
    pixman_image_unref(si);
    pixman_image_unref(di);

    // Per half: the mean error against pixman, and how far the dye moved the picture.
    double   error[2] = {}, moved[2] = {};
    uint32_t alphaWrong = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t half = i % 64 >= 32;
        for (int c = 0; c < 3; ++c) {
            error[half] += std::abs(int(got[i * 4 + c]) - int(dst[i] >> (16 - 8 * c) & 0xFF));
            moved[half] += std::abs(int(adjusted[i * 4 + c]) - int(picture[i * 4 + c]));
        }
        alphaWrong += got[i * 4 + 3] != picture[i * 4 + 3];
    }
    for (double* v : {error, moved})
        v[0] /= n / 2 * 3, v[1] /= n / 2 * 3;
    EXPECT_GT(moved[0], 20.0) << "the dye shows";
    // Encoding the result again costs the dyed half a little (its colours
    // are no longer on one line per block) and the plain half next to nothing.
    EXPECT_LT(error[0], 6.0);
    EXPECT_LT(error[1], 1.0);
    EXPECT_EQ(alphaWrong, 0u);
}

namespace {

// The blits on Mesa: a GL ES device on llvmpipe draws a blit texture on a
// quad of one pixel per texel, and the frame is read back.
class CpsTexGlTest : public CpsTexTest {
protected:
    static constexpr uint32_t W = 512, H = 512;
    static constexpr int      kTolerance = 3;  // llvmpipe's DXT colour interpolation against libsquish's

    bool CtOpenDevice() override {
        if (!m_gl.Open(W, H))
            return false;
        MdlTexInit();
        GrTransResetStacks();
        const Rect window = {-float(W) / 2, -float(H) / 2, float(W) / 2, float(H) / 2};
        GrTransOrtho(GR_TRANSFORM_PROJECTION, &window, 100);
        return true;
    }
    void CtCloseDevice() override {
        for (HGrModel m : m_quads)
            GrModelClose(m);
        for (HGrMaterial m : m_materials)
            HandleClose(HandleRecOf(m));
        m_quads.clear();
        m_materials.clear();
        if (m_gl.Ready())
            MdlTexShutdown();
        GrTransResetStacks();
        m_gl.Close();
    }
    // A quad of the texture's size at the frame's top-left corner, showing it alone.
    HGrModel GlQuad(HGrTexture texture) {
        const uint32_t op = 0, texFlags = 0;
        const Coord2u  dims = CtDims(texture);
        m_materials.push_back(GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr, 0, GR_SORT_DEFAULT));
        const float    x0 = -float(W) / 2, x1 = x0 + float(dims.x), y0 = float(H) / 2, y1 = y0 - float(dims.y);
        const float    v[4][5] = {{x0, y0, 50, 0, 0}, {x1, y0, 50, 1, 0}, {x0, y1, 50, 0, 1}, {x1, y1, 50, 1, 1}};
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        HGrGeoset      geoset     = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), v, 6, indices, 0);
        const HGrGeometry geometry = GrGeometryOf(geoset);
        HGrModel          model    = GrModelCreate(1, &geometry, &m_materials.back(), nullptr, nullptr);
        HandleClose(HandleRecOf(geoset));
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrModelSetFrustum(model);
        m_quads.push_back(model);
        return model;
    }
    // Frames until the texture work is done and two frames in a row agree.
    std::vector<uint32_t> GlSettled(HGrModel quad) {
        std::vector<uint32_t> last = m_gl.DrawModels(1, &quad);
        for (int i = 0; i < 60; ++i) {
            std::vector<uint32_t> next = m_gl.DrawModels(1, &quad);
            const GrTexture2dState state = GrTexture2dGetState();
            if (next == last && !state.pendingTextures && !state.queuedFiles)
                return next;
            last.swap(next);
        }
        ADD_FAILURE() << "the frames did not settle";
        return last;
    }

    GrGlDevice               m_gl;
    std::vector<HGrModel>    m_quads;
    std::vector<HGrMaterial> m_materials;
};

}  // namespace

// The set's component textures of the dyed item, taken from the component
// cache at full and half resolution and copied into a blank blit texture of
// a model: drawn by Mesa, every pixel of each layout rectangle is the
// texel libsquish decodes from the set's file at that place in the
// component's box, and every pixel outside the rectangles keeps the blank
// texture's black.
TEST_F(CpsTexGlTest, TheSetsComponentTexturesShowInTheirRectanglesAtBothResolutions) {
    CtStoreSetArt();
    struct Case {
        uint32_t blit, file;
    };
    const Case cases[] = {{0, CONST_COMPOSITE_DYED_ITEM_FILES[2]}, {1, CONST_COMPOSITE_DYED_ITEM_FILES[0]}};
    for (uint32_t resolution : {0u, 1u})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "blit " << c.blit << " resolution " << resolution);
            const uint32_t       d = resolution + 1;
            Coord2u              srcDims{};
            std::vector<uint8_t> src = CpsSquishDds(CtSetFile(c.file + resolution), &srcDims);
            // The first component whose box the file covers.
            uint32_t component = COMPOSITE_COMPONENTS;
            ImgRect  box{};
            for (uint32_t k = 0; k < COMPOSITE_COMPONENTS && component == COMPOSITE_COMPONENTS; ++k) {
                box = CompositeGetComponentBounds(0, 0, c.blit, k);
                if (box.x0 < box.x1 && (box.x1 - box.x0) / d <= srcDims.x && (box.y1 - box.y0) / d <= srcDims.y)
                    component = k;
            }
            ASSERT_LT(component, COMPOSITE_COMPONENTS);

            HGrTexture blits[6] = {};
            blits[c.blit]       = Keep(CompositeCreateBlitTexture(c.blit, resolution, GR_TEXTURE_ENABLE_MODIFICATION));
            HModel     model    = CtModel(blits);
            HGrTexture dest     = Keep(ModelGetBlitTexture(model, c.blit));
            const Coord2u dims  = CtDims(dest);
            ASSERT_LE(dims.x, W);
            ASSERT_LE(dims.y, H);
            HGrModel quad = GlQuad(dest);

            bool       placeholder = true;
            HGrTexture source      = Keep(CompositeCacheGetTexture(
                c.file, resolution ? COMPOSITE_CACHE_HALF : COMPOSITE_CACHE_FULL, &placeholder));
            EXPECT_FALSE(placeholder);
            CompositeBlitComponent(model, source, 0, 0, c.blit, component, resolution, 0);
            std::vector<uint32_t> frame = GlSettled(quad);

            ImgRect        rects[8];
            const uint32_t count = CompositeGetComponentRects(0, 0, c.blit, component, rects, 8);
            std::vector<bool> inside(size_t(dims.x) * dims.y, false);
            uint32_t          wrong = 0, checked = 0;
            for (uint32_t r = 0; r < count; ++r)
                for (uint32_t y = rects[r].y0 / d; y < rects[r].y1 / d; ++y)
                    for (uint32_t x = rects[r].x0 / d; x < rects[r].x1 / d; ++x) {
                        inside[size_t(y) * dims.x + x] = true;
                        const uint8_t* s   = &src[(size_t(y - box.y0 / d) * srcDims.x + (x - box.x0 / d)) * 4];
                        const uint32_t got = m_gl.At(frame, x, y);
                        ++checked;
                        for (int k = 0; k < 3; ++k)
                            if (std::abs(int(got >> (16 - 8 * k) & 0xFF) - int(s[k])) > kTolerance) {
                                if (++wrong <= 3)
                                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << k << ": "
                                                  << (got >> (16 - 8 * k) & 0xFF) << ", libsquish " << int(s[k]);
                                break;
                            }
                    }
            EXPECT_GT(checked, 0u);
            EXPECT_EQ(wrong, 0u) << "component " << component << " of " << checked << " pixels";
            uint32_t moved = 0;
            for (uint32_t y = 0; y < dims.y; ++y)
                for (uint32_t x = 0; x < dims.x; ++x)
                    if (!inside[size_t(y) * dims.x + x] && (m_gl.At(frame, x, y) & 0xFFFFFF) != 0 && ++moved <= 3)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside: " << std::hex
                                      << m_gl.At(frame, x, y);
            EXPECT_EQ(moved, 0u);
        }
}

// The set's dyed blit-1 texture painted at full and half resolution, then
// covered where the set's blit-1 mask is opaque (its left half), two ways:
// the mask picture itself blended over it (flags 1), and a masked,
// colour-adjusted blit (the plain source copied in, the adjusted source
// carrying the mask's alpha (flags 4) blended over it keeping the
// destination's alpha (flags 3)). Drawn by Mesa, each rectangle's pixels are
// pixman's OVER of the top texels under the mask's alpha onto the plain ones,
// within the error of encoding the changed blocks again.
TEST_F(CpsTexGlTest, BlendedAndMaskedBlitsArePixmansOverOfTheirTexels) {
    CtStoreSetArt();
    const uint32_t            file = CONST_COMPOSITE_DYED_ITEM_FILES[0], maskFile = CONST_COMPOSITE_DYED_ITEM_FILES[1];
    const ConstColorTransform adjust = ConstItemColorUnpack(0x1234, 0, 0);
    for (bool masked : {false, true})
        for (uint32_t resolution : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << (masked ? "masked" : "blended") << " resolution " << resolution);
            const uint32_t       d = resolution + 1;
            Coord2u              dims{};
            std::vector<uint8_t> src  = CpsSquishDds(CtSetFile(file + resolution), &dims);
            std::vector<uint8_t> mask = CpsSquishDds(CtSetFile(maskFile + resolution), &dims);
            // A component whose box the whole width of the file covers, so
            // that both halves of the mask show.
            uint32_t component = COMPOSITE_COMPONENTS;
            ImgRect  box{};
            for (uint32_t k = 0; k < COMPOSITE_COMPONENTS && component == COMPOSITE_COMPONENTS; ++k) {
                box = CompositeGetComponentBounds(0, 0, 1, k);
                if (box.x0 < box.x1 && (box.x1 - box.x0) / d == dims.x && (box.y1 - box.y0) / d <= dims.y)
                    component = k;
            }
            ASSERT_LT(component, COMPOSITE_COMPONENTS);

            HGrTexture blits[6] = {nullptr,
                                   Keep(CompositeCreateBlitTexture(1, resolution, GR_TEXTURE_ENABLE_MODIFICATION))};
            HModel     model    = CtModel(blits);
            HGrTexture dest     = Keep(ModelGetBlitTexture(model, 1));
            HGrModel   quad     = GlQuad(dest);
            const uint32_t mode = resolution ? COMPOSITE_CACHE_HALF : COMPOSITE_CACHE_FULL;
            HGrTexture source   = Keep(CompositeCacheGetTexture(file, mode, nullptr));
            HGrTexture maskTex  = Keep(CompositeCacheGetTexture(maskFile, mode, nullptr));
            std::vector<uint8_t> top = mask;
            if (masked) {
                CompositeTextureBlit(model, source, 0, 0, 1, component, resolution, 0, adjust, maskTex);
                // The adjustment by the texture core on the file's own texels.
                char16_t name[FILE_ID_MAX_PATH];
                FileIdToName(file + resolution, name);
                HGrTexture adjusted = Keep(GrTextureCreateFromFile(name, GR_TEXTURE_ENABLE_MODIFICATION));
                GrTextureAdjust(adjusted, adjust.t[0], adjust.t[1], adjust.t[2], adjust.t[3], adjust.t[4]);
                GlSettled(quad);
                top = CtDecode(adjusted);
            } else {
                CompositeBlitComponent(model, source, 0, 0, 1, component, resolution, 0);
                CompositeBlitComponent(model, maskTex, 0, 0, 1, component, resolution, GR_BLT_BLEND);
            }
            std::vector<uint32_t> frame = GlSettled(quad);
            ASSERT_EQ(top.size(), src.size());

            // pixman on premultiplied a8r8g8b8 words over the whole file.
            const size_t          n = size_t(dims.x) * dims.y;
            std::vector<uint32_t> over(n), under(n);
            for (size_t i = 0; i < n; ++i) {
                const uint8_t* a = &top[i * 4];
                const uint32_t m = mask[i * 4 + 3];
                over[i]  = m << 24 | (a[0] * m + 127) / 255 << 16 | (a[1] * m + 127) / 255 << 8 | (a[2] * m + 127) / 255;
                under[i] = 0xFFu << 24 | uint32_t(src[i * 4]) << 16 | uint32_t(src[i * 4 + 1]) << 8 | src[i * 4 + 2];
            }
            const int       w  = int(dims.x), h = int(dims.y);
            pixman_image_t* oi = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, over.data(), w * 4);
            pixman_image_t* ui = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, under.data(), w * 4);
            pixman_image_composite32(PIXMAN_OP_OVER, oi, nullptr, ui, 0, 0, 0, 0, 0, 0, w, h);
            pixman_image_unref(oi);
            pixman_image_unref(ui);

            // Per half of the mask (0 opaque): the mean error against pixman,
            // and how far the top texels lie from the plain ones there.
            std::vector<uint8_t> texels = CtDecode(dest);
            ImgRect              rects[8];
            const uint32_t       count = CompositeGetComponentRects(0, 0, 1, component, rects, 8);
            double               error[2] = {}, moved[2] = {};
            uint32_t             pixels[2] = {}, alphaWrong = 0;
            for (uint32_t r = 0; r < count; ++r)
                for (uint32_t y = rects[r].y0 / d; y < rects[r].y1 / d; ++y)
                    for (uint32_t x = rects[r].x0 / d; x < rects[r].x1 / d; ++x) {
                        const size_t   i    = size_t(y - box.y0 / d) * dims.x + (x - box.x0 / d);
                        const uint32_t m    = mask[i * 4 + 3];
                        ASSERT_TRUE(m == 0 || m == 255) << m;
                        const uint32_t half = m == 255 ? 0 : 1;
                        const uint32_t got  = m_gl.At(frame, x, y);
                        ++pixels[half];
                        for (int c = 0; c < 3; ++c) {
                            const int want = int(under[i] >> (16 - 8 * c) & 0xFF);
                            error[half] += std::abs(int(got >> (16 - 8 * c) & 0xFF) - want);
                            moved[half] += std::abs(int(top[i * 4 + c]) - int(src[i * 4 + c]));
                        }
                        alphaWrong += texels[(size_t(y) * CtDims(dest).x + x) * 4 + 3] != src[i * 4 + 3];
                    }
            ASSERT_GT(pixels[0], 0u);
            ASSERT_GT(pixels[1], 0u);
            for (uint32_t k = 0; k < 2; ++k)
                error[k] /= pixels[k] * 3.0, moved[k] /= pixels[k] * 3.0;
            EXPECT_GT(moved[0], 20.0) << "the top texels differ from the plain ones";
            EXPECT_LT(error[0], 6.0);
            EXPECT_LT(error[1], 1.5);
            if (masked) {
                EXPECT_EQ(alphaWrong, 0u) << "the destination keeps the plain source's alpha";
            }
        }
}
