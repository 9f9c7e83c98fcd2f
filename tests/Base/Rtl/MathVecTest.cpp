// The camera's vector helpers: blends and angle wrapping as tables, and the
// sphere sweep against a double-precision reference that bisects the
// sphere-to-triangle distance.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Base/Rtl/MathVec.h"
#include "support/TriangleDistance.h"

TEST(MathVec, BlendsAndWraps) {
    const float pi = 3.14159265f;
    EXPECT_EQ(MathLerpClamped(10, 20, 6, 0.05f), 10 + 10 * (6 * 0.05f));
    EXPECT_EQ(MathLerpClamped(10, 20, 6, 1), 20.0f) << "factor clamped to 1";
    EXPECT_EQ(MathLerpClamped(10, 20, 6, -1), 10.0f) << "factor clamped to 0";
    const struct {
        float in, out;
    } wraps[] = {{0.5f, 0.5f}, {pi + 0.5f, 0.5f + pi - 2 * pi}, {-pi - 0.5f, -pi - 0.5f + 2 * pi},
                 {7 * pi + 0.25f, std::fmod(7 * pi + 0.25f, 2 * pi) - 2 * pi}, {2.9f * pi, 2.9f * pi - 2 * pi}};
    for (const auto& w : wraps)
        EXPECT_NEAR(MathWrapAngle(w.in), w.out, 1e-5f) << w.in;
    // 2.9 pi lies below 3 pi: wrapped once, it stays above pi.
    EXPECT_GT(MathWrapAngle(2.9f * pi), 0.8f * pi);

    // Across the seam both ways: from 170 to -170 degrees the short way is
    // +20 degrees, and back it is -20.
    const float a = 170 * pi / 180, b = -170 * pi / 180, quarter = 0.25f;
    float       step = 0;
    const float ab   = MathLerpAngle(a, b, quarter, 1, &step);
    EXPECT_NEAR(step, 5 * pi / 180, 1e-5f);
    EXPECT_NEAR(ab, 175 * pi / 180, 1e-5f);
    const float ba = MathLerpAngle(b, a, quarter, 1, &step);
    EXPECT_NEAR(step, -5 * pi / 180, 1e-5f);
    EXPECT_NEAR(MathWrapAngle(ba), -175 * pi / 180, 1e-5f);
    EXPECT_NEAR(MathLerpAngle(0.1f, 0.5f, 10, 1, nullptr), 0.5f, 1e-7f);
}

TEST(MathVec, CurveAndSmallVectors) {
    const Vec3 p0{1, 2, 3}, p1{-4, 5, 6}, p2{7, -8, 9};
    Vec3       out{};
    MathCurve3(&out, 0, p0, p1, p2);
    EXPECT_EQ(out.x, p1.x);
    EXPECT_EQ(out.y, p1.y);
    EXPECT_EQ(out.z, p1.z);
    MathCurve3(&out, 1, p0, p1, p2);
    EXPECT_NEAR(out.x, p2.x, 1e-6f);
    EXPECT_NEAR(out.y, p2.y, 1e-6f);
    EXPECT_NEAR(out.z, p2.z, 1e-6f);

    Vec2 v{};
    MathNormalize2Fast(&v, {3, 4});
    // The table's reciprocal root is good to about 0.3%.
    EXPECT_NEAR(v.x, 0.6f, 4e-3f);
    EXPECT_NEAR(v.y, 0.8f, 4e-3f);
    Vec3 w{};
    MathNormalize3Fast(&w, {0, 0, -9});
    EXPECT_NEAR(w.z, -1.0f, 4e-3f);
    MathScale2(&v, {1, -2}, 3);
    EXPECT_EQ(v.x, 3.0f);
    EXPECT_EQ(v.y, -6.0f);
    MathAdd2(&v, {1, -2}, {0.5f, 4});
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, 2.0f);
    MathSub2(&v, {1, -2}, {0.5f, 4});
    EXPECT_EQ(v.x, 0.5f);
    EXPECT_EQ(v.y, -6.0f);
    Vec3 nan{NAN, 2, NAN};
    MathFixNan3(&nan);
    EXPECT_EQ(nan.x, -INFINITY);
    EXPECT_EQ(nan.y, 2.0f);
    EXPECT_EQ(nan.z, -INFINITY);

    float u = 0, t = 0;
    MathBarycentric({0, 0, 0}, {2, 0, 0}, {0, 4, 0}, {0.5f, 1, 0}, &u, &t);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(t, 0.25f);
    MathClosestOnTriangleEdges(&w, {0.5f, 1, 0}, {0, 0, 0}, {2, 0, 0}, {0, 4, 0});
    EXPECT_FLOAT_EQ(w.x, 0.0f);
    EXPECT_FLOAT_EQ(w.y, 1.0f);
}

TEST(MathVec, SweepEdgeCases) {
    // Ground triangle facing up (-z is up): a sphere falling onto it from
    // above lands on the face, one beside it on an edge.
    const Vec3 a{0, 0, 0}, b{100, 0, 0}, c{0, 100, 0};
    Vec3       n;
    MathCross3(&n, {c.x - b.x, c.y - b.y, c.z - b.z}, {a.x - b.x, a.y - b.y, a.z - b.z});
    const float up = n.z < 0 ? -1.0f : 1.0f;  // the front side's z sign
    float       t  = -1;
    EXPECT_TRUE(MathSweepSphereTriangle({{20, 20, up * 200}, 10}, {0, 0, -up}, 500, a, b, c, &t));
    EXPECT_NEAR(t, 190, 0.05f);
    EXPECT_FALSE(MathSweepSphereTriangle({{20, 20, up * 200}, 10}, {0, 0, -up}, 190, a, b, c, &t))
        << "the contact at the sweep's end is no hit";
    EXPECT_FALSE(MathSweepSphereTriangle({{20, 20, -up * 200}, 10}, {0, 0, up}, 500, a, b, c, &t))
        << "from behind";
    EXPECT_FALSE(MathSweepSphereTriangle({{20, 20, up * 5}, 10}, {0, 0, -up}, 500, a, b, c, &t))
        << "starting inside the plane";
    EXPECT_FALSE(MathSweepSphereTriangle({{20, 20, up * 10}, 10}, {1, 0, 0}, 500, a, b, c, &t))
        << "resting on the plane and sliding along it";
    // Just past the edge x = 0 by 6 with radius 10: the contact is on the edge
    // at 200 - 10 + (10 - sqrt(100 - 36)) along.
    EXPECT_TRUE(MathSweepSphereTriangle({{-6, 20, up * 200}, 10}, {0, 0, -up}, 500, a, b, c, &t));
    EXPECT_NEAR(t, 200 - 8, 0.05f);
    EXPECT_FALSE(MathSweepSphereTriangle({{-11, 20, up * 200}, 10}, {0, 0, -up}, 500, a, b, c, &t));
    // A triangle without area (collinear corners) is never hit.
    EXPECT_FALSE(MathSweepSphereTriangle({{20, 0, up * 200}, 10}, {0, 0, -up}, 500, a, b, {200, 0, 0}, &t));
}

// 100,000 random spheres, directions and triangles: the same hit or miss as
// the reference away from grazing contacts, and the same distance within
// 1e-3 of the sweep length.
TEST(MathVec, SweepMatchesADoubleReference) {
    std::mt19937                           rng(148);
    std::uniform_real_distribution<double> u(-1, 1), pos(0, 1);
    uint32_t hits = 0, misses = 0, grazing = 0, wrong = 0;
    for (int i = 0; i < 100000; ++i) {
        const Tri::D3 a{100 * u(rng), 100 * u(rng), 100 * u(rng)}, b{100 * u(rng), 100 * u(rng), 100 * u(rng)},
            c{100 * u(rng), 100 * u(rng), 100 * u(rng)};
        const double r = 1 + 49 * pos(rng), maxDist = 20 + 600 * pos(rng);
        const Tri::D3     centre{300 * u(rng), 300 * u(rng), 300 * u(rng)};
        // Half aim at a point near the triangle, half go anywhere.
        Tri::D3 dir = i % 2 ? Tri::D3{u(rng), u(rng), u(rng)}
                       : a + (b - a) * pos(rng) * 0.6 + (c - a) * pos(rng) * 0.6 + Tri::D3{u(rng), u(rng), u(rng)} * 20 -
                             centre;
        dir = dir * (1 / std::sqrt(Tri::Dot(dir, dir)));
        // Float inputs; the reference works on the same float values.
        const Vec3 fa{float(a.x), float(a.y), float(a.z)}, fb{float(b.x), float(b.y), float(b.z)},
            fc{float(c.x), float(c.y), float(c.z)}, fcen{float(centre.x), float(centre.y), float(centre.z)},
            fdir{float(dir.x), float(dir.y), float(dir.z)};
        const Tri::D3 A = Tri::Of(fa), B = Tri::Of(fb), C = Tri::Of(fc), P = Tri::Of(fcen), V = Tri::Of(fdir);
        const float fr = float(r), fmax = float(maxDist);
        Tri::D3           n  = Tri::Cross(C - B, A - B);
        const double nl = std::sqrt(Tri::Dot(n, n));
        if (nl < 1)
            continue;
        n                    = n * (1 / nl);
        const double plane   = Tri::Dot(n, P - A);
        const double tol     = 2e-4 * fmax;
        bool         refHit  = false;
        double       refT    = 0;
        bool         graze   = std::fabs(plane - fr) < tol;
        if (plane >= fr) {
            // The distance along the sweep is convex: its minimum, then the
            // first crossing of the radius before it.
            auto   f  = [&](double t) { return Tri::DistToTriangle(P + V * t, A, B, C); };
            double lo = 0, hi = fmax;
            for (int k = 0; k < 60; ++k) {
                const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
                if (f(m1) < f(m2))
                    hi = m2;
                else
                    lo = m1;
            }
            const double tMin = (lo + hi) / 2, fMin = f(tMin);
            if (std::fabs(fMin - fr) < tol)
                graze = true;
            if (fMin <= fr) {
                double l = 0, h = tMin;
                for (int k = 0; k < 50; ++k) {
                    const double m = (l + h) / 2;
                    (f(m) > fr ? l : h) = m;
                }
                refT   = (l + h) / 2;
                refHit = refT < fmax;
                if (std::fabs(refT - fmax) < tol)
                    graze = true;
            }
        }
        if (graze) {
            ++grazing;
            continue;
        }
        float      t   = -1;
        const bool got = MathSweepSphereTriangle({fcen, fr}, fdir, fmax, fa, fb, fc, &t);
        if (got != refHit || (got && std::fabs(t - refT) > 1e-3 * fmax)) {
            if (++wrong <= 5)
                ADD_FAILURE() << "case " << i << ": reference " << refHit << " at " << refT << ", sweep " << got
                              << " at " << t << " (max " << fmax << ")";
            continue;
        }
        (got ? hits : misses) += 1;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(hits, 10000u);
    EXPECT_GT(misses, 10000u);
    EXPECT_LT(grazing, 2000u);
}
