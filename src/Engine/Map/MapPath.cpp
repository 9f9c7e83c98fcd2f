// The map object's walking questions, until the world map brings them: they
// forward to the installed path state, and without one answer as a map
// without path data.
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Engine/Map/Map.h"

namespace {

struct MapPathStandIn {
    PathState* path = nullptr;
    MapRect    rect = {0, 0, 0, 0};
    uint32_t   id   = 0;
};

MapPathStandIn s_map;

float Distance2d(const Vec2& a, const Vec2& b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

void MapSetPathState(PathState* path, const MapRect& rect, uint32_t id) {
    s_map = {path, rect, id};
}

uint32_t MapGetId() {
    return s_map.id;
}

void MapGetRect(MapRect* rect) {
    *rect = s_map.rect;
}

float MapQueryPathDistance(const PathPoint& from, const PathPoint& to, float limit, bool straight) {
    float d = Distance2d(from.position, to.position);
    if (!straight && !(from.plane == to.plane && d <= 1.0f))
        d = limit + 1;  // no path data: nothing is reachable by walking
    return std::fmin(d, limit + 1);
}

void MapFindPathAlong(const PathPoint& from, const Vec2& vector, bool, uint32_t maxCount, uint32_t* pathCount,
                      PathPoint pathArray[]) {
    ASSERTMSG(maxCount, "maxCount");
    ASSERTMSG(pathCount, "pathCount");
    ASSERTMSG(pathArray, "pathArray");
    *pathCount = 0;
    if (vector.x == 0 && vector.y == 0) {
        pathArray[0] = from;
        *pathCount   = 1;
    }
}

void MapFindPathTo(const PathPoint& from, const PathPoint& to, float, uint32_t maxCount, uint32_t* pathCount,
                   PathPoint pathArray[]) {
    ASSERTMSG(maxCount, "maxCount");
    *pathCount = 0;
    float dx = to.position.x - from.position.x, dy = to.position.y - from.position.y;
    if (dx * dx + dy * dy <= 1.1920929e-07f) {
        pathArray[0] = to;
        *pathCount   = 1;
    }
}

float MapFindPathNear(const PathPoint&, const Vec2&, float, const MapRect&, Vec2*, float*) {
    return HUGE_VALF;
}

bool MapIsPointWalkable(const PathPoint&) {
    return false;
}
