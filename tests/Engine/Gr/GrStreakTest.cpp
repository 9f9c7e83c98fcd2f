/*
 * Drives streak emitters with chosen time steps and edge points, then checks the segments they
 * keep and the vertices and indices drawn from them. Each test makes a Streak, adds emitters,
 * updates them by index and reads the result from the object's counters, from an emitter's ring or
 * through Draw. An emitter holds its segments oldest first and ends with a head piece at the
 * current points; two neighbouring segments make one quad.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Engine/Gr/GrStreak.h"
#include "support/GrEffectDraw.h"
#include "support/LogCapture.h"

namespace {

GrEffectOutput Draw(HGrStreak h, uint32_t drawFlags = 0) {
    GrEffectOutput o = GrEffectDraw(GrStreakFromHandle(h), drawFlags);
    EXPECT_EQ(o.converted, 0u);
    return o;
}

struct Streak {
    HGrStreak h;
    explicit Streak(uint32_t transform = 0) : h(GrStreakCreate(transform)) {}
    // The wrapper owns the handle, so the object lives until the end of the test's scope, and
    // pointers from E must not outlast it.
    ~Streak() { HandleClose(HandleRecOf(h)); }
    CGrStreak*     operator->() { return GrStreakFromHandle(h); }
    StreakEmitter* E(uint32_t i) { return GrStreakFromHandle(h)->m_emitters[i]; }
    // The points come first here so that the rest can be left out, but the call below takes each
    // point followed by its own second vector: a, va, b, vb.
    void Update(uint32_t e, float dt, Vec3 a, Vec3 b = {0, 0, 1}, Vec3 va = {}, Vec3 vb = {}) {
        GrStreakUpdateEmitter(h, e, dt, &a, &va, &b, &vb);
    }
};

}  // namespace

TEST(GrStreak, FirstUpdateKeepsOnlyTheHeadPieceAndTheSecondMakesTheFirstQuad) {
    Streak s;
    ASSERT_EQ(GrStreakAddEmitter(s.h, 0.5f, 0.1f, 1.0f, 0), 0u);
    EXPECT_EQ(s.E(0)->capacity, 8u);
    s.Update(0, 0.05f, {0, 0, 0});
    EXPECT_EQ(s->m_totalSegments, 1u);
    EXPECT_EQ(s->GetIndexCount(), 0u);
    s.Update(0, 0.01f, {1, 0, 0});
    EXPECT_EQ(s->m_totalSegments, 2u);
    GrEffectOutput o = Draw(s.h);
    // Two vertices a segment: 0 and 1 belong to the older one, 2 and 3 to the head, with edge A
    // before edge B.
    EXPECT_EQ(o.v.size(), 4u);
    EXPECT_EQ(o.i, (std::vector<uint16_t>{0, 2, 3, 0, 3, 1}));
    EXPECT_EQ(o.v[2].x, 1.0f);  // the head piece is at the current points
    EXPECT_EQ(o.v[3].z, 1.0f);
}

TEST(GrStreak, SettlesAtTheRingsLengthAndDropsOnTheEmittersPath) {
    Streak s;
    GrStreakAddEmitter(s.h, 0.5f, 0.1f, 1.0f, 0);
    // Edge A moves along x at 10 units per second; drops lie on its path.
    for (int step = 0; step < 60; ++step) {
        s.Update(0, 0.05f, {0.5f * float(step), 0, 0});
        // By now more than 1 s has passed, twice the lifetime of 0.5, so the ring has had time to
        // fill and shed its oldest segments.
        if (step > 20) {
            EXPECT_GE(s->m_totalSegments, 7u);
            EXPECT_LE(s->m_totalSegments, 8u);
        }
    }
    const StreakEmitter* e = s.E(0);
    for (uint32_t k = 0; k < e->count; ++k) {
        EXPECT_NEAR(e->At(k).a.y, 0.0f, 1e-5f);
        if (k) {
            EXPECT_GE(e->At(k).a.x, e->At(k - 1).a.x);  // oldest first
        }
        if (k + 1 < e->count) {
            // The first update spends 0.05 s at x = 0, so a drop at time trail lies at 10 * trail
            // - 0.5: trail 0.05 gives 0 and trail 0.15 gives 1. The head is left out.
            EXPECT_NEAR(e->At(k).a.x, e->At(k).trail * 10.0f - 0.5f, 1e-3f);
        }
    }
    EXPECT_LE(e->At(0).life, 0.1f);  // the faded tail closes the strip
    GrEffectOutput o = Draw(s.h);
    EXPECT_EQ(o.i.size(), 6u * (e->count - 1));
}

TEST(GrStreak, DistanceModeStandingStillNeitherDropsNorAges) {
    Streak s;
    GrStreakAddEmitter(s.h, 1.0f, 0.1f, 1.0f, GR_STREAK_DISTANCE);
    for (int step = 0; step < 10; ++step)
        s.Update(0, 1.0f, {3, 4, 5});
    EXPECT_EQ(s->m_totalSegments, 2u);
    EXPECT_EQ(s.E(0)->At(0).life, 1.0f);
    // Moving 0.35 units drops three segments.
    s.Update(0, 0.0f, {3.35f, 4, 5});
    // Drops after 0.1, 0.2 and 0.3 units join the two segments already there. The time step is 0,
    // so distance alone brings them.
    EXPECT_EQ(s->m_totalSegments, 5u);
}

TEST(GrStreak, AlphaAndTextureCoordinates) {
    struct Case {
        uint32_t flags;
        uint32_t alphaOld, alphaHead;
        float    uOld, uHead, uOldLater;
    } cases[] = {
        {0, 64, 128, 0.0f, 1.0f, -1.0f},  // texture tied to the emitter: the head stays at 1
        {GR_STREAK_NO_FADE, 255, 255, 0.0f, 1.0f, -1.0f},
        {GR_STREAK_TEXTURE_TRAIL, 64, 128, 0.0f, 1.0f, 0.0f},  // a segment keeps its u
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Streak s;
        GrStreakAddEmitter(s.h, 1.0f, 10.0f, 2.0f, c.flags);
        ColorArgb color = 0x80123456;
        GrStreakSetEmitterColor(s.h, 0, &color);
        s.Update(0, 0.0f, {0, 0, 0});
        s.Update(0, 0.5f, {1, 0, 0});  // the first head piece is now a segment of life 0.5
        GrEffectOutput o = Draw(s.h);
        ASSERT_EQ(o.v.size(), 4u);
        // Half of the lifetime is gone, so the colour's alpha 0x80 = 128 fades to 64 here, while
        // the new head keeps 128. Without fading both are 255, whatever alpha the colour has.
        EXPECT_EQ(o.v[0].color, c.alphaOld << 24 | 0x123456);
        EXPECT_EQ(o.v[2].color, c.alphaHead << 24 | 0x123456);
        EXPECT_FLOAT_EQ(o.v[0].u, c.uOld);
        EXPECT_FLOAT_EQ(o.v[2].u, c.uHead);
        EXPECT_EQ(o.v[0].v, 0.0f);
        EXPECT_EQ(o.v[1].v, 1.0f);
        EXPECT_EQ(Draw(s.h, GR_DRAW_HALF_COLOR).v[2].color, GrEffectHalve(o.v[2].color));
        s.Update(0, 0.25f, {2, 0, 0});
        // At 2 texture units a second, an age of 0.75 s puts the old segment 1.5 behind the head's
        // 1, at -0.5, which is -1 + 0.5 here. With a texture trail it keeps its 0.
        EXPECT_FLOAT_EQ(Draw(s.h).v[0].u, c.uOldLater + (c.flags & GR_STREAK_TEXTURE_TRAIL ? 0 : 0.5f));
    }
}

TEST(GrStreak, RefusesEmittersThatCannotBeSized) {
    Streak     s;
    LogCapture log;
    struct Case {
        float lifetime, period;
        bool  ok;
    } cases[] = {{4096, 1, true}, {4097, 1, false}, {0, 1, false},  {1, 0, false},
                 {-1, 1, false},  {1, -1, false},   {NAN, 1, false}, {1, INFINITY, false}};
    for (const Case& c : cases) {
        uint32_t index = GrStreakAddEmitter(s.h, c.lifetime, c.period, 1.0f, 0);
        EXPECT_EQ(index != uint32_t(-1), c.ok) << c.lifetime << " " << c.period;
    }
    EXPECT_TRUE(log.Has(u"Streak emitter refused"));
    EXPECT_EQ(s->m_emitters.Count(), 1u);
    // A refused emitter's index reaches no emitter.
    s.Update(uint32_t(-1), 0.1f, {0, 0, 0});
    // The one accepted emitter was never updated either, so the total stays 0.
    EXPECT_EQ(s->m_totalSegments, 0u);
}

TEST(GrStreak, RingsNeverOverflowWhateverTheSteps) {
    std::srand(7);
    struct Case {
        float lifetime, period;
        uint32_t flags;
    } cases[] = {{0.5f, 0.1f, 0}, {0.1f, 0.1f, 0}, {0.3f, 0.07f, GR_STREAK_DISTANCE}, {2.0f, 0.9f, 0}};
    for (const Case& c : cases) {
        Streak s;
        GrStreakAddEmitter(s.h, c.lifetime, c.period, 1.0f, c.flags);
        const StreakEmitter* e = s.E(0);
        for (int step = 0; step < 400; ++step) {
            // Steps run from 0 to almost three lifetimes, so one update may outlast the whole
            // ring. The fixed seed repeats the same steps on each run.
            float dt = float(std::rand() % 1000) / 1000.0f * c.lifetime * 3;
            s.Update(0, dt, {float(std::rand() % 100) / 50.0f, 0, 0});
            ASSERT_LE(e->count, e->capacity);
            ASSERT_GE(e->count, 1u);
        }
        Draw(s.h);
    }
}

TEST(GrStreak, ObjectKeepsWithinSixteenBitIndices) {
    Streak s;
    for (int k = 0; k < 9; ++k)
        GrStreakAddEmitter(s.h, 4096.0f, 1.0f, 1.0f, 0);
    for (uint32_t k = 0; k < 9; ++k) {
        s.Update(k, 0.0f, {0, 0, 0});
        s.Update(k, 4096.0f, {1, 0, 0});
    }
    // Nine emitters of 4096 periods would need at least 9 * 4096 = 36864 segments, or 73728
    // vertices, more than the 65536 that 16-bit indices reach; the total must stop at the limit.
    EXPECT_EQ(s->m_totalSegments, GR_STREAK_MAX_SEGMENTS);
    Draw(s.h);
}

TEST(GrStreak, BoundCoversUpdatedEmittersOnly) {
    Streak s;
    GrStreakAddEmitter(s.h, 1.0f, 0.1f, 1.0f, 0);
    GrStreakAddEmitter(s.h, 1.0f, 0.1f, 1.0f, 0);
    // Values that are clearly not zero, so the zeros below must come from the call.
    s->m_bound = {{1, 2, 3}, 5, {1, 1, 1}};
    GrStreakUpdateBound(s.h);
    EXPECT_EQ(s->m_bound.m_sphereRadius, 0.0f);
    EXPECT_EQ(s->m_bound.m_boxExtent.x, 0.0f);
    s.Update(1, 0.01f, {2, 0, 0}, {4, 2, 2});
    GrStreakUpdateBound(s.h);
    // The midpoint of x = 2 and x = 4. Had the idle emitter 0 added the origin, the centre would
    // be 2 and the extent 2.
    EXPECT_EQ(s->m_bound.m_center.x, 3.0f);
    EXPECT_EQ(s->m_bound.m_center.y, 1.0f);
    EXPECT_EQ(s->m_bound.m_boxExtent.x, 1.0f);
    EXPECT_EQ(s->m_bound.m_boxExtent.z, 1.0f);
}
