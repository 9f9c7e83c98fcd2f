/*
 * Simulates clouds of particles and writes them out as small triangles or quads. GrCloudUpdate
 * drives one step: it moves the living particles, then lets the enabled emitters add new ones
 * along the curve they travelled, and sets the dynaset's bound from the box that both widen.
 * OutputVertices later sorts the same particle array by depth when asked, and looks up colour and
 * size by age in two ramps that share one sampling rate. The setters check their values before
 * they change the cloud, so a refused call leaves it as it was.
 */
#include "Engine/Gr/GrCloud.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrVec.h"

namespace {

constexpr float    kInf      = std::numeric_limits<float>::infinity();
constexpr uint32_t kModelKey = HandleKey("grmd");

// Shared by every cloud. It is not null, since GrCloudSetSurfaceProc puts the default back when
// given null, so Emit calls it without a test.
GrCloudSurfaceProc s_surface = IGrModelGetSurfaceVertices;

Vec3 Row(const GrMatrix& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}
// The translation sits in the fourth column, so a point is transformed by the dot product of each
// row with (x, y, z, 1).
Vec3 Translation(const GrMatrix& m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}

void AddRef(HandleObject* o) {
    if (o)
        o->m_refCount.fetch_add(1);
}
// fetch_sub returns the count before the subtraction, so 1 means this was the last reference and
// the object is deleted here. Null is accepted, as in AddRef.
void Release(HandleObject* o) {
    if (o && o->m_refCount.fetch_sub(1) == 1)
        delete o;
}

// A velocity or acceleration that is not finite carries the position beyond
// any bound within the step, so the position alone tells.
bool ParticleOk(const CloudParticle& p) {
    // Comparisons with NaN are false, so a NaN coordinate fails the test just as one beyond the
    // limit does, and Step removes the particle.
    return std::fabs(p.position.x) <= GR_CLOUD_POSITION_LIMIT &&
           std::fabs(p.position.y) <= GR_CLOUD_POSITION_LIMIT &&
           std::fabs(p.position.z) <= GR_CLOUD_POSITION_LIMIT;
}

// Moves the particle from P0, V0 to its new position and velocity against the
// planes in list order; false when it dies.
bool Collide(const CGrCloud* c, CloudParticle* p, const Vec3& P0, Vec3 V0, float dt) {
    // P0 stays the start of the step for the whole list, while position, velocity and V0 carry the
    // result of one plane on to the next. The order of the planes can therefore change the
    // outcome.
    for (const CloudObstacle& o : c->m_obstacles) {
        Vec3  n  = {o.plane[0], o.plane[1], o.plane[2]};
        // The signed distance from the plane, with the free side positive. The projections below
        // assume that the normal has length 1.
        float D1 = GrVecDot(n, p->position) + o.plane[3];
        if (D1 > 0.0f)
            continue;
        float D0 = GrVecDot(n, P0) + o.plane[3];
        if (D0 <= 0.0f)
            continue;  // it did not cross from the free side
        if (o.type == GR_CLOUD_KILL)
            return false;
        // The part of the step spent before the crossing. D0 is above 0 and D1 is not, so the
        // divisor is positive. With D0 = 3 and D1 = -1, s is 0.75, and 0.75 of the new position
        // plus 0.25 of the old one lies at distance 0.75 * -1 + 0.25 * 3 = 0.
        float s     = D0 / (D0 - D1);
        p->position = GrVecAdd(GrVecScale(p->position, s), GrVecScale(P0, 1.0f - s));
        p->velocity = GrVecAdd(GrVecScale(p->velocity, s), GrVecScale(V0, 1.0f - s));
        // The position now lies on the plane, so the sum is positive just when the velocity at the
        // contact points to the free side. In that case the parts along the normal are taken out
        // and the particle slides along the plane.
        if (GrVecDot(n, GrVecAdd(p->position, p->velocity)) + o.plane[3] > 0.0f) {
            p->velocity     = GrVecSub(p->velocity, GrVecScale(n, GrVecDot(n, p->velocity)));
            p->acceleration = GrVecSub(p->acceleration, GrVecScale(n, GrVecDot(n, p->acceleration)));
            V0              = GrVecSub(V0, GrVecScale(n, GrVecDot(n, V0)));
        }
        switch (o.type) {
            case GR_CLOUD_REFLECT:
                // Twice the normal part is subtracted, which turns that part round and keeps the
                // part along the plane. V0 is mirrored too, because a later plane blends it with
                // the velocity.
                p->velocity = GrVecSub(p->velocity, GrVecScale(n, 2.0f * GrVecDot(n, p->velocity)));
                V0          = GrVecSub(V0, GrVecScale(n, 2.0f * GrVecDot(n, V0)));
                break;
            case GR_CLOUD_DAMP: break;
            case GR_CLOUD_STOP:
                // The continue skips the damping and the rest of the motion, so the particle stays
                // at the contact point while later planes are still tested.
                p->acceleration = p->velocity = V0 = {0, 0, 0};
                continue;
            default: NO_VALID_CASE(obstacle->type);
        }
        // The coefficient is the share of velocity lost: 0.25 leaves three quarters. It applies to
        // the whole vector, not just to the part along the normal.
        p->velocity = GrVecSub(p->velocity, GrVecScale(p->velocity, o.coefficient));
        V0          = GrVecSub(V0, GrVecScale(V0, o.coefficient));
        // Spends the time left after the contact at the new velocity. With s = 0.75 and a step of
        // 0.04 s that is 0.01 s.
        p->position = GrVecAdd(p->position, GrVecScale(p->velocity, dt * (1.0f - s)));
    }
    return true;
}

// The else is sound only because Step first sets both corners to one point. With lo at +infinity
// and hi at -infinity, a single point would move lo and leave hi behind.
void Widen(Vec3* lo, Vec3* hi, const Vec3& p) {
    float* l = &lo->x;
    float* h = &hi->x;
    for (int k = 0; k < 3; ++k) {
        float v = (&p.x)[k];
        if (l[k] > v)
            l[k] = v;
        else if (v > h[k])
            h[k] = v;
    }
}

// Fills the gap with the last particle, so removal takes constant time but does not keep the
// order. Killing the last one copies it onto itself and then drops it.
void Kill(CGrCloud* c, uint32_t i) {
    TArray<CloudParticle>& a = c->m_particleArray;
    a[i]                     = a.Top();
    a.SetCount(a.Count() - 1);
}

// Advances particles start.. by dt, from the last down; the particle moved
// into a dead one's place was visited already.
void Step(CGrCloud* c, uint32_t start, float dt, Vec3* lo, Vec3* hi) {
    TArray<CloudParticle>& a = c->m_particleArray;
    if (!a.Count())
        return;
    // Seeds the box with a real position, as Widen needs. This also happens when Emit steps the
    // first particle of an empty cloud, since its start is then 0 as well.
    if (start == 0)
        *lo = *hi = a[0].position;
    const float    k         = c->m_drag;
    const bool     obstacles = c->m_obstacles.Count() != 0;
    CloudParticle* base      = a.Ptr();
    for (uint32_t i = a.Count(); i-- > start;) {
        CloudParticle& p = base[i];
        p.age += dt;
        // The test is strict, so a particle whose age equals its lifetime lives through this step.
        if (p.lifetime < p.age) {
            Kill(c, i);
            continue;
        }
        Vec3 P0 = p.position, V0 = p.velocity;
        // Drag works against the velocity in proportion to it, so speed settles where the two
        // cancel: with acceleration 1 and drag 0.5, a velocity of 2 gives dv = 0.
        Vec3 dv = GrVecScale(GrVecSub(p.acceleration, GrVecScale(p.velocity, k)), dt);
        // Uses the velocity halfway through the step, which is why the position must be advanced
        // before the velocity is.
        p.position = GrVecAdd(p.position, GrVecScale(GrVecAdd(p.velocity, GrVecScale(dv, 0.5f)), dt));
        p.velocity = GrVecAdd(p.velocity, dv);
        // The bound is tested after the planes, because Collide may move the particle again.
        // Without obstacles the call is skipped.
        if ((obstacles && !Collide(c, &p, P0, V0, dt)) || !ParticleOk(p)) {
            Kill(c, i);
            continue;
        }
        Widen(lo, hi, p.position);
    }
}

// The emitter's path over the step: the cubic Hermite curve from the previous
// position to the current one with the two velocities as tangents.
struct Path {
    // Coefficients of k0 + k1 t + k2 t^2 + k3 t^3, with t running from 0 to 1 over the step.
    Vec3 k0, k1, k2, k3;
    Vec3 At(float t) const {
        return GrVecAdd(k0, GrVecScale(GrVecAdd(k1, GrVecScale(GrVecAdd(k2, GrVecScale(k3, t)), t)), t));
    }
    // The derivative is taken by t, not by seconds. Emit divides by dt to make it a velocity.
    Vec3 Derivative(float t) const {
        return GrVecAdd(k1, GrVecScale(GrVecAdd(GrVecScale(k2, 2.0f), GrVecScale(k3, 3.0f * t)), t));
    }
};

void Emit(CGrCloud* c, CloudEmitter* e, float dt, Vec3* lo, Vec3* hi) {
    // Less than one period has built up, so the time is saved and nothing is born.
    if (e->accumulator + dt < e->period) {
        e->accumulator += dt;
        return;
    }
    Vec3 A = e->prevPosition, B = Translation(e->transform);
    Vec3 u  = GrVecScale(GrVecSub(B, A), 1.0f / dt);
    // The velocities are multiplied by dt to become tangents over t from 0 to 1. TB comes out as B
    // - A, so an emitter in steady motion has TA = TB = B - A, k2 and k3 vanish, and the path is a
    // straight line.
    Vec3 TA = GrVecScale(e->prevVelocity, dt), TB = GrVecScale(u, dt);
    Path path;
    path.k0 = A;
    path.k1 = TA;
    path.k2 = GrVecSub(GrVecSub(GrVecScale(GrVecSub(B, A), 3.0f), GrVecScale(TA, 2.0f)), TB);
    path.k3 = GrVecAdd(GrVecAdd(GrVecScale(GrVecSub(A, B), 2.0f), TA), TB);
    Vec3 row0 = Row(e->transform, 0), row1 = Row(e->transform, 1);

    // A surface emitter whose model gives no vertices emits from its path.
    TArray<uint8_t> surface;
    if (e->shape == GR_CLOUD_SURFACE && e->model && e->submodels.Count()) {
        // One submodel is drawn for the whole call, so the births of one step share it, while the
        // vertex is drawn anew for each birth.
        uint32_t submodel = e->submodels[GrEffectRand() % e->submodels.Count()];
        if (!s_surface(e->model, submodel, &surface))
            surface.SetCount(0);
    }
    // A record is 24 bytes: three floats of position and three of normal. An empty buffer gives 0,
    // which the surface case below takes as a sign to stay on the path.
    const uint32_t vertexCount = surface.Count() / 24;

    const float maxLife = c->MaxLifetime();
    e->accumulator = GrEffectSkipDead(e->accumulator + dt, e->period, maxLife);
    // Births that die at once free no room, so the cap alone would not end a
    // step whose accumulator no longer shrinks by one period.
    for (uint32_t births = 0; e->accumulator >= e->period; ++births) {
        // What remains is the time since this birth. With dt = 0.1, period 0.04 and 0.12 on the
        // accumulator, births leave 0.08, 0.04 and 0, which puts them at t = 0.2, 0.6 and 1.
        e->accumulator -= e->period;
        if (c->m_particleArray.Count() >= GR_CLOUD_MAX_PARTICLES || births >= GR_CLOUD_MAX_PARTICLES) {
            // Drops the whole periods still owed but keeps the phase, so 0.35 at a period of 0.1
            // becomes 0.05. Otherwise the backlog would be carried into the next step.
            e->accumulator = float(std::fmod(double(e->accumulator), double(e->period)));
            break;
        }
        float t = (dt - e->accumulator) / dt;

        Vec3 position = path.At(t), offset = {0, 0, 0};
        bool sized    = !GrRangeIsZero(e->size);
        switch (e->shape) {
            case GR_CLOUD_RING:
                if (sized) {
                    // Draws an angle and a radius separately. The ring lies in the plane of the
                    // transform's first two rows, and their length scales it.
                    float a = float(GrEffectRand()) / 32767.0f * 3.1415927f * 2.0f;
                    float r = GrRangeDraw(e->size);
                    offset  = GrVecAdd(GrVecScale(row0, r * std::cos(a)), GrVecScale(row1, r * std::sin(a)));
                }
                break;
            case GR_CLOUD_LINE:
                if (sized)
                    offset = GrVecScale(row0, GrRangeDraw(e->size));
                break;
            case GR_CLOUD_SURFACE:
                if (vertexCount) {
                    const float* v = reinterpret_cast<const float*>(surface.Ptr()) +
                                     6 * (GrEffectRand() % vertexCount);
                    // The vertex replaces the point on the path, but the inherited velocity below
                    // still comes from the path.
                    position = {v[0], v[1], v[2]};
                    if (sized) {
                        offset = GrRandomVector(e->size);
                        // Flips an offset that points against the vertex normal, so particles
                        // start on the outer side of the surface.
                        if (offset.x * v[3] + offset.y * v[4] + offset.z * v[5] < 0.0f)
                            offset = GrVecScale(offset, -1.0f);
                    }
                }
                break;
            case GR_CLOUD_RECTANGLE:
                if (sized) {
                    // Maps 0 to -1 and 32767 to 1. The size is not a range to draw from here but
                    // two half lengths: min + extent along row 0 and min along row 1.
                    float s = (float(GrEffectRand()) / 32767.0f - 0.5f) * 2.0f;
                    float r = (float(GrEffectRand()) / 32767.0f - 0.5f) * 2.0f;
                    offset  = GrVecAdd(GrVecScale(row0, (e->size.min + e->size.extent) * s),
                                  GrVecScale(row1, e->size.min * r));
                }
                break;
            case GR_CLOUD_SPHERE:
                if (sized)
                    offset = GrRandomVector(e->size);
                break;
            default: NO_VALID_CASE(emitter->shape);
        }

        CloudParticle p;
        p.position = GrVecAdd(position, offset);
        p.velocity = e->velocity;
        if (!GrRangeIsZero(e->inherit))
            p.velocity = GrVecAdd(p.velocity, GrVecScale(path.Derivative(t), GrRangeDraw(e->inherit) / dt));
        // The offset is not normalised, so particles born farther out leave faster: at distance 2,
        // a radial value of 3 gives a speed of 6.
        if (!GrRangeIsZero(e->radial))
            p.velocity = GrVecAdd(p.velocity, GrVecScale(offset, GrRangeDraw(e->radial)));
        if (!GrRangeIsZero(e->randomSpeed))
            p.velocity = GrVecAdd(p.velocity, GrRandomVector(e->randomSpeed));
        // GrCloudAddEmitter refuses a mass whose minimum is not above 0, which keeps this division
        // finite.
        p.invMass      = 1.0f / GrRangeDraw(e->mass);
        p.age          = 0.0f;
        p.lifetime     = GrRangeDraw(c->m_lifetime);
        // The force is divided by the mass while the acceleration is not: a force of 10 on a mass
        // of 2 adds 5. The sum is stored in the particle, where a collision may change it.
        p.acceleration = GrVecAdd(GrVecScale(c->m_force, p.invMass), c->m_acceleration);
        // One of 16 values, used as the starting entry in kFlat so that flat quads differ in their
        // turn.
        p.variant      = GrEffectRand() & 15;
        c->m_particleArray.Add(p);
        // It has been moving since its birth on the path.
        Step(c, c->m_particleArray.Count() - 1, e->accumulator, lo, hi);
    }
    // The end of this path and its velocity become the start of the next, so successive curves
    // join without a kink.
    e->prevPosition = B;
    e->prevVelocity = u;
}

// Makes room in advance for the particles an emitter can keep alive, at most 128 for each. A
// lifetime of 2 s at a period of 0.1 s gives 20 + 1. The ratio is compared before the cast, so a
// large one cannot overflow the integer.
void ReserveParticles(CGrCloud* c) {
    uint32_t room = c->m_particleArray.Count();
    for (const CloudEmitter& e : c->m_emitters) {
        float ratio = c->MaxLifetime() / e.period;
        room += ratio < 127.0f ? uint32_t(ratio) + 1 : 128;
    }
    if (room > GR_CLOUD_MAX_PARTICLES)
        room = GR_CLOUD_MAX_PARTICLES;
    if (c->m_particleArray.Capacity() < room)
        c->m_particleArray.Reserve(room);
}

// Returns null for an index out of range. The pointer leads into the array itself, so it must not
// be kept across a change in the number of emitters.
CloudEmitter* EmitterAt(CGrCloud* c, uint32_t emitter) {
    return emitter < c->m_emitters.Count() ? &c->m_emitters[emitter] : nullptr;
}

bool Refuse(const char* what) {
    LogMsg(LOG_ERROR, "Particle cloud refused: %s", what);
    return false;
}

struct DepthKey {
    float    depth;
    uint32_t index;
};

// Largest depth first, in place, without recursion: the larger part of each
// partition waits on a stack of 32 ranges, the smaller is sorted next; short
// ranges are finished by insertion.
void SortKeys(DepthKey* p, uint32_t count) {
    struct Span {
        uint32_t lo, hi;
    } stack[32];
    uint32_t top = 0;
    // Needs at least one key, since count - 1 would wrap for 0. SortByDepth gets here only after
    // an insertion pass ran out of moves, which takes two keys or more.
    uint32_t lo = 0, hi = count - 1;
    for (;;) {
        while (lo < hi && hi - lo >= 12) {
            // The middle key serves as pivot, which suits input that is nearly in order. Parked at
            // lo, it also stops the downward scan of j, which has no bound test of its own.
            std::swap(p[lo], p[lo + (hi - lo) / 2]);
            float    pivot = p[lo].depth;
            uint32_t i = lo, j = hi + 1;
            for (;;) {
                // Both scans stop at keys equal to the pivot, so a run of equal depths is split
                // near its middle instead of falling to one side.
                while (++i <= hi && p[i].depth > pivot) {
                }
                while (p[--j].depth < pivot) {
                }
                if (i >= j)
                    break;
                std::swap(p[i], p[j]);
            }
            // Puts the pivot in its final place: the keys before j are at least as large, and
            // those after it at most as large.
            std::swap(p[lo], p[j]);
            uint32_t left = j - lo, right = hi - j;
            if (left > right) {
                ASSERT(top < 32);
                // The larger part waits and the smaller goes next. The range in hand is thus at
                // least halved with each entry, and 32 entries are enough for a 32-bit count.
                stack[top++] = {lo, j - 1};
                lo = j + 1;
            } else {
                if (right >= 2) {
                    ASSERT(top < 32);
                    stack[top++] = {j + 1, hi};
                }
                if (!left)
                    break;
                hi = j - 1;
            }
        }
        if (lo < hi)
            for (uint32_t i = lo + 1; i <= hi; ++i) {
                DepthKey x = p[i];
                uint32_t k = i;
                for (; k > lo && p[k - 1].depth < x.depth; --k)
                    p[k] = p[k - 1];
                p[k] = x;
            }
        if (!top)
            return;
        --top;
        lo = stack[top].lo;
        hi = stack[top].hi;
    }
}

// Insertion with a budget of moves; false, with the keys still a permutation
// of themselves, once the budget is spent.
bool SortKeysByInsertion(DepthKey* p, uint32_t count, uint32_t budget) {
    for (uint32_t i = 1; i < count; ++i) {
        // The strict comparison leaves equal depths in their present order, so such particles do
        // not swap places from frame to frame.
        if (!(p[i - 1].depth < p[i].depth))
            continue;
        DepthKey x = p[i];
        uint32_t k = i;
        for (; k > 0 && p[k - 1].depth < x.depth; --k) {
            // The key in hand goes back into the gap before giving up, or it would be lost and its
            // neighbour doubled. Four keys in rising order need 1 + 2 + 3 = 6 moves, so a budget
            // of 4 ends here.
            if (!budget--) {
                p[k] = x;
                return false;
            }
            p[k] = p[k - 1];
        }
        p[k] = x;
    }
    return true;
}

// The particles reordered by their depth along the axis, largest first. The
// keys are sorted and the particles moved once, through arrays shared by every
// cloud (they only grow). The last sort's order stays in the array and
// particles drift little between frames, so most frames need only a few moves
// by insertion and leave most particles where they are; a budget of one move a
// particle bounds what insertion may cost before the quicksort takes over.
void SortByDepth(TArray<CloudParticle>* particles, const Vec3& axis) {
    static TArray<DepthKey>      keys(64);
    static TArray<CloudParticle> sorted(64);
    const uint32_t               n = particles->Count();
    keys.SetCount(n);
    CloudParticle* p = particles->Ptr();
    DepthKey*      k = keys.Ptr();
    for (uint32_t i = 0; i < n; ++i)
        k[i] = {GrVecDot(p[i].position, axis), i};
    if (!SortKeysByInsertion(k, n, n))
        SortKeys(k, n);
    // Trims the particles already in place at both ends. For the order 0, 2, 1, 3 the range
    // becomes 1 to 3 and two particles are copied. What lies outside is fixed, so the range is a
    // permutation of itself.
    uint32_t first = 0, last = n;
    while (first < last && k[first].index == first)
        ++first;
    while (last > first && k[last - 1].index == last - 1)
        --last;
    if (first == last)
        return;
    sorted.SetCount(n);
    CloudParticle* out = sorted.Ptr();
    for (uint32_t i = first; i < last; ++i)
        out[i] = p[k[i].index];
    // The copy goes through a second array because writing in place would overwrite particles that
    // are still to be read. CloudParticle must stay plain data for memcpy.
    std::memcpy(p + first, out + first, sizeof(CloudParticle) * (last - first));
}

// Corner offsets of a flat quad: 0.5 (cos, sin) of -m pi / 8.
constexpr float kFlat[16][2] = {
    {0.5f, 0.0f},           {0.461940f, -0.191342f}, {0.353553f, -0.353553f}, {0.191342f, -0.461940f},
    {0.0f, -0.5f},          {-0.191342f, -0.461940f}, {-0.353553f, -0.353553f}, {-0.461940f, -0.191342f},
    {-0.5f, 0.0f},          {-0.461940f, 0.191342f}, {-0.353553f, 0.353553f}, {-0.191342f, 0.461940f},
    {0.0f, 0.5f},           {0.191342f, 0.461940f},  {0.353553f, 0.353553f},  {0.461940f, 0.191342f},
};

// The rotation of C undone: C's 3x3 part transposed.
Vec3 Unrotate(const GrMatrix& c, const Vec3& v) {
    // A transpose undoes a matrix only when it is a pure rotation. Here it turns offsets given
    // along the view's axes into world offsets.
    return {c.m[0][0] * v.x + c.m[1][0] * v.y + c.m[2][0] * v.z,
            c.m[0][1] * v.x + c.m[1][1] * v.y + c.m[2][1] * v.z,
            c.m[0][2] * v.x + c.m[1][2] * v.y + c.m[2][2] * v.z};
}

// Rounds to a whole number in 64 bits, which leaves room to add the start frame. Negative values
// and NaN give 0, and large ones are capped because converting a float beyond the integer's range
// is undefined.
uint64_t RoundWide(float v) {
    return v > 0.0f ? (v < 1e18f ? uint64_t(std::round(v)) : uint64_t(1e18)) : 0;
}

}  // namespace

// Hands back the previous function so that a caller can restore it. Null selects the default.
GrCloudSurfaceProc GrCloudSetSurfaceProc(GrCloudSurfaceProc proc) {
    GrCloudSurfaceProc previous = s_surface;
    s_surface                   = proc ? proc : IGrModelGetSurfaceVertices;
    return previous;
}

uint32_t GrCloudGetParticleCounter() {
    return GrPerfGetCounter(GR_COUNTER_PARTICLES, GR_PERIOD_RUNNING) +
           GrPerfGetCounter(GR_COUNTER_PARTICLES, GR_PERIOD_CURRENT);
}

// The cloud holds one reference to each emitter's model and one to the rebirth cloud, and it owns
// the flipbook outright.
CGrCloud::~CGrCloud() {
    for (CloudEmitter& e : m_emitters)
        Release(e.model);
    Release(m_rebirthCloud);
    delete m_flipbook;
}

void CGrCloud::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                              uint16_t* indices, const GrMatrix* transforms, const CIGrIdObject* frustum,
                              uint32_t* converted, uint32_t drawFlags) {
    // The caller must size its buffers for the current particle count: four vertices and six
    // indices a particle for quads, or three vertices and no indices for triangles.
    const bool     quads = m_flags & GR_CLOUD_QUAD_GEOMETRY;
    const uint32_t count = m_particleArray.Count();
    ASSERTMSG(fvf == CloudVertex::Fvf, "vertexFvf == CloudVertex::Fvf");
    ASSERTMSG(vertexCount == (quads ? 4 : 3) * count,
              "vertexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 * m_particleArray.Count() : 3 * "
              "m_particleArray.Count())");
    ASSERTMSG(indexCount == (quads ? 6 * count : 0),
              "indexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particleArray.Count() : 0)");
    *converted = 1;

    const GrMatrix& W = transforms[0];
    GrMatrix        C;
    GrEffectGetView(frustum, &C);
    if ((drawFlags & GR_DRAW_SORT_MASK) && count >= 2) {
        Vec3 third = Row(C, 2);
        // The view's third row is carried into the cloud's own space, so depth takes one dot
        // product with the stored position. The translations are left out because they add the
        // same amount to every depth.
        Vec3 axis  = {W.m[0][0] * third.x + W.m[1][0] * third.y + W.m[2][0] * third.z,
                      W.m[0][1] * third.x + W.m[1][1] * third.y + W.m[2][1] * third.z,
                      W.m[0][2] * third.x + W.m[1][2] * third.y + W.m[2][2] * third.z};
        SortByDepth(&m_particleArray, axis);
    }

    // The length of the first row stands for the scale of the whole matrix, so a uniform scale is
    // expected.
    const float s      = GrFastLength(GrVecDot(Row(W, 0), Row(W, 0)));
    const float h      = 0.5f * s;
    const Vec3  quad[4] = {Unrotate(C, {-h, h, 0}), Unrotate(C, {h, h, 0}), Unrotate(C, {h, -h, 0}),
                           Unrotate(C, {-h, -h, 0})};
    // The triangle just encloses the unit square of the quad. At height 0.5 its sides are at x =
    // -0.5 and 0.5, where the coordinates below come to u = 0 and 1 and v = 0; at height -0.5, v
    // is 1. The rest of the triangle has coordinates outside 0 to 1.
    const Vec3  tri[3]  = {Unrotate(C, {0, 1.5f * s, 0}), Unrotate(C, {s, -0.5f * s, 0}),
                           Unrotate(C, {-s, -0.5f * s, 0})};
    static constexpr float kQuadUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static constexpr float kTriUv[3][2]  = {{0.5f, -1}, {1.5f, 1}, {-0.5f, 1}};

    auto*                pv         = static_cast<CloudVertex*>(vertices);
    const CloudParticle* particles  = m_particleArray.Ptr();
    const ColorArgb*     colors     = m_colorRamp.Ptr();
    // GrCloudCreate adds one colour and the setters keep at least one, so this does not wrap.
    const uint32_t       lastColor  = m_colorRamp.Count() - 1;
    const float*         scales     = m_scaleRamp.Ptr();
    const uint32_t       scaleCount = m_scaleRamp.Count();
    for (uint32_t k = 0; k < count; ++k) {
        const CloudParticle& p  = particles[k];
        // Rounded half up; ages and rates are never negative.
        float    at = p.age * m_rampRate + 0.5f;
        // Compared as a float before the cast, so a great age ends on the last entry. At 10
        // samples a second, an age of 0.26 gives 2.6 + 0.5 = 3.1, so entry 3. A rate of 0 gives
        // entry 0.
        uint32_t i  = at < float(lastColor) ? uint32_t(at) : lastColor;
        float    size = m_defaultSize;
        if (scaleCount)
            size = scales[i < scaleCount ? i : scaleCount - 1];
        ColorArgb color = colors[i];
        if (drawFlags & GR_DRAW_HALF_COLOR)
            color = GrEffectHalve(color);
        Vec3 w = GrMatrixTransformPoint(W, &p.position.x);

        if (quads) {
            const float* uv = &kQuadUv[0][0];
            if (m_flipbook) {
                // The remainder keeps the index inside the table, which holds eight floats for
                // each frame.
                uint64_t frame = (RoundWide(m_flipbook->fps * p.age) + m_flipbook->start) % m_flipbook->frames;
                uv             = &m_flipbook->uv[uint32_t(frame) * 8];
            }
            for (int c = 0; c < 4; ++c) {
                Vec3 o = quad[c];
                if (m_flags & GR_CLOUD_FLAT_QUADS) {
                    // Corners are four entries, or a quarter turn, apart, and the variant turns
                    // the whole quad in steps of 22.5 degrees. The offset lies in the world's xy
                    // plane and does not follow the view.
                    const float* t = kFlat[(p.variant + 4 * c) & 15];
                    o              = {s * t[0], s * t[1], 0.0f};
                }
                Vec3 v = GrVecAdd(w, GrVecScale(o, size));
                *pv++  = {v.x, v.y, v.z, color, uv[2 * c], uv[2 * c + 1]};
            }
            uint16_t  b  = uint16_t(4 * k);
            uint16_t* pi = indices + 6 * k;
            // Two triangles, 0 1 3 and 3 1 2, that share the diagonal from corner 1 to corner 3
            // and wind the same way.
            pi[0]        = b;
            pi[1]        = uint16_t(b + 1);
            pi[2]        = uint16_t(b + 3);
            pi[3]        = uint16_t(b + 3);
            pi[4]        = uint16_t(b + 1);
            pi[5]        = uint16_t(b + 2);
        } else {
            for (int c = 0; c < 3; ++c) {
                Vec3 v = GrVecAdd(w, GrVecScale(tri[c], size));
                *pv++  = {v.x, v.y, v.z, color, kTriUv[c][0], kTriUv[c][1]};
            }
        }
    }
}

CGrCloud* GrCloudFromHandle(HGrCloud cloud) {
    return GrEffectFromHandle<CGrCloud>(cloud);
}

HGrCloud GrCloudCreate(uint32_t transformIndex, float size, const Vec3* force, const Vec3* acceleration,
                       float drag, const float lifetime[2], float rebirthProbability,
                       HGrCloud rebirthCloud, uint32_t flags) {
    CGrCloud* rebirth = GrCloudFromHandle(rebirthCloud);
    GrRange   life;
    // Written as negated range tests so that NaN is refused too. The force, acceleration and
    // lifetime pointers are read without a test and must not be null.
    if (!GrEffectValueOk(size) || !GrEffectVecOk(*force) || !GrEffectVecOk(*acceleration) ||
        !GrEffectValueOk(drag) || !(rebirthProbability >= 0.0f && rebirthProbability <= 1.0f)) {
        LogMsg(LOG_ERROR, "Particle cloud refused: size %g, drag %g, rebirth probability %g",
               double(size), double(drag), double(rebirthProbability));
        return nullptr;
    }
    if (!GrRangeFromMinMax(&life, lifetime, "particle lifetime"))
        return nullptr;
    // A lifetime above 0 is relied on later, when the ramp setters divide by the longest one.
    if (!(life.min > 0.0f)) {
        Refuse("a particle lifetime not above 0");
        return nullptr;
    }
    if (!rebirth && rebirthProbability != 0.0f) {
        Refuse("a rebirth probability without a rebirth cloud");
        return nullptr;
    }
    auto* c                 = new CGrCloud(transformIndex);
    c->m_force              = *force;
    c->m_acceleration       = *acceleration;
    c->m_drag               = drag;
    c->m_lifetime           = life;
    c->m_rebirthProbability = rebirth ? MathRoundUnsigned(rebirthProbability * 32767.0f) : 0;
    c->m_rebirthCloud       = rebirth;
    // Flat quads are a form of quad, so the flag brings in the quad geometry that OutputVertices
    // tests for.
    c->m_flags              = (flags & GR_CLOUD_FLAT_QUADS) ? flags | GR_CLOUD_QUAD_GEOMETRY : flags;
    // An opaque white entry, so there is a colour to read before a ramp is set.
    c->m_colorRamp.Add(0xFFFFFFFF);
    c->m_defaultSize = size;
    AddRef(rebirth);
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    return reinterpret_cast<HGrCloud>(HandleCreate(c, "HGrCloud", GR_GEOMETRY_KEY, nullptr, nullptr));
}

uint32_t GrCloudAddEmitter(HGrCloud cloud, uint32_t shape, float period, const float size[2],
                           const Vec3* velocity, const float inherit[2], const float radial[2],
                           const float randomSpeed[2], const float mass[2]) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    if (!c)
        return uint32_t(-1);
    // Built apart from the cloud and added only once the checks have passed. The result is the
    // emitter's index, or uint32_t(-1) on refusal.
    CloudEmitter e;
    if (shape > GR_CLOUD_SPHERE) {
        LogMsg(LOG_ERROR, "Particle cloud refused: emitter shape %u", shape);
        return uint32_t(-1);
    }
    if (!(period >= GR_CLOUD_MIN_PERIOD) || !GrEffectValueOk(period)) {
        LogMsg(LOG_ERROR, "Particle cloud refused: emitter period %g", double(period));
        return uint32_t(-1);
    }
    if (!GrEffectVecOk(*velocity) || !GrRangeFromMinMax(&e.size, size, "emitter size") ||
        !GrRangeFromMinMax(&e.inherit, inherit, "inherited velocity") ||
        !GrRangeFromMinMax(&e.radial, radial, "radial velocity") ||
        !GrRangeFromMinMax(&e.randomSpeed, randomSpeed, "random speed") ||
        !GrRangeFromMinMax(&e.mass, mass, "particle mass"))
        return uint32_t(-1);
    if (!(e.mass.min > 0.0f)) {
        Refuse("a particle mass not above 0");
        return uint32_t(-1);
    }
    e.shape       = shape;
    // Starts with a full period saved, so the first step with a positive dt does not have to wait
    // before emitting.
    e.accumulator = period;
    e.period      = period;
    e.velocity    = *velocity;
    GrMatrixIdentity(&e.transform);
    c->m_emitters.Add(std::move(e));
    ReserveParticles(c);
    return c->m_emitters.Count() - 1;
}

void GrCloudSetEmitterModel(HGrCloud cloud, uint32_t emitter, const void* model, uint32_t submodelCount,
                            const uint32_t* submodels) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    if (!c)
        return;
    CloudEmitter* e = EmitterAt(c, emitter);
    if (!e)
        return;
    HandleObject* object = nullptr;
    if (model) {
        object = GrIdDerefHandle(static_cast<const HandleRec*>(model), kModelKey, DDI_ID_MODEL);
    }
    // The list is needed even when a null model is passed to detach the current one. The test
    // comes before the changes, so a refusal keeps the old model.
    if (!submodelCount || !submodels) {
        Refuse("a surface emitter without submodels");
        return;
    }
    Release(e->model);
    e->model = object;
    AddRef(object);
    e->submodels.SetCount(submodelCount);
    for (uint32_t k = 0; k < submodelCount; ++k)
        e->submodels[k] = submodels[k];
}

void GrCloudSetEmitterTransformMatrix(HGrCloud cloud, uint32_t emitter, const GrMatrix& transform) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    if (!c)
        return;
    CloudEmitter* e = EmitterAt(c, emitter);
    if (!e)
        return;
    for (const auto& row : transform.m)
        for (float v : row)
            if (!GrEffectValueOk(v)) {
                LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Particle cloud: emitter transform refused (%g)",
                            double(v));
                return;
            }
    e->transform = transform;
    // Until the first update the start of the path follows the transform. Otherwise the first
    // births would be strung out from the previous position to the place where the emitter was
    // put.
    if (!c->m_updated)
        e->prevPosition = Translation(transform);
}

void GrCloudSetEmitterTransform(HGrCloud cloud, uint32_t emitter) {
    GrCloudSetEmitterTransformMatrix(cloud, emitter, *GrTransGetMatrix(GR_TRANSFORM_WORLD));
}

void GrCloudSetColorRamp(HGrCloud cloud, uint32_t keyCount, const float* times, const ColorArgb* colors) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    if (!c || !GrRampKeysOk(keyCount, times, colors, "particle colour"))
        return;
    // One colour needs no sampling: with a rate of 0, every age reads entry 0. This is not
    // possible beside a scale ramp, which needs the shared rate.
    if (keyCount == 1 && !c->m_scaleRamp.Count()) {
        c->m_colorRamp.SetCount(1);
        c->m_colorRamp[0] = colors[0];
        c->m_rampRate     = 0.0f;
        return;
    }
    uint32_t n    = GrRampSampleCount(c->MaxLifetime(), GR_CLOUD_RAMP_SAMPLES);
    // n samples span n - 1 intervals, so the last one falls on the longest lifetime: 61 samples
    // over 2 s give a rate of 30.
    c->m_rampRate = float(n - 1) / c->MaxLifetime();
    c->m_colorRamp.SetCount(n);
    GrRampSampleColors(keyCount, times, colors, n, c->m_rampRate, c->m_colorRamp.Ptr());
}

void GrCloudSetScaleRamp(HGrCloud cloud, uint32_t keyCount, const float* times, const float* scales) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    if (!c || !GrRampKeysOk(keyCount, times, scales, "particle scale"))
        return;
    for (uint32_t k = 0; k < keyCount; ++k)
        if (!GrEffectValueOk(scales[k])) {
            Refuse("a scale ramp key out of bounds");
            return;
        }
    // A single key turns the ramp off and becomes the fixed size. The rate is left alone because
    // the colour ramp may still use it.
    if (keyCount == 1) {
        c->m_scaleRamp.SetCount(0);
        c->m_defaultSize = scales[0];
        return;
    }
    uint32_t n    = GrRampSampleCount(c->MaxLifetime(), GR_CLOUD_RAMP_SAMPLES);
    c->m_rampRate = float(n - 1) / c->MaxLifetime();
    c->m_scaleRamp.SetCount(n);
    GrRampSampleFloats(keyCount, times, scales, n, c->m_rampRate, c->m_scaleRamp.Ptr());
    // Both ramps are read with the same index, so a colour ramp of another length is refilled with
    // its first colour at the new length.
    if (c->m_colorRamp.Count() != n) {
        ColorArgb first = c->m_colorRamp[0];
        c->m_colorRamp.SetCount(n);
        for (ColorArgb& color : c->m_colorRamp)
            color = first;
    }
    float largest = 0.0f;
    for (uint32_t k = 0; k < keyCount; ++k)
        largest = scales[k] > largest ? scales[k] : largest;
    // With a ramp present this size is no longer drawn. It feeds the margin of the bound in
    // GrCloudUpdate, which must cover the largest particle.
    c->m_defaultSize = largest;
}

void GrCloudSetFlipbook(HGrCloud cloud, uint32_t across, uint32_t down, uint32_t start, uint32_t frames,
                        float fps) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    if (!c)
        return;
    if (!across || !down || !frames || frames > GR_CLOUD_MAX_FRAMES || !(fps >= 0.0f) ||
        !GrEffectValueOk(fps)) {
        LogMsg(LOG_ERROR, "Particle cloud refused: flipbook of %u x %u cells, %u frames at %g per second",
               across, down, frames, double(fps));
        return;
    }
    if (!c->m_flipbook)
        c->m_flipbook = new CloudFlipbook;
    CloudFlipbook* f = c->m_flipbook;
    f->across        = across;
    f->down          = down;
    f->start         = start;
    f->frames        = frames;
    f->fps           = fps;
    // A cell's coordinates belong to four corners, so a flipbook forces quads.
    c->m_flags |= GR_CLOUD_QUAD_GEOMETRY;
    f->uv.SetCount(8 * frames);
    float du = 1.0f / float(across), dv = 1.0f / float(down);
    for (uint32_t i = 0; i < frames; ++i) {
        // Cells are counted along the rows. With 4 across and 2 down, cell 5 is in column 1 of row
        // 1, so U = 0.25 and V = 0.5. The pairs follow the corner order of the quads in
        // OutputVertices.
        uint32_t cell = start + i;
        float    U    = float(cell % across) / float(across);
        float    V    = float(cell / across) / float(down);
        float*   uv   = &f->uv[8 * i];
        float    pairs[8] = {U, V, U + du, V, U + du, V + dv, U, V + dv};
        for (int k = 0; k < 8; ++k)
            uv[k] = pairs[k];
    }
}

void GrCloudSetObstacles(HGrCloud cloud, uint32_t count, const float* planes, const uint32_t* types,
                         const float* coefficients) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    if (!c)
        return;
    // The whole list is checked before anything is copied, so one bad plane leaves the old
    // obstacles in force. A count of 0 removes them.
    for (uint32_t k = 0; k < count; ++k) {
        bool ok = types[k] <= GR_CLOUD_KILL && GrEffectValueOk(coefficients[k]);
        for (int j = 0; j < 4; ++j)
            ok = ok && GrEffectValueOk(planes[4 * k + j]);
        if (!ok) {
            LogMsg(LOG_ERROR, "Particle cloud refused: obstacle %u of type %u", k, types[k]);
            return;
        }
    }
    c->m_obstacles.SetCount(count);
    for (uint32_t k = 0; k < count; ++k) {
        CloudObstacle& o = c->m_obstacles[k];
        for (int j = 0; j < 4; ++j)
            o.plane[j] = planes[4 * k + j];
        o.type        = types[k];
        o.coefficient = coefficients[k];
    }
}

uint32_t GrCloudUpdate(HGrCloud cloud, float dt, const Vec3*, uint32_t emitterCount, const uint32_t* enabled) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    if (!c)
        return 0;
    c->m_updated = 1;
    IGrPerfAddCounter(GR_COUNTER_PARTICLES, c->m_particleArray.Count());
    // A zero step changes no particle and would be a divisor in Emit. The return value still tells
    // whether particles are alive.
    if (dt == 0.0f)
        return c->m_particleArray.Count() ? 1 : 0;
    if (!(dt > 0.0f) || !GrEffectValueOk(dt)) {
        LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Particle cloud: update refused, elapsed %g", double(dt));
        return c->m_particleArray.Count() ? 1 : 0;
    }
    Vec3 lo = {kInf, kInf, kInf}, hi = {-kInf, -kInf, -kInf};
    // The living particles go first. Emit advances its newborns itself, so the other order would
    // move them twice.
    Step(c, 0, dt, &lo, &hi);
    // The shorter count wins: emitters without an entry in enabled do not emit, and surplus
    // entries are ignored.
    uint32_t n = emitterCount < c->m_emitters.Count() ? emitterCount : c->m_emitters.Count();
    for (uint32_t i = n; i-- > 0;)
        if (enabled[i])
            Emit(c, &c->m_emitters[i], dt, &lo, &hi);
    bool inside = true;
    // In a cloud that had no particles and gained none, the corners are still infinite. They fail
    // this test, and the bound is cleared.
    for (float v : {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z})
        inside = inside && std::fabs(v) < GR_DYNASET_BOX_LIMIT;
    if (inside) {
        // The top of a particle's triangle lies 1.5 times its size from the centre, the farthest
        // of its corners.
        float m = 1.5f * c->m_defaultSize;
        CIGrDynasetSetBoundFromBox(c, GrVecSub(lo, {m, m, m}), GrVecAdd(hi, {m, m, m}));
    } else {
        CIGrDynasetClearBound(c);
    }
    return c->m_particleArray.Count() ? 1 : 0;
}

// Ends emission but lets the living particles run on. The result is the longest time one of them
// has left, 0 for none, so a caller knows how long to keep updating. Emitter indices handed out
// before are no longer valid.
float GrCloudStopEmitters(HGrCloud cloud) {
    CGrCloud* c = GrCloudFromHandle(cloud);
    if (!c)
        return 0.0f;
    for (CloudEmitter& e : c->m_emitters) {
        Release(e.model);
        e.model = nullptr;
    }
    c->m_emitters.SetCount(0);
    float longest = 0.0f;
    for (const CloudParticle& p : c->m_particleArray)
        longest = p.lifetime - p.age > longest ? p.lifetime - p.age : longest;
    return longest;
}
