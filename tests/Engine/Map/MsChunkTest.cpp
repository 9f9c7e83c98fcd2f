/*
 * Pins down the byte format of map chunks and the arithmetic of nested progress ranges. The read
 * tests hand a cursor and an end pointer to the chunk functions, then check both the result and
 * how far the cursor moved, since it can move on failure too. The write test appends tags with
 * placeholder sizes and patches them once the payload is in place. The progress test collects
 * callback values in file-level globals, so the counter must be reset before use.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Map/MsChunk.h"

namespace {

TEST(MsChunk, ChunkIds) {
    EXPECT_EQ(MapChunkId(MAP_ELEMENT_TERRAIN, MAP_CHUNK_DATA, MAP_STAGE_BLOAT), 0x20000002u);
    EXPECT_EQ(MapChunkId(MAP_ELEMENT_TERRAIN, MAP_CHUNK_DEPENDENCIES, MAP_STAGE_BLOAT), 0x21000002u);
    EXPECT_EQ(MapChunkId(MAP_ELEMENT_PATH, MAP_CHUNK_DATA, MAP_STAGE_STRIP), 0x10000008u);
}

TEST(MsChunk, ReadTag) {
    struct Case {
        MapStage             stage;
        std::vector<uint8_t> bytes;
        bool                 ok;
        // Bytes consumed, even on failure: a complete header is passed over when its tag or size
        // is rejected, while a short one leaves the cursor at 0.
        ptrdiff_t            advanced;
        uint32_t             size;
    } cases[] = {
        {MAP_STAGE_BLOAT, {7, 3, 0, 0, 0, 1, 2, 3}, true, 5, 3},
        {MAP_STAGE_BLOAT, {7, 4, 0, 0, 0, 1, 2, 3}, false, 5, 4},  // size past the end
        {MAP_STAGE_BLOAT, {8, 0, 0, 0, 0}, false, 5, 0},           // another tag
        {MAP_STAGE_BLOAT, {7, 0, 0, 0}, false, 0, 0},              // short header
        {MAP_STAGE_RAW, {7, 0, 0, 0, 0}, true, 5, 0},
        {MAP_STAGE_STRIP, {7, 9}, true, 1, 0},
        {MAP_STAGE_STRIP, {6}, false, 1, 0},
        {MAP_STAGE_STRIP, {}, false, 0, 0},
    };
    for (const Case& c : cases) {
        const uint8_t* cursor = c.bytes.data();
        uint32_t       size   = 0;
        // Strip headers are a lone tag byte with no size, so null is passed and size keeps its
        // initial 0.
        bool ok = MsChunkReadTag(c.stage, &cursor, c.bytes.data() + c.bytes.size(), 7,
                                 c.stage == MAP_STAGE_STRIP ? nullptr : &size);
        EXPECT_EQ(ok, c.ok) << c.bytes.size();
        EXPECT_EQ(cursor - c.bytes.data(), c.advanced);
        EXPECT_EQ(size, c.size);
    }
}

TEST(MsChunk, SkipAndHeader) {
    std::vector<uint8_t> bytes = {9, 2, 0, 0, 0, 1, 2, 4, 9, 0, 0, 0};
    const uint8_t*       cursor = bytes.data();
    const uint8_t*       end    = bytes.data() + bytes.size();
    EXPECT_TRUE(MsChunkSkip(MAP_STAGE_BLOAT, &cursor, end));
    EXPECT_EQ(cursor - bytes.data(), 7);
    uint32_t tag, size;
    // Five bytes remain, a full header claiming 9 payload bytes with none left, so the read fails
    // yet still fills in tag.
    EXPECT_FALSE(MsChunkReadHeader(MAP_STAGE_BLOAT, &cursor, end, &tag, &size));
    EXPECT_EQ(tag, 4u);
    cursor = bytes.data() + 7;
    EXPECT_FALSE(MsChunkSkip(MAP_STAGE_BLOAT, &cursor, end));
    EXPECT_LE(cursor, end);
}

TEST(MsChunk, WriteAndPatchNested) {
    TArray<uint8_t> buffer;
    uint32_t        outer, inner;
    MsChunkWriteTag(MAP_STAGE_BLOAT, 8, 0, &outer, &buffer);
    MsChunkWriteTag(MAP_STAGE_BLOAT, 2, 0, &inner, &buffer);
    for (int i = 0; i < 12; ++i)
        buffer.Add(uint8_t(i));
    // Size is what follows the four-byte field: 22 - 6 - 4 = 12 here, and 22 - 1 - 4 = 17 for
    // outer.
    MsChunkPatchSize(MAP_STAGE_BLOAT, inner, &buffer);
    MsChunkPatchSize(MAP_STAGE_BLOAT, outer, &buffer);
    EXPECT_EQ(outer, 1u);
    EXPECT_EQ(inner, 6u);
    EXPECT_EQ(buffer[6], 12);
    EXPECT_EQ(buffer[1], 17);  // the inner header and its payload
    // Only the tag byte is appended; the size 99 is not stored.
    MsChunkWriteTag(MAP_STAGE_STRIP, 255, 99, nullptr, &buffer);
    EXPECT_EQ(buffer.Count(), 23u);
    EXPECT_EQ(buffer[22], 255);
}

float g_reported[8];
int   g_reports;

void RecordSample(uint32_t zero, uint32_t user, float value) {
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(user, 5u);
    g_reported[g_reports++ % 8] = value;
}

TEST(MsProgress, NestedRanges) {
    g_reports = 0;
    MsProgress progress(RecordSample, 5);
    progress.Push(0.5f);
    progress.Pop();
    progress.Push(0.5f);
    // Popping this gives 0.5 + 0.5 / 3, about 0.667; popping its parent then completes the range
    // at 1.0.
    progress.Push(1.0f / 3);  // a third of {0.5, 1.0}
    progress.Pop();
    EXPECT_FLOAT_EQ(progress.Value(), 0.5f + 1.0f / 6);
    progress.Pop();
    ASSERT_EQ(g_reports, 3);
    EXPECT_FLOAT_EQ(g_reported[0], 0.5f);
    EXPECT_FLOAT_EQ(g_reported[2], 1.0f);
    EXPECT_EQ(progress.Depth(), 1u);
    progress.Set(0);
    EXPECT_FLOAT_EQ(g_reported[3], 0.0f);
}

}  // namespace
