// The map object's walking questions: they forward to the outside path
// finder when it is active, else to the map's path maps. A map without path
// data, and no map at all (agents may tick before the first map), answer as
// ground with no walkable place.
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/PathEngine/PeApi.h"

namespace {

constexpr uint32_t DISTANCE_POINTS = 20;
constexpr float    DISTANCE_SEARCH_EXTRA = 500.0f;
constexpr float    SAME_POINT_SQ = 1.1920929e-07f;  // the float epsilon
// How near the straight walk's end must come to the target to have covered
// the distance (its steps gather rounding over a long walk).
constexpr float    REACHED_SQ = 0.01f;

float Distance2d(const Vec2& a, const Vec2& b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

bool EndsAt(const PathPoint& end, const PathPoint& to) {
    const float dx = to.position.x - end.position.x, dy = to.position.y - end.position.y;
    return dx * dx + dy * dy <= REACHED_SQ;
}

GridRect GridOf(const MapRect& r) {
    return {r.x0, r.y0, r.x1, r.y1};
}

PeObject* ActivePathEngine(const CMap* map) {
    return map && map->pathEngine && PeIsActive(map->pathEngine) ? map->pathEngine : nullptr;
}

PathState* PathOf(const CMap* map) {
    return map ? map->path : nullptr;
}

// The answer must not depend on the order of the two points.
bool FirstOf(const PathPoint& a, const PathPoint& b) {
    if (a.plane != b.plane)
        return a.plane > b.plane;
    if (a.position.y != b.position.y)
        return a.position.y > b.position.y;
    return a.position.x >= b.position.x;
}

} // namespace

float MapQueryPathDistance(const PathPoint& from, const PathPoint& to, float limit, bool straight) {
    CMap*            map = MapGetCurrent();
    const PathPoint& a = FirstOf(from, to) ? from : to;
    const PathPoint& b = FirstOf(from, to) ? to : from;
    float d = Distance2d(a.position, b.position);
    if (!straight && !(a.plane == b.plane && d <= 1.0f)) {
        PathPoint points[DISTANCE_POINTS];
        uint32_t  count = 0;
        if (PathOf(map))
            PathQuery(map->path, a, b, limit + DISTANCE_SEARCH_EXTRA, DISTANCE_POINTS, &count, points);
        if (!count) {
            d = limit + 1;
        } else {
            d = Distance2d(a.position, points[0].position);
            for (uint32_t i = 1; i < count; ++i)
                d += Distance2d(points[i - 1].position, points[i].position);
            d += Distance2d(points[count - 1].position, b.position);
        }
    }
    return std::fmin(d, limit + 1);
}

void MapFindPathAlong(const PathPoint& from, const Vec2& vector, bool stopAtWall, uint32_t maxCount,
                      uint32_t* pathCount, PathPoint pathArray[]) {
    ASSERTMSG(maxCount, "maxCount");
    ASSERTMSG(pathCount, "pathCount");
    ASSERTMSG(pathArray, "pathArray");
    *pathCount = 0;
    CMap* map  = MapGetCurrent();
    if (PeObject* pe = ActivePathEngine(map)) {
        PeFindPathAlong(pe, from, vector, stopAtWall, maxCount, pathCount, pathArray);
        ASSERTMSG(*pathCount <= maxCount, "*pathCount <= maxCount");
        return;
    }
    float length = std::sqrt(vector.x * vector.x + vector.y * vector.y);
    if (length == 0) {
        pathArray[0] = from;
        *pathCount   = 1;
        return;
    }
    if (PathOf(map))
        PathQueryDir(map->path, from, {vector.x / length, vector.y / length}, length + 0.5f, stopAtWall, maxCount,
                     pathCount, pathArray);
    ASSERTMSG(*pathCount <= maxCount, "*pathCount <= maxCount");
}

void MapFindPathTo(const PathPoint& from, const PathPoint& to, float limit, uint32_t maxCount, uint32_t* pathCount,
                   PathPoint pathArray[]) {
    ASSERTMSG(maxCount, "maxCount");
    ASSERTMSG(pathCount, "pathCount");
    ASSERTMSG(pathArray, "pathArray");
    *pathCount = 0;
    CMap* map  = MapGetCurrent();
    if (PeObject* pe = ActivePathEngine(map)) {
        PeFindPathTo(pe, from, to, maxCount, pathCount, pathArray);
        return;
    }
    Vec2  d      = {to.position.x - from.position.x, to.position.y - from.position.y};
    float distSq = d.x * d.x + d.y * d.y;
    if (distSq <= SAME_POINT_SQ) {
        pathArray[0] = to;
        *pathCount   = 1;
        return;
    }
    if (!PathOf(map))
        return;
    float dist = std::sqrt(distSq);
    bool  walked = PathQueryDir(map->path, from, {d.x / dist, d.y / dist}, dist, true, maxCount, pathCount,
                                pathArray);
    // The walk succeeds also when it stops at a wall: only an end at the
    // target covered the whole distance, or the route would cut through it.
    const bool whole = walked && *pathCount && EndsAt(pathArray[*pathCount - 1], to);
    if (whole && pathArray[*pathCount - 1].plane == to.plane && PathIsPointOnMap(map->path, to)) {
        // The straight walk reached the target: end exactly on it.
        uint32_t n = *pathCount;
        Vec2     last = pathArray[n - 1].position;
        while (n > 1 && pathArray[n - 2].position.x == last.x && pathArray[n - 2].position.y == last.y)
            --n;
        pathArray[n - 1] = to;
        *pathCount       = n;
        return;
    }
    PathQuery(map->path, from, to, limit, maxCount, pathCount, pathArray);
}

float MapFindPathNear(const PathPoint& start, const Vec2& motion, float radius, const MapRect& clip,
                      Vec2* obstacleCenter, float* obstacleRadius) {
    CMap* map = MapGetCurrent();
    if (!PathOf(map))
        return HUGE_VALF;
    return PathFindObstacle(map->path, GridOf(map->params.rect), start.position, motion, radius, GridOf(clip),
                            obstacleCenter, obstacleRadius);
}

bool MapIsPointWalkable(const PathPoint& point) {
    CMap* map = MapGetCurrent();
    return PathOf(map) && PathIsPointOpen(map->path, GridOf(map->params.rect), point);
}

bool MapIsPointOnPath(const PathPoint& point) {
    CMap* map = MapGetCurrent();
    return PathOf(map) && PathIsPointOnMap(map->path, point);
}
