/*
 * Tests the path interface: lookups between props and planes, opening and closing a plane, point
 * and obstacle tests, the tile map, a path with no planes, and the wall list of a trapezoid. Two
 * tests import PropMap, the tile map test imports a map of its own, the test without planes
 * creates and destroys its path by hand, and the wall test needs no path. Several outputs hold
 * wrong values before a call, so a passing check shows that the call wrote them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Map/Path/PathApi.h"
#include "support/LogCapture.h"
#include "support/PathFixture.h"

namespace {

// Expected as both prop index and layer for the ground and for a plane number past the last plane.
constexpr uint32_t NONE = 0xFFFFFFFF;

PathPoint At(float x, float y, uint32_t plane = 0) {
    return {{x, y}, plane, nullptr};
}

// Four planes share one 100 x 100 room: plane 0 is the ground, planes 1 and 2 are layers 0 and 1
// of prop 7, and plane 3 is layer 0 of prop 9. The mismatch byte is what makes PathIsInSync return
// false below.
ContentPathMap PropMap() {
    ContentPathPlane room = PathFixturePlane({{0, 100, 0, 100, 0, 100}});
    ContentPathMap   map  = PathFixtureMap({room, room, room, room});
    map.props             = {0, 7, 7, 9};
    ContentPathObstacleGrid({{50, 50, 10}}, &map);
    map.mismatch = 1;
    return map;
}

TEST(PathApi, PropLayersAndMapFlags) {
    PathFixtureImport in(PropMap());
    ASSERT_TRUE(in.path);
    // A layer is the count of earlier planes with the same prop, so prop 7 has layers 0 and 1;
    // asking for layer 2 falls back to 0, the ground.
    EXPECT_EQ(PathFindPropMap(in.path, 7, 0), 1u);
    EXPECT_EQ(PathFindPropMap(in.path, 7, 1), 2u);
    EXPECT_EQ(PathFindPropMap(in.path, 7, 2), 0u);
    EXPECT_EQ(PathFindPropMap(in.path, 9, 0), 3u);
    struct Case {
        uint32_t map, propIndex, propLayer;
        bool     logged;
    } cases[] = {
        {0, NONE, NONE, false}, {2, 7, 1, false}, {3, 9, 0, false},
        // A plane number from a server message beyond the maps: the ground,
        // after the two lines (it used to stop the program).
        {4, NONE, NONE, true}, {0xFFFF, NONE, NONE, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Both start at 1, which differs from NONE, so the ground cases fail if the call leaves
        // them alone.
        uint32_t   index = 1, layer = 1;
        PathGetProp(in.path, c.map, &index, &layer);
        EXPECT_EQ(index, c.propIndex) << c.map;
        EXPECT_EQ(layer, c.propLayer) << c.map;
        EXPECT_EQ(log.Has(u"PathGetProp: Map="), c.logged);
        EXPECT_EQ(log.Has(u"PathGetProp: mission=0 map="), c.logged);
    }
    // Closing may set bit 0 only and opening may clear bit 0 only; the high bits 0xF0 must survive
    // both.
    in.path->mapFlags[2] = 0xF0;
    PathCloseMap(in.path, 2);
    EXPECT_EQ(in.path->mapFlags[2], 0xF1u);
    PathOpenMap(in.path, 2);
    EXPECT_EQ(in.path->mapFlags[2], 0xF0u);
    EXPECT_FALSE(PathIsInSync(in.path));
}

TEST(PathApi, PointTests) {
    PathFixtureImport in(PropMap());
    GridRect          rect = in.path->staticData->rect;
    struct Case {
        PathPoint p;
        bool      onMap, open;
    } cases[] = {
        {At(20, 20), true, true},
        {At(55, 50), true, false},     // inside the obstacle
        {At(-20, 50), true, false},    // snapped onto the map
        {At(-60, 50), false, false},   // off every map
        {At(20, 20, 3), true, true},
        {At(20, 20, 4), false, false},  // no such plane
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathIsPointOnMap(in.path, c.p), c.onMap) << c.p.position.x;
        EXPECT_EQ(PathIsPointOpen(in.path, rect, c.p), c.open) << c.p.position.x;
    }
    Vec2  centre;
    float radius;
    // The ray runs from (0, 50) by (100, 0) and meets the circle of radius 10 round (50, 50) at x
    // = 40, so t = 40 / 100 = 0.4.
    float t = PathFindObstacle(in.path, rect, {0, 50}, {100, 0}, 0, rect, &centre, &radius);
    EXPECT_NEAR(t, 0.4f, 1e-5);
    EXPECT_EQ(radius, 10);
}

TEST(PathApi, TileMap) {
    // 1000 x 500: 10.4 and 5.2 tiles round to 10 x 5; the ground covers the
    // top row of tiles.
    ContentPathMap map = PathFixtureMap({PathFixturePlane({{404, 500, 0, 1000, 0, 1000}})}, 0, 0,
                                        1000, 500);
    PathFixtureImport in(map);
    PathTileDims      dims;
    TArray<uint8_t>   tiles;
    PathGetTileMap(in.path, &dims, &tiles);
    ASSERT_EQ(dims.tilesX, 10u);
    ASSERT_EQ(dims.tilesY, 5u);
    ASSERT_EQ(tiles.Count(), 50u);
    // Row 0 is the top row, y 404 to 500, so indices 0 to 9 are ground (0) and the other forty
    // stay 1.
    for (uint32_t i = 0; i < 50; ++i)
        EXPECT_EQ(tiles[i], i < 10 ? 0 : 1) << i;
}

TEST(PathApi, APathWithoutMaps) {
    Vec2       starts[2] = {{1, 2}, {3, 4}};
    PathState* path      = PathCreate({0, 0, 1000, 500}, 2, starts);
    EXPECT_EQ(path->staticData->startPoints.Count(), 2u);
    EXPECT_TRUE(PathIsInSync(path));
    PathPoint points[4];
    // Set to 9 so that the 0 expected afterwards can only come from the query.
    uint32_t  count = 9;
    PathQuery(path, At(10, 10), At(100, 100), 5000, 4, &count, points);
    EXPECT_EQ(count, 0u);
    count = 9;
    EXPECT_TRUE(PathQueryDir(path, At(10, 10), {1, 0}, 100, false, 4, &count, points));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(PathIsPointOnMap(path, At(10, 10)));
    EXPECT_EQ(PathFindPropMap(path, 7, 0), 0u);
    PathTileDims    dims;
    TArray<uint8_t> tiles;
    PathGetTileMap(path, &dims, &tiles);
    EXPECT_EQ(tiles.Count(), 50u);
    for (uint8_t tile : tiles)
        EXPECT_EQ(tile, 1);
    PathToggleDebugModel(path, 0xFF00FF00);
    PathDestroy(path);
}

TEST(PathApi, WallSegments) {
    auto trap = [](float yb, float yt, float xbl, float xbr, float xtl, float xtr) {
        PathTrapezoid t{};
        t.portalLeft = t.portalRight = PATH_NO_PORTAL;
        t.yBottom = yb, t.yTop = yt, t.xBottomLeft = xbl, t.xBottomRight = xbr;
        t.xTopLeft = xtl, t.xTopRight = xtr;
        return t;
    };
    struct Case {
        const char*       what;
        PathTrapezoid     t;
        std::vector<Vec2> walls;
    };
    PathTrapezoid box = trap(0, 10, 0, 10, 0, 10);
    PathTrapezoid point = trap(0, 10, 0, 10, 5, 5);
    point.portalLeft = point.portalRight = 0;
    // Along the box's top, x 0 to 10, these two cover 2 to 4 and 6 to 12, leaving the gaps 0 to 2
    // and 4 to 6; the part past 10 must be clipped.
    PathTrapezoid above1 = trap(10, 20, 2, 4, 2, 4), above2 = trap(10, 20, 6, 12, 6, 12);
    PathTrapezoid covered = box;
    covered.above[0] = &above1;
    covered.above[1] = &above2;
    covered.below[0] = &above1;  // bottom edges with neighbours emit nothing
    // Walls come as pairs of points in a fixed order: left, right, top, bottom. The loop below
    // compares them by index, so a change of order fails too.
    Case cases[] = {
        {"box", box, {{0, 10}, {0, 0}, {10, 10}, {10, 0}, {0, 10}, {10, 10}, {0, 0}, {10, 0}}},
        // Portals on both sides and a top of one point: the bottom edge, twice.
        {"point top", point, {{0, 0}, {10, 0}, {0, 0}, {10, 0}}},
        {"gaps above", covered,
         {{0, 10}, {0, 0}, {10, 10}, {10, 0}, {0, 10}, {2, 10}, {4, 10}, {6, 10}}},
    };
    for (const Case& c : cases) {
        TArray<Vec2> walls;
        PathTrapezoidWalls(c.t, &walls);
        ASSERT_EQ(walls.Count(), c.walls.size()) << c.what;
        for (uint32_t i = 0; i < walls.Count(); ++i) {
            EXPECT_EQ(walls[i].x, c.walls[i].x) << c.what << " " << i;
            EXPECT_EQ(walls[i].y, c.walls[i].y) << c.what << " " << i;
        }
    }
}

}  // namespace
