// Which ground cells around the camera can be seen: a window of 400 x 400
// cells of 192 units (25 x 25 map chunks) that follows the camera chunk by
// chunk. Per cell it keeps the highest point anything on it reaches and the
// lowest point of its ground; from the camera it casts conservative horizon
// rays to the window's border, intersects them with the view frustum's
// footprint and keeps the answer as bitmaps at five resolutions, for anything
// visible and for water visible. One window per program, for the current map;
// interactive thread only.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrCull.h"

constexpr uint32_t MAP_CX             = 400;
constexpr uint32_t MAP_CY             = 400;
constexpr uint32_t MAP_CX_DWORDS      = 13;  // words per level-0 row
constexpr uint32_t MAP_HEIGHTS_CX     = MAP_CX_DWORDS * 32;
constexpr uint32_t MAP_CHUNK_SIZE     = 32;  // tiles
constexpr uint32_t BLOCKS_PER_CHUNK_X = 16;
constexpr uint32_t BLOCKS_PER_CHUNK_Y = 16;
constexpr uint32_t CAMERA_CHUNK_X     = 12;
constexpr uint32_t CAMERA_CHUNK_Y     = 12;
constexpr uint32_t MAP_VIS_MIP_LEVELS = 5;
constexpr uint32_t MAP_VIS_CACHE_SIDE = 26;
constexpr float    MAP_VIS_CELL       = 192.0f;
constexpr float    MAP_VIS_WALL       = -3.4028235e38f;

enum MapVisType : uint32_t {
    MAP_VIS_VIEW  = 0,  // cells whose top can be seen
    MAP_VIS_WATER = 1,  // cells where the sight line meets the water, and walls that end a descending line
    MAP_VIS_TYPES = 2,
};

// Heights are z values (down is positive): top is the highest point anything
// on the cell reaches, solid the lowest point of its ground.
struct MapVisBlock {
    float top, solid;
};

// changed: the window moved or the horizon pass ran; waterVisible: any water
// cell at the coarsest level.
void MapVisUpdate(float cameraX, float cameraY, float cameraZ, float waterZ, uint32_t* changed,
                  uint32_t* waterVisible);
// Level `level` of `visType`: (400 >> level) rows of ((400 >> level) + 31) / 32
// words; bit x of word x / 32 in row y is cell (x, y), row 0 the window's
// north edge. *end (when asked) is the word after the last.
const uint32_t* MapVisGetLevel(uint32_t visType, uint32_t level, const uint32_t** end);
// The window's north-west map chunk; false before the first update.
bool  MapVisGetWindowChunk(int32_t* chunkX, int32_t* chunkY);
void  MapVisReset();
void  MapVisSetAllVisible();
void  MapVisSetHeightAllowance(float allowance);
float MapVisGetHeightAllowance();
void  MapVisToggleVisData();

// The window as the last update left it, for its debug view.
struct MapVisWindow {
    int32_t            originX, originY;  // tiles of the north-west corner (may be off the map)
    float              worldX, worldY;    // that corner's world point
    int32_t            cameraX, cameraY;  // the camera cell of the last horizon pass
    float              waterZ;            // the water level of that pass
    const MapVisBlock* heights;           // 400 rows of MAP_HEIGHTS_CX cells
    const uint32_t*    rays[MAP_VIS_TYPES];  // that pass's rays, 400 rows of MAP_CX_DWORDS words
};
// False before the first update.
bool MapVisGetWindow(MapVisWindow* window);

// ---- Test hooks --------------------------------------------------------------------

struct MapVisCounters {
    uint32_t heightRebuilds;  // window moves
    uint32_t horizonPasses;
    uint32_t chunkFills;      // chunk cache misses
};
const MapVisCounters& MapVisTestCounters();
// 400 rows of 416 cells.
const MapVisBlock*    MapVisTestHeights();
const uint32_t*       MapVisTestRays(uint32_t visType);
// Levels 1..4 of a type built again from its level 0 as it stands.
void                  MapVisTestBuildLevels(uint32_t visType);
// The footprint to use in place of the graphics core's frustum (null: the core's).
void                  MapVisTestSetFrustum(const GrCullFrustum* frustum);
