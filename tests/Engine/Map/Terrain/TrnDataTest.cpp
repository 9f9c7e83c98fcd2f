/*
 * Checks the two stages that terrain data passes through: a bloat that expands stripped records,
 * and an import that builds a CTerrain from bloated ones. The reference is a generated
 * ContentTerrain, which is written as stripped or bloated bytes, run through one or both stages
 * and compared with what comes out. RoundTrip chains these steps, while Bloat and Imported feed
 * each stage from heap copies of exact size. Further tests read coded height chunks bit by bit,
 * feed malformed elements, follow the progress values, and compare light bytes with double maths
 * and with the update of a rectangle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "support/LogCapture.h"

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Map/Terrain/TrnBitStore.h"
#include "Engine/Map/Terrain/TrnCodec.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "content/ContentTerrain.h"

namespace {

// Exact-size heap copies, so that a read past the data trips the address sanitizer.
struct Exact {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t                   size;
    // An empty input still gets one allocated byte, but size stays 0, so the code under test sees
    // a real pointer with nothing to read. The copy is skipped then because the source pointer of
    // an empty vector may be null.
    explicit Exact(const uint8_t* data, size_t n) : bytes(new uint8_t[n ? n : 1]), size(uint32_t(n)) {
        if (n)
            std::memcpy(bytes.get(), data, n);
    }
    explicit Exact(const ContentBytes& b) : Exact(b.data(), b.size()) {}
};

Rect MapRect(const ContentTerrain& t) {
    return {t.x0, t.y0, t.x1, t.y1};
}

// Runs the converter on an exact-size copy that is gone when this returns, so the output is
// compared after its input has been freed.
bool Bloat(const ContentTerrain& t, const ContentBytes& stripped, TArray<uint8_t>* out) {
    Exact      in(stripped);
    MsProgress progress;
    return TerrainBloatRecords(MapRect(t), in.size, in.bytes.get(), &progress, out);
}

// Owns one imported terrain for the length of a test. The data and name buffers are locals of the
// constructor, so every later check runs after they are freed, and a pointer kept into them would
// show up under the address sanitizer. A failed import leaves terrain null, which the destructor
// skips.
struct Imported {
    CTerrain* terrain = nullptr;
    Imported(const ContentTerrain& t, const uint8_t* data, size_t size, uint32_t flags = 0,
             std::u16string deps = {}) {
        // An empty list stands for the terrain's own names, so a test can't pass a truly empty
        // list through here.
        if (deps.empty())
            deps = ContentTerrainDeps(t);
        Exact                        in(data, size);
        // Copied without the null that a u16string keeps behind its last character. The import has
        // only the count to tell it where the list ends, and a last name without its own
        // terminator really is cut off.
        std::unique_ptr<char16_t[]> names(new char16_t[deps.size()]);
        std::copy(deps.begin(), deps.end(), names.get());
        MsProgress progress;
        terrain = TerrainImport(MapRect(t), flags, in.size, in.bytes.get(), names.get(), uint32_t(deps.size()),
                                &progress);
    }
    ~Imported() {
        if (terrain)
            TerrainFree(terrain);
    }
};

// Every per-tile value, list and shadow of the import is the writer's.
void ExpectTerrain(const ContentTerrain& t, CTerrain* terrain) {
    // A failed ASSERT returns from this function alone; the calling test goes on after it.
    ASSERT_TRUE(terrain);
    TerrainMapData& m = terrain->mapMgr;
    ASSERT_EQ(m.dims, (TrnCoord{t.tilesX, t.tilesY}));
    // Mismatches are counted and checked once per kind, so a broken import reports a few failures
    // instead of one for each sample.
    uint32_t heightFaults = 0, idFaults = 0, variantFaults = 0;
    // Both loops run one past the tile count, since a map has one more sample than tiles each way.
    // For 96 x 64 tiles that is 97 x 65 samples, and sample x = 96 is compared with the writer's
    // column 95.
    for (uint32_t y = 0; y <= t.tilesY; ++y)
        for (uint32_t x = 0; x <= t.tilesX; ++x) {
            // The extra column and row repeat the last ones.
            size_t i = size_t(std::min(y, t.tilesY - 1)) * t.tilesX + std::min(x, t.tilesX - 1);
            heightFaults += m.heights.At(x, y) != float(t.heights[i]);
            idFaults += m.tileIds.At(x, y) != t.tileIds[i];
            // Variants are packed four tiles to a byte, two bits each, lowest bits first. Tile x =
            // 6 of row 0 sits in byte 1, shifted by 4. The extra column and row have no entry
            // here, hence the range test.
            if (x < t.tilesX && y < t.tilesY)
                variantFaults += (m.tileMap2[size_t(y) * t.tilesX / 4 + x / 4] >> (2 * (x % 4)) & 3) != t.variants[i];
        }
    EXPECT_EQ(heightFaults, 0u);
    EXPECT_EQ(idFaults, 0u);
    EXPECT_EQ(variantFaults, 0u);
    ASSERT_EQ(m.GetTileCount(), t.tileTypes.size());
    for (uint32_t i = 0; i < m.GetTileCount(); ++i) {
        EXPECT_EQ(m.tileBytes[i], t.tileTypes[i]);
        // Only the low seven bits of a surface value are kept. Tiles past the end of a shorter
        // surface list expect 0, so an empty list means 0 for all of them.
        EXPECT_EQ(m.tileInfo[i], i < t.tileSurfaces.size() ? t.tileSurfaces[i] & 0x7Fu : 0u);
    }
    ASSERT_EQ(m.shadows.chunks, t.Chunks());
    for (uint32_t c = 0; c < t.Chunks(); ++c) {
        const TerrainShadowRecord& r = m.shadows.records[c];
        // Without shadows the record of each chunk still exists, with a size of 0.
        if (!t.hasShadows) {
            EXPECT_EQ(r.size, 0u);
            continue;
        }
        // Fatal, because the comparison below reads r.size bytes from both buffers and would
        // overrun the shorter one.
        ASSERT_EQ(r.size, t.shadows[c].runs.size());
        EXPECT_EQ(std::memcmp(r.data, t.shadows[c].runs.data(), r.size), 0);
        EXPECT_EQ(std::memcmp(r.extra, t.shadows[c].mask, TRN_SHADOW_EXTRA_BYTES), 0);
        std::vector<uint8_t> image(TRN_SHADOW_BYTES);
        // Chunks are numbered row by row: at 96 tiles wide there are 3 to a row, so c = 4 is chunk
        // {1, 1}. Only the success of the decoding is checked, not the pixels.
        EXPECT_TRUE(TerrainMapDecodeShadow(&m.shadows, {c % (t.tilesX / 32), c / (t.tilesX / 32)}, t.tilesX / 32,
                                           image.data()));
    }
    // Chunk bounds over the 33 x 33 samples.
    for (uint32_t cy = 0; cy < t.tilesY / 32; ++cy)
        for (uint32_t cx = 0; cx < t.tilesX / 32; ++cx) {
            // Starting from the infinities lets the first sample replace both. Neighbouring chunks
            // share their border samples: chunk 0 covers 0 to 32 and chunk 1 covers 32 to 64. The
            // bounds are picked from stored heights, not computed, so they can be compared
            // exactly.
            float lo = INFINITY, hi = -INFINITY;
            for (uint32_t y = 32 * cy; y <= 32 * cy + 32; ++y)
                for (uint32_t x = 32 * cx; x <= 32 * cx + 32; ++x) {
                    lo = std::min(lo, m.heights.At(x, y));
                    hi = std::max(hi, m.heights.At(x, y));
                }
            EXPECT_EQ(m.chunkBounds[cy * (t.tilesX / 32) + cx].min, lo);
            EXPECT_EQ(m.chunkBounds[cy * (t.tilesX / 32) + cx].max, hi);
        }
    const TerrainTextureSet& tex = terrain->textures;
    EXPECT_FLOAT_EQ(tex.lightAngle, float(ContentTerrainLightAngle(t.angleCode)));
    // The multiplication repeats the 16-bit shade in both halves of the word: 0x0012 becomes
    // 0x00120012.
    EXPECT_EQ(tex.shadeColor, uint32_t(t.shade) * 0x10001u);
    // A code of 0 to 255 spans light levels of 0 to 2, with a floor of 0.01. Code 70 gives about
    // 0.549 and code 0 gives 0.01.
    EXPECT_FLOAT_EQ(tex.ambient, std::max(0.01f, float(t.ambientCode) * 2 / 255));
    EXPECT_FLOAT_EQ(tex.diffuse, std::max(0.01f, float(t.diffuseCode) * 2 / 255));
    // With no shine the strength falls back to 0 but the normal scale to 1.
    EXPECT_EQ(tex.shineStrength, t.hasShine ? t.shine[3] : 0.0f);
    EXPECT_EQ(tex.shineNormalScale, t.hasShine ? t.shine[0] : 1.0f);
    // The radius has a lower limit of 3 chunks: a view of 2 would become 3, while 11 stays 11.
    EXPECT_EQ(terrain->update.radius, std::max(3u, t.viewChunks));
    ASSERT_EQ(tex.tileNames.size(), t.tileNames.size());
    for (size_t i = 0; i < t.tileNames.size(); ++i)
        EXPECT_EQ(tex.tileNames[i], t.tileNames[i]);
    // The terrain's rectangle keeps the map's left and top edges.
    EXPECT_EQ(terrain->rect.x0, t.x0);
    EXPECT_EQ(terrain->rect.y1, t.y1);
    // The right edge follows from the tile count at 96 units a tile, not from the map's x1; 96
    // tiles reach 9216 units from the left.
    EXPECT_EQ(terrain->rect.x1, t.x0 + 96.0f * float(t.tilesX));
}

// The bloat's output is the writer's Bloated element, but for light bytes
// (float maths with a fast reciprocal root against the writer's doubles),
// which may be one step apart.
void ExpectBloatedAsWritten(const ContentTerrain& t, const TArray<uint8_t>& bloated) {
    ContentBytes         written;
    ContentTerrainLayout at;
    ContentTerrainWriteBloated(t, &written, &at);
    ASSERT_EQ(bloated.Count(), written.size());
    // The light bytes, one per tile, begin 5 bytes past the recorded offset. For 96 x 64 tiles
    // that is a window of 6144 bytes, and everything before and after it has to match exactly.
    size_t from = at.intensity + 5, to = from + size_t(t.tilesX) * t.tilesY;
    EXPECT_EQ(std::memcmp(bloated.Ptr(), written.data(), from), 0);
    EXPECT_EQ(std::memcmp(bloated.Ptr() + to, written.data() + to, written.size() - to), 0);
    uint32_t far = 0, off = 0;
    for (size_t i = from; i < to; ++i) {
        int d = int(bloated[uint32_t(i)]) - int(written[i]);
        // far counts differences of more than one step and decides the result. off counts every
        // difference, the far ones included, and is only printed on failure.
        far += d < -1 || d > 1;
        off += d != 0;
    }
    EXPECT_EQ(far, 0u) << off << " light bytes one step off";
}

// The bloated bytes are checked before they are imported, so a failure shows which of the two
// stages went wrong.
void RoundTrip(const ContentTerrain& t) {
    ContentBytes stripped;
    ContentTerrainWriteStripped(t, &stripped);
    TArray<uint8_t> bloated;
    ASSERT_TRUE(Bloat(t, stripped, &bloated));
    ExpectBloatedAsWritten(t, bloated);
    Imported imported(t, bloated.Ptr(), bloated.Count());
    ExpectTerrain(t, imported.terrain);
}

TEST(TrnData, HillsRoundTripThroughTheBloat) {
    ContentTerrain t;
    ContentRng     rng(4);
    ContentTerrainMake(rng, 96, 64, 9, &t);
    t.hasShine   = true;
    t.viewChunks = 11;
    t.shineName  = u"Terrain\\Shine.tex";
    // A bit-packed surface list of 3 values of 5 bits takes 4 body bytes.
    t.tileSurfaces = {17, 30, 9};
    ContentBytes stripped;
    ContentTerrainLayout at;
    ContentTerrainWriteStripped(t, &stripped, &at);
    // The variants start where the surface list ends, so the offsets give its size. The largest
    // value, 30, needs 5 bits; the 15 bits in all would fit in 2 bytes, so the 4 include padding.
    EXPECT_EQ(at.variants - at.tileSurfaces, 1u + 4u);
    TArray<uint8_t> bloated;
    ASSERT_TRUE(Bloat(t, stripped, &bloated));
    ExpectBloatedAsWritten(t, bloated);
    Imported imported(t, bloated.Ptr(), bloated.Count(), TERRAIN_FLAG_SHINE_DEP);
    ExpectTerrain(t, imported.terrain);
    EXPECT_EQ(imported.terrain->textures.shineName, t.shineName);
}

TEST(TrnData, RandomCoefficientsRoundTrip) {
    // Escapes in most chunks, block DC values over the whole signed 16-bit
    // range (width 16, base -32768) and chunks of a single detail symbol.
    ContentTerrain t;
    ContentRng     rng(9);
    ContentTerrainMake(rng, 64, 96, 4, &t);
    ContentTerrainRandomHeights(rng, &t);
    RoundTrip(t);
    // What the chunks' own headers and tables hold: chunk 0 a single code
    // (one count of one code), chunk 1 a DC base of -32768 with 16 bits and escapes.
    ContentBytes stripped;
    ContentTerrainLayout at;
    ContentTerrainWriteStripped(t, &stripped, &at);
    const uint8_t* chunk = stripped.data() + at.heights + 1;
    // Gathers one 32 x 32 chunk out of the row-by-row heights and encodes it alone, so its bytes
    // can be examined without finding where it starts in the stream.
    auto coded = [&](uint32_t cx, uint32_t cy) {
        int32_t heights[1024];
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                heights[y * 32 + x] = t.heights[size_t(32 * cy + y) * t.tilesX + 32 * cx + x];
        ContentBytes bytes;
        ContentTerrainEncodeChunk(heights, &bytes);
        return bytes;
    };
    ContentBytes flat = coded(0, 0), rough = coded(1, 0);
    EXPECT_EQ(std::memcmp(chunk, flat.data(), flat.size()), 0);
    TrnBitReader r;
    TrnBitReaderInit(&r, rough.data(), rough.data() + rough.size());
    // A base of -32768 reads back as 0x8000 in 16 unsigned bits. The width after it is stored less
    // one, so 4 bits can express 1 to 16.
    EXPECT_EQ(TrnBitRead(&r, 16), 0x8000u);
    EXPECT_EQ(TrnBitRead(&r, 4) + 1, 16u);
    // Skips the escape base (16 bits) and its width (4 bits). With the 20 bits already read this
    // makes 40, so the code table begins at byte 5, the same offset used for the flat chunk below.
    TrnBitRead(&r, 20);
    TrnHuffmanTable table;
    TrnHuffmanTableInit(&table, TRN_HEIGHT_SYMBOLS, TRN_HEIGHT_MAX_LENGTH);
    ASSERT_TRUE(TrnHuffmanTableRead(&table, &r, TRN_HEIGHT_COUNT_WIDTH));
    // find returns the end of the range when the symbol is absent, so being different from the end
    // proves that the escape has a code.
    EXPECT_NE(std::find(table.symbols, table.symbols + table.total, TRN_HEIGHT_ESCAPE), table.symbols + table.total);
    TrnBitReaderInit(&r, flat.data() + 5, flat.data() + flat.size());
    // The same table object is filled a second time, so the counts checked next must have replaced
    // those of the rough chunk.
    ASSERT_TRUE(TrnHuffmanTableRead(&table, &r, TRN_HEIGHT_COUNT_WIDTH));
    EXPECT_EQ(table.total, 1u);
    EXPECT_EQ(table.counts[1], 1u);
}

TEST(TrnData, StrippedWithoutShadowsOrListsBloatsToEmptyEntries) {
    ContentTerrain t;
    ContentTerrainSmall(&t);
    t.hasShadows = false;
    t.tileSurfaces.clear();  // one byte; bloats to a list of 0, padded to the tile count
    RoundTrip(t);
}

TEST(TrnData, BloatedElementsImport) {
    struct Case {
        const char* name;
        uint8_t     angle, ambient;
        uint32_t    tilesX;
        bool        shine;
    } cases[] = {
        {"pi/2 and no light level", 254, 0, 64, false},
        {"shine", 100, 70, 64, true},
        {"4096 tiles wide", 113, 70, 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentTerrain t;
        ContentRng     rng(2);
        ContentTerrainMake(rng, c.tilesX, 32, 3, &t);
        t.angleCode   = c.angle;
        t.ambientCode = c.ambient;
        t.hasShine    = c.shine;
        ContentBytes bloated;
        ContentTerrainWriteBloated(t, &bloated);
        Imported imported(t, bloated.data(), bloated.size());
        ExpectTerrain(t, imported.terrain);
        // ExpectTerrain allows a small rounding difference in the angle; here the result must be
        // exactly the float nearest to pi/2.
        if (c.angle == 254) {
            EXPECT_EQ(imported.terrain->textures.lightAngle, 1.5707963705062866f);
        }
    }
}

TEST(TrnData, DependencyNamesWithinTheList) {
    ContentTerrain t;
    ContentTerrainSmall(&t);
    ContentBytes bloated;
    ContentTerrainWriteBloated(t, &bloated);
    // Two names, then one cut by the list's end: the rest of the tiles get the solid tile.
    std::u16string deps = t.tileNames[0] + u'\0' + t.tileNames[1] + u'\0' + u"Cut";
    Imported imported(t, bloated.data(), bloated.size(), 0, deps);
    ASSERT_TRUE(imported.terrain);
    const auto& names = imported.terrain->textures.tileNames;
    // There is one name per tile type however short the dependency list is.
    ASSERT_EQ(names.size(), t.tileTypes.size());
    EXPECT_EQ(names[1], t.tileNames[1]);
    for (size_t i = 2; i < names.size(); ++i)
        EXPECT_EQ(names[i], u"SolidWhite");
}

TEST(TrnData, MalformedElementsFailWithoutATerrain) {
    for (uint32_t f = 0; f < CONTENT_TERRAIN_FAULTS; ++f) {
        auto fault = ContentTerrainFault(f);
        SCOPED_TRACE(g_contentTerrainFaultNames[f]);
        ContentTerrain t;
        // This terrain lends only its rectangle and dependency names; the data comes from the
        // malformed writer.
        ContentTerrainSmall(&t);
        ContentBytes bytes;
        ContentWriteTerrainMalformed(fault, &bytes);
        TArray<uint8_t> bloated;
        // Faults from this index on are in stripped data and have to pass the bloat first; the
        // ones before it are already bloated and go straight to the import.
        if (fault >= CONTENT_TERRAIN_FIRST_STRIPPED_FAULT) {
            // Only an empty tile-type list bloats; its import then fails.
            EXPECT_EQ(Bloat(t, bytes, &bloated), fault == CONTENT_TERRAIN_TILE_TYPES_EMPTY);
        } else {
            bloated.Add(bytes.data(), uint32_t(bytes.size()));
        }
        // Capturing starts after the bloat, so the count covers the import alone, which must
        // report its failure exactly once.
        LogCapture log;
        Imported   imported(t, bloated.Ptr(), bloated.Count());
        EXPECT_EQ(imported.terrain, nullptr);
        EXPECT_EQ(log.Count(u"Terrain: Failed to import data."), 1u);
    }
}

TEST(TrnData, ProgressClosesEveryPosition) {
    ContentTerrain t;
    ContentTerrainSmall(&t);
    ContentBytes stripped;
    ContentTerrainWriteStripped(t, &stripped);
    // Static so that the lambda can reach it without a capture, and cleared because it outlives a
    // single run of the test.
    static std::vector<float> seen;
    seen.clear();
    MsProgress      progress([](uint32_t, uint32_t, float v) { seen.push_back(v); });
    TArray<uint8_t> bloated;
    // Called directly because Bloat makes its own progress object, which nothing here could
    // observe.
    ASSERT_TRUE(TerrainBloatRecords(MapRect(t), uint32_t(stripped.size()), stripped.data(), &progress, &bloated));
    ASSERT_EQ(seen.size(), TRN_DATA_POSITIONS);
    EXPECT_NEAR(seen.back(), 0.92f, 1e-5f);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(TrnIntensity, FlatAndFacingAway) {
    float a = 40.0f * 3.14159265f / 180.0f;
    // A unit vector in the x-z plane, 40 degrees above the horizon.
    Vec3  light{std::cos(a), 0.0f, std::sin(a)};
    EXPECT_EQ(TerrainIntensitySample(0, 0, 0, 0, 0, light), 251);
    // Level ground gets the same light at any height, since only differences between neighbours
    // count.
    EXPECT_EQ(TerrainIntensitySample(500, 500, 500, 500, 500, light), 251);
    // Rising 200 units a tile towards the light: the ground faces away.
    EXPECT_EQ(TerrainIntensitySample(0, 0, 0, -200, 200, light), 0);
    // Falling towards the light: brighter than flat.
    EXPECT_GT(TerrainIntensitySample(0, 0, 0, 50, -50, light), 251);
    // Neighbours so far apart that the slope overflows: no light, not NaN.
    EXPECT_EQ(TerrainIntensitySample(-3e38f, 0, 0, 3e38f, 0, light), 0);
}

TEST(TrnIntensity, WithinAStepOfDoubleMaths) {
    ContentTerrain t;
    ContentRng     rng(12);
    ContentTerrainMake(rng, 64, 64, 3, &t);
    ContentTerrainRandomHeights(rng, &t);
    // Integer division brings the extremes of the signed 16-bit range down to about 512 either
    // way.
    for (int32_t& h : t.heights)
        h /= 64;  // slopes of every steepness, not only cliffs
    for (uint8_t code : {0, 60, 113, 200, 254}) {
        t.angleCode = code;
        std::vector<uint8_t> exact = ContentTerrainIntensity(t);
        ContentBytes         bloated;
        ContentTerrainLayout at;
        ContentTerrainWriteBloated(t, &bloated, &at);
        Vec3            light{std::cos(float(ContentTerrainLightAngle(code))), 0.0f,
                   std::sin(float(ContentTerrainLightAngle(code)))};
        TArray<uint8_t> built;
        TerrainIntensityBuild({64, 64}, light, bloated.data() + at.heights + 5, &built);
        ASSERT_EQ(built.Count(), exact.size());
        // built is ordered chunk by chunk, exact row by row. The loops walk in chunk order while i
        // counts up: tile (0, 1) is built[32] but exact[64], and tile (32, 0) is built[1024] but
        // exact[32].
        uint32_t far = 0, i = 0;
        for (uint32_t cy = 0; cy < 2; ++cy)
            for (uint32_t cx = 0; cx < 2; ++cx)
                for (uint32_t y = 32 * cy; y < 32 * cy + 32; ++y)
                    for (uint32_t x = 32 * cx; x < 32 * cx + 32; ++x, ++i)
                        far += std::abs(int(built[i]) - int(exact[y * 64 + x])) > 1;
        EXPECT_EQ(far, 0u) << int(code);
    }
}

TEST(TrnIntensity, UpdateRectMatchesTheBloat) {
    ContentTerrain t;
    ContentTerrainSmall(&t);
    ContentBytes bloated;
    ContentTerrainWriteBloated(t, &bloated);
    Imported imported(t, bloated.data(), bloated.size());
    ASSERT_TRUE(imported.terrain);
    TerrainMapData& m = imported.terrain->mapMgr;
    // The light bytes of the bloat's rule over the imported heights.
    TArray<uint8_t> heights, built;
    // Lays the imported heights out as the builder takes them: chunk by chunk, each a
    // little-endian 32-bit float. Row order would light the wrong neighbours.
    for (uint32_t cy = 0; cy < 2; ++cy)
        for (uint32_t cx = 0; cx < 2; ++cx)
            for (uint32_t y = 32 * cy; y < 32 * cy + 32; ++y)
                for (uint32_t x = 32 * cx; x < 32 * cx + 32; ++x) {
                    uint8_t* p = heights.New(4);
                    StoreLe32(p, std::bit_cast<uint32_t>(m.heights.At(x, y)));
                }
    TerrainIntensityBuild(m.dims, imported.terrain->textures.lightDirection, heights.Ptr(), &built);
    // Overwrites the light made by the import, which could otherwise hide an update that did
    // nothing. The update must then replace the fill across all 64 x 64 tiles, because the loops
    // below compare each one, this time exactly.
    TerrainMapFillIntensity(&m, 7);
    TerrainIntensityUpdateRect(imported.terrain, {0, 0, 100, 100});
    uint32_t i = 0, faults = 0;
    for (uint32_t cy = 0; cy < 2; ++cy)
        for (uint32_t cx = 0; cx < 2; ++cx)
            for (uint32_t y = 32 * cy; y < 32 * cy + 32; ++y)
                for (uint32_t x = 32 * cx; x < 32 * cx + 32; ++x)
                    faults += m.intensity.At(x, y) != built[i++];
    EXPECT_EQ(faults, 0u);
}

}  // namespace
