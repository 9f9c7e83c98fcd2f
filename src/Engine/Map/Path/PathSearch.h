// Walking routes over the path maps: a best-first search over trapezoids
// joined by their horizontal edges and by portals between planes, then the
// funnel that pulls the route tight inside the trapezoid chain, and the
// straight walk of a point in a direction that slides along walls.
#pragma once
#include <bit>
#include <cstdint>

#include "Engine/Map/Path/Path.h"

constexpr uint32_t PATH_MAX_FUNNEL_STEPS = 3000;

// Up to maxCount corner points after the start, ending with the goal when it
// is reached; else the route to the reached trapezoid under the goal on
// another plane, else a straight walk toward the goal up to the first wall.
void PathSearch(PathState* path, const PathPoint& start, const PathPoint& goal, float maxDist,
                uint32_t maxCount, uint32_t* count, PathPoint* points);

// Where the line from p toward g meets the window xL..xR at height y; a
// blend of the two clamped x values when the goal lies behind.
Vec2 WindowCrossPoint(float xL, float xR, float y, Vec2 p, Vec2 g);
// The same for the window from a to b across a portal.
Vec2 PortalCrossPoint(Vec2 a, Vec2 b, Vec2 p, Vec2 g);

// The funnel over the search's chain from start's trapezoid to goal's,
// linked through the nodes' parent fields toward the goal.
void PathFind(PathState* path, const PathPoint& start, const PathPoint& goal, uint32_t maxCount,
              uint32_t* count, PathPoint* points);
// a x b with dead zones: 0 for a zero vector, for |a x b| < 0.01, and for
// short vectors that are nearly parallel.
float SideTest(Vec2 a, Vec2 b);

// Walks from start along the unit direction for distance, sliding along
// walls unless stopAtWall. Writes the route's points after the start; false
// (count 0) when a limit of the walk is reached.
bool PathDirWalk(PathState* path, const PathPoint& start, Vec2 direction, float distance,
                 bool stopAtWall, uint32_t maxCount, uint32_t* count, PathPoint* points);

// Path diagnostics are kept out of a recording's playback.
bool PathLogAllowed();
// Diagnostics give coordinates as their bit patterns.
inline uint32_t PathFloatBits(float f) {
    return std::bit_cast<uint32_t>(f);
}
