/*
 * Tests the bloat, which turns a stripped chunk plus a world's terrain into a full path chunk.
 * StrippedOf writes the small input chunk, BloatOver runs the bloat on it, and Bloated walks the
 * resulting records to find the payloads the checksum covers. On top of these the tests check that
 * equal input gives equal bytes, that damaged input fails with a log line, and that the built
 * planes agree with the flood they come from. The last check repeats the flood separately and
 * compares it with random points and with the tile map.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "Base/Rtl/Crc.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathFlood.h"
#include "Engine/Map/Path/PathLocate.h"
#include "content/ContentPath.h"
#include "content/ContentPathWorld.h"
#include "support/LogCapture.h"

namespace {

constexpr MapStage BLOAT = MAP_STAGE_BLOAT;

// The bloat of stripped bytes over the world, with one obstacle placement.
bool BloatOver(const ContentPathWorld& w, const ContentBytes& bytes, uint32_t word, TArray<uint8_t>* out) {
    // The input keeps pointers to the caller's bytes and to the local placement array, so both
    // have to live until PathBloat returns. The result is false when the bloat fails, and callers
    // must look at it before reading out.
    PathBloatInput in = w.BloatInput(bytes.data(), bytes.size());
    in.buildWord      = word;
    PathObstaclePlacement placements[] = {{{w.x0 + 500, w.y0 + 700}, 40}};
    in.placements     = placements;
    in.placementCount = 1;
    MsProgress progress;
    return PathBloat(in, &progress, out);
}

// Writes only the rectangle, the start points and the expected checksum; the bloat compares that
// checksum with the one of its own result to set the mismatch byte.
ContentBytes StrippedOf(const ContentPathWorld& w, uint32_t expected) {
    ContentPathMap strip;
    strip.x0 = w.x0, strip.y0 = w.y0, strip.x1 = w.x1, strip.y1 = w.y1;
    for (Vec2 p : w.starts)
        strip.startPoints.push_back({p.x, p.y});
    strip.expectedChecksum = expected;
    ContentBytes bytes;
    ContentPathWriteStripped(strip, &bytes);
    return bytes;
}

// Runs one bloat and indexes its output. The maps and obstacles pointers point into out, so they
// hold only as long as out is neither changed nor freed; after a failed bloat they stay null.
struct Bloated {
    TArray<uint8_t> out;
    bool            ok = false;
    // The payloads of records 8 and 13 and the mismatch byte.
    const uint8_t*  maps = nullptr;
    uint32_t        mapsBytes = 0;
    const uint8_t*  obstacles = nullptr;
    uint32_t        obstaclesBytes = 0;
    // Starts at 0xFF, neither of the two valid values, so an output without a checksum record
    // cannot pass for a match or a mismatch.
    uint8_t         mismatch = 0xFF;

    Bloated(const ContentPathWorld& w, uint32_t expected, uint32_t word = 0) {
        ok = BloatOver(w, StrippedOf(w, expected), word, &out);
        if (!ok)
            return;
        const uint8_t* p   = out.Ptr() + PATH_HEADER_BYTES;
        const uint8_t* end = out.Term();
        uint32_t       tag, size;
        // Reading a record header moves p to the payload; adding size at the end of the loop body
        // moves it on to the next header. The walk stops when no further header can be read.
        while (MsChunkReadHeader(BLOAT, &p, end, &tag, &size)) {
            if (tag == PATH_REC_MAPS) {
                maps      = p;
                mapsBytes = size;
            } else if (tag == PATH_REC_OBSTACLES) {
                obstacles      = p;
                obstaclesBytes = size;
            } else if (tag == PATH_REC_CHECKSUM) {
                // The payload is a four-byte checksum followed by the mismatch byte, hence offset
                // 4.
                mismatch = p[4];
            }
            p += size;
        }
    }
    // The CRCs of the two payloads are computed separately, each from 0, and joined by exclusive
    // or. Both pointers must be set, so call it only after a bloat that worked.
    uint32_t Checksum(CrcPath path) const {
        return CrcComputePath(path, 0, maps, mapsBytes) ^
               CrcComputePath(path, 0, obstacles, obstaclesBytes);
    }
};

ContentPathWorld World(uint32_t seed, uint32_t tilesX, uint32_t tilesY, uint32_t props) {
    ContentRng       rng(seed);
    ContentPathWorld world;
    ContentPathWorldMake(rng, tilesX, tilesY, 3, props, &world);
    return world;
}

TEST(PathBloat, SameInputSameBytesAndChecksum) {
    ContentPathWorld world = World(5, 64, 48, 6);
    Bloated          first(world, 0);
    ASSERT_TRUE(first.ok);
    ASSERT_TRUE(first.maps && first.obstacles);
    Bloated again(world, 0);
    ASSERT_EQ(first.out.Count(), again.out.Count());
    EXPECT_EQ(0, std::memcmp(first.out.Ptr(), again.out.Ptr(), first.out.Count()));
    // The checksum is the same whichever way the processor computes CRCs.
    uint32_t checksum = first.Checksum(CRC_PATH_TABLE);
    for (uint32_t path = 0; path < CRC_PATHS; ++path) {
        if (CrcPathAvailable(CrcPath(path))) {
            EXPECT_EQ(first.Checksum(CrcPath(path)), checksum) << path;
        }
    }
    // The chunk was written with expected checksum 0, so the mismatch byte is 1 unless the
    // computed checksum happens to be 0 as well.
    EXPECT_EQ(first.mismatch, checksum != 0);
    // Every build of this input, Debug or Release, writes these bytes.
    EXPECT_EQ(checksum, 0x2C9AE6C3u);

    // A stripped chunk that carries the earlier build's checksum matches.
    Bloated matching(world, checksum);
    ASSERT_TRUE(matching.ok);
    EXPECT_EQ(matching.mismatch, 0);
    // A changed terrain does not.
    ContentPathWorld changed = world;
    // One height in the middle of the array is enough: the ground there moves by 300, the built
    // planes change, and the old checksum no longer fits.
    changed.heights[changed.heights.size() / 2 + 7] -= 300;
    Bloated differs(changed, checksum);
    ASSERT_TRUE(differs.ok);
    EXPECT_EQ(differs.mismatch, 1);
}

// A stripped chunk damaged in each of the bloat's reads fails it with one
// line naming the read; the chunk as written bloats without a line. Layout:
// magic, version byte, sequence, tag 7 and its count and points, tag 14 and
// its value and spare byte, tag 255.
TEST(PathBloat, DamagedStrippedChunksFailWithALineNamingTheRead) {
    const ContentPathWorld world = World(5, 16, 12, 1);
    const ContentBytes     good  = StrippedOf(world, 0x12345678);
    // Four bytes of magic, one of version and four of sequence put tag 7 at offset 9; its two-byte
    // count ends at 11, and the points of eight bytes each start at 12. After them come tag 14,
    // its four-byte value, the spare byte and tag 255, seven bytes in all.
    const size_t           at14  = 12 + 8 * world.starts.size();
    ASSERT_EQ(good.size(), at14 + 7);
    ASSERT_EQ(good[at14], 14);
    struct Case {
        const char*     name;
        size_t          keep;  // bytes kept
        size_t          at;    // a byte set to value (past keep: none)
        uint8_t         value;
        const char16_t* line;
    } cases[] = {
        {"whole", good.size(), SIZE_MAX, 0, nullptr},
        {"eight bytes", 8, SIZE_MAX, 0, u"(short header)"},
        {"magic", good.size(), 0, 0x4D, u"(header)"},
        {"version 11", good.size(), 4, 11, u"(header)"},
        {"points under tag 8", good.size(), 9, 8, u"(start points)"},
        {"count beyond the data", good.size(), 11, 0xFF, u"(start points)"},
        {"cut before tag 14", at14, SIZE_MAX, 0, u"(checksum)"},
        {"checksum without its spare byte", at14 + 5, SIZE_MAX, 0, u"(checksum)"},
        {"checksum under tag 15", good.size(), at14, 15, u"(checksum)"},
        {"no end", good.size() - 1, SIZE_MAX, 0, u"(end)"},
        {"end under tag 254", good.size(), good.size() - 1, 254, u"(end)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentBytes bytes(good.begin(), good.begin() + ptrdiff_t(c.keep));
        // SIZE_MAX lies past every kept length, so cases with it only cut the chunk and change no
        // byte.
        if (c.at < bytes.size())
            bytes[c.at] = c.value;
        LogCapture      log;
        TArray<uint8_t> out;
        EXPECT_EQ(BloatOver(world, bytes, 0, &out), c.line == nullptr);
        if (c.line) {
            EXPECT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.Count(u"Path: corrupt stripped chunk "), 1u);
            EXPECT_EQ(log.Count(c.line), 1u);
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
    }
}

// Whether every cell of the tiles within two of the point's tile is flooded
// (all = true) or none is (all = false).
bool Around(const PathFloodGrid& g, Vec2 p, bool all) {
    // Tiles are 96 units wide; columns count east from x0, and rows count down from y1, the north
    // edge, which is why y is subtracted.
    int tx = int(std::floor((double(p.x) - g.x0) / 96)), ty = int(std::floor((g.y1 - p.y) / 96));
    for (int y = ty - 2; y <= ty + 2; ++y)
        for (int x = tx - 2; x <= tx + 2; ++x) {
            if (x < 0 || y < 0 || x >= int(g.w) || y >= int(g.h)) {
                // A tile off the grid counts as not flooded: it rules out all = true but does not
                // disturb all = false.
                if (all)
                    return false;
                continue;
            }
            // Each tile has two cells, stored side by side, so a row takes 2 * w entries. A
            // neighbourhood that is partly flooded gives false for both values of all, and callers
            // then check nothing there.
            for (int k = 0; k < 2; ++k)
                if (bool(g.cells[size_t(y) * 2 * g.w + 2 * x + k].flags & FLOOD_FLOODED) != all)
                    return false;
        }
    return true;
}

TEST(PathBloat, BuiltPlanesCoverTheFloodAndLocateLikeBruteForce) {
    // Seed 22 also runs with another build word, and the flood below must get the same word as the
    // bloat or the two would describe different ground.
    for (uint32_t seed : {21u, 22u}) {
        ContentPathWorld world = World(seed, 56, 40, 4);
        Bloated          built(world, 0, seed == 22 ? 2u << 24 : 0);
        ASSERT_TRUE(built.ok) << seed;
        PathState* path = PathImport({world.x0, world.y0, world.x1, world.y1}, built.out.Ptr(),
                                     built.out.Count(), nullptr);
        ASSERT_NE(path, nullptr) << seed;
        // The ground and one plane for each of the four props.
        ASSERT_EQ(path->staticData->map.Count(), 5u);
        PathFloodGrid grid;
        uint32_t      word = seed == 22 ? 2u << 24 : 0;
        ASSERT_TRUE(PathFloodSetup(word, world.Terrain(), world.x0, world.y1, world.starts.data(),
                                   uint32_t(world.starts.size()), world.portalPoints.data(),
                                   uint32_t(world.portalPoints.size()), &grid));
        PathFloodFill(word, world.starts.data(), uint32_t(world.starts.size()), &grid);

        std::mt19937                          rng(seed);
        std::uniform_real_distribution<float> ux(world.x0 - 200, world.x1 + 200);
        std::uniform_real_distribution<float> uy(world.y0 - 200, world.y1 + 200);
        uint32_t covered = 0, outside = 0;
        for (int i = 0; i < 100000; ++i) {
            Vec2     p     = {ux(rng), uy(rng)};
            // Four points in five test the ground; each fifth goes to planes 1 to 4 in turn. For
            // example i = 4 gives plane 1, i = 9 plane 2, i = 19 plane 4 and i = 24 plane 1 again.
            uint32_t plane = i % 5 == 4 ? 1 + uint32_t(i / 5) % 4 : 0;
            const PathMap& m = path->staticData->map[plane];
            const PathTrapezoid* holder  = nullptr;
            uint32_t             holders = 0;
            for (uint32_t t = 0; t < m.trapezoidCount; ++t)
                if (TrapezoidContains(p, m.trapezoids[t])) {
                    holder = &m.trapezoids[t];
                    ++holders;
                }
            ASSERT_LE(holders, 1u) << seed << " plane " << plane << " (" << p.x << ", " << p.y << ")";
            PathTrapezoid* found = FindTrapezoid(path, {p, plane, nullptr});
            // With no holder nothing is asserted here, because a point exactly on a side may be in
            // no trapezoid by the strict test and still be located.
            if (holder) {
                ASSERT_EQ(found, holder) << seed << " (" << p.x << ", " << p.y << ")";
            }
            if (plane != 0)
                continue;
            // Deep inside the flood: covered; far outside it: not.
            if (Around(grid, p, true)) {
                EXPECT_NE(found, nullptr) << seed << " (" << p.x << ", " << p.y << ")";
                ++covered;
            } else if (Around(grid, p, false)) {
                EXPECT_EQ(holder, nullptr) << seed << " (" << p.x << ", " << p.y << ")";
                ++outside;
            }
        }
        // Lower bounds on the points really compared; without them the test could pass with Around
        // rejecting nearly everything.
        EXPECT_GT(covered, 10000u);
        EXPECT_GT(outside, 100u);

        // The tile map: tiles under the ground's trapezoids become 0, each run
        // clipped to its row even where the ground passes the tile map's edges.
        for (int shift : {0, 7}) {
            // Shift 7 cuts seven tiles off each side, so 56 x 40 becomes 42 x 26 and the ground
            // runs past the edges of the tile map.
            uint32_t             cols = 56 - 2 * shift, rows = 40 - 2 * shift;
            Vec2                 corner = {world.x0 + 96.0f * shift, world.y1 - 96.0f * shift};
            // All tiles start at 1, so a 1 found later means the call left that tile alone.
            std::vector<uint8_t> tiles(size_t(cols) * rows, 1);
            PathFloodTileMap(path, corner, cols, rows, tiles.data());
            for (uint32_t r = 0; r < rows; ++r)
                for (uint32_t c = 0; c < cols; ++c) {
                    // Row 0 is the north row, so the centre moves down from the corner as r grows.
                    // Tiles near the flood's border satisfy neither Around test and are skipped.
                    Vec2 centre = {corner.x + 96 * (c + 0.5f), corner.y - 96 * (r + 0.5f)};
                    if (Around(grid, centre, true)) {
                        EXPECT_EQ(tiles[r * cols + c], 0) << c << " " << r;
                    } else if (Around(grid, centre, false)) {
                        EXPECT_EQ(tiles[r * cols + c], 1) << c << " " << r;
                    }
                }
        }
        PathDestroy(path);
    }
}

}  // namespace
