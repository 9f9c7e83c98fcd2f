// The per-frame blend: which records weigh in at the focus point, how their
// groups mix with the base's, and what reaches the device (fog, haze), the
// post-processing (bloom, tint) and the models' wind. Polygon weights are
// checked against Detour's point and segment queries.
#include <gtest/gtest.h>

#include <DetourCommon.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Services/PostProc/PostProcManager.h"
#include "support/GrDdiRecorder.h"

namespace {

const Rect kBlendRect = {0, 0, 6144, 6144};

struct BlendRegion {
    float    x, y, inner, outer;  // radii, not squared
    uint32_t flags;
};

class EnvBlend : public ::testing::Test {
protected:
    void SetUp() override {
        device = GrDeviceCreate(0, 0, nullptr);
        ASSERT_NE(device, nullptr);
        env         = EnvAlloc();
        env->base.v = EnvGetDefaultValues();
        env->base.flags = 0xFFFFFFFF;
        water = MapWaterCreate();
        ModelSetWind({0, 0, 0});
    }
    void TearDown() override {
        EnvDestroy(env);
        MapWaterDestroy(water);
        ModelSetWind({0, 0, 0});
        GrDeviceClose(device);
    }
    // A record over the base's values, changed by the caller before Init.
    EnvRecord* Add(const BlendRegion& region) {
        auto* r          = new EnvRecord;
        r->x             = region.x;
        r->y             = region.y;
        r->innerRadiusSq = region.inner * region.inner;
        r->outerRadiusSq = region.outer * region.outer;
        r->flags         = region.flags;
        r->v             = EnvGetDefaultValues();
        env->envArray.Add(r);
        return r;
    }
    void Init() { EnvInit(env, kBlendRect, nullptr, water); }
    void Update(float x, float y, float elapsed = 0.1f) { EnvUpdate(env, water, elapsed, {x, y, 0}, {0, 1, 0}); }
    const GrFog& Fog() const { return IGrDeviceFromHandle(device)->m_fogStack.Top(); }
    // A value no update would send, to see whether one was sent.
    void MarkDevice() {
        const uint32_t mark = 0xFF123456;
        GrDeviceSetFog(nullptr, &mark, -7, -7);
        GrDeviceSetHaze(nullptr, -7, -7);
        ModelSetWind({-7, -7, -7});
    }
    bool DeviceUntouched() const {
        return Fog().color == 0xFF123456u && Fog().start == -7 && Fog().hazeStart == -7 &&
               ModelGetWind().x == -7;
    }

    GrDdiRecorder recorder;
    HGrDevice     device = nullptr;
    CEnvironment* env    = nullptr;
    CMapWater*    water  = nullptr;
};

float BlendMix(float a, float b, float wa) {
    return wa * a + (1 - wa) * b;
}

TEST_F(EnvBlend, AFocusInNoRegionAppliesTheBaseAndSendsNothingThatDidNotChange) {
    EnvRecord* r = Add({1000, 1000, 100, 200, 0xFFFFFFFF});
    r->v.fogStart = 1234;
    Init();
    MarkDevice();
    Update(3000, 3000);
    EXPECT_EQ(env->applied.fogStart, env->base.v.fogStart);
    EXPECT_EQ(env->applied.bloom, env->base.v.bloom);
    ASSERT_EQ(env->sky.m_selectArray.Count(), 1u);
    EXPECT_EQ(env->sky.m_selectArray[0].key, -1);
    EXPECT_EQ(env->sky.m_selectArray[0].weight, 1.0f);
    ASSERT_EQ(env->clouds.select.Count(), 1u);
    EXPECT_EQ(env->clouds.select[0].key, -1);
    EXPECT_TRUE(DeviceUntouched());
    // Bloom and tint go out every frame whatever changed.
    const PostProcState& s = PostProcGetState();
    EXPECT_EQ(s.bloom, env->base.v.bloom);
    EXPECT_EQ(s.color[0], env->base.v.tintAmount);
    // The water hears of the frame: the sky's radius and the base's level.
    EXPECT_EQ(water->params.radius, ENV_SKY_FAR_DIST);
    EXPECT_EQ(water->params.level, env->base.v.waterLevel);
    EXPECT_EQ(water->params.fresnel, 0.5f);
}

TEST_F(EnvBlend, TwoCirclesOfWeightOneAreAveragedAndTheBaseHasNoShare) {
    EnvRecord* a = Add({1000, 1000, 300, 400, 0xFFFFFFFF});
    EnvRecord* b = Add({1010, 1000, 300, 400, 0xFFFFFFFF});
    a->v.fogStart = 1000, b->v.fogStart = 3000;
    a->v.fogColor = {10, 20, 30}, b->v.fogColor = {20, 40, 61};
    a->v.bloom = 0.2f, b->v.bloom = 0.6f;
    a->v.hazeEnd = -100, b->v.hazeEnd = -300;
    a->v.tintColor = {0, 0, 0}, b->v.tintColor = {200, 100, 50};
    a->v.light.lightIntensity = 0.5f, b->v.light.lightIntensity = 1.5f;
    a->v.light.shadowAmbient = 0.1f, b->v.light.shadowAmbient = 0.3f;
    a->v.light.shadowColor = {255, 0, 100}, b->v.light.shadowColor = {55, 200, 101};
    a->v.waterParams[0] = 3, b->v.waterParams[0] = 5;
    Init();
    Update(1005, 1000);
    EXPECT_FLOAT_EQ(env->applied.fogStart, 2000);
    EXPECT_EQ(env->applied.fogColor.b, 15);
    EXPECT_EQ(env->applied.fogColor.g, 30);
    EXPECT_EQ(env->applied.fogColor.r, 46);  // 45.5 rounds up
    EXPECT_FLOAT_EQ(env->applied.bloom, 0.4f);
    EXPECT_FLOAT_EQ(env->applied.light.lightIntensity, 1.0f);
    EXPECT_FLOAT_EQ(env->applied.light.shadowAmbient, 0.2f);
    EXPECT_EQ(env->applied.light.shadowColor.b, 155);
    EXPECT_EQ(env->applied.light.shadowColor.g, 100);
    EXPECT_EQ(env->applied.light.shadowColor.r, 101);  // 100.5 rounds up
    EXPECT_FLOAT_EQ(water->params.amplitude, 4);
    EXPECT_FLOAT_EQ(Fog().start, 2000);
    EXPECT_EQ(Fog().color, 0xFF2E1E0Fu);
    EXPECT_FLOAT_EQ(Fog().hazeEnd, 200);
    const PostProcState& s = PostProcGetState();
    EXPECT_FLOAT_EQ(s.bloom, 0.4f);
    EXPECT_FLOAT_EQ(s.tintColor[0], 25 / 255.0f);  // red 25
    EXPECT_FLOAT_EQ(s.tintColor[2], 100 / 255.0f);  // blue 100
    // Both selections share the weight between the two, the base none; the
    // first of equal weights is the best record.
    ASSERT_EQ(env->sky.m_selectArray.Count(), 2u);
    EXPECT_FLOAT_EQ(env->sky.m_selectArray[0].weight + env->sky.m_selectArray[1].weight, 1);
    for (const EnvCloudSelect& c : env->clouds.select) {
        EXPECT_NE(c.key, -1);
        EXPECT_FLOAT_EQ(c.weight, 0.5f);
    }
}

TEST_F(EnvBlend, ACircleAtAQuarterOverridingOnlyFogMixesFogAlone) {
    EnvRecord* r = Add({2000, 2000, 10, std::sqrt(500.0f), ENV_FLAG_FOG});
    r->innerRadiusSq = 100, r->outerRadiusSq = 500;  // d2 = 400 gives (500 - 400) / 400
    r->v.fogStart = 1000, r->v.fogEnd = 5000, r->v.hazeStart = -2000;
    r->v.bloom = 0.9f, r->v.windSpeed = 300, r->v.light.lightIntensity = 0.1f;
    Init();
    MarkDevice();
    Update(2020, 2000);
    const EnvValues& base = env->base.v;
    EXPECT_FLOAT_EQ(env->applied.fogStart, BlendMix(1000, base.fogStart, 0.25f));
    EXPECT_FLOAT_EQ(env->applied.fogEnd, BlendMix(5000, base.fogEnd, 0.25f));
    EXPECT_FLOAT_EQ(env->applied.hazeStart, BlendMix(-2000, base.hazeStart, 0.25f));
    EXPECT_FLOAT_EQ(Fog().start, BlendMix(1000, base.fogStart, 0.25f));
    EXPECT_FLOAT_EQ(Fog().hazeStart, -BlendMix(-2000, base.hazeStart, 0.25f));
    EXPECT_EQ(env->applied.bloom, base.bloom);
    EXPECT_EQ(env->applied.windSpeed, base.windSpeed);
    EXPECT_EQ(env->applied.light.lightIntensity, base.light.lightIntensity);
    // The wind group did not change: the model wind stays as it was.
    EXPECT_EQ(ModelGetWind().x, -7);
    // The base takes the rest of both selections.
    ASSERT_EQ(env->sky.m_selectArray.Count(), 1u);
    EXPECT_EQ(env->sky.m_selectArray[0].key, -1);
    EXPECT_FLOAT_EQ(env->sky.m_selectArray[0].weight, 1);
}

TEST_F(EnvBlend, GroupsNoRecordBringsKeepTheBasesValuesExactly) {
    // Values that do not survive a weighted mean bit for bit.
    EnvValues& b = env->base.v;
    b.bloom = 0.7f, b.tintLevel = 0.33f, b.tintAmount = 0.11f, b.light.lightIntensity = 0.37f;
    b.light.lightIntensity2 = 0.61f, b.sky.skyHazeShift = 0.29f, b.windSpeed = 123.4f, b.windDirection = 0.3f;
    for (uint32_t i = 0; i < 9; ++i)
        b.waterParams[i] = 0.1f * float(i + 1) + 0.013f;
    // Three fog circles 20 units from the focus: weights 0.25, 0.6 and
    // 1600 / 1900, together above 1.
    const float inner[3] = {10, 0, 10}, outerSq[3] = {500, 1000, 2000}, fog[3] = {1000, 2000, 3000};
    double      weights[3], total = 0, mean = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        EnvRecord* r     = Add({2000, 2000, inner[i], std::sqrt(outerSq[i]), ENV_FLAG_FOG});
        r->innerRadiusSq = inner[i] * inner[i], r->outerRadiusSq = outerSq[i];
        r->v             = b;
        r->v.fogStart    = fog[i];
        r->v.bloom = 0.1f, r->v.windSpeed = 1, r->v.waterParams[0] = 9;  // not theirs to give
        weights[i] = (outerSq[i] - 400.0) / (outerSq[i] - inner[i] * inner[i]);
        total += weights[i], mean += weights[i] * fog[i];
    }
    Init();
    Update(2020, 2000);
    EXPECT_NEAR(env->applied.fogStart, mean / total, 1e-3);
    const EnvValues& a = env->applied;
    EXPECT_EQ(a.bloom, b.bloom);
    EXPECT_EQ(a.tintLevel, b.tintLevel);
    EXPECT_EQ(a.tintAmount, b.tintAmount);
    EXPECT_EQ(a.light.lightIntensity, b.light.lightIntensity);
    EXPECT_EQ(a.light.lightIntensity2, b.light.lightIntensity2);
    EXPECT_EQ(a.sky.skyHazeShift, b.sky.skyHazeShift);
    EXPECT_EQ(a.windSpeed, b.windSpeed);
    EXPECT_EQ(a.windDirection, b.windDirection);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(a.waterParams[i], b.waterParams[i]) << i;
    EXPECT_EQ(water->params.amplitude, b.waterParams[0]);
}

TEST_F(EnvBlend, ARegionWhoseTagIsDisabledContributesNothing) {
    EnvRecord* r = Add({1000, 1000, 300, 400, 0xFFFFFFFF});
    r->v.fogStart = 10;
    auto* tag = new EnvTag{7, 0, 1, {}};
    env->tags.HashAdd(tag, HashKeyU32(7));
    r->tag = tag;
    Init();
    MarkDevice();
    Update(1000, 1000);
    EXPECT_EQ(env->applied.fogStart, env->base.v.fogStart);
    EXPECT_TRUE(DeviceUntouched());
    tag->disabled = 0;
    Update(1000, 1000);
    EXPECT_EQ(env->applied.fogStart, 10);
}

TEST_F(EnvBlend, WithoutGustTheWindIsSentOnceOnTheFrameItsGroupChanged) {
    EnvRecord* r = Add({1000, 1000, 300, 400, ENV_FLAG_WIND});
    r->v.windDirection = 0.7f, r->v.windElevation = 0.2f, r->v.windSpeed = 400, r->v.windGust = 0;
    Init();
    Update(1000, 1000);
    const double h = 0.7f, e = 0.2f;
    const Vec3&  w = ModelGetWind();
    EXPECT_NEAR(w.x, 400 * std::cos(h) * std::cos(e), 1e-3);
    EXPECT_NEAR(w.y, 400 * std::sin(h) * std::cos(e), 1e-3);
    EXPECT_NEAR(w.z, 400 * std::sin(e), 1e-3);
    EXPECT_NEAR(env->windDirection.x, std::cos(h) * std::cos(e), 1e-6);
    EXPECT_FLOAT_EQ(env->windTime, 0.1f);
    MarkDevice();
    Update(1000, 1000);
    EXPECT_TRUE(DeviceUntouched());
    EXPECT_FLOAT_EQ(env->windTime, 0.1f);
    // With a gust the wind is recomputed every frame and its clock runs.
    r->v.windGust = 0.5f;
    Update(1000, 1000);
    Update(1000, 1000);
    EXPECT_FLOAT_EQ(env->windTime, 0.3f);
    const Vec3& g = ModelGetWind();
    EXPECT_NEAR(std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z), 400, 1e-2);
    // A new direction and elevation turn the wind on the next frame.
    r->v.windGust = 0, r->v.windDirection = -2.1f, r->v.windElevation = -0.4f;
    Update(1000, 1000);
    const double h2 = -2.1f, e2 = -0.4f;
    EXPECT_NEAR(ModelGetWind().x, 400 * std::cos(h2) * std::cos(e2), 1e-3);
    EXPECT_NEAR(ModelGetWind().y, 400 * std::sin(h2) * std::cos(e2), 1e-3);
    EXPECT_NEAR(ModelGetWind().z, 400 * std::sin(e2), 1e-3);
    EXPECT_NEAR(env->windDirection.y, std::sin(h2) * std::cos(e2), 1e-6);
}

TEST_F(EnvBlend, EqualRadiiWeighOneOnTheCircleAndPolygonsBlendByTheirEdges) {
    EnvRecord* r = Add({1000, 1000, 20, 20, ENV_FLAG_FOG});
    r->v.fogStart = 100;
    EnvRecord* p = Add({3000, 3000, 50, 0, ENV_FLAG_FOG});
    for (Vec2 c : {Vec2{2900, 2900}, Vec2{3100, 2900}, Vec2{3100, 3100}, Vec2{2900, 3100}})
        p->polygon.Add(c);
    p->outerRadiusSq = 2 * 100 * 100;
    p->v.fogStart    = 200;
    Init();
    Update(1020, 1000);
    EXPECT_EQ(env->applied.fogStart, 100);
    Update(1020.5f, 1000);
    EXPECT_EQ(env->applied.fogStart, env->base.v.fogStart);
    // 25 from the nearest edge, 50 to fade in: a quarter of the polygon's.
    Update(2925, 3000);
    EXPECT_FLOAT_EQ(env->applied.fogStart, BlendMix(200, env->base.v.fogStart, 0.25f));
    Update(3000, 3000);
    EXPECT_EQ(env->applied.fogStart, 200);
}

// Out-of-range data: a polygon whose fade width squared is below zero weighs
// -0.25 halfway in its band, so the base's share is 1.25 and a channel of 255
// in the base sums to 318.75, one of 255 in the record to -63.75.
TEST_F(EnvBlend, AColourSumPastTheByteRangeSaturatesInTheBlockAndTheCalls) {
    EnvValues& b = env->base.v;
    b.fogColor = b.tintColor = {255, 0, 128};  // blue, green, red
    b.fogStart = 5000;
    EnvRecord* p = Add({3000, 3000, 0, 0, ENV_FLAG_FOG | ENV_FLAG_POST});
    for (Vec2 c : {Vec2{2900, 2900}, Vec2{3100, 2900}, Vec2{3100, 3100}, Vec2{2900, 3100}})
        p->polygon.Add(c);
    p->innerRadiusSq = -100 * 100, p->outerRadiusSq = 2 * 100 * 100;
    p->v.fogColor = p->v.tintColor = {0, 255, 128};
    p->v.fogStart = 1000;
    Init();
    MarkDevice();
    Update(2950, 3000);
    const EnvValues& a = env->applied;
    EXPECT_FLOAT_EQ(a.fogStart, -0.25f * 1000 + 1.25f * 5000);
    for (const EnvColor& c : {a.fogColor, a.tintColor}) {
        EXPECT_EQ(c.b, 255);
        EXPECT_EQ(c.g, 0);
        EXPECT_EQ(c.r, 128);
    }
    EXPECT_EQ(Fog().color, 0xFF8000FFu);
    EXPECT_FLOAT_EQ(Fog().start, 6000);
    const PostProcState& s = PostProcGetState();
    EXPECT_FLOAT_EQ(s.tintColor[0], 128 / 255.0f);
    EXPECT_EQ(s.tintColor[1], 0.0f);
    EXPECT_EQ(s.tintColor[2], 1.0f);
}

TEST(EnvBlendColor, ChannelsRoundAndSaturate) {
    const struct {
        float   in;
        uint8_t out;
    } cases[] = {{0, 0},        {0.49f, 0},    {0.5f, 1},     {127.5f, 128}, {254.49f, 254},
                 {254.5f, 255}, {255.5f, 255}, {300.0f, 255}, {-3.0f, 0},    {1e30f, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(EnvColorToByte(c.in), c.out) << c.in;
}

// ---- Polygons against Detour -------------------------------------------------------------

TEST(EnvBlendPolygon, InsideAndWeightsMatchDetourOnRandomPolygonsAndPoints) {
    std::mt19937                          rng(1031);
    std::uniform_real_distribution<float> unit(0, 1);
    uint32_t inside = 0, outside = 0, checked = 0;
    for (uint32_t poly = 0; poly < 60; ++poly) {
        EnvRecord r{};
        const float cx = 1000 + 4000 * unit(rng), cy = 1000 + 4000 * unit(rng);
        const uint32_t n = 3 + uint32_t(unit(rng) * 10);
        // Star-shaped around the centre: corners at sorted angles.
        std::vector<float> angles(n);
        for (float& a : angles)
            a = 6.2831853f * unit(rng);
        std::sort(angles.begin(), angles.end());
        std::vector<float> verts;
        for (float a : angles) {
            const float radius = 300 + 2000 * unit(rng);
            const Vec2  c      = {cx + radius * std::cos(a), cy + radius * std::sin(a)};
            r.polygon.Add(c);
            verts.insert(verts.end(), {c.x, 0, c.y});
        }
        r.innerRadiusSq = std::pow(100 + 900 * unit(rng), 2.0f);
        for (uint32_t k = 0; k < 200; ++k) {
            const float pt[3] = {cx - 2500 + 5000 * unit(rng), 0, cy - 2500 + 5000 * unit(rng)};
            float       least = 1e30f;
            for (uint32_t i = 0; i < n; ++i) {
                const float* a = &verts[3 * i];
                const float* b = &verts[3 * ((i + 1) % n)];
                float        t;
                least = std::min(least, dtDistancePtSegSqr2D(pt, a, b, t));
            }
            if (std::sqrt(least) <= 1e-3f)
                continue;
            const bool want = dtPointInPolygon(pt, verts.data(), int(n));
            float      w    = -1;
            const bool got  = EnvRegionWeight(pt[0], pt[2], r, &w);
            ASSERT_EQ(got, want) << "polygon " << poly << " point " << pt[0] << ", " << pt[2];
            ++checked;
            if (!got) {
                ++outside;
                continue;
            }
            ++inside;
            EXPECT_NEAR(w, std::min(least / r.innerRadiusSq, 1.0f), 1e-5) << poly;
        }
    }
    EXPECT_EQ(checked, inside + outside);
    EXPECT_GT(inside, 1000u);
    EXPECT_GT(outside, 1000u);
}

// A polygon's weight passes over edges beyond the fade width: it stays bit
// for bit the nearest edge's over all edges (the library's segment distance
// on every edge), on points scattered close round the corners and edges,
// for narrow and wide fade widths.
TEST(EnvBlendPolygon, FadeWeightsEqualTheNearestOfAllEdgesBitForBit) {
    std::mt19937                          rng(2207);
    std::uniform_real_distribution<float> unit(0, 1);
    uint32_t                              faded = 0;
    for (uint32_t poly = 0; poly < 80; ++poly) {
        EnvRecord   r{};
        const float cx = 2000 + 3000 * unit(rng), cy = 2000 + 3000 * unit(rng);
        const uint32_t n = 3 + uint32_t(unit(rng) * 14);
        std::vector<float> angles(n);
        for (float& a : angles)
            a = 6.2831853f * unit(rng);
        std::sort(angles.begin(), angles.end());
        for (float a : angles) {
            const float radius = 200 + 1500 * unit(rng);
            r.polygon.Add({cx + radius * std::cos(a), cy + radius * std::sin(a)});
        }
        const float fade = poly % 4 == 0 ? 1 + 4 * unit(rng) : 5 + 600 * unit(rng);
        r.innerRadiusSq  = fade * fade;
        for (uint32_t k = 0; k < 300; ++k) {
            // Near a point of an edge, off by up to twice the fade width.
            const Vec2& a = r.polygon[k % n];
            const Vec2& b = r.polygon[(k + 1) % n];
            const float t = unit(rng), off = 2 * fade * (2 * unit(rng) - 1), turn = 6.2831853f * unit(rng);
            const float x = a.x + (b.x - a.x) * t + off * std::cos(turn), y = a.y + (b.y - a.y) * t + off * std::sin(turn);
            float       w = -1;
            if (!EnvRegionWeight(x, y, r, &w))
                continue;
            float least = INFINITY;
            for (uint32_t i = 0; i < n; ++i)
                least = std::min(least, MathPointSegmentDistSq({x, y}, r.polygon[i], r.polygon[(i + 1) % n]));
            const float want = least / r.innerRadiusSq < 1 ? least / r.innerRadiusSq : 1.0f;
            ASSERT_EQ(w, want) << "polygon " << poly << " point " << x << ", " << y << " fade " << fade;
            faded += want < 1;
        }
    }
    EXPECT_GT(faded, 3000u);
}

// The blend rules polygons out by their corner bounds before the winding
// test: whatever it rules out, the full test and Detour leave out too, and
// it does rule out most points beyond the corners.
TEST(EnvBlendPolygon, BoundsRuleOutOnlyPointsTheFullTestLeavesOut) {
    std::mt19937                          rng(1032);
    std::uniform_real_distribution<float> unit(0, 1);
    uint32_t ruledOut = 0, beyond = 0;
    for (uint32_t poly = 0; poly < 60; ++poly) {
        EnvRecord r{};
        const float cx = 1000 + 4000 * unit(rng), cy = 1000 + 4000 * unit(rng);
        const uint32_t n = 3 + uint32_t(unit(rng) * 10);
        std::vector<float> angles(n), verts;
        for (float& a : angles)
            a = 6.2831853f * unit(rng);
        std::sort(angles.begin(), angles.end());
        for (float a : angles) {
            const float radius = 300 + 2000 * unit(rng);
            const Vec2  c      = {cx + radius * std::cos(a), cy + radius * std::sin(a)};
            r.polygon.Add(c);
            verts.insert(verts.end(), {c.x, 0, c.y});
        }
        r.innerRadiusSq = 100 * 100;
        EnvRecordSetBounds(&r);
        const Rect& b = r.polyBounds;
        for (uint32_t k = 0; k < 200; ++k) {
            const float pt[3] = {cx - 3000 + 6000 * unit(rng), 0, cy - 3000 + 6000 * unit(rng)};
            float       w;
            const bool  covered = EnvRegionWeight(pt[0], pt[2], r, &w);
            if (!EnvRegionOutsideBounds(pt[0], pt[2], r))
                continue;
            ++ruledOut;
            ASSERT_FALSE(covered) << poly << ": " << pt[0] << ", " << pt[2];
            EXPECT_FALSE(dtPointInPolygon(pt, verts.data(), int(n))) << poly;
        }
        for (const Vec2 p : {Vec2{b.x1 + 1, cy}, Vec2{cx, b.y1}, Vec2{cx, b.y0 - 1}})
            beyond += EnvRegionOutsideBounds(p.x, p.y, r);
    }
    EXPECT_GT(ruledOut, 3000u);
    EXPECT_EQ(beyond, 180u);

    // A nearly flat edge: left of the corners its cross product stays inside
    // the winding test's one-unit band for 100 units, so that edge does not
    // count there and the steep one does; such points are left to the full
    // test, which finds them covered. Far enough left both edges count.
    EnvRecord r{};
    for (Vec2 c : {Vec2{0, 0}, Vec2{100, 0.01f}, Vec2{100, 100}, Vec2{0, 100}})
        r.polygon.Add(c);
    EnvRecordSetBounds(&r);
    float w;
    EXPECT_FALSE(EnvRegionOutsideBounds(-10, 0.005f, r));
    EXPECT_TRUE(EnvRegionWeight(-10, 0.005f, r, &w));
    EXPECT_TRUE(EnvRegionOutsideBounds(-300, 0.005f, r));
    EXPECT_FALSE(EnvRegionWeight(-300, 0.005f, r, &w));
    EXPECT_FALSE(EnvRegionOutsideBounds(50, 50, r));
    // A corner that is no number drops its edges from the winding test, and
    // what remains need not close: nothing is ruled out by the bounds then.
    for (float bad : {std::nanf(""), HUGE_VALF}) {
        EnvRecord open{};
        for (Vec2 c : {Vec2{0, 0}, Vec2{100, 50}, Vec2{bad, 100}})
            open.polygon.Add(c);
        EnvRecordSetBounds(&open);
        for (const Vec2 p : {Vec2{-1e4f, 25}, Vec2{1e4f, 25}, Vec2{50, 1e4f}, Vec2{50, -1e4f}})
            EXPECT_FALSE(EnvRegionOutsideBounds(p.x, p.y, open)) << bad << ": " << p.x << ", " << p.y;
    }
    // A circle is never ruled out here.
    EnvRecord circle{};
    circle.outerRadiusSq = 100;
    EXPECT_FALSE(EnvRegionOutsideBounds(1e6f, 1e6f, circle));
}

}  // namespace
