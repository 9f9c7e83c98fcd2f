// The rig's terrain collision: the profile that raises the camera line over
// the ground between target and eye, and the lift that sweeps a sphere down
// onto the terrain's triangles.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/TileGrid.h"
#include "Client/Ui/Game/GmCamRig.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/Terrain/TrnQuery.h"

namespace {

constexpr float kCell          = 96.0f;
constexpr float kNearestRaise  = 25.0f;  // profile points closer than this never raise the line
constexpr float kClearance     = 40.0f;  // the clearance at the eye's distance
constexpr float kLiftHeight    = 10000.0f;
// How far below the camera line the drawn surface must lie for the profile
// to be skipped: past the rounding of the rule's own arithmetic.
constexpr float kBelowMargin   = 2.0f;

// fmin's answer (a NaN yields to the other value) without the call.
float MinNum(float a, float b) {
    return a != a ? b : (b != b ? a : (b < a ? b : a));
}

// Where the profile walk stops: the first point beyond the eye, with the
// slope raised over every point before it.
float ProfileCrossing(const TArray<Vec3>& list, uint32_t i, float s, float d) {
    // Points at the distance of the one before add nothing to the segment.
    while (i < list.Count() && list[i].x == list[i - 1].x)
        ++i;
    if (i == list.Count())
        return s;
    const Vec3& curr = list[i];
    const Vec3& prev = list[i - 1];
    // The drawn line's points run outward from the target; one that does not
    // is a line we cannot reason about, and the slope stays.
    if (!(curr.x > prev.x))
        return s;
    const float r = curr.x, h = curr.z;
    if (!(h < s * r))
        return s;
    const float k  = (h - prev.z) / (r - prev.x);
    const float c0 = h - r * k;
    const float rs = k != s ? c0 / (s - k) : r;
    if (rs * rs + (s * rs) * (s * rs) >= d * d)
        return s;
    // The point of the segment's line at distance d from the target.
    const float a    = 1.0f + k * k;
    const float disc = (2.0f * k * c0) * (2.0f * k * c0) - 4.0f * a * (c0 * c0 - d * d);
    if (!(disc >= 0.0f))
        return s;
    const float re = (std::sqrt(disc) - 2.0f * k * c0) / (2.0f * a);
    if (!(re > 0.0f))
        return s;
    return (k * re + c0) / re;
}

}  // namespace

float GmCamProfileSlopeOfLine(TArray<Vec3>* line, float s, float d, const Vec3& target) {
    TArray<Vec3>& list = *line;
    if (list.Count() < 2)
        return s;
    for (Vec3& p : list) {
        const float dx = p.x - target.x, dy = p.y - target.y;
        const float r  = std::sqrt(dx * dx + dy * dy);
        p              = {r, 0.0f, p.z - r * kClearance / d - target.z};
    }
    for (uint32_t i = 1; i < list.Count(); ++i) {
        const float r = list[i].x, h = list[i].z;
        const float m = std::fmin(h, s * r);
        if (m * m + r * r >= d * d)
            return ProfileCrossing(list, i, s, d);
        if (r >= kNearestRaise)
            s = std::fmin(s, h / r);
    }
    return s;
}

namespace {

// The profile over the surface line from the target to end, once the below
// test has not ruled it out.
float WalkedSlope(GmCamRig* rig, const Vec2& end, float s, float d, const Vec3& target) {
    TArray<Vec3>& list = rig->m_lineList;
    list.SetCount(0);
    // A segment off the terrain gives no ground to clear.
    if (!MapQueryTerrainLine({target.x, target.y}, end, &list))
        return s;
    return GmCamProfileSlopeOfLine(&list, s, d, target);
}

bool ProfileDistanceUsable(float d) {
    return d != 0.0f && std::isfinite(d);
}

// The profile's end toward -direction.
Vec2 ProfileEnd(const Vec2& direction, float d, const Vec3& target) {
    return {target.x - direction.x * d, target.y - direction.y * d};
}

// The slope's pitch: the same pitch when the slope stays (never one
// recomputed from it).
float PitchOfSlope(float pitch, float s, float slope) {
    if (slope == s || !std::isfinite(slope))
        return pitch;
    return -std::atan(slope);
}

bool ProfileSkipped(const GmCamRig* rig, const Vec2& direction) {
    return (direction.x == 0.0f && direction.y == 0.0f) || (rig->flags & GMCAM_RIG_NO_PROFILE);
}

}  // namespace

float GmCamRigProfileSlope(GmCamRig* rig, const Vec2& direction, float s, float d, const Vec3& target) {
    if (!ProfileDistanceUsable(d))
        return s;
    const Vec2 end = ProfileEnd(direction, d, target);
    // Ground well below the line and its clearance raises nothing: every
    // point's h stays above s r by the margin, so the rule keeps s as it is.
    if (MapQueryTerrainLineBelow({target.x, target.y}, end, target.z, s + kClearance / d, kBelowMargin))
        return s;
    return WalkedSlope(rig, end, s, d, target);
}

float GmCamRigTerrainPitch(GmCamRig* rig, const Vec2& direction, float pitch, float distance, const Vec3& target) {
    if (ProfileSkipped(rig, direction))
        return pitch;
    const float s = -std::tan(pitch);
    return PitchOfSlope(pitch, s, GmCamRigProfileSlope(rig, direction, s, distance, target));
}

void GmCamRigTerrainPitches(GmCamRig* rig, const Vec2& direction, float pitch, float distance, const Vec3& target,
                            float* behind, float* ahead) {
    *behind = *ahead = pitch;
    if (ProfileSkipped(rig, direction) || !ProfileDistanceUsable(distance))
        return;
    const float s = -std::tan(pitch);
    // The two ways share the target, the slope and the distance: one below
    // test over both segments, each way's line walked only where it fails.
    const Vec2     ends[2] = {ProfileEnd(direction, distance, target),
                              ProfileEnd({-direction.x, -direction.y}, distance, target)};
    const uint32_t below   = MapQueryTerrainLinesBelow({target.x, target.y}, ends, target.z, s + kClearance / distance,
                                                       kBelowMargin);
    float* const   out[2]  = {behind, ahead};
    for (uint32_t k = 0; k < 2; ++k)
        if (!(below >> k & 1))
            *out[k] = PitchOfSlope(pitch, s, WalkedSlope(rig, ends[k], s, distance, target));
}

void GmCamTerrainLift(Vec3* out, const Vec3& point, float radius) {
    *out = point;
    if (!(radius >= 0.0f && radius < 1e6f) || !std::isfinite(point.z) || !MapHasTerrain())
        return;
    MapRect rect;
    MapGetRect(&rect);
    if (!(point.x >= rect.x0 && point.x < rect.x1 && point.y >= rect.y0 && point.y < rect.y1))
        return;
    uint32_t j0 = MathFloorUnsigned(std::fmax(0.0f, point.x - rect.x0 - radius) / kCell);
    uint32_t j1 = MathCeilUnsigned(std::fmax(0.0f, point.x - rect.x0 + radius) / kCell);
    uint32_t i0 = MathFloorUnsigned(std::fmax(0.0f, rect.y1 - point.y - radius) / kCell);
    uint32_t i1 = MathCeilUnsigned(std::fmax(0.0f, rect.y1 - point.y + radius) / kCell);
    TerrainVertexRect vr;
    MapGetTerrainVertexRect(&vr);
    if (vr.x1 == 0 || vr.y1 == 0)
        return;
    j0 = j0 > vr.x0 ? j0 : vr.x0;
    i0 = i0 > vr.y0 ? i0 : vr.y0;
    j1 = j1 < vr.x1 - 1 ? j1 : vr.x1 - 1;
    i1 = i1 < vr.y1 - 1 ? i1 : vr.y1 - 1;
    if (j0 >= j1 || i0 >= i1)
        return;
    // The sphere's lowest point ends its way at z + radius: a cell whose
    // highest corner lies below that is never touched, and the bounds of the
    // blocks under the sphere rule out most eyes before a height is read.
    const float reach = point.z + radius;
    float       lowest, deepest;
    MapGetTerrainCellBounds({j0, i0, j1, i1}, &lowest, &deepest);
    if (!(lowest <= reach))
        return;

    // The corner heights of the cells, row by row along the runs.
    static TArray<float> s_heights;
    const uint32_t       cols = j1 - j0 + 1;
    s_heights.SetCount(cols * (i1 - i0 + 1));
    float*               to = s_heights.Ptr();
    TTileGridIter<float> it;
    for (MapGetTerrainIterator(&it, {j0, i0, j1 + 1, i1 + 1}); !it.Done(); TileGridIterNext(&it))
        *to++ = *it.cell;

    const Sphere sphere{{point.x, point.y, point.z - kLiftHeight}, radius};
    const Vec3   down{0.0f, 0.0f, 1.0f};
    float        best = INFINITY;
    for (uint32_t i = i0; i < i1; ++i) {
        const float* row = s_heights.Ptr() + (i - i0) * cols;
        const float  yTop = rect.y1 - kCell * float(i), yBottom = rect.y1 - kCell * float(i + 1);
        for (uint32_t j = j0; j < j1; ++j) {
            const float  xLeft = rect.x0 + kCell * float(j), xRight = rect.x0 + kCell * float(j + 1);
            const float* h     = row + (j - j0);
            const Vec3   a{xLeft, yTop, h[0]}, b{xRight, yTop, h[1]};
            const Vec3   c{xLeft, yBottom, h[cols]}, d{xRight, yBottom, h[cols + 1]};
            float        t     = 0;
            if (MinNum(MinNum(a.z, b.z), c.z) <= reach &&
                MathSweepSphereTriangle(sphere, down, kLiftHeight, a, b, c, &t) && t < best)
                best = t;
            if (MinNum(MinNum(c.z, b.z), d.z) <= reach &&
                MathSweepSphereTriangle(sphere, down, kLiftHeight, c, b, d, &t) && t < best)
                best = t;
        }
    }
    if (best < INFINITY)
        out->z = point.z - kLiftHeight + best;
}
