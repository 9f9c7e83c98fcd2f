// The map's occluders element: "BCUF" version 1, then a plane record (a
// one-byte tag 0, a u16 count, per plane a u8 corner count, a u32 value and
// the corners as three f32 each) and the end record (tag 255), the same bytes
// at every stage.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "content/ContentBytes.h"

struct ContentOccluderPlane {
    uint32_t                          value = 0;
    std::vector<std::array<float, 3>> corners;
};

// A few upright walls of four corners inside the rectangle.
void ContentOccludersMake(float x0, float y0, float x1, float y1, std::vector<ContentOccluderPlane>* planes);
// Writes the planes as they stand (any corner count).
void ContentOccludersWrite(const std::vector<ContentOccluderPlane>& planes, ContentBytes* out);
