// The camera's terrain collision: the profile rule against the same rule in
// double, the lift against planes written as terrain and against a brute
// force over the set's terrain triangles, and the height grid's run seek.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Client/Ui/Game/GmCamRig.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnQueryPriv.h"
#include "GmCamWorld.h"
#include "support/TriangleDistance.h"

namespace {

// The profile rule written out in double from the raw profile (world points).
double ProfileInDouble(const std::vector<Vec3>& pts, double s, double d, const Vec3& t) {
    std::vector<std::pair<double, double>> p;
    for (const Vec3& v : pts) {
        const double r = std::hypot(double(v.x) - t.x, double(v.y) - t.y);
        p.push_back({r, double(v.z) - r * 40 / d - t.z});
    }
    for (size_t i = 1; i < p.size(); ++i) {
        const auto [r, h] = p[i];
        if (std::pow(std::min(h, s * r), 2) + r * r >= d * d) {
            while (i < p.size() && p[i].first == p[i - 1].first)
                ++i;
            if (i == p.size())
                return s;
            const auto [rc, hc] = p[i];
            const auto [rp, hp] = p[i - 1];
            if (!(hc < s * rc))
                return s;
            const double k = (hc - hp) / (rc - rp), c0 = hc - rc * k;
            const double rs = k != s ? c0 / (s - k) : rc;
            if (rs * rs + s * rs * s * rs >= d * d)
                return s;
            // The line's point at distance d: solve (1 + k^2) r^2 + 2 k c0 r + c0^2 - d^2 = 0.
            const double a = 1 + k * k, disc = 4 * k * k * c0 * c0 - 4 * a * (c0 * c0 - d * d);
            const double re = (std::sqrt(disc) - 2 * k * c0) / (2 * a);
            return (k * re + c0) / re;
        }
        if (r >= 25)
            s = std::min(s, h / r);
    }
    return s;
}

float Profile(const std::vector<Vec3>& pts, float s, float d, const Vec3& t) {
    TArray<Vec3> line;
    for (const Vec3& v : pts)
        line.Add(v);
    return GmCamProfileSlopeOfLine(&line, s, d, t);
}

}  // namespace

TEST(GmCamProfile, TheRuleAgainstDouble) {
    // Target at (0, 0, -100); the profile runs toward -x (the eye's side).
    const Vec3 t{0, 0, -100};
    auto       at = [&](float r, float h) { return Vec3{-r, 0, t.z + h + r * 40 / 400}; };  // h over the line
    const struct Row {
        const char*       what;
        float             s;
        std::vector<Vec3> pts;
        bool              same;  // the slope comes back as the same value
    } rows[] = {
        {"the worked case: a point 30 above the target at 200", 0,
         {{0, 0, -100}, {-200, 0, -130}, {-400, 0, -100}}, false},
        {"a clear line", -0.1f, {at(0, 0), at(100, 50), at(300, 10), at(400, 0)}, true},
        {"points closer than 25 never raise it", 0, {at(0, 0), at(20, -30), at(400, 0)}, true},
        {"a crossing beyond the eye", 0, {at(0, 0), at(390, 10), at(1000, -100)}, true},
        {"the quadratic branch", 0, {at(0, 0), at(300, 0), at(500, -200)}, false},
        {"a raise then the quadratic branch", 0.05f, {at(0, 0), at(100, -20), at(350, -60), at(600, -300)}, false},
        {"duplicates at the stop point to the end keep the slope", 0, {at(0, 0), at(300, 0), at(300, -500)}, true},
        {"a stop point nearer than the one before", 0, {at(0, 0), at(300, 0), at(200, -500)}, true},
        {"fewer than two points", -0.2f, {at(0, 0)}, true},
    };
    for (const Row& row : rows) {
        const float got = Profile(row.pts, row.s, 400, t);
        if (row.same) {
            EXPECT_EQ(got, row.s) << row.what;
            continue;
        }
        EXPECT_NE(got, row.s) << row.what;
        EXPECT_NEAR(got, ProfileInDouble(row.pts, row.s, 400, t), 1e-5) << row.what;
    }
    const float worked = Profile(rows[0].pts, 0, 400, t);
    EXPECT_FLOAT_EQ(worked, -0.25f);
    EXPECT_NEAR(-std::atan(worked), 0.245f, 0.0005f);
}

// The run seek on a grid of 3 x 1 blocks whose rows are 70 cells long.
TEST(GmCamProfile, SeekRunsEndAtTheBlockOrTheRow) {
    std::vector<float> blocks(3 * 32 * 32);
    float*             table[3] = {&blocks[0], &blocks[1024], &blocks[2048]};
    TTileGridIter<float> it;
    TileGridIterInit(&it, table, 3, 1, 0, 0, 70, 1);
    TileGridIterSeek(&it, 60, 0);
    EXPECT_EQ(it.run, 4u);
    EXPECT_EQ(it.cell, &blocks[1024 + 28]);
    TileGridIterSeek(&it, 65, 0);
    EXPECT_EQ(it.run, 5u);
    EXPECT_EQ(it.cell, &blocks[2048 + 1]);
}

using GmCamLift = GmCamWorld;

TEST_F(GmCamLift, PlainAndHillside) {
    CreateSetMap();
    const float ground = -300;
    SetHeights([&](float, float) { return ground; });
    const float cx = (rect.x0 + rect.x1) / 2 + 13, cy = (rect.y0 + rect.y1) / 2 + 29;
    Vec3        out{};
    GmCamTerrainLift(&out, {cx, cy, ground - 200}, 50);
    EXPECT_EQ(out.z, ground - 200) << "200 above a plain stays";
    GmCamTerrainLift(&out, {cx, cy, ground + 20}, 50);
    EXPECT_NEAR(out.z, ground - 50, 0.01f) << "under the plain: lifted to rest on it";
    GmCamTerrainLift(&out, {rect.x1 + 10, cy, ground + 20}, 50);
    EXPECT_EQ(out.z, ground + 20) << "beside the map";

    // A hillside rising toward +x by 0.6 per unit: z = z0 - 0.6 (x - x0).
    const float slope = 0.6f;
    SetHeights([&](float x, float) { return -1000 - slope * (x - cx); });
    GmCamTerrainLift(&out, {cx, cy, -1000 + 20}, 50);
    // Distance from the lifted centre to the plane 0.6 x + z + 1000 - 0.6 cx = 0.
    const double dist = std::fabs(slope * (out.x - cx) + out.z + 1000) / std::sqrt(1 + slope * slope);
    EXPECT_LT(out.z, -1000 + 20);
    EXPECT_NEAR(dist, 50, 0.01);
    EXPECT_EQ(out.x, cx);
    EXPECT_EQ(out.y, cy);
}

// On the set's terrain: a lifted centre is the radius away from the nearest
// triangle (brute force in double over the cells around it); a point left
// alone is at least the radius away.
TEST_F(GmCamLift, TheSetsTerrainAgainstBruteForce) {
    CreateSetMap();
    std::mt19937                          rng(148);
    std::uniform_real_distribution<float> u(0, 1);
    uint32_t                              lifted = 0, kept = 0, wrong = 0;
    for (int n = 0; n < 10000; ++n) {
        const float x = rect.x0 + 100 + u(rng) * (rect.x1 - rect.x0 - 200);
        const float y = rect.y0 + 100 + u(rng) * (rect.y1 - rect.y0 - 200);
        const uint32_t col = uint32_t((x - rect.x0) / 96), row = uint32_t((rect.y1 - y) / 96);
        const float    z   = Height(col, row) - 120 + u(rng) * 200;
        Vec3           out{};
        GmCamTerrainLift(&out, {x, y, z}, 50);
        double best = 1e30;
        for (uint32_t i = row < 2 ? 0 : row - 2; i <= row + 2; ++i)
            for (uint32_t j = col < 2 ? 0 : col - 2; j <= col + 2; ++j) {
                if (i + 1 >= vertices.y1 || j + 1 >= vertices.x1)
                    continue;
                const double xl = rect.x0 + 96.0 * j, xr = xl + 96, yt = rect.y1 - 96.0 * i, yb = yt - 96;
                const Vec3 a{float(xl), float(yt), Height(j, i)}, b{float(xr), float(yt), Height(j + 1, i)};
                const Vec3 c{float(xl), float(yb), Height(j, i + 1)}, d{float(xr), float(yb), Height(j + 1, i + 1)};
                best = std::min({best, Tri::DistToTriangle(Tri::Of(out), Tri::Of(a), Tri::Of(b), Tri::Of(c)),
                                 Tri::DistToTriangle(Tri::Of(out), Tri::Of(c), Tri::Of(b), Tri::Of(d))});
            }
        if (out.z != z) {
            ++lifted;
            if (std::fabs(best - 50) > 0.01 || out.z > z) {
                if (++wrong <= 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ", " << z << ") lifted to " << out.z
                                  << ": nearest triangle at " << best;
            }
        } else {
            ++kept;
            if (best < 50 - 0.01 && ++wrong <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << ", " << z << ") kept at " << best << " from the ground";
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(lifted, 2000u);
    EXPECT_GT(kept, 2000u);
}

// The profile on the set's terrain: the drawn surface's line from the map,
// the rule against the same rule in double over that line; a segment off the
// map keeps the slope as it is.
TEST_F(GmCamLift, ProfileOnTheSetsTerrain) {
    CreateSetMap();
    GmCamRig rig;
    GmCamRigInit(&rig, 1.3089970f);
    std::mt19937                          rng(1481);
    std::uniform_real_distribution<float> u(0, 1);
    uint32_t                              raised = 0;
    for (int n = 0; n < 500; ++n) {
        const float x = rect.x0 + 500 + u(rng) * (rect.x1 - rect.x0 - 1000);
        const float y = rect.y0 + 500 + u(rng) * (rect.y1 - rect.y0 - 1000);
        const float a = u(rng) * 6.2831853f, d = 100 + u(rng) * 400, s = -0.2f + u(rng) * 0.7f;
        const Vec3  t{x, y, MapGetAltitude({{x, y}, 0, nullptr}, 0) - 40};
        const Vec2  dir{std::cos(a), std::sin(a)};
        TArray<Vec3> line;
        ASSERT_TRUE(MapQueryTerrainLine({t.x, t.y}, {t.x - dir.x * d, t.y - dir.y * d}, &line));
        const std::vector<Vec3> pts(line.begin(), line.end());
        const float got = GmCamRigProfileSlope(&rig, dir, s, d, t);
        EXPECT_NEAR(got, ProfileInDouble(pts, s, d, t), 2e-4) << n;
        raised += got != s;
        const float pitch = -std::atan(s), sp = -std::tan(pitch);
        const float gotP  = GmCamRigProfileSlope(&rig, dir, sp, d, t);
        const float p     = GmCamRigTerrainPitch(&rig, dir, pitch, d, t);
        if (gotP == sp)
            EXPECT_EQ(p, pitch) << "unchanged: the same pitch, not a recomputed one";
        else
            EXPECT_FLOAT_EQ(p, -std::atan(gotP));
    }
    EXPECT_GT(raised, 40u);
    const Vec3 off{rect.x1 + 5000, rect.y0 - 5000, -100};
    EXPECT_EQ(GmCamRigProfileSlope(&rig, {1, 0}, 0.125f, 400, off), 0.125f);
}

// With the map's drawn surface built (as in play), the profile skips the
// surface line where the surface lies well below the camera line: its slope
// is, bit for bit, the rule's over the full line, skipped or not; and so are
// the pitches of both ways that the rig takes from one below test.
TEST_F(GmCamLift, ProfileOnTheDrawnSurface) {
    CreateSetMap();
    BuildDrawnSurface();
    GmCamRig rig;
    GmCamRigInit(&rig, 1.3089970f);
    std::mt19937                          rng(14804);
    std::uniform_real_distribution<float> u(0, 1);
    uint32_t                              skipped = 0, raised = 0, oneWay = 0;
    for (int n = 0; n < 3000; ++n) {
        const float x = rect.x0 + 500 + u(rng) * (rect.x1 - rect.x0 - 1000);
        const float y = rect.y0 + 500 + u(rng) * (rect.y1 - rect.y0 - 1000);
        const float a = u(rng) * 6.2831853f, d = 100 + u(rng) * 600, s = -0.6f + u(rng) * 0.9f;
        const Vec3  t{x, y, MapGetAltitude({{x, y}, 0, nullptr}, 0) - 20 - 100 * u(rng)};
        const Vec2  dir{std::cos(a), std::sin(a)};
        const Vec2  end{t.x - dir.x * d, t.y - dir.y * d};
        TArray<Vec3> line;
        const float  full = MapQueryTerrainLine({t.x, t.y}, end, &line) ? GmCamProfileSlopeOfLine(&line, s, d, t) : s;
        const float  got  = GmCamRigProfileSlope(&rig, dir, s, d, t);
        ASSERT_EQ(got, full) << n;
        skipped += MapQueryTerrainLineBelow({t.x, t.y}, end, t.z, s + 40 / d, 2) != 0;
        raised += got != s;

        const float pitch = -std::atan(s), sp = -std::tan(pitch);
        float       want[2];
        for (uint32_t k = 0; k < 2; ++k) {
            const float  way = k ? -1.0f : 1.0f;
            TArray<Vec3> ground;
            const Vec2   to{t.x - way * dir.x * d, t.y - way * dir.y * d};
            const float  slope =
                MapQueryTerrainLine({t.x, t.y}, to, &ground) ? GmCamProfileSlopeOfLine(&ground, sp, d, t) : sp;
            want[k]            = slope == sp ? pitch : -std::atan(slope);
            oneWay += k == 1 && (want[0] == pitch) != (want[1] == pitch);
        }
        float behind = NAN, ahead = NAN;
        GmCamRigTerrainPitches(&rig, dir, pitch, d, t, &behind, &ahead);
        ASSERT_EQ(std::memcmp(&behind, &want[0], sizeof behind), 0) << n << ": " << behind << " " << want[0];
        ASSERT_EQ(std::memcmp(&ahead, &want[1], sizeof ahead), 0) << n << ": " << ahead << " " << want[1];
    }
    EXPECT_GT(skipped, 500u);
    EXPECT_GT(raised, 300u);
    // Cases where one way is raised and the other is not.
    EXPECT_GT(oneWay, 100u);
}

// The drawn surface's line (the profile's points) and its below test take
// shortcuts: a box search from the box the walk was in, the quotients only
// of the edges met, a few blocks' bounds for all their leaves. On the set's
// drawn surface they answer as the full searches, bit for bit: segments from
// anywhere (some on the grid's lines and the boxes' middle lines, where two
// boxes hold a point), of any length and slope.
TEST_F(GmCamLift, SurfaceLineAndBelowTestAsWithoutShortcuts) {
    CreateSetMap();
    BuildDrawnSurface();
    std::mt19937                          rng(14805);
    std::uniform_real_distribution<float> u(0, 1);
    uint32_t                              below = 0, points = 0;
    for (int n = 0; n < 20000; ++n) {
        float x = rect.x0 + u(rng) * (rect.x1 - rect.x0), y = rect.y0 + u(rng) * (rect.y1 - rect.y0);
        if (n % 3 == 1)
            x = rect.x0 + 96 * std::round((x - rect.x0) / 96);
        if (n % 5 == 2)
            y = rect.y1 - 384 * std::round((rect.y1 - y) / 384);
        const float a = u(rng) * 6.2831853f, d = 10 + u(rng) * 1500, s = -0.8f + 1.6f * u(rng);
        const float z = MapGetAltitude({{x, y}, 0, nullptr}, 0) - 200 * u(rng);
        const Vec2  from{x, y}, to{x + std::cos(a) * d, y + std::sin(a) * d};
        TArray<Vec3> full, fast;
        TrnQuerySetLineShortcuts(false);
        const int wasLine  = MapQueryTerrainLine(from, to, &full);
        const int wasBelow = MapQueryTerrainLineBelow(from, to, z, s, 2);
        TrnQuerySetLineShortcuts(true);
        ASSERT_EQ(MapQueryTerrainLine(from, to, &fast), wasLine) << n;
        ASSERT_EQ(fast.Count(), full.Count()) << n;
        for (uint32_t i = 0; i < full.Count(); ++i)
            ASSERT_EQ(std::memcmp(&fast[i], &full[i], sizeof(Vec3)), 0) << n << " point " << i;
        ASSERT_EQ(MapQueryTerrainLineBelow(from, to, z, s, 2), wasBelow) << n;
        below += wasBelow != 0;
        points += full.Count();
    }
    // Both answers of the below test, and lines across many triangles.
    EXPECT_GT(below, 2000u);
    EXPECT_LT(below, 18000u);
    EXPECT_GT(points, 20000u * 8);
}

// The terrain's segment test skips what its block bounds rule out: on the
// set's terrain, camera segments (some into hills, some from block and chunk
// edges) meet it where the walk over every cell does, bit for bit.
TEST_F(GmCamLift, LineTestAsWithoutBlockBounds) {
    CreateSetMap();
    std::mt19937                          rng(14803);
    std::uniform_real_distribution<float> u(0, 1);
    uint32_t                              crossing = 0;
    for (int n = 0; n < 5000; ++n) {
        float x = rect.x0 + 600 + u(rng) * (rect.x1 - rect.x0 - 1200);
        float y = rect.y0 + 600 + u(rng) * (rect.y1 - rect.y0 - 1200);
        if (n % 4 == 1) {
            x = rect.x0 + 384 * std::round((x - rect.x0) / 384) + (u(rng) - 0.5f);
            y = rect.y1 - 3072 * std::round((rect.y1 - y) / 3072) + (u(rng) - 0.5f);
        }
        const Vec3  t{x, y, MapGetAltitude({{x, y}, 0, nullptr}, 0) - 92};
        const float a = u(rng) * 6.2831853f, p = -0.4f + u(rng) * 1.2f, d = 60 + u(rng) * 840;
        const float from[3] = {t.x, t.y, t.z};
        const float to[3]   = {t.x - std::cos(a) * std::cos(p) * d, t.y - std::sin(a) * std::cos(p) * d,
                               t.z - std::sin(p) * d};
        float       with = 1, without = 1;
        TrnQuerySetBlockBounds(false);
        const bool was = MapQuerySight(from, to, 0x10, &without);
        TrnQuerySetBlockBounds(true);
        ASSERT_EQ(MapQuerySight(from, to, 0x10, &with), was) << n;
        ASSERT_EQ(with, without) << n;
        crossing += was;
    }
    EXPECT_GT(crossing, 200u);
}

// The rig's line test against the terrain (flag 0x10) on planes and a ridge
// written as terrain: lines above the ground, however close, meet nothing;
// lines into it meet it where they cross; a ridge counts once it reaches
// the line, so the block bounds must have taken the written heights.
TEST_F(GmCamLift, LineTestCases) {
    CreateSetMap();
    const float ground = -300;
    SetHeights([&](float, float) { return ground; });
    const float cx = (rect.x0 + rect.x1) / 2 + 13, cy = (rect.y0 + rect.y1) / 2 + 29;
    const auto  meets = [](const Vec3& a, const Vec3& b, float* fraction) {
        const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
        *fraction           = -1;
        return MapQuerySight(from, to, 0x10, fraction);
    };
    struct Row {
        const char* what;
        Vec3        from, to;
        float       fraction;  // -1: no hit
    } rows[] = {
        {"well above the plain", {cx, cy, ground - 100}, {cx + 300, cy - 200, ground - 20}, -1},
        {"a unit above the plain", {cx, cy, ground - 100}, {cx + 300, cy, ground - 1}, -1},
        {"down through the plain", {cx, cy, ground - 100}, {cx + 300, cy, ground + 50}, 100.0f / 150},
        {"a vertical line", {cx, cy, ground - 100}, {cx, cy, ground - 10}, -1},
        {"a vertical line into it", {cx, cy, ground - 100}, {cx, cy, ground + 10}, 100.0f / 110},
        {"off the map", {rect.x1 + 500, cy, ground - 100}, {rect.x1 + 900, cy, ground + 100}, -1},
        {"NaN", {cx, cy, NAN}, {cx + 10, cy, ground + 100}, -1},
        {"infinite", {cx, cy, ground - 100}, {INFINITY, cy, ground + 100}, -1},
    };
    for (const Row& r : rows) {
        float f;
        const bool hit = meets(r.from, r.to, &f);
        EXPECT_EQ(hit, r.fraction >= 0) << r.what;
        if (hit && r.fraction >= 0) {
            EXPECT_NEAR(f, r.fraction, 1e-4f) << r.what;
        }
    }

    // A ridge one cell wide beside the line: under it, the line is clear;
    // raised through it, the line meets its flank.
    const float ridgeX = cx + 150;
    const auto  ridge  = [&](float top) {
        SetHeights([&](float x, float) { return std::fabs(x - ridgeX) < 60 ? top : ground; });
    };
    float f;
    ridge(ground - 50);
    EXPECT_FALSE(meets({cx, cy, ground - 100}, {cx + 300, cy, ground - 60}, &f));
    ridge(ground - 120);
    ASSERT_TRUE(meets({cx, cy, ground - 100}, {cx + 300, cy, ground - 60}, &f));
    EXPECT_GT(f, 0.0f);
    EXPECT_LT(f, 0.5f);
    // The set's map has no sea: a plain below altitude 0 is met only by a
    // line going down through the plain itself.
    SetHeights([&](float, float) { return 300.0f; });
    EXPECT_FALSE(meets({cx, cy, -100}, {cx + 300, cy, 100}, &f));
    ASSERT_TRUE(meets({cx, cy, 200}, {cx + 300, cy, 400}, &f));
    EXPECT_NEAR(f, 0.5f, 1e-4f);
}
