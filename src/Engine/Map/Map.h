// The world map as the engine's other subsystems reach it. No map is built
// yet: there is never a map loaded, and no segment test hits. The agents'
// walking questions forward to a path state installed with MapSetPathState;
// without one they answer as a map without path data.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Path/PathPoint.h"

struct PathState;
DECLARE_HANDLE(HGrTexture);

// The grid elements whose world size the map gives out.
enum MapGridElement : uint32_t {
    MAP_GRID_CHUNK = 0,
    MAP_GRID_TILE  = 1,
    MAP_ELEMENTS   = 2,
};

bool MapIsCreated();
// True when the segment hits the map's sight geometry, with the fraction of
// the segment at the hit.
bool MapTestSegment(const float from[3], const float to[3], uint32_t flags, float* fraction, void* reserved);

struct MapRect {
    float x0, y0, x1, y1;
};

// The path state stays the caller's; null takes it away.
void     MapSetPathState(PathState* path, const MapRect& rect, uint32_t id);

uint32_t MapGetId();
void     MapGetRect(MapRect* rect);

// The walking (or, with straight, the 2-D) distance, limit + 1 when farther
// or unreachable; the same for either order of the points.
float MapQueryPathDistance(const PathPoint& from, const PathPoint& to, float limit, bool straight);
// The walk from a point along a vector (its length + 0.5).
void  MapFindPathAlong(const PathPoint& from, const Vec2& vector, bool stopAtWall, uint32_t maxCount,
                       uint32_t* pathCount, PathPoint pathArray[]);
void  MapFindPathTo(const PathPoint& from, const PathPoint& to, float limit, uint32_t maxCount,
                    uint32_t* pathCount, PathPoint pathArray[]);
// The fraction of the motion at which a circle leaving start first touches a
// path obstacle inside clip: infinity when none, 0 when it already does.
float MapFindPathNear(const PathPoint& start, const Vec2& motion, float radius, const MapRect& clip,
                      Vec2* obstacleCenter, float* obstacleRadius);
bool  MapIsPointWalkable(const PathPoint& point);

// {3072, 3072} for a chunk, {96, 96} for a tile.
void MapGetElementSize(Vec2* size, uint32_t element);
struct CubeMapSet;
// The map's cube-map element stays the caller's; null takes it away.
void       MapSetCubeMaps(CubeMapSet* cubeMaps);
// The environment cube texture of the sample nearest the point, without a new
// reference; null while no map with a cube-map element is loaded.
HGrTexture MapGetCubeMapTexture(const Vec3& point);
