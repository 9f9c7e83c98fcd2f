/*
 * Checks the lookup tables that TrnTableInit fills for a terrain chunk of 32 x 32 tiles. The
 * tables describe a tree of square boxes, where box b has children 4b + 1 to 4b + 4, and a tree of
 * right triangles, where every further depth halves each triangle. The suite fills the tables
 * once, and its tests then read the same global object. Some tests compare a few entries with
 * values worked out by hand. Others walk whole tables and check them against geometry or against
 * each other, so an error in one table tends to show up as a mismatch with another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "Engine/Map/Terrain/TrnTable.h"

namespace {

class TrnTable : public testing::Test {
protected:
    // Runs once before the first test of the suite, so a test can run alone or in any order and
    // still find the tables filled.
    static void SetUpTestSuite() { TrnTableInit(); }

    const TrnTables& t = g_trnTables;

    // Resolves a triangle's corner in two steps, from node to vertex number and from number to
    // grid position. Corner 0 is the right angle; corners 1 and 2 are the ends of the base.
    TrnCoord Vert(uint32_t node, uint32_t corner) const { return t.vertPos[t.triVerts[node][corner]]; }
};

// Level 0 is the whole chunk and level 5 holds the single tiles. The loop steps through the first
// box of each level: 1, 5, 21, 85, 341. Box 7, for example, passes 1 and 5 but not 21, which gives
// level 2.
uint32_t LevelOf(uint32_t box) {
    uint32_t level = 0;
    for (uint32_t first = 1; box >= first; first = first * 4 + 1)
        ++level;
    return level;
}

TEST_F(TrnTable, BuildsOnceWithoutADevice) {
    EXPECT_TRUE(TrnTableIsBuilt());
    // Node 4093 is the last of the 4094 triangles, so it is filled only if the build ran to its
    // end.
    uint32_t before = t.triVerts[4093][0];
    TrnTableInit();
    EXPECT_EQ(t.triVerts[4093][0], before);
}

TEST_F(TrnTable, FirstBoxes) {
    struct Case {
        uint32_t box, size;
        TrnCoord corner;
        // Bits 0 to 3 of edgeMask stand for the left, right, top and bottom edge of the chunk. Box
        // 1 in the top-left corner has 1 + 4 = 5, and box 8 touches no edge and has 0. A cover of
        // ~0u means that the row does not check the covering pair.
        uint32_t edgeMask, bitOffset, cover0, cover1;
    } cases[] = {
        {0, 32, {0, 0}, 15, 0, 0, 1},    {1, 16, {0, 0}, 5, 0, 7, 8},       {2, 16, {16, 0}, 6, 1024, 9, 10},
        {3, 16, {0, 16}, 9, 2048, 6, 13}, {4, 16, {16, 16}, 10, 3072, 12, 11}, {5, 8, {0, 0}, 5, 0, ~0u, ~0u},
        {6, 8, {8, 0}, 4, 256, ~0u, ~0u}, {7, 8, {0, 8}, 1, 512, ~0u, ~0u},    {8, 8, {8, 8}, 0, 768, ~0u, ~0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        EXPECT_EQ(t.boxSize[c.box], c.size);
        EXPECT_EQ(t.boxCorner[c.box], c.corner);
        EXPECT_EQ(t.boxEdgeMask[c.box], c.edgeMask);
        EXPECT_EQ(t.boxBitOffset[c.box], c.bitOffset);
        if (c.cover0 != ~0u) {
            EXPECT_EQ(t.boxCover[c.box][0], c.cover0);
            EXPECT_EQ(t.boxCover[c.box][1], c.cover1);
        }
    }
    // 1 + 4 + 16 + 64 + 256 = 341 boxes come before the single tiles, so 340 is the last box of
    // two tiles and 341 the first of one.
    EXPECT_EQ(t.boxSize[340], 2u);
    EXPECT_EQ(t.boxSize[341], 1u);
    EXPECT_EQ(t.boxCorner[1364], (TrnCoord{31, 31}));
}

TEST_F(TrnTable, Adjacency) {
    for (uint32_t e = 0; e < TRN_EDGES; ++e) {
        // The chunk box fills its chunk, so a step in any direction wraps back to box 0 and always
        // crosses an edge.
        EXPECT_EQ(t.boxAdjacent[e][0], 0u);
        EXPECT_EQ(t.boxCrossing[e][0], 1u);
    }
    // Left and right of box 1 is box 2, once across the chunk's edge.
    EXPECT_EQ(t.boxAdjacent[0][1], 2u);
    EXPECT_EQ(t.boxCrossing[0][1], 1u);
    EXPECT_EQ(t.boxAdjacent[1][1], 2u);
    EXPECT_EQ(t.boxCrossing[1][1], 0u);
    EXPECT_EQ(t.boxAdjacent[2][1], 3u);
    EXPECT_EQ(t.boxCrossing[2][1], 1u);
    EXPECT_EQ(t.boxAdjacent[3][1], 3u);
    EXPECT_EQ(t.boxCrossing[3][1], 0u);

    // The order is left, right, up, down, the same as the bits of boxEdgeMask. Opposite directions
    // differ only in the lowest bit, which is why e ^ 1 below is the way back.
    static const int STEP[TRN_EDGES][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (uint32_t box = 0; box < TRN_BOXES; ++box) {
        uint32_t size = t.boxSize[box];
        TrnCoord c    = t.boxCorner[box];
        for (uint32_t e = 0; e < TRN_EDGES; ++e) {
            SCOPED_TRACE(testing::Message() << "box " << box << " edge " << e);
            uint32_t adj = t.boxAdjacent[e][box];
            // Signed arithmetic is needed because a step left or up from the chunk's edge goes
            // negative. Box 1 stepping left lands at x = 0 - 16 = -16, which the + 32 and % 32
            // below wrap to 16, the corner of box 2.
            int      x = int(c.x) + STEP[e][0] * int(size), y = int(c.y) + STEP[e][1] * int(size);
            bool     crossing = x < 0 || y < 0 || x >= 32 || y >= 32;
            EXPECT_EQ(t.boxSize[adj], size);
            EXPECT_EQ(t.boxCorner[adj], (TrnCoord{uint32_t(x + 32) % 32, uint32_t(y + 32) % 32}));
            EXPECT_EQ(t.boxCrossing[e][box], crossing ? 1u : 0u);
            // The way back leads home, across the same chunk edge.
            EXPECT_EQ(t.boxAdjacent[e ^ 1][adj], box);
            EXPECT_EQ(t.boxCrossing[e ^ 1][adj], t.boxCrossing[e][box]);
            // A crossing step leaves through the edge the mask names.
            EXPECT_EQ(crossing, (t.boxEdgeMask[box] >> e & 1) != 0);
        }
    }
}

// Each box owns a run of 4n^2 bits for its triangles, n being its size in tiles. Its tree takes
// all but two of them: 1022 of 1024 for a box of 16.
TEST_F(TrnTable, TriangleBitsOfSiblingsFollowEachOther) {
    for (uint32_t box = 1; box < TRN_BOXES; ++box) {
        uint32_t size = t.boxSize[box], offset = t.boxBitOffset[box];
        if (size == 2) {
            EXPECT_EQ(offset % 16, 0u) << box;
        }
        if (size == 1) {
            EXPECT_EQ(offset % 4, 0u) << box;
        }
        // A box's tree (4n^2 - 2 nodes) ends inside its parent's.
        uint32_t parent = (box - 1) / 4;
        // For the fourth child the bound is met exactly: box 4 starts at bit 3072 and ends at 3072
        // + 1022 = 4094, which is also the end of box 0.
        uint32_t parentEnd =
            t.boxBitOffset[parent] + 4 * t.boxSize[parent] * t.boxSize[parent] - 2;
        EXPECT_LE(offset + 4 * size * size - 2, parentEnd) << box;
        // The fourth sibling is left out because the next box number belongs to another parent or
        // level: box 4 starts at bit 3072, but box 5 starts at 0 again.
        if ((box - 1) % 4 < 3) {
            EXPECT_EQ(t.boxBitOffset[box + 1], offset + 4 * size * size) << box;
        }
    }
    // The single tiles in second and fourth place start half way into a byte.
    EXPECT_EQ(t.boxBitOffset[342] % 8, 4u);
    EXPECT_EQ(t.boxBitOffset[344] % 8, 4u);
    EXPECT_EQ(t.boxBitOffset[343] % 8, 0u);
}

// Samples at positions that lie on no tile edge and no diagonal: every depth's
// nodes must cover each exactly once.
TEST_F(TrnTable, EveryDepthTilesTheChunk) {
    constexpr int GRID = 128;  // samples per side, 4 per tile
    // The sign tells on which side of the line from a to b the point p lies.
    auto cross = [](double ax, double ay, double bx, double by, double px, double py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    for (uint32_t depth = 0; depth < TRN_TRI_DEPTHS; ++depth) {
        std::vector<int> hits(GRID * GRID, 0);
        // Depth d has 2 << d nodes starting at (2 << d) - 2: nodes 0 and 1, then 2 to 5, then 6 to
        // 13.
        for (uint32_t k = (2u << depth) - 2; k < (4u << depth) - 2; ++k) {
            ASSERT_EQ(TrnTriDepth(k), depth);
            TrnCoord a = Vert(k, 0), b = Vert(k, 1), c = Vert(k, 2);
            // Right angle at a, legs of equal length.
            int abx = int(b.x) - int(a.x), aby = int(b.y) - int(a.y);
            int acx = int(c.x) - int(a.x), acy = int(c.y) - int(a.y);
            EXPECT_EQ(abx * acx + aby * acy, 0) << k;
            EXPECT_EQ(abx * abx + aby * aby, acx * acx + acy * acy) << k;
            uint32_t x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
            uint32_t y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
            for (uint32_t i = x0 * 4; i < x1 * 4; ++i) {
                for (uint32_t j = y0 * 4; j < y1 * 4; ++j) {
                    // With these offsets neither x, y, x - y nor x + y is ever a whole number. As
                    // triangle edges run along the grid or at 45 degrees through whole positions,
                    // no sample falls on an edge and no cross product is zero.
                    double px = (i + 0.3) / 4, py = (j + 0.6) / 4;
                    double d1 = cross(a.x, a.y, b.x, b.y, px, py);
                    double d2 = cross(b.x, b.y, c.x, c.y, px, py);
                    double d3 = cross(c.x, c.y, a.x, a.y, px, py);
                    // Either winding counts as inside, so this test does not fix the order of the
                    // corners.
                    if ((d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0))
                        ++hits[j * GRID + i];
                }
            }
        }
        // Counting the ones catches both faults: a gap leaves a 0 and an overlap a 2 or more.
        EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), GRID * GRID) << "depth " << depth;
    }
}

TEST_F(TrnTable, TriangleNodes) {
    EXPECT_EQ(Vert(0, 0), (TrnCoord{0, 0}));
    EXPECT_EQ(Vert(0, 1), (TrnCoord{32, 0}));
    EXPECT_EQ(Vert(0, 2), (TrnCoord{0, 32}));
    EXPECT_EQ(Vert(1, 0), (TrnCoord{32, 32}));
    EXPECT_EQ(Vert(1, 1), (TrnCoord{0, 32}));
    EXPECT_EQ(Vert(1, 2), (TrnCoord{32, 0}));
    // Even depths: (m, c, a) then (m, a, b); odd depths the other way round.
    EXPECT_EQ(Vert(2, 1), (TrnCoord{0, 32}));
    EXPECT_EQ(Vert(3, 1), (TrnCoord{0, 0}));
    // Node 6 is a half of node 2, whose corners are (16, 16), (0, 32) and (0, 0). The middle of
    // that base is (0, 16), which becomes the new right angle, and the old right angle (16, 16)
    // comes next.
    EXPECT_EQ(Vert(6, 0), (TrnCoord{0, 16}));
    EXPECT_EQ(Vert(6, 1), (TrnCoord{16, 16}));
    EXPECT_EQ(Vert(7, 1), (TrnCoord{0, 0}));

    // Nodes 2 and 4 have their bases on the left and right edges of the chunk, and 3 and 5 on the
    // top and bottom, so these partners meet across chunks. The other pairs share a diagonal
    // inside the chunk.
    struct Pair {
        uint32_t a, b;
    } pairs[] = {{0, 1}, {2, 4}, {3, 5}, {6, 13}, {7, 8}};
    for (const Pair& p : pairs) {
        EXPECT_EQ(t.triBaseNeighbor[p.a], p.b);
        EXPECT_EQ(t.triBaseNeighbor[p.b], p.a);
    }

    struct Node {
        // The size is that of the smallest box holding the triangle, so it halves only at every
        // second depth: nodes 0 to 5 all have 32, and node 6 is the first with 16.
        uint32_t node, size, boundary, orientation;
        TrnCoord boxCorner;
    } nodes[] = {
        {0, 32, 1, TRN_TRI_APEX_TOP_LEFT, {0, 0}},     {1, 32, 1, TRN_TRI_APEX_BOTTOM_RIGHT, {0, 0}},
        {2, 32, 1, TRN_TRI_BASE_LEFT, {0, 0}},         {3, 32, 1, TRN_TRI_BASE_TOP, {0, 0}},
        {4, 32, 1, TRN_TRI_BASE_RIGHT, {0, 0}},        {5, 32, 1, TRN_TRI_BASE_BOTTOM, {0, 0}},
        {6, 16, 1, TRN_TRI_APEX_TOP_LEFT, {0, 16}},    {7, 16, 1, TRN_TRI_APEX_BOTTOM_LEFT, {0, 0}},
        {8, 16, 1, TRN_TRI_APEX_TOP_RIGHT, {0, 0}},    {10, 16, 1, TRN_TRI_APEX_BOTTOM_RIGHT, {16, 0}},
        {11, 16, 1, TRN_TRI_APEX_TOP_RIGHT, {16, 16}},
        {2046, 1, 1, TRN_TRI_APEX_TOP_LEFT, {0, 31}},
    };
    for (const Node& n : nodes) {
        SCOPED_TRACE(n.node);
        EXPECT_EQ(t.triSize[n.node], n.size);
        EXPECT_EQ(t.triBoundary[n.node], n.boundary);
        EXPECT_EQ(t.triOrientation[n.node], n.orientation);
        EXPECT_EQ(t.triBoxCorner[n.node], n.boxCorner);
    }
    EXPECT_EQ(t.triSize[2045], 2u);
    EXPECT_EQ(t.triSize[4093], 1u);

    auto onBorder = [](TrnCoord p, TrnCoord q) {
        return (p.x == q.x && (p.x == 0 || p.x == 32)) || (p.y == q.y && (p.y == 0 || p.y == 32));
    };
    for (uint32_t k = 0; k < TRN_TRI_NODES; ++k) {
        SCOPED_TRACE(k);
        TrnCoord a = Vert(k, 0), b = Vert(k, 1), c = Vert(k, 2);
        EXPECT_EQ(t.triBoundary[k] != 0, onBorder(a, b) || onBorder(b, c) || onBorder(c, a));
        // The partner shares the base, or its copy one chunk across.
        uint32_t p = t.triBaseNeighbor[k];
        EXPECT_EQ(TrnTriDepth(p), TrnTriDepth(k));
        EXPECT_EQ(t.triBaseNeighbor[p], k);
        TrnCoord pb = Vert(p, 1), pc = Vert(p, 2);
        // Partners may list their shared base in opposite directions, as nodes 0 and 1 do.
        // Ordering the ends by row and then column pairs up the matching ones before they are
        // compared.
        auto lo = [](TrnCoord p, TrnCoord q) { return p.y * 33 + p.x < q.y * 33 + q.x ? p : q; };
        auto hi = [](TrnCoord p, TrnCoord q) { return p.y * 33 + p.x < q.y * 33 + q.x ? q : p; };
        int  dx0 = int(lo(pb, pc).x) - int(lo(b, c).x), dy0 = int(lo(pb, pc).y) - int(lo(b, c).y);
        int  dx1 = int(hi(pb, pc).x) - int(hi(b, c).x), dy1 = int(hi(pb, pc).y) - int(hi(b, c).y);
        EXPECT_EQ(dx0, dx1);
        EXPECT_EQ(dy0, dy1);
        // Only the base decides. Node 0 has both legs on the border, but its base is the chunk's
        // diagonal, so its partner lies in the same chunk.
        if (onBorder(b, c)) {
            EXPECT_EQ(std::abs(dx0) + std::abs(dy0), 32);
        } else {
            EXPECT_EQ(std::abs(dx0) + std::abs(dy0), 0);
        }
        // The containing box holds all three vertices, and none half its size does.
        TrnCoord bc   = t.triBoxCorner[k];
        uint32_t x1   = std::max({a.x, b.x, c.x}), y1 = std::max({a.y, b.y, c.y});
        uint32_t span = std::max(x1 - bc.x, y1 - bc.y);
        // Zero has to be excluded by itself, because it would pass the power of two test. For node
        // 6 the box corner is (0, 16) and the furthest vertex coordinates are 16 and 32, which
        // gives a span of 16.
        EXPECT_TRUE(span && (span & (span - 1)) == 0);
        EXPECT_EQ(bc.x % span, 0u);
        EXPECT_EQ(bc.y % span, 0u);
        EXPECT_LE(bc.x, std::min({a.x, b.x, c.x}));
        EXPECT_LE(bc.y, std::min({a.y, b.y, c.y}));
    }
}

TEST_F(TrnTable, CoveringPairs) {
    for (uint32_t box = 0; box < TRN_BOXES; ++box) {
        SCOPED_TRACE(box);
        uint32_t first = t.boxCover[box][0], second = t.boxCover[box][1];
        uint32_t size = t.boxSize[box];
        TrnCoord c    = t.boxCorner[box];
        // Two depths of triangles make one level of boxes, so box 0 is covered at depth 0, boxes 1
        // to 4 at depth 2 and single tiles at depth 10.
        EXPECT_EQ(TrnTriDepth(first), 2 * LevelOf(box));
        EXPECT_EQ(t.triBaseNeighbor[first], second);
        // The first triangle of a pair has its right angle on the left side of the box and the
        // second on the right side.
        EXPECT_EQ(Vert(first, 0).x, c.x);
        EXPECT_EQ(Vert(second, 0).x, c.x + size);
        // Between them the two right angles and the shared base are the square's corners.
        std::vector<uint32_t> corners;
        for (uint32_t node : {first, second}) {
            for (uint32_t v = 0; v < 3; ++v) {
                TrnCoord p = Vert(node, v);
                EXPECT_TRUE((p.x == c.x || p.x == c.x + size) && (p.y == c.y || p.y == c.y + size));
                corners.push_back(p.y * 33 + p.x);
            }
        }
        // std::unique drops only neighbouring duplicates, so the list must be sorted first. Six
        // entries less the two shared ends of the base leave four.
        std::sort(corners.begin(), corners.end());
        EXPECT_EQ(std::unique(corners.begin(), corners.end()) - corners.begin(), 4);
    }
    // Single tiles are covered by two half tiles of the last depth.
    EXPECT_EQ(TrnTriDepth(t.boxCover[341][0]), 10u);
    EXPECT_EQ(TrnTriDepth(t.boxCover[1364][1]), 10u);
}

TEST_F(TrnTable, VertexNumbers) {
    const TrnCoord first[] = {{0, 32}, {0, 0}, {32, 0}, {32, 32}, {16, 16}, {0, 16},
                              {16, 0}, {32, 16}, {16, 32}, {8, 24}, {8, 8}};
    for (uint32_t v = 0; v < std::size(first); ++v)
        EXPECT_EQ(t.vertPos[v], first[v]) << v;

    // Every position of the 33 x 33 grid has exactly one number.
    std::vector<int> seen(TRN_VERTS, 0);
    for (uint32_t v = 0; v < TRN_VERTS; ++v) {
        TrnCoord p = t.vertPos[v];
        // The bounds are asserted, not just expected, because the position is used as an index
        // into seen right below.
        ASSERT_LE(p.x, 32u);
        ASSERT_LE(p.y, 32u);
        ++seen[p.y * 33 + p.x];
        EXPECT_EQ(t.vertOrder[p.y * 33 + p.x], v);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), int(TRN_VERTS));

    // A triangulation no finer than boxes of 32 >> l tiles uses only the
    // first (2^l + 1)^2 numbers.
    for (uint32_t level = 0; level < TRN_BOX_LEVELS; ++level) {
        // Level 1 gives 3 x 3 = 9 numbers for nodes 0 to 13, that is depths 0 to 2. The test wants
        // equality, so the last number of the range must be in use as well.
        uint32_t range = ((1u << level) + 1) * ((1u << level) + 1), highest = 0;
        for (uint32_t k = 0; k < (4u << (2 * level)) - 2; ++k)
            highest = std::max({highest, t.triVerts[k][0], t.triVerts[k][1], t.triVerts[k][2]});
        EXPECT_EQ(highest + 1, range) << level;
    }
}

TEST_F(TrnTable, LeafOrder) {
    // Follows the stored order: boxFirstChild gives the offset of the child to start with, and
    // three steps through boxNext give the others.
    auto children = [&](uint32_t p) {
        std::vector<uint32_t> out{4 * p + 1 + t.boxFirstChild[p]};
        for (int i = 0; i < 3; ++i)
            out.push_back(t.boxNext[out.back()]);
        return out;
    };
    EXPECT_EQ(children(0), (std::vector<uint32_t>{1, 2, 4, 3}));
    EXPECT_EQ(children(1), (std::vector<uint32_t>{7, 5, 6, 8}));
    EXPECT_EQ(children(2), (std::vector<uint32_t>{11, 9, 10, 12}));
    EXPECT_EQ(children(3), (std::vector<uint32_t>{14, 16, 15, 13}));
    EXPECT_EQ(children(4), (std::vector<uint32_t>{18, 20, 19, 17}));

    // At every level the boxes in leaf order form one path through the chunk,
    // each step to a box sharing an edge, and close into a loop.
    std::vector<uint32_t> path{0};
    for (uint32_t level = 1; level < TRN_BOX_LEVELS; ++level) {
        std::vector<uint32_t> next;
        for (uint32_t box : path) {
            std::vector<uint32_t> c = children(box);
            std::vector<uint32_t> sorted = c;
            std::sort(sorted.begin(), sorted.end());
            // A repeated or foreign box in the chain would show here, before the path is built
            // from it.
            ASSERT_EQ(sorted, (std::vector<uint32_t>{4 * box + 1, 4 * box + 2, 4 * box + 3, 4 * box + 4}));
            next.insert(next.end(), c.begin(), c.end());
        }
        path = next;
        ASSERT_EQ(path.size(), 1u << (2 * level));
        for (size_t i = 0; i < path.size(); ++i) {
            // The modulo pairs the last box with the first, which checks that the loop closes.
            TrnCoord a = t.boxCorner[path[i]], b = t.boxCorner[path[(i + 1) % path.size()]];
            // Corners at one level are multiples of the box size, so a summed distance of exactly
            // one size means neighbours along a single axis. Boxes touching only at a corner would
            // give two sizes.
            uint32_t step = uint32_t(std::abs(int(a.x) - int(b.x)) + std::abs(int(a.y) - int(b.y)));
            EXPECT_EQ(step, t.boxSize[path[i]]) << "level " << level << " step " << i;
        }
    }
}

TEST_F(TrnTable, EncoderTables) {
    EXPECT_EQ(t.alphaStep[0], 0u);
    EXPECT_EQ(t.alphaStep[1], 0x70000u);
    EXPECT_EQ(t.alphaStep[7], 0x10000u);
    // The entries are 7 / span in 16.16 fixed point, rounded down. For 255 that is 1799, and 255 *
    // 1799 = 458745 falls just short of 7 << 16 = 458752, so without the added half the top end
    // would land on step 6.
    EXPECT_EQ(t.alphaStep[255], 0x70000u / 255);
    // A block spanning 0..255 maps its ends to steps 0 and 7.
    EXPECT_EQ((255 * t.alphaStep[255] + 0x8000) >> 16, 7u);

    struct Blend {
        uint32_t i;
        // In the rows after 0, first is 0x30000 / i held at 0xFFFF, second is i / 6 and third is i
        // itself. For 439 that gives 447, 73 and 439. Row 0 has values of its own, as nothing can
        // be divided by 0.
        uint16_t first, second, third;
    } blends[] = {
        {0, 1, 0x8000, 0}, {1, 0xFFFF, 0, 1}, {3, 0xFFFF, 0, 3}, {4, 0xC000, 0, 4},
        {6, 0x8000, 1, 6}, {439, 447, 73, 439},
    };
    for (const Blend& b : blends) {
        SCOPED_TRACE(b.i);
        const uint16_t want[TRN_BLEND_TABLES] = {b.first, b.second, b.third};
        for (uint32_t table = 0; table < TRN_BLEND_TABLES; ++table) {
            // Every entry repeats its 16-bit value in all four lanes of a 64-bit word.
            for (uint32_t lane = 0; lane < 4; ++lane)
                EXPECT_EQ(uint16_t(t.blend[table][b.i] >> (16 * lane)), want[table]) << table;
        }
    }

    // The ends lie 1 / 2048 inside 0 and 1. All three values are exact in binary, so they can be
    // compared without a tolerance.
    EXPECT_EQ(t.texCoord[0], 0.00048828125f);
    EXPECT_EQ(t.texCoord[16], 0.5f);
    EXPECT_EQ(t.texCoord[32], 0.99951171875f);
}

}  // namespace
