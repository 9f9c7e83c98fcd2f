// Questions the world map asks of the terrain's surface: altitude and normal
// under a disc, grid vertices of world points and rectangles, where a ray or
// a segment first meets the ground, a line laid on the drawn surface, and the
// triangles under an overlay shape. Circles are {x, y, radius} in a Vec3; a
// smaller altitude is higher ground. All run on the interactive thread and may
// run terrain tasks first (TerrainWaitChunk); none is re-entrant.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Map/Terrain/TrnTypes.h"

struct CTerrain;

// A vertex rectangle of the height grid: columns and rows, x1 and y1 exclusive.
struct TerrainVertexRect {
    uint32_t x0, y0, x1, y1;
    bool operator==(const TerrainVertexRect&) const = default;
};

// 1 when a grid triangle touches the disc (radius up to 1 counts as 1), with
// its highest point in *altitude and the weighted surface normal when normal
// is given; a disc beside the terrain, or with a non-finite centre or radius,
// answers 0 with altitude 0.
int  TerrainQueryAltitude(CTerrain* terrain, const Vec3& circle, float* altitude, Vec3* normal);
// The same over each built chunk's level-of-detail triangles (the drawn surface).
int  TerrainQueryAltitudeLod(CTerrain* terrain, const Vec3& circle, float* altitude);
// A disc that does not overlap the terrain answers (0, 0, -1).
void TerrainQueryNormal(CTerrain* terrain, const Vec3& circle, Vec3* normal);
// A point beside the terrain takes the nearest grid triangle; a non-finite
// point answers (0, 0, -1).
void TerrainQueryPointNormal(CTerrain* terrain, const Vec2& point, Vec3* normal);
// centre and fullSize may be null. 1 when the vertex rectangle is not empty;
// a rectangle beside the terrain answers 0 with an empty vertex rectangle.
int  TerrainQueryVertexRect(CTerrain* terrain, const Rect& worldRect, uint32_t alignment,
                            TerrainVertexRect* vertexRect, TrnCoord* centre, TrnCoord* fullSize);
void TerrainQueryFullVertexRect(CTerrain* terrain, TerrainVertexRect* vertexRect);
int  TerrainQueryVertexCoord(CTerrain* terrain, const Vec2& point, TrnCoord* coord);
// element 0: a chunk, 1: a tile.
void TerrainQueryElementSize(Vec2* size, uint32_t element);
int  TerrainQueryIsDark(CTerrain* terrain, const Vec2& point);
// Full light: the light sample under the point is 255 (false beside the terrain).
bool TerrainIsLitAt(CTerrain* terrain, const Vec2& point);

// direction is a unit vector; *distance is the limit in and the hit's
// distance out (capped at 40000). 0 leaves *distance alone.
int TerrainQueryIntersectRay(CTerrain* terrain, const Vec3& origin, const Vec3& direction, float* distance);
// *t: the fraction of the segment at the first hit.
int TerrainQueryIntersectSegment(CTerrain* terrain, const Vec3& start, const Vec3& end, float* t);
// Appends a polyline on the drawn surface from start to end (at least two
// vertices); 1 when the segment meets the terrain.
int TerrainQueryLine(CTerrain* terrain, const Vec2& start, const Vec2& end, TArray<Vec3>* lineVertices);
// 1 when the drawn surface along the segment (as TerrainQueryLine lays it)
// lies, at each point, at least margin below the line z = z0 + slope * r
// (r: the point's distance from start; a larger z is lower), over chunks
// that all have a drawn surface; 0 when that is not sure. From the height
// bounds of the leaf boxes the segment crosses and, where those reach the
// line, the highest corners of the drawn triangles along it, without
// walking the line.
int TerrainQueryLineBelow(CTerrain* terrain, const Vec2& start, const Vec2& end, float z0, float slope, float margin);
// The same for up to LINE_BELOW_MAX segments from one start at once (the
// camera's two profiles), in one pass over the chunk they share: bit k set
// when the segment to ends[k] lies below, as its own test would answer.
constexpr uint32_t LINE_BELOW_MAX = 2;
uint32_t TerrainQueryLinesBelow(CTerrain* terrain, const Vec2& start, const Vec2* ends, uint32_t count, float z0,
                                float slope, float margin);

// Overlays: the caller keeps *geoset and *signature between requests; the
// geoset is replaced (and *changed set) only when the triangles under the
// shape differ from the last request's.
void TerrainQueryGeoCircle(CTerrain* terrain, const Vec3& circle, HGrGeoset* geoset, uint32_t* signature,
                           uint32_t* changed);
// corners run clockwise with y pointing up.
void TerrainQueryGeoQuad(CTerrain* terrain, const Vec2 quad[4], HGrGeoset* geoset, uint32_t* signature,
                         uint32_t* changed);

// The module-wide line and overlay scratch, freed with a terrain.
void TerrainQueryFreeScratch();

// The tile info word of the tile under a world point; 0 beside the terrain.
int TerrainQueryTileInfo(CTerrain* terrain, const Vec2& point, uint32_t* info);
