// GrMatrix: the graphics core's affine transform, three rows of four floats
// (linear part and translation) and a flags word that says what kind of
// transform it is, so that consumers can take shortcuts. The flags are a
// conservative description: operations OR the flags of their inputs, and only
// GrMatrixSetRows and GrMatrixSet2D look at the numbers.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"

constexpr uint32_t GR_MATRIX_ROTATE            = 0x1;
constexpr uint32_t GR_MATRIX_SCALE             = 0x2;
constexpr uint32_t GR_MATRIX_NON_UNIFORM_SCALE = 0x4;
constexpr uint32_t GR_MATRIX_SHEAR             = 0x8;

struct GrMatrix {
    float    m[3][4];
    uint32_t flags;  // 0: translation only
};
static_assert(sizeof(GrMatrix) == 52);

// GrMatrixNormalize options.
constexpr uint32_t GR_MATRIX_NORMALIZE_TRANSLATION = 0x1;  // clear the translation
constexpr uint32_t GR_MATRIX_NORMALIZE_ROTATION    = 0x2;  // keep only the rows' lengths
constexpr uint32_t GR_MATRIX_NORMALIZE_SCALE       = 0x4;  // make the rows unit length

void GrMatrixIdentity(GrMatrix* m);
// dst = a * b (b applied first); dst must be neither input.
void GrMatrixMultiply(GrMatrix* dst, const GrMatrix& a, const GrMatrix& b);
// dst = R * src and dst = src * R with R the three rows of four floats; dst may be src.
void GrMatrixPreMultiplyRows(GrMatrix* dst, const float row0[4], const float row1[4],
                             const float row2[4], uint32_t flags, const GrMatrix& src);
void GrMatrixPostMultiplyRows(GrMatrix* dst, const GrMatrix& src, const float row0[4],
                              const float row1[4], const float row2[4], uint32_t flags);
// The translation v applied after src, and before it.
void GrMatrixTranslateWorld(GrMatrix* dst, const Vec3& v, const GrMatrix& src);
void GrMatrixTranslateLocal(GrMatrix* dst, const GrMatrix& src, const Vec3& v);
// In place; a (nearly) singular matrix becomes all zeros. Flags are kept.
void GrMatrixInvert(GrMatrix* m);
// In place, for a rotation times a uniform scale plus a translation.
void GrMatrixInvertFast(GrMatrix* m);
void  GrMatrixNormalize(GrMatrix* m, uint32_t options);
float GrMatrixGetScale(const GrMatrix& m);
void  GrMatrixSetRows(GrMatrix* m, const float row0[4], const float row1[4], const float row2[4]);
// Texture-coordinate transform: u' = u.x u + u.y v + u.z, v' = v.x u + v.y v + v.z.
void GrMatrixSet2D(GrMatrix* m, const Vec3& u, const Vec3& v);
// Left-handed view transform looking along forward (kept unnormalised as the third row).
void GrMatrixLookAt(GrMatrix* m, const Vec3& eye, const Vec3& forward, const Vec3& up);
// The frame in which a ray from origin along the unit direction runs along +z:
// the view from the origin along the ray, with the helper as its up.
inline void GrMatrixRayFrame(GrMatrix* m, const Vec3& origin, const Vec3& direction, const Vec3& helper) {
    GrMatrixLookAt(m, origin, direction, helper);
}

// The table square root of a squared length, 0 for 0 and below (where the table
// has no answer).
float GrFastLength(float squared);

// p' = M (p, 1) and d' = M3 d, each component summed left to right.
inline Vec3 GrMatrixTransformPoint(const GrMatrix& m, const float p[3]) {
    return {m.m[0][0] * p[0] + m.m[0][1] * p[1] + m.m[0][2] * p[2] + m.m[0][3],
            m.m[1][0] * p[0] + m.m[1][1] * p[1] + m.m[1][2] * p[2] + m.m[1][3],
            m.m[2][0] * p[0] + m.m[2][1] * p[1] + m.m[2][2] * p[2] + m.m[2][3]};
}
inline Vec3 GrMatrixTransformDirection(const GrMatrix& m, const float d[3]) {
    return {m.m[0][0] * d[0] + m.m[0][1] * d[1] + m.m[0][2] * d[2],
            m.m[1][0] * d[0] + m.m[1][1] * d[1] + m.m[1][2] * d[2],
            m.m[2][0] * d[0] + m.m[2][1] * d[1] + m.m[2][2] * d[2]};
}
