// GrCull: the cells of a regular ground grid that the view frustum reaches.
// The frustum pyramid (eye and four far corners) is projected straight down;
// the edges that outline the projection become 2-D lines, and each grid row is
// intersected with them to get the span of cells it must draw.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"

constexpr uint32_t GR_CULL_MAX_LINE_COUNT = 5;
constexpr uint32_t GR_CULL_EDGES          = 8;

// Point 0 the eye, 1..4 the far corners around the base; plane i (0..3) the side
// through the eye and corners i and i + 1 (corner 4 for 0), plane 4 the base.
// Plane normals point out of the frustum.
struct GrCullFrustum {
    Vec3  points[5];
    float planes[5][4];
};

struct GrIntRange {
    int32_t min, max;  // max one past the last
};

// Fills, for rows horzLineRange->min up to max, horzLineData[row - min] with the
// columns [min, max) the row must draw ({0, 0} for rows the view does not reach),
// and overallBounds with the cell box {x0, y0, x1, y1} of the projected frustum.
void GrCullFrustumToGrid(const GrCullFrustum& frustum, const float gridStep[2],
                         const GrIntRange* horzLineRange, GrIntRange* horzLineData,
                         int32_t overallBounds[4]);

// Appends the 2-D line (a, b, c) of one pyramid edge when it lies on the outline
// of the projection; the projection lies where a x + b y + c <= 0.
void GrCullAddOutlineLine(uint32_t* lineCount, Vec3* lines, const float planes[5][4],
                          const Vec3 points[5], uint32_t edge);
