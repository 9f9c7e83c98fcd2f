/*
 * Keeps a changing set of short-lived bolts between lists of source and target endpoints and turns
 * them into textured ribbon geometry. GrLightningUpdate drives it: it ages and drops bolts, gives
 * the live ones new courses when the jitter timer runs out, then lets the sources fire.
 * OutputVertices only reads that state, and its buffers must be sized from GetVertexCount and
 * GetIndexCount with no update in between. Bolts refer to their endpoints by index, and offset
 * buffers pass back and forth between live bolts and a free list.
 */
#include "Engine/Gr/GrLightning.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrVec.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();


// The shapes run from 0 to 2 and the type is unsigned, so one upper bound is enough.
bool ShapeOk(uint32_t shape) {
    return shape <= GR_LIGHTNING_SPHERE;
}

// A point of an endpoint's shape; the hemisphere opens along the normal.
Vec3 PointOn(const LightningEndpoint& ep, const Vec3& normal) {
    switch (ep.shape) {
        case GR_LIGHTNING_RING: {
            // The ring lies in the model's XY plane: angle and radius are drawn separately and z
            // stays that of the endpoint.
            float a = float(GrEffectRand()) / 32767.0f * 3.1415927f * 2.0f;
            float r = GrRangeDraw(ep.range);
            return {ep.position.x + r * std::cos(a), ep.position.y + r * std::sin(a), ep.position.z};
        }
        case GR_LIGHTNING_HEMISPHERE: {
            Vec3 v = GrRandomVector(ep.range);
            // A vector on the wrong side is mirrored through the centre, which keeps its length.
            // Only the sign of the dot product counts, so the normal need not be a unit vector.
            if (GrVecDot(v, normal) < 0.0f)
                v = GrVecScale(v, -1.0f);
            return GrVecAdd(ep.position, v);
        }
        case GR_LIGHTNING_SPHERE: return GrVecAdd(ep.position, GrRandomVector(ep.range));
        default: NO_VALID_CASE(ep.shape);
    }
}

// Midpoint displacement over the pairs f..l of n + 2.
void Displace(float* offsets, uint32_t f, uint32_t l, uint32_t n, float amplitude) {
    // Sets the middle pair to the mean of its two ends plus a random shift, then does the same for
    // each half, so both ends must be set before the call. The shift shrinks with the span: for n
    // = 3 the pairs are 0..4, pair 2 is set first with span 4/3, then pairs 1 and 3 with span 2/3.
    // Neighbours (k < 2) have nothing between them.
    uint32_t k = l - f;
    if (k < 2)
        return;
    uint32_t mid  = f + k / 2;
    float    span = float(k) / float(n);
    float    dy   = amplitude * (float(GrEffectRand()) * 2.0f / 32767.0f - 1.0f) * span;
    float    dx   = amplitude * (float(GrEffectRand()) * 2.0f / 32767.0f - 1.0f) * span;
    offsets[2 * mid]     = (offsets[2 * f] + offsets[2 * l]) * 0.5f + dx;
    offsets[2 * mid + 1] = (offsets[2 * f + 1] + offsets[2 * l + 1]) * 0.5f + dy;
    Displace(offsets, f, mid, n, amplitude);
    Displace(offsets, mid, l, n, amplitude);
}

// Pins both end pairs to (0, 0) before Displace reads them. Displace then sets pairs 1..n, so the
// whole buffer is written and it does not matter what a fresh or reused one held.
void NewCourse(CGrLightning* g, LightningBolt* bolt) {
    uint32_t n     = g->m_params.numSegments;
    float*   o     = bolt->offsets;
    o[0]           = o[1]         = 0.0f;
    o[2 * (n + 1)] = o[2 * n + 3] = 0.0f;
    Displace(o, 0, n + 1, n, g->m_params.jitterAmplitude);
    bolt->textureRandom = float(GrEffectRand()) / 32767.0f;
}

void Fire(CGrLightning* g, const LightningSource& s, uint32_t sourceIndex, uint32_t mask) {
    uint32_t allowed = mask & s.targetMask;
    if (!allowed)
        return;
    if (g->m_bolts.Count() >= g->MaxBolts())
        return;  // more would not fit in 16-bit indices
    const uint32_t orig = allowed;
    // Picks one of the allowed targets evenly by dropping the k lowest set bits and taking the
    // lowest one left. With allowed = 10110 in binary and k = 1, bit 1 goes, 10100 remains and
    // target 2 is chosen.
    uint32_t       k    = GrEffectRand() % MathBitCount(allowed);
    while (k--)
        allowed &= allowed - 1;
    uint32_t target = MathLowBitPos(allowed);
    ASSERTMSG((1u << target) & orig, "(1 << index) & origBits");

    const LightningEndpoint& t = g->m_targets[target];
    Vec3                     d = GrVecSub(t.position, s.ep.position);
    LightningBolt            bolt{};
    bolt.age    = 0.0f;
    bolt.source = sourceIndex;
    bolt.target = target;
    // The normal at the target points back at the source, and the one at the source points at the
    // target, so two hemispheres open towards each other. Both use the line between the endpoint
    // centres, not the points drawn.
    bolt.end    = PointOn(t, GrVecScale(d, -1.0f));
    const LightningParams& p = g->m_params;
    // A linear draw between the two limits; when they are equal no random number is used up.
    bolt.lifetime = p.lifetimeMax == p.lifetimeMin
                        ? p.lifetimeMin
                        : p.lifetimeMin + float(GrEffectRand()) * (p.lifetimeMax - p.lifetimeMin) / 32767.0f;
    bolt.start = PointOn(s.ep, d);
    // Each buffer of one object has the same size, set by numSegments, so one left by a dead bolt
    // fits a new one. Changing numSegments on a live object would break this.
    if (g->m_freeBuffers.Count()) {
        bolt.offsets = g->m_freeBuffers.Top();
        g->m_freeBuffers.SetCount(g->m_freeBuffers.Count() - 1);
    } else {
        bolt.offsets = static_cast<float*>(std::malloc(sizeof(float) * 2 * (p.numSegments + 2)));
    }
    g->m_bolts.Add(bolt);
    // Works on the stored copy, since NewCourse also writes textureRandom into the bolt itself.
    NewCourse(g, &g->m_bolts.Top());
}

void Advance(CGrLightning* g, float dt) {
    // An inside-out box, so the first point tested replaces both corners.
    Vec3 lo = {kInf, kInf, kInf}, hi = {-kInf, -kInf, -kInf};
    for (uint32_t i = 0; i < g->m_bolts.Count();) {
        LightningBolt& b = g->m_bolts[i];
        b.age += dt;
        // An end carried to infinity has no course to draw.
        if (b.lifetime < b.age || !GrEffectVecFinite(b.start) || !GrEffectVecFinite(b.end)) {
            g->m_freeBuffers.Add(b.offsets);
            // The last bolt fills the gap and i stays put, so the moved bolt is tested next. The
            // order of bolts is therefore not kept. The buffer must go to the free list before
            // this line overwrites its pointer.
            b = g->m_bolts.Top();
            g->m_bolts.SetCount(g->m_bolts.Count() - 1);
            continue;
        }
        for (const Vec3* p : {&b.start, &b.end}) {
            lo = {std::fmin(lo.x, p->x), std::fmin(lo.y, p->y), std::fmin(lo.z, p->z)};
            hi = {std::fmax(hi.x, p->x), std::fmax(hi.y, p->y), std::fmax(hi.z, p->z)};
        }
        ++i;
    }
    // Without bolts the box is still inside out and must not become the bound.
    if (g->m_bolts.Count())
        CIGrDynasetSetBoundFromBox(g, lo, hi);
}

// Masks have 32 bits, so a larger count is cut to 32; sources from index 32 on have no bit and do
// not fire.
uint32_t ExistingBits(uint32_t count) {
    return MathBitMaskCreate(count < 32 ? count : 32);
}

// Checks shape, position and range in that order and logs the first that fails; what names the
// endpoint in the log line. The range is converted into stored, which callers keep apart from a
// live endpoint until all checks have passed.
bool EndpointOk(const char* what, uint32_t shape, const float range[2], const Vec3* position,
                GrRange* stored) {
    if (!ShapeOk(shape)) {
        LogMsg(LOG_ERROR, "Lightning %s refused: shape %u", what, shape);
        return false;
    }
    if (!GrEffectVecOk(*position)) {
        LogMsg(LOG_ERROR, "Lightning %s refused: position %g, %g, %g", what, double(position->x),
               double(position->y), double(position->z));
        return false;
    }
    return GrRangeFromMinMax(stored, range, what);
}

bool PeriodOk(float* period) {
    if (!GrEffectValueOk(*period)) {
        LogMsg(LOG_ERROR, "Lightning source refused: period %g", double(*period));
        return false;
    }
    // The floor also raises zero and negative periods, with which the firing loop in
    // GrLightningUpdate would never end.
    if (*period < 0.01f)
        *period = 0.01f;
    return true;
}

}  // namespace

CGrLightning::CGrLightning(uint32_t transformIndex, const LightningParams& params)
    : CIGrDynaset(transformIndex), m_params(params) {
    // One white entry, so the ramp is not empty before GrLightningSetColorRamp is called;
    // OutputVertices takes Count() - 1 and needs at least one colour.
    m_colorRamp.Add(0xFFFFFFFF);
    // A rate of 0 gives infinity here, which no elapsed time brings down to 0.
    m_jitterTimer = 1.0f / params.jitterRate;
}

CGrLightning::~CGrLightning() {
    // A buffer belongs either to one live bolt or to the free list, so the two loops together free
    // each of them once.
    for (LightningBolt& b : m_bolts)
        std::free(b.offsets);
    for (float* f : m_freeBuffers)
        std::free(f);
}

void CGrLightning::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf,
                                  uint32_t indexCount, uint16_t* indices, const GrMatrix* transforms,
                                  const CIGrIdObject* frustum, uint32_t* converted,
                                  uint32_t drawFlags) {
    const uint32_t n = m_params.numSegments;
    // Each bolt takes one vertex at either tip and a pair at each of the n interior points, 2n + 2
    // in all, joined by 2n triangles or 6n indices. For n = 3 that is 8 vertices and 18 indices.
    ASSERTMSG(fvf == GrEffectVertex::Fvf, "vertexFvf == Vertex::Fvf");
    ASSERTMSG(vertexCount == m_bolts.Count() * (n * 2 + 2),
              "vertexCount == m_bolts.Count() * (m_params.numSegments * 2 + 2)");
    ASSERTMSG(indexCount == m_bolts.Count() * ((n - 1) * 6 + 6),
              "indexCount == m_bolts.Count() * ((m_params.numSegments - 1) * 6 + 6)");
    *converted = 0;

    // The camera in the model's space: the origin carried back through C, then W.
    GrMatrix view, world = transforms[0];
    GrEffectGetView(frustum, &view);
    GrMatrixInvert(&view);
    GrMatrixInvert(&world);
    float    origin[3] = {0, 0, 0};
    Vec3     camWorld  = GrMatrixTransformPoint(view, origin);
    Vec3     eye       = GrMatrixTransformPoint(world, &camWorld.x);

    auto*     pv = static_cast<GrEffectVertex*>(vertices);
    uint16_t* pi = indices;
    for (const LightningBolt& bolt : m_bolts) {
        // Indices count from the start of the whole vertex buffer, so each bolt adds its own first
        // vertex; the cap in Fire keeps the sum within 16 bits.
        const uint32_t b = uint32_t(pv - static_cast<GrEffectVertex*>(vertices));
        const Vec3     S = bolt.start, E = bolt.end;
        Vec3           d    = GrVecSub(E, S);
        float          L    = std::sqrt(GrVecDot(d, d));
        Vec3           dir  = GrVecScale(d, 1.0f / L);
        // At right angles to both the bolt and the line from its start to the eye, so the ribbon
        // shows its broad face to the camera. One side vector serves the whole bolt.
        Vec3           side = GrVecCross(GrVecSub(eye, S), dir);
        float          sq   = GrVecDot(side, side);
        // Catches a bolt of no length and an eye in line with the bolt, where side vanishes. The
        // negated comparisons are also true for NaN. The branch still writes the full count of
        // vertices and indices, which the closing asserts and the next bolt's base depend on.
        if (!(L > 0.0f) || !(sq >= FLT_MIN) || !std::isfinite(L) || !std::isfinite(sq)) {
            // No ribbon to turn towards the camera: degenerate triangles at the start.
            for (uint32_t k = 0; k < 2 * n + 2; ++k)
                *pv++ = {S.x, S.y, S.z, 0, 0.0f, 0.0f};
            for (uint32_t k = 0; k < 6 * n; ++k)
                *pi++ = uint16_t(b);
            continue;
        }
        // Replaces sq with its reciprocal square root, so that side comes out halfWidth long.
        MathFastRecipSqrt(&sq);
        side   = GrVecScale(side, sq * m_params.halfWidth);
        // u and a are both at right angles to the bolt, so the offsets push points sideways and
        // never along it.
        Vec3 u = {dir.y, -dir.x, 0.0f};
        Vec3 a = GrVecCross(dir, u);

        // Same as -age * scrollRate with whole texture repeats dropped, which keeps the coordinate
        // small. At age 2.3 and rate 0.5, fmod(-2.3, 2) is -0.3 and gives -0.15 instead of -1.15.
        // A rate of 0 is split off because of the division.
        float u0 = m_params.scrollRate != 0.0f
                       ? std::fmod(-bolt.age, 1.0f / m_params.scrollRate) * m_params.scrollRate
                       : 0.0f;
        u0 += m_textureOffset;
        if (m_params.flags & GR_LIGHTNING_RANDOM_TEXTURE)
            u0 += bolt.textureRandom;
        // Texture step per point, so the texture keeps its scale whatever the bolt's length. With
        // L = 10, n = 4 and textureLength = 5 each step is 0.4, and the five steps cover two
        // repeats.
        float du = (L / float(n + 1)) / m_params.textureLength;

        // Age times samples per second gives the nearest ramp entry; ages past the end hold the
        // last colour.
        float    rampAt = m_rampRate * bolt.age;
        uint32_t index  = rampAt > 0.0f ? MathRoundUnsigned(rampAt) : 0;
        if (index >= m_colorRamp.Count())
            index = m_colorRamp.Count() - 1;
        ColorArgb color = m_colorRamp[index];
        if (drawFlags & GR_DRAW_HALF_COLOR)
            color = GrEffectHalve(color);

        *pv++ = {S.x, S.y, S.z, color, u0, 0.5f};
        for (uint32_t k = 1; k <= n; ++k) {
            float ox = bolt.offsets[2 * k], oy = bolt.offsets[2 * k + 1];
            Vec3  P  = GrVecAdd(S, GrVecScale(d, float(k) / float(n + 1)));
            // The offsets are fractions of the bolt's length, so L scales them to model units.
            P        = GrVecAdd(P, GrVecScale(GrVecAdd(GrVecScale(a, ox), GrVecScale(u, oy)), L));
            float tu = u0 + float(k) * du;
            Vec3  p0 = GrVecAdd(P, side), p1 = GrVecSub(P, side);
            *pv++    = {p0.x, p0.y, p0.z, color, tu, 0.0f};
            *pv++    = {p1.x, p1.y, p1.z, color, tu, 1.0f};
        }
        *pv++ = {E.x, E.y, E.z, color, u0 + float(n + 1) * du, 0.5f};

        auto tri = [&pi](uint32_t i0, uint32_t i1, uint32_t i2) {
            *pi++ = uint16_t(i0);
            *pi++ = uint16_t(i1);
            *pi++ = uint16_t(i2);
        };
        // A tip triangle, two triangles for each gap between pairs, and a tip triangle, all wound
        // the same way. For n = 3 and b = 0: (0,2,1), (1,2,3), (2,4,3), (3,4,5), (4,6,5), (5,6,7).
        tri(b, b + 2, b + 1);
        for (uint32_t j = 0; j + 2 <= n; ++j) {
            uint32_t q = b + 1 + 2 * j;
            tri(q, q + 1, q + 2);
            tri(q + 1, q + 3, q + 2);
        }
        tri(b + 2 * n - 1, b + 2 * n, b + 2 * n + 1);
    }
    ASSERTMSG(pv == static_cast<GrEffectVertex*>(vertices) + vertexCount,
              "pv == (Vertex *)vertices + vertexCount");
    ASSERTMSG(pi == indices + indexCount, "pi == indices + indexCount");
}

CGrLightning* GrLightningFromHandle(HGrLightning lightning) {
    return GrEffectFromHandle<CGrLightning>(lightning);
}

HGrLightning GrLightningCreate(uint32_t transformIndex, const float lifetime[2], float jitterRate,
                               uint32_t numSegments, float scrollRate, float textureLength,
                               float halfWidth, float jitterAmplitude, uint32_t flags) {
    // Filled by position, so the order must follow the fields of LightningParams.
    LightningParams p = {lifetime[0], lifetime[1], flags,         jitterRate,     numSegments,
                         scrollRate,  textureLength, halfWidth, jitterAmplitude};
    // Some limits protect later divisions: GrLightningSetColorRamp divides by lifetimeMax,
    // Displace by numSegments and OutputVertices by textureLength. That one is tested by
    // magnitude, so a negative length passes and runs the texture backwards.
    bool ok = GrEffectValueOk(p.lifetimeMin) && GrEffectValueOk(p.lifetimeMax) &&
              p.lifetimeMin >= 0.0f && p.lifetimeMax > 0.0f && p.lifetimeMin <= p.lifetimeMax &&
              GrEffectValueOk(jitterRate) && jitterRate >= 0.0f && numSegments >= 1 &&
              (numSegments + 1) * 2 <= GR_EFFECT_MAX_VERTICES && GrEffectValueOk(scrollRate) &&
              GrEffectValueOk(textureLength) && std::fabs(textureLength) >= 1.0f / GR_EFFECT_VALUE_LIMIT &&
              GrEffectValueOk(halfWidth) && GrEffectValueOk(jitterAmplitude);
    if (!ok) {
        LogMsg(LOG_ERROR,
               "Lightning refused: lifetime %g..%g, jitter rate %g, %u segments, scroll rate %g, "
               "texture length %g, half width %g, amplitude %g",
               double(p.lifetimeMin), double(p.lifetimeMax), double(jitterRate), numSegments,
               double(scrollRate), double(textureLength), double(halfWidth), double(jitterAmplitude));
        return nullptr;
    }
    auto* g = new CGrLightning(transformIndex, p);
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    return reinterpret_cast<HGrLightning>(
        HandleCreate(g, "HGrLightning", GR_GEOMETRY_KEY, nullptr, nullptr));
}

uint32_t GrLightningAddSource(HGrLightning lightning, uint32_t shape, float period,
                              const float range[2], const Vec3* position, uint32_t targetMask) {
    CGrLightning*   g = GrLightningFromHandle(lightning);
    LightningSource s;
    if (!g || !EndpointOk("source", shape, range, position, &s.ep.range) || !PeriodOk(&period))
        return uint32_t(-1);
    s.ep.position   = *position;
    s.ep.shape      = shape;
    s.period        = period;
    // Starts at a random part of the period, so that sources with equal periods do not fire
    // together. With period 2 and a start of 1.5 the first bolt comes after just over 0.5 seconds.
    s.accumulator   = period * float(GrEffectRand()) / 32767.0f;
    s.targetMask    = targetMask;
    g->m_sources.Add(s);
    return g->m_sources.Count() - 1;
}

uint32_t GrLightningAddTarget(HGrLightning lightning, uint32_t shape, const float range[2],
                              const Vec3* position) {
    CGrLightning* g = GrLightningFromHandle(lightning);
    if (!g)
        return uint32_t(-1);
    // Target masks have one bit for each target, so an index above 31 could not be chosen.
    if (g->m_targets.Count() >= GR_LIGHTNING_MAX_TARGETS) {
        LogMsg(LOG_ERROR, "Lightning target refused: it has %u already", GR_LIGHTNING_MAX_TARGETS);
        return uint32_t(-1);
    }
    LightningEndpoint t;
    if (!EndpointOk("target", shape, range, position, &t.range))
        return uint32_t(-1);
    t.position = *position;
    t.shape    = shape;
    g->m_targets.Add(t);
    return g->m_targets.Count() - 1;
}

void GrLightningSetSource(HGrLightning lightning, uint32_t index, uint32_t shape, float period,
                          const float range[2], const Vec3* position, uint32_t targetMask) {
    CGrLightning* g = GrLightningFromHandle(lightning);
    GrRange       r;
    if (!g)
        return;
    if (index >= g->m_sources.Count()) {
        LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Lightning: no source %u of %u", index,
                    g->m_sources.Count());
        return;
    }
    // The range goes into a local and all checks come before the first write, so a refused call
    // changes nothing.
    if (!EndpointOk("source", shape, range, position, &r) || !PeriodOk(&period))
        return;
    LightningSource& s = g->m_sources[index];
    s.ep.shape         = shape;
    s.ep.range         = r;
    s.targetMask       = targetMask;
    s.period           = period;
    // Taken before the position is overwritten. Live bolts shift by the same amount and keep their
    // drawn point on the shape: a source moved from x = 0 to x = 1 takes a start at 0.2 to 1.2.
    // The accumulator is left alone, so moving a source does not upset its firing rhythm.
    Vec3 moved         = GrVecSub(*position, s.ep.position);
    s.ep.position      = *position;
    for (LightningBolt& b : g->m_bolts)
        if (b.source == index)
            b.start = GrVecAdd(b.start, moved);
}

void GrLightningSetTarget(HGrLightning lightning, uint32_t index, uint32_t shape,
                          const float range[2], const Vec3* position) {
    CGrLightning* g = GrLightningFromHandle(lightning);
    GrRange       r;
    if (!g)
        return;
    if (index >= g->m_targets.Count()) {
        LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Lightning: no target %u of %u", index,
                    g->m_targets.Count());
        return;
    }
    if (!EndpointOk("target", shape, range, position, &r))
        return;
    LightningEndpoint& t = g->m_targets[index];
    t.shape              = shape;
    t.range              = r;
    Vec3 moved           = GrVecSub(*position, t.position);
    t.position           = *position;
    // Bolts already aimed at this target follow it by the same shift; a new shape or range shows
    // only in bolts fired later.
    for (LightningBolt& b : g->m_bolts)
        if (b.target == index)
            b.end = GrVecAdd(b.end, moved);
}

void GrLightningSetColorRamp(HGrLightning lightning, uint32_t keyCount, const float* times,
                             const ColorArgb* colors) {
    CGrLightning* g = GrLightningFromHandle(lightning);
    if (!g || !GrRampKeysOk(keyCount, times, colors, "lightning colour"))
        return;
    // A single key is a constant colour: with rate 0 each age leads to entry 0.
    if (keyCount == 1) {
        g->m_colorRamp.SetCount(1);
        g->m_colorRamp[0] = colors[0];
        g->m_rampRate     = 0.0f;
        return;
    }
    float    life = g->m_params.lifetimeMax;
    uint32_t n    = GrRampSampleCount(life, GR_LIGHTNING_RAMP_SAMPLES);
    // The samples span the longest lifetime, so a bolt that dies sooner does not reach the end of
    // the ramp. With 16 samples over 2 seconds the rate is 7.5, and a bolt aged 0.4 uses entry 3.
    g->m_rampRate = float(n - 1) / life;
    g->m_colorRamp.SetCount(n);
    GrRampSampleColors(keyCount, times, colors, n, g->m_rampRate, g->m_colorRamp.Ptr());
}

uint32_t GrLightningUpdate(HGrLightning lightning, float dt, uint32_t sourceMask, uint32_t targetMask) {
    CGrLightning* g = GrLightningFromHandle(lightning);
    if (!g)
        return 0;
    // Written as a negation so that NaN is refused along with negative times.
    if (!(dt >= 0.0f)) {
        LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Lightning: update refused, elapsed %g", double(dt));
        return g->m_bolts.Count() ? 1 : 0;
    }
    // Bounds the work after a long pause: at the shortest period of 0.01 one second already means
    // about 100 bolts for each source.
    if (dt > 1.0f)
        dt = 1.0f;
    sourceMask &= ExistingBits(g->m_sources.Count());
    targetMask &= ExistingBits(g->m_targets.Count());
    // Runs before firing, so new bolts begin at age 0 and a full set first loses its dead ones,
    // making room under MaxBolts.
    Advance(g, dt);

    g->m_jitterTimer -= dt;
    // The timer restarts at a full interval and drops the overshoot, so an update makes at most
    // one new course for each bolt. Bolts fired below get their course in Fire, hence this comes
    // first.
    if (g->m_jitterTimer <= 0.0f && g->m_params.jitterRate > 0.0f) {
        g->m_textureOffset = float(GrEffectRand()) * 2.0f / 32767.0f - 1.0f;
        g->m_jitterTimer   = 1.0f / g->m_params.jitterRate;
        for (LightningBolt& b : g->m_bolts)
            NewCourse(g, &b);
    }

    // Takes sources from the highest index down. A masked source gathers no time and resumes later
    // where it stopped.
    for (uint32_t bits = sourceMask; bits;) {
        uint32_t         i = MathHighBitPos(bits);
        LightningSource& s = g->m_sources[i];
        bits &= ~(1u << i);
        s.accumulator += dt;
        // One update may fire several times: period 0.25 with 0.1 stored and dt 0.5 gives 0.6,
        // hence two bolts and 0.1 left. The time is spent even when Fire finds no allowed target,
        // so no burst builds up.
        while (s.period < s.accumulator) {
            s.accumulator -= s.period;
            Fire(g, g->m_sources[i], i, targetMask);
        }
    }
    return g->m_bolts.Count() ? 1 : 0;
}
