// The visibility window on real and synthetic ground: conservative against
// Embree's rays over the same triangles, the window's edge cases, and the
// coarser levels against a brute-force OR.
#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/TileGrid.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTypes.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTexFile.h"
#include "Engine/Map/Vis/MapVis.h"
#include "Engine/Map/Vis/MapVisDebug.h"
#include "content/ContentMap.h"
#include "support/MapHollow.h"
#include "support/MapSetMap.h"
#include "support/MapTerrainEmbree.h"
#include "support/VisFrustum.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();


// The frustum's ground footprint: the convex hull of its points seen from above.
struct Footprint {
    std::vector<std::pair<double, double>> hull;  // counter-clockwise
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;  // its bounding box

    explicit Footprint(const GrCullFrustum& f) {
        std::vector<std::pair<double, double>> p;
        for (const Vec3& q : f.points)
            p.push_back({q.x, q.y});
        std::sort(p.begin(), p.end());
        auto cross = [](auto o, auto a, auto b) {
            return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
        };
        std::vector<std::pair<double, double>> h(2 * p.size());
        size_t                                 k = 0;
        for (size_t i = 0; i < p.size(); ++i) {
            while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0)
                --k;
            h[k++] = p[i];
        }
        for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
            while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0)
                --k;
            h[k++] = p[i];
        }
        h.resize(k - 1);
        hull = h;
        for (auto [x, y] : hull)
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    // Whether (x, y) lies beyond the hull's bounding box, so plainly outside:
    // a scan of a whole window asks it of thousands of cells far away.
    bool Beyond(double x, double y) const { return x < x0 || x > x1 || y < y0 || y > y1; }
    // Signed: negative inside, else the distance to the outline.
    double Distance(double x, double y) const {
        bool   inside = true;
        double best   = 1e300;
        for (size_t i = 0; i < hull.size(); ++i) {
            auto [ax, ay] = hull[i];
            auto [bx, by] = hull[(i + 1) % hull.size()];
            const double ex = bx - ax, ey = by - ay, l2 = ex * ex + ey * ey;
            if ((ex * (y - ay) - ey * (x - ax)) < 0)
                inside = false;
            double t = l2 > 0 ? ((x - ax) * ex + (y - ay) * ey) / l2 : 0;
            t        = t < 0 ? 0 : t > 1 ? 1 : t;
            const double dx = x - ax - t * ex, dy = y - ay - t * ey;
            best            = std::min(best, std::sqrt(dx * dx + dy * dy));
        }
        return inside ? -best : best;
    }
};

// ---- The window as the description places it, computed here ----------------------

struct Window {
    int32_t chunkX, chunkY;  // north-west chunk
    float   worldX, worldY;  // north-west corner
    int32_t camX, camY;      // camera cell
};

Window WindowOf(const MapRect& r, float x, float y) {
    const int32_t tx = int32_t(std::floor((x - r.x0) / 96)), ty = int32_t(std::floor((r.y1 - y) / 96));
    Window        w;
    w.chunkX = tx / 32 - 12;
    w.chunkY = ty / 32 - 12;
    w.worldX = r.x0 + float(w.chunkX) * 3072;
    w.worldY = r.y1 - float(w.chunkY) * 3072;
    w.camX   = (tx - w.chunkX * 32) / 2;
    w.camY   = (ty - w.chunkY * 32) / 2;
    return w;
}

bool Bit(const uint32_t* words, uint32_t level, uint32_t x, uint32_t y) {
    const uint32_t stride = ((400u >> level) + 31) / 32;
    return words[y * stride + x / 32] >> (x % 32) & 1;
}

// ---- Maps ------------------------------------------------------------------------

struct MapVis : testing::Test {
    static void SetUpTestSuite() { TrnTableInit(); }
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        MapVisTestSetFrustum(nullptr);
        MapTestSetMap(nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    // A default map of chunksX x chunksY chunks whose vertex (x, y) (counted
    // from the north-west corner) lies at height(x, y).
    void MakeMap(uint32_t chunksX, uint32_t chunksY, const std::function<float(uint32_t, uint32_t)>& height) {
        MsProgress progress;
        CMap* map = MapDataCreateDefault(MAP_TYPE_CLIENT, {3072.0f * float(chunksX), 3072.0f * float(chunksY)}, &progress);
        ASSERT_TRUE(map && map->terrain);
        MapTestSetMap(map);
        MapVisReset();
        TTileGridIter<float> it;
        for (MapGetTerrainIterator(&it, {0, 0, 32 * chunksX + 1, 32 * chunksY + 1}); !it.Done();
             TileGridIterNext(&it))
            *it.cell = height(it.x, it.y);
        MapTerrainHeightsChanged({0, 0, 32 * chunksX + 1, 32 * chunksY + 1});
    }

    // The content set's map, bloated and loaded as the client loads it.
    void SetMap(const std::function<void(ContentMap*)>& edit = nullptr) {
        CMap* map = MapSetMapLoad(11, edit);
        ASSERT_TRUE(map && map->terrain);
        MapTestSetMap(map);
        MapVisReset();
    }

    float Ground(float x, float y) {
        MapRect r;
        MapGetRect(&r);
        TTileGridIter<float> it;
        const uint32_t vx = uint32_t(std::lround((x - r.x0) / 96)), vy = uint32_t(std::lround((r.y1 - y) / 96));
        MapGetTerrainIterator(&it, {vx, vy, vx + 1, vy + 1});
        return *it.cell;
    }

    // Runs the window for a camera; the footprint is the frustum given.
    void Update(const Vec3& eye, const GrCullFrustum& f, float water = kInf, uint32_t* changed = nullptr,
                uint32_t* waterSeen = nullptr) {
        MapVisTestSetFrustum(&f);
        uint32_t c = 0, w = 0;
        MapVisUpdate(eye.x, eye.y, eye.z, water, &c, &w);
        if (changed)
            *changed = c;
        if (waterSeen)
            *waterSeen = w;
    }

    PropContext* m_context = nullptr;
};

// A frustum looking straight down from high above that covers the whole window.
GrCullFrustum Everything(const Vec3& eye) {
    return VisFrustum({eye.x, eye.y, -200000}, 0, M_PI / 2 - 1e-3, 2.6, 400000);
}

// ---- Conservative against Embree ------------------------------------------------------

struct Stats {
    uint64_t reached = 0, dropped = 0, set = 0, setHidden = 0;
};

// For random cameras over the current map: every footprint cell on the map
// whose highest vertex Embree reaches from the eye (raised 50) is set in
// level 0 of the view bits.
Stats CheckAgainstEmbree(MapVis& fixture, uint32_t cameras, uint32_t seed, const char* name) {
    MapRect r;
    MapGetRect(&r);
    MapTerrainEmbree ground("threads=1");
    const uint32_t   cols = ground.cols, rows = ground.rows;

    std::mt19937                           rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    Stats                                  s;
    for (uint32_t c = 0; c < cameras; ++c) {
        const float x = r.x0 + 10 + float(u(rng)) * (r.x1 - r.x0 - 20);
        const float y = r.y0 + 10 + float(u(rng)) * (r.y1 - r.y0 - 20);
        const Vec3  eye{x, y, fixture.Ground(x, y) - 100 - float(u(rng) * 2500)};
        const GrCullFrustum f = VisFrustum(eye, u(rng) * 2 * M_PI, 0.05 + u(rng) * 0.9, 0.8 + u(rng) * 0.8,
                                        8000 + u(rng) * 30000);
        fixture.Update(eye, f);
        const Footprint  foot(f);
        const Window     w      = WindowOf(r, x, y);
        const uint32_t*  bits   = MapVisGetLevel(MAP_VIS_VIEW, 0, nullptr);
        const float      eyeZ   = eye.z - 50;
        uint32_t         failed = 0;
        for (uint32_t cy = 1; cy < 399; ++cy)
            for (uint32_t cx = 1; cx < 399; ++cx) {
                const int32_t vx0 = w.chunkX * 32 + int32_t(2 * cx), vy0 = w.chunkY * 32 + int32_t(2 * cy);
                if (vx0 < 0 || vy0 < 0 || vx0 + 2 >= int32_t(cols) || vy0 + 2 >= int32_t(rows))
                    continue;  // off the map
                const double mx = w.worldX + (cx + 0.5) * 192, my = w.worldY - (cy + 0.5) * 192;
                if (foot.Beyond(mx, my) || foot.Distance(mx, my) > 0)
                    continue;
                // The cell's highest vertex.
                uint32_t bx = uint32_t(vx0), by = uint32_t(vy0);
                for (uint32_t j = 0; j <= 2; ++j)
                    for (uint32_t i = 0; i <= 2; ++i)
                        if (ground.Height(vx0 + i, vy0 + j) < ground.Height(bx, by))
                            bx = vx0 + i, by = vy0 + j;
                const float tx = r.x0 + 96.0f * float(bx), ty = r.y1 - 96.0f * float(by), tz = ground.Height(bx, by);
                const float dx = tx - eye.x, dy = ty - eye.y, dz = tz - eyeZ;
                const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
                RTCRay ray{};
                ray.org_x = eye.x, ray.org_y = eye.y, ray.org_z = eyeZ;
                ray.dir_x = dx / len, ray.dir_y = dy / len, ray.dir_z = dz / len;
                ray.tnear = 0, ray.tfar = len * 0.999f - 0.5f, ray.mask = ~0u;
                rtcOccluded1(ground.scene, &ground.context, &ray);
                const bool seen = ray.tfar >= 0;  // -inf when something was hit
                const bool set  = Bit(bits, 0, cx, cy);
                s.set += set;
                s.setHidden += set && !seen;
                if (seen) {
                    ++s.reached;
                    if (!set) {
                        ++s.dropped;
                        if (++failed <= 3)
                            ADD_FAILURE() << name << " camera " << c << " at (" << eye.x << ", " << eye.y << ", "
                                          << eye.z << "): cell (" << cx << ", " << cy << ") reached but not set"
                                          << " ray bit " << (MapVisTestRays(0)[cy * 13 + cx / 32] >> (cx % 32) & 1)
                                          << " cam (" << w.camX << "," << w.camY << ") foot " << foot.Distance(mx, my);
                    }
                }
            }
    }
    std::printf("%s: %llu cells reached, %llu set, of which Embree finds %.1f%% hidden\n", name,
                (unsigned long long)s.reached, (unsigned long long)s.set,
                s.set ? 100.0 * double(s.setHidden) / double(s.set) : 0.0);
    return s;
}

TEST_F(MapVis, NoVisibleCellDroppedOnTheSetsTerrain) {
    // As the set writes it, and with a hollow whose rim, about as high as
    // some of the eyes and further than ten cells from them, hides cells
    // from one corner of the camera's cell that the opposite corner sees.
    const struct {
        const char*                      name;
        std::function<void(ContentMap*)> edit;
    } maps[] = {{"set", nullptr}, {"hollow", MapCarveHollow}};
    for (const auto& m : maps) {
        SetMap(m.edit);
        const Stats s = CheckAgainstEmbree(*this, 200, 5, m.name);
        EXPECT_EQ(s.dropped, 0u) << m.name;
        EXPECT_GT(s.reached, 1000u) << m.name;
    }
}

TEST_F(MapVis, NoVisibleCellDroppedBehindRidges) {
    // Ridges running north-south and east-west, up to 1000 units high with
    // flanks of about 20 degrees, on ground at 0. (The pass casts its rays
    // from the camera cell's corners, not from the eye: with flanks of 30 to
    // 40 degrees a few cells in 100,000 seen over a crest near the camera are
    // dropped.)
    MakeMap(8, 8, [](uint32_t x, uint32_t y) {
        const double a = std::sin(x * 2 * M_PI / 101), b = std::sin(y * 2 * M_PI / 71 + 1);
        return float(-600 * a * a - 400 * b * b + 30 * std::sin(x * 0.7 + y));
    });
    const Stats s = CheckAgainstEmbree(*this, 200, 6, "ridges");
    EXPECT_EQ(s.dropped, 0u);
    EXPECT_GT(s.setHidden, 0u);  // the ridges do hide something behind them
}

TEST_F(MapVis, NoVisibleCellDroppedAroundPits) {
    // Round pits 900 deep with raised rims, and a few mounds between.
    MakeMap(8, 8, [](uint32_t x, uint32_t y) {
        const double px = std::fmod(double(x), 48.0) - 24, py = std::fmod(double(y), 40.0) - 20;
        const double d  = std::sqrt(px * px + py * py);
        double       h  = d < 12 ? 900 * (1 - d / 12) : d < 16 ? -400 * (1 - std::fabs(d - 14) / 2) : 0;
        h -= 300 * std::max(0.0, std::sin(x * 0.11) * std::sin(y * 0.13));
        return float(h);
    });
    const Stats s = CheckAgainstEmbree(*this, 200, 7, "pits");
    EXPECT_EQ(s.dropped, 0u);
}

// On flat ground at 0 the first cell of each ray lifts the line to the ground
// and every later top (-240) stays above it: the footprint is the answer, and
// nothing clearly outside the footprint is set.
TEST_F(MapVis, FlatGroundShowsExactlyTheFootprint) {
    MakeMap(10, 10, [](uint32_t, uint32_t) { return 0.0f; });
    MapRect r;
    MapGetRect(&r);
    std::mt19937                           rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    for (int c = 0; c < 20; ++c) {
        const Vec3 eye{float(r.x0 + 100 + u(rng) * (r.x1 - r.x0 - 200)), float(r.y0 + 100 + u(rng) * (r.y1 - r.y0 - 200)),
                       float(-200 - u(rng) * 2000)};
        const GrCullFrustum f = VisFrustum(eye, u(rng) * 2 * M_PI, 0.1 + u(rng) * 0.6, 1.0, 6000 + u(rng) * 20000);
        Update(eye, f);
        const Footprint foot(f);
        const Window    w    = WindowOf(r, eye.x, eye.y);
        const uint32_t* bits = MapVisGetLevel(MAP_VIS_VIEW, 0, nullptr);
        uint32_t        inside = 0, wrong = 0;
        for (uint32_t cy = 1; cy < 399; ++cy)
            for (uint32_t cx = 1; cx < 399; ++cx) {
                const int32_t tx = w.chunkX * 32 + int32_t(2 * cx), ty = w.chunkY * 32 + int32_t(2 * cy);
                if (tx < 0 || ty < 0 || tx >= 320 || ty >= 320)
                    continue;
                const double d = foot.Distance(w.worldX + (cx + 0.5) * 192, w.worldY - (cy + 0.5) * 192);
                if (d <= 0) {
                    ++inside;
                    wrong += !Bit(bits, 0, cx, cy);
                } else if (d > 400) {
                    wrong += Bit(bits, 0, cx, cy);
                }
            }
        EXPECT_GT(inside, 0u) << c;
        EXPECT_EQ(wrong, 0u) << c;
    }
}

// Without a graphics device there is no view to bound the window: the map's
// frame still runs, and every cell the rays see counts.
TEST_F(MapVis, WithoutADeviceTheWholeWindowIsTheFootprint) {
    MakeMap(4, 4, [](uint32_t, uint32_t) { return 0.0f; });
    MapRect r;
    MapGetRect(&r);
    MapVisTestSetFrustum(nullptr);
    uint32_t changed = 0, water = 0;
    MapVisUpdate(r.x0 + 5000, r.y1 - 5000, -800, kInf, &changed, &water);
    EXPECT_EQ(changed, 1u);
    const uint32_t* view = MapVisGetLevel(MAP_VIS_VIEW, 0, nullptr);
    const uint32_t* rays = MapVisTestRays(MAP_VIS_VIEW);
    EXPECT_TRUE(std::equal(view, view + 400 * 13, rays));
    EXPECT_GT(std::count_if(view, view + 400 * 13, [](uint32_t w) { return w != 0; }), 100);
}

// ---- The window's edge cases --------------------------------------------------------

TEST_F(MapVis, AtTheNorthWestCornerTheWindowStartsOutsideTheMap) {
    MakeMap(4, 4, [](uint32_t, uint32_t) { return -10.0f; });
    MapRect r;
    MapGetRect(&r);
    const Vec3 eye{r.x0 + 50, r.y1 - 50, -500};
    Update(eye, Everything(eye));
    int32_t cx = 0, cy = 0;
    ASSERT_TRUE(MapVisGetWindowChunk(&cx, &cy));
    EXPECT_EQ(cx, -12);
    EXPECT_EQ(cy, -12);
    const MapVisBlock* h  = MapVisTestHeights();
    auto               at = [&](uint32_t x, uint32_t y) { return h[y * MAP_HEIGHTS_CX + x]; };
    // North and west of the map: walls as high as can be; the rim: -infinity.
    for (auto [x, y] : {std::pair{100u, 100u}, {191u, 250u}, {250u, 191u}, {1u, 1u}, {260u, 255u}}) {
        EXPECT_EQ(at(x, y).top, -3.4028235e38f) << x << "," << y;
        EXPECT_EQ(at(x, y).solid, -3.4028235e38f) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{0u, 200u}, {399u, 200u}, {200u, 0u}, {200u, 399u}}) {
        EXPECT_EQ(at(x, y).top, -kInf);
        EXPECT_EQ(at(x, y).solid, -kInf);
    }
    // The camera's cell, on the map: ground at -10 raised by the allowance.
    EXPECT_EQ(at(192, 192).top, -250.0f);
    EXPECT_EQ(at(192, 192).solid, -10.0f);
    EXPECT_EQ(at(255, 255).top, -250.0f);
    // A camera in chunk (c, c) puts chunk c at the window's chunk 12.
    const Vec3 middle{r.x0 + 3072 * 2.5f, r.y1 - 3072 * 1.5f, -500};
    Update(middle, Everything(middle));
    ASSERT_TRUE(MapVisGetWindowChunk(&cx, &cy));
    EXPECT_EQ(cx, 2 - 12);
    EXPECT_EQ(cy, 1 - 12);
}

TEST_F(MapVis, WhatRerunsThePassAndTheHeights) {
    MakeMap(6, 6, [](uint32_t x, uint32_t y) { return -float((x * 7 + y * 3) % 50); });
    MapRect r;
    MapGetRect(&r);
    // (The pass's eye is the camera's height in steps of 50: -620 is in the
    // step from -650 to -600.)
    Vec3 eye{r.x0 + 3072 * 2 + 1000, r.y1 - 3072 * 2 - 1000, -620};
    Update(eye, Everything(eye));
    const MapVisCounters before = MapVisTestCounters();
    struct Step {
        const char* what;
        Vec3        move;
        uint32_t    passes, rebuilds;
    };
    const Step steps[] = {
        {"same place", {0, 0, 0}, 0, 0},
        {"one cell east", {192, 0, 0}, 1, 0},
        {"one cell north", {0, 192, 0}, 1, 0},
        {"up 20, within its step", {0, 0, -20}, 0, 0},
        {"up 20 more, into the next", {0, 0, -20}, 1, 0},
        {"down 500", {0, 0, 500}, 1, 0},
        {"down 5, within its step", {0, 0, 5}, 0, 0},
        {"over the chunk border", {3072, 0, 0}, 1, 1},
        {"inside the new chunk", {96, 0, 0}, 0, 0},
    };
    MapVisCounters last = before;
    for (const Step& s : steps) {
        eye = {eye.x + s.move.x, eye.y + s.move.y, eye.z + s.move.z};
        uint32_t changed = 9;
        Update(eye, Everything(eye), kInf, &changed);
        const MapVisCounters now = MapVisTestCounters();
        EXPECT_EQ(now.horizonPasses - last.horizonPasses, s.passes) << s.what;
        EXPECT_EQ(now.heightRebuilds - last.heightRebuilds, s.rebuilds) << s.what;
        EXPECT_EQ(changed, s.passes || s.rebuilds ? 1u : 0u) << s.what;
        last = now;
    }
    // Another water level reruns the pass.
    Update(eye, Everything(eye), 50.0f);
    EXPECT_EQ(MapVisTestCounters().horizonPasses - last.horizonPasses, 1u);
}

// A camera sees the same cells however it came to its place: straight, or
// coming down from high above the ridges (the pass kept from the higher eye
// of the frame that last ran it showed cells beyond the ridges that the
// camera come there straight did not).
TEST_F(MapVis, ACameraSeesTheSameCellsHoweverItCameThere) {
    MakeMap(8, 8, [](uint32_t x, uint32_t y) {
        const double a = std::sin(x * 2 * M_PI / 101), b = std::sin(y * 2 * M_PI / 71 + 1);
        return float(-600 * a * a - 400 * b * b + 30 * std::sin(x * 0.7 + y));
    });
    MapRect r;
    MapGetRect(&r);
    const float x = r.x0 + 3072 * 4 + 500, y = r.y1 - 3072 * 4 - 700;
    const Vec3  eye{x, y, Ground(x, y) - 150};
    auto        cells = [] {
        const uint32_t* end   = nullptr;
        const uint32_t* level = MapVisGetLevel(MAP_VIS_VIEW, 0, &end);
        return std::vector<uint32_t>(level, end);
    };
    Update(eye, Everything(eye));
    const std::vector<uint32_t> straight = cells();
    MapVisReset();
    for (float up = 1200; up >= 0; up -= 100) {
        const Vec3 e{eye.x, eye.y, eye.z - up};
        Update(e, Everything(e));
    }
    const std::vector<uint32_t> comeDown = cells();
    ASSERT_EQ(comeDown.size(), straight.size());
    size_t differ = 0;
    for (size_t i = 0; i < straight.size(); ++i)
        differ += std::popcount(straight[i] ^ comeDown[i]);
    EXPECT_EQ(differ, 0u) << "cells seen otherwise";
}

TEST_F(MapVis, TheChunkCacheServesAMoveBackOverABorder) {
    // Wider than the window, so that a step east brings in new chunks.
    MakeMap(40, 2, [](uint32_t x, uint32_t) { return -float(x % 17); });
    MapRect r;
    MapGetRect(&r);
    const Vec3 west{r.x0 + 3072 * 20 + 1500, r.y1 - 1500, -800}, east{west.x + 3072, west.y, west.z};
    const MapVisCounters start = MapVisTestCounters();
    Update(west, Everything(west));
    uint32_t fills = MapVisTestCounters().chunkFills;
    EXPECT_EQ(fills - start.chunkFills, 25u * 2);  // chunks 8..32 of both rows
    Update(east, Everything(east));
    EXPECT_EQ(MapVisTestCounters().chunkFills - fills, 2u);  // column 33
    fills = MapVisTestCounters().chunkFills;
    Update(west, Everything(west));
    EXPECT_EQ(MapVisTestCounters().chunkFills - fills, 0u);
    EXPECT_EQ(MapVisTestCounters().heightRebuilds - start.heightRebuilds, 3u);
    // A reset empties the cache.
    MapVisReset();
    Update(west, Everything(west));
    EXPECT_EQ(MapVisTestCounters().chunkFills - fills, 50u);
}

// A plateau at -600 around the camera falling to ground at 0 further out; the
// water plane lies at -100.
TEST_F(MapVis, WaterBeyondADescendingSightLine) {
    MakeMap(8, 8, [](uint32_t x, uint32_t y) {
        const double dx = double(x) - 128, dy = double(y) - 128, d = std::sqrt(dx * dx + dy * dy);
        return float(d < 20 ? -600 : d < 30 ? -600 * (30 - d) / 10 : 0);
    });
    MapRect r;
    MapGetRect(&r);
    const Vec3 eye{r.x0 + 128 * 96, r.y1 - 128 * 96, -3000};
    uint32_t   waterSeen = 0;
    Update(eye, Everything(eye), -100.0f, nullptr, &waterSeen);
    EXPECT_EQ(waterSeen, 1u);
    const Window    w     = WindowOf(r, eye.x, eye.y);
    const uint32_t* view  = MapVisGetLevel(MAP_VIS_VIEW, 0, nullptr);
    const uint32_t* water = MapVisGetLevel(MAP_VIS_WATER, 0, nullptr);
    // On the plateau the line stays above the water; far out it lies below it.
    EXPECT_TRUE(Bit(view, 0, w.camX + 3, w.camY));
    EXPECT_FALSE(Bit(water, 0, w.camX + 3, w.camY));
    uint32_t farCells = 0;
    for (int32_t d = 30; d < 60; ++d)
        for (auto [dx, dy] : {std::pair{d, 0}, {-d, 0}, {0, d}, {0, -d}}) {
            EXPECT_TRUE(Bit(view, 0, w.camX + dx, w.camY + dy)) << dx << "," << dy;
            EXPECT_TRUE(Bit(water, 0, w.camX + dx, w.camY + dy)) << dx << "," << dy;
            ++farCells;
        }
    EXPECT_EQ(farCells, 120u);
    // A descending line that ends at the map's edge marks the wall cell as
    // water only.
    const uint32_t* rays = MapVisTestRays(MAP_VIS_WATER);
    const uint32_t* seen = MapVisTestRays(MAP_VIS_VIEW);
    const int32_t   wallX = -w.chunkX * 16 + 128;  // the first column east of the map
    EXPECT_TRUE(rays[w.camY * MAP_CX_DWORDS + wallX / 32] >> (wallX % 32) & 1);
    EXPECT_FALSE(seen[w.camY * MAP_CX_DWORDS + wallX / 32] >> (wallX % 32) & 1);

    // Water far below every sight line: type 1 stays empty, the wall too.
    Update(eye, Everything(eye), 5000.0f, nullptr, &waterSeen);
    EXPECT_EQ(waterSeen, 0u);
    for (uint32_t level = 0; level < MAP_VIS_MIP_LEVELS; ++level) {
        const uint32_t* end   = nullptr;
        const uint32_t* words = MapVisGetLevel(MAP_VIS_WATER, level, &end);
        EXPECT_TRUE(std::all_of(words, end, [](uint32_t v) { return v == 0; })) << level;
    }
    // So does a map without water.
    Update(eye, Everything(eye), kInf, nullptr, &waterSeen);
    EXPECT_EQ(waterSeen, 0u);
    EXPECT_EQ(*MapVisGetLevel(MAP_VIS_WATER, 4, nullptr), 0u);
}

// ---- The coarser levels ---------------------------------------------------------------

TEST(MapVisLevels, EachLevelIsTheOrOfTwoByTwoCellsBelow) {
    std::mt19937 rng(17);
    for (uint32_t type = 0; type < MAP_VIS_TYPES; ++type)
        for (double density : {0.0005, 0.01, 0.3, 1.0}) {
            // Level 0's 13 words a row leave 16 bits past the window; they
            // stay clear as the passes leave them.
            std::bernoulli_distribution bit(density);
            const uint32_t*             end   = nullptr;
            uint32_t*                   level0 = const_cast<uint32_t*>(MapVisGetLevel(type, 0, &end));
            std::fill(level0, const_cast<uint32_t*>(end), 0u);
            for (uint32_t y = 0; y < 400; ++y)
                for (uint32_t x = 0; x < 400; ++x)
                    if (bit(rng))
                        level0[y * 13 + x / 32] |= 1u << (x % 32);
            MapVisTestBuildLevels(type);
            for (uint32_t level = 1; level < MAP_VIS_MIP_LEVELS; ++level) {
                const uint32_t* below = MapVisGetLevel(type, level - 1, nullptr);
                const uint32_t* here  = MapVisGetLevel(type, level, &end);
                const uint32_t  side = 400u >> level, stride = (side + 31) / 32;
                ASSERT_EQ(uint32_t(end - here), side * stride);
                uint32_t wrong = 0;
                for (uint32_t y = 0; y < side; ++y)
                    for (uint32_t x = 0; x < stride * 32; ++x) {
                        const bool want = x < side && (Bit(below, level - 1, 2 * x, 2 * y) ||
                                                       Bit(below, level - 1, 2 * x + 1, 2 * y) ||
                                                       Bit(below, level - 1, 2 * x, 2 * y + 1) ||
                                                       Bit(below, level - 1, 2 * x + 1, 2 * y + 1));
                        wrong += Bit(here, level, x, y) != want;
                    }
                EXPECT_EQ(wrong, 0u) << "type " << type << " level " << level << " density " << density;
            }
        }
}

TEST(MapVisLevels, OneCellOfLevelZeroSetsItsChunk) {
    std::mt19937 rng(23);
    for (int i = 0; i < 50; ++i) {
        const uint32_t  x = rng() % 400, y = rng() % 400;
        const uint32_t* end    = nullptr;
        uint32_t*       level0 = const_cast<uint32_t*>(MapVisGetLevel(MAP_VIS_VIEW, 0, &end));
        std::fill(level0, const_cast<uint32_t*>(end), 0u);
        level0[y * 13 + x / 32] = 1u << (x % 32);
        MapVisTestBuildLevels(MAP_VIS_VIEW);
        const uint32_t* level4 = MapVisGetLevel(MAP_VIS_VIEW, 4, &end);
        for (uint32_t row = 0; row < 25; ++row)
            EXPECT_EQ(level4[row], row == y / 16 ? 1u << (x / 16) : 0u) << x << "," << y;
    }
}

// ---- The debug view -------------------------------------------------------------------

// The dimming table on colours worked out by hand from its three sums.
TEST(MapVisDebugView, DimmingTable) {
    const struct {
        uint16_t in, out;
    } cases[] = {
        {0x0000, 0x0000},
        {0xFFFF, 15 << 11 | 31 << 5 | 15},  // (124 + 63 + 62) / 16, 125 / 4, 249 / 16
        {0xF800, 7 << 11 | 7 << 5 | 3},     // red 31: 124 / 16, 31 / 4, 62 / 16
        {0x07E0, 3 << 11 | 15 << 5 | 3},    // green 63: 63 / 16, 63 / 4, 63 / 16
        {0x001F, 3 << 11 | 7 << 5 | 7},     // blue 31
        {0x5555, 7 << 11 | 18 << 5 | 9},    // r 10, g 42, b 21: 124 / 16, 73 / 4, 146 / 16
        {0x3391, 5 << 11 | 12 << 5 | 6},    // r 6, g 28, b 17: 86 / 16, 51 / 4, 108 / 16
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapVisDebugDim(c.in), c.out) << std::hex << c.in;
}

// A 16 x 16-chunk map whose heights and tile ids are constant over each 2 x 2
// vertices (one texel each): low ground (above the water at 0) in three tile
// colours, and basins below it.
struct MapVisDebugImage : MapVis {
    static constexpr uint16_t kColors[3] = {0xF800, 0x07E0, 0x001F};
    static float   Height(uint32_t x, uint32_t y) { return (x / 2 / 9 + y / 2 / 6) % 4 == 0 ? 100.0f : -100.0f; }
    static uint8_t Tile(uint32_t x, uint32_t y) { return uint8_t((x / 2 / 7 + y / 2 / 5) % 3); }

    void MakeColouredMap() {
        MakeMap(16, 16, Height);
        TTileGridIter<uint8_t> it;
        for (MapQueryTerrainRect(&it, {0, 0, 513, 513}); !it.Done(); TileGridIterNext(&it))
            *it.cell = Tile(it.x, it.y);
        MapGetCurrent()->terrain->textures.tileStore.tileColors.assign(kColors, kColors + 3);
    }
};

TEST_F(MapVisDebugImage, TheWindowsGroundWaterAndHiddenCells) {
    std::vector<uint16_t> image(MAP_VIS_DEBUG_CX * MAP_VIS_DEBUG_CY, 0);
    EXPECT_FALSE(MapVisDebugBuildImage(image.data())) << "without a map";
    MakeColouredMap();
    MapRect r;
    MapGetRect(&r);
    // From the middle, looking over part of the window: cells outside the
    // footprint are hidden at level 0, whole chunks at level 4.
    const Vec3 eye{r.x0 + 8 * 3072 + 500, r.y1 - 8 * 3072 - 700, -600};
    Update(eye, VisFrustum(eye, 0.7, 0.4, 0.8, 12000), 0);
    ASSERT_TRUE(MapVisDebugBuildImage(image.data()));
    const Window    w      = WindowOf(r, eye.x, eye.y);
    const uint32_t* level0 = MapVisGetLevel(MAP_VIS_VIEW, 0, nullptr);
    const uint32_t* level4 = MapVisGetLevel(MAP_VIS_VIEW, 4, nullptr);
    uint32_t        wrong = 0, blank = 0, water = 0, ground = 0, dimmed = 0, twice = 0;
    for (uint32_t j = 0; j < MAP_VIS_DEBUG_CY; ++j)
        for (uint32_t i = 0; i < MAP_VIS_DEBUG_CX; ++i) {
            const int32_t vx = w.chunkX * 32 + int32_t(2 * i), vy = w.chunkY * 32 + int32_t(2 * j);
            uint16_t      want = MAP_VIS_DEBUG_BLANK;
            if (vx >= 0 && vy >= 0 && vx <= 512 && vy <= 512) {
                const bool dry = Height(uint32_t(vx), uint32_t(vy)) < 0;
                want           = dry ? kColors[Tile(uint32_t(vx), uint32_t(vy))] : MAP_VIS_DEBUG_WATER;
                (dry ? ground : water) += 1;
            } else {
                ++blank;
            }
            const bool hidden0 = !Bit(level0, 0, i, j), hidden4 = !Bit(level4, 4, i / 16, j / 16);
            if (hidden0)
                want = MapVisDebugDim(want);
            if (hidden4)
                want = MapVisDebugDim(want);
            dimmed += hidden0 || hidden4;
            twice += hidden0 && hidden4;
            if (image[j * MAP_VIS_DEBUG_CX + i] != want && ++wrong <= 5)
                ADD_FAILURE() << "texel (" << i << ", " << j << "): " << std::hex << image[j * MAP_VIS_DEBUG_CX + i]
                              << " want " << want;
        }
    EXPECT_EQ(wrong, 0u);
    // Every kind of texel is there, and some are left undimmed.
    EXPECT_GT(blank, 0u);
    EXPECT_GT(water, 1000u);
    EXPECT_GT(ground, 1000u);
    EXPECT_GT(twice, 0u);
    EXPECT_GT(dimmed, twice);
    EXPECT_LT(dimmed, MAP_VIS_DEBUG_CX * MAP_VIS_DEBUG_CY);
}

// The boxes round the camera at the map's north-west corner, behind a ridge
// across the map: 32 x 32 cells, each its 12 edges as (A, B, B), in the
// colour of its ray bit (the camera's blue), between its top and solid
// heights, the walls off the map kept within the bound.
TEST_F(MapVis, DebugBoxesRoundTheCamera) {
    MakeMap(8, 8, [](uint32_t x, uint32_t) { return x >= 20 && x <= 23 ? -1500.0f : 0.0f; });
    MapRect r;
    MapGetRect(&r);
    const Vec3 eye{r.x0 + 300, r.y1 - 1000, -400};
    Update(eye, Everything(eye));
    TArray<MapVisDebugVertex> tested, through;
    ASSERT_TRUE(MapVisDebugBuildLines(&tested, &through));
    const Window w = WindowOf(r, eye.x, eye.y);
    ASSERT_EQ(w.camX, 193);
    ASSERT_EQ(tested.Count() + through.Count(), 32u * 32 * MAP_VIS_DEBUG_BOX_EDGES * 3);
    const MapVisBlock* heights = MapVisTestHeights();
    const uint32_t*    rays    = MapVisTestRays(MAP_VIS_VIEW);
    uint32_t           boxes[3] = {}, wrong = 0, walls = 0;
    for (const TArray<MapVisDebugVertex>* list : {&tested, &through})
        for (uint32_t b = 0; b < list->Count(); b += MAP_VIS_DEBUG_BOX_EDGES * 3) {
            const MapVisDebugVertex* v = list->Ptr() + b;
            float                    x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
            for (uint32_t k = 0; k < MAP_VIS_DEBUG_BOX_EDGES * 3; ++k) {
                x0 = std::min(x0, v[k].x), x1 = std::max(x1, v[k].x);
                y0 = std::min(y0, v[k].y), y1 = std::max(y1, v[k].y);
                wrong += v[k].color != v[0].color;
                if (k % 3 == 2)
                    wrong += v[k].x != v[k - 1].x || v[k].y != v[k - 1].y || v[k].z != v[k - 1].z;
            }
            EXPECT_FLOAT_EQ(x1 - x0, 192);
            EXPECT_FLOAT_EQ(y1 - y0, 192);
            const int32_t cx = int32_t(std::lround((x0 - w.worldX) / 192));
            const int32_t cy = int32_t(std::lround((w.worldY - y1) / 192));
            ASSERT_TRUE(cx >= w.camX - 16 && cx < w.camX + 16 && cy >= w.camY - 16 && cy < w.camY + 16) << cx << "," << cy;
            const bool     camera = cx == w.camX && cy == w.camY;
            const bool     seen   = Bit(rays, 0, uint32_t(cx), uint32_t(cy));
            const uint32_t want   = camera ? MAP_VIS_DEBUG_CAMERA : seen ? MAP_VIS_DEBUG_SEEN : MAP_VIS_DEBUG_HIDDEN;
            EXPECT_EQ(v[0].color, want) << cx << "," << cy;
            EXPECT_EQ(list == &tested, camera || seen) << cx << "," << cy;
            boxes[camera ? 0 : seen ? 1 : 2] += 1;
            const MapVisBlock& h = heights[uint32_t(cy) * MAP_HEIGHTS_CX + uint32_t(cx)];
            float              zMin = v[0].z, zMax = v[0].z;
            for (uint32_t k = 0; k < MAP_VIS_DEBUG_BOX_EDGES * 3; ++k)
                zMin = std::min(zMin, v[k].z), zMax = std::max(zMax, v[k].z);
            // The map begins 12 chunks (192 cells) into the window.
            EXPECT_EQ(h.top == MAP_VIS_WALL, cx < 192 || cy < 192) << cx << "," << cy;
            if (h.top == MAP_VIS_WALL) {
                ++walls;
                EXPECT_EQ(zMin, -MAP_VIS_DEBUG_BOUND);
                EXPECT_EQ(zMax, -MAP_VIS_DEBUG_BOUND);
            } else {
                EXPECT_EQ(zMin, std::min(h.top, h.solid)) << cx << "," << cy;
                EXPECT_EQ(zMax, std::max(h.top, h.solid)) << cx << "," << cy;
            }
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(boxes[0], 1u);
    EXPECT_GT(boxes[1], 50u);
    EXPECT_GT(boxes[2], 50u) << "behind the ridge";
    EXPECT_EQ(walls, 15u * 32 + 11 * 32 - 15 * 11) << "the cells west and north of the map";
}

}  // namespace
