// The path API: the one door through which the map object reaches its path,
// for routes, straight walks, point tests, obstacles, the prop path layers
// and their open or closed state, the ground's tile map and the wall model.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Map/Path/Path.h"

// A path without path maps, for a map that has no Path chunk.
PathState* PathCreate(const GridRect& rect, uint32_t startCount, const Vec2* startPoints);
// False when the import found the path maps out of step with the server's.
bool PathIsInSync(const PathState* path);

void PathQuery(PathState* path, const PathPoint& from, const PathPoint& to, float maxDist,
               uint32_t maxCount, uint32_t* pathCount, PathPoint* pathArray);
bool PathQueryDir(PathState* path, const PathPoint& from, Vec2 direction, float distance,
                  bool stopAtWall, uint32_t maxCount, uint32_t* pathCount, PathPoint* pathArray);
float PathFindObstacle(PathState* path, const GridRect& rect, Vec2 origin, Vec2 motion,
                       float extraRadius, const GridRect& clip, Vec2* obstacleCenter,
                       float* obstacleRadius);
bool PathIsPointOnMap(PathState* path, const PathPoint& point);
// On a path map where it stands (not snapped onto one) and in no obstacle.
bool PathIsPointOpen(PathState* path, const GridRect& rect, const PathPoint& point);

struct PathTileDims {
    uint32_t tilesX, tilesY;
};
// Row 0 along the rectangle's top edge; 0 walkable ground, 1 not.
void PathGetTileMap(PathState* path, PathTileDims* tileDims, TArray<uint8_t>* tileMap);

// The path map of a prop's path layer, 0 when it has none.
uint32_t PathFindPropMap(const PathState* path, uint32_t propIndex, uint32_t propLayer);
// The ground, and a number out of range (it comes from server messages),
// answer 0xFFFFFFFF twice.
void PathGetProp(const PathState* path, uint32_t map, uint32_t* propIndex, uint32_t* propLayer);
void PathCloseMap(PathState* path, uint32_t map);
void PathOpenMap(PathState* path, uint32_t map);

// The wall model. The path library does not draw: the graphics side
// installs the builder (GrPathDebugInstall); without one nothing is built.
// What the builder draws: the walls of the ground's path map as point pairs,
// and every entry of the obstacle grid.
struct PathDebugShape {
    const Vec2*         walls;
    uint32_t            wallPointCount;
    const PathObstacle* obstacles;
    uint32_t            obstacleCount;
};
struct PathDebugModelOps {
    // A model of the shape in the colour (ARGB), or null.
    HGrModel (*build)(const PathDebugShape& shape, uint32_t color);
    // Gives a model the builder made a new colour.
    void (*recolor)(HGrModel model, uint32_t color);
};
// Null takes the builder away; models already built stay their paths'.
void PathSetDebugModelOps(const PathDebugModelOps* ops);
// Builds the wall model when there is none, else frees it.
void PathToggleDebugModel(PathState* path, uint32_t color);
// Off frees the model; on builds it, or gives the one shown the colour.
void PathBuildDebugModel(PathState* path, bool on, uint32_t color);
// Appends the model to the caller's list of models to draw (nothing when
// there is none).
void PathAddDebugModel(const PathState* path, TArray<HGrModel>* models);
// The walls of every trapezoid of the ground's path map, as point pairs.
void PathDebugWalls(const PathState* path, TArray<Vec2>* points);
// The walls of one trapezoid as point pairs: sides without portals, and the
// parts of horizontal edges that no neighbour covers.
void PathTrapezoidWalls(const PathTrapezoid& trapezoid, TArray<Vec2>* points);
