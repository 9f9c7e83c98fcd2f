/*
 * Tests how a terrain chunk picks its level of detail, first on a bare box map, then on one chunk,
 * then on whole terrains. A box map is a quadtree over the chunk's 32 x 32 tiles in which the
 * children of box b are 4b + 1 to 4b + 4. Splitting refines it, and building the leaves turns it
 * into a list held in pool nodes. The chunk tests feed hand-made error bytes to the measuring code
 * and count the boxes. The terrain tests update, run and install real chunks, then compare the
 * resulting triangles exactly, vertex by vertex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnChunkLod.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnUpdateGeo.h"
#include "TrnCheck.h"
#include "TrnScene.h"

namespace {

// Gives each test a map of one unsplit box and a pool of its own, so node counts and indices start
// from the same state. Init comes before Clear, which also ties the map to the pool.
class TrnBoxMapTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TrnTableInit(); }
    void SetUp() override {
        TrnChunkBoxInit(&map);
        TrnChunkBoxClear(&map, &pool);
    }
    void TearDown() override { TrnChunkBoxFree(&map); }

    // Reads the list as last built. A split does not refresh it, so TrnChunkBoxBuildLeaves has to
    // run first; before that a new map lists nothing, although its boxCount is 1.
    std::vector<uint32_t> Leaves() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < map.leaves.count; ++i)
            out.push_back(TrnChainGet(&map.leaves, i));
        return out;
    }

    TrnChainPool pool;
    TrnChunkBox  map;
};

TEST_F(TrnBoxMapTest, FindsAndSignatures) {
    EXPECT_EQ(map.boxCount, 1u);
    EXPECT_EQ(map.leaves.count, 0u);
    // Box 0 is the only leaf, so a lookup on each level down to the last tile, 1364, must end at
    // it.
    for (uint32_t box : {0u, 1u, 27u, 340u, 1364u})
        EXPECT_EQ(TrnChunkBoxFind(&map, box), 0u) << box;
    TrnChunkBoxBuildLeaves(&map);
    EXPECT_EQ(Leaves(), (std::vector<uint32_t>{0}));

    // The steps build on each other: a box can be split only once its parent is, so 0 comes before
    // 1 and 1 before 6. Each split replaces one box by four, hence the counts 4, 7, 10. Box 27 has
    // the ancestors 6, 1 and 0, so its lookup moves one level down per step. In the last step the
    // signature gains 10 ^ 6 = 12 in the low bits and 6 in the high half.
    struct Step {
        uint32_t split, boxCount, signature;
        uint32_t find, found;
    };
    // signature += (boxCount ^ box) | (box << 16), with the count after the split.
    const Step steps[] = {
        {0, 4, 4, 27, 6 / 6 * 1},
        {1, 7, 4 + (6 | 0x10000), 27, 6},
        {6, 10, 4 + (6 | 0x10000) + (12 | 0x60000), 27, 27},
    };
    for (const Step& s : steps) {
        TrnChunkBoxSplit(&map, s.split);
        EXPECT_EQ(map.boxCount, s.boxCount) << s.split;
        EXPECT_EQ(map.signature, s.signature) << s.split;
        EXPECT_EQ(TrnChunkBoxFind(&map, s.find), s.found) << s.split;
    }
    // The parent of 9 is (9 - 1) / 4 = 2, which was never split and so remains the leaf.
    EXPECT_EQ(TrnChunkBoxFind(&map, 9), 2u);
    EXPECT_TRUE(TrnChunkBoxIsSplit(&map, 6));
    EXPECT_FALSE(TrnChunkBoxIsSplit(&map, 5));
    TrnChunkBoxBuildLeaves(&map);
    // Leaf order of the tables: 1's children 7, 5, 6, 8 and 6's in its own order.
    std::vector<uint32_t> leaves = Leaves();
    EXPECT_EQ(leaves.size(), 10u);
    // Box 1 comes first among the root's children and yields seven leaves, 5, 7, 8 and the four
    // under 6. The unsplit boxes 2, 4 and 3 fill the last three places.
    EXPECT_EQ(std::vector<uint32_t>(leaves.end() - 3, leaves.end()), (std::vector<uint32_t>{2, 4, 3}));
    EXPECT_EQ(leaves[0], 7u);
}

TEST_F(TrnBoxMapTest, FullMapListsEveryTileInPoolNodes) {
    TrnChunkBoxSetFull(&map);
    // The last level starts after 1 + 4 + 16 + 64 + 256 = 341 boxes, so the tiles are boxes 341 to
    // 1364.
    EXPECT_EQ(map.boxCount, 1024u);
    // A full map has this fixed signature instead of the sum that single splits would build up.
    EXPECT_EQ(map.signature, 0xFFFFFFFFu);
    TrnChunkBoxBuildLeaves(&map);
    ASSERT_EQ(map.leaves.count, 1024u);
    // 4 inline, 1020 in 64 nodes, the last of them holding 12.
    EXPECT_EQ(pool.m_chunkBuffer.Count(), 65u);
    uint32_t nodes = 0;
    // Index 0 ends a chain and is not a usable node, which is why the pool counts 65 entries for
    // 64 nodes of 16.
    for (uint32_t n = map.leaves.head; n; n = pool.m_chunkBuffer[n].next)
        ++nodes;
    EXPECT_EQ(nodes, 64u);
    std::set<uint32_t> tiles;
    for (uint32_t box : Leaves())
        tiles.insert(box);
    EXPECT_EQ(tiles.size(), 1024u);
    EXPECT_EQ(*tiles.begin(), 341u);
    EXPECT_EQ(*tiles.rbegin(), 1364u);

    // A move takes the list over; a copy takes maps and list.
    TrnChunkBox other;
    TrnChunkBoxInit(&other);
    TrnChunkBoxClear(&other, &pool);
    TrnChunkBoxCopy(&other, &map);
    EXPECT_EQ(other.boxCount, 1024u);
    EXPECT_EQ(other.leaves.count, 1024u);
    // The copy takes the leaf nodes away from its source, so the source must get its list back or
    // rebuild it before anyone reads it.
    EXPECT_EQ(map.leaves.count, 0u);
    EXPECT_TRUE(TrnChunkBoxTriSplit(&other, 100, 7));
    TrnChunkBoxMoveLeaves(&map, &other);
    EXPECT_EQ(map.leaves.count, 1024u);
    EXPECT_EQ(TrnChainGet(&map.leaves, 1023), Leaves().back());
    TrnChunkBoxFree(&other);
}

// A 25 x 25 window with two full maps per chunk needs more nodes than 16-bit
// indices address.
TEST_F(TrnBoxMapTest, PoolGrowsPastSixteenBits) {
    std::vector<uint32_t> heads;
    for (uint32_t i = 0; i < 2 * 625; ++i)
        heads.push_back(TrnChainAlloc(&pool, 1020));
    // 1020 boxes need 64 nodes of 16, so 1250 chains take 80000 nodes, plus the unused entry 0.
    EXPECT_EQ(pool.m_chunkBuffer.Count(), 1u + 2 * 625 * 64);
    EXPECT_GT(heads.back(), 65535u);
    for (uint32_t h : heads)
        TrnChainFree(&pool, h);
    // A request for 16 boxes takes one node. The expected index lies below the last head, among
    // nodes already handed out, so freed nodes are reused before the pool grows.
    EXPECT_EQ(TrnChainAlloc(&pool, 16), heads.back() - 63);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using TrnBoxMapDeathTest = TrnBoxMapTest;

TEST_F(TrnBoxMapDeathTest, BrokenInvariantsAreFatal) {
    // Box 5 is a child of 1, which is not split yet, so 5 is not a box of the map. EXPECT_DEATH
    // runs the call in a child process, so the map here stays intact for the next lines.
    EXPECT_DEATH(TrnChunkBoxSplit(&map, 5), "m_boxMap\\[offset\\] & mask");
    TrnChunkBoxSetFull(&map);
    // Box 341 is a single tile, the smallest box there is, and has no children to split into.
    EXPECT_DEATH(TrnChunkBoxSplit(&map, 341), "index < \\(MathRaise4");
    EXPECT_DEATH(TrnChunkBoxCopy(&map, &map), "rhs != this");
    TrnChainPool other;
    TrnChain     a, b;
    a.m_allocator = &pool;
    b.m_allocator = &other;
    // Chains hold indices into their own pool, so a list moved to a chain of another pool would
    // name unrelated nodes.
    EXPECT_DEATH(TrnChainMove(&a, &b), "rhs->m_allocator == m_allocator");
}

// ---------------------------------------------------------------------------
// Box evaluation of one chunk

class TrnMeasureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TrnTableInit(); }
    void SetUp() override {
        ChunkIter it;
        ChunkIterInit(&mgr, TrnRect{0, 0, 1, 1}, &it);
        chunk = ChunkGetOrCreate(&mgr, it);
        ChunkSetCoord(chunk, TrnCoord{0, 0}, Rect{0, 0, 3072, 3072});
        std::fill(chunk->m_errorField, chunk->m_errorField + CHUNK_SPLIT_BOXES, 0);
    }
    // The scale is a global that one test lowers to 0.1; left there, it would coarsen the results
    // of later tests.
    void TearDown() override { s_lodDistanceScale = 1.0f; }
    uint32_t Measure(const Vec3& focus, uint32_t* edges = nullptr) {
        // boxB receives the boxes from before the measurement, and boxA holds the new ones
        // afterwards. The test does not reset them, so successive calls on one chunk see the
        // earlier result.
        TrnChunkBoxCopy(&chunk->boxB, &chunk->boxA);
        uint32_t bits    = 0;
        bool     changed = false;
        ChunkMeasureBoxes(chunk, focus, &bits, &changed);
        if (edges)
            *edges = bits;
        return chunk->boxA.boxCount;
    }
    CChunkMgr     mgr{TrnCoord{32, 32}};
    TerrainChunk* chunk = nullptr;
};

TEST_F(TrnMeasureTest, MetricAndErrorBytes) {
    EXPECT_EQ(LodMetric(Vec3{5, 6, 7}, Vec3{5, 6, 7}), 0.0f);
    EXPECT_NEAR(LodMetric(Vec3{0, 0, 0}, Vec3{5000, 0, 0}), 1.0 + 0.0125, 0.01);

    const Vec3 at{1536, 1536, 0};
    const Vec3 far{1e7f, 1e7f, 0};  // the metric runs past 32 bits there
    uint8_t*   err = chunk->m_errorField;
    struct Case {
        const char* what;
        Vec3        focus;
        uint8_t     root, twoTile;
        uint32_t    boxCount;
    };
    const Case cases[] = {
        // Flat ground at the focus coarsens back to the whole chunk.
        {"flat at the focus", at, 0, 0, 1},
        // Single tiles that add to their box's error stop the coarsening.
        {"rough at the focus", at, 0, 10, 1024},
        {"2-tile boxes at 6", at, 0, 6, 256},
        // A box as large as the metric allows is split for an error byte above 40.
        {"far, error 40", far, 40, 0, 1},
        {"far, error 41", far, 41, 0, 4},
        {"far, error 255", far, 255, 255, 4},
    };
    for (const Case& c : cases) {
        std::fill(err, err + CHUNK_SPLIT_BOXES, 0);
        std::fill(err + 85, err + CHUNK_SPLIT_BOXES, c.twoTile);
        // The bytes now form three bands: the root, zeros for boxes 1 to 84, and twoTile from 85
        // on. That is why the last case gives 4 and not more: the root splits, but its children
        // have error 0 and stop there, whatever the boxes below them hold.
        err[0] = c.root;
        EXPECT_EQ(Measure(c.focus), c.boxCount) << c.what;
    }
    // The distance factor scales the metric: coarser boxes further out.
    // Errors that grow with the box size stop the coarsening at the metric's size.
    for (uint32_t box = 0; box < CHUNK_SPLIT_BOXES; ++box)
        err[box] = uint8_t(std::min(40u, 3 * g_trnTables.boxSize[box]));
    const Vec3 mid{-20000, 1536, 0};
    uint32_t   fine = Measure(mid);
    s_lodDistanceScale = 0.1f;
    uint32_t coarse = Measure(mid);
    // Sixteen boxes means boxes of 8 x 8 tiles, two levels below the root. The cap of 40 on the
    // errors is the largest byte that leaves a distant root whole.
    EXPECT_EQ(fine, 16u);
    EXPECT_EQ(coarse, 1u);
}

TEST_F(TrnMeasureTest, EdgeBitsNameChangedEdges) {
    std::fill(chunk->m_errorField + 85, chunk->m_errorField + CHUNK_SPLIT_BOXES, 10);
    uint32_t edges = 0;
    // The far focus keeps the chunk in one box, so no edge changes and the next call starts from a
    // coarse map.
    Measure(Vec3{1e7f, 1e7f, 0}, &edges);
    EXPECT_EQ(edges, 0u);
    Measure(Vec3{1536, 1536, 0}, &edges);
    // Error 10 at the focus splits down to single tiles, which changes all four edges, one bit
    // each: 1 + 2 + 4 + 8.
    EXPECT_EQ(edges, 15u);
    Measure(Vec3{1536, 1536, 0}, &edges);
    EXPECT_EQ(edges, 0u);  // unchanged
}

// ---------------------------------------------------------------------------
// Whole terrains: no cracks between or inside chunks

struct Key {
    // Compared exactly, without tolerance: even the smallest difference between two copies of a
    // vertex can show as a crack.
    float x, y, z;
    bool  operator<(const Key& o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
    bool  operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
};

class TrnCrackTest : public ::testing::Test {
protected:
    // Distance factor and texture quality are set outside the terrain and outlive it, so they are
    // put back for later tests. The null check is needed because a finished walk has already freed
    // its terrain.
    void TearDown() override {
        TerrainSetLodDistanceFactor(nullptr, 1.0f);
        TerrainPrefSet(MAP_PREF_TEX_QUALITY, 2);
        if (t)
            TerrainFree(t);
        HandleCloseOpt(HandleRecOf(material));
    }

    // Fills the heights from the seed: waves roughly 11 to 33 tiles long, up to 40 units of noise
    // at each corner, and an abrupt step of 600 along one corner region. Together they ask for
    // fine and coarse boxes side by side. Heights sit on tile corners, hence n + 1 per side.
    void Make(uint32_t chunks, uint32_t seed) {
        t = TerrainCreate(Rect{0, 0, chunks * 3072.0f, chunks * 3072.0f}, 0);
        ASSERT_TRUE(t);
        std::mt19937                          rng(seed);
        std::uniform_real_distribution<float> u(0, 1);
        float a = 200 + 800 * u(rng), fx = 0.002f + 0.004f * u(rng), fy = 0.002f + 0.004f * u(rng);
        uint32_t n = chunks * CHUNK_SIZE;
        for (uint32_t y = 0; y <= n; ++y)
            for (uint32_t x = 0; x <= n; ++x)
                t->mapMgr.heights.At(x, y) = -a * std::sin(fx * 96 * x) * std::cos(fy * 96 * y) -
                                             40 * u(rng) - (x > n / 2 && y < n / 3 ? 600.0f : 0.0f);
        material = TrnFlatMaterial();
    }

    // Interior edges appear once each way; the border vertices of each side.
    void CheckChunk(TerrainChunk* c, std::set<Key> border[DIRECTIONS]) {
        TArray<Vec3> tris;
        ChunkCollectTriangles(c, &tris);
        ASSERT_GT(tris.Count(), 0u) << c->x << "," << c->y;
        // The origin is the corner with the largest y, since world y falls as the chunk row rises.
        // In a 7 x 7 terrain chunk (0, 0) spans y from 18432 to 21504.
        float x0 = c->origin.x, x1 = x0 + 3072, y1 = c->origin.y, y0 = y1 - 3072;
        std::map<std::pair<Key, Key>, int> edges;
        double area = 0;
        for (uint32_t i = 0; i < tris.Count(); i += 3) {
            const Vec3* p = &tris[i];
            area += 0.5 * std::fabs(double(p[1].x - p[0].x) * (p[2].y - p[0].y) - double(p[2].x - p[0].x) * (p[1].y - p[0].y));
            for (uint32_t k = 0; k < 3; ++k) {
                const Vec3& a = p[k];
                const Vec3& b = p[(k + 1) % 3];
                Key ka{a.x, a.y, a.z}, kb{b.x, b.y, b.z};
                bool onBorder = (a.x == b.x && (a.x == x0 || a.x == x1)) || (a.y == b.y && (a.y == y0 || a.y == y1));
                if (onBorder) {
                    // Sides are numbered 0 for x0, 1 for x1, 2 for y1 (towards row y - 1) and 3
                    // for y0 (towards row y + 1). CheckNoCracks relies on this numbering.
                    uint32_t d = a.x == b.x ? (a.x == x0 ? 0 : 1) : (a.y == y1 ? 2 : 3);
                    border[d].insert(ka);
                    border[d].insert(kb);
                } else {
                    ++edges[{ka, kb}];
                }
            }
        }
        // The triangles' areas seen from above must add up to the chunk's square: a hole leaves
        // the sum short, an overlap takes it over.
        EXPECT_NEAR(area, 3072.0 * 3072.0, 1.0) << c->x << "," << c->y;
        uint32_t open = 0;
        // Two triangles that share an edge run along it in opposite directions. At a T-junction
        // one long edge faces two short ones, so none of the three finds its reverse. A count
        // other than 1 means the same directed edge was used twice.
        for (const auto& e : edges)
            open += edges.count({e.first.second, e.first.first}) != 1 || e.second != 1;
        EXPECT_EQ(open, 0u) << "T-junctions inside chunk " << c->x << "," << c->y;
    }

    // Collects the border vertices of all built chunks first, then compares each chunk with its
    // right and lower neighbour, so a shared side is checked once. An extra vertex on one side is
    // enough to fail. Returns the number of sides compared, so the caller can tell that the check
    // was not empty.
    uint32_t CheckNoCracks() {
        uint32_t gx = t->gridDims.x, gy = t->gridDims.y, pairs = 0;
        std::vector<std::array<std::set<Key>, DIRECTIONS>> border(size_t(gx) * gy);
        for (uint32_t y = 0; y < gy; ++y) {
            for (uint32_t x = 0; x < gx; ++x) {
                TerrainChunk* c = t->update.active.Contains(TrnCoord{x, y}) ? ChunkGet(&t->chunkMgr, TrnCoord{x, y}) : nullptr;
                if (c && ChunkIsBuilt(c))
                    CheckChunk(c, border[y * gx + x].data());
            }
        }
        for (uint32_t y = 0; y < gy; ++y) {
            for (uint32_t x = 0; x < gx; ++x) {
                const auto& here = border[y * gx + x];
                // Chunks that are inactive or not built left their sets empty and have nothing to
                // compare.
                if (here[1].empty())
                    continue;
                if (x + 1 < gx && !border[y * gx + x + 1][0].empty()) {
                    EXPECT_EQ(here[1], border[y * gx + x + 1][0]) << "crack right of " << x << "," << y;
                    ++pairs;
                }
                if (y + 1 < gy && !border[(y + 1) * gx + x][2].empty()) {
                    EXPECT_EQ(here[3], border[(y + 1) * gx + x][2]) << "crack below " << x << "," << y;
                    ++pairs;
                }
            }
        }
        return pairs;
    }

    // No split records towards the outside of the grid; high detail only at
    // texture quality 2 or more, and there only at the focus.
    void CheckBorderAndClass(uint32_t quality) {
        uint32_t  high = 0;
        ChunkIter it;
        for (ChunkIterInit(&t->chunkMgr, t->update.active, &it); !it.Done(); it.Next()) {
            TerrainChunk* c = ChunkIterGet(it);
            if (!c || !ChunkIsBuilt(c))
                continue;
            EXPECT_FALSE(c->x == 0 && c->splitLists[DIRECTION_LEFT].count);
            EXPECT_FALSE(c->y == 0 && c->splitLists[DIRECTION_UP].count);
            EXPECT_FALSE(c->x + 1 == t->gridDims.x && c->splitLists[DIRECTION_RIGHT].count);
            EXPECT_FALSE(c->y + 1 == t->gridDims.y && c->splitLists[DIRECTION_DOWN].count);
            // Once all tasks have run, no split may still be waiting to go to a neighbour.
            EXPECT_FALSE(c->m_splitsToBeSent);
            high += c->FlagTest(CHUNK_FLAG_HIGH_DETAIL);
        }
        if (quality < 2)
            EXPECT_EQ(high, 0u);
        else
            EXPECT_GE(high, 1u);
    }

    CTerrain*   t        = nullptr;
    HGrMaterial material = nullptr;
};

TEST_F(TrnCrackTest, RandomFocusWalksLeaveNoCracks) {
    // The fixed seed drives terrain seeds, factors and jumps alike, so one more draw anywhere
    // changes everything after it.
    std::mt19937 rng(58);
    // Quality 0 keeps every chunk low; 2 and 4 draw the nearest ones in full.
    for (uint32_t quality : {0u, 2u, 4u}) {
        SCOPED_TRACE(quality);
        TerrainPrefSet(MAP_PREF_TEX_QUALITY, quality);
        Make(7, uint32_t(rng()));
        ASSERT_TRUE(material);
        TerrainSetRadius(&t->update, 3 * 3072.0f);
        static const float factors[] = {0.5f, 1.0f, 3.0f, 10.0f};
        Vec3 focus{3072.0f * 3.5f, 3072.0f * 3.5f, 0};
        // The terrain is kept over the five steps, so later updates start from chunks and
        // neighbour splits left by earlier ones. The triangles can be checked only after the tasks
        // have run and the models are installed.
        for (uint32_t step = 0; step < 5; ++step) {
            TerrainSetLodDistanceFactor(t, factors[rng() % 4]);
            TerrainUpdate(t, focus, focus, 0);
            TrnRunAll(t);
            TrnInstallAll(t, material);
            uint32_t pairs = CheckNoCracks();
            EXPECT_GT(pairs, 4u);
            CheckBorderAndClass(quality);
            TrnCheckInvariants(*t);
            std::uniform_real_distribution<float> jump(-2500, 2500);
            // A jump of at most 2500 per axis is less than a chunk, so the focus moves at most one
            // chunk along each axis; the clamp keeps it on the terrain.
            focus.x = std::clamp(focus.x + jump(rng), 0.0f, 7 * 3072.0f - 1);
            focus.y = std::clamp(focus.y + jump(rng), 0.0f, 7 * 3072.0f - 1);
        }
        TerrainFree(t);
        // Keeps TearDown from freeing the terrain a second time.
        t = nullptr;
    }
}

}  // namespace
