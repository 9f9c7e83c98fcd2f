/*
 * Checks the 3x4 matrix functions against Eigen in double precision for random input and against
 * hand-worked matrices for edge cases. Besides the numbers, most checks look at the flags each
 * matrix carries, which say whether it rotates, scales or shears. Some functions trust those flags
 * without looking at the numbers, so wrong flags would give wrong results later. The helpers build
 * matrices with flags chosen by the caller, which may deliberately disagree with the numbers.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>

#include "Engine/Gr/GrMatrix.h"

namespace {

using Affine = Eigen::Matrix4d;

// Copies the three stored rows and leaves the fourth as 0, 0, 0, 1. Column 3 is the translation,
// so points are column vectors and the right-hand factor of a product applies first.
Affine ToEigen(const GrMatrix& m) {
    Affine e = Affine::Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            e(r, c) = m.m[r][c];
    return e;
}

// Every element within a tolerance relative to the matrix's largest element.
void ExpectNear(const GrMatrix& m, const Affine& e, double relative, const char* what) {
    // The scale never drops below 1, so small matrices are compared absolutely. With a largest
    // element of 50 and a relative tolerance of 1e-5, each element may be off by 5e-4.
    double scale = std::max(1.0, e.topRows(3).cwiseAbs().maxCoeff());
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], e(r, c), relative * scale) << what << " [" << r << "][" << c << "]";
}

GrMatrix RandomMatrix(std::mt19937& rng, uint32_t flags) {
    std::uniform_real_distribution<float> d(-3, 3);
    GrMatrix                              m;
    for (auto& row : m.m)
        for (float& v : row)
            v = d(rng);
    m.flags = flags;
    return m;
}

// Takes the elements row by row. The list must hold all twelve, since the iterator is not checked
// against its end.
GrMatrix Rows(std::initializer_list<float> v, uint32_t flags = 0) {
    GrMatrix m{};
    auto     it = v.begin();
    for (auto& row : m.m)
        for (float& x : row)
            x = *it++;
    m.flags = flags;
    return m;
}

}  // namespace

// Products, translations and inverses of random matrices, mirrors among them,
// against Eigen in double precision.
TEST(GrMatrix, OperationsAgreeWithEigen) {
    // A fixed seed repeats the same matrices on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    int          mirrors = 0;
    for (int i = 0; i < 200; ++i) {
        // The two flags share no bit, so the product's 5 shows that both inputs contributed.
        GrMatrix a = RandomMatrix(rng, 1), b = RandomMatrix(rng, 4);
        GrMatrix p;
        GrMatrixMultiply(&p, a, b);
        ExpectNear(p, ToEigen(a) * ToEigen(b), 1e-5, "multiply");
        EXPECT_EQ(p.flags, 5u);

        GrMatrix pre = b;
        // The result is written over one of the inputs, which must not spoil the product. Bare
        // rows carry no flags, so theirs are passed separately: 4 and 8 give 12.
        GrMatrixPreMultiplyRows(&pre, a.m[0], a.m[1], a.m[2], 8, pre);
        ExpectNear(pre, ToEigen(a) * ToEigen(b), 1e-5, "pre-multiply");
        EXPECT_EQ(pre.flags, 12u);
        GrMatrix post = a;
        GrMatrixPostMultiplyRows(&post, post, b.m[0], b.m[1], b.m[2], 2);
        ExpectNear(post, ToEigen(a) * ToEigen(b), 1e-5, "post-multiply");
        EXPECT_EQ(post.flags, 3u);

        Vec3     v = {1.5f, -2, 0.25f};
        Affine   t = Affine::Identity();
        t.block<3, 1>(0, 3) << v.x, v.y, v.z;
        GrMatrix w, l;
        GrMatrixTranslateWorld(&w, v, a);
        GrMatrixTranslateLocal(&l, a, v);
        // A world translation applies after the matrix and just adds to its last column. A local
        // one applies first, so it goes through the matrix's own axes.
        ExpectNear(w, t * ToEigen(a), 1e-6, "translate world");
        ExpectNear(l, ToEigen(a) * t, 1e-5, "translate local");

        Affine   e   = ToEigen(a);
        double   det = e.topLeftCorner<3, 3>().determinant();
        GrMatrix inv = a;
        GrMatrixInvert(&inv);
        // The flags are compared before the ill-conditioned matrices are skipped, so this holds
        // for all 200.
        EXPECT_EQ(inv.flags, a.flags);
        if (std::fabs(det) < 0.05)
            continue;  // too ill-conditioned for a single-precision comparison
        mirrors += det < 0;
        // The allowed error grows as the determinant shrinks: 0.1 gives 2e-4 / 0.1 = 2e-3.
        ExpectNear(inv, e.inverse(), 2e-4 / std::min(1.0, std::fabs(det)), "invert");
    }
    // Makes sure that enough mirrors were really compared and not skipped.
    EXPECT_GT(mirrors, 50);
}

TEST(GrMatrix, InverseEdgeCases) {
    struct Row {
        const char* name;
        GrMatrix    m;
        bool        zeros;
    };
    // The last two rows expect a matrix of zeros, translation included. Scale 0.001 has an inverse
    // in theory, but its determinant is only 1e-9 and it is treated like the singular one, whose
    // second row is twice its first.
    const Row rows[] = {
        {"mirror", Rows({-1, 0, 0, 3, 0, 1, 0, 4, 0, 0, 1, 5}), false},
        {"mirror with scale", Rows({0, 2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 1}, 3), false},
        {"scale 0.001", Rows({0.001f, 0, 0, 1, 0, 0.001f, 0, 1, 0, 0, 0.001f, 1}, 2), true},
        {"singular", Rows({1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0}), true},
    };
    for (const Row& r : rows) {
        GrMatrix inv = r.m;
        GrMatrixInvert(&inv);
        EXPECT_EQ(inv.flags, r.m.flags) << r.name;
        if (r.zeros) {
            for (auto& row : inv.m)
                for (float v : row)
                    EXPECT_EQ(v, 0.0f) << r.name;
            continue;
        }
        GrMatrix id;
        GrMatrixMultiply(&id, r.m, inv);
        ExpectNear(id, Affine::Identity(), 1e-6, r.name);
    }

    // Rotation by 90 degrees about z, scale 2, translation (1, 0, 0).
    GrMatrix m = Rows({0, -2, 0, 1, 2, 0, 0, 0, 0, 0, 2, 0}, GR_MATRIX_ROTATE | GR_MATRIX_SCALE);
    GrMatrix f = m;
    GrMatrixInvertFast(&f);
    // The fast inverse transposes and divides by the squared scale, so 2 becomes 2 / 4 = 0.5. The
    // translation (1, 0, 0) goes through that and is negated, giving (0, 0.5, 0). The tolerance of
    // 0 demands exact values.
    ExpectNear(f, ToEigen(Rows({0, 0.5f, 0, 0, -0.5f, 0, 0, 0.5f, 0, 0, 0.5f, 0})), 0, "fast");
    GrMatrix id;
    GrMatrixMultiply(&id, f, m);
    ExpectNear(id, Affine::Identity(), 1e-6, "fast * m");
}

TEST(GrMatrixDeathTest, FastInverseNeedsUniformScaleWithoutShear) {
    for (uint32_t flags : {GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE, GR_MATRIX_SHEAR}) {
        // The numbers are a plain identity, so it is the flags alone that stop the call.
        GrMatrix m = Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, flags);
        EXPECT_DEATH(GrMatrixInvertFast(&m), "GR_MATRIX_NON_UNIFORM_SCALE \\| GR_MATRIX_SHEAR");
    }
}

TEST(GrMatrix, FlagsFromRows) {
    // The squared length of such a row is 1.005, close enough to 1 to count as unscaled.
    const float s = std::sqrt(1.005f), d = 2;
    struct Row {
        float    m[12];
        uint32_t flags;
    };
    // Translation sets no flag, as the 9s in the first row show. The last row is a mirror as well,
    // with determinant -0.5, and gets no flag beyond the three listed.
    const Row rows[] = {
        {{s, 0, 0, 9, 0, s, 0, 9, 0, 0, s, 9}, 0},
        {{d, 0, 0, 0, 0, d, 0, 0, 0, 0, d, 0}, GR_MATRIX_SCALE},
        {{d, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        // Unscaled rows that differ slightly from each other stay unscaled.
        {{1.004f, 0, 0, 0, 0, 0.996f, 0, 0, 0, 0, 1, 0}, 0},
        {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0}, GR_MATRIX_ROTATE},
        {{0, 0, 0.5f, 0, 0, 1, 0, 0, 1, 0, 0, 0},
         GR_MATRIX_ROTATE | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
    };
    for (const Row& r : rows) {
        GrMatrix m;
        GrMatrixSetRows(&m, r.m, r.m + 4, r.m + 8);
        EXPECT_EQ(m.flags, r.flags) << r.m[0] << " " << r.m[5];
        EXPECT_EQ(m.m[2][3], r.m[11]);
    }
    struct Row2 {
        Vec3     u, v;
        uint32_t flags;
    };
    // The third component of each vector is the translation, so 0.5 and 0.25 in the first row
    // count neither as scale nor as rotation.
    const Row2 rows2[] = {
        {{1, 0, 0.5f}, {0, 1, 0.25f}, 0},
        {{2, 0, 0}, {0, 2, 0}, GR_MATRIX_SCALE},
        {{2, 0, 0}, {0, 1, 0}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {{0, 1, 0}, {1, 0, 0}, GR_MATRIX_ROTATE},
    };
    for (const Row2& r : rows2) {
        GrMatrix m;
        GrMatrixSet2D(&m, r.u, r.v);
        EXPECT_EQ(m.flags, r.flags) << r.u.x;
        EXPECT_EQ(m.m[0][3], r.u.z);
        EXPECT_EQ(m.m[1][3], r.v.z);
        EXPECT_EQ(m.m[2][2], 1.0f);
    }
}

TEST(GrMatrix, ScaleAndNormalize) {
    GrMatrix m = Rows({3, 0, 0, 1, 0, 4, 0, 2, 0, 0, 12, 3});
    EXPECT_EQ(GrMatrixGetScale(m), 1.0f);  // flags 0: numbers not looked at
    m.flags = GR_MATRIX_SCALE;
    // Without the non-uniform flag the first row's length stands for all, although 4 and 12
    // follow. With that flag, as below, the largest length is returned.
    EXPECT_NEAR(GrMatrixGetScale(m), 3, 3 * 0.005);  // the table root is within 0.5%
    m.flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    EXPECT_NEAR(GrMatrixGetScale(m), 12, 12 * 0.005);

    GrMatrix r = Rows({0, -2, 0, 5, 3, 0, 0, 6, 0, 0, 4, 7},
                      GR_MATRIX_ROTATE | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE |
                          GR_MATRIX_SHEAR);
    GrMatrix all = r;
    GrMatrixNormalize(&all, 0x7);
    ExpectNear(all, Affine::Identity(), 0, "0x7");
    // The shear flag was set without any shear in the numbers, and it stays set under all three
    // masks.
    EXPECT_EQ(all.flags, GR_MATRIX_SHEAR);

    GrMatrix lengths = r;
    // Mask 0x2 drops the rotation but keeps the row lengths 2, 3 and 4 and the translation.
    GrMatrixNormalize(&lengths, 0x2);
    ExpectNear(lengths, ToEigen(Rows({2, 0, 0, 5, 0, 3, 0, 6, 0, 0, 4, 7})), 0.01, "0x2");
    EXPECT_EQ(lengths.flags, r.flags & ~GR_MATRIX_ROTATE);

    GrMatrix unit = r;
    // Mask 0x4 does the opposite: it brings the rows to unit length, keeps the rotation and clears
    // both scale flags.
    GrMatrixNormalize(&unit, 0x4);
    ExpectNear(unit, ToEigen(Rows({0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7})), 0.01, "0x4");
    EXPECT_EQ(unit.flags, GR_MATRIX_ROTATE | GR_MATRIX_SHEAR);
}

TEST(GrMatrix, LookAtMapsTheEyeToTheOriginAndLooksAlongZ) {
    // The forward vector has unit length, 0.36 + 0.64 = 1, and is at right angles to up, so the
    // expected distances below are exact.
    Vec3     eye = {10, -4, 3}, forward = {0.6f, 0.8f, 0}, up = {0, 0, 1};
    GrMatrix m;
    GrMatrixLookAt(&m, eye, forward, up);
    EXPECT_EQ(m.flags, GR_MATRIX_ROTATE);
    Eigen::Matrix3d r = ToEigen(m).topLeftCorner<3, 3>();
    // A matrix times its transpose is the identity only if its rows are perpendicular and of unit
    // length.
    EXPECT_TRUE((r * r.transpose()).isApprox(Eigen::Matrix3d::Identity(), 1e-6));
    float e[3] = {eye.x, eye.y, eye.z};
    Vec3  o    = GrMatrixTransformPoint(m, e);
    EXPECT_NEAR(o.x, 0, 1e-5);
    EXPECT_NEAR(o.y, 0, 1e-5);
    EXPECT_NEAR(o.z, 0, 1e-5);
    float ahead[3] = {eye.x + forward.x * 5, eye.y + forward.y * 5, eye.z};
    Vec3  a        = GrMatrixTransformPoint(m, ahead);
    // Five units along the forward vector must arrive as depth 5.
    EXPECT_NEAR(a.z, 5, 1e-5);
    float above[3] = {eye.x, eye.y, eye.z + 2};
    EXPECT_NEAR(GrMatrixTransformPoint(m, above).y, 2, 1e-5);  // up stays up
}
