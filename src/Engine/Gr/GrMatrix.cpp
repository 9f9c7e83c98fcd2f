/*
 * Builds, combines, inverts and classifies affine transforms of three rows, with an implied fourth
 * row of 0 0 0 1. The products share one row multiplier and OR their inputs' flags, while the row
 * and 2D setters work the flags out from the numbers. Later steps steer by those flags: the scale
 * query returns 1 without measuring when no scale bit is set, and the fast inverse asserts on
 * them. Code that writes the floats directly therefore has to keep the flags in step.
 */
#include "Engine/Gr/GrMatrix.h"

#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"

namespace {

// Compared with squared lengths, so the band for a length is about half as wide: 1.004 squares to
// 1.008 and counts as unscaled, 1.006 squares to 1.012 and counts as scaled.
constexpr float SCALE_TOLERANCE = 0.01f;

float RowLengthSq(const float r[4]) {
    return r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
}

// dst = A * B with A and B given as three rows of four floats.
void MultiplyRows(float dst[3][4], const float* const a[3], const float* const b[3]) {
    // Writes dst while still reading a and b, so callers that let the output overlap an input pass
    // a local array.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Only column 3 picks up A's own translation, because B's implied last row is 0 0 0 1.
            // With A moving x by 5 and B by 2, row 0 gives 1 * 2 + 5 = 7.
            float v = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
            dst[r][c] = c == 3 ? v + a[r][3] : v;
        }
    }
}

// From the rows' squared lengths; only the first row is compared with the others.
uint32_t ScaleFlags(const float* q, int rows) {
    // Squared lengths 4, 4, 4 give the scale bit alone; 4, 1, 1 give both bits. The non-uniform
    // bit comes only together with the scale bit, which GrMatrixGetScale tests first.
    bool scaled = false;
    for (int i = 0; i < rows; ++i)
        scaled = scaled || std::fabs(q[i] - 1) > SCALE_TOLERANCE;
    if (!scaled)
        return 0;
    for (int i = 1; i < rows; ++i)
        if (std::fabs(q[0] - q[i]) > SCALE_TOLERANCE)
            return GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    return GR_MATRIX_SCALE;
}

}  // namespace

float GrFastLength(float squared) {
    // The negated test sends a not-a-number input to 0 as well.
    if (!(squared > 0))
        return 0;
    MathFastSqrt(&squared);
    return squared;
}

void GrMatrixIdentity(GrMatrix* m) {
    *m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
}

void GrMatrixMultiply(GrMatrix* dst, const GrMatrix& a, const GrMatrix& b) {
    // The product is written straight into dst here, so an overlapping input would change halfway
    // through.
    ASSERT(dst != &a && dst != &b);
    const float* ar[3] = {a.m[0], a.m[1], a.m[2]};
    const float* br[3] = {b.m[0], b.m[1], b.m[2]};
    MultiplyRows(dst->m, ar, br);
    dst->flags = a.flags | b.flags;
}

void GrMatrixPreMultiplyRows(GrMatrix* dst, const float row0[4], const float row1[4],
                             const float row2[4], uint32_t flags, const GrMatrix& src) {
    const float* ar[3] = {row0, row1, row2};
    const float* br[3] = {src.m[0], src.m[1], src.m[2]};
    // The local result is what lets dst be src. The caller's flags are taken as given for the
    // three rows; nothing here measures them.
    float        out[3][4];
    MultiplyRows(out, ar, br);
    std::memcpy(dst->m, out, sizeof(out));
    dst->flags = flags | src.flags;
}

void GrMatrixPostMultiplyRows(GrMatrix* dst, const GrMatrix& src, const float row0[4],
                              const float row1[4], const float row2[4], uint32_t flags) {
    const float* ar[3] = {src.m[0], src.m[1], src.m[2]};
    const float* br[3] = {row0, row1, row2};
    float        out[3][4];
    MultiplyRows(out, ar, br);
    std::memcpy(dst->m, out, sizeof(out));
    dst->flags = flags | src.flags;
}

// The flags come over unchanged, as a translation has no bit of its own.
void GrMatrixTranslateWorld(GrMatrix* dst, const Vec3& v, const GrMatrix& src) {
    *dst = src;
    dst->m[0][3] = src.m[0][3] + v.x;
    dst->m[1][3] = src.m[1][3] + v.y;
    dst->m[2][3] = src.m[2][3] + v.z;
}

void GrMatrixTranslateLocal(GrMatrix* dst, const GrMatrix& src, const Vec3& v) {
    float p[3] = {v.x, v.y, v.z};
    // v goes through the whole of src, so it is turned and scaled before it is added: with a scale
    // of 2 and an x translation of 1, a v.x of 3 gives 2 * 3 + 1 = 7.
    Vec3  t    = GrMatrixTransformPoint(src, p);
    *dst       = src;
    dst->m[0][3] = t.x;
    dst->m[1][3] = t.y;
    dst->m[2][3] = t.z;
}

void GrMatrixInvert(GrMatrix* m) {
    const float(*a)[4] = m->m;
    // These three cofactors of the first row serve twice: they give the determinant and, divided
    // by it, the first column of the inverse.
    float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // Mirrors (negative determinants) invert like any other matrix; only a
    // determinant too small to divide by gives the zero matrix.
    if (!(std::fabs(det) > 1e-8f)) {
        std::memset(m->m, 0, sizeof(m->m));
        return;
    }
    float inv = 1.0f / det;
    // a points into m, so the result is kept apart until every element has been read.
    float r[3][4];
    r[0][0] = c00 * inv;
    r[1][0] = c01 * inv;
    r[2][0] = c02 * inv;
    r[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    r[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    r[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    r[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    r[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    r[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    // The inverse translation is the old one taken back through the inverted linear part: for x' =
    // 2x + 6 it is -(0.5 * 6) = -3.
    for (int i = 0; i < 3; ++i)
        r[i][3] = -(r[i][0] * a[0][3] + r[i][1] * a[1][3] + r[i][2] * a[2][3]);
    std::memcpy(m->m, r, sizeof(r));
}

// The linear part is s times a rotation, so its inverse is its transpose divided by s squared.
// With s = 2 and a translation of 6, the transposed row gives 2 and -12, and dividing by 4 leaves
// 0.5 and -3. Only the first row is measured, which is why the scale must be uniform.
void GrMatrixInvertFast(GrMatrix* m) {
    ASSERTMSG(!(m->flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR)),
              "!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))");
    const float(*a)[4] = m->m;
    float scaleSq      = RowLengthSq(a[0]);
    float r[3][4];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[j][i];
        r[i][3] = -(r[i][0] * a[0][3] + r[i][1] * a[1][3] + r[i][2] * a[2][3]);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            m->m[i][j] = r[i][j] / scaleSq;
}

void GrMatrixNormalize(GrMatrix* m, uint32_t options) {
    if (options & GR_MATRIX_NORMALIZE_TRANSLATION)
        m->m[0][3] = m->m[1][3] = m->m[2][3] = 0;
    if (options & GR_MATRIX_NORMALIZE_ROTATION) {
        for (int r = 0; r < 3; ++r) {
            // Without the rotation each row's length moves to the diagonal, so a first row of (0,
            // 3, 0) becomes about (3, 0, 0). With the scale option as well, the linear part
            // becomes the identity.
            float length = (options & GR_MATRIX_NORMALIZE_SCALE) ? 1.0f : GrFastLength(RowLengthSq(m->m[r]));
            for (int c = 0; c < 3; ++c)
                m->m[r][c] = r == c ? length : 0.0f;
        }
    } else if (options & GR_MATRIX_NORMALIZE_SCALE) {
        for (int r = 0; r < 3; ++r) {
            float q = RowLengthSq(m->m[r]);
            if (!(q > 0))
                continue;  // a collapsed row has no direction to keep
            MathFastRecipSqrt(&q);
            for (int c = 0; c < 3; ++c)
                m->m[r][c] *= q;
        }
    }
    if (options & GR_MATRIX_NORMALIZE_SCALE)
        m->flags &= ~(GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    if (options & GR_MATRIX_NORMALIZE_ROTATION)
        m->flags &= ~GR_MATRIX_ROTATE;
}

// For a non-uniform scale the longest row wins. Squares are compared and one root is taken at the
// end: 4, 9 and 1 give about 3.
float GrMatrixGetScale(const GrMatrix& m) {
    if (!(m.flags & GR_MATRIX_SCALE))
        return 1.0f;
    float q = RowLengthSq(m.m[0]);
    if (m.flags & GR_MATRIX_NON_UNIFORM_SCALE) {
        float q1 = RowLengthSq(m.m[1]), q2 = RowLengthSq(m.m[2]);
        if (q1 > q)
            q = q1;
        if (q2 > q)
            q = q2;
    }
    return GrFastLength(q);
}

void GrMatrixSetRows(GrMatrix* m, const float row0[4], const float row1[4], const float row2[4]) {
    std::memcpy(m->m[0], row0, 16);
    std::memcpy(m->m[1], row1, 16);
    std::memcpy(m->m[2], row2, 16);
    const float(*a)[4] = m->m;
    // An exact test for any off-diagonal element, so a sheared matrix is marked as rotated too;
    // the shear bit is not derived here.
    bool rotate = a[0][1] != 0 || a[0][2] != 0 || a[1][0] != 0 || a[1][2] != 0 || a[2][0] != 0 ||
                  a[2][1] != 0;
    const float q[3] = {RowLengthSq(a[0]), RowLengthSq(a[1]), RowLengthSq(a[2])};
    m->flags         = (rotate ? GR_MATRIX_ROTATE : 0) | ScaleFlags(q, 3);
}

void GrMatrixSet2D(GrMatrix* m, const Vec3& u, const Vec3& v) {
    *m = {{{u.x, u.y, 0, u.z}, {v.x, v.y, 0, v.z}, {0, 0, 1, 0}}, 0};
    bool rotate = u.y != 0 || v.x != 0;
    // The fixed third row is left out of the comparison. Otherwise doubling both u and v, with
    // squares 4 and 4, would look non-uniform beside that row's 1.
    const float q[2] = {u.x * u.x + u.y * u.y, v.x * v.x + v.y * v.y};
    m->flags         = (rotate ? GR_MATRIX_ROTATE : 0) | ScaleFlags(q, 2);
}

void GrMatrixLookAt(GrMatrix* m, const Vec3& eye, const Vec3& forward, const Vec3& up) {
    Vec3 side, upright;
    // With up along +y and forward along +z, side comes out as +x and upright as +y again. Upright
    // is rebuilt from the other two, so up need not be perpendicular to forward.
    MathCross3(&side, up, forward);
    float s = std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z);
    side    = {side.x / s, side.y / s, side.z / s};
    MathCross3(&upright, forward, side);
    float u = std::sqrt(upright.x * upright.x + upright.y * upright.y + upright.z * upright.z);
    upright = {upright.x / u, upright.y / u, upright.z / u};
    const Vec3* rows[3] = {&side, &upright, &forward};
    for (int r = 0; r < 3; ++r) {
        const Vec3& v = *rows[r];
        m->m[r][0]    = v.x;
        m->m[r][1]    = v.y;
        m->m[r][2]    = v.z;
        // Minus the row's dot product with the eye, so that the eye itself lands on the origin.
        m->m[r][3]    = -(v.x * eye.x + v.y * eye.y + v.z * eye.z);
    }
    m->flags = GR_MATRIX_ROTATE;
}
