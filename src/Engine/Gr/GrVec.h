// Vector arithmetic of the animated geometry, component by component in the
// order written (no fused operations), so that results repeat exactly.
#pragma once
#include "Base/Rtl/Math.h"

inline Vec3 GrVecAdd(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 GrVecSub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 GrVecScale(const Vec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float GrVecDot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 GrVecCross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
