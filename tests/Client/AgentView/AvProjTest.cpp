// Projectiles: the arc rule against hand-worked cases and, over the set's
// hilly map, every accepted arc against the terrain query in double; launches
// of real models of the content writer over a terrain line the test gives:
// refused flights, the flight's points, the impact only after a short pause,
// the streak's start and the reuse of records, and a model still being read
// at its launch.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Client/AgentView/AvProj.h"
#include "Client/AgentView/AvSteps.h"
#include "Client/Ui/Game/GmCamWorld.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlModelRig.h"
#include "Engine/Model/MdlPreloadReads.h"

namespace {

TArray<Vec3> ProjLine(std::initializer_list<Vec3> points) {
    TArray<Vec3> line;
    for (const Vec3& p : points)
        line.Add(p);
    return line;
}

// The arc's height over the start after t seconds, in double.
double ArcHeight(const AvProjArc& arc, double t) {
    return (double(arc.accel) * t + double(arc.vz)) * t;
}

}  // namespace

TEST(AvProjArc, FlatProfileKeepsTheDefaultAccelerationAndRaisesOverHills) {
    const Vec3 start{0, 0, -50}, end{300, 400, -30};  // 500 units away, its ground 50 below
    struct Row {
        const char* what;
        float       T;
        float       hillHeight;  // over the start; 50 is the flat ground
        float       accel;       // expected
    } rows[] = {
        {"flat ground, 1 s", 1, 50, 720},
        {"flat ground, 2.5 s", 2.5f, 50, 720},
        {"a hill below the default arc", 1, -100, 720},
        // The default arc is 180 above the start at a fifth of 1 s.
        {"a hill 300 above the start at a fifth", 1, -300, 300.0f / (0.2f * 0.8f) + 20 * 0.2f / (0.2f * 0.8f)},
        {"a short flight ignores the hill", 0.25f, -300, 720},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const TArray<Vec3> line =
            ProjLine({{0, 0, 0}, {60, 80, start.z + r.hillHeight}, {150, 200, 0}, {300, 400, 0}});
        AvProjArc arc{};
        ASSERT_TRUE(AvProjSolveArc(start, end, r.T, line, &arc));
        const float dz = end.z - start.z;  // above its ground: the target's own height
        EXPECT_NEAR(arc.accel, r.accel, 0.01f * r.accel);
        EXPECT_NEAR(arc.vz, dz / r.T - arc.accel * r.T, 0.01f);
        EXPECT_NEAR(arc.vx, 300 / r.T, 0.001f);
        EXPECT_NEAR(arc.vy, 400 / r.T, 0.001f);
        EXPECT_NEAR(ArcHeight(arc, r.T), dz, 0.01);
    }
    // The end point below the target's height on its ground: the arc ends on the ground.
    AvProjArc arc{};
    ASSERT_TRUE(AvProjSolveArc({0, 0, 0}, {300, 400, 50}, 1, ProjLine({{0, 0, 0}, {300, 400, 20}}), &arc));
    EXPECT_NEAR(ArcHeight(arc, 1), 20, 0.001);
}

TEST(AvProjArc, RefusedArcs) {
    AvProjArc arc{};
    const TArray<Vec3> tower = ProjLine({{0, 0, 0}, {50, 0, -5000}, {500, 0, 0}});
    EXPECT_FALSE(AvProjSolveArc({0, 0, 0}, {500, 0, 0}, 1, tower, &arc)) << "capped at 7200: passes below";
    EXPECT_FLOAT_EQ(arc.accel, 7200);
    // Over 500 units in 0.6 s, a hill at 100 units (0.12 s) 400 above needs
    // a = 400 / (0.12 x 0.48) = 6944; 433 above needs 7517, beyond the cap:
    // the capped arc (vz -4320, in range) would fly through it.
    auto hill = [](float h) { return ProjLine({{0, 0, 0}, {60, 80, -h}, {300, 400, 0}}); };
    ASSERT_TRUE(AvProjSolveArc({0, 0, 0}, {300, 400, 0}, 0.6f, hill(400), &arc));
    EXPECT_NEAR(arc.accel, 400 / (0.12f * 0.48f), 0.5f);
    EXPECT_FALSE(AvProjSolveArc({0, 0, 0}, {300, 400, 0}, 0.6f, hill(433), &arc));
    EXPECT_FALSE(AvProjSolveArc({0, 0, 0}, {0, 0, 0}, 1, ProjLine({{0, 0, 0}}), &arc)) << "no way to go";
    // A slow flight's climb: vz = -720 x 7 = -5040 is beyond 5000.
    EXPECT_FALSE(AvProjSolveArc({0, 0, 0}, {500, 0, 0}, 7, ProjLine({{0, 0, 0}, {500, 0, 0}}), &arc));
    EXPECT_TRUE(AvProjSolveArc({0, 0, 0}, {500, 0, 0}, 6.9f, ProjLine({{0, 0, 0}, {500, 0, 0}}), &arc));
}

// Over the set's hills (its drawn surface built, as in play), every arc
// clears the terrain at each sample of the map's terrain line, in double.
struct AvProjHills : GmCamWorld {};

TEST_F(AvProjHills, EveryArcClearsTheTerrainQueryAtEachSample) {
    CreateSetMap();
    BuildDrawnSurface();
    std::mt19937 rng(131);
    std::uniform_real_distribution<float> ux(rect.x0 + 200, rect.x1 - 200), uy(rect.y0 + 200, rect.y1 - 200);
    std::uniform_real_distribution<float> ut(0.3f, 3.0f), uup(1, 80);
    uint32_t accepted = 0, raised = 0, samples = 0;
    for (int i = 0; i < 400; ++i) {
        const Vec2 a{ux(rng), uy(rng)}, b{ux(rng), uy(rng)};
        const float span = std::hypot(b.x - a.x, b.y - a.y);
        if (span < 12 || span > 5000)
            continue;  // no flight
        const Vec3 s{a.x, a.y, MapGetTerrainAltitude({a.x, a.y, 0}) - uup(rng)};
        const Vec3 e{b.x, b.y, MapGetTerrainAltitude({b.x, b.y, 0}) - uup(rng)};
        TArray<Vec3> line;
        if (!MapQueryTerrainLine(a, b, &line) || line.Count() < 2)
            continue;
        const float T = ut(rng);
        AvProjArc arc{};
        if (!AvProjSolveArc(s, e, T, line, &arc))
            continue;
        ++accepted;
        raised += arc.accel > AV_PROJ_ACCEL;
        const double v = std::hypot(double(arc.vx), double(arc.vy));
        for (uint32_t k = 0; k < line.Count(); ++k) {
            const double d = std::hypot(double(line[k].x) - s.x, double(line[k].y) - s.y);
            const double z = double(s.z) + ArcHeight(arc, d / v);
            ++samples;
            ASSERT_LE(z, double(line[k].z) + 0.01) << "flight " << i << " sample " << k << " of " << line.Count();
        }
    }
    EXPECT_GT(accepted, 200u);
    EXPECT_GT(raised, 20u) << "the hills raised some arcs";
    EXPECT_GT(samples, accepted * 3);
}

namespace {

std::vector<TArray<Vec3>> g_lines;
std::vector<Vec3>         g_impacts;
struct StreakStart {
    uint32_t cls;
    float    seconds;
};
std::vector<StreakStart> g_streaks;

// Flat ground at z = 0 with three samples.
void FlatLine(const Vec2& a, const Vec2& b, TArray<Vec3>* line) {
    line->Add({a.x, a.y, 0});
    line->Add({(a.x + b.x) / 2, (a.y + b.y) / 2, 0});
    line->Add({b.x, b.y, 0});
}

class AvProjLaunchTest : public MdlModelTestBase {
protected:
    AvProjLaunchTest() {
        g_impacts.clear();
        g_streaks.clear();
        AvProjSetLineForTest(FlatLine);
        AvProjSetImpactForTest([](HModel, const Vec3& p) { g_impacts.push_back(p); });
        AvProjSetStreakStartForTest([](uint32_t c, HModel, float s) { g_streaks.push_back({c, s}); });
        Put(ARROW);
        Make(ARROW);  // loaded: nothing to read ahead
    }
    ~AvProjLaunchTest() override {
        AvProjClear();
        AvProjSetLineForTest(nullptr);
        AvProjSetImpactForTest(nullptr);
        AvProjSetStreakStartForTest(nullptr);
    }
    static std::u16string Name() { return ModelIdName(ARROW); }
    AvProj* Launch(Vec3 s, Vec3 e, float T, uint32_t flags = 0) {
        return AvProjLaunch(Name().c_str(), s, e, T, flags);
    }
    void Frame(float seconds) {
        ModelTick(seconds);
        TArray<HGrModel> list;
        AvProjRenderAll(seconds, &list);
    }
    static constexpr uint32_t ARROW = 0x6611;
};

}  // namespace

TEST_F(AvProjLaunchTest, RefusedFlights) {
    const float inf = INFINITY, nan = NAN;
    struct Row {
        const char* what;
        Vec3        s, e;
        float       T;
    } rows[] = {
        {"10 units", {0, 0, -10}, {6, 8, -10}, 1},
        {"5001 units", {0, 0, -10}, {5001, 0, -10}, 1},
        {"an infinite start x", {inf, 0, -10}, {500, 0, -10}, 1},
        {"a NaN start y", {0, nan, -10}, {500, 0, -10}, 1},
        {"an infinite end z", {0, 0, -10}, {500, 0, -inf}, 1},
        {"no flight time", {0, 0, -10}, {500, 0, -10}, 0},
        {"a negative flight time", {0, 0, -10}, {500, 0, -10}, -1},
        {"a NaN flight time", {0, 0, -10}, {500, 0, -10}, nan},
        {"an endless flight time", {0, 0, -10}, {500, 0, -10}, inf},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Launch(r.s, r.e, r.T), nullptr) << r.what;
    EXPECT_EQ(AvProjActiveCount(), 0u);
    // The same with sound values flies: 12 and 5000 units are in range.
    EXPECT_NE(Launch({0, 0, -10}, {12, 0, -10}, 1), nullptr);
    EXPECT_NE(Launch({0, 0, -10}, {3000, 4000, -10}, 1), nullptr);
    EXPECT_EQ(AvProjActiveCount(), 2u);
}

TEST_F(AvProjLaunchTest, FlightPointsImpactAndReuse) {
    AvProj* p = Launch({0, 0, -10}, {300, 400, -10}, 2);
    ASSERT_NE(p, nullptr);
    AvProjSetStreak(p, 7);
    // Half way: 250 units along, at the top of the flat arc, 720 x 1 x 1 above the start.
    Frame(0.5f);
    ASSERT_EQ(g_streaks.size(), 1u);
    EXPECT_EQ(g_streaks[0].cls, 7u);
    EXPECT_FLOAT_EQ(g_streaks[0].seconds, 1.5f);
    Frame(0.5f);
    EXPECT_EQ(g_streaks.size(), 1u) << "only on the first update";
    const Vec3 mid = AvProjPosition(p, 1);
    EXPECT_NEAR(mid.x, 150, 1e-3);
    EXPECT_NEAR(mid.y, 200, 1e-3);
    EXPECT_NEAR(mid.z, -10 - 720, 1e-2);
    const Vec3 top = AvProjForward(p, 1);
    EXPECT_NEAR(top.x, 0.6f, 1e-5);
    EXPECT_NEAR(top.z, 0, 1e-5) << "level at the top";
    p->flags = AV_PROJ_FLAG_BACKWARDS;
    EXPECT_NEAR(AvProjForward(p, 1).x, -0.6f, 1e-5);
    Frame(0.99f);
    EXPECT_TRUE(g_impacts.empty());
    Frame(0.02f);
    ASSERT_EQ(g_impacts.size(), 1u);
    EXPECT_NEAR(g_impacts[0].x, 300, 1e-3);
    EXPECT_NEAR(g_impacts[0].z, -10, 1e-2);
    EXPECT_EQ(AvProjActiveCount(), 0u);
    EXPECT_EQ(AvProjFreeCount(), 1u);

    // A second flight takes the record back; a pause past its end by a second is quiet.
    AvProj* q = Launch({0, 0, -10}, {0, 500, -10}, 1);
    EXPECT_EQ(q, p) << "the free record reused";
    EXPECT_EQ(AvProjFreeCount(), 0u);
    Frame(2.0f);
    EXPECT_EQ(g_impacts.size(), 1u) << "ended a second before: no impact";
    EXPECT_EQ(AvProjActiveCount(), 0u);
    EXPECT_TRUE(g_streaks.size() == 1u) << "no class, no streak";
}

// A flight whose model file is still being read is not shown (nothing is
// drawn in its place, nor does it start late); the launch starts the read,
// once, so that a later flight of that model, launched after the file came
// in, flies and lands.
TEST_F(AvProjLaunchTest, AFlightWhoseModelIsStillBeingReadIsNotShownAndTheNextOneFlies) {
    constexpr uint32_t LATE = 0x6612;
    Put(LATE);
    PreloadReads reads;
    // The entries go before the reads they hold.
    struct Entries {
        ~Entries() { ModelPreloadShutdown(); }
    } entries;
    reads.state[LATE]         = MODEL_PRELOAD_READING;
    const std::u16string name = ModelIdName(LATE);
    const Vec3           from{0, 0, -10}, to{0, 500, -10};
    EXPECT_EQ(AvProjLaunch(name.c_str(), from, to, 1, 0), nullptr) << "launched while its model is read";
    EXPECT_EQ(reads.open[LATE], 1) << "the launch starts the model's read";
    Frame(0.5f);
    EXPECT_EQ(AvProjLaunch(name.c_str(), from, to, 1, 0), nullptr) << "launched while its model is read";
    EXPECT_EQ(reads.open[LATE], 1) << "one read of the model";

    reads.state[LATE] = MODEL_PRELOAD_READY;
    Frame(0.01f);  // the frame's update takes the model in
    EXPECT_EQ(reads.open[LATE], 0) << "the read's file closed once it came in";
    EXPECT_EQ(AvProjActiveCount(), 0u) << "a refused flight started once its model came in";
    AvProj* p = AvProjLaunch(name.c_str(), from, to, 1, 0);
    ASSERT_NE(p, nullptr) << "the model came in: the flight is shown";
    Frame(0.5f);
    EXPECT_NEAR(AvProjPosition(p, p->elapsed).y, 250, 1e-3);
    Frame(0.51f);
    ASSERT_EQ(g_impacts.size(), 1u);
    EXPECT_NEAR(g_impacts[0].y, 500, 1e-3);
    EXPECT_EQ(AvProjActiveCount(), 0u);
}
