/*
 * Checks the caller's pointers, then hands the work to the search, locate, flood and obstacle code
 * or answers from the path's own tables. PathState carries what changes while the path is in use,
 * such as the closed flags and the wall model's handle; its staticData holds the rectangle, path
 * maps, props and obstacles that the queries read. Map 0 is the ground. The wall model comes from
 * a builder shared by every path, which has to be installed before a model can be made but is not
 * needed to free one.
 */
#include "Engine/Map/Path/PathApi.h"

#include <algorithm>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/PathFlood.h"
#include "Engine/Map/Path/PathLocate.h"
#include "Engine/Map/Path/PathSearch.h"

// A null startPoints is accepted when startCount is 0. The map array gets no entries here, so
// PathGetTileMap reports no walkable tile, PathGetProp answers as for the ground, and no wall
// model can be built.
PathState* PathCreate(const GridRect& rect, uint32_t startCount, const Vec2* startPoints) {
    ASSERTMSG(!startCount || startPoints, "!startCount || startPoints");
    PathState* path        = new PathState;
    path->staticData       = new PathStaticData;
    path->staticData->rect = rect;
    path->staticData->startPoints.Add(startPoints, startCount);
    IdCacheReserve(&path->nodeCache, 512);
    return path;
}

bool PathIsInSync(const PathState* path) {
    ASSERTMSG(path, "path");
    return !path->staticData->checksumMismatch;
}

void PathQuery(PathState* path, const PathPoint& from, const PathPoint& to, float maxDist,
               uint32_t maxCount, uint32_t* pathCount, PathPoint* pathArray) {
    ASSERTMSG(path, "path");
    ASSERTMSG(pathCount, "pathCount");
    ASSERTMSG(pathArray, "pathArray");
    PathSearch(path, from, to, maxDist, maxCount, pathCount, pathArray);
}

bool PathQueryDir(PathState* path, const PathPoint& from, Vec2 direction, float distance,
                  bool stopAtWall, uint32_t maxCount, uint32_t* pathCount, PathPoint* pathArray) {
    ASSERTMSG(path, "path");
    ASSERTMSG(pathCount, "pathCount");
    ASSERTMSG(pathArray, "pathArray");
    return PathDirWalk(path, from, direction, distance, stopAtWall, maxCount, pathCount,
                       pathArray);
}

float PathFindObstacle(PathState* path, const GridRect& rect, Vec2 origin, Vec2 motion,
                       float extraRadius, const GridRect& clip, Vec2* obstacleCenter,
                       float* obstacleRadius) {
    ASSERTMSG(path, "path");
    ASSERTMSG(obstacleCenter, "obstacleCenter");
    ASSERTMSG(obstacleRadius, "obstacleRadius");
    return PathObstacleFindHit(path->staticData->obstacles, rect, origin, motion, extraRadius,
                               clip, obstacleCenter, obstacleRadius);
}

// The located position is thrown away, so a point that the locator had to move still counts.
// PathIsPointOpen is the stricter test.
bool PathIsPointOnMap(PathState* path, const PathPoint& point) {
    ASSERTMSG(path, "path");
    PathPoint out;
    return LocatePathPoint(path, point, &out) != nullptr;
}

bool PathIsPointOpen(PathState* path, const GridRect& rect, const PathPoint& point) {
    ASSERTMSG(path, "path");
    PathPoint out;
    if (!LocatePathPoint(path, point, &out))
        return false;
    // The exact float comparison is meant: any difference shows that the locator moved the point.
    // A query at (100, 50) that is located at (100, 52) is not open.
    if (out.position.x != point.position.x || out.position.y != point.position.y)
        return false;
    return !PathObstacleIsPointInside(path->staticData->obstacles, rect, point.position);
}

void PathGetTileMap(PathState* path, PathTileDims* tileDims, TArray<uint8_t>* tileMap) {
    ASSERTMSG(path, "path");
    ASSERTMSG(tileDims, "tileDims");
    ASSERTMSG(tileMap, "tileMap");
    const GridRect& r = path->staticData->rect;
    // Rounding, not truncation, keeps a width that float division puts just under a whole number
    // of tiles from losing its last column.
    tileDims->tilesX  = MathRoundUnsigned((r.x1 - r.x0) / PATH_FLOOD_TILE);
    tileDims->tilesY  = MathRoundUnsigned((r.y1 - r.y0) / PATH_FLOOD_TILE);
    tileMap->SetCount(tileDims->tilesX * tileDims->tilesY);
    // Tiles start as not walkable, and a path without maps skips the flood and leaves them so. Row
    // 0 lies along y1, hence the flood's origin at (x0, y1).
    std::fill(tileMap->begin(), tileMap->end(), uint8_t(1));
    if (path->staticData->map.Count())
        PathFloodTileMap(path, {r.x0, r.y1}, tileDims->tilesX, tileDims->tilesY, tileMap->Ptr());
}

uint32_t PathFindPropMap(const PathState* path, uint32_t propIndex, uint32_t propLayer) {
    ASSERTMSG(path, "path");
    // The index fills the high half of the key and the layer the low half, so index 3 with layer 2
    // looks up 0x30002. A layer of 65536 or more would run into the index bits.
    auto found = path->staticData->props.find(propIndex << 16 | propLayer);
    // The ground's own number doubles as "no path map", since the ground belongs to no prop.
    return found == path->staticData->props.end() ? 0 : found->second;
}

void PathGetProp(const PathState* path, uint32_t map, uint32_t* propIndex, uint32_t* propLayer) {
    ASSERTMSG(path, "path");
    const PathStaticData& s = *path->staticData;
    if (map >= s.map.Count()) {
        // The words logged as a guid are the raw bytes of the map's rectangle. The static_assert
        // keeps the copy in step with the size of GridRect.
        uint32_t words[4];
        static_assert(sizeof(words) == sizeof(s.rect));
        std::memcpy(words, &s.rect, sizeof(words));
        LogMsg(LOG_PERF, "PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", map, words[0],
               words[1], words[2], words[3]);
    }
    ASSERTMSG(propIndex && propLayer, "propIndex && propLayer");
    if (map >= s.map.Count()) {
        // The number came from a server message: answer the ground.
        LogMsg(LOG_PERF, "PathGetProp: mission=%d map=%d", path->mapId, map);
        *propIndex = PATH_NO_INDEX;
        *propLayer = PATH_NO_INDEX;
        // Leaving here keeps the lookups below from indexing past the end of the map array.
        return;
    }
    *propIndex = s.map[map].propIndex;
    *propLayer = s.map[map].propLayer;
}

// Sets one bit and leaves the map's other flags alone, so closing twice equals closing once. The
// number is not range checked, unlike in PathGetProp: it must be a valid index into mapFlags.
void PathCloseMap(PathState* path, uint32_t map) {
    ASSERTMSG(path, "path");
    path->mapFlags[map] |= PATH_MAP_CLOSED;
}

void PathOpenMap(PathState* path, uint32_t map) {
    ASSERTMSG(path, "path");
    path->mapFlags[map] &= ~PATH_MAP_CLOSED;
}

namespace {
// The pointer is kept and the table is not copied, so the table must stay alive for as long as it
// is installed.
const PathDebugModelOps* g_debugOps = nullptr;
}  // namespace

void PathSetDebugModelOps(const PathDebugModelOps* ops) {
    g_debugOps = ops;
}

// The handle itself is the on/off state. If nothing could be built it stays null, and the next
// toggle tries to build again.
void PathToggleDebugModel(PathState* path, uint32_t color) {
    ASSERTMSG(path, "path");
    PathBuildDebugModel(path, !path->debugModel, color);
}

void PathBuildDebugModel(PathState* path, bool on, uint32_t color) {
    ASSERTMSG(path, "path");
    if (!on) {
        // Freeing goes through the handle and not through the builder, so it works after the
        // builder was taken away. For the same reason this branch stands before the test of
        // g_debugOps.
        if (path->debugModel)
            HandleClose(HandleRecOf(path->debugModel));
        path->debugModel = nullptr;
        return;
    }
    if (!path->staticData->map.Count() || !g_debugOps)
        return;
    // The model shown keeps its geometry; passing a new colour does not collect the walls again.
    if (path->debugModel) {
        g_debugOps->recolor(path->debugModel, color);
        return;
    }
    TArray<Vec2> walls;
    PathDebugWalls(path, &walls);
    const PathObstacleGrid& grid = path->staticData->obstacles;
    // The shape only borrows: its wall points live in a local array that dies when this function
    // returns, so the builder must not keep the pointers.
    const PathDebugShape shape = {walls.Ptr(), walls.Count(), grid.obstacles.Ptr(), grid.obstacles.Count()};
    path->debugModel = g_debugOps->build(shape, color);
}

void PathAddDebugModel(const PathState* path, TArray<HGrModel>* models) {
    ASSERTMSG(path, "path");
    ASSERTMSG(models, "models");
    if (path->debugModel)
        models->Add(path->debugModel);
}

// Appends without emptying the caller's array, and adds nothing for a path without maps.
void PathDebugWalls(const PathState* path, TArray<Vec2>* points) {
    ASSERTMSG(path, "path");
    const TArray<PathMap>& maps = path->staticData->map;
    if (!maps.Count())
        return;
    for (uint32_t i = 0; i < maps[0].trapezoidCount; ++i)
        PathTrapezoidWalls(maps[0].trapezoids[i], points);
}

void PathTrapezoidWalls(const PathTrapezoid& t, TArray<Vec2>* points) {
    auto emit = [&](Vec2 a, Vec2 b) {
        points->Add(a);
        points->Add(b);
    };
    bool bothPortals = t.portalLeft != PATH_NO_PORTAL && t.portalRight != PATH_NO_PORTAL;
    Vec2 tl = {t.xTopLeft, t.yTop}, tr = {t.xTopRight, t.yTop};
    Vec2 bl = {t.xBottomLeft, t.yBottom}, br = {t.xBottomRight, t.yBottom};
    // A side whose two ends coincide has no length and is skipped.
    if (t.portalLeft == PATH_NO_PORTAL && (t.xTopLeft != t.xBottomLeft || t.yTop != t.yBottom))
        emit(tl, bl);
    if (t.portalRight == PATH_NO_PORTAL && (t.xTopRight != t.xBottomRight || t.yTop != t.yBottom))
        emit(tr, br);
    // An empty first slot stands for no neighbour above at all, so the whole top edge is wall.
    if (!t.above[0]) {
        if (t.xTopLeft != t.xTopRight)
            emit(tl, tr);
        else if (bothPortals)
            emit(bl, br);
    }
    if (!t.below[0]) {
        if (t.xBottomLeft != t.xBottomRight)
            emit(bl, br);
        else if (bothPortals)
            emit(tl, tr);
    }
    if (t.above[0]) {
        // The parts of the top edge that the neighbours' bottom edges leave.
        float x = t.xTopLeft;
        // x marks how far the edge is dealt with, so the neighbours must be listed left to right.
        // For a top edge from 0 to 100 and neighbours whose bottoms span 0 to 30 and 50 to 100, x
        // goes to 30, the wall 30 to 50 is emitted, x goes to 100 and nothing is left over.
        for (const PathTrapezoid* u : t.above) {
            if (!u)
                continue;
            if (u->xBottomLeft > x)
                emit({x, t.yTop}, {u->xBottomLeft, t.yTop});
            x = std::max(x, u->xBottomRight);
        }
        if (x < t.xTopRight)
            emit({x, t.yTop}, tr);
    }
}
