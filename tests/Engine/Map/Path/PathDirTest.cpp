#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathSearch.h"
#include "support/LogCapture.h"
#include "support/PathFixture.h"

namespace {

using Traps = std::vector<PathFixtureTrap>;

struct Walk {
    bool                   ok    = false;
    uint32_t               count = 0;
    std::vector<PathPoint> points;
};

Walk Dir(PathState* path, PathPoint from, Vec2 dir, float distance, bool stopAtWall = false,
         uint32_t maxCount = 20) {
    Walk w;
    w.points.resize(maxCount);
    w.ok = PathQueryDir(path, from, dir, distance, stopAtWall, maxCount, &w.count, w.points.data());
    w.points.resize(w.count);
    return w;
}

PathPoint At(float x, float y, uint32_t plane = 0) {
    return {{x, y}, plane, nullptr};
}

constexpr float NUDGE = 0.99999899f;

TEST(PathDir, Walks) {
    static_assert(std::bit_cast<uint32_t>(NUDGE) == 0x3F7FFFEF);
    // A box 0..100 and, for the slanted wall, a room whose right side runs
    // from (200, 0) up to (100, 100) under a wide room.
    Traps box    = {{0, 100, 0, 100, 0, 100}};
    Traps slant  = {{0, 100, 0, 200, 0, 100}, {100, 200, 0, 400, 0, 400}};
    float s      = 60 / 1.4f;  // where the walk (0.6, 0.8) from (120, 20) meets the slant
    Vec2  hit    = {120 + 0.6f * s, 20 + 0.8f * s};
    float left   = 200 - s - std::hypot(hit.x - 100, hit.y - 100);
    struct Case {
        const char*       what;
        Traps             traps;
        PathPoint         from;
        Vec2              dir;
        float             distance;
        bool              stopAtWall;
        std::vector<Vec2> expected;
    } cases[] = {
        {"up, nudged", box, At(50, 50), {0, 1}, 10, false, {{50.01f, 50 + 10 * NUDGE}}},
        {"no direction", box, At(50, 50), {0, 0}, 10, false, {{50 - 10 * NUDGE, 50.01f}}},
        // Up into the top wall: slides right, stops where the wall turns down.
        {"slide to the corner", box, At(50, 50), {0, 1}, 100, false,
         {{50 + 50 / NUDGE * 0.001f, 100}, {100, 100}}},
        {"stop at the wall", box, At(50, 50), {0, 1}, 100, true, {{50 + 50 / NUDGE * 0.001f, 100}}},
        // Slides up the slant to its top corner, where the wall turns away.
        {"slanted wall", slant, At(120, 20), {0.6f, 0.8f}, 200, false,
         {hit, {100, 100}, {100 + 0.6f * left, 100 + 0.8f * left}}},
        {"off every map", box, At(500, 500), {1, 0}, 10, false, {}},
    };
    for (const Case& c : cases) {
        PathFixtureImport in(PathFixtureMap({PathFixturePlane(c.traps)}));
        Walk w = Dir(in.path, c.from, c.dir, c.distance, c.stopAtWall);
        EXPECT_TRUE(w.ok) << c.what;
        ASSERT_EQ(w.count, c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(w.points[i].position.x, c.expected[i].x, 2e-3) << c.what << " " << i;
            EXPECT_NEAR(w.points[i].position.y, c.expected[i].y, 2e-3) << c.what << " " << i;
            EXPECT_NE(w.points[i].hint, nullptr);
        }
    }
}

TEST(PathDir, FarOutsideTheMapRectangleTheEndIsNotWritten) {
    // The plane reaches far beyond the map's rectangle 0..100.
    PathFixtureImport in(
        PathFixtureMap({PathFixturePlane({{-100, 100, -5000, 5000, -5000, 5000}})}, 0, 0, 100, 100));
    struct Case {
        float    distance;
        uint32_t count;
    } cases[] = {{1000, 1}, {1070, 1}, {1080, 0}, {3000, 0}};  // x0 - 1024 lies at 50 - 1074
    for (const Case& c : cases) {
        Walk w = Dir(in.path, At(50, 50), {-1, 0}, c.distance);
        EXPECT_TRUE(w.ok);
        EXPECT_EQ(w.count, c.count) << c.distance;
    }
}

// Ground x 0..100 whose right side is a portal to plane 1 (x 100..200).
ContentPathMap Portal(bool paired) {
    ContentPathPlane ground = PathFixturePlane({{0, 100, 0, 100, 0, 100}});
    ContentPathPlane one    = PathFixturePlane({{0, 100, 100, 200, 100, 200}});
    PathFixturePortal(&ground, 0, false, 1, 5);
    PathFixturePortal(&one, 0, true, 0, paired ? 5 : 6);
    return PathFixtureMap({ground, one});
}

TEST(PathDir, Portals) {
    struct Case {
        const char* what;
        bool        paired, closed;
        uint32_t    plane;
        float       x;
    } cases[] = {
        {"open", true, false, 1, 150},
        {"closed map", true, true, 0, 100},
        // Crossing an unpaired portal used to stop on "portal.pair": a wall.
        {"unpaired", false, false, 0, 100},
    };
    for (const Case& c : cases) {
        PathFixtureImport in(Portal(c.paired));
        if (c.closed)
            PathCloseMap(in.path, 1);
        Walk w = Dir(in.path, At(50, 50), {1, 0}, 100, true);
        EXPECT_TRUE(w.ok) << c.what;
        ASSERT_GE(w.count, 1u) << c.what;
        EXPECT_EQ(w.points.back().plane, c.plane) << c.what;
        EXPECT_NEAR(w.points.back().position.x, c.x, 1e-3) << c.what;
        if (c.plane == 1) {
            // The crossing point with the plane entered, then the end.
            ASSERT_EQ(w.count, 2u);
            EXPECT_NEAR(w.points[0].position.x, 100, 1e-3);
            EXPECT_EQ(w.points[0].plane, 1u);
        }
    }
    // Sliding along the portal side of a closed map, and along an unpaired one.
    for (bool paired : {true, false}) {
        PathFixtureImport in(Portal(paired));
        if (paired)
            PathCloseMap(in.path, 1);
        Walk w = Dir(in.path, At(50, 50), {1, 0}, 200);
        EXPECT_TRUE(w.ok);
        ASSERT_EQ(w.count, 2u);
        EXPECT_EQ(w.points[1].position.x, 100);
        EXPECT_EQ(w.points[1].position.y, 100);
        EXPECT_EQ(w.points[1].plane, 0u);
    }
}

TEST(PathDir, CrossesIntoTheRoomAboveThenSlides) {
    // Up a corridor into the wide room above it, then along its top wall
    // toward larger x to the right-hand corner.
    Traps traps = {{0, 100, 0, 100, 0, 100}, {100, 200, -300, 300, -300, 300}};
    PathFixtureImport in(PathFixtureMap({PathFixturePlane(traps)}));
    Walk w = Dir(in.path, At(50, 50), {0.1f, 0.995f}, 1000);
    EXPECT_TRUE(w.ok);
    ASSERT_EQ(w.count, 2u);
    EXPECT_NEAR(w.points[0].position.y, 200, 1e-3);
    EXPECT_EQ(w.points[1].position.x, 300);
    EXPECT_EQ(w.points[1].position.y, 200);
}

TEST(PathDir, TheOutArrayBoundsTheCount) {
    Traps slant = {{0, 100, 0, 200, 0, 100}, {100, 200, 0, 400, 0, 400}};
    PathFixtureImport in(PathFixtureMap({PathFixturePlane(slant)}));
    Walk w = Dir(in.path, At(120, 20), {0.6f, 0.8f}, 200, false, 2);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.count, 2u);
    EXPECT_EQ(w.points[1].position.x, 100);
}

}  // namespace
