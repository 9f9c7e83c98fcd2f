/*
 * Checks the path API against a small fake engine, so that the expected points can be worked out
 * by hand. An import is given the table of engine calls with a few mesh bytes; the calls then
 * answer from fixed walls, a linear height and one shared record of what they were asked. Tests
 * compare the points and altitudes that come back, and read the record to see what the engine
 * received. The record outlives a test, so tests that count on a fresh one reset it before
 * importing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "Engine/Map/PathEngine/PeApi.h"

namespace {

// A fake engine: one mesh over the square 0..1000, a wall along x = 500 from
// y 0 up to y 600, a slanted one, and the square's own borders as walls. Heights are x / 10.
struct Fake {
    int32_t              lastZ = 0;
    uint32_t             prepared = 0;
    int32_t              meshes = 0;
    std::vector<int32_t> shape;
    PeErrorProc          onError = nullptr;
    std::vector<PePosition> path;
};
// Shared because the table's captureless lambdas have nowhere else to keep state.
Fake g_fake;

struct Wall {
    int32_t line[4];
};
const Wall WALLS[] = {{{500, 0, 500, 600}}, {{700, 100, 770, 400}}, {{1000, 0, 1000, 1000}}, {{0, 1000, 0, 0}},
                      {{0, 1000, 1000, 1000}}, {{1000, 0, 0, 0}}};

bool OnMesh(int32_t x, int32_t y) {
    return x >= 0 && x <= 1000 && y >= 0 && y <= 1000;
}

// The first wall the segment crosses, by its parameter.
const Wall* FirstWall(PePosition from, int32_t x, int32_t y) {
    const Wall* first = nullptr;
    // Above the largest accepted parameter, 1, so the first hit replaces it.
    double      best  = 2;
    for (const Wall& w : WALLS) {
        double dx = x - from.x, dy = y - from.y;
        double ex = w.line[2] - w.line[0], ey = w.line[3] - w.line[1];
        double denom = dx * ey - dy * ex;
        // Parallel to the wall: skipped, which avoids a division by zero and lets a slide run
        // along its own wall.
        if (denom == 0)
            continue;
        double t = ((w.line[0] - from.x) * ey - (w.line[1] - from.y) * ex) / denom;
        double u = ((w.line[0] - from.x) * dy - (w.line[1] - from.y) * dx) / denom;
        // The lower bound drops a wall the segment starts on. From (400, 300) to (600, 300), the
        // wall at x 500 gives t = 0.5 and u = 0.5, a hit at (500, 300).
        if (t > 1e-9 && t <= 1 && u >= 0 && u <= 1 && t < best) {
            best  = t;
            first = &w;
        }
    }
    return first;
}

// Filled by position, so the order must follow the struct's fields. The handles point at static
// data, so nothing here is allocated.
const PeEngineOps FAKE_OPS = {
    [](PeErrorProc onError) -> void* {
        g_fake.onError = onError;
        return &g_fake;
    },
    [](void*, uint32_t count, const int32_t coords[]) -> void* {
        g_fake.shape.assign(coords, coords + 2 * count);
        return &g_fake.shape;
    },
    [](void*, const char format[], const uint8_t* data, uint32_t bytes) -> void* {
        if (std::string(format) != "tok" || bytes < 3 || data[0] != 'm')
            return nullptr;
        ++g_fake.meshes;
        return &g_fake;
    },
    [](void*, void*, uint32_t step) { g_fake.prepared |= 1u << step; },
    [](void*, int32_t x, int32_t y, int32_t z) -> PePosition {
        g_fake.lastZ = z;
        return {x, y, OnMesh(x, y) ? 0 : -1};
    },
    [](void*, PePosition p) { return float(p.x) / 10; },
    [](void*, void*, PePosition from, int32_t x, int32_t y) -> void* {
        return const_cast<Wall*>(FirstWall(from, x, y));
    },
    [](void* collision, int32_t line[4]) {
        for (int i = 0; i < 4; ++i)
            line[i] = static_cast<Wall*>(collision)->line[i];
    },
    [](void*) {},
    [](void*, void*, PePosition from, PePosition to) -> void* {
        // Goes round the upper end of the wall at y 600, whatever the ends are. The release call
        // empties this vector, so points must be copied out before it.
        g_fake.path = {from, {500, 610, 0}, to};
        return &g_fake.path;
    },
    [](void* path) { return uint32_t(static_cast<std::vector<PePosition>*>(path)->size()); },
    [](void* path) -> const PePosition* { return static_cast<std::vector<PePosition>*>(path)->data(); },
    [](void* path) { static_cast<std::vector<PePosition>*>(path)->clear(); },
    [](void*) { g_fake.meshes = 0; },
    [](void*) {},
};

const uint8_t MESH[] = {'m', 'e', 's', 'h'};

struct Active {
    PeObject* pe;
    Active() : pe(PeImportWith(&FAKE_OPS, MESH, sizeof(MESH))) {}
    ~Active() { PeDestroy(pe); }
};

std::vector<std::pair<float, float>> Along(PeObject* pe, Vec2 start, Vec2 v, bool stop, uint32_t max = 8) {
    PathPoint out[8];
    // Not zero, so an empty result proves that the call wrote the count. The limit passed must not
    // exceed the 8 places in the array.
    uint32_t  count = 99;
    PeFindPathAlong(pe, {start, 0, nullptr}, v, stop, max, &count, out);
    std::vector<std::pair<float, float>> points;
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(out[i].plane, 0u);
        EXPECT_EQ(out[i].hint, nullptr);
        points.push_back({out[i].position.x, out[i].position.y});
    }
    return points;
}

using Points = std::vector<std::pair<float, float>>;

TEST(PeApi, NoLibraryOnLinux) {
    PeObject* pe = PeCreate();
    EXPECT_FALSE(PeIsActive(pe));
    PeDestroy(pe);
    // The mesh is not read: the import succeeds with no mesh.
    pe = PeImport(MESH, sizeof(MESH));
    ASSERT_TRUE(pe);
    EXPECT_FALSE(PeIsActive(pe));
    // Not zero, to show that a failed query still writes 0.
    float altitude = 5;
    EXPECT_FALSE(PeQueryAltitude(pe, {10, 10}, &altitude));
    EXPECT_EQ(altitude, 0);
    EXPECT_EQ(Along(pe, {10, 10}, {50, 0}, false), Points{});
    PeDestroy(pe);
}

TEST(PeApi, ImportPreparesTheMesh) {
    g_fake = {};
    {
        // Scoped so that the destructor runs before the mesh count is checked again.
        Active a;
        ASSERT_TRUE(a.pe);
        EXPECT_TRUE(PeIsActive(a.pe));
        // Bits 0 and 1: preparation steps 0 and 1 both ran.
        EXPECT_EQ(g_fake.prepared, 3u);
        // Six x, y pairs, a hexagon round the origin.
        EXPECT_EQ(g_fake.shape, (std::vector<int32_t>{0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3}));
        EXPECT_EQ(g_fake.meshes, 1);
    }
    EXPECT_EQ(g_fake.meshes, 0);
    const uint8_t bad[] = {'x', 'y', 'z'};
    EXPECT_EQ(PeImportWith(&FAKE_OPS, bad, sizeof(bad)), nullptr);
    PeObject* empty = PeImportWith(&FAKE_OPS, nullptr, 0);
    EXPECT_FALSE(PeIsActive(empty));
    PeDestroy(empty);
}

TEST(PeApi, Altitude) {
    Active a;
    float  altitude;
    // The fake's height for x 205 is 20.5; the query returns it negated.
    EXPECT_TRUE(PeQueryAltitude(a.pe, {204.6f, 10.4f}, &altitude));
    EXPECT_EQ(altitude, -20.5f);  // x rounded to 205
    EXPECT_EQ(g_fake.lastZ, 50000);
    EXPECT_FALSE(PeQueryAltitude(a.pe, {-3, 10}, &altitude));
    EXPECT_EQ(altitude, 0);
}

// The start is rounded before the step is added: 100.4 becomes 100, and 100 + 50.3 rounds to 150,
// where the unrounded sum 150.7 would give 151.
TEST(PeApi, WalkAlong) {
    Active a;
    // A slide projects the whole step on the wall, not just the part left after the hit. With step
    // (200, 400) the wall is met at (500, 500), and the full 400 along y leads to (500, 900).
    struct Case {
        Vec2     start, v;
        bool     stop;
        uint32_t max;
        Points   points;
    } cases[] = {
        // Free way: the rounded target from the rounded start.
        {{100.4f, 100.6f}, {50.3f, 20.2f}, false, 8, {{150, 121}}},
        {{400, 300}, {200, 0}, true, 8, {{500, 300}}},
        // Truncated past the slanted wall: one unit back, then the slide along it.
        {{750, 500}, {0, -300}, true, 8, {{749, 314}}},
        {{750, 500}, {0, -300}, false, 8, {{749, 314}, {683, 29}}},
        // The slide up the wall at x 500, past its end.
        {{400, 300}, {200, 400}, false, 8, {{500, 500}, {500, 900}}},
        {{400, 300}, {200, 400}, false, 1, {{500, 500}}},
        {{-10, 300}, {10, 0}, false, 8, {}},  // off the mesh
    };
    for (const Case& c : cases)
        EXPECT_EQ(Along(a.pe, c.start, c.v, c.stop, c.max), c.points) << c.start.x << " " << c.v.y;
}

TEST(PeApi, PathTo) {
    Active    a;
    PathPoint out[8];
    uint32_t  count = 0;
    PeFindPathTo(a.pe, {{400.2f, 300}, 0, nullptr}, {{600, 299.7f}, 0, nullptr}, 8, &count, out);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(out[0].position.x, 400);
    EXPECT_EQ(out[1].position.y, 610);
    EXPECT_EQ(out[2].position.y, 300);
    // A path longer than the limit is cut, not refused: two of the three points are returned.
    PeFindPathTo(a.pe, {{400, 300}, 0, nullptr}, {{600, 300}, 0, nullptr}, 2, &count, out);
    EXPECT_EQ(count, 2u);
    // The target is off the mesh, so the count left at 2 by the previous call must become 0.
    PeFindPathTo(a.pe, {{400, 300}, 0, nullptr}, {{1600, 300}, 0, nullptr}, 8, &count, out);
    EXPECT_EQ(count, 0u);
}

TEST(PeApi, ErrorsAreLogged) {
    // Drops a handler stored by an earlier test, so the assertion below proves that this import
    // passed one.
    g_fake = {};
    Active a;
    ASSERT_TRUE(g_fake.onError);
    LogCapture log;
    EXPECT_EQ(g_fake.onError(u"Assertion", u"mesh broken"), 0);
    EXPECT_TRUE(log.Has(u"Path error (Assertion): mesh broken"));
}

}  // namespace
