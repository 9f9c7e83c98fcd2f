/*
 * Checks how lightning sources fire bolts at targets, how the bolts age, move and die, and what
 * geometry they draw. An update fires the shots that are due and removes expired bolts. A draw
 * turns the remaining bolts into vertices and indices, facing a camera that the tests supply
 * through a replaced view callback. Random numbers decide the firing phase and the bolt courses,
 * so tests seed the generator, set the accumulator or choose time steps that give the same count
 * for any phase.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Engine/Gr/GrLightning.h"
#include "support/GrEffectDraw.h"
#include "support/LogCapture.h"

namespace {

// Shared by the callback and CameraAt: the callback returns its address, so the camera set last is
// the one a draw sees.
GrMatrix s_view;

const GrMatrix* TestView(const CIGrIdObject*) {
    return &s_view;
}

// The camera at world point c, looking along +z.
struct CameraAt {
    GrFrustumViewProc previous;
    explicit CameraAt(Vec3 c) {
        GrMatrixIdentity(&s_view);
        // The rotation stays identity and the translation is -c. With the camera at (5, 0, -10)
        // the world's origin lands at (-5, 0, 10), ten units in front.
        s_view.m[0][3] = -c.x;
        s_view.m[1][3] = -c.y;
        s_view.m[2][3] = -c.z;
        previous       = GrEffectSetFrustumViewProc(TestView);
    }
    // Puts the earlier callback back, so the camera must stay in scope until the test has finished
    // drawing.
    ~CameraAt() { GrEffectSetFrustumViewProc(previous); }
};

GrEffectOutput Draw(CGrLightning* g) {
    GrEffectOutput o = GrEffectDraw(g);
    EXPECT_EQ(o.converted, 0u);
    return o;
}

// The order of the fields matters: the refusal cases fill them by position, as in {{5, 5}, 0, 0}
// for lifetime, jitter and segments. Fields left out keep the defaults here, which make a valid
// lightning.
struct Params {
    float    life[2]    = {5, 5};
    float    jitter     = 0;
    uint32_t segments   = 4;
    float    scroll     = 0;
    float    texLength  = 1;
    float    halfWidth  = 0.5f;
    float    amplitude  = 0.25f;
    uint32_t flags      = 0;
};

// Owns the handle and closes it at the end of the scope. Creation may refuse the parameters and
// leave h null, hence the check in the destructor.
struct Lightning {
    HGrLightning h;
    explicit Lightning(const Params& p = {})
        : h(GrLightningCreate(0, p.life, p.jitter, p.segments, p.scroll, p.texLength, p.halfWidth,
                              p.amplitude, p.flags)) {}
    ~Lightning() {
        if (h)
            HandleClose(HandleRecOf(h));
    }
    CGrLightning* operator->() { return GrLightningFromHandle(h); }
    // Returns the new source's index, or uint32_t(-1) when it is refused. The zero range keeps the
    // bolt's start on p, and the default mask allows all targets.
    uint32_t Source(Vec3 p, float period = 0.25f, uint32_t mask = ~0u, uint32_t shape = 2) {
        float range[2] = {0, 0};
        return GrLightningAddSource(h, shape, period, range, &p, mask);
    }
    uint32_t Target(Vec3 p, uint32_t shape = 2) {
        float range[2] = {0, 0};
        return GrLightningAddTarget(h, shape, range, &p);
    }
};

}  // namespace

TEST(GrLightning, FiresAtTheSourcesPeriodWithinTheOneSecondCut) {
    struct Case {
        float    dt;
        uint32_t sourceMask, targetMask, sourceTargets;
        uint32_t bolts;
    } cases[] = {
        {1.0f, ~0u, ~0u, ~0u, 4},
        {2.0f, ~0u, ~0u, ~0u, 4},    // cut to 1 s
        {1.0f, 0u, ~0u, ~0u, 0},     // source not enabled
        {1.0f, ~0u, 0x2u, 0x1u, 0},  // no allowed target
        {1.0f, ~0u, 0x2u, 0x3u, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        // The source starts at a random phase; a fixed seed makes it the same on each run.
        std::srand(11);
        Lightning g;
        g.Source({0, 0, 0}, 0.25f, c.sourceTargets);
        g.Target({10, 0, 0});
        g.Target({0, 10, 0});
        float phase = g->m_sources[0].accumulator;
        ASSERT_GT(phase, 0.0f);
        // One second holds four periods of 0.25 s whatever the phase is, so four shots are due and
        // the accumulator returns to where it began. A target is allowed when both masks have its
        // bit: 0x2 and 0x1 share none, while 0x2 and 0x3 leave target 1.
        EXPECT_EQ(GrLightningUpdate(g.h, c.dt, c.sourceMask, c.targetMask), c.bolts ? 1u : 0u);
        EXPECT_EQ(g->m_bolts.Count(), c.bolts);
        if (c.sourceMask) {  // the shots without a target still give up their periods
            EXPECT_NEAR(g->m_sources[0].accumulator, phase, 1e-5f);
        }
        for (const LightningBolt& b : g->m_bolts)
            EXPECT_EQ(b.target, c.targetMask == 0x2u ? 1u : b.target);
    }
}

TEST(GrLightning, OneSegmentRibbonFacesTheCamera) {
    CameraAt  camera({5, 0, -10});
    Params    p;
    p.segments  = 1;
    p.amplitude = 0;
    p.texLength = 2;
    Lightning g(p);
    g.Source({0, 0, 0}, 0.5f);
    g.Target({10, 0, 0});
    GrLightningUpdate(g.h, 1.0f, ~0u, ~0u);
    ASSERT_EQ(g->m_bolts.Count(), 2u);
    GrEffectOutput o = Draw(g.operator->());
    // A bolt has one vertex at each end and a pair for each segment, 2 * 1 + 2 = 4, and two bolts
    // were fired. The second bolt's indices are the first's plus 4.
    ASSERT_EQ(o.v.size(), 8u);
    EXPECT_EQ(o.i, (std::vector<uint16_t>{0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7}));
    // Bolt along x seen from -z: the ribbon spreads along y.
    struct Want {
        float x, y, z, u, v;
    } want[] = {{0, 0, 0, 0, 0.5f}, {5, -0.5f, 0, 2.5f, 0}, {5, 0.5f, 0, 2.5f, 1}, {10, 0, 0, 5, 0.5f}};
    for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(o.v[k].x, want[k].x, 1e-4f);
        // Which side of the ribbon comes first is left open, so only the size is compared here.
        // The check after the loop makes sure the two sides are opposite.
        EXPECT_NEAR(std::fabs(o.v[k].y), std::fabs(want[k].y), 5e-3f);  // the table root
        EXPECT_NEAR(o.v[k].z, want[k].z, 1e-4f);
        // u is the distance along the bolt divided by the texture length of 2: 5 / 2 = 2.5 at the
        // middle and 10 / 2 = 5 at the end.
        EXPECT_FLOAT_EQ(o.v[k].u, want[k].u);
        EXPECT_EQ(o.v[k].v, want[k].v);
        EXPECT_EQ(o.v[k].color, 0xFFFFFFFFu);
    }
    EXPECT_EQ(o.v[1].y, -o.v[2].y);
}

TEST(GrLightning, VerticalBoltHasNoSidewaysDisplacement) {
    CameraAt  camera({0, -10, 5});
    Params    p;
    p.amplitude = 0.5f;
    p.segments  = 7;
    Lightning g(p);
    g.Source({0, 0, 0});
    g.Target({0, 0, 8});
    // 0.3 s is longer than the period of 0.25 s, so at least one shot is due at any phase.
    GrLightningUpdate(g.h, 0.3f, ~0u, ~0u);
    ASSERT_GE(g->m_bolts.Count(), 1u);
    GrEffectOutput o = Draw(g.operator->());
    // The mean of a pair is the bolt's centre line. Seven pairs split the 8 units into steps of
    // one, so vertices 1 and 2 lie at z = 1 and vertices 13 and 14 at z = 7.
    for (uint32_t k = 1; k + 1 < 16; k += 2) {
        EXPECT_NEAR((o.v[k].x + o.v[k + 1].x) / 2, 0.0f, 1e-5f);
        EXPECT_NEAR((o.v[k].y + o.v[k + 1].y) / 2, 0.0f, 1e-5f);
        EXPECT_NEAR(o.v[k].z, float(k / 2 + 1), 1e-5f);
    }
}

TEST(GrLightning, MovingEndpointsCarryTheBoltsAndJitterRenewsCourses) {
    for (float jitter : {0.0f, 20.0f}) {
        SCOPED_TRACE(jitter);
        std::srand(3);
        Params p;
        p.jitter = jitter;
        Lightning g(p);
        g.Source({0, 0, 0});
        g.Target({10, 0, 0});
        // Replaces the random phase, so that 0.3 s gives one shot and leaves 0.05 s over.
        g->m_sources[0].accumulator = 0.0f;
        GrLightningUpdate(g.h, 0.3f, ~0u, ~0u);
        ASSERT_EQ(g->m_bolts.Count(), 1u);
        // Two floats for each of six points, the two ends and four inner ones. Indices 0 and 10
        // therefore belong to the end points, which must stay at zero offset.
        std::vector<float> course(g->m_bolts[0].offsets, g->m_bolts[0].offsets + 12);
        Vec3  start = g->m_bolts[0].start, end = g->m_bolts[0].end;
        float range[2] = {0, 0};
        Vec3  moved    = {1, 2, 3};
        GrLightningSetSource(g.h, 0, 2, 10.0f, range, &moved, ~0u);
        // The source moved by (1, 2, 3), so the living bolt's start shifts by that much while its
        // end stays on the target.
        EXPECT_EQ(g->m_bolts[0].start.y, start.y + 2);
        EXPECT_EQ(g->m_bolts[0].end.x, end.x);
        Vec3 far = {20, 0, 0};
        GrLightningSetTarget(g.h, 0, 2, range, &far);
        EXPECT_EQ(g->m_bolts[0].end.x, end.x + 10);
        GrLightningUpdate(g.h, 0.1f, ~0u, ~0u);
        ASSERT_EQ(g->m_bolts.Count(), 1u);
        std::vector<float> later(g->m_bolts[0].offsets, g->m_bolts[0].offsets + 12);
        // With no jitter the course must stay as it was. At a rate of 20, the 0.1 s step is long
        // enough to renew it.
        EXPECT_EQ(course == later, jitter == 0.0f);
        EXPECT_EQ(later[0], 0.0f);
        EXPECT_EQ(later[10], 0.0f);
        EXPECT_EQ(g->m_textureOffset != 0.0f, jitter != 0.0f);
    }
}

TEST(GrLightning, BoltsDieAfterTheirLifetimeAndReuseTheirBuffers) {
    Params p;
    p.life[0] = 0.2f;
    p.life[1] = 0.2f;
    Lightning g(p);
    g.Source({0, 0, 0}, 1.0f);
    g.Target({1, 0, 0});
    // The new bolt survives this step although it is longer than its lifetime of 0.2 s: a bolt
    // does not age in the update that fires it.
    GrLightningUpdate(g.h, 1.0f, ~0u, ~0u);
    ASSERT_EQ(g->m_bolts.Count(), 1u);
    float* buffer = g->m_bolts[0].offsets;
    // A source mask of 0 stops new shots, so only ageing changes the count.
    GrLightningUpdate(g.h, 0.2f, 0, ~0u);  // age equal to the lifetime lives
    EXPECT_EQ(g->m_bolts.Count(), 1u);
    EXPECT_EQ(GrLightningUpdate(g.h, 0.01f, 0, ~0u), 0u);
    EXPECT_EQ(g->m_freeBuffers.Count(), 1u);
    GrLightningUpdate(g.h, 1.0f, ~0u, ~0u);
    ASSERT_EQ(g->m_bolts.Count(), 1u);
    // The buffer of the dead bolt went to the free list, and the new bolt takes it from there.
    EXPECT_EQ(g->m_bolts[0].offsets, buffer);
}

TEST(GrLightning, ColourRampFollowsTheBoltsAgePastTheLastKey) {
    Params p;
    p.life[0] = 0.1f;
    p.life[1] = 0.1f;
    Lightning g(p);
    float     times[2]  = {0.0f, 0.04f};
    ColorArgb colors[2] = {0xFF000000, 0x80FF0000};
    GrLightningSetColorRamp(g.h, 2, times, colors);
    // The lifetime of 0.1 s at 60 samples a second needs samples 0 to 6. Sample 3 lies at 0.05 s,
    // past the last key at 0.04 s, and so holds that key's colour.
    ASSERT_EQ(g->m_colorRamp.Count(), 7u);
    EXPECT_FLOAT_EQ(g->m_rampRate, 60.0f);
    EXPECT_EQ(g->m_colorRamp[0], 0xFF000000u);
    EXPECT_EQ(g->m_colorRamp[3], 0x80FF0000u);
    EXPECT_EQ(g->m_colorRamp[6], 0x80FF0000u);
    // Sample 1 lies 5/12 of the way between the keys (channels truncated).
    EXPECT_EQ(g->m_colorRamp[1], 0xCA6A0000u);
    float one = 0.5f;
    GrLightningSetColorRamp(g.h, 1, &one, colors);
    EXPECT_EQ(g->m_colorRamp.Count(), 1u);
    // A single key needs one sample, and the rate of 0 keeps the lookup on it at any age.
    EXPECT_EQ(g->m_rampRate, 0.0f);
}

TEST(GrLightning, RefusesWhatAModelFileCannotMean) {
    LogCapture log;
    struct Case {
        Params p;
        bool   ok;
    } cases[] = {
        {{}, true},
        {{{5, 5}, 0, 0}, false},        // no segment
        {{{5, 5}, 0, 32767}, true},     // 65,536 vertices per bolt
        {{{5, 5}, 0, 32768}, false},
        {{{0, 0}, 0, 4}, false},        // lifetime maximum not above 0
        {{{2, 1}, 0, 4}, false},        // min above max
        {{{0, NAN}, 0, 4}, false},
        {{{0, 1}, -1, 4}, false},       // negative jitter rate
        {{{0, 1}, 0, 4, 0, 0}, false},  // texture length 0
    };
    for (const Case& c : cases) {
        Lightning g(c.p);
        EXPECT_EQ(g.h != nullptr, c.ok) << c.p.segments;
    }
    EXPECT_TRUE(log.Has(u"Lightning refused"));

    Lightning g;
    // Targets are picked by bits of a 32-bit mask, so 32 is the most that can be told apart.
    for (uint32_t k = 0; k < 32; ++k)
        ASSERT_EQ(g.Target({float(k), 0, 0}), k);
    log.Clear();
    EXPECT_EQ(g.Target({0, 0, 0}), uint32_t(-1));
    EXPECT_TRUE(log.Has(u"Lightning target refused"));
    EXPECT_EQ(g.Source({0, 0, 0}, 1, ~0u, 3), uint32_t(-1));
    EXPECT_EQ(g.Source({INFINITY, 0, 0}), uint32_t(-1));
    // A range whose minimum lies above its maximum.
    float bad[2] = {1, 0};
    Vec3  zero   = {0, 0, 0};
    EXPECT_EQ(GrLightningAddSource(g.h, 0, 1, bad, &zero, 1), uint32_t(-1));
    // A period that is too small is raised to 0.01 and not refused. The index 0 also shows that
    // the refused sources before it took no place.
    EXPECT_EQ(g.Source({0, 0, 0}, -5.0f), 0u);
    EXPECT_EQ(g->m_sources[0].period, 0.01f);
    EXPECT_EQ(g->m_targets.Count(), 32u);
}

TEST(GrLightning, DegenerateBoltsDrawNothingAndInfiniteOnesDie) {
    CameraAt  camera({0, 0, 0});
    Lightning g;
    // Each source's mask allows one target, so both degenerate shapes are sure to occur.
    g.Source({0, 0, 1}, 0.5f, 0x1);
    g.Source({3, 3, 3}, 0.5f, 0x2);
    g.Target({0, 0, 5});  // on the camera's line: no side vector
    g.Target({3, 3, 3});  // where the second source is: no length
    GrLightningUpdate(g.h, 1.0f, ~0u, ~0u);
    ASSERT_GE(g->m_bolts.Count(), 2u);
    GrEffectOutput o = Draw(g.operator->());
    // The bolts keep their indices, but each triangle names one vertex three times and so covers
    // nothing.
    for (uint32_t t = 0; t < o.i.size(); t += 3) {
        EXPECT_EQ(o.i[t], o.i[t + 1]);
        EXPECT_EQ(o.i[t], o.i[t + 2]);
    }
    uint32_t before      = g->m_bolts.Count();
    // Written straight into the bolt, since a source position that is not finite is refused. With
    // no time passing and both masks 0, neither age nor a new shot can change the count.
    g->m_bolts[0].end.x  = INFINITY;
    GrLightningUpdate(g.h, 0.0f, 0, 0);
    EXPECT_EQ(g->m_bolts.Count(), before - 1);
}
