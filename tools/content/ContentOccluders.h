// The map's occluders element: "BCUF" version 1, then a plane record (a
// one-byte tag 0, a u16 count, per plane a u8 corner count, a u32 value and
// the corners as three f32 each) and the end record (tag 255), the same bytes
// at every stage.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "content/ContentBytes.h"

struct ContentOccluderPlane {
    uint32_t                          value = 0;
    std::vector<std::array<float, 3>> corners;
};

// The ground's height under a point (heights grow downward).
using ContentGroundAt = std::function<float(float x, float y)>;

// How far below the lowest ground along it a wall's top edge lies: the drawn
// ground's triangles part from the height grid's bilinear surface by less.
constexpr float CONTENT_OCCLUDER_BURIED = 100;

// A few upright walls of four corners inside the rectangle, each wholly under
// the ground (its top edge CONTENT_OCCLUDER_BURIED below the lowest ground
// along it; without a ground, ground at 0). An occluder hides what lies
// behind it, so one standing in the open would hide what the eye sees.
void ContentOccludersMake(float x0, float y0, float x1, float y1, std::vector<ContentOccluderPlane>* planes,
                          const ContentGroundAt& groundAt = nullptr);
// Writes the planes as they stand (any corner count).
void ContentOccludersWrite(const std::vector<ContentOccluderPlane>& planes, ContentBytes* out);
