/*
 * Checks the scalar, bit, vector, 2D and 3D geometry, fast approximation and spring helpers, each
 * test building its own inputs and sharing no state with the others. Expected values come from
 * three sources: small tables worked out by hand, double-precision libm results with a tolerance,
 * and a float reference that must agree bit for bit. Exact comparison is used where the arithmetic
 * has no rounding or where two routes must give identical results; elsewhere the bound is tied to
 * the error of the method. Most helpers write through a pointer, so several cases pass the same
 * object as input and output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Rtl/Math.h"

TEST(Math, Rounding) {
    struct Row {
        float in;
        int round, ceil, floor;
    };
    // Ties go away from zero: 2.5 gives 3 and -2.5 gives -3. The value 0.49999997f is the largest
    // float below 0.5; adding 0.5 to it in float rounds up to 1.0, so rounding done as floor(x +
    // 0.5) would return 1 instead of 0.
    const Row rows[] = {
        {2.5f, 3, 3, 2},   {-2.5f, -3, -2, -3}, {0.49999997f, 0, 1, 0},
        {-0.5f, -1, 0, -1}, {7.0f, 7, 7, 7},     {-7.25f, -7, -7, -8},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(MathRound(r.in), r.round) << r.in;
        EXPECT_EQ(MathCeil(r.in), r.ceil) << r.in;
        EXPECT_EQ(MathFloor(r.in), r.floor) << r.in;
        // The F forms return the same whole numbers as floats. The comparison uses ==, so a result
        // of -0.0f, a natural ceiling of -0.5f, still equals 0.
        EXPECT_EQ(MathRoundF(r.in), float(r.round)) << r.in;
        EXPECT_EQ(MathCeilF(r.in), float(r.ceil)) << r.in;
        EXPECT_EQ(MathFloorF(r.in), float(r.floor)) << r.in;
    }
    // The unsigned form takes -0.5 to 0, whereas the signed MathRound above takes it to -1.
    EXPECT_EQ(MathRoundUnsigned(-0.5f), 0u);
    // 3000000000 is exactly representable as a float but is larger than the biggest 32-bit signed
    // value, 2147483647, so a conversion that goes through int cannot pass.
    EXPECT_EQ(MathRoundUnsigned(3000000000.0f), 3000000000u);
    EXPECT_EQ(MathCeilUnsigned(-0.9f), 0u);
    EXPECT_EQ(MathCeilUnsigned(4.1f), 5u);
    EXPECT_EQ(MathFloorUnsigned(4.9f), 4u);
}

// Each lower bound follows from the result having to be at least 0: floor needs val >= 0, ceil
// accepts anything above -1, and round accepts down to -0.5. The accepted side of the last two is
// covered in the Rounding test with -0.9f and -0.5f. EXPECT_DEATH runs the call in a child process
// and matches the text against its error output.
TEST(MathDeathTest, UnsignedLowerBounds) {
    EXPECT_DEATH(MathFloorUnsigned(-0.1f), "val >= 0");
    EXPECT_DEATH(MathRoundUnsigned(-0.6f), "val >= -0.5f");
    EXPECT_DEATH(MathCeilUnsigned(-1.0f), "val > -1");
}

TEST(Math, BitPositions) {
    // The arrays run in parallel, one column per value. For 12, binary 1100, the high bit is 3,
    // the low bit 2, the low bit's value 4 and the count 2. Zero has no set bit, yet the positions
    // return 0 and 31, the same as for 1 and 0x80000000, so a caller that must tell them apart has
    // to test for zero first.
    const uint32_t vals[] = {0, 1, 12, 0x80000000u, 0xFFFFFFFFu, 0x00010000u};
    const unsigned high[] = {0, 0, 3, 31, 31, 16};
    const unsigned low[] = {31, 0, 2, 31, 0, 16};
    const uint32_t lowValue[] = {0, 1, 4, 0x80000000u, 1, 0x00010000u};
    const unsigned count[] = {0, 1, 2, 1, 32, 1};
    for (size_t i = 0; i < std::size(vals); ++i) {
        EXPECT_EQ(MathHighBitPos(vals[i]), high[i]) << vals[i];
        EXPECT_EQ(MathLowBitPos(vals[i]), low[i]) << vals[i];
        EXPECT_EQ(MathLowBitValue(vals[i]), lowValue[i]) << vals[i];
        EXPECT_EQ(MathBitCount(vals[i]), count[i]) << vals[i];
    }
    EXPECT_EQ(MathBitMaskCreate(0), 0u);
    EXPECT_EQ(MathBitMaskCreate(5), 31u);
    // A full-width mask is an edge case of its own, because shifting a 32-bit value by 32 is
    // undefined in C++; (1 << n) - 1 alone would not do.
    EXPECT_EQ(MathBitMaskCreate(32), 0xFFFFFFFFu);
}

TEST(Math, VectorsAndOutputsMayAlias) {
    Vec3 v = {3, 0, 4};
    MathNormalize3(&v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    // A zero vector must come back as zero; dividing by its length would give NaN, which fails
    // both comparisons.
    Vec2 z = {0, 0};
    MathNormalize2(&z);
    EXPECT_EQ(z.x, 0);
    EXPECT_EQ(z.y, 0);

    Vec2 a = {2, 3}, b = {4, 5};
    // The functions return their output pointer, so calls can be chained.
    EXPECT_EQ(MathMul2(&a, a, b), &a);
    EXPECT_EQ(a.x, 8);
    EXPECT_EQ(a.y, 15);
    // The output is also the second input: both results use the old values.
    Vec2 c = {8, 6};
    MathDiv2(&c, Vec2{16, 3}, c);
    EXPECT_EQ(c.x, 2);
    EXPECT_EQ(c.y, 0.5f);
}

TEST(Math, DifferenceCrossAndLerp) {
    Vec3 a = {1, 2, 3}, b = {4, 5, 6}, d;
    MathSub3(&d, b, a);
    EXPECT_EQ(d.x, 3);
    EXPECT_EQ(d.y, 3);
    EXPECT_EQ(d.z, 3);
    // Right-handed: x cross y is z; the output may be the first input.
    Vec3 x = {1, 0, 0};
    // With x as both output and input, the old components must be read before any is written. The
    // z result is 1 * 1 - 0 * 0; had x.x already been replaced by its new value 0, z would come
    // out as 0.
    MathCross3(&x, x, Vec3{0, 1, 0});
    EXPECT_EQ(x.x, 0);
    EXPECT_EQ(x.y, 0);
    EXPECT_EQ(x.z, 1);
    MathCross3(&d, a, b);
    EXPECT_EQ(d.x, -3);
    EXPECT_EQ(d.y, 6);
    EXPECT_EQ(d.z, -3);
    Vec2 l;
    // 2 + (6 - 2) * 0.25 = 3 and -4 + (4 + 4) * 0.25 = -2, all exact in binary, so no tolerance is
    // needed.
    MathLerp2(&l, Vec2{2, -4}, Vec2{6, 4}, 0.25f);
    EXPECT_EQ(l.x, 3);
    EXPECT_EQ(l.y, -2);
}

TEST(Math, SegmentsAndLines) {
    Vec3 a = {0, 0, 0}, b = {10, 0, 0};
    Vec3 beyond = MathClosestPointOnSegment({15, 3, 1}, a, b);
    // Comparing bytes demands the end point itself, bit for bit; even a -0.0f in y or z would fail
    // here.
    EXPECT_EQ(std::memcmp(&beyond, &b, sizeof(b)), 0);
    Vec3 before = MathClosestPointOnSegment({-1, 3, 0}, a, b);
    EXPECT_EQ(before.x, 0);
    Vec3 mid = MathClosestPointOnSegment({4, 3, 0}, a, b);
    EXPECT_FLOAT_EQ(mid.x, 4);
    EXPECT_EQ(mid.y, 0);

    float t = -1;
    EXPECT_FLOAT_EQ(MathPointSegmentDistSq({5, 2}, {0, 0}, {10, 0}, &t), 4);
    EXPECT_FLOAT_EQ(t, 0.5f);
    // The point lies 3 past the end and 4 to the side, so the squared distance is 9 + 16 = 25 and
    // t stops at 1 instead of reaching 1.3.
    EXPECT_FLOAT_EQ(MathPointSegmentDistSq({13, 4}, {0, 0}, {10, 0}, &t), 25);
    EXPECT_EQ(t, 1);

    float tp, tq;
    // Each line is a point followed by a direction, not two points. Directions (1, 1) and (2, 2)
    // are parallel, so there is no crossing to report.
    EXPECT_FALSE(MathLineIntersect2d({0, 0}, {1, 1}, {0, 1}, {2, 2}, &tp, &tq));
    // The lines meet at (1, 0): half of (2, 0) from the first point and a quarter of (0, 4) from
    // the second. ASSERT ends the test on a miss, so tp and tq are not read without a value.
    ASSERT_TRUE(MathLineIntersect2d({0, 0}, {2, 0}, {1, -1}, {0, 4}, &tp, &tq));
    EXPECT_FLOAT_EQ(tp, 0.5f);
    EXPECT_FLOAT_EQ(tq, 0.25f);

    // Both orientations of the cross product, crossing and missing.
    EXPECT_TRUE(MathSegmentsIntersect2d({0, 0}, {2, 0}, {1, -1}, {0, 2}));
    EXPECT_TRUE(MathSegmentsIntersect2d({1, -1}, {0, 2}, {0, 0}, {2, 0}));
    // Here the lines cross at (3, 0), beyond the first segment's end at x = 2. In the next two
    // cases the vertical segment runs from y = 1 to y = 3 and starts above the other one.
    EXPECT_FALSE(MathSegmentsIntersect2d({0, 0}, {2, 0}, {3, -1}, {0, 2}));
    EXPECT_FALSE(MathSegmentsIntersect2d({0, 0}, {2, 0}, {1, 1}, {0, 2}));
    EXPECT_FALSE(MathSegmentsIntersect2d({1, 1}, {0, 2}, {0, 0}, {2, 0}));
}

TEST(Math, Circles) {
    // The circle is packed into a Vec3: centre (5, 0) and radius 1 in z. On the x axis it
    // therefore spans 4 to 6.
    const Vec3 circle = {5, 0, 1};
    float t0, t1;
    // A direction of zero length defines no line and is reported as a miss. The next line passes
    // at distance 2 from the centre, outside the radius.
    EXPECT_FALSE(MathLineCircle2d(circle, {0, 0}, {0, 0}, &t0, &t1));
    EXPECT_FALSE(MathLineCircle2d(circle, {0, 2}, {1, 0}, &t0, &t1));
    ASSERT_TRUE(MathLineCircle2d(circle, {0, 0}, {1, 0}, &t0, &t1));
    EXPECT_FLOAT_EQ(t0, 4);
    EXPECT_FLOAT_EQ(t1, 6);

    struct Row {
        Vec2 p, d;
        bool hit;
    };
    // Here d is the full extent of the segment, which ends at p + d. The wholly inside row runs
    // from 4.9 to 5.0 and never meets the boundary, so a test that only looks for a boundary
    // crossing within the segment would wrongly miss it.
    const Row rows[] = {
        {{0, 0}, {1, 0}, false},    // line crosses, segment stops short
        {{0, 0}, {4.5f, 0}, true},  // enters the circle
        {{4.9f, 0}, {0.1f, 0}, true},  // wholly inside
        {{3, 0}, {4, 0}, true},     // passes right through
        {{7, 0}, {1, 0}, false},    // starts beyond it
    };
    for (const Row& r : rows)
        EXPECT_EQ(MathSegmentCircle2d(circle, r.p, r.d, &t0, &t1), r.hit) << r.p.x << " " << r.d.x;
}

TEST(Math, PlaneFromPoints) {
    Plane pl = MathPlaneFromPoints({0, 0, 2}, {1, 0, 2}, {0, 1, 2});
    // The normal may point either way, so only its size is checked. The next line fixes the sign
    // of d: points on the plane satisfy n * p + d = 0, here with z = 2.
    EXPECT_FLOAT_EQ(std::fabs(pl.nz), 1);
    EXPECT_FLOAT_EQ(pl.nz * 2 + pl.d, 0);
    EXPECT_EQ(pl.nx, 0);
    EXPECT_EQ(pl.ny, 0);
}

TEST(Math, FastApproximationTables) {
    EXPECT_EQ(MathFastTableEntry(1, 127), 0x800000u);
    // This entry is 0x7FFFFF, one less than the one above; adding 1 in the comparison shows the
    // two meet without overlapping.
    EXPECT_EQ(MathFastTableEntry(2, 127) + 1, 0x800000u);
    EXPECT_EQ(MathFastTableEntry(1, 255), 0x3504F4u);
    EXPECT_EQ(MathFastTableEntry(2, 255), 0xB504F3u);
}

TEST(Math, FastApproximationsAgainstLibm) {
    float four = 4.0f;
    MathFastRecip(&four);
    EXPECT_NEAR(four, 0.25f, 0.25f / 512);
    // Sweep several octaves on both exponent parities, every mantissa bucket.
    double worstRecip = 0, worstRsq = 0, worstSqrt = 0;
    for (float x = 1.0f / 64; x < 4096.0f; x *= 1.0137f) {
        float r = x, q = x, s = x;
        MathFastRecip(&r);
        MathFastRecipSqrt(&q);
        MathFastSqrt(&s);
        // Each expression would be exactly 1 for a perfect result, so its distance from 1 is the
        // relative error. Working in double keeps the check's own rounding far below the bounds.
        worstRecip = std::fmax(worstRecip, std::fabs(r * double(x) - 1));
        worstRsq = std::fmax(worstRsq, std::fabs(q * std::sqrt(double(x)) - 1));
        worstSqrt = std::fmax(worstSqrt, std::fabs(s / std::sqrt(double(x)) - 1));
    }
    EXPECT_LT(worstRecip, 1.0 / 512);
    // The roots take the bucket's upper end: one bucket is 1/128 of an octave.
    EXPECT_LT(worstRsq, 1.0 / 128);
    EXPECT_LT(worstSqrt, 1.0 / 128);

    // The array form gives what the single one gives, value for value.
    std::vector<float> values;
    for (float x = 1.0f / 64; x < 4096.0f; x *= 1.0137f)
        values.push_back(x);
    std::vector<float> roots = values;
    // The array calls overwrite their input, hence the separate copies; values stays untouched for
    // the single calls below.
    MathFastRecipSqrtArray(roots.data(), uint32_t(roots.size()));
    std::vector<float> squareRoots = values;
    MathFastSqrtArray(squareRoots.data(), uint32_t(squareRoots.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        float q = values[i], s = values[i];
        MathFastRecipSqrt(&q);
        MathFastSqrt(&s);
        ASSERT_EQ(roots[i], q) << values[i];
        ASSERT_EQ(squareRoots[i], s) << values[i];
    }
}

// A critically damped spring towards 0 from x0 with velocity v0:
// x(t) = (x0 + (v0 + w x0) t) e^(-w t), w = 2 / smoothing time. Each step
// is that solution with e^-x replaced by 1 / (1 + x + x^2/2 + x^3/6), so the
// error may grow by that replacement's relative error per step.
TEST(MathSmoothDamp, FollowsTheClosedFormWithinThePolynomialError) {
    struct Row {
        float smoothTime, dt;
        int   steps;
        float x0, v0, target;
    };
    const Row rows[] = {
        {1.0f, 1.0f / 60, 120, 1.0f, 0.0f, 0.0f},   {0.25f, 1.0f / 60, 60, -3.0f, 2.0f, 0.5f},
        {2.0f, 1.0f / 30, 150, 0.0f, 4.0f, -1.0f},  {0.2f, 0.1f, 12, 1.0f, -1.0f, 0.0f},
        {1.0f, 0.5f, 6, 1.0f, 0.0f, 0.0f},
    };
    for (const Row& r : rows) {
        SmoothDamp s{r.smoothTime, r.x0, r.target, r.v0};
        for (int i = 0; i < r.steps; ++i)
            SmoothDampUpdate(&s, r.dt);
        // The closed form describes motion towards 0, so it works on c0, the offset from the
        // target, and the target is added back afterwards. The velocity line is the time
        // derivative of the position line.
        double w = 2.0 / r.smoothTime, t = double(r.dt) * r.steps, c0 = double(r.x0) - r.target;
        double x = r.target + (c0 + (r.v0 + w * c0) * t) * std::exp(-w * t);
        double v = (r.v0 - w * (r.v0 + w * c0) * t) * std::exp(-w * t);
        double k = w * r.dt, poly = 1 + k + k * k / 2 + k * k * k / 6;
        double stepError = (std::exp(k) - poly) / poly;
        double scale     = std::fabs(c0) + std::fabs(r.v0) / w;
        // The first term is the polynomial's error added up over the steps, the second leaves room
        // for float rounding. For the last row k = 1, poly = 2.6667 and stepError is about 0.0194,
        // giving roughly 0.23 after 6 steps; for the first row the rounding term is the larger
        // one. Velocity uses w times this, since it scales as distance times w.
        double tolerance = 2 * r.steps * stepError * scale + 1e-5 * (scale + 1);
        EXPECT_NEAR(s.current, x, tolerance) << r.smoothTime << " " << r.dt;
        EXPECT_NEAR(s.velocity, v, w * tolerance) << r.smoothTime << " " << r.dt;
    }
}

TEST(MathSmoothDamp, ComponentsShareOneSmoothingTimeAndNoTimeJumpsWithoutNaN) {
    // a, b and c hold the x, y and z components of the vector springs, so each component must
    // equal its scalar twin exactly. The third one starts on its target but still moving.
    SmoothDamp     a{0.5f, 2.0f, -1.0f, 0.25f}, b{0.5f, 0.0f, 3.0f, -2.0f}, c{0.5f, 1.0f, 1.0f, 1.0f};
    SmoothDampVec2 v2{0.5f, {2.0f, 0.0f}, {-1.0f, 3.0f}, {0.25f, -2.0f}};
    SmoothDampVec3 v3{0.5f, {2.0f, 0.0f, 1.0f}, {-1.0f, 3.0f, 1.0f}, {0.25f, -2.0f, 1.0f}};
    for (int i = 0; i < 10; ++i) {
        for (SmoothDamp* s : {&a, &b, &c})
            SmoothDampUpdate(s, 0.02f);
        SmoothDampUpdateVec2(&v2, 0.02f);
        SmoothDampUpdateVec3(&v3, 0.02f);
    }
    EXPECT_EQ(v2.current.x, a.current);
    EXPECT_EQ(v2.velocity.y, b.velocity);
    EXPECT_EQ(v3.current.y, b.current);
    EXPECT_EQ(v3.current.z, c.current);
    EXPECT_EQ(v3.velocity.z, c.velocity);

    // A smoothing time of 0 (or less) would compute infinity times 0.
    for (float time : {0.0f, -1.0f})
        for (float dt : {0.0f, 0.016f}) {
            // Such a spring lands on its target at once with zero velocity, even when dt is 0. A
            // NaN would fail these checks because it equals nothing.
            SmoothDamp     s{time, 0.25f, 1.0f, 3.0f};
            SmoothDampVec2 s2{time, {0, 0}, {1, 2}, {1, 1}};
            SmoothDampVec3 s3{time, {0, 0, 0}, {1, 2, 3}, {1, 1, 1}};
            SmoothDampUpdate(&s, dt);
            SmoothDampUpdateVec2(&s2, dt);
            SmoothDampUpdateVec3(&s3, dt);
            EXPECT_EQ(s.current, 1.0f);
            EXPECT_EQ(s.velocity, 0.0f);
            EXPECT_EQ(s2.current.y, 2.0f);
            EXPECT_EQ(s3.current.z, 3.0f);
            EXPECT_EQ(s3.velocity.x, 0.0f);
        }
}

// The step pinned bit for bit: the documented formula in plain floats, with
// the cubic term multiplied by 0.16666667f. Dividing by 6 differs in the
// last bit for some steps; the table holds such rows, so a division fails.
TEST(MathSmoothDamp, StepsMatchTheDocumentedFloatsBitForBit) {
    auto reference = [](float smoothTime, float dt, float* current, float target, float* velocity, bool divide) {
        const float omega = 2.0f / smoothTime;
        const float x     = omega * dt;
        const float cubic = divide ? x * x * x / 6.0f : x * x * x * 0.16666667f;
        const float decay = 1.0f / (1.0f + x + 0.5f * x * x + cubic);
        // Both change and temp are taken before anything is written. The position needs temp built
        // from the old velocity, so computing it after the velocity update would give a different
        // motion. The order of the multiplications matters too, as regrouping them can alter the
        // last bit.
        const float change = *current - target;
        const float temp   = (*velocity + omega * change) * dt;
        *velocity          = (*velocity - omega * temp) * decay;
        *current           = target + (change + temp) * decay;
    };
    // Comparing the raw bits is stricter than ==, which treats 0.0f and -0.0f as equal.
    auto FloatBits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof(u));
        return u;
    };
    int differing = 0;
    // Smoothing time 2 makes x the step itself: 0.4752 and 0.5801 are steps
    // whose decay tells the two apart.
    struct Row {
        float smoothTime, dt;
    } rows[] = {{1.0f, 1.0f / 60}, {0.3f, 0.0173f}, {0.075f, 0.05f}, {1.0f, 0.1234f}, {2.0f, 0.4752f}, {2.0f, 0.5801f}};
    for (const Row& row : rows) {
        const float smoothTime = row.smoothTime, dt = row.dt;
        {
            SmoothDamp s{smoothTime, 3.0f, -1.25f, 0.5f};
            float      c = 3.0f, v = 0.5f, cd = 3.0f, vd = 0.5f;
            for (int i = 0; i < 5; ++i) {
                SmoothDampUpdate(&s, dt);
                reference(smoothTime, dt, &c, -1.25f, &v, false);
                reference(smoothTime, dt, &cd, -1.25f, &vd, true);
                ASSERT_EQ(FloatBits(s.current), FloatBits(c)) << smoothTime << " " << dt << " step " << i;
                ASSERT_EQ(FloatBits(s.velocity), FloatBits(v)) << smoothTime << " " << dt << " step " << i;
                differing += FloatBits(c) != FloatBits(cd) || FloatBits(v) != FloatBits(vd);
                // The division variant restarts from the reference state after each step, so
                // differing counts steps that differ on their own and not ones that merely inherit
                // an earlier difference.
                cd = c;
                vd = v;
            }
        }
    }
    EXPECT_GT(differing, 0) << "no row tells a division by 6 from the documented factor";
}
