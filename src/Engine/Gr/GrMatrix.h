// GrMatrix: the graphics core's affine transform, three rows of four floats
// (linear part and translation) and a flags word that says what kind of
// transform it is, so that consumers can take shortcuts.
#pragma once
#include <cstdint>

constexpr uint32_t GR_MATRIX_ROTATE            = 0x1;
constexpr uint32_t GR_MATRIX_SCALE             = 0x2;
constexpr uint32_t GR_MATRIX_NON_UNIFORM_SCALE = 0x4;
constexpr uint32_t GR_MATRIX_SHEAR             = 0x8;

struct GrMatrix {
    float    m[3][4];
    uint32_t flags;  // 0: translation only
};
static_assert(sizeof(GrMatrix) == 52);
