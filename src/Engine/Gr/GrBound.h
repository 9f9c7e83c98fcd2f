// GrBound: a box and a sphere around one centre. The sphere answers the cheap
// questions (wholly inside or outside a plane, near a ray); the box sharpens
// the answer where the sphere straddles a plane. Lengths use the table square
// root, whose error the TOLERANCE of the invariant absorbs.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"

struct GrBound {
    Vec3  m_center;
    float m_sphereRadius;
    Vec3  m_boxExtent;  // half sizes
};
static_assert(sizeof(GrBound) == 28);

// The sphere encloses the box up to this much on at least one axis.
constexpr float GR_BOUND_TOLERANCE = 1.0f;

// A frustum for culling: planes 0..3 the sides, 4 the depth plane; a point is
// outside a plane (a, b, c, d) when a x + b y + c z + d > 0.
constexpr uint32_t GR_BOUND_FRUSTUM_PLANES = 5;

void GrBoundClear(GrBound* bound);
// Corners are ordered per axis first; a corner that is not finite (or too large
// to measure) gives the cleared bound and one log line.
void GrBoundFromBox(GrBound* bound, const Vec3& min, const Vec3& max);
// The box of the points and the largest distance of a point from its centre.
void GrBoundFromPoints(GrBound* bound, uint32_t count, const void* first, uint32_t stride);
// spheres: x, y, z, r each; count must not be 0.
void GrBoundFromSpheres(GrBound* bound, uint32_t count, const float* spheres);

float GrBoundPlaneDistance(const GrBound& bound, const float plane[4]);
// Overlap with positive volume: touching boxes do not overlap. On an axis
// where the bound is flat it must lie strictly inside the box.
bool GrBoundOverlapsBox(const GrBound& bound, const Vec3& min, const Vec3& max);
// Distance along the ray to the sphere, 0 from inside, +infinity for a miss.
float GrBoundRayEntry(const GrBound& bound, const Vec3& origin, const Vec3& direction);
// Whether the sphere meets the cone around the ray that widens by spread per unit.
bool GrBoundHitsRay(const GrBound& bound, const Vec3& origin, const Vec3& direction, float spread);
// Whether the bound may be visible: inside the five planes, no deeper than the
// fade depth behind plane 4, and not wholly inside an occluder (five planes each).
// fade: 0 when culled, else the bound's depth key in (0, 1].
bool GrBoundCull(const GrBound& bound, const float planes[GR_BOUND_FRUSTUM_PLANES][4], float fadeDepth,
                 uint32_t occluderCount, const float* occluders, float* fade);
