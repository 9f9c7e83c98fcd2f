// Point location on path maps: the trapezoid under a point, exactly or within
// the buffer distance, and the snapping of a point just off the walkable area
// onto the nearest trapezoid's border.
#pragma once
#include <cstdint>

#include "Engine/Map/Path/Path.h"

constexpr float    BUFFER_DISTANCE = 50.0f;
constexpr uint32_t MAX_DAG_STEPS   = 49999;

// Null when the plane does not exist, no trapezoid holds the point, or the
// walk runs too long.
PathTrapezoid* FindTrapezoid(PathState* path, const PathPoint& point);
// The trapezoid holding the point, else the nearest one within 50 units.
PathTrapezoid* FindBufferTrapezoid(PathState* path, const PathPoint& point);
// Fills out with the point and its trapezoid, or its snapped position and the
// nearest trapezoid, or the point and null; returns the trapezoid.
PathTrapezoid* LocatePathPoint(PathState* path, const PathPoint& point, PathPoint* out);

// Strictly between the horizontal edges, on or inside the sides.
bool  TrapezoidContains(Vec2 point, const PathTrapezoid& trapezoid);
float TrapezoidDistanceSq(Vec2 point, const PathTrapezoid& trapezoid);
