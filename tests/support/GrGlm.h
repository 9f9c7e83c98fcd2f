// Graphics matrices beside glm's, for tests that check against it.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Engine/Gr/GrMatrix.h"

// Our device form is for row vectors (p' = p M); glm's matrices act on column
// vectors and are stored by column, so the two arrays agree entry for entry.
inline void ExpectDeviceForm(const float ours[16], const glm::mat4& reference, float tolerance) {
    const float* ref = glm::value_ptr(reference);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(ours[i], ref[i], tolerance * (1 + std::fabs(ref[i]))) << "entry " << i;
}

// The 4x4 of a GrMatrix (fourth row 0, 0, 0, 1) as glm holds it.
inline glm::mat4 ToGlm(const GrMatrix& m) {
    glm::mat4 out(1.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out[c][r] = m.m[r][c];
    return out;
}

inline glm::vec3 G(const Vec3& v) {
    return {v.x, v.y, v.z};
}

// Where glm puts a world point in a frame of width x height pixels (rows from
// the top): its left-handed look-at, then the perspective whose window at
// depth is halfWidth by halfHeight each way.
inline glm::dvec2 GlmScreenPoint(const Vec3& eye, const Vec3& target, const Vec3& up, double halfWidth,
                                 double halfHeight, double depth, uint32_t width, uint32_t height, const Vec3& p) {
    const glm::mat4 view = glm::lookAtLH(G(eye), G(target), G(up));
    const glm::vec4 q    = view * glm::vec4(p.x, p.y, p.z, 1);
    return {(1 + q.x / q.z * depth / halfWidth) * width / 2, (1 - q.y / q.z * depth / halfHeight) * height / 2};
}
