// The map of the area the player is in, as the rest of the client reaches
// it: one CMap per interactive context (module slot 5), made by MapCreate
// from a map file and replaced only once its successor exists. The functions
// below take the map from the slot and forward to its elements; those marked
// "no map: nothing" return without effect when none is loaded, the others
// require a map. Everything runs on the interactive thread.
//
// Names other parts of the program use for these: MapTestSegment (sound
// occlusion) is MapQuerySight; TrnSetLight is TerrainSetLightConstants.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/PathPoint.h"
#include "Engine/Map/Terrain/TrnTypes.h"

struct CMap;
struct PathState;
struct MapMissionStart;
struct TerrainVertexRect;
template <typename T> struct TTileGridIter;
DECLARE_HANDLE(HGrTexture);

// The grid elements whose world size the map gives out.
enum MapGridElement : uint32_t {
    MAP_GRID_CHUNK = 0,
    MAP_GRID_TILE  = 1,
    MAP_ELEMENTS   = 2,
};

enum MapPref : uint32_t {
    MAP_PREF_DEBUG           = 0,
    MAP_PREF_EXTENDED_DETAIL = 3,
};
// MAP_PREF_REFLECTIONS (1) and MAP_PREF_TEX_QUALITY (2) come with the terrain's preferences.

using MapRect = Rect;

// ---- Life cycle ------------------------------------------------------------------

// Loads the file (a name or an archive file id's name) as the context's map;
// a file that fails gives the empty 6144 x 6144 default map. Always true.
bool MapCreate(const char16_t file[], MsProgressCallback callback = nullptr, uint32_t user = 0);
// Stops every sound with a short fade and frees the map, if any.
void MapDestroy();
bool MapIsCreated();
uint32_t MapGetId();
void     MapSetId(uint32_t id);
void     MapGetRect(MapRect* rect);

// ---- Per frame (in this order) --------------------------------------------------

void MapSetView(float seconds, const Vec3& eye, const Vec3& target, const Vec3& up, Vec3* direction);
void MapRenderReflection(float seconds, uint32_t count, const HGrModel models[]);
// Appends the world's models to models; MapRender itself draws nothing.
void MapRender(float seconds, TArray<HGrModel>* models, TArray<HGrModel>* extra, bool* clear, uint32_t* clearColor);
// After MapRender: whether the props it drew all have their models settled
// (ModelIsSettled; a map without props has them all).
bool MapPropsInViewLoaded();
// The whole world from another camera, into the render target (null: through
// the post-processing to the screen); the stored camera is restored after.
void MapRenderSnapshot(const Vec3& eye, const Vec3& target, const Vec3& up, HGrTexture renderTarget);

// ---- Preferences (process-wide) -------------------------------------------------

uint32_t MapGetPref(uint32_t pref);
void     MapSetPref(uint32_t pref, uint32_t value);
void     MapSetTerrainPrefs();

// ---- Element access ----------------------------------------------------------------

void MapSetTerrainBudget(uint32_t budget);
void MapSetTerrainUpdates(bool on);
void MapCinematicBegin();
void MapCinematicEnd();
// A word the shell sets before the character-creation scene draws; nothing reads it yet.
void     MapSetViewValue(uint32_t value);
uint32_t MapGetViewValue();
// A value for the current map's terrain (cinematic scripts); nothing reads it yet.
void     MapTerrainSetValue(uint32_t value);
uint32_t MapTerrainGetValue();

void                   MapGetMissionCamera(Vec3* position, Vec3* target);
const MapMissionStart* MapGetMissionStart(uint32_t list, uint32_t index);
uint32_t               MapGetMissionStartCount(uint32_t list);

// The environment cube texture of the sample nearest the point, without a new
// reference; null without a map or a cube-map element.
HGrTexture MapGetCubeMapTexture(const Vec3& point);
// Kind 1: a new reference to the map-wide cube (the character models'), or
// null without a map or without one.
HGrTexture MapGetGlobalCubeMapTexture(uint32_t kind);
// {3072, 3072} for a chunk, {96, 96} for a tile.
void       MapGetElementSize(Vec2* size, uint32_t element);

// ---- Visibility -----------------------------------------------------------------------

// The visibility bitmap of a type (0 anything, 1 water) at a level 0..4, and
// through end the word after its last (see MapVisGetLevel).
const uint32_t* MapGetVisBits(uint32_t visType, uint32_t level, const uint32_t** end);
// The world point of the visibility window's north-west corner (smallest
// x, largest y: row 0 of every level); false before the map's first view.
bool            MapGetVisWindow(Vec2* northWest);
// Turns the vis data's refinement of the cell tops on or off.
void            MapToggleVisData();
// The occluder planes' debug display, which this build does not have.
void            MapRenderOccluderDebug();

// ---- Queries --------------------------------------------------------------------------

// Nearest hit of props and terrain within 25000 units.
bool     MapPickRay(const Vec3& origin, const Vec3& direction, Vec3* point, uint32_t* plane);
// *distance: the limit in, the hit's distance out.
bool     MapIntersectTerrain(const Vec3& origin, const Vec3& direction, float* distance);
// The footing code: the ground tile's flags & 0x3C (4 for none), on a prop's
// path layer from its model file's flags; 0 without a tile or model.
uint32_t MapGetSurfaceType(const PathPoint& point);
void     MapGetNormal(const PathPoint& point, float z, Vec3* normal);
// A point beside the map is moved inside it (one Error line).
bool     MapQueryAltitude(const PathPoint& point, float z, float* altitude, Vec3* normal);
float    MapGetAltitude(const PathPoint& point, float z);
// The terrain alone; a point beside it is clamped as MapQueryAltitude does.
float    MapGetTerrainAltitude(const Vec3& point);
// The height of the terrain's own triangle under the point (the altitudes
// above take the highest point of a disc of radius 1 at least).
float    MapGetGroundAltitude(const Vec2& point);
// Flag 0x10 adds the terrain's segment test; *fraction: of the segment at the hit.
bool     MapQuerySight(const float from[3], const float to[3], uint32_t flags, float* fraction);
const uint32_t* MapGetTerrainTiles(uint32_t* count);
void     MapGetTerrainVertexRect(TerrainVertexRect* rect);
TTileGridIter<float>* MapGetTerrainIterator(TTileGridIter<float>* it, const TrnRect& rect);
// Heights written through the iterator take effect in the segment and
// bound tests only after this, over the vertex rectangle written.
void     MapTerrainHeightsChanged(const TrnRect& vertices);
// A range holding every height but NaNs of the corners of the cells
// [x0, x1) x [y0, y1), from the terrain's block bounds: never narrower than
// the corners' own (INF, -INF for none).
void     MapGetTerrainCellBounds(const TrnRect& cells, float* min, float* max);
// The terrain's tile byte of each vertex over a vertex rectangle (inside
// MapGetTerrainVertexRect's), walked as MapGetTerrainIterator's heights are.
TTileGridIter<uint8_t>* MapQueryTerrainRect(TTileGridIter<uint8_t>* it, const TrnRect& rect);
// The terrain's RGB 565 colour of each tile id (*count of them; 0 without
// tile files).
const uint16_t* MapGetTerrainTexInfo(uint32_t* count);
// A downloaded terrain texture made ready for the terrain; empty when refused.
void     MapBloatTerrainTexture(const void* data, uint32_t size, TArray<uint8_t>* out);

// ---- Debug views ------------------------------------------------------------------------

// Shows the path maps' blocked tiles on the terrain, or hides them again.
void MapTogglePathDebug();
bool MapPathDebugShown();
// The picture of a tile map (one byte a tile, nonzero blocked, row 0 at the
// top) at a power-of-two size at least as large: red 0x7800 for a blocked
// tile, scaled pictures the blocked share of each texel in the red bits.
void MapPathDebugImage(const uint32_t srcDims[2], const uint8_t* src, const uint32_t dstDims[2], uint16_t* dst);

// ---- Paths ------------------------------------------------------------------------------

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
bool  MapIsPointOnPath(const PathPoint& point);

// ---- Test seams ----------------------------------------------------------------------

// The context's map, or null.
CMap*      MapGetCurrent();
// Stores map (made by MapDataCreateDefault or MapDataLoad) as the context's
// map, destroying the previous one.
void       MapTestSetMap(CMap* map);
// Lends a path state to the current map in place of its own, which is
// returned; lending the returned one back ends the loan.
PathState* MapTestLendPath(PathState* path);
