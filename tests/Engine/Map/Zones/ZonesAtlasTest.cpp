// The ground-cover atlas packing: the size rules, the budget, and on random
// sets of sizes a packing that never overlaps, stays inside and is never
// larger than the power-of-two square stb_rect_pack needs for the same set.
#include <gtest/gtest.h>

#include <squish.h>

#include <random>
#include <vector>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTex2dData.h"
#include "Engine/Map/Zones/ZonesPriv.h"
#include "Engine/Model/ModelMemoryArchive.h"
#include "Engine/Model/ModelRecord.h"
#include "content/Content.h"
#include "content/ContentZones.h"
#include "support/LogCapture.h"
#include "support/MapArchive.h"
#include "support/TempFolder.h"
#include "support/ZonesSample.h"

namespace {

// places[i] is the top left corner of sizes[i], in the caller's order and not in the order of
// packing; atlas is width, then height.
struct ZatPacked {
    std::vector<std::array<uint32_t, 2>> places;
    uint32_t                             atlas[2] = {};
};

ZatPacked ZatPack(const std::vector<std::array<uint32_t, 2>>& sizes) {
    ZatPacked out;
    // The filler is 57005, far beyond the 2048 texel budget, so a place the packer left unwritten
    // fails the inside check and cannot pass for a real one.
    out.places.assign(sizes.size(), {0xDEAD, 0xDEAD});
    // The casts rely on std::array<uint32_t, 2> having the layout of uint32_t[2], which lets both
    // vectors pass as plain arrays of pairs without a copy.
    IZones::ZoneAtlasPack(uint32_t(sizes.size()), reinterpret_cast<const uint32_t(*)[2]>(sizes.data()),
                          reinterpret_cast<uint32_t(*)[2]>(out.places.data()), out.atlas);
    return out;
}

// The size a texture occupies: a size outside the rules is an 8 x 8 slot.
std::array<uint32_t, 2> ZatSlot(std::array<uint32_t, 2> s) {
    const uint32_t w = s[0], h = s[1];
    // The mask test is zero for powers of two: 24 & 23 is 16, so 24 is refused. It lets 0 through
    // as well, which the lower bound of 8 below catches.
    const bool pow2 = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
    // What remains is square or exactly twice as wide as high, from 8 to 512 a side. 64 x 8 fails
    // because 64 is more than 16.
    if (!pow2 || w > 512 || h > 512 || w < 8 || h < 8 || h > w || w > 2 * h)
        return {8, 8};
    return s;
}

// Inside the atlas, and no two slots share a texel.
void ZatExpectDisjoint(const std::vector<std::array<uint32_t, 2>>& sizes, const ZatPacked& p) {
    for (size_t i = 0; i < sizes.size(); ++i) {
        const auto a = ZatSlot(sizes[i]);
        EXPECT_LE(p.places[i][0] + a[0], p.atlas[0]) << i;
        EXPECT_LE(p.places[i][1] + a[1], p.atlas[1]) << i;
        // Comparing with earlier slots alone visits each pair once and never sets a slot against
        // itself.
        for (size_t j = 0; j < i; ++j) {
            const auto b       = ZatSlot(sizes[j]);
            // Two rectangles are apart if one ends before the other starts on either axis. The
            // ends are exclusive, so slots that touch pass: one at 0 that is 8 wide and one at 8
            // do not overlap.
            const bool apart = p.places[i][0] + a[0] <= p.places[j][0] || p.places[j][0] + b[0] <= p.places[i][0] ||
                               p.places[i][1] + a[1] <= p.places[j][1] || p.places[j][1] + b[1] <= p.places[i][1];
            EXPECT_TRUE(apart) << i << " overlaps " << j;
        }
    }
}

// Doubles the side from 8 until stb_rect_pack places the whole set, and returns that square's area
// as an upper limit for our packer. Going up in doublings means that the first success is the
// smallest power-of-two square this packer manages.
uint64_t ZatStbSquareArea(const std::vector<std::array<uint32_t, 2>>& sizes) {
    for (int side = 8;; side *= 2) {
        // One node per texel of width, the amount stb_rect_pack asks for if it is not to round
        // widths up. Nodes and rectangles are built anew for each side, since a failed attempt
        // leaves them changed.
        std::vector<stbrp_node> nodes(side);
        std::vector<stbrp_rect> rects(sizes.size());
        for (size_t i = 0; i < sizes.size(); ++i) {
            // Uses the slot and not the raw size, so both packers are given the same work.
            const auto s = ZatSlot(sizes[i]);
            rects[i]     = {int(i), stbrp_coord(s[0]), stbrp_coord(s[1]), 0, 0, 0};
        }
        stbrp_context ctx;
        stbrp_init_target(&ctx, side, side, nodes.data(), side);
        if (stbrp_pack_rects(&ctx, rects.data(), int(rects.size())))
            return uint64_t(side) * side;
    }
}

} // namespace

TEST(ZonesAtlas, PacksTheBudgetCases) {
    {
        // No sizes is a valid call and yields a 0 x 0 atlas, not the smallest slot.
        const ZatPacked p = ZatPack({});
        EXPECT_EQ(p.atlas[0], 0u);
        EXPECT_EQ(p.atlas[1], 0u);
    }
    {
        // One 16 x 8 above two 8 x 8 side by side; the later 8 x 8 goes first.
        const ZatPacked p = ZatPack({{16, 8}, {8, 8}, {8, 8}});
        EXPECT_EQ(p.atlas[0], 16u);
        EXPECT_EQ(p.atlas[1], 16u);
        EXPECT_EQ(p.places[0], (std::array<uint32_t, 2>{0, 8}));
        EXPECT_EQ(p.places[1], (std::array<uint32_t, 2>{8, 0}));
        EXPECT_EQ(p.places[2], (std::array<uint32_t, 2>{0, 0}));
    }
    {
        // Exactly the budget: four by four slots of 512 fill 2048 x 2048 with no texel spare, and
        // nothing may be logged.
        const std::vector<std::array<uint32_t, 2>> sixteen(16, {512, 512});
        LogCapture      log;
        const ZatPacked p = ZatPack(sixteen);
        EXPECT_EQ(p.atlas[0], 2048u);
        EXPECT_EQ(p.atlas[1], 2048u);
        EXPECT_TRUE(log.lines.empty());
        ZatExpectDisjoint(sixteen, p);
    }
    {
        // One slot over the budget. The atlas stays at its full size and every place falls back to
        // the origin, so the slots lie on top of each other and the disjoint check is left out
        // here.
        const std::vector<std::array<uint32_t, 2>> seventeen(17, {512, 512});
        LogCapture      log;
        const ZatPacked p = ZatPack(seventeen);
        EXPECT_EQ(log.Count(u"Maximum groundcover texture budget exceeded"), 1u);
        EXPECT_EQ(p.atlas[0], 2048u);
        EXPECT_EQ(p.atlas[1], 2048u);
        for (const auto& place : p.places)
            EXPECT_EQ(place, (std::array<uint32_t, 2>{0, 0}));
    }
}

TEST(ZonesAtlas, SizesOutsideTheRulesCountAsEightByEight) {
    struct Case {
        std::vector<std::array<uint32_t, 2>> sizes;
        uint32_t                             w, h;
    };
    // The mixed row shows that unusable sizes still take room: five 8 x 8 slots do not fit in 16 x
    // 16, which holds four, so the atlas is 32 x 16. In the last row 32 x 32 is already full, and
    // the small slot doubles the width to 64.
    const Case cases[] = {
        {{{16, 8}}, 16, 8},
        {{{8, 8}}, 8, 8},
        {{{1024, 1024}}, 8, 8},
        {{{8, 16}}, 8, 8},     // taller than wide
        {{{64, 8}}, 8, 8},     // more than twice as wide
        {{{4, 4}}, 8, 8},
        {{{24, 16}}, 8, 8},    // no class has this size
        {{{1024, 1024}, {8, 16}, {4, 4}, {64, 8}, {24, 16}}, 32, 16},
        {{{512, 256}}, 512, 256},
        {{{32, 32}, {8, 8}}, 64, 32},
    };
    for (const Case& c : cases) {
        const ZatPacked p = ZatPack(c.sizes);
        EXPECT_EQ(p.atlas[0], c.w) << c.sizes.size() << " first " << c.sizes[0][0];
        EXPECT_EQ(p.atlas[1], c.h) << c.sizes.size() << " first " << c.sizes[0][0];
        ZatExpectDisjoint(c.sizes, p);
    }
}

TEST(ZonesAtlas, RandomSetsNeverOverlapAndAreNoLargerThanStbRectPacksSquare) {
    // A fixed seed, with the raw generator and % instead of a distribution, gives the same sets on
    // every standard library, so a failing round can be repeated.
    std::mt19937 rng(111);
    for (int round = 0; round < 300; ++round) {
        const uint32_t count = 1 + rng() % 60;
        std::vector<std::array<uint32_t, 2>> sizes(count);
        for (auto& s : sizes) {
            // About one size in twenty is drawn freely, to mix 8 x 8 fallback slots in with the
            // proper classes.
            if (rng() % 20 == 0) {
                s = {uint32_t(rng() % 700), uint32_t(rng() % 700)};  // mostly outside the rules
                continue;
            }
            // Small classes far more often than large ones, up to 256 x 256.
            const uint32_t a = uint32_t(rng() % 11), b = uint32_t(rng() % 11);
            // The lower of two draws leans to small class numbers: of 121 equally likely pairs 21
            // give class 0 and one gives class 10. Even 60 textures of 256 x 256 come to 3932160
            // texels, under the 4194304 of the budget.
            const uint32_t c = std::min(a, b);
            IZones::ZoneAtlasSize(c, s.data());
        }
        const ZatPacked p = ZatPack(sizes);
        ASSERT_GT(p.atlas[0], 0u);
        ZatExpectDisjoint(sizes, p);
        // Multiplied in 64 bits. The atlas may be wider than high, so areas are compared and not
        // sides.
        EXPECT_LE(uint64_t(p.atlas[0]) * p.atlas[1], ZatStbSquareArea(sizes)) << "round " << round;
        // The pair checks do not stop the test themselves; leaving at the first bad round keeps
        // its messages from being buried under those of later rounds.
        if (HasFailure())
            break;
    }
}

// The set's finest models (a 64 x 32 tuft and a 32 x 32 clover) are not in
// the model module here: each is a white quad in its own place of the atlas.
TEST(ZonesAtlas, MissingModelsShowAsWhiteQuadsInTheirPlaces) {
    CZones* zones = ZonesImportSample();
    ASSERT_TRUE(zones);
    const IZones::CZoneMap& m = zones->map;
    ASSERT_TRUE(m.atlas);
    EXPECT_EQ(m.atlasSize[0], 64u);
    EXPECT_EQ(m.atlasSize[1], 64u);
    ASSERT_EQ(m.clusterTextures.size(), 3u);
    // Entry 0 has no geometry; the models start at index 1, which is why the loops below run from
    // 1 and look up their sizes with k - 1.
    EXPECT_EQ(m.clusterTextures[0].geoset, nullptr);

    // Run before the view is taken, so that the bits read below include the texture's
    // modifications.
    IGrTextureRunModifications(static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(m.atlas)->m_data), true);
    const GrTexture2dView view = GrTexture2dGetView(m.atlas);
    ASSERT_TRUE(view.hasBits);
    ASSERT_EQ(view.format, GR_FORMAT_DXT3);
    // DXT3 stores 4 x 4 texels in 16 bytes, and 64 texels make 16 blocks a row. Texel (37, 10) is
    // in block 2 * 16 + 9 = 41, at byte 656, and is entry 2 * 4 + 1 = 9 within it. libsquish
    // writes RGBA bytes, which are put together as ARGB.
    auto texel = [&](uint32_t x, uint32_t y) {
        uint8_t rgba[64];
        squish::Decompress(rgba, view.bits[0] + (size_t(y / 4) * (64 / 4) + x / 4) * 16, squish::kDxt3);
        const uint8_t* p = rgba + 4 * ((y % 4) * 4 + x % 4);
        return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    const uint32_t sizes[2][2] = {{64, 32}, {32, 32}};
    // Marks the texels claimed so far: a second claim is an overlap, and what is unmarked at the
    // end must be blank.
    std::vector<bool> white(64 * 64, false);
    for (uint32_t k = 1; k <= 2; ++k) {
        const IZones::ClusterPart& part = m.clusterTextures[k];
        ASSERT_TRUE(part.geoset);
        EXPECT_EQ(IGrGeosetGetVertexCount(IGrGeosetFromHandle(part.geoset)), 4u);
        EXPECT_EQ(part.flags, 0u);
        // Element 0 of the x row and element 1 of the y row scale the model's 0 to 1 coordinates
        // to its part of the atlas, and element 2 is the offset. 32 of 64 texels is 0.5, exact in
        // a float, so equality is fair.
        EXPECT_EQ(part.xTextureTransform[0] * 64, float(sizes[k - 1][0]));
        EXPECT_EQ(part.yTextureTransform[1] * 64, float(sizes[k - 1][1]));
        // Zero cross terms: the texture is not turned or skewed, which the upright rectangle
        // walked below depends on.
        EXPECT_EQ(part.xTextureTransform[1], 0.0f);
        EXPECT_EQ(part.yTextureTransform[0], 0.0f);
        const uint32_t x0 = uint32_t(part.xTextureTransform[2] * 64), y0 = uint32_t(part.yTextureTransform[2] * 64);
        for (uint32_t y = y0; y < y0 + sizes[k - 1][1]; ++y)
            for (uint32_t x = x0; x < x0 + sizes[k - 1][0]; ++x) {
                // The bounds are asserted before white is indexed, since a wrong offset would
                // otherwise read and write outside the vector.
                ASSERT_LT(x, 64u);
                ASSERT_LT(y, 64u);
                EXPECT_FALSE(white[y * 64 + x]) << "model " << k << " overlaps at " << x << ", " << y;
                white[y * 64 + x] = true;
                ASSERT_EQ(texel(x, y), 0xFFFFFFFFu) << "model " << k << " at " << x << ", " << y;
            }
    }
    // The quarter no model uses stays blank.
    for (uint32_t y = 0; y < 64; ++y) {
        // The two models cover 64 * 32 + 32 * 32 = 3072 of the 4096 texels, which leaves 1024 to
        // be checked here.
        for (uint32_t x = 0; x < 64; ++x) {
            if (!white[y * 64 + x]) {
                ASSERT_NE(texel(x, y), 0xFFFFFFFFu) << x << ", " << y;
            }
        }
    }
    ZonesDestroy(zones);
}

namespace {

// Texel (x, y) of a DXT texture's top level, decoded by libsquish, as ARGB.
uint32_t ZatTexel(const GrTexture2dView& v, uint32_t x, uint32_t y) {
    // Anything that is neither DXT1 nor DXT3 is decoded as DXT5, so the caller must pass a DXT
    // view that has bits.
    const int      flag  = v.format == GR_FORMAT_DXT1 ? squish::kDxt1 : v.format == GR_FORMAT_DXT3 ? squish::kDxt3
                                                                                                   : squish::kDxt5;
    // A DXT1 block is 8 bytes because it has no separate alpha part; the other two formats add 8
    // bytes of alpha.
    const uint32_t bytes = v.format == GR_FORMAT_DXT1 ? 8 : 16;
    uint8_t        rgba[64];
    squish::Decompress(rgba, v.bits[0] + (size_t(y / 4) * (v.dims.x / 4) + x / 4) * bytes, flag);
    const uint8_t* p = rgba + 4 * ((y % 4) * 4 + x % 4);
    return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// Runs the texture's modifications before taking the view, in that order, so the bits are up to
// date. The cast is right for 2D textures alone.
GrTexture2dView ZatView(HGrTexture texture) {
    IGrTextureRunModifications(static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(texture)->m_data), true);
    return GrTexture2dGetView(texture);
}

} // namespace

// The set's map's tufts and pebbles with their models and textures served
// (the models expanded from the set's files, the textures in the archive):
// each model's own texture lies at its place in the atlas, texel for texel
// after decoding both with libsquish (alpha to the atlas's four bits).
TEST(ZonesAtlas, TheSetsCoverBringsItsTexturesToTheirPlaces) {
    // Declared before the archive, so it is destroyed after it, and the folder outlives the file
    // kept inside.
    TempFolder         dir;
    MapArchive         files(dir / "Kv.dat");
    ModelMemoryArchive models;
    // In the order of the cluster entries: entry k is compared with textureBases[k - 1], so
    // swapping these two would compare the tuft with the rock.
    const uint32_t     textureBases[2] = {0x2011, 0x2010};  // the tuft's leaf, the pebble's rock
    for (uint32_t base : {CONTENT_MAP_COVER_TUFT_BASE, CONTENT_MAP_COVER_PEBBLE_BASE, textureBases[0], textureBases[1]}) {
        ContentBytes bytes;
        ContentWriteFile(*ContentFind(base), CONTENT_DEFAULT_SEED, &bytes);
        // Textures go to the archive on disk and models to the one in memory. Both must be filled
        // before the import below, which looks them up while it builds the atlas.
        if (base == textureBases[0] || base == textureBases[1])
            files.Write(ContentFileIdOf(base), 0, bytes);
        else
            models.Expand(ContentFileIdOf(base), bytes);
    }
    LogCapture log;
    CZones*    zones = ZonesImportSetMap();
    ASSERT_TRUE(zones);
    const IZones::CZoneMap& m = zones->map;
    ASSERT_TRUE(m.atlas);
    ASSERT_EQ(m.clusterTextures.size(), 3u);
    const GrTexture2dView atlas = ZatView(m.atlas);
    ASSERT_TRUE(atlas.hasBits);
    ASSERT_EQ(atlas.format, GR_FORMAT_DXT3);
    for (uint32_t k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        const IZones::ClusterPart& part = m.clusterTextures[k];
        ASSERT_TRUE(part.geoset);
        EXPECT_EQ(IGrGeosetGetVertexCount(IGrGeosetFromHandle(part.geoset)), 8u);  // the prism, not the quad
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(ContentFileIdOf(textureBases[k - 1]), name);
        // Loads the texture a second time on its own, as the reference for what should be at the
        // model's place.
        HGrTexture            source = GrTextureCreateFromFile(name, 2);
        ASSERT_TRUE(source);
        const GrTexture2dView view = ZatView(source);
        ASSERT_TRUE(view.hasBits);
        // Scale times atlas size gives back the texture's own size, so it was placed at full
        // resolution and texels can be compared one to one.
        EXPECT_EQ(part.xTextureTransform[0] * float(atlas.dims.x), float(view.dims.x));
        EXPECT_EQ(part.yTextureTransform[1] * float(atlas.dims.y), float(view.dims.y));
        const uint32_t x0 = uint32_t(part.xTextureTransform[2] * float(atlas.dims.x));
        const uint32_t y0 = uint32_t(part.yTextureTransform[2] * float(atlas.dims.y));
        // Differences are counted and reported once for each model, where a check on every texel
        // could print thousands of lines.
        uint32_t       wrong = 0;
        for (uint32_t y = 0; y < view.dims.y; ++y)
            for (uint32_t x = 0; x < view.dims.x; ++x) {
                const uint32_t a = ZatTexel(atlas, x0 + x, y0 + y), b = ZatTexel(view, x, y);
                // Four-bit alpha has steps of 17, so rounding to the nearest moves a value by at
                // most 8: 25 becomes 17. Colour has to match exactly, but just where the source's
                // alpha is at least 128.
                const int      da = std::abs(int(a >> 24) - int(b >> 24));
                // A transparent texel's colour is no colour.
                if (da > 8 || ((b >> 24) >= 128 && (a & 0xFFFFFF) != (b & 0xFFFFFF)))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0u) << "of " << view.dims.x * view.dims.y;
        // Closes the reference texture loaded in this pass; the atlas belongs to the zones and
        // goes with them.
        HandleClose(HandleRecOf(source));
    }
    ZonesDestroy(zones);
    // Comes after the zones are destroyed, so that models they no longer need can be purged, and
    // while the memory archive is still in scope.
    ModelPurgeUnused();
}
