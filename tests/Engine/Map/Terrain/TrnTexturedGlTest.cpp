// A textured 2 x 2-chunk terrain drawn on llvmpipe through the GL ES back end:
// chunk (0, 0) at high detail (three atlas layers), the others at low detail
// (the blended ground), every chunk under its light map. The element is the
// content writer's, with two plain tile files (each quadrant one colour, the
// overlay tile's quadrants each one alpha), patches of the second type whose
// sides and corners draw the eight transitions of one corner or one side, and shadow from
// the shadow images and from the full-shadow mask. Each tile centre is
// compared with the CPU: libsquish's decode of the tile files' quadrants laid
// over each other by their alpha, times the light constant, then towards the
// shade colour by 255 minus the light (the map's intensity, 0 in shadow).
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTexFile.h"
#include "TrnScene.h"
#include "content/ContentTerrain.h"
#include "content/ContentTerrainTile.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

namespace {

constexpr uint32_t W = 576, H = 576;
constexpr uint32_t TILES = 64, CHUNKS = 2;
constexpr float    SIDE = TILES * 96.0f;
constexpr uint32_t CLEAR = 0xFF0000FF;

// Quadrant colours (5-6-5) of tile 0 (type 0) and tile 1 (type 1), and the
// alpha (4 bits) of tile 1's quadrants where it lies over tile 0. The colours
// are chosen so that the 5-6-5 blend of the low-detail ground stays close to
// the exact mix.
const uint16_t kColor[2][4] = {{0x4A69, 0xF5C0, 0x3BCF, 0xA5BF}, {0xC940, 0xD80A, 0xA11A, 0xB727}};
const uint8_t  kAlpha[4]    = {12, 9, 6, 3};

// Tile-id samples of tile 1 (inclusive), one patch per chunk.
struct Patch {
    uint32_t x0, y0, x1, y1;
};
const Patch kPatches[] = {{8, 8, 17, 17}, {40, 6, 49, 15}, {10, 42, 19, 51}, {44, 44, 53, 53}};

// Shadowed tiles (inclusive, the chunk's own coordinates), from the shadow
// image or from the full-shadow mask.
struct Shadow {
    uint32_t cx, cy, x0, y0, x1, y1;
    bool     mask;
};
const Shadow kShadows[] = {
    {0, 0, 12, 12, 25, 25, false},  // over the patch's corner and edges
    {1, 0, 2, 18, 9, 25, false},
    {0, 1, 20, 4, 27, 11, false},
    {1, 1, 16, 4, 23, 11, true},
};

// The quadrant of tile 1 that each one- or two-corner overlay group shows
// (bit c: corner c of the tile under tile 1).
int QuadrantOfMask(uint32_t mask) {
    switch (mask) {
        case 1: return 3;   // rotated
        case 2: return 1;
        case 3: return 0;   // rotated
        case 4: return 1;   // rotated
        case 5: return 2;
        case 8: return 3;
        case 10: return 2;  // rotated
        case 12: return 0;
        default: return -1;
    }
}

uint8_t Variant(uint32_t x, uint32_t y) {
    // Stored (1 to 3), in squares of 8 tiles that straddle the chunk edges.
    return uint8_t(1 + ((x + 4) / 8 + (y + 4) / 8) % 3);
}

// A 256 x 256 DXT3 picture of one opaque-or-alpha colour per quadrant.
ContentTileImage TileImage(const uint16_t colors[4], const uint8_t alphas[4]) {
    ContentTileImage image;
    image.levels.assign(1, std::vector<uint8_t>(size_t(64) * 64 * 16));
    for (uint32_t by = 0; by < 64; ++by)
        for (uint32_t bx = 0; bx < 64; ++bx) {
            uint8_t*       b = &image.levels[0][(size_t(by) * 64 + bx) * 16];
            const uint32_t q = (by / 32) * 2 + bx / 32;
            std::fill(b, b + 8, uint8_t(alphas[q] * 0x11));
            StoreLe16(b + 8, colors[q]);
            StoreLe16(b + 10, colors[q]);
            StoreLe32(b + 12, 0);
        }
    return image;
}

struct Rgb {
    double c[3];
};

// libsquish's colour (and alpha) of quadrant q's centre block.
Rgb Decoded(const ContentTileImage& image, uint32_t q, double* alpha) {
    const uint32_t bx = (q % 2) * 32 + 16, by = (q / 2) * 32 + 16;
    uint8_t        rgba[64];
    squish::Decompress(rgba, &image.levels[0][(size_t(by) * 64 + bx) * 16], squish::kDxt3);
    if (alpha)
        *alpha = rgba[3] / 255.0;
    return {{double(rgba[0]), double(rgba[1]), double(rgba[2])}};
}

Rgb OfArgb(uint32_t argb) {
    return {{double(argb >> 16 & 0xFF), double(argb >> 8 & 0xFF), double(argb & 0xFF)}};
}

double Distance(const Rgb& a, const Rgb& b) {
    return std::max({std::fabs(a.c[0] - b.c[0]), std::fabs(a.c[1] - b.c[1]), std::fabs(a.c[2] - b.c[2])});
}

class TrnTexturedGl : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        device = GrDeviceCreate(GR_INTERFACE_GLES, 0, nullptr);
        if (!device)
            GTEST_SKIP() << "no GL ES device on this machine";
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, int32_t(W));
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, int32_t(H));
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        quality = TerrainPrefGet(MAP_PREF_TEX_QUALITY);
        TerrainPrefSet(MAP_PREF_TEX_QUALITY, 2);  // high detail near the focus
    }
    void TearDown() override {
        if (!device)
            return;
        if (terrain)
            TerrainFree(terrain);
        TerrainPrefSet(MAP_PREF_TEX_QUALITY, quality);
        TerrainSetLodDistanceFactor(nullptr, 1.0f);
        GrDeviceClose(device);
        GrTransResetStacks();
    }

    // The element and its tile files; the terrain imported from them.
    void Import() {
        const uint8_t opaque[4] = {15, 15, 15, 15};
        images[0]               = TileImage(kColor[0], opaque);
        images[1]               = TileImage(kColor[1], kAlpha);
        ContentTerrain& t       = element;
        t.tilesX = t.tilesY = TILES;
        t.x1 = t.y1 = SIDE;
        t.angleCode   = 40;  // a low sun: flat ground at about two thirds of full light
        t.heights.assign(TILES * TILES, 0);
        t.tileIds.assign(TILES * TILES, 0);
        t.variants.resize(TILES * TILES);
        for (uint32_t y = 0; y < TILES; ++y)
            for (uint32_t x = 0; x < TILES; ++x)
                t.variants[y * TILES + x] = Variant(x, y);
        for (const Patch& p : kPatches)
            for (uint32_t y = p.y0; y <= p.y1; ++y)
                for (uint32_t x = p.x0; x <= p.x1; ++x)
                    t.tileIds[y * TILES + x] = 1;
        t.tileTypes    = {0, 1};
        t.tileSurfaces = {0, 0};
        for (uint32_t k = 0; k < 2; ++k) {
            ContentBytes bytes;
            ContentWriteAttxTile(images[k], &bytes);
            const std::string name = "ground" + std::to_string(k) + ".attx";
            std::ofstream(folder / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            t.tileNames.push_back(folder.PathW(name));
        }
        t.shadows.assign(CHUNKS * CHUNKS, {});
        for (uint32_t c = 0; c < CHUNKS * CHUNKS; ++c) {
            std::vector<uint8_t> image(size_t(CONTENT_TERRAIN_SHADOW_SIDE) * 34, 0);
            ContentTerrainShadow& s = t.shadows[c];
            for (const Shadow& d : kShadows) {
                if (d.cy * CHUNKS + d.cx != c)
                    continue;
                for (uint32_t ty = d.y0; ty <= d.y1; ++ty)
                    for (uint32_t tx = d.x0; tx <= d.x1; ++tx) {
                        if (d.mask) {
                            s.mask[ty * 4 + tx / 8] |= uint8_t(0x80 >> (tx % 8));
                            continue;
                        }
                        for (uint32_t row = 8 + 8 * ty; row < 16 + 8 * ty; ++row)
                            image[row * 34 + 1 + tx] = 0xFF;
                    }
            }
            ContentTerrainRunCode(image.data(), CONTENT_TERRAIN_SHADOW_SIDE, 34, CONTENT_TERRAIN_SHADOW_SIDE,
                                  &s.runs);
        }
        ContentBytes bytes;
        ContentTerrainWriteBloated(t, &bytes);
        const std::u16string deps = ContentTerrainDeps(t);
        MsProgress           progress;
        terrain = TerrainImport(Rect{0, 0, SIDE, SIDE}, 0, uint32_t(bytes.size()), bytes.data(), deps.data(),
                                uint32_t(deps.size()), &progress);
    }

    bool Shadowed(uint32_t x, uint32_t y) const {
        for (const Shadow& d : kShadows)
            if (x / 32 == d.cx && y / 32 == d.cy && x % 32 >= d.x0 && x % 32 <= d.x1 && y % 32 >= d.y0 &&
                y % 32 <= d.y1)
                return true;
        return false;
    }
    // The tile and its eight neighbours are all in shadow or all in light.
    bool EvenlyLit(uint32_t x, uint32_t y) const {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = int(x) + dx, ny = int(y) + dy;
                if (nx >= 0 && ny >= 0 && nx < int(TILES) && ny < int(TILES) &&
                    Shadowed(uint32_t(nx), uint32_t(ny)) != Shadowed(x, y))
                    return false;
            }
        return true;
    }
    uint8_t TileId(uint32_t x, uint32_t y) const {
        return element.tileIds[std::min(y, TILES - 1) * TILES + std::min(x, TILES - 1)];
    }
    // The ground of tile (x, y) from the decoded tile files; *mask the overlay's corners.
    Rgb Ground(uint32_t x, uint32_t y, uint32_t* mask) const {
        const uint8_t ids[4] = {TileId(x, y), TileId(x + 1, y), TileId(x, y + 1), TileId(x + 1, y + 1)};
        *mask                = 0;
        for (uint32_t c = 0; c < 4; ++c)
            *mask |= uint32_t(ids[c]) << c;
        const uint32_t v = Variant(x, y);
        if (*mask == 0 || *mask == 15)
            return Decoded(images[ids[0]], v, nullptr);
        const int q = QuadrantOfMask(*mask);
        EXPECT_GE(q, 0) << "mask " << *mask;
        double    a     = 0;
        const Rgb base  = Decoded(images[0], v, nullptr);
        const Rgb over  = Decoded(images[1], uint32_t(q), &a);
        Rgb       mixed;
        for (uint32_t c = 0; c < 3; ++c)
            mixed.c[c] = base.c[c] * (1 - a) + over.c[c] * a;
        return mixed;
    }

    // Imported, chunk (0, 0) at high detail near the focus and the others one
    // level down, every task run; the light constants set.
    void Prepare() {
        LogCapture log;
        Import();
        ASSERT_TRUE(terrain);
        EXPECT_EQ(log.Count(u"Bloating terrain texture"), 2u);
        TerrainSetLodDistanceFactor(terrain, 0.5f);
        TerrainSetRadius(&terrain->update, 3 * 3072.0f);
        const Vec3 focus{200, SIDE - 200, 0};
        TerrainUpdate(terrain, focus, focus, 0);
        TrnRunAll(terrain);
        // The ambient and diffuse light as the world map's environment sets them.
        TerrainSetLightConstants(0xFF606060, 1.0f, 0xFFA08060, 1.0f, Vec3{0, 0, 1});
        const uint16_t s = uint16_t(terrain->textures.shadeColor);
        shade = {{double((s >> 11) << 3 | s >> 13), double((s >> 5 & 63) << 2 | (s >> 9 & 3)),
                  double((s & 31) << 3 | (s >> 2 & 7))}};
    }

    // Every chunk's model, straight down from high above the middle, north up.
    std::vector<uint32_t> Draw() {
        std::vector<HGrModel> models;
        ChunkIter             it;
        for (ChunkIterInit(&terrain->chunkMgr, terrain->update.active, &it); !it.Done(); it.Next()) {
            TerrainChunk* c = ChunkIterGet(it);
            EXPECT_TRUE(c && c->model && c->texture);
            if (!c || !c->model)
                continue;
            const bool high = c->x == 0 && c->y == 0;
            EXPECT_EQ(c->FlagTest(CHUNK_FLAG_MODEL_HIGH), high) << c->x << "," << c->y;
            EXPECT_EQ(c->textureLevel, high ? 0 : 1) << c->x << "," << c->y;
            models.push_back(c->model);
        }
        EXPECT_EQ(models.size(), CHUNKS * CHUNKS);
        GrTransResetStacks();
        const Rect window{-3200, -3200, 3200, 3200};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 20000);
        const Vec3 eye{SIDE / 2, SIDE / 2, -20000}, target{SIDE / 2, SIDE / 2, 0}, up{0, 1, 0};
        GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        std::vector<uint32_t> frame = TrnDrawModels(device, models, W, H, CLEAR);
        GrDeviceEndFrame(device);
        return frame;
    }

    // The pixel under a point of the ground, and where it is.
    static uint32_t PixelAt(const std::vector<uint32_t>& frame, float wx, float wy, int* px = nullptr,
                            int* py = nullptr) {
        double p[3] = {0, 0, 0};  // a failed projection reads the corner, not garbage
        EXPECT_TRUE(TrnProjector(W, H).Project(Vec3{wx, wy, 0}, p));
        const int x = std::clamp(int(p[0]), 0, int(W) - 1), y = std::clamp(int(p[1]), 0, int(H) - 1);
        if (px)
            *px = x, *py = y;
        return frame[size_t(y) * W + size_t(x)];
    }
    // The light byte of tile (x, y): the map's intensity, 0 in shadow.
    double Light(uint32_t x, uint32_t y) const {
        // Flat ground: the four corners share one intensity.
        const uint8_t i00 = terrain->mapMgr.intensity.At(x, y);
        EXPECT_EQ(terrain->mapMgr.intensity.At(x + 1, y + 1), i00);
        return Shadowed(x, y) ? 0.0 : double(i00);
    }

    struct Stats {
        uint32_t           compared[2] = {0, 0}, off = 0, shadowed = 0;
        double             worst = 0;
        std::set<uint32_t> masks[2];  // transitions seen, [high detail]
    };
    // Every evenly lit tile centre that `use` keeps against want(x, y, ground).
    template <class Want, class Use>
    Stats CompareTiles(const std::vector<uint32_t>& frame, Want want, Use use) const {
        Stats st;
        for (uint32_t y = 0; y < TILES; ++y)
            for (uint32_t x = 0; x < TILES; ++x) {
                if (!EvenlyLit(x, y) || !use(x, y))
                    continue;
                uint32_t     mask = 0;
                const Rgb    w    = want(x, y, Ground(x, y, &mask));
                const Rgb    got  = OfArgb(PixelAt(frame, 96.0f * (float(x) + 0.5f), SIDE - 96.0f * (float(y) + 0.5f)));
                const bool   high = x < 32 && y < 32;
                const double d    = Distance(got, w);
                st.worst          = std::max(st.worst, d);
                if (d > 6.0 && ++st.off <= 10)
                    ADD_FAILURE() << "tile " << x << "," << y << (high ? " high" : " low") << " mask " << mask
                                  << ": got " << got.c[0] << " " << got.c[1] << " " << got.c[2] << ", want " << w.c[0]
                                  << " " << w.c[1] << " " << w.c[2];
                ++st.compared[high];
                st.shadowed += Shadowed(x, y);
                if (mask && mask != 15)
                    st.masks[high].insert(mask);
            }
        return st;
    }

    HGrDevice        device  = nullptr;
    CTerrain*        terrain = nullptr;
    uint32_t         quality = 0;
    TempFolder       folder;
    ContentTerrain   element;
    ContentTileImage images[2];
    Rgb              shade{};
};

// lightDiffusePlusAmbient of the constants that Prepare sets.
const Rgb kLight = {{std::min(1.0, (0xA0 + 0x60) / 255.0), (0x80 + 0x60) / 255.0, (0x60 + 0x60) / 255.0}};

TEST_F(TrnTexturedGl, TileCentresMatchTheCompositeUnderTheLightMap) {
    Prepare();
    ASSERT_TRUE(terrain);
    const std::vector<uint32_t> frame = Draw();
    const Stats st = CompareTiles(frame, [&](uint32_t x, uint32_t y, const Rgb& ground) {
        const double l = Light(x, y) / 255;
        Rgb          out;
        for (uint32_t c = 0; c < 3; ++c)
            out.c[c] = std::min(255.0, ground.c[c] * kLight.c[c]) * l + shade.c[c] * (1 - l);
        return out;
    }, [](uint32_t, uint32_t) { return true; });
    EXPECT_EQ(st.off, 0u) << "worst " << st.worst;
    EXPECT_GT(st.compared[1], 700u);
    EXPECT_GT(st.compared[0], 2000u);
    EXPECT_GT(st.shadowed, 100u);
    // Every transition of one and two corners at both detail classes.
    EXPECT_EQ(st.masks[0].size(), 8u);
    EXPECT_EQ(st.masks[1].size(), 8u);

    // Across the edges of the high-detail chunk, where the ground and the
    // light are the same on both sides: no step between neighbouring pixels.
    uint32_t rows     = 0;
    double   steepest = 0;
    for (uint32_t k = 0; k < 32; ++k)
        for (bool across : {false, true}) {
            // across: the edge x = 32 at tile row k; otherwise the edge y = 32 at tile column k.
            const uint32_t ax = across ? 31 : k, ay = across ? k : 31, bx = across ? 32 : k, by = across ? k : 32;
            uint32_t       ma = 0, mb = 0;
            if (!EvenlyLit(ax, ay) || !EvenlyLit(bx, by) || Shadowed(ax, ay) != Shadowed(bx, by) ||
                Distance(Ground(ax, ay, &ma), Ground(bx, by, &mb)) > 0)
                continue;
            int ex = 0, ey = 0;
            PixelAt(frame, across ? 3072.0f : 96.0f * (float(k) + 0.5f),
                    across ? SIDE - 96.0f * (float(k) + 0.5f) : SIDE - 3072.0f, &ex, &ey);
            for (int s = -3; s < 3; ++s) {
                const int x0 = across ? ex + s : ex, y0 = across ? ey : ey + s;
                const int x1 = across ? x0 + 1 : x0, y1 = across ? y0 : y0 + 1;
                steepest     = std::max(steepest, Distance(OfArgb(frame[size_t(y0) * W + size_t(x0)]),
                                                           OfArgb(frame[size_t(y1) * W + size_t(x1)])));
            }
            ++rows;
        }
    EXPECT_GT(rows, 40u);
    EXPECT_LE(steepest, 8.0);

    // The plain tile files were bloated and written back.
    for (uint32_t k = 0; k < 2; ++k) {
        const std::string name = "ground" + std::to_string(k) + ".attx";
        EXPECT_TRUE(WaitUntil([&] {
            std::ifstream        in(folder / name, std::ios::binary);
            std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            uint32_t             offset = 0;
            return TerrainTileIsBloated(bytes.data(), uint32_t(bytes.size()), &offset);
        }));
    }
}

// The other display modes and the alternative materials rebuild every
// chunk's material and draw what they name: the ground under the overlay
// picture stretched over the whole terrain, the ground unlit, the light maps
// alone (over white, or as grey light), the ground without the light constant.
TEST_F(TrnTexturedGl, DisplayModesDrawTheirLayers) {
    Prepare();
    ASSERT_TRUE(terrain);
    // Half-transparent quadrants of 32 x 32 texels, one per chunk.
    const uint32_t quadrant[4] = {0x80C03070, 0x8030C0A0, 0x80F0F020, 0x802040E0};
    const Coord2u  dims{64, 64};
    ImgBits        bits = GrImageAlloc(GR_FORMAT_ARGB_8888, &dims, 1, nullptr);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            StoreLe32(bits[0] + (y * 64 + x) * 4, quadrant[(y / 32) * 2 + x / 32]);
    HGrTexture overlay = GrTextureCreate(bits, GR_FORMAT_ARGB_8888, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    TerrainSetOverlayTexture(terrain, overlay);
    HandleClose(HandleRecOf(overlay));
    struct Case {
        uint32_t mode, alt;
    };
    for (const Case& k : {Case{1, 0}, Case{3, 0}, Case{4, 0}, Case{0, 1}, Case{4, 1}}) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " alternative " << k.alt);
        TerrainTexturesSetAltMaterials(terrain, k.alt);
        TerrainSetDisplayMode(terrain, k.mode);
        TrnRunAll(terrain);
        const std::vector<uint32_t> frame = Draw();
        const Stats                 st    = CompareTiles(
            frame,
            [&](uint32_t x, uint32_t y, const Rgb& ground) {
                const uint32_t o = quadrant[(y / 32) * 2 + x / 32];
                const double   l = Light(x, y) / 255, a = (o >> 24) / 255.0;
                Rgb            out;
                for (uint32_t c = 0; c < 3; ++c) {
                    // Mode 4 over white, its alternative as grey light; mode 0's alternative at full light.
                    const double lit = k.mode == 4 ? 255 : ground.c[c], dark = k.mode == 4 && k.alt ? 0 : shade.c[c];
                    out.c[c]         = k.mode == 1   ? ground.c[c] * (1 - a) + OfArgb(o).c[c] * a
                                       : k.mode == 3 ? ground.c[c]
                                                     : lit * l + dark * (1 - l);
                }
                return out;
            },
            // The overlay's texels blend next to the chunk edges.
            [&](uint32_t x, uint32_t y) {
                return k.mode != 1 || (x % 32 > 1 && x % 32 < 30 && y % 32 > 1 && y % 32 < 30);
            });
        EXPECT_EQ(st.off, 0u) << "worst " << st.worst;
        EXPECT_GT(st.compared[0] + st.compared[1], 2500u);
    }
}

}  // namespace
