/*
 * Exercises particle clouds through the handle-based GrCloud calls, then checks ages, positions,
 * ramp tables and drawn quads straight from the cloud's own arrays. CloudSetup and EmitterSetup
 * carry default arguments, a test changes the fields it cares about, and Cloud owns the handle
 * made from them. The usual path is to create a cloud, add an emitter, place it, step time, and
 * then read the particles or draw them with GrEffectDraw. An emitter's accumulator starts at one
 * full period, so the first step with time in it gives a birth at once. Tests that want a single
 * particle therefore use a period longer than the time they simulate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrCloud.h"
#include "support/GrEffectDraw.h"
#include "support/LogCapture.h"

namespace {

// Arguments for GrCloudCreate. The defaults give particles that live exactly 5 seconds and feel no
// force, acceleration or drag, so they move only by what the emitter gives them.
struct CloudSetup {
    float    size        = 1.0f;
    Vec3     force       = {0, 0, 0};
    Vec3     accel       = {0, 0, 0};
    float    drag        = 0.0f;
    // Shortest and longest lifetime in seconds. Creation refuses a pair whose first value is 0 or
    // exceeds the second, or which holds a NaN.
    float    life[2]     = {5, 5};
    uint32_t flags       = 0;
};

// Arguments for GrCloudAddEmitter. The defaults describe a sphere of no size that gives no
// velocity, so particles are born at the emitter's position and stay there unless the cloud
// accelerates them.
struct EmitterSetup {
    uint32_t shape       = GR_CLOUD_SPHERE;
    float    period      = 0.1f;
    float    size[2]     = {0, 0};
    Vec3     velocity    = {0, 0, 0};
    float    inherit[2]  = {0, 0};
    float    radial[2]   = {0, 0};
    float    random[2]   = {0, 0};
    float    mass[2]     = {1, 1};
};

struct Cloud {
    HGrCloud h;
    explicit Cloud(const CloudSetup& s = {})
        : h(GrCloudCreate(0, s.size, &s.force, &s.accel, s.drag, s.life, 0.0f, nullptr, s.flags)) {}
    // A refused creation leaves h null, and the last test builds such clouds on purpose, so the
    // handle is closed only when there is one.
    ~Cloud() {
        if (h)
            HandleClose(HandleRecOf(h));
    }
    CGrCloud* operator->() { return GrCloudFromHandle(h); }
    uint32_t  Emitter(const EmitterSetup& e = {}) {
        return GrCloudAddEmitter(h, e.shape, e.period, e.size, &e.velocity, e.inherit, e.radial, e.random,
                                 e.mass);
    }
    // Builds one enable entry per emitter present at the time of the call, all set to the same
    // value; passing on = 0 ages the existing particles without new births. The result is a flag,
    // not a count: it is 1 with four live particles and 0 once none are left.
    uint32_t Update(float dt, uint32_t on = 1) {
        std::vector<uint32_t> enabled(GrCloudFromHandle(h)->m_emitters.Count(), on);
        return GrCloudUpdate(h, dt, nullptr, uint32_t(enabled.size()), enabled.data());
    }
    // The translation sits in the fourth column of each row, so an identity matrix with that
    // column filled moves the emitter without turning or scaling it.
    void At(uint32_t emitter, Vec3 p) {
        GrMatrix m;
        GrMatrixIdentity(&m);
        m.m[0][3] = p.x;
        m.m[1][3] = p.y;
        m.m[2][3] = p.z;
        GrCloudSetEmitterTransformMatrix(h, emitter, m);
    }
    // Sorted youngest first, so that callers need not rely on the order of the particle array.
    std::vector<float> Ages() {
        std::vector<float> ages;
        for (const CloudParticle& p : GrCloudFromHandle(h)->m_particleArray)
            ages.push_back(p.age);
        std::sort(ages.begin(), ages.end());
        return ages;
    }
};

}  // namespace

TEST(GrCloud, EmitsAlongThePathAndSkipsParticlesAlreadyDead) {
    {
        // Accumulator 0.1 + 0.35 = 0.45: four particles born at t = 0, 2/7, 4/7, 6/7 of the path.
        Cloud c;
        c.Emitter();
        c.At(0, {0, 0, 0});
        // A step of no time fixes the start of the path at the origin. It gives no birth, since
        // exactly four particles exist after the next step.
        c.Update(0.0f);
        c.At(0, {7, 0, 0});
        EXPECT_EQ(c.Update(0.35f), 1u);
        std::vector<float> ages = c.Ages();
        ASSERT_EQ(ages.size(), 4u);
        float want[] = {0.05f, 0.15f, 0.25f, 0.35f};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(ages[k], want[k], 1e-6f);
        EXPECT_NEAR(c->m_emitters[0].accumulator, 0.05f, 1e-6f);
        // From rest towards an emitter now moving at 20 per second: 7 (2t^2 - t^3).
        std::vector<float> xs;
        for (const CloudParticle& p : c->m_particleArray)
            xs.push_back(p.position.x);
        std::sort(xs.begin(), xs.end());
        // The curve is a cubic from 0 to 7 with a zero start slope and an end slope of 20 x 0.35 =
        // 7: 7(3t^2 - 2t^3) + 7(t^3 - t^2) = 7(2t^2 - t^3).
        for (int k = 0; k < 4; ++k) {
            float t = float(k) * 2.0f / 7.0f;
            EXPECT_NEAR(xs[k], 7.0f * (2 * t * t - t * t * t), 1e-4f);
        }
    }
    {
        // Lifetime 2 s, period 1 s, a first step of 10 s: accumulator 11 drops 9 periods.
        CloudSetup s;
        s.life[0] = s.life[1] = 2.0f;
        Cloud        c(s);
        EmitterSetup e;
        e.period = 1.0f;
        c.Emitter(e);
        c.Update(10.0f);
        // Births were due at ages 10, 9 and so on down to 0. The nine from 10 to 2 have used up
        // their lifetime and are skipped, which leaves 1 and 0. Whole seconds are exact in a
        // float, so the comparison needs no tolerance.
        EXPECT_EQ(c.Ages(), (std::vector<float>{0.0f, 1.0f}));
    }
}

TEST(GrCloud, LifetimeEndsAfterTheAgeEqualsIt) {
    CloudSetup s;
    s.life[0] = s.life[1] = 0.5f;
    Cloud        c(s);
    EmitterSetup e;
    // The accumulator goes from 10 to 10.25 in the first step, gives one birth aged 0.25 and keeps
    // 0.25, far too little for a second birth in this test.
    e.period = 10.0f;
    c.Emitter(e);
    c.Update(0.25f);
    ASSERT_EQ(c->m_particleArray.Count(), 1u);
    EXPECT_EQ(c.Update(0.25f, 0), 1u);  // age 0.5 = lifetime: lives
    EXPECT_EQ(c.Update(0.25f, 0), 0u);
    // dt 0 changes nothing but the counter.
    uint32_t counted = GrCloudGetParticleCounter();
    c.Update(0.25f);
    EXPECT_EQ(c.Update(0.0f), 0u);
    EXPECT_EQ(GrCloudGetParticleCounter(), counted);
}

TEST(GrCloud, DragAndConstantAccelerationFollowTheClosedForm) {
    // v' = a - k v: v(T) = a/k + (v0 - a/k) e^(-kT), x(T) = a/k T + (v0 - a/k)(1 - e^(-kT)) / k.
    const Vec3  a = {1, 0, -9.8f}, v0 = {3, 0, 5};
    const float k = 0.5f, T = 2.0f;
    // Returns its results through pointers because the ASSERT macros can only be used in a
    // function returning void.
    auto        run = [&](float dt, Vec3* x, Vec3* v) {
        CloudSetup s;
        s.accel = a;
        s.drag  = k;
        s.life[0] = s.life[1] = 100.0f;
        Cloud        c(s);
        EmitterSetup e;
        e.period   = 8.0f;
        e.velocity = v0;
        c.Emitter(e);
        // Both step sizes are powers of two, so t adds up without rounding and the loop runs
        // exactly 256 or 512 times. The particle is born at the start of the first step and so has
        // moved for exactly T at the end.
        for (float t = 0; t < T; t += dt)
            c.Update(dt);
        ASSERT_EQ(c->m_particleArray.Count(), 1u);
        *x = c->m_particleArray[0].position;
        *v = c->m_particleArray[0].velocity;
    };
    double e  = std::exp(-double(k) * T);
    auto   vx = [&](double a_, double v0_) { return a_ / k + (v0_ - a_ / k) * e; };
    auto   xx = [&](double a_, double v0_) { return a_ / k * T + (v0_ - a_ / k) * (1 - e) / k; };
    double error[2];
    for (int pass = 0; pass < 2; ++pass) {
        float dt = pass ? 1.0f / 256 : 1.0f / 128;
        Vec3  x{}, v{};
        run(dt, &x, &v);
        // The scheme is first order: its error stays below T dt |v''| with |v''| <= k |a - k v0|.
        double bound = T * dt * k * 13.0;
        // The factor 13 covers the larger of the two axes: |a - k v0| is |-9.8 - 0.5 x 5| = 12.3
        // in z and |1 - 0.5 x 3| = 0.5 in x. At dt = 1/128 the bound is about 0.1.
        EXPECT_NEAR(v.x, vx(a.x, v0.x), bound);
        EXPECT_NEAR(v.z, vx(a.z, v0.z), bound);
        // A velocity error of at most bound, carried over T seconds, can move the position by at
        // most bound x T.
        EXPECT_NEAR(x.x, xx(a.x, v0.x), bound * T);
        EXPECT_NEAR(x.z, xx(a.z, v0.z), bound * T);
        error[pass] = std::fabs(x.z - xx(a.z, v0.z)) + std::fabs(v.z - vx(a.z, v0.z));
    }
    // A first order scheme gives a ratio near 0.5; 0.6 leaves room for the higher order terms and
    // rounding.
    EXPECT_LT(error[1], 0.6 * error[0]);  // halving the step halves the error
}

TEST(GrCloud, ParticlesNeverEndBeyondAReflectingStoppingOrKillingPlane) {
    struct Case {
        uint32_t type;
        float    coefficient;
    } cases[] = {{GR_CLOUD_REFLECT, 0.3f}, {GR_CLOUD_REFLECT, 0.0f}, {GR_CLOUD_STOP, 0}, {GR_CLOUD_KILL, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        std::srand(5);
        CloudSetup s;
        s.accel   = {0, 0, -9.8f};
        // The run lasts 150 / 60 = 2.5 s, less than the shortest lifetime, so no particle dies of
        // age and only a killing plane can lower the count.
        s.life[0] = 3.0f;
        s.life[1] = 4.0f;
        Cloud c(s);
        // A floor at z = 0 and a wall at x = 2, both facing the fountain.
        float    planes[8] = {0, 0, 1, 0, -1, 0, 0, 2};
        // Each plane is four floats, a normal and an offset, and keeps the side where n . p + d >=
        // 0. The second one reads 2 - x >= 0.
        uint32_t types[2]  = {k.type, k.type};
        float    coefs[2]  = {k.coefficient, k.coefficient};
        GrCloudSetObstacles(c.h, 2, planes, types, coefs);
        EmitterSetup e;
        e.period    = 0.02f;
        e.velocity  = {1.5f, 0, 3};
        e.random[1] = 2.0f;
        c.Emitter(e);
        c.At(0, {0, 0, 1});
        // About 2.5 / 0.02 = 125 births fall within the run, so the peak passes 100 when nothing
        // is killed. With a killing floor, a particle thrown up at 3 from height 1 lands after
        // roughly 0.85 s, so only some 43 would be in the air at once.
        uint32_t most = 0;
        for (int step = 0; step < 150; ++step) {
            c.Update(1.0f / 60);
            most = std::max(most, c->m_particleArray.Count());
            for (const CloudParticle& p : c->m_particleArray) {
                ASSERT_GE(p.position.z, -1e-4f);
                ASSERT_LE(p.position.x, 2.0f + 1e-4f);
            }
        }
        if (k.type == GR_CLOUD_KILL)
            EXPECT_LT(most, 100u);  // nothing outlives its fall
        else
            EXPECT_GT(most, 100u);
    }
}

TEST(GrCloud, StoppedParticleStaysAtTheCrossing) {
    CloudSetup s;
    s.accel = {0, 0, -10};
    Cloud    c(s);
    float    plane[4] = {0, 0, 1, 0};
    uint32_t type     = GR_CLOUD_STOP;
    float    coef     = 0;
    GrCloudSetObstacles(c.h, 1, plane, &type, &coef);
    EmitterSetup e;
    e.period   = 10.0f;
    e.velocity = {1, 0, 0};
    c.Emitter(e);
    c.At(0, {0, 0, 0.2f});
    c.Update(0.0f);
    c.Update(0.1f);
    // The height is 0.2 - 5t^2, which reaches 0 at t = 0.2, between the ages 0.1 and 0.3 that
    // bound this step.
    c.Update(0.2f, 0);  // falls through z = 0 in this step
    ASSERT_EQ(c->m_particleArray.Count(), 1u);
    // Taken as a copy, because the next update works on the same array element.
    CloudParticle p = c->m_particleArray[0];
    EXPECT_NEAR(p.position.z, 0.0f, 1e-6f);
    // A particle still moving would travel a whole unit in x during this second, so equal
    // coordinates show that it has really stopped.
    c.Update(1.0f, 0);
    EXPECT_EQ(c->m_particleArray[0].position.x, p.position.x);
    EXPECT_EQ(c->m_particleArray[0].position.z, p.position.z);
}

TEST(GrCloud, RampsColourParticlesByAge) {
    CloudSetup s;
    s.life[0] = 1.0f;
    s.life[1] = 2.0f;
    Cloud     c(s);
    float     t1        = 0.5f;
    ColorArgb one       = 0x80402010;
    GrCloudSetColorRamp(c.h, 1, &t1, &one);
    // A single key needs no table over time: one entry and a rate of 0 serve all ages.
    EXPECT_EQ(c->m_colorRamp.Count(), 1u);
    EXPECT_EQ(c->m_rampRate, 0.0f);
    float times[3]  = {0.0f, 1.0f, 1.5f};
    float scales[3] = {1.0f, 3.0f, 2.0f};
    GrCloudSetScaleRamp(c.h, 3, times, scales);
    ASSERT_EQ(c->m_scaleRamp.Count(), 121u);  // 60 per second of the longest life, + 1
    EXPECT_FLOAT_EQ(c->m_rampRate, 60.0f);
    // Both ramps are read at the one m_rampRate, so setting the scale ramp also stretches the
    // single colour to 121 entries.
    EXPECT_EQ(c->m_colorRamp.Count(), 121u);
    EXPECT_EQ(c->m_colorRamp[120], one);
    // Entry 30 is age 0.5, halfway from 1 to 3; entry 75 is age 1.25, halfway from 3 to 2.
    EXPECT_NEAR(c->m_scaleRamp[30], 2.0f, 1e-4f);
    EXPECT_NEAR(c->m_scaleRamp[75], 2.5f, 1e-4f);
    EXPECT_FLOAT_EQ(c->m_scaleRamp[120], 2.0f);  // past the last key: its value
    // Follows the largest key, 3, and not the last one, 2.
    EXPECT_EQ(c->m_defaultSize, 3.0f);
    ColorArgb keys[2] = {0xFF000000, 0xFF0000FF};
    float     at[2]   = {0.0f, 2.0f};
    GrCloudSetColorRamp(c.h, 2, at, keys);
    EXPECT_EQ(c->m_colorRamp[60], 0xFF00007Fu);  // 127.5 truncated
}

TEST(GrCloud, QuadsFaceTheCameraWithTheirDefaultCoordinates) {
    CloudSetup s;
    s.size  = 3.0f;
    s.flags = GR_CLOUD_QUAD_GEOMETRY;
    Cloud        c(s);
    EmitterSetup e;
    e.period = 10.0f;
    c.Emitter(e);
    c.At(0, {1, 2, 3});
    c.Update(0.1f);
    // Scales by 2 and shifts x by 10, so the particle at (1, 2, 3) lands at (12, 4, 6).
    GrMatrix world = {{{2, 0, 0, 10}, {0, 2, 0, 0}, {0, 0, 2, 0}}, GR_MATRIX_SCALE};
    GrEffectOutput o = GrEffectDraw(c.operator->(), 0, &world);
    EXPECT_EQ(o.converted, 1u);
    ASSERT_EQ(o.v.size(), 4u);
    // Two triangles share the diagonal from corner 1 to corner 3. Corners run from upper left to
    // upper right, lower right and lower left, which the edge checks below confirm.
    EXPECT_EQ(o.i, (std::vector<uint16_t>{0, 1, 3, 3, 1, 2}));
    float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(o.v[k].u, uv[k][0]);
        EXPECT_EQ(o.v[k].v, uv[k][1]);
        EXPECT_EQ(o.v[k].color, 0xFFFFFFFFu);
    }
    // Centre at W p = (12, 4, 6); edge s x size = 2 x 3.
    EXPECT_NEAR(o.v[1].x - o.v[0].x, 6.0f, 0.05f);
    EXPECT_NEAR(o.v[0].y - o.v[3].y, 6.0f, 0.05f);
    EXPECT_NEAR((o.v[0].x + o.v[2].x) / 2, 12.0f, 1e-4f);
    EXPECT_NEAR((o.v[0].y + o.v[2].y) / 2, 4.0f, 1e-4f);
    // Alpha is halved along with the colour channels, each 255 becoming 127.
    EXPECT_EQ(GrEffectDraw(c.operator->(), GR_DRAW_HALF_COLOR).v[0].color, 0x7F7F7F7Fu);
}

TEST(GrCloud, FlipbookCellsAndSortedOutput) {
    Cloud c;
    // Four columns and two rows make each cell 0.25 wide and 0.5 high; the three frames are cells
    // 1 to 3.
    GrCloudSetFlipbook(c.h, 4, 2, 1, 3, 10.0f);
    ASSERT_TRUE(c->m_flags & GR_CLOUD_QUAD_GEOMETRY);
    // Frame 2 is cell 3: U 0.75, V 0; the table holds 4 pairs a frame.
    const float* f2 = &c->m_flipbook->uv[16];
    float        want[8] = {0.75f, 0, 1, 0, 1, 0.5f, 0.75f, 0.5f};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(f2[k], want[k]);

    EmitterSetup e;
    e.period = 0.05f;
    e.random[1] = 5.0f;  // scattered in a ball
    c.Emitter(e);
    std::srand(9);
    c.Update(0.5f);
    ASSERT_GE(c->m_particleArray.Count(), 9u);
    GrEffectOutput o = GrEffectDraw(c.operator->(), 0x40000);
    // Largest depth first: view identity, depth is z.
    for (size_t q = 1; q < o.v.size() / 4; ++q)
        EXPECT_GE(c->m_particleArray[uint32_t(q - 1)].position.z, c->m_particleArray[uint32_t(q)].position.z);
    // Drawing reorders m_particleArray itself, so afterwards quad q belongs to particle q.
    for (size_t q = 0; q < o.v.size() / 4; ++q) {
        const CloudParticle& p     = c->m_particleArray[uint32_t(q)];
        // At age 0.1 this gives (1 + 1) % 3 = 2, the frame whose U starts at 0.75.
        uint32_t             frame = (MathRoundUnsigned(10.0f * p.age) + 1) % 3;
        EXPECT_EQ(o.v[4 * q].u, c->m_flipbook->uv[8 * frame]);
    }
}

TEST(GrCloud, SortsLargeCloudsWithEqualDepths) {
    CloudSetup s;
    s.flags = GR_CLOUD_FLAT_QUADS;
    s.life[0] = s.life[1] = 100.0f;
    Cloud c(s);
    EXPECT_EQ(c->m_flags, GR_CLOUD_FLAT_QUADS | GR_CLOUD_QUAD_GEOMETRY);
    EmitterSetup e;
    e.shape   = GR_CLOUD_RECTANGLE;
    e.size[0] = 1.0f;
    e.size[1] = 3.0f;  // depth only from the few distinct heights below
    e.period  = 0.001f;
    c.Emitter(e);
    // Some 20000 births are due and none would die of age, so only the particle limit holds the
    // count down.
    c.Update(20.0f);
    ASSERT_EQ(c->m_particleArray.Count(), GR_CLOUD_MAX_PARTICLES);  // capped to 16-bit indices
    // Overwrites the depths with just 0, 1 and 2, so that about a third of the cloud ties at each
    // one.
    for (uint32_t k = 0; k < c->m_particleArray.Count(); ++k)
        c->m_particleArray[k].position.z = float(k % 3);
    GrEffectOutput o = GrEffectDraw(c.operator->(), 0x20000);
    for (uint32_t k = 1; k < c->m_particleArray.Count(); ++k)
        ASSERT_GE(c->m_particleArray[k - 1].position.z, c->m_particleArray[k].position.z);
    EXPECT_EQ(o.i.size(), 6u * GR_CLOUD_MAX_PARTICLES);
}

// A sort starts from the order the last one left. Each case disturbs a sorted
// cloud (a few neighbours swapped, one particle carried far, the whole order
// reversed so that insertion gives up) and the next sort must still order
// every particle and lose or repeat none.
TEST(GrCloud, SortsAgainFromAnyLeftOrder) {
    struct Case {
        const char* name;
        void (*disturb)(TArray<CloudParticle>&);
    } cases[] = {
        {"unchanged", [](TArray<CloudParticle>&) {}},
        {"neighbours swapped",
         [](TArray<CloudParticle>& a) {
             for (uint32_t k = 0; k + 1 < a.Count(); k += 37)
                 std::swap(a[k], a[k + 1]);
         }},
        {"one carried far", [](TArray<CloudParticle>& a) { a[a.Count() - 1].position.z = 1000.0f; }},
        {"reversed",
         [](TArray<CloudParticle>& a) { std::reverse(a.Ptr(), a.Ptr() + a.Count()); }},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        CloudSetup s;
        s.life[0] = s.life[1] = 100.0f;
        Cloud        c(s);
        EmitterSetup e;
        e.period    = 0.001f;
        e.random[1] = 50.0f;
        c.Emitter(e);
        std::srand(5);
        c.Update(2.0f);
        TArray<CloudParticle>& a = c->m_particleArray;
        ASSERT_GE(a.Count(), 1000u);
        // Leaves the array sorted, which is the state that each disturbance starts from.
        GrEffectDraw(c.operator->(), 0x80000);
        t.disturb(a);
        // Position and age together stand for a particle, so the two snapshots can be compared by
        // value.
        auto key = [](const CloudParticle& p) {
            return std::vector<float>{p.position.x, p.position.y, p.position.z, p.age};
        };
        std::vector<std::vector<float>> before;
        for (uint32_t k = 0; k < a.Count(); ++k)
            before.push_back(key(a[k]));
        GrEffectDraw(c.operator->(), 0x80000);
        std::vector<std::vector<float>> after;
        for (uint32_t k = 0; k < a.Count(); ++k) {
            after.push_back(key(a[k]));
            if (k) {
                ASSERT_GE(a[k - 1].position.z, a[k].position.z) << k;
            }
        }
        // Putting both snapshots in the same order compares them as collections that keep
        // duplicates: a lost particle or a repeated one makes them differ.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after);
    }
}

namespace {

// Carries only the model type id, enough to stand behind a handle given to GrCloudSetEmitterModel.
class FakeModel : public CIGrIdObject {
public:
    FakeModel() : CIGrIdObject(DDI_ID_MODEL) {}
};

// Answers in three ways, chosen by submodel: 0 succeeds with no vertices, 1 succeeds with one
// vertex at (5, 6, 7), and higher numbers fail. A vertex takes 24 bytes, that is six floats with
// the position first.
bool Surface(HandleObject*, uint32_t submodel, TArray<uint8_t>* vertices) {
    if (submodel > 1)
        return false;  // past the model
    vertices->SetCount(submodel * 24);
    if (submodel) {
        float v[6] = {5, 6, 7, 0, 0, 1};
        std::memcpy(vertices->Ptr(), v, 24);
    }
    return true;
}

}  // namespace

TEST(GrCloud, SurfaceEmittersFallBackToTheirPath) {
    // The surface callback is shared by all clouds, so the previous one is kept and put back at
    // the end; otherwise later tests would run with this one.
    GrCloudSurfaceProc previous = GrCloudSetSurfaceProc(Surface);
    HandleRec*         model    = HandleCreate(new FakeModel, "HGrModel", HandleKey("grmd"), nullptr, nullptr);
    struct Case {
        uint32_t submodel;
        Vec3     at;
    } cases[] = {{0, {1, 1, 1}}, {1, {5, 6, 7}}, {9, {1, 1, 1}}};
    for (const Case& k : cases) {
        Cloud        c;
        EmitterSetup e;
        e.shape  = GR_CLOUD_SURFACE;
        e.period = 10.0f;
        c.Emitter(e);
        GrCloudSetEmitterModel(c.h, 0, model, 1, &k.submodel);
        c.At(0, {1, 1, 1});
        c.Update(0.01f);
        ASSERT_EQ(c->m_particleArray.Count(), 1u);
        EXPECT_EQ(c->m_particleArray[0].position.x, k.at.x);
        EXPECT_EQ(c->m_particleArray[0].position.z, k.at.z);
    }
    // Each cloud that refers to the model is destroyed at the end of its loop pass, before the
    // model handle is closed here.
    HandleClose(model);
    GrCloudSetSurfaceProc(previous);
}

// Particles that die at birth free no room, and a long step at the shortest
// period leaves an accumulator that one period no longer shrinks: the update
// still ends, having emitted no more than a cloud can hold.
TEST(GrCloud, AnUpdateEndsWhenItsBirthsDieAtOnce) {
    CloudSetup s;
    s.life[0] = 0.001f;
    // Between 256 and 512 neighbouring floats lie 2^-15 apart, about 0.00003. Taking away less
    // than half of that rounds back to the same value.
    s.life[1] = 300.0f;  // the accumulator stays near 300, where a float's step exceeds the period
    Cloud        c(s);
    EmitterSetup e;
    e.period = GR_CLOUD_MIN_PERIOD;
    ASSERT_EQ(c.Emitter(e), 0u);
    c.Update(1000.0f);
    EXPECT_LT(c->m_particleArray.Count(), 100u);
    // The unspent remainder must be given up too, or the next update would start with the same
    // backlog.
    EXPECT_LT(c->m_emitters[0].accumulator, GR_CLOUD_MIN_PERIOD);
}

TEST(GrCloud, RefusesWhatAModelFileCannotMean) {
    LogCapture log;
    CloudSetup      bad;
    bad.life[0] = 0;
    EXPECT_EQ(Cloud(bad).h, nullptr);
    bad.life[0] = 3;
    bad.life[1] = 2;
    EXPECT_EQ(Cloud(bad).h, nullptr);
    // Comparisons with NaN are false, so a plain test for first > second would let this pair
    // through.
    bad.life[1] = NAN;
    EXPECT_EQ(Cloud(bad).h, nullptr);
    EXPECT_TRUE(log.Has(u"Particle cloud refused"));

    Cloud        c;
    EmitterSetup e;
    e.shape = 5;
    EXPECT_EQ(c.Emitter(e), uint32_t(-1));
    e.shape = GR_CLOUD_RING;
    // Zero and periods below the minimum are refused alike, down to values so small that the
    // births in one step could hardly be counted.
    for (float period : {0.0f, 1.9e-15f, GR_CLOUD_MIN_PERIOD / 2}) {
        e.period = period;
        EXPECT_EQ(c.Emitter(e), uint32_t(-1)) << period;
    }
    e.period  = 0.1f;
    e.mass[0] = 0;
    EXPECT_EQ(c.Emitter(e), uint32_t(-1));
    e.mass[0] = 1;
    // The first accepted emitter gets index 0, so the refused ones before it left nothing in the
    // list.
    EXPECT_EQ(c.Emitter(e), 0u);

    // Once with no columns and once with no frames; neither call may create a table.
    GrCloudSetFlipbook(c.h, 0, 2, 0, 4, 10);
    GrCloudSetFlipbook(c.h, 2, 2, 0, 0, 10);
    EXPECT_EQ(c->m_flipbook, nullptr);
    float    plane[4] = {0, 0, 1, 0};
    uint32_t type     = 4;
    float    coef     = 0;
    GrCloudSetObstacles(c.h, 1, plane, &type, &coef);
    EXPECT_EQ(c->m_obstacles.Count(), 0u);
    float     t     = NAN;
    ColorArgb black = 0xFF000000;
    GrCloudSetColorRamp(c.h, 1, &t, &black);
    // The refused ramp leaves the cloud's initial white in place instead of the black key.
    EXPECT_EQ(c->m_colorRamp[0], 0xFFFFFFFFu);
}
