/*
 * Draws ribbons behind moving pairs of points. Each update of an emitter ages and moves its ring
 * of segments, drops new ones at even steps along a curve through the last positions, and puts a
 * head piece at the current position that the next update replaces. Output turns each segment into
 * two vertices and joins neighbours with two triangles. The emitters of a streak share one segment
 * budget, counted in m_totalSegments, which also sizes the vertex output. Updates change only the
 * emitters' own boxes; GrStreakUpdateBound must follow to carry them into the streak's bound.
 */
#include "Engine/Gr/GrStreak.h"

#include <cmath>
#include <limits>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrVec.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();


// Works from an inside-out box of infinities, where the first point sets both corners.
void TakeIn(StreakEmitter* e, const Vec3& p) {
    e->boundsMin = {std::fmin(e->boundsMin.x, p.x), std::fmin(e->boundsMin.y, p.y),
                    std::fmin(e->boundsMin.z, p.z)};
    e->boundsMax = {std::fmax(e->boundsMax.x, p.x), std::fmax(e->boundsMax.y, p.y),
                    std::fmax(e->boundsMax.z, p.z)};
}

// The curve through P0, P1, P2 that passes P1 at t = 0 and P2 at t = 1.
Vec3 Blend(const Vec3& p0, const Vec3& p1, const Vec3& p2, float t) {
    // The weights sum to 1 for every t. At t = 0.5, h is 0.15625 and the weights are -0.09375,
    // 0.6875 and 0.40625; the negative one bends the curve away from P0.
    float h  = 0.75f * t * t - 0.25f * t * t * t;
    float w0 = h - t / 2, w1 = 1 - 2 * h, w2 = h + t / 2;
    return {p0.x * w0 + p1.x * w1 + p2.x * w2, p0.y * w0 + p1.y * w1 + p2.y * w2,
            p0.z * w0 + p1.z * w1 + p2.z * w2};
}

// The count is unsigned, so popping an empty ring would wrap it.
void PopFront(StreakEmitter* e) {
    ASSERTMSG(e->count, "m_count");
    e->head = (e->head + 1) % e->capacity;
    --e->count;
}

// The caller makes room first and must set every field, since the slot may still hold an old
// segment.
StreakSegment& PushBack(StreakEmitter* e) {
    ++e->count;
    return e->At(e->count - 1);
}

// limit: the segments this emitter may hold now, head piece included (>= 1).
void UpdateEmitter(StreakEmitter* e, uint32_t limit, float dt, const Vec3& A, const Vec3& VA,
                   const Vec3& B, const Vec3& VB) {
    e->boundsMax = {-kInf, -kInf, -kInf};
    e->boundsMin = {kInf, kInf, kInf};
    // Both earlier positions start at the current one, so the first drops lie on that point rather
    // than on a curve from unset positions.
    if (e->firstUpdate) {
        e->firstUpdate = 0;
        e->aLast = e->aOlder = A;
        e->bLast = e->bOlder = B;
    }
    // A lone segment is kept: the head piece of a first update without drops becomes the start of
    // the trail.
    if (e->count >= 2)
        --e->count;  // the previous head piece
    // Here lifetime and drop period count distance travelled by A, so a resting emitter neither
    // fades nor drops.
    if (e->flags & GR_STREAK_DISTANCE) {
        Vec3 d = {A.x - e->aLast.x, A.y - e->aLast.y, A.z - e->aLast.z};
        dt     = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }

    // Aging: the oldest kept segment is the one just ahead of the first to fade out.
    float decay = dt / e->lifetime;
    // Compares lives from before this step. With a decay of 0.1 and lives 0.05, 0.08 and 0.3, the
    // first goes and the second stays at life 0, so the ribbon fades out at its end instead of
    // stopping short.
    while (e->count >= 2 && e->At(1).life <= decay)
        PopFront(e);
    for (uint32_t i = 0; i < e->count; ++i) {
        StreakSegment& s = e->At(i);
        s.life           = s.life - decay > 0.0f ? s.life - decay : 0.0f;
        s.a              = GrVecAdd(s.a, GrVecScale(s.va, dt));
        s.b              = GrVecAdd(s.b, GrVecScale(s.vb, dt));
        TakeIn(e, s.a);
        TakeIn(e, s.b);
    }

    // Dropping; a long step never makes segments that would already be dead.
    e->accumulator = GrEffectSkipDead(e->accumulator + dt, e->dropPeriod, e->lifetime);
    for (uint32_t drops = 0; e->dropPeriod <= e->accumulator; ++drops) {
        if (drops > e->capacity) {
            // Later drops would only push these out of the ring; a period far below
            // the accumulator's precision would never run out.
            e->accumulator = float(std::fmod(double(e->accumulator), double(e->dropPeriod)));
            break;
        }
        e->trailTotal += e->dropPeriod;
        e->accumulator -= e->dropPeriod;
        // Rounding can leave more drops than the ring holds: the oldest goes
        // first, and room stays for the head piece.
        while (e->count + 1 >= limit && e->count)
            PopFront(e);
        // What is left in the accumulator is the time since this drop. With dt = 1, a period of
        // 0.5 and 1.25 accumulated, the drops leave 0.75 and 0.25 and fall at t = 0.25 and t =
        // 0.75.
        float t = dt > 0.0f ? (dt - e->accumulator) / dt : 1.0f;
        // Only the head piece fits. The drop still counts in trailTotal and the accumulator, so
        // the texture does not jump.
        if (limit < 2)
            continue;
        StreakSegment& s = PushBack(e);
        s.a              = Blend(e->aOlder, e->aLast, A, t);
        s.b              = Blend(e->bOlder, e->bLast, B, t);
        s.va             = VA;
        s.vb             = VB;
        // The segment starts as if dropped at its own moment: already faded by the time since
        // then, and moved on by its velocity below.
        s.life           = 1.0f - e->accumulator / e->lifetime;
        s.trail          = e->trailTotal;
        s.a              = GrVecAdd(s.a, GrVecScale(VA, e->accumulator));
        s.b              = GrVecAdd(s.b, GrVecScale(VB, e->accumulator));
    }

    // The history moves on only after the drops, which need both earlier positions.
    e->aOlder = e->aLast;
    e->aLast  = A;
    e->bOlder = e->bLast;
    e->bLast  = B;

    // The limit may have shrunk since the last update because other emitters grew, so old segments
    // can still have to go.
    while (e->count + 1 > limit && e->count)
        PopFront(e);
    StreakSegment& h = PushBack(e);
    h                = {A, B, VA, VB, 1.0f, e->trailTotal + e->accumulator};
    TakeIn(e, A);
    TakeIn(e, B);
}

StreakEmitter* EmitterAt(CGrStreak* s, uint32_t emitter) {
    // Also catches the uint32_t(-1) that a refused GrStreakAddEmitter returns.
    if (emitter < s->m_emitters.Count())
        return s->m_emitters[emitter];
    LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Streak: no emitter %u of %u", emitter,
                s->m_emitters.Count());
    return nullptr;
}

}  // namespace

CGrStreak::~CGrStreak() {
    for (StreakEmitter* e : m_emitters)
        delete e;
}

uint32_t CGrStreak::GetIndexCount() {
    uint32_t n = 0;
    // Six indices for each pair of neighbours, so three segments give 12. The test keeps the
    // unsigned count - 1 from wrapping.
    for (const StreakEmitter* e : m_emitters)
        if (e->count)
            n += 6 * (e->count - 1);
    return n;
}

void CGrStreak::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf,
                               uint32_t indexCount, uint16_t* indices, const GrMatrix*,
                               const CIGrIdObject*, uint32_t* converted, uint32_t drawFlags) {
    ASSERTMSG(vertexCount == m_totalSegments * 2, "vertexCount == m_totalSegments * 2");
    ASSERTMSG(fvf == GrEffectVertex::Fvf, "vertexFvf == Vertex::Fvf");
    *converted         = 0;
    auto*       pv     = static_cast<GrEffectVertex*>(vertices);
    auto* const pvTerm = pv + vertexCount;
    Vec3        lastGood = {0, 0, 0};
    for (const StreakEmitter* e : m_emitters) {
        uint32_t alphaByte = e->color >> 24;
        // This is the head piece's own trail value.
        float    now       = e->trailTotal + e->accumulator;
        for (uint32_t i = 0; i < e->count; ++i) {
            const StreakSegment& s = e->At(i);
            float     life  = s.life > 0.0f ? s.life : 0.0f;
            // A life of 0.5 under a colour alpha of 255 gives 127. Without fading, the colour's
            // alpha is ignored too.
            uint32_t  alpha = (e->flags & GR_STREAK_NO_FADE) ? 255 : MathFloorUnsigned(life * float(alphaByte));
            ColorArgb color = alpha << 24 | (e->color & 0xFFFFFF);
            if (drawFlags & GR_DRAW_HALF_COLOR)
                color = GrEffectHalve(color);
            // With the trail flag the texture stays fixed to each segment. Otherwise it is
            // measured from the head, where u is 1: at scale 1 and lifetime 2, a segment 0.5
            // behind gets 0.75.
            float u = (e->flags & GR_STREAK_TEXTURE_TRAIL)
                          ? e->texScale * s.trail / e->lifetime
                          : 1.0f + e->texScale * (s.trail - now) / e->lifetime;
            if (!std::isfinite(u))
                u = 0.0f;
            Vec3 a = GrEffectKeepFinite(s.a, &lastGood), b = GrEffectKeepFinite(s.b, &lastGood);
            *pv++  = {a.x, a.y, a.z, color, u, 0.0f};
            *pv++  = {b.x, b.y, b.z, color, u, 1.0f};
        }
    }
    ASSERTMSG(pv == pvTerm, "pv == pvTerm");

    uint16_t*       pi     = indices;
    uint16_t* const piTerm = indices + indexCount;
    uint32_t        v      = 0;
    // The emitters must be visited in the same order as above, since v only counts the vertices
    // written there.
    for (const StreakEmitter* e : m_emitters) {
        if (!e->count)
            continue;
        for (uint32_t i = 0; i + 1 < e->count; ++i, v += 2) {
            ASSERTMSG(pi + 6 <= piTerm, "pi == piTerm");
            *pi++ = uint16_t(v);
            *pi++ = uint16_t(v + 2);
            *pi++ = uint16_t(v + 3);
            *pi++ = uint16_t(v);
            *pi++ = uint16_t(v + 3);
            *pi++ = uint16_t(v + 1);
        }
        // Steps over the last segment, which starts no quad: after three segments v is 6, the next
        // emitter's first vertex.
        v += 2;
    }
    ASSERTMSG(pi == piTerm, "pi == piTerm");
}

CGrStreak* GrStreakFromHandle(HGrStreak streak) {
    return GrEffectFromHandle<CGrStreak>(streak);
}

HGrStreak GrStreakCreate(uint32_t transformIndex) {
    auto* s = new CGrStreak(transformIndex);
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    return reinterpret_cast<HGrStreak>(HandleCreate(s, "HGrStreak", GR_GEOMETRY_KEY, nullptr, nullptr));
}

uint32_t GrStreakAddEmitter(HGrStreak streak, float lifetime, float dropPeriod, float texScale,
                            uint32_t flags) {
    CGrStreak* s = GrStreakFromHandle(streak);
    if (!s)
        return uint32_t(-1);
    // Computed before the checks, but a zero period is refused below before the ratio is used.
    float ratio = lifetime / dropPeriod;
    // The negated comparisons refuse NaN as well as values out of range.
    if (!(lifetime > 0) || !(dropPeriod > 0) || !GrEffectValueOk(lifetime) || !GrEffectValueOk(dropPeriod) ||
        !GrEffectValueOk(texScale) || !(ratio <= float(GR_STREAK_MAX_RING))) {
        LogMsg(LOG_ERROR, "Streak emitter refused: lifetime %g, drop period %g, texture scale %g",
               double(lifetime), double(dropPeriod), double(texScale));
        return uint32_t(-1);
    }
    auto* e       = new StreakEmitter;
    e->dropPeriod = dropPeriod;
    e->flags      = flags;
    e->lifetime   = lifetime;
    e->boundsMax  = {-kInf, -kInf, -kInf};
    e->boundsMin  = {kInf, kInf, kInf};
    // Lifetime 1 and period 0.3 give 4 + 3 = 7. The extra slots leave room for the faded segment
    // at the front and the head piece.
    e->capacity   = MathCeilUnsigned(ratio) + 3;
    e->ring.SetCount(e->capacity);
    e->texScale = texScale;
    s->m_emitters.Add(e);
    return s->m_emitters.Count() - 1;
}

void GrStreakUpdateEmitter(HGrStreak streak, uint32_t emitter, float dt, const Vec3* a,
                           const Vec3* velocityA, const Vec3* b, const Vec3* velocityB) {
    CGrStreak* s = GrStreakFromHandle(streak);
    if (!s)
        return;
    StreakEmitter* e = EmitterAt(s, emitter);
    if (!e)
        return;
    if (!(dt >= 0) || !GrEffectValueOk(dt) || !GrEffectVecOk(*a) || !GrEffectVecOk(*b) ||
        !GrEffectVecOk(*velocityA) || !GrEffectVecOk(*velocityB)) {
        LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Streak: update refused, elapsed %g", double(dt));
        return;
    }
    // The emitter's own segments leave the total first, so they count as room for it. Both ways
    // out below keep the total right: the count is 0 or is added back.
    s->m_totalSegments -= e->count;
    uint32_t room  = GR_STREAK_MAX_SEGMENTS - s->m_totalSegments;
    uint32_t limit = e->capacity < room ? e->capacity : room;
    if (!limit) {
        e->count = 0;  // the other emitters hold every segment the indices can reach
        return;
    }
    UpdateEmitter(e, limit, dt, *a, *velocityA, *b, *velocityB);
    s->m_totalSegments += e->count;
}

// The colour is copied and applied at output, so segments already dropped change with it.
void GrStreakSetEmitterColor(HGrStreak streak, uint32_t emitter, const ColorArgb* color) {
    CGrStreak* s = GrStreakFromHandle(streak);
    if (!s)
        return;
    if (StreakEmitter* e = EmitterAt(s, emitter))
        e->color = *color;
}

void GrStreakUpdateBound(HGrStreak streak) {
    CGrStreak* s = GrStreakFromHandle(streak);
    if (!s)
        return;
    Vec3 lo = {kInf, kInf, kInf}, hi = {-kInf, -kInf, -kInf};
    bool any = false;
    for (const StreakEmitter* e : s->m_emitters) {
        if (e->firstUpdate)
            continue;  // its box was never set
        any = true;
        lo  = {std::fmin(lo.x, e->boundsMin.x), std::fmin(lo.y, e->boundsMin.y),
               std::fmin(lo.z, e->boundsMin.z)};
        hi  = {std::fmax(hi.x, e->boundsMax.x), std::fmax(hi.y, e->boundsMax.y),
               std::fmax(hi.z, e->boundsMax.z)};
    }
    // With no updated emitter the box is still inside out, so the bound is cleared instead.
    if (any)
        CIGrDynasetSetBoundFromBox(s, lo, hi);
    else
        CIGrDynasetClearBound(s);
}
