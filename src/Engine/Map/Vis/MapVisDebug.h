// The visibility window's debug view, shown while the map's debug mode is 1:
// a picture of the window's first 256 x 256 cells (the ground in its tiles'
// colours, water in blue, what the last frame could not see dimmed) drawn on
// a screen quad, and the boxes of the cells round the camera between their
// top and their solid ground, green where the horizon pass saw them, red
// where not, blue for the camera's own. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrModel.h"

constexpr uint32_t MAP_VIS_DEBUG_CX     = 256;
constexpr uint32_t MAP_VIS_DEBUG_CY     = 256;
constexpr uint16_t MAP_VIS_DEBUG_BLANK  = 0x5555;  // no ground under the texel
constexpr uint16_t MAP_VIS_DEBUG_WATER  = 0x3391;  // ground at or below the water
constexpr uint32_t MAP_VIS_DEBUG_SEEN   = 0xFF00FF00;
constexpr uint32_t MAP_VIS_DEBUG_HIDDEN = 0xFFFF0000;
constexpr uint32_t MAP_VIS_DEBUG_CAMERA = 0xFF0000FF;
constexpr int32_t  MAP_VIS_DEBUG_REACH  = 16;  // boxes from 16 cells before the camera's to 15 after
constexpr float    MAP_VIS_DEBUG_BOUND  = 90000.0f;
constexpr uint32_t MAP_VIS_DEBUG_BOX_EDGES = 12;

// Each edge is the degenerate triangle (A, B, B).
struct MapVisDebugVertex {
    float    x, y, z;
    uint32_t color;  // ARGB
};
static_assert(sizeof(MapVisDebugVertex) == 16);

// An RGB 565 colour dimmed toward grey: r' = (4r + g + 2b) / 16,
// g' = (r + g + b) / 4, b' = (2r + g + 4b) / 16 (from one table).
uint16_t MapVisDebugDim(uint16_t rgb565);
// The picture of the current map's window (MAP_VIS_DEBUG_CX x _CY texels, row
// 0 the north edge); false (and nothing written) before the window's first
// update or without terrain.
bool MapVisDebugBuildImage(uint16_t* image);
// The boxes' edges: the seen and the camera's into `tested` (drawn with the
// depth test), the hidden ones into `through` (drawn without, so that the
// boxes behind a hill show). Heights are kept within +-MAP_VIS_DEBUG_BOUND.
bool MapVisDebugBuildLines(TArray<MapVisDebugVertex>* tested, TArray<MapVisDebugVertex>* through);

// The map's calls: refresh from the last update; the two line models
// appended to a render list (in the world's frustum, which the caller
// attaches); the picture's quad appended under a screen view of its own,
// after the caller has attached the world's frustum to the list; and
// everything released.
void MapVisDebugUpdate();
void MapVisDebugAddModels(TArray<HGrModel>* models);
void MapVisDebugAddOverlay(TArray<HGrModel>* models);
void MapVisDebugFree();
// Whether the view holds models (tests).
bool MapVisDebugBuilt();
