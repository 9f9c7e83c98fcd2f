/*
 * Drives the matrix stacks through their free functions and compares the results with exact values
 * or with matrices built by glm. The stacks are state shared by the whole program, so the fixtures
 * reset them before and after a test, and operations multiply onto whatever the current matrix
 * already holds. Slot and push handling comes first, then scales, rotations, views, projections,
 * the inverse kept beside the projection, and texture maps. The last part opens a device, because
 * frustums are built from the view and projection stacks only while one exists, and follows their
 * planes, cached lifetime and occluders.
 */
#include "Engine/Gr/GrTrans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrEffect.h"
#include "support/GrDdiRecorder.h"
#include "support/GrGlm.h"

namespace {

// Indices are swapped on the glm side because glm addresses a column first, while GrMatrix stores
// three rows of four. GrMatrix has no fourth row, so glm's bottom row goes unchecked.
void ExpectMatrix(const GrMatrix& ours, const glm::mat4& reference, float tolerance) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(ours.m[r][c], reference[c][r], tolerance) << "m[" << r << "][" << c << "]";
}

// A left-handed perspective (camera looking along +z, depth 0..1) from a window
// on the near plane. glm 0.9.9's frustumLH_ZO gives an off-centre window the
// wrong sign (its right edge does not reach +1), so the reference is its
// right-handed frustum looking along -z, after flipping z.
glm::mat4 LeftHandedFrustum(float l, float r, float b, float t, float n, float f) {
    // The scale stands on the right, so it acts on a point first: a point at z = n becomes -n,
    // which the right-handed frustum puts at depth 0.
    return glm::frustumRH_ZO(l, r, b, t, n, f) * glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1));
}

// Compares bytes, flags included, so a matrix that was recomputed to nearly the same values fails.
// Use it where a slot must come back untouched, and ExpectMatrix where rounding is expected.
bool Same(const GrMatrix* a, const GrMatrix& b) {
    return std::memcmp(a, &b, sizeof(b)) == 0;
}

// The reset before a test gives it identity matrices and no open pushes; the one afterwards keeps
// its pushes and slots from reaching the next test.
class GrTransTest : public ::testing::Test {
protected:
    void SetUp() override { GrTransResetStacks(); }
    void TearDown() override { GrTransResetStacks(); }
};
// Named for death tests: GoogleTest runs them first, their children forked.
using GrTransDeathTest = GrTransTest;

// ---- Slots and pushes -------------------------------------------------------------------------

TEST_F(GrTransTest, TranslationsWriteInPlaceExceptOverTheSavedSlot) {
    // Kept as an address as well as a matrix: the slot an operation wrote to is found by comparing
    // later pointers with this one.
    const GrMatrix* base = GrTransGetMatrix(GR_TRANSFORM_WORLD);
    EXPECT_EQ(base->flags, 0u);
    Vec3 v = {1, 2, 3};
    GrTransTranslate(GR_TRANSFORM_WORLD, &v);
    const GrMatrix* first = GrTransGetMatrix(GR_TRANSFORM_WORLD);
    EXPECT_EQ(first, base + 1);  // slot 0 is the saved base
    EXPECT_EQ(base->m[0][3], 0.0f);
    GrTransTranslate(GR_TRANSFORM_WORLD, &v);
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD), first);  // in place
    // Both translations landed in the same slot, so z is 3 + 3 = 6.
    EXPECT_EQ(first->m[2][3], 6.0f);

    // Push, translate, pop: the pushed matrix exactly, its slot never written.
    GrMatrix saved = *first;
    // A push makes the current matrix a saved one, so the next translation has to move to a new
    // slot instead of writing in place.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransTranslate(GR_TRANSFORM_WORLD, &v);
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD), first + 1);
    EXPECT_TRUE(Same(first, saved));
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD), first);
    EXPECT_TRUE(Same(first, saved));

    // PopPush(1) after push and translate: back to the pushed matrix, the push still open.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransTranslate(GR_TRANSFORM_WORLD, &v);
    // Drops the translated slot but keeps the push, so the matrix is the saved one again and still
    // protected.
    GrTransPopPush(GR_TRANSFORM_WORLD, 1);
    EXPECT_TRUE(Same(GrTransGetMatrix(GR_TRANSFORM_WORLD), saved));
    GrTransTranslate(GR_TRANSFORM_WORLD, &v);
    // Shows that the push is still open: without it the translation just above would have written
    // into first.
    EXPECT_TRUE(Same(first, saved));
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_TRUE(Same(GrTransGetMatrix(GR_TRANSFORM_WORLD), saved));
    // Identity takes the slot above the saved one; SetMatrix likewise.
    GrTransIdentity(GR_TRANSFORM_WORLD);
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD), base + 1);
    GrTransSetMatrix(GR_TRANSFORM_WORLD, &saved);
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD), base + 1);
    EXPECT_TRUE(Same(base + 1, saved));
}

// Covers the limits of both counters, matrix slots and open pushes. They run out separately:
// pushes are tested on the texture stack, which has its own counts.
TEST_F(GrTransDeathTest, SlotsAndPushesRunOutAsProgrammingErrors) {
    // 95 new-slot operations fill a stack; the 96th fails, whichever it is.
    const float row0[4] = {1, 0, 0, 0}, row1[4] = {0, 1, 0, 0}, row2[4] = {0, 0, 1, 0};
    const GrMatrix* base = GrTransGetMatrix(GR_TRANSFORM_WORLD);
    // A multiply takes a new slot even with identity rows. Starting from slot 0, 95 of them leave
    // the current matrix in slot 95.
    for (int i = 0; i < 95; ++i)
        GrTransMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
    EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD), base + 95);
    Vec3 axis = {0, 0, 1}, one = {1, 1, 1};
    // EXPECT_DEATH runs its statement in a child process, so the parent's stack stays at slot 95
    // and the next two checks meet the same full stack.
    EXPECT_DEATH(GrTransMultiply(GR_TRANSFORM_WORLD, row0, row1, row2), "m_matrixIndex != MATRIX_COUNT");
    EXPECT_DEATH(GrTransRotate(GR_TRANSFORM_WORLD, 1, &axis), "m_matrixIndex != MATRIX_COUNT");
    EXPECT_DEATH(GrTransScale(GR_TRANSFORM_WORLD, &one), "m_matrixIndex != MATRIX_COUNT");
    // Works on a full stack because no push is open and the current slot is not the saved slot 0.
    GrTransTranslate(GR_TRANSFORM_WORLD, &one);  // in place: no slot needed

    // 29 pushes fit and the 30th fails. The failing push happens in the child, so the parent still
    // has 29 open for the pops below.
    for (int i = 0; i < 29; ++i)
        GrTransPush(GR_TRANSFORM_TEXTURE);
    EXPECT_DEATH(GrTransPush(GR_TRANSFORM_TEXTURE), "m_pushIndex != PUSH_COUNT");
    EXPECT_DEATH(GrTransPop(GR_TRANSFORM_TEXTURE, 0), "popCount");
    // Asking for more pops than there are open pushes fails, here 30 against 29; a count of 0 is
    // refused as well.
    EXPECT_DEATH(GrTransPop(GR_TRANSFORM_TEXTURE, 30), "m_pushIndex >= popCount");
    GrTransPop(GR_TRANSFORM_TEXTURE, 29);
    EXPECT_DEATH(GrTransPop(GR_TRANSFORM_TEXTURE, 1), "m_pushIndex >= popCount");
    // GR_TRANSFORMS is one past the last valid stack, so it is the smallest index that must be
    // refused.
    EXPECT_DEATH(GrTransIdentity(GR_TRANSFORMS), "transform < GR_TRANSFORMS");
}

// Checks which flags a scale sets, then which scale factors a given stack accepts. The limits
// depend on both the function and the stack.
TEST_F(GrTransDeathTest, ScaleChecksAndFlags) {
    struct Case {
        Vec3     scale;
        // The non-uniform flag depends on summed squared differences between the factors. For z =
        // 1.0101 the difference is 0.0101 and its square about 0.000102, just enough to set it;
        // 1.005 gives 0.000025 and does not.
        uint32_t flags;
    } cases[] = {
        {{2, 2, 2}, GR_MATRIX_SCALE},
        {{1, 1, 1.005f}, GR_MATRIX_SCALE},  // squared differences 0.000025
        // (1, 1, 1.01) sums to 0.0000999998 in single precision, under the bound.
        {{1, 1, 1.0101f}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {{1, 2, 1}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
    };
    for (const Case& c : cases) {
        // Starts from the identity so that the flags read below come from this case's scale alone.
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrTransScale(GR_TRANSFORM_WORLD, &c.scale);
        EXPECT_EQ(GrTransGetMatrix(GR_TRANSFORM_WORLD)->flags, c.flags) << c.scale.z;
    }
    Vec3 mirror = {-1, 1, 1}, one = {1, 1, 1}, at = {1, 2, 3};
    // Negative factors pass on both texture stacks with GrTransScale. The other two functions
    // exempt only the first: the calls below pass on GR_TRANSFORM_TEXTURE, while the table expects
    // the same arguments to fail on GR_TRANSFORM_TEXTURE2.
    GrTransScale(GR_TRANSFORM_TEXTURE, &mirror);
    GrTransScale(GR_TRANSFORM_TEXTURE2, &mirror);
    GrTransScaleUniform(GR_TRANSFORM_TEXTURE, 10000);
    GrTransScaleAt(GR_TRANSFORM_TEXTURE, &mirror, &at);
    struct Death {
        // A plain function pointer, so the lambdas cannot capture and must build their own
        // vectors. The message is a regular expression, which is why brackets and parentheses in
        // it are escaped.
        void (*op)();
        const char* message;
    } deaths[] = {
        {[] { Vec3 s = {-1, 1, 1}; GrTransScale(GR_TRANSFORM_WORLD, &s); }, "scale.x > 0"},
        {[] { Vec3 s = {1, 0, 1}; GrTransScale(GR_TRANSFORM_PROJECTION, &s); }, "scale.y > 0"},
        {[] { Vec3 s = {1, 1, 1}; GrTransScale(GR_TRANSFORM_VIEW, &s); }, "transform != GR_TRANSFORM_VIEW"},
        {[] { GrTransScaleUniform(GR_TRANSFORM_TEXTURE2, 10000); }, "scale < 10000.0f"},
        {[] { GrTransScaleUniform(GR_TRANSFORM_WORLD, 0); }, "scale > 0"},
        {[] { Vec3 s = {-1, 1, 1}, p = {0, 0, 0}; GrTransScaleAt(GR_TRANSFORM_TEXTURE2, &s, &p); }, "scale.x > 0"},
        {[] { Vec3 a = {0, 0, 1.1f}; GrTransRotate(GR_TRANSFORM_WORLD, 1, &a); }, "fabs\\(magSq - 1.0f\\) < 0.02f"},
        {[] {
             // The up vector is 1.02 long, which misses unit length by more than the 0.01 allowed.
             Vec3 e = {0, 0, 0}, t = {0, 0, 1}, u = {0, 1.02f, 0};
             GrTransLookAt(GR_TRANSFORM_VIEW, &e, &t, &u);
         },
         "fabs\\(upMag - 1.0f\\) < 0.01f"},
        {[] { Rect w = {-1, -1, 1, 1}; GrTransPerspective(GR_TRANSFORM_VIEW, &w, 10); }, "transform != GR_TRANSFORM_VIEW"},
    };
    for (const Death& d : deaths)
        EXPECT_DEATH(d.op(), d.message);
    (void)one;
}

// ---- Against glm ---------------------------------------------------------------------------------

TEST_F(GrTransTest, RotationsTurnTheOtherWayFromGlmsRightHandedOnes) {
    // The left-handed frame turns a positive angle clockwise seen from the
    // axis: glm's rotation by the opposite angle.
    struct Case {
        float angle;
        // Axes must be close to unit length or the rotation fails its check; for the last one
        // 0.2304 + 0.36 + 0.4096 = 1.
        Vec3  axis;
    } cases[] = {{0.5f, {0, 0, 1}}, {-1.2f, {1, 0, 0}}, {2.0f, {0, 1, 0}}, {0.7f, {0.6f, 0, 0.8f}},
                 {3.0f, {0.48f, 0.6f, 0.64f}}};
    for (const Case& c : cases) {
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrTransRotate(GR_TRANSFORM_WORLD, c.angle, &c.axis);
        const GrMatrix* m = GrTransGetMatrix(GR_TRANSFORM_WORLD);
        EXPECT_EQ(m->flags, GR_MATRIX_ROTATE);
        ExpectMatrix(*m, glm::rotate(glm::mat4(1.0f), -c.angle, G(c.axis)), 1e-5f);
    }
    // Post-multiplication: the last rotation acts on points first.
    Vec3 z = {0, 0, 1}, x = {1, 0, 0}, move = {5, 0, 0};
    // Without this the sequence would multiply onto the last rotation of the loop.
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransTranslate(GR_TRANSFORM_WORLD, &move);
    GrTransRotate(GR_TRANSFORM_WORLD, 0.3f, &z);
    GrTransRotate(GR_TRANSFORM_WORLD, 1.1f, &x);
    // The factors stand in call order. The origin is left alone by both rotations and then moved
    // to (5, 0, 0); with the order reversed the translation would itself be turned.
    glm::mat4 expected = glm::translate(glm::mat4(1.0f), G(move)) *
                         glm::rotate(glm::mat4(1.0f), -0.3f, G(z)) * glm::rotate(glm::mat4(1.0f), -1.1f, G(x));
    ExpectMatrix(*GrTransGetMatrix(GR_TRANSFORM_WORLD), expected, 1e-5f);
}

TEST_F(GrTransTest, LookAtMatchesGlmsLeftHandedView) {
    struct Case {
        // The up vectors are of unit length but need not be perpendicular to the line of sight: in
        // the second case (0, 0, 1) is not.
        Vec3 eye, target, up;
    } cases[] = {{{0, 0, -10}, {0, 0, 0}, {0, 1, 0}},
                 {{3, 4, 5}, {-1, 2, 0.5f}, {0, 0, 1}},
                 {{100, -20, 7}, {90, -25, 9}, {0, 0.6f, 0.8f}}};
    for (const Case& c : cases) {
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransLookAt(GR_TRANSFORM_VIEW, &c.eye, &c.target, &c.up);
        glm::mat4 reference = glm::lookAtLH(G(c.eye), G(c.target), G(c.up));
        // The tolerance comes to 0.002, wider than for rotations because the translation column
        // grows with the eye's coordinates, which reach 100.
        ExpectMatrix(*GrTransGetMatrix(GR_TRANSFORM_VIEW), reference, 2e-5f * 100);
        float view[16], projection[16];
        // Fills both arrays; the projection is required as an argument but is not checked here.
        GrTransGetDeviceMatrices(view, projection);
        ExpectDeviceForm(view, reference, 1e-4f);
        // The eye is the camera-space origin.
        Vec3 eye = {0, 0, 0};
        // The second argument 1 picks the inverse, here camera space to world space, and the point
        // is overwritten. The camera-space origin must therefore come out as the eye.
        GrTransTransformPoints(GR_TRANSFORM_VIEW, 1, 1, &eye);
        EXPECT_NEAR(eye.x, c.eye.x, 1e-3f);
        EXPECT_NEAR(eye.y, c.eye.y, 1e-3f);
        EXPECT_NEAR(eye.z, c.eye.z, 1e-3f);
    }
}

// A perspective window is given at the far plane, and the near plane lies at depth / 1024. Its
// size on the near plane is therefore the window divided by 1024: with depth 100, an edge at 4
// becomes 0.00390625 at z = 0.09765625.
TEST_F(GrTransDeathTest, PerspectiveAndOrthoDeviceFormsMatchGlm) {
    struct Case {
        Rect     window;
        float    depth;
        uint32_t flags;
    } cases[] = {
        {{-4, -3, 4, 3}, 100, 0x6},        // centred
        {{-1, -2, 3, 1}, 1000, 0xE},       // off-centre: sheared
        {{0.5f, 0.5f, 2, 1.5f}, 40, 0xE},
    };
    for (const Case& c : cases) {
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &c.window, c.depth);
        const GrMatrix* p = GrTransGetMatrix(GR_TRANSFORM_PROJECTION);
        EXPECT_EQ(p->flags, c.flags);
        float device[16];
        // Expands the three stored rows to the sixteen floats of the device form, in which w is
        // the camera depth.
        GrTransPerspectiveToDevice(p, device);
        float n = c.depth / 1024;
        ExpectDeviceForm(device,
                         LeftHandedFrustum(c.window.x0 / 1024, c.window.x1 / 1024, c.window.y0 / 1024,
                                           c.window.y1 / 1024, n, c.depth),
                         1e-4f);
        // Depth 0 at depth/1024 and 1 at depth, w the camera depth.
        float points[2][4] = {{0, 0, n, 1}, {0, 0, c.depth, 1}};
        // Projects in place by the current projection and leaves the division by w to the caller,
        // hence the quotients below.
        GrTransProjectHomogeneous(2, points);
        EXPECT_NEAR(points[0][2] / points[0][3], 0, 1e-5f);
        EXPECT_NEAR(points[1][2] / points[1][3], 1, 1e-5f);
        EXPECT_FLOAT_EQ(points[1][3], c.depth);
        // The window's corners on the far plane reach the corners of the device square.
        float corner[1][4] = {{c.window.x1, c.window.y0, c.depth, 1}};
        // The right edge x1 must reach +1 and the lower edge y0 must reach -1, off-centre windows
        // included.
        GrTransProjectHomogeneous(1, corner);
        EXPECT_NEAR(corner[0][0] / corner[0][3], 1, 1e-5f);
        EXPECT_NEAR(corner[0][1] / corner[0][3], -1, 1e-5f);

        // The orthographic matrix would otherwise be multiplied onto the perspective one.
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransOrtho(GR_TRANSFORM_PROJECTION, &c.window, c.depth);
        p = GrTransGetMatrix(GR_TRANSFORM_PROJECTION);
        EXPECT_EQ(p->flags, 0x16u);
        float view[16];
        // Goes through the general conversion, which also handles projections without a
        // perspective divide. Unlike the perspective, the orthographic reference starts at near
        // depth 0, not depth / 1024.
        GrTransGetDeviceMatrices(view, device);
        ExpectDeviceForm(device, glm::orthoLH_ZO(c.window.x0, c.window.x1, c.window.y0, c.window.y1, 0.0f, c.depth),
                         1e-5f);
    }
    // Row 2 has no z term, so w could not follow the camera depth. The failures name entries of
    // the device form, not of GrMatrix: the 0.5 in row 2, column 0 of the skewed matrix below is
    // reported as m[0][3].
    GrMatrix flat = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}, 0};
    float    out[16];
    EXPECT_DEATH(GrTransPerspectiveToDevice(&flat, out), "m\\[2\\]\\[3\\]");
    GrMatrix skewed = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0.5f, 0, 1, 0}}, 0};
    EXPECT_DEATH(GrTransPerspectiveToDevice(&skewed, out), "m\\[0\\]\\[3\\] == 0");
}

TEST_F(GrTransDeathTest, FieldOfViewProjectionsAndConversions) {
    // A vertical field of view is glm's perspective.
    GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.0f, 500, 1.6f, GR_PERSPECTIVE_VERTICAL);
    float device[16];
    GrTransPerspectiveToDevice(GrTransGetMatrix(GR_TRANSFORM_PROJECTION), device);
    ExpectDeviceForm(device, glm::perspectiveLH_ZO(1.0f, 1.6f, 500.0f / 1024, 500.0f), 1e-4f);
    float slopes[2];
    // Slopes are the half width and half height at depth 1, in that order. Here tan(0.5) is about
    // 0.546 for the height, and 1.6 times that, about 0.874, for the width.
    GrTransGetProjectionSlopes(slopes);
    EXPECT_NEAR(slopes[1], std::tan(0.5f), 1e-5f);
    EXPECT_NEAR(slopes[0], std::tan(0.5f) * 1.6f, 1e-5f);

    // Horizontal: the half width is tan(fov / 2) at depth 1.
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.2f, 10, 2.0f, GR_PERSPECTIVE_HORIZONTAL);
    // Now the angle fixes the width, tan(0.6) or about 0.684, and the aspect of 2 halves it for
    // the height.
    GrTransGetProjectionSlopes(slopes);
    EXPECT_NEAR(slopes[0], std::tan(0.6f), 1e-5f);
    EXPECT_NEAR(slopes[1], std::tan(0.6f) / 2, 1e-5f);

    // Diagonal with aspect 2: the clamped 1.777778 under the root, 2 for the width.
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.0f, 10, 2.0f, GR_PERSPECTIVE_DIAGONAL);
    GrTransGetProjectionSlopes(slopes);
    // The root is about 2.040, so the half height is about 0.268 and the half width about 0.536.
    // The aspect is limited only under the root, which is why the width still uses the full 2.
    float halfHeight = std::tan(0.5f) / std::sqrt(1.777778f * 1.777778f + 1);
    EXPECT_NEAR(slopes[1], halfHeight, 1e-5f);
    EXPECT_NEAR(slopes[0], halfHeight * 2, 1e-5f);

    // Conversions: the same type is the input; there and back again within float error;
    // a horizontal field of view matches the vertical one glm's perspective would need.
    EXPECT_EQ(GrTransConvertFov(0.9f, 1.5f, GR_PERSPECTIVE_DIAGONAL, GR_PERSPECTIVE_DIAGONAL), 0.9f);
    // Values 0 to 2 are the valid types, so the loops cover all nine pairs; 3 is the first invalid
    // one and is used for the failures below.
    for (uint32_t from = 0; from < 3; ++from) {
        for (uint32_t to = 0; to < 3; ++to) {
            float there = GrTransConvertFov(0.9f, 1.5f, EGrPerspectiveType(from), EGrPerspectiveType(to));
            float back  = GrTransConvertFov(there, 1.5f, EGrPerspectiveType(to), EGrPerspectiveType(from));
            EXPECT_NEAR(back, 0.9f, 1e-5f) << from << " " << to;
        }
    }
    float vertical = GrTransConvertFov(1.3f, 1.5f, GR_PERSPECTIVE_HORIZONTAL, GR_PERSPECTIVE_VERTICAL);
    // The half width at depth 1 must agree: tan(0.65) is about 0.760, which over 1.5 gives 0.507
    // and a vertical angle of about 0.938.
    EXPECT_NEAR(std::tan(vertical / 2) * 1.5f, std::tan(0.65f), 1e-5f);
    EXPECT_DEATH(GrTransConvertFov(1, 1, EGrPerspectiveType(3), GR_PERSPECTIVE_DIAGONAL),
                 "No valid case for switch variable 'EGrPerspectiveType'");
    EXPECT_DEATH(GrTransPerspectiveFov(GR_TRANSFORM_WORLD, 1, 1, 1, EGrPerspectiveType(3)),
                 "No valid case for switch variable 'EGrPerspectiveType'");
}

TEST_F(GrTransTest, TheProjectionKeepsItsInverse) {
    // Rotations, translations, scales and a projection: the inverse stack
    // undoes the projection stack, matched against glm's inverse.
    Vec3 axis = {0, 0.6f, 0.8f}, move = {1, -2, 3}, scale = {2, 3, 4}, at = {1, 1, 1};
    Rect window = {-2, -1, 3, 2};
    GrTransRotate(GR_TRANSFORM_PROJECTION, 0.4f, &axis);
    GrTransTranslate(GR_TRANSFORM_PROJECTION, &move);
    // Splits the sequence so that the pop further down has a state to return to: the rotation and
    // translation alone.
    GrTransPush(GR_TRANSFORM_PROJECTION);
    GrTransScale(GR_TRANSFORM_PROJECTION, &scale);
    GrTransScaleAt(GR_TRANSFORM_PROJECTION, &scale, &at);
    GrTransScaleUniform(GR_TRANSFORM_PROJECTION, 0.5f);
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 50);
    glm::mat4 forward = ToGlm(*GrTransGetMatrix(GR_TRANSFORM_PROJECTION));
    Vec3      probe[3] = {{0.3f, -0.2f, 0.9f}, {1, 1, 1}, {-0.5f, 0.25f, 0.1f}};
    Vec3      copy[3];
    std::memcpy(copy, probe, sizeof(probe));
    // Applies the kept inverse in place, which is why the probes were copied: the originals are
    // still needed for glm's answer.
    GrTransTransformPoints(GR_TRANSFORM_PROJECTION, 1, 3, copy);
    for (int i = 0; i < 3; ++i) {
        glm::vec4 expected = glm::inverse(forward) * glm::vec4(G(probe[i]), 1);
        // The allowance grows with the expected value, since undoing a perspective can give large
        // coordinates.
        EXPECT_NEAR(copy[i].x, expected.x, 1e-3f * (1 + std::fabs(expected.x)));
        EXPECT_NEAR(copy[i].y, expected.y, 1e-3f * (1 + std::fabs(expected.y)));
        EXPECT_NEAR(copy[i].z, expected.z, 1e-3f * (1 + std::fabs(expected.z)));
    }
    // A pop takes both stacks back.
    GrTransPop(GR_TRANSFORM_PROJECTION, 1);
    Vec3 p = {4, 5, 6};
    // Forward and then inverse must cancel. If the pop had restored only one of the two stacks,
    // the point would not return to (4, 5, 6).
    GrTransTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, &p);
    GrTransTransformPoints(GR_TRANSFORM_PROJECTION, 1, 1, &p);
    EXPECT_NEAR(p.x, 4, 1e-4f);
    EXPECT_NEAR(p.y, 5, 1e-4f);
    EXPECT_NEAR(p.z, 6, 1e-4f);
}

// Runs on a stack without a kept inverse and on the projection, which has one. They must agree
// although the projection also has its second stack to keep in step.
TEST_F(GrTransTest, PopInverseLeavesTheInverseOfWhatFollowedThePush) {
    Vec3 axis = {1, 0, 0}, move = {3, 4, 5}, scale = {2, 2, 2}, stretch = {1, 2, 3};
    for (uint32_t t : {GR_TRANSFORM_WORLD, GR_TRANSFORM_PROJECTION}) {
        GrTransResetStacks();
        GrTransTranslate(t, &move);  // the saved part
        glm::mat4 saved = ToGlm(*GrTransGetMatrix(t));
        GrTransPush(t);
        GrTransRotate(t, 0.8f, &axis);
        GrTransTranslate(t, &move);
        // The world stack gets unequal factors, the projection equal ones.
        GrTransScale(t, t == GR_TRANSFORM_WORLD ? &stretch : &scale);
        // Removes the saved part, leaving just what was applied after the push.
        glm::mat4 x = glm::inverse(saved) * ToGlm(*GrTransGetMatrix(t));
        // Closes the push, but the result replaces the saved matrix instead of being multiplied
        // onto it. If only the translation by (3, 4, 5) had followed the push, the matrix would
        // now translate by (-3, -4, -5).
        GrTransPopInverse(t);
        ExpectMatrix(*GrTransGetMatrix(t), glm::inverse(x), 1e-4f);
        if (t == GR_TRANSFORM_PROJECTION) {
            // The inverse stack now holds X itself.
            Vec3 p = {0.5f, -1, 2};
            GrTransTransformPoints(t, 1, 1, &p);
            glm::vec4 expected = x * glm::vec4(0.5f, -1, 2, 1);
            EXPECT_NEAR(p.x, expected.x, 1e-3f);
            EXPECT_NEAR(p.y, expected.y, 1e-3f);
            EXPECT_NEAR(p.z, expected.z, 1e-3f);
        }
    }
}

TEST_F(GrTransTest, ProjectionAndUnprojectionOfPoints) {
    // With an identity view and a centred perspective.
    Rect window = {-2, -1, 2, 1};
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 100);
    Vec3 out;
    // Takes device x and y plus a device depth: 1 is the far plane at z = 100, and 0 the near
    // plane at 100 / 1024, about 0.098.
    GrTransUnprojectPoint(&out, 0, 0, 1);
    EXPECT_NEAR(out.x, 0, 1e-4f);
    EXPECT_NEAR(out.y, 0, 1e-4f);
    EXPECT_NEAR(out.z, 100, 1e-3f);
    GrTransUnprojectPoint(&out, 0, 0, 0);
    EXPECT_NEAR(out.z, 100.0f / 1024, 1e-5f);

    // Against glm's view-projection for a look-at camera.
    Vec3 eye = {10, 5, -20}, target = {0, 0, 0}, up = {0, 1, 0};
    // Multiplies onto the view, which is still the identity; the perspective set above stays in
    // force.
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    glm::mat4 vp = LeftHandedFrustum(-2.0f / 1024, 2.0f / 1024, -1.0f / 1024, 1.0f / 1024, 100.0f / 1024, 100.0f) *
                   glm::lookAtLH(G(eye), G(target), G(up));
    for (Vec3 p : {Vec3{0, 0, 0}, Vec3{3, -2, 4}, Vec3{-5, 1, 10}}) {
        float ndc[2];
        // Applies view and projection and divides by w, so the result compares with clip.x /
        // clip.w.
        GrTransProjectPoint(ndc, &p);
        glm::vec4 clip = vp * glm::vec4(G(p), 1);
        EXPECT_NEAR(ndc[0], clip.x / clip.w, 1e-4f);
        EXPECT_NEAR(ndc[1], clip.y / clip.w, 1e-4f);
        // And back: the far point of that ray projects where it started and lies at depth 100.
        Vec3 far;
        GrTransUnprojectPoint(&far, ndc[0], ndc[1], 1);
        glm::vec4 farClip = vp * glm::vec4(G(far), 1);
        EXPECT_NEAR(farClip.x / farClip.w, ndc[0], 1e-3f);
        EXPECT_NEAR(farClip.z / farClip.w, 1, 1e-3f);
        // The direction of the ray, unit length within the fast root's error.
        Vec3 dir;
        // Gives the world direction from the eye through that device position, so it must agree
        // with the far point found above.
        GrTransUnprojectDir(&dir, ndc[0], ndc[1]);
        glm::vec3 expected = glm::normalize(G(far) - G(eye));
        EXPECT_NEAR(dir.x, expected.x, 5e-3f);
        EXPECT_NEAR(dir.y, expected.y, 5e-3f);
        EXPECT_NEAR(dir.z, expected.z, 5e-3f);
    }
}

// Checks the scale and offset of a rectangle map, and the column that receives the offset: the
// last argument 1 selects column 2, and 0 selects column 3.
TEST_F(GrTransDeathTest, TextureRectangleMaps) {
    Rect        from = {0, 0, 1, 1}, to = {0.25f, 0.5f, 0.75f, 1};
    const float offset[2] = {0.1f, 0}, scale[2] = {1, 1};
    GrTransMapRect(GR_TRANSFORM_TEXTURE, &from, &to, offset, scale, 1);
    const GrMatrix* m = GrTransGetMatrix(GR_TRANSFORM_TEXTURE);
    EXPECT_EQ(m->flags, GR_MATRIX_SCALE | GR_MATRIX_SHEAR);
    // The target is 0.5 wide and 0.5 high against a unit source, so both factors are 0.5 and the
    // non-uniform flag stays clear.
    EXPECT_FLOAT_EQ(m->m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(m->m[0][2], 0.1f);  // ((0.25 + 0.75) - 1) / 2 + 0.1, in column 2
    // Row 1 follows the same sum with no offset: ((0.5 + 1) - 1) / 2 = 0.25.
    EXPECT_FLOAT_EQ(m->m[1][2], 0.25f);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    const float stretch[2] = {2, 1};
    // Mapping the rectangle onto itself leaves just the stretch of 2 by 1 and the offset of 0.1,
    // now in column 3, so the shear flag is absent.
    GrTransMapRect(GR_TRANSFORM_TEXTURE, &from, &from, offset, stretch, 0);
    m = GrTransGetMatrix(GR_TRANSFORM_TEXTURE);
    EXPECT_EQ(m->flags, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    EXPECT_FLOAT_EQ(m->m[0][3], 0.1f);
    EXPECT_DEATH(GrTransMapRect(GR_TRANSFORM_VIEW, &from, &to, offset, scale, 0), "transform != GR_TRANSFORM_VIEW");
}

// ---- Frustums ---------------------------------------------------------------------------------

class GrFrustumTest : public GrTransTest {
protected:
    // The stacks are reset before the device opens. The device is required because
    // GrTransGetFrustum fails without one.
    void SetUp() override {
        GrTransTest::SetUp();
        device = GrDeviceCreate(0, 0, nullptr);
        ASSERT_NE(device, nullptr);
    }
    // The stacks are reset while the device is still open. Once it has closed, no spare frustum
    // may be left.
    void TearDown() override {
        GrTransTest::TearDown();
        GrDeviceClose(device);
        EXPECT_EQ(GrTransGetSpareCount(), 0u);
    }
    // A member, so it exists before SetUp creates the device and outlasts its closing in TearDown.
    GrDdiRecorder recorder;
    HGrDevice     device = nullptr;
};

// Signed distance from the plane. Frustum planes face outward, so inside is negative; occluder
// planes are positive towards the eye.
float Side(const Plane& p, const glm::vec3& v) {
    return p.nx * v.x + p.ny * v.y + p.nz * v.z + p.d;
}

TEST_F(GrFrustumTest, PlanesAndCornersAgreeWithGlmsViewProjection) {
    Vec3 eye = {10, 5, -20}, target = {0, 2, 0}, up = {0, 1, 0};
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    Rect window = {-40, -25, 60, 30};  // off-centre
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 100);
    GrFrustum*   f = GrTransGetFrustum();
    const Plane* planes;
    const Vec3*  points;
    // Yields five planes and five points: the eye first, then the four far corners.
    GrFrustumGetPlanesAndPoints(f, &planes, &points);

    // Planes from glm's view-projection (LH, depth 0..1) point inward: ours are
    // their negatives, normalised.
    glm::mat4 vp = LeftHandedFrustum(-40.0f / 1024, 60.0f / 1024, -25.0f / 1024, 30.0f / 1024, 100.0f / 1024,
                                     100.0f) *
                   glm::lookAtLH(G(eye), G(target), G(up));
    glm::mat4 t = glm::transpose(vp);  // t[r] is row r of vp
    // The order is left, bottom, right, top, far, and the planes under test must use the same one.
    // There is no near plane.
    glm::vec4 reference[5] = {t[3] + t[0], t[3] + t[1], t[3] - t[0], t[3] - t[1], t[3] - t[2]};
    for (int i = 0; i < 5; ++i) {
        // The division gives the normal unit length and turns d into a distance; the minus makes
        // the plane face outward.
        glm::vec4 r = -reference[i] / glm::length(glm::vec3(reference[i]));
        EXPECT_NEAR(planes[i].nx, r.x, 5e-3f) << i;
        EXPECT_NEAR(planes[i].ny, r.y, 5e-3f) << i;
        EXPECT_NEAR(planes[i].nz, r.z, 5e-3f) << i;
        EXPECT_NEAR(planes[i].d, r.w, 5e-3f * (1 + std::fabs(r.w))) << i;
    }
    // The eye lies on the four side planes, the far corners on the far plane,
    // and the centre of the volume inside all five.
    EXPECT_NEAR(points[0].x, eye.x, 1e-3f);
    EXPECT_NEAR(points[0].z, eye.z, 1e-3f);
    glm::vec3 centre(0);
    for (int i = 1; i <= 4; ++i) {
        // Four corners at 0.125 make half the weight and the eye added below makes the other half,
        // so the centre lies midway between the eye and the far face.
        centre += G(points[i]) * 0.125f;
        EXPECT_NEAR(Side(planes[4], G(points[i])), 0, 1e-2f) << i;
        glm::vec4 clip = vp * glm::vec4(G(points[i]), 1);
        EXPECT_NEAR(clip.z / clip.w, 1, 1e-3f);
    }
    centre += G(eye) * 0.5f;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(Side(planes[i], G(eye)), 0, 1e-3f) << i;
    for (int i = 0; i < 5; ++i)
        EXPECT_LT(Side(planes[i], centre), 0) << i;
    // Depth: the near-plane centre to the far corners' centroid.
    glm::vec3 farCentre = (G(points[1]) + G(points[2]) + G(points[3]) + G(points[4])) * 0.25f;
    // The middle of the device square at depth 0, taken back to world space; it needs the division
    // by w in the next line.
    glm::vec4 nearCentre = glm::inverse(vp) * glm::vec4(0, 0, 0, 1);
    EXPECT_NEAR(f->depth, glm::length(farCentre - glm::vec3(nearCentre) / nearCentre.w), 1e-2f);
}

TEST_F(GrFrustumTest, OrthographicFrustumsHaveNoEye) {
    Rect window = {-10, -5, 10, 5};
    GrTransOrtho(GR_TRANSFORM_PROJECTION, &window, 50);
    GrFrustum*   f = GrTransGetFrustum();
    const Plane* planes;
    const Vec3*  points;
    GrFrustumGetPlanesAndPoints(f, &planes, &points);
    // With no eye to store, the first point holds the centre of the near face, which lies at z =
    // 0.
    EXPECT_NEAR(points[0].z, 0, 1e-5f);  // the near face's centre
    EXPECT_NEAR(points[3].x, 10, 1e-4f);
    EXPECT_NEAR(points[3].z, 50, 1e-4f);
    // Side planes are parallel to the depth axis; every plane keeps the middle inside.
    glm::vec3 middle(0, 0, 25);
    for (int i = 0; i < 5; ++i)
        EXPECT_LT(Side(planes[i], middle), 0) << i;
    EXPECT_NEAR(planes[0].nx, -1, 5e-3f);
    // A point on the window's left edge, at any depth between near and far, lies on the left
    // plane.
    EXPECT_NEAR(Side(planes[0], {-10, 0, 30}), 0, 1e-2f);
    EXPECT_NEAR(Side(planes[4], {3, 2, 50}), 0, 1e-2f);
    // The depth still leaves out the first 1/1024, as for a perspective: 50 - 0.048828125 =
    // 49.951171875, although the near face is at 0.
    EXPECT_NEAR(f->depth, 50 - 50.0f / 1024, 1e-3f);
}

TEST_F(GrFrustumTest, TheCacheHoldsUntilTheStacksChangeAndRecyclesReleasedFrustums) {
    GrFrustum* f  = GrTransGetFrustum();
    uint32_t   id = f->m_id;
    EXPECT_EQ(f->m_type, uint32_t(DDI_ID_FRUSTUM));
    EXPECT_EQ(GrTransGetFrustum(), f);
    Vec3 move = {0, 0, 1};
    GrTransTranslate(GR_TRANSFORM_WORLD, &move);  // not stack 0 or 1
    // Setting the view this way keeps the cached frustum, so the next call returns the snapshot
    // taken before the new matrix.
    GrTransSetMatrix(GR_TRANSFORM_VIEW, GrTransGetMatrix(GR_TRANSFORM_WORLD));  // nor SetMatrix
    EXPECT_EQ(GrTransGetFrustum(), f);
    // A holder keeps its snapshot past a change; the cache builds another.
    GrFrustumAddRef(f);
    // The cache gives up its reference here; f survives because the reference added above is still
    // held.
    GrTransTranslate(GR_TRANSFORM_VIEW, &move);
    GrFrustum* g = GrTransGetFrustum();
    EXPECT_NE(g, f);
    EXPECT_NE(g->m_id, id);
    EXPECT_EQ(f->m_id, id);
    // Released by its last holder, it waits with no id and is built again next.
    GrTransReleaseFrustum(f);
    EXPECT_EQ(f->m_id, DDI_INVALID_ID);
    EXPECT_EQ(GrTransGetSpareCount(), 1u);
    // A push changes no matrix, yet it counts as a change to the stack and drops the cached
    // frustum. Nobody else held g, so it joins f among the spares.
    GrTransPush(GR_TRANSFORM_PROJECTION);
    EXPECT_EQ(GrTransGetSpareCount(), 2u);  // g went too
    GrFrustum* h = GrTransGetFrustum();
    EXPECT_EQ(h, f);  // the oldest spare first
    EXPECT_NE(h->m_id, DDI_INVALID_ID);
    // Taking f leaves g as the one spare. The pop at the end drops h in turn, which makes two
    // again.
    EXPECT_EQ(GrTransGetSpareCount(), 1u);
    uint32_t     cullId, occluderCount;
    const Plane* planes;
    const Plane* occluders;
    float        depth;
    GrFrustumGetCullData(h, &cullId, &planes, &depth, &occluderCount, &occluders);
    EXPECT_EQ(cullId, h->m_id);
    EXPECT_EQ(occluderCount, 0u);
    // The effects face the camera of the frustum they are drawn with.
    GrMatrix view;
    GrEffectGetView(h, &view);
    EXPECT_EQ(std::memcmp(&view, &h->view, sizeof(view)), 0);
    GrTransPop(GR_TRANSFORM_PROJECTION, 1);
    EXPECT_EQ(GrTransGetSpareCount(), 2u);
}

// Follows occluder quads into the cull data: five planes per quad, the quad's own first and then
// four that pass through the eye and bound the hidden region.
TEST_F(GrFrustumTest, OccludersKeepTheEyeOnTheirPositiveSide) {
    Vec3 eye = {0, 0, -10}, target = {0, 0, 0}, up = {0, 1, 0};
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    Rect window = {-1, -1, 1, 1};
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 100);
    // The same quad in both windings.
    const Vec3 quads[2][4] = {{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}},
                              {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}}};
    // Attaches the quads to the frustum for the current stacks, so the view and projection must be
    // set first; a later change to them loses the occluders.
    GrTransSetOccluders(2, quads);
    uint32_t     id, count;
    const Plane *planes, *occluders;
    float        depth;
    GrFrustumGetCullData(GrTransGetFrustum(), &id, &planes, &depth, &count, &occluders);
    ASSERT_EQ(count, 10u);
    for (int q = 0; q < 2; ++q) {
        const Plane* o = occluders + 5 * q;
        // Holds for both windings, so the order of the corners does not decide which way the plane
        // faces.
        EXPECT_GT(Side(o[0], G(eye)), 0);
        EXPECT_LT(Side(o[0], {0, 0, 5}), 0);  // behind the quad
        for (int k = 1; k < 5; ++k)
            EXPECT_NEAR(Side(o[k], G(eye)), 0, 1e-3f) << q << " " << k;
        // A point straight behind the quad's centre is behind all five.
        for (int k = 0; k < 5; ++k)
            EXPECT_LT(Side(o[k], {0, 0, 3}), 0) << q << " " << k;
        // One beside it is not.
        bool outside = false;
        // Seen from the eye at z = -10, the point (5, 0, 3) crosses the quad's plane at x = 50 /
        // 13, about 3.8, well past the edge at 1. A point is hidden only if it is behind all five
        // planes.
        for (int k = 0; k < 5; ++k)
            outside = outside || Side(o[k], {5, 0, 3}) > 0;
        EXPECT_TRUE(outside);
    }
    // A new build has none again.
    GrTransTranslate(GR_TRANSFORM_VIEW, &target);
    GrFrustumGetCullData(GrTransGetFrustum(), &id, &planes, &depth, &count, &occluders);
    EXPECT_EQ(count, 0u);
}

// Uses no fixture, since both fixtures that need frustums would open a device. The stacks are
// reset by hand instead.
TEST(GrFrustumNoDevice, NeedsADevice) {
    // In this style the child starts the test program afresh and runs this test up to the death
    // check, rather than carrying on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GrTransResetStacks();
    EXPECT_DEATH(GrTransGetFrustum(), "IGrDeviceGetCount\\(\\)");
}

}  // namespace
