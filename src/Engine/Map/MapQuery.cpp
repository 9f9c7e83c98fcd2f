// The map's questions about its ground: altitudes, normals, footing, rays and
// sight lines. Picks ask the props in view, then the terrain; the props'
// share of the altitudes is not built yet ("nothing there"); sight lines ask
// the sight element, then the terrain.
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/PathEngine/PeApi.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnQueryPriv.h"
#include "Engine/Map/Terrain/TrnTexFile.h"

namespace {

// The distance a pick starts with, counted in lengths of the ray's direction vector.
constexpr float    PICK_DISTANCE        = 25000.0f;
constexpr uint32_t SURFACE_MASK         = 0x3C;
constexpr uint32_t SURFACE_PLAIN        = 4;
constexpr uint32_t SIGHT_FLAG_TERRAIN   = 0x10;

// x stays within [lo, hi]; a non-finite x takes lo.
float Clamp(float x, float lo, float hi) {
    // Written as a negated test because a NaN fails every comparison and so takes lo here; plus
    // infinity passes on and ends at hi.
    if (!(x >= lo))
        return lo;
    return x <= hi ? x : hi;
}

// A point beside the map (or not a number) is logged and moved inside it.
Vec2 ClampToMap(const CMap* map, const Vec2& p, uint32_t plane) {
    const Rect& r = map->params.rect;
    // A NaN coordinate fails these comparisons too, so it goes on to the log and the clamp.
    if (p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1)
        return p;
    LogMsg(LOG_ERROR, "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)", double(p.x),
           double(p.y), plane, double(r.x0), double(r.y0), double(r.x1), double(r.y1));
    // Keeps the moved point one unit inside the edge: on a map from 0 to 3072, x = -5 becomes 1
    // and x = 4000 becomes 3071. A map narrower than one unit uses its own width as the margin,
    // which puts the point on one of its edges.
    const float mx = std::fmin(1.0f, r.x1 - r.x0), my = std::fmin(1.0f, r.y1 - r.y0);
    return {Clamp(p.x, r.x0 + mx, r.x1 - mx), Clamp(p.y, r.y0 + my, r.y1 - my)};
}

PeObject* ActivePathEngine(const CMap* map) {
    return map->pathEngine && PeIsActive(map->pathEngine) ? map->pathEngine : nullptr;
}

}  // namespace

// An active path engine answers alone, and the terrain is then not asked. Otherwise the terrain is
// asked at the clamped point, whatever the plane. The result tells whether the altitude belongs to
// the plane asked for; normal may be null, altitude may not.
bool MapQueryAltitude(const PathPoint& point, float z, float* altitude, Vec3* normal) {
    CMap* map = MapRequire();
    if (PeObject* pe = ActivePathEngine(map)) {
        if (normal)
            *normal = {0, 0, -1};
        if (PeQueryAltitude(pe, point.position, altitude))
            return true;
        *altitude = 0;
        return false;
    }
    const Vec2 p     = ClampToMap(map, point.position, point.plane);
    float      found = 0;
    bool       ok    = map->terrain && TerrainQueryAltitude(map->terrain, {p.x, p.y, z}, &found, normal);
    // A failed query may have no usable output, so altitude and normal are set again below to 0
    // and (0, 0, -1).
    if (!ok) {
        found = 0;
        if (normal)
            *normal = {0, 0, -1};
    }
    *altitude = found;
    // By now *altitude holds the terrain's height. For another plane it stays there although the
    // call returns false, so a caller that ignores the result gets the ground below the prop.
    if (point.plane == 0)
        return ok;
    // A prop plane: its surface comes from the props, which no map loads yet.
    if (normal)
        *normal = {0, 0, -1};
    return false;
}

float MapGetAltitude(const PathPoint& point, float z) {
    float altitude = 0;
    // The success flag is dropped on purpose of the signature: without ground the caller gets 0,
    // which can't be told from a real altitude of 0.
    MapQueryAltitude(point, z, &altitude, nullptr);
    return altitude;
}

// The camera and cinematic scripts ask with points of their own: one beside
// the terrain is clamped as MapQueryAltitude does, not fatal.
float MapGetTerrainAltitude(const Vec3& point) {
    CMap*      map      = MapRequire();
    const Vec2 p        = ClampToMap(map, {point.x, point.y}, 0);
    float      altitude = 0;
    if (!map->terrain || !TerrainQueryAltitude(map->terrain, {p.x, p.y, point.z}, &altitude, nullptr))
        return 0;
    return altitude;
}

float MapGetGroundAltitude(const Vec2& point) {
    CMap*      map = MapRequire();
    const Vec2 p   = ClampToMap(map, point, 0);
    float      altitude = 0;
    // The height grid is asked first; only when it has no answer does the terrain query below run,
    // with z = 0. The point is already inside the map by then, so the second clamp leaves it alone
    // and logs nothing.
    if (map->terrain && TrnGridHeightAt(map->terrain, p.x, p.y, &altitude))
        return altitude;
    return MapGetTerrainAltitude({p.x, p.y, 0});
}

bool MapIntersectTerrain(const Vec3& origin, const Vec3& direction, float* distance) {
    CMap* map = MapRequire();
    return map->terrain && TerrainQueryIntersectRay(map->terrain, origin, direction, distance);
}

bool MapPickRay(const Vec3& origin, const Vec3& direction, Vec3* point, uint32_t* plane) {
    CMap*    map = MapRequire();
    // Both queries share t. The props may shorten it, and the terrain then gets the shortened
    // value, so the props have to be asked first.
    float    t   = PICK_DISTANCE;
    uint32_t propIndex = 0, propLayer = 0, propPlane = 0;
    bool     propHit = map->props && PropsPickRay(map->props, origin, direction, &t, &propIndex, &propLayer);
    // Layers count from 1 here and 0 means none, while the path lookup counts from 0: layer 3 is
    // looked up as 2. Without a layer or path data the hit stays on plane 0.
    if (propHit && map->path && propLayer)
        propPlane = PathFindPropMap(map->path, propIndex, propLayer - 1);
    const bool groundHit = MapIntersectTerrain(origin, direction, &t);
    if (!propHit && !groundHit) {
        *point = {0, 0, 0};
        *plane = 0;
        return false;
    }
    *point = {origin.x + direction.x * t, origin.y + direction.y * t, origin.z + direction.z * t};
    *plane = groundHit ? 0 : propPlane;
    return true;
}

uint32_t MapGetSurfaceType(const PathPoint& point) {
    CMap* map = MapRequire();
    if (point.plane != 0) {
        // A prop's surface: its model file's flags.
        uint32_t propIndex = PATH_NO_INDEX, layer = PATH_NO_INDEX, flags = 0;
        if (!map->path || !map->props)
            return 0;
        // The call's outputs start as PATH_NO_INDEX, so a plane for which no prop is filled in is
        // caught by the next test.
        PathGetProp(map->path, point.plane, &propIndex, &layer);
        if (propIndex == PATH_NO_INDEX || !PropsGetModelFileFlags(map->props, propIndex, &flags))
            return 0;
        // The tests are in order of precedence: flags 0x110 hold both 0x100 and 0x10 and give
        // 0x1C, not 0x28.
        return flags & 0x100 ? 0x1C : flags & 0x10 ? 0x28 : flags & 0x80 ? 0x0C : 0;
    }
    uint32_t info = 0;
    if (!map->terrain || !TerrainQueryTileInfo(map->terrain, point.position, &info))
        return 0;
    // The code stays in its place, bits 2 to 5, unshifted: info 0x4B gives 8. An empty code
    // becomes SURFACE_PLAIN, so on plane 0 an answer of 0 means that there was no tile to ask.
    const uint32_t code = info & SURFACE_MASK;
    return code ? code : SURFACE_PLAIN;
}

// The unnamed float is not used: the normal depends on the plane and on x and y alone.
void MapGetNormal(const PathPoint& point, float, Vec3* normal) {
    CMap* map = MapRequire();
    if (point.plane != 0 || !map->terrain) {
        *normal = {0, 0, -1};
        return;
    }
    TerrainQueryPointNormal(map->terrain, point.position, normal);
}

bool MapQuerySight(const float from[3], const float to[3], uint32_t flags, float* fraction) {
    // A line of no length hits nothing. This returns before MapRequire, so it needs no map, and
    // leaves *fraction as it was.
    if (from[0] == to[0] && from[1] == to[1] && from[2] == to[2])
        return false;
    CMap* map = MapRequire();
    bool  hit = map->sight && SightQuery(map->sight, {from[0], from[1], from[2]}, {to[0], to[1], to[2]},
                                         flags, fraction, 0);
    if ((flags & SIGHT_FLAG_TERRAIN) && map->terrain) {
        float t = 1.0f;
        // The nearer hit wins: with a sight hit at 0.6, terrain at 0.4 replaces it and terrain at
        // 0.8 does not. Testing hit first keeps *fraction from being read before a sight hit has
        // set it.
        if (TerrainQueryIntersectSegment(map->terrain, {from[0], from[1], from[2]}, {to[0], to[1], to[2]}, &t) &&
            (!hit || t < *fraction)) {
            *fraction = t;
            hit       = true;
        }
    }
    return hit;
}

const uint32_t* MapGetTerrainTiles(uint32_t* count) {
    CMap* map = MapRequire();
    ASSERTMSG(map->terrain, "map->terrain");
    return TerrainMapGetTileTable(map->terrain, count);
}

void MapGetTerrainVertexRect(TerrainVertexRect* rect) {
    CMap* map = MapRequire();
    ASSERTMSG(map->terrain, "map->terrain");
    TerrainQueryFullVertexRect(map->terrain, rect);
}

bool MapHasTerrain() {
    // Uses MapGetCurrent, so it may be asked before there is a map; the calls that assert terrain
    // can be guarded with it.
    CMap* map = MapGetCurrent();
    return map && map->terrain;
}

int MapQueryTerrainLine(const Vec2& start, const Vec2& end, TArray<Vec3>* lineVertices) {
    CMap* map = MapGetCurrent();
    // Without terrain the answer is 0 and lineVertices is not touched, so entries from an earlier
    // use remain.
    if (!map || !map->terrain)
        return 0;
    return TerrainQueryLine(map->terrain, start, end, lineVertices);
}

int MapQueryTerrainLineBelow(const Vec2& start, const Vec2& end, float z0, float slope, float margin) {
    CMap* map = MapGetCurrent();
    if (!map || !map->terrain)
        return 0;
    return TerrainQueryLineBelow(map->terrain, start, end, z0, slope, margin);
}

uint32_t MapQueryTerrainLinesBelow(const Vec2& start, const Vec2 ends[2], float z0, float slope, float margin) {
    CMap* map = MapGetCurrent();
    if (!map || !map->terrain)
        return 0;
    // The 2 is the length of ends and has to change along with the parameter.
    return TerrainQueryLinesBelow(map->terrain, start, ends, 2, z0, slope, margin);
}

TTileGridIter<float>* MapGetTerrainIterator(TTileGridIter<float>* it, const TrnRect& rect) {
    CMap* map = MapRequire();
    ASSERTMSG(map->terrain, "map->terrain");
    TerrainMapHeightIter(it, map->terrain, rect);
    // Hands back the caller's own iterator, so the call can stand inside an expression; nothing is
    // allocated here.
    return it;
}

void MapTerrainHeightsChanged(const TrnRect& vertices) {
    CMap* map = MapRequire();
    ASSERTMSG(map->terrain, "map->terrain");
    TerrainMapHeightsChanged(map->terrain, vertices);
}

void MapGetTerrainCellBounds(const TrnRect& cells, float* min, float* max) {
    CMap* map = MapRequire();
    ASSERTMSG(map->terrain, "map->terrain");
    const TerrainChunkBounds b = TerrainMapCellBounds(map->terrain, cells);
    *min = b.min;
    *max = b.max;
}

TTileGridIter<uint8_t>* MapQueryTerrainRect(TTileGridIter<uint8_t>* it, const TrnRect& rect) {
    CMap* map = MapRequire();
    ASSERTMSG(map->terrain, "map->terrain");
    TerrainMapTileIter(it, map->terrain, rect);
    return it;
}

const uint16_t* MapGetTerrainTexInfo(uint32_t* count) {
    CMap* map = MapRequire();
    ASSERTMSG(map->terrain, "map->terrain");
    return TerrainGetTileColors(map->terrain, count);
}

void MapBloatTerrainTexture(const void* data, uint32_t size, TArray<uint8_t>* out) {
    out->SetCount(0);
    // A failed unpacking may leave part of its output behind, so out is emptied again: the caller
    // sees failure only as an empty array. No map is needed.
    if (!TerrainTileBloat(data, size, out))
        out->SetCount(0);
}
