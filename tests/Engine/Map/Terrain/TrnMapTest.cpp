/*
 * Checks a terrain's map data: bounds of the grid iterators, height copies, tile lookups, chunk
 * boxes, the shadow records and their byte stream, the two-bit tile map, and the task step that
 * decodes a chunk's shadow. The tests that need a terrain build a small one and write straight
 * into its map data before calling the functions under test. Stream readers get truncated input as
 * well as whole input, and must leave the caller's cursor where it was when they fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/LogCapture.h"

#include "Engine/Map/Terrain/TrnCodec.h"
#include "Engine/Map/Terrain/TrnPriv.h"

namespace {

// Owns a terrain for the length of one test. The default size is 64 by 32 tiles of 96 units, which
// makes two chunks of 32 by 32 tiles side by side.
struct Made {
    CTerrain* terrain;
    explicit Made(float w = 64 * 96, float h = 32 * 96) : terrain(TerrainCreate({0, 0, w, h}, 0)) {}
    ~Made() { TerrainFree(terrain); }
};

TEST(TrnMapDeathTest, IteratorsTakeTheLastVertexOnly) {
    Made m;
    TerrainMapData& map = m.terrain->mapMgr;
    // Heights belong to vertices, so each axis has one more than it has tiles. The value y * 100 +
    // x names its vertex, as x stays below 100.
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            map.heights.At(x, y) = float(y * 100 + x);
    TTileGridIter<float> it;
    // The far edges are exclusive: x1 = 65 and y1 = 33 reach the last vertices, 64 and 32. One
    // more on either axis trips the assertions below.
    TerrainMapHeightIter(&it, m.terrain, {60, 30, 65, 33});
    for (uint32_t y = 30; y < 33; ++y)
        for (uint32_t x = 60; x < 65; ++x, TileGridIterNext(&it))
            ASSERT_EQ(*it.cell, float(y * 100 + x));
    EXPECT_TRUE(it.Done());
    EXPECT_DEATH(TerrainMapHeightIter(&it, m.terrain, {0, 0, 66, 1}), "rect.x1 <= terrain->dims.x \\+ 1");
    TTileGridIter<uint8_t> tiles;
    EXPECT_DEATH(TerrainMapTileIter(&tiles, m.terrain, {0, 0, 1, 34}), "rect.y1 <= terrain->dims.y \\+ 1");
    EXPECT_DEATH(TerrainMapTileIter(&tiles, m.terrain, {2, 0, 1, 1}), "rect.x0 <= rect.x1");

    TArray<float> copy;
    TrnCoord      dims;
    // The copy holds one height per tile and drops the last vertex row and column, so its rows are
    // 64 long: index 64 is vertex (0, 1), which holds 100.
    TerrainMapCopyHeights(m.terrain, &dims, &copy);
    ASSERT_EQ(dims, (TrnCoord{64, 32}));
    ASSERT_EQ(copy.Count(), 64u * 32u);
    EXPECT_EQ(copy[31 * 64 + 63], 3163.0f);
    EXPECT_EQ(copy[64], 100.0f);
}

TEST(TrnMapDeathTest, AFreshTerrainHasOneTileAndOneSharedEmptyShadow) {
    Made            m;
    TerrainMapData& map = m.terrain->mapMgr;
    uint32_t        count;
    const uint32_t* table = TerrainMapGetTileTable(m.terrain, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(TerrainMapGetTileInfo(m.terrain, {63, 31}), 0u);
    map.tileIds.At(5, 6) = 1;  // the tile count
    EXPECT_DEATH(TerrainMapGetTileInfo(m.terrain, {5, 6}), "tileId < terrain->mapMgr.GetTileCount\\(\\)");

    ASSERT_EQ(map.shadows.chunks, 2u);
    for (uint32_t c = 0; c < 2; ++c) {
        EXPECT_EQ(map.shadows.records[c].size, 544u);
        EXPECT_EQ(map.shadows.records[c].data, map.shadows.records[0].data);
        // The fill is not zero, so the zeros counted below must come from the decoder.
        std::vector<uint8_t> image(TRN_SHADOW_BYTES, 0xAA);
        EXPECT_TRUE(TerrainMapDecodeShadow(&map.shadows, {c, 0}, 2, image.data()));
        EXPECT_EQ(std::count(image.begin(), image.end(), 0), ptrdiff_t(TRN_SHADOW_BYTES));
    }
    TerrainBox box;
    // Bounds are indexed by chunk, and chunk (1, 0) starts 32 tiles in, at 32 * 96 = 3072.
    map.chunkBounds[1] = {-5, 7};
    TerrainMapGetChunkBox(m.terrain, {1, 0}, &box);
    EXPECT_EQ(box.x0, 3072.0f);
    EXPECT_EQ(box.x1, 6144.0f);
    EXPECT_EQ(box.y0, 0.0f);
    EXPECT_EQ(box.y1, 3072.0f);
    EXPECT_EQ(box.min, -5.0f);
    EXPECT_EQ(box.max, 7.0f);
}

TEST(TrnMap, ShadowRecordsReadBackAndRefuseWhatDoesNotFit) {
    TerrainShadows written;
    TerrainShadowsInit(&written, 3);
    const uint8_t runs[] = {1, 2, 3, 4, 5};
    written.m_shadowData.Add(runs, 5);
    // The records point into the shared byte pool, so they are set after the bytes are added.
    // Record 1 stays empty and record 2 takes the last two bytes, which gives 5 + 0 + 2 = 7 bytes
    // of runs in the stream.
    written.records[0] = {5, written.m_shadowData.Ptr(), written.records[0].extra};
    written.records[2] = {2, written.m_shadowData.Ptr() + 3, written.records[2].extra};
    for (uint32_t i = 0; i < 3 * TRN_SHADOW_EXTRA_BYTES; ++i)
        written.extra[i] = uint8_t(i * 7);
    TArray<uint8_t> bytes;
    TerrainMapWriteShadows(&written, &bytes);
    ASSERT_EQ(bytes.Count(), 3 * (4 + TRN_SHADOW_EXTRA_BYTES) + 7);

    // Every cut of the stream fails and leaves the records as they were; the
    // whole stream reads back.
    for (uint32_t cut = 0; cut <= bytes.Count(); ++cut) {
        SCOPED_TRACE(cut);
        // The block ends where the cut stream ends, so a memory checker can notice a read beyond
        // it.
        auto copy = std::make_unique<uint8_t[]>(cut ? cut : 1);
        std::memcpy(copy.get(), bytes.Ptr(), cut);
        TerrainShadows read;
        TerrainShadowsInit(&read, 3);
        // Gives the records a known size of 544, by which a failed read can be seen to have
        // changed nothing.
        TerrainMapInitShadows(&read);
        const uint8_t* cursor = copy.get();
        bool           ok     = TerrainMapReadShadows(&read, &cursor, copy.get() + cut);
        ASSERT_EQ(ok, cut == bytes.Count());
        for (uint32_t c = 0; c < 3; ++c) {
            const TerrainShadowRecord& r = read.records[c];
            if (!ok) {
                EXPECT_EQ(r.size, 544u);
                continue;
            }
            ASSERT_EQ(r.size, written.records[c].size);
            EXPECT_TRUE(!r.size || !std::memcmp(r.data, written.records[c].data, r.size));
            EXPECT_EQ(std::memcmp(r.extra, written.records[c].extra, TRN_SHADOW_EXTRA_BYTES), 0);
        }
        EXPECT_EQ(cursor, ok ? copy.get() + cut : copy.get());
        TerrainShadowsFree(&read);
    }
    // A size word past the end, and a size that wraps a 32-bit sum.
    for (uint32_t size : {0x7FFFFFFFu, 0xFFFFFFFFu}) {
        TArray<uint8_t> bad = bytes;
        // Overwrites the first size word, low byte first. With 0xFFFFFFFF, adding the 2 bytes of
        // record 2 would wrap to 1 in 32 bits and seem to fit.
        for (uint32_t b = 0; b < 4; ++b)
            bad[b] = uint8_t(size >> (8 * b));
        TerrainShadows read;
        TerrainShadowsInit(&read, 3);
        const uint8_t* cursor = bad.Ptr();
        EXPECT_FALSE(TerrainMapReadShadows(&read, &cursor, bad.Ptr() + bad.Count()));
        TerrainShadowsFree(&read);
    }
    TerrainShadowsFree(&written);
}

TEST(TrnMap, Unswizzle2BitPlacesBlocksSideBySide) {
    Made            m;
    TerrainMapData& map = m.terrain->mapMgr;
    // Two bits per tile, so four tiles to a byte and 512 bytes in all.
    std::vector<uint8_t> stored(64 * 32 / 4);
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = uint8_t(i * 13 + 1);
    for (size_t cut : {stored.size() - 1, size_t(0)}) {
        auto           copy   = std::make_unique<uint8_t[]>(cut ? cut : 1);
        const uint8_t* cursor = copy.get();
        std::memcpy(copy.get(), stored.data(), cut);
        EXPECT_FALSE(TerrainMapUnswizzle2Bit(&map, &cursor, copy.get() + cut));
        EXPECT_EQ(cursor, copy.get());
    }
    auto copy = std::make_unique<uint8_t[]>(stored.size());
    std::memcpy(copy.get(), stored.data(), stored.size());
    const uint8_t* cursor = copy.get();
    ASSERT_TRUE(TerrainMapUnswizzle2Bit(&map, &cursor, copy.get() + stored.size()));
    EXPECT_EQ(cursor, copy.get() + stored.size());
    // A stored block covers 32 by 32 tiles as 32 rows of 8 bytes, 256 bytes in all, while a map
    // row runs across both blocks. For row 1, b = 9, map byte 25 comes from stored byte 256 + 8 +
    // 1 = 265.
    for (uint32_t row = 0; row < 32; ++row)
        for (uint32_t b = 0; b < 16; ++b)
            ASSERT_EQ(map.tileMap2[row * 16 + b], stored[(b / 8) * 256 + row * 8 + b % 8]) << row << " " << b;
}

TEST(TrnShadowStep, DecodesTheChunksShadowOrClearsIt) {
    Made m;
    TerrainUpdate(m.terrain, {100, 100, 0}, {100, 100, 50}, 0);
    ITerrain::TextureTask task{};
    task.chunk = {1, 0};
    task.phase = 1;
    task.state = 9;
    ASSERT_TRUE(ChunkGet(&m.terrain->chunkMgr, task.chunk));
    // The step costs 300, so with 299 left it must refuse and keep the phase for a later try.
    int64_t budget = 299;
    EXPECT_FALSE(TerrainShadowStep(m.terrain, &task, &budget));
    EXPECT_EQ(task.phase, 1u);

    // A chunk with a row of shadow, one with runs that do not decode.
    std::vector<uint8_t> image(TRN_SHADOW_BYTES, 0), runs(600);
    // A row is 272 pixels of one bit, or 34 bytes, so this fills row 100.
    std::fill(image.begin() + 34 * 100, image.begin() + 34 * 101, uint8_t(0xFF));
    size_t size;
    ASSERT_TRUE(TrnCodecShadowCompress(image.data(), 272, 34, 272, runs.data(), runs.size(), &size));
    TerrainShadows& shadows = m.terrain->mapMgr.shadows;
    shadows.records[1].data = runs.data();
    shadows.records[1].size = uint32_t(size);
    const uint8_t cut[]     = {255, 17};
    shadows.records[0]      = {2, cut, shadows.records[0].extra};
    struct Case {
        TrnCoord chunk;
        bool     decodes;
    } cases[] = {{{1, 0}, true}, {{0, 0}, false}};
    // Runs that fail to decode still finish the step: the cost is charged and the phase moves on,
    // but the image is cleared and one line is logged.
    for (auto c : cases) {
        LogCapture log;
        task.chunk = c.chunk;
        task.phase = 1;
        budget     = 1000;
        m.terrain->textures.shadowImage.assign(TRN_SHADOW_BYTES, 0xAA);
        EXPECT_TRUE(TerrainShadowStep(m.terrain, &task, &budget));
        EXPECT_EQ(budget, 700);
        EXPECT_EQ(task.phase, 2u);
        EXPECT_EQ(task.state, 0u);
        EXPECT_EQ(m.terrain->textures.shadowImage, c.decodes ? image : std::vector<uint8_t>(TRN_SHADOW_BYTES, 0));
        EXPECT_EQ(log.Count(u"Shadow decompression failure"), c.decodes ? 0u : 1u);
    }
    // Points the records back at the empty shadow, because the local buffers they borrow are
    // destroyed before the terrain, which was declared first.
    TerrainMapInitShadows(&shadows);
}

}  // namespace
