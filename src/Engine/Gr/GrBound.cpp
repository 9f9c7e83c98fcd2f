/*
 * Builds bounds from a box, points or spheres and answers visibility, overlap and ray questions
 * about them. The builders first find the extremes per axis, then derive the centre and half
 * sizes, and last the sphere radius around that same centre. Input that is not finite, or whose
 * squared size overflows a float, ends in a logged, cleared bound instead of a failed assertion.
 * The queries only read a finished bound: the ray tests use the sphere alone, the box overlap uses
 * the box alone, and the frustum cull tries the sphere first and the box where the sphere leaves
 * doubt.
 */
#include "Engine/Gr/GrBound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"

namespace {

bool IsFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float LengthSq(const Vec3& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// One axis within the radius plus the tolerance is enough. A cleared bound passes as well, since 0
// + 1 >= 0.
void AssertInvariant(const GrBound& b) {
    float r = b.m_sphereRadius + GR_BOUND_TOLERANCE;
    ASSERTMSG(r >= b.m_boxExtent.x || r >= b.m_boxExtent.y || r >= b.m_boxExtent.z,
              "(m_sphereRadius + TOLERANCE >= m_boxExtent.x) || (m_sphereRadius + TOLERANCE >= "
              "m_boxExtent.y) || (m_sphereRadius + TOLERANCE >= m_boxExtent.z)");
}

// Geometry from model files and emitters reaches here: a coordinate that cannot be
// measured clears the bound rather than failing the invariant.
bool Rejected(GrBound* bound, const char* what) {
    // The result is constantly true, so a caller can return its negation to report failure in one
    // statement.
    LogMsg(LOG_ERROR, "GrBound: %s is not finite; the bound is cleared\n", what);
    GrBoundClear(bound);
    return true;
}

// Sets only the centre and the half sizes; the caller must set the radius afterwards. Swapping the
// corners per axis keeps the half sizes from going negative, which the box tests of the cull and
// the overlap rely on.
void SetBox(GrBound* bound, Vec3 min, Vec3 max) {
    auto order = [](float& lo, float& hi) {
        if (lo > hi) {
            float t = lo;
            lo      = hi;
            hi      = t;
        }
    };
    order(min.x, max.x);
    order(min.y, max.y);
    order(min.z, max.z);
    bound->m_center    = {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
    bound->m_boxExtent = {(max.x - min.x) / 2, (max.y - min.y) / 2, (max.z - min.z) / 2};
}

// The box and the sphere through its corners; false (and the bound cleared)
// when the box is too large to measure.
bool SetBoxSphere(GrBound* bound, const Vec3& min, const Vec3& max, const char* what) {
    SetBox(bound, min, max);
    // Finite corners can still overflow here: a half size of 1e20 squares to 1e40, beyond the
    // float range.
    float q = LengthSq(bound->m_boxExtent);
    if (!std::isfinite(q))
        return !Rejected(bound, what);
    bound->m_sphereRadius = GrFastLength(q);
    return true;
}

float Dot(const float p[4], const Vec3& v) {
    return p[0] * v.x + p[1] * v.y + p[2] * v.z + p[3];
}

}  // namespace

void GrBoundClear(GrBound* bound) {
    *bound = {};
}

void GrBoundFromBox(GrBound* bound, const Vec3& min, const Vec3& max) {
    if (!IsFinite(min) || !IsFinite(max)) {
        Rejected(bound, "a box corner");
        return;
    }
    if (SetBoxSphere(bound, min, max, "the box's size"))
        AssertInvariant(*bound);
}

void GrBoundFromPoints(GrBound* bound, uint32_t count, const void* first, uint32_t stride) {
    if (!count) {
        GrBoundClear(bound);
        return;
    }
    // The points may sit inside larger vertices, stride bytes apart; copying the bytes out needs
    // no alignment of the source.
    auto point = [&](uint32_t i) {
        Vec3 p;
        std::memcpy(&p, static_cast<const uint8_t*>(first) + size_t(i) * stride, sizeof(p));
        return p;
    };
    Vec3 min = point(0), max = min;
    // Starts at 0 although point 0 seeded the extremes, so that it too passes the finite check.
    for (uint32_t i = 0; i < count; ++i) {
        Vec3 p = point(i);
        if (!IsFinite(p)) {
            Rejected(bound, "a point");
            return;
        }
        // Finite points: plain comparisons give fmin's and fmax's answers and
        // stay inline (models' vertex runs pass through here at every build).
        min = {p.x < min.x ? p.x : min.x, p.y < min.y ? p.y : min.y, p.z < min.z ? p.z : min.z};
        max = {p.x > max.x ? p.x : max.x, p.y > max.y ? p.y : max.y, p.z > max.z ? p.z : max.z};
    }
    SetBox(bound, min, max);
    // The radius comes from the points and not from the box corners, which can give a tighter
    // sphere: the six points one unit out along each axis have half sizes of 1 and a radius of
    // about 1, while the corners would give about 1.73.
    float farthest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Vec3 d;
        MathSub3(&d, point(i), bound->m_center);
        float q = LengthSq(d);
        if (q > farthest)
            farthest = q;
    }
    if (!std::isfinite(farthest) || !std::isfinite(LengthSq(bound->m_boxExtent))) {
        Rejected(bound, "the points' spread");
        return;
    }
    bound->m_sphereRadius = GrFastLength(farthest);
    AssertInvariant(*bound);
}

// Boxes each sphere, merges the boxes, and puts the sphere through the corners of the result, so
// the radius may exceed what the input spheres need.
void GrBoundFromSpheres(GrBound* bound, uint32_t count, const float* spheres) {
    ASSERT(count);
    Vec3 min = {}, max = {};
    for (uint32_t i = 0; i < count; ++i) {
        const float* s = spheres + 4 * size_t(i);
        Vec3         c = {s[0], s[1], s[2]};
        if (!IsFinite(c) || !std::isfinite(s[3])) {
            Rejected(bound, "a sphere");
            return;
        }
        Vec3 lo = {c.x - s[3], c.y - s[3], c.z - s[3]}, hi = {c.x + s[3], c.y + s[3], c.z + s[3]};
        if (i == 0) {
            min = lo, max = hi;
            continue;
        }
        min = {std::fmin(min.x, lo.x), std::fmin(min.y, lo.y), std::fmin(min.z, lo.z)};
        max = {std::fmax(max.x, hi.x), std::fmax(max.y, hi.y), std::fmax(max.z, hi.z)};
    }
    if (!SetBoxSphere(bound, min, max, "the spheres' size"))
        return;
    float r = bound->m_sphereRadius + GR_BOUND_TOLERANCE;
    // A bound that breaks the invariant is cleared here, where the other builders assert.
    if (!(r >= bound->m_boxExtent.x || r >= bound->m_boxExtent.y || r >= bound->m_boxExtent.z))
        GrBoundClear(bound);
}

float GrBoundPlaneDistance(const GrBound& bound, const float plane[4]) {
    return Dot(plane, bound.m_center);
}

bool GrBoundOverlapsBox(const GrBound& bound, const Vec3& min, const Vec3& max) {
    const float c[3] = {bound.m_center.x, bound.m_center.y, bound.m_center.z};
    const float e[3] = {bound.m_boxExtent.x, bound.m_boxExtent.y, bound.m_boxExtent.z};
    const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
    // A flat bound (a quad, a floor) has no volume to share: on its flat
    // axis it overlaps when it lies strictly inside the box, or no omni light
    // would ever reach it.
    for (int i = 0; i < 3; ++i) {
        // Both comparisons are strict. With centre 5 and half size 0 in a box from 0 to 10, the
        // first form would ask 5 < 5 and fail, hence the separate flat case.
        const bool overlaps = e[i] > 0 ? std::fmax(c[i] - e[i], lo[i]) < std::fmin(c[i] + e[i], hi[i])
                                       : lo[i] < c[i] && c[i] < hi[i];
        if (!overlaps)
            return false;
    }
    return true;
}

namespace {

// t along the ray to the point nearest the centre (0 behind the origin) and
// that point's squared distance from the centre.
float Closest(const GrBound& b, const Vec3& origin, const Vec3& dir, float* distSq) {
    Vec3 toCenter;
    MathSub3(&toCenter, b.m_center, origin);
    // The projection is a distance only for a direction of unit length.
    float t = toCenter.x * dir.x + toCenter.y * dir.y + toCenter.z * dir.z;
    if (!(t > 0))
        t = 0;
    Vec3 p = {origin.x + t * dir.x, origin.y + t * dir.y, origin.z + t * dir.z};
    Vec3 d;
    MathSub3(&d, p, b.m_center);
    *distSq = LengthSq(d);
    return t;
}

}  // namespace

// Steps back from the nearest point by half the chord. For a ray from the origin along x, a centre
// at (10, 4, 0) and radius 5: t is 10, the squared distance 16, and the entry about 10 - 3 = 7.
float GrBoundRayEntry(const GrBound& bound, const Vec3& origin, const Vec3& direction) {
    float dSq;
    float t  = Closest(bound, origin, direction, &dSq);
    float rr = bound.m_sphereRadius * bound.m_sphereRadius;
    if (dSq > rr)
        return std::numeric_limits<float>::infinity();
    float entry = t - GrFastLength(rr - dSq);
    // Negative when the origin lies inside the sphere, which counts as distance 0.
    return entry > 0 ? entry : 0.0f;
}

bool GrBoundHitsRay(const GrBound& bound, const Vec3& origin, const Vec3& direction, float spread) {
    float dSq;
    float t = Closest(bound, origin, direction, &dSq);
    // At t = 10 a spread of 0.1 widens the reach by 1. Behind the origin t is 0, so only a sphere
    // that holds the origin hits.
    return t * spread + bound.m_sphereRadius >= GrFastLength(dSq);
}

// Goes from cheap to costly: sphere against planes, box corners against the doubtful planes, then
// occluders. The fade is zeroed first so that each early return leaves it at 0. Plane normals must
// have unit length, because distances are compared with the radius.
bool GrBoundCull(const GrBound& bound, const float planes[GR_BOUND_FRUSTUM_PLANES][4], float fadeDepth,
                 uint32_t occluderCount, const float* occluders, float* fade) {
    *fade            = 0;
    const float r    = bound.m_sphereRadius;
    const Vec3& e    = bound.m_boxExtent;
    const float minBoxDist = std::fmin(e.x, std::fmin(e.y, e.z));
    ASSERTMSG(minBoxDist <= r, "minBoxDist <= m_sphereRadius");

    uint32_t boxTests = 0;
    float    o        = GrBoundPlaneDistance(bound, planes[4]);
    if (o > r || o < -r - fadeDepth)
        return false;
    // Along a unit normal the box reaches at least its smallest half size, so a centre no farther
    // out than that has a corner inside and needs no corner test.
    if (o > minBoxDist)
        boxTests |= 1u << 4;
    // A side plane's opposite is tested only when the sphere is wholly inside the side.
    for (int side = 0; side < 2; ++side) {
        // Planes 0 and 2 form one pair, 1 and 3 the other. Skipping the opposite of a straddled
        // side can only keep a bound, not cull a visible one.
        float v = GrBoundPlaneDistance(bound, planes[side]);
        if (v > r)
            return false;
        if (v < -r) {
            float w = GrBoundPlaneDistance(bound, planes[side + 2]);
            if (w > r)
                return false;
            if (w > minBoxDist)
                boxTests |= 1u << (side + 2);
        } else if (v > minBoxDist) {
            boxTests |= 1u << side;
        }
    }
    for (uint32_t i = 0; i < GR_BOUND_FRUSTUM_PLANES; ++i) {
        if (!(boxTests & (1u << i)))
            continue;
        const float* p = planes[i];
        // The corner deepest inside the plane.
        Vec3 corner = {bound.m_center.x + (p[0] > 0 ? -e.x : e.x),
                       bound.m_center.y + (p[1] > 0 ? -e.y : e.y),
                       bound.m_center.z + (p[2] > 0 ? -e.z : e.z)};
        // If even this corner is outside, the whole box is.
        if (Dot(p, corner) > 0)
            return false;
    }
    for (uint32_t k = 0; k < occluderCount; ++k) {
        // An occluder is 20 floats, five planes of four; the sphere must lie fully inside each to
        // be hidden.
        const float* occ    = occluders + 20 * size_t(k);
        bool         hidden = true;
        for (int i = 0; i < 5 && hidden; ++i)
            hidden = GrBoundPlaneDistance(bound, occ + 4 * i) <= -r;
        if (hidden)
            return false;
    }
    constexpr float FLOOR = 0x1p-10f;
    // Linear in the depth distance: with radius 10 and fade depth 100, o = 10 gives 1 and o = -90
    // gives 1/1024. A fade depth of 0 with o equal to r divides 0 by 0, and the NaN becomes the
    // floor.
    float           f     = (o + fadeDepth - r) * (1.0f - FLOOR) / fadeDepth + FLOOR;
    *fade                 = std::isnan(f) ? FLOOR : f;
    return true;
}

// Reach is the largest distance in the xy plane from the point to a sphere's far edge; the depth
// range spans the spheres along z.
void GrBoundModelsExtent(uint32_t count, const HGrModel models[], const Vec3& point, float* reach,
                         float depthRange[2]) {
    *reach        = 0;
    // Without a sphere of nonzero radius the range stays inverted, +infinity to -infinity, and the
    // reach 0.
    depthRange[0] = std::numeric_limits<float>::infinity();
    depthRange[1] = -std::numeric_limits<float>::infinity();
    for (uint32_t m = 0; m < count; ++m) {
        uint32_t        n       = 0;
        const GrSphere* spheres = GrModelGetWorldSpheres(models[m], &n);
        for (uint32_t i = 0; i < n; ++i) {
            const GrSphere& s = spheres[i];
            if (s.radius == 0)
                continue;
            const float dx = s.x - point.x, dy = s.y - point.y;
            float       horizontal = dx * dx + dy * dy;
            MathFastSqrt(&horizontal);
            *reach        = std::max(*reach, horizontal + s.radius);
            depthRange[0] = std::min(depthRange[0], s.z - s.radius);
            depthRange[1] = std::max(depthRange[1], s.z + s.radius);
        }
    }
}
