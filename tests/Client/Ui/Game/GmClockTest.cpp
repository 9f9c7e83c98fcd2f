// The countdown's wedge: every point of a square is covered exactly when the
// hand, sweeping clockwise from twelve o'clock, has not passed it yet (the
// angle of each point worked out with atan2, not from the stops), with the
// triangle counts of the edge cases and the clock's fatal preconditions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Client/Ui/Game/GmClock.h"

namespace {

constexpr double TAU = 2 * std::numbers::pi;

// Whether p lies inside the triangle (either winding), with a margin.
bool InTriangle(const float (*t)[2], double px, double py) {
    auto side = [&](int a, int b) {
        return (t[b][0] - t[a][0]) * (py - t[a][1]) - (t[b][1] - t[a][1]) * (px - t[a][0]);
    };
    const double d0 = side(0, 1), d1 = side(1, 2), d2 = side(2, 0);
    return (d0 >= -1e-4 && d1 >= -1e-4 && d2 >= -1e-4) || (d0 <= 1e-4 && d1 <= 1e-4 && d2 <= 1e-4);
}

TEST(GmClockWedge, CoversWhatTheHandHasNotReachedYet) {
    const Rect squares[] = {{0, 0, 1, 1}, {10, 20, 30, 40}};
    const float fractions[] = {0, 0.05f, 0.125f, 0.2f, 0.375f, 0.5f, 0.6f, 0.75f, 0.8f, 0.95f, 0.999f};
    for (const Rect& r : squares)
        for (float f : fractions) {
            float          points[GM_CLOCK_MAX_VERTICES][2];
            const uint32_t n = GmClockWedge(f * 8, 8, r, points);
            ASSERT_EQ(n % 3, 0u);
            const double cx = (r.x0 + r.x1) / 2.0, cy = (r.y0 + r.y1) / 2.0, size = r.x1 - r.x0;
            const double hand = f * TAU;
            for (int gy = 0; gy < 24; ++gy)
                for (int gx = 0; gx < 24; ++gx) {
                    const double px = r.x0 + (gx + 0.5) / 24 * size, py = r.y0 + (gy + 0.5) / 24 * size;
                    // Clockwise from twelve, y up.
                    double a = std::atan2(px - cx, py - cy);
                    if (a < 0)
                        a += TAU;
                    if (std::abs(a - hand) < 0.02 || a < 0.02 || a > TAU - 0.02)
                        continue;  // on the hand or on the line to twelve
                    bool covered = false;
                    for (uint32_t i = 0; i < n; i += 3)
                        covered = covered || InTriangle(points + i, px, py);
                    EXPECT_EQ(covered, a > hand) << "fraction " << f << " at " << px << "," << py;
                }
        }
}

TEST(GmClockWedge, TrianglesPerStopLeftAndNoneOnceOver) {
    struct Row {
        float    elapsed, seconds;
        uint32_t points;
    };
    // A hand on a stop's angle has passed that stop.
    const Row rows[] = {{0, 4, 15}, {0.4f, 4, 15}, {0.5f, 4, 12}, {2, 4, 9}, {3, 4, 6}, {3.9f, 4, 3}, {4, 4, 0}, {0, 0, 0}};
    for (const Row& r : rows) {
        float points[GM_CLOCK_MAX_VERTICES][2];
        EXPECT_EQ(GmClockWedge(r.elapsed, r.seconds, {0, 0, 1, 1}, points), r.points) << r.elapsed << " of " << r.seconds;
    }
    // At the start: five triangles from the top centre around to it again.
    float points[GM_CLOCK_MAX_VERTICES][2];
    ASSERT_EQ(GmClockWedge(0, 1, {0, 0, 1, 1}, points), 15u);
    const float corners[][2] = {{0.5f, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {0.5f, 1}};
    for (uint32_t t = 0; t < 5; ++t) {
        EXPECT_FLOAT_EQ(points[3 * t][0], 0.5f);
        EXPECT_FLOAT_EQ(points[3 * t][1], 0.5f);
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(points[3 * t + 1][k], corners[t][k], 1e-6) << "triangle " << t;
            EXPECT_NEAR(points[3 * t + 2][k], corners[t + 1][k], 1e-6) << "triangle " << t;
        }
    }
}

TEST(GmClockDeathTest, AnInvalidRectangleIsFatal) {
    float points[GM_CLOCK_MAX_VERTICES][2];
    EXPECT_DEATH(GmClockWedge(1, 4, {1, 0, 0, 1}, points), "MathRectIsValid");
}

}  // namespace
