// The map's ground cover: grass, flowers, stones and small plants placed
// procedurally inside polygonal zones. Every client builds the same
// instances from the zones, the cell coordinates and fixed seeds, so only
// the zones travel in the map file. Five levels of detail (96-unit cells up
// to 1536-unit cells) each keep a ring-buffer window of cells around the
// camera, filled as cells enter it and emptied as they leave. Level 0 holds
// the finest cover, drawn later as merged clusters; its instances are placed
// but not drawn yet. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"

struct CTerrain;
struct CEnvironment;

namespace IZones {
struct CZones;

// One instance as the path-map and sight builders see it.
struct Placement {
    const char16_t* modelName;  // the layer's copy of the model file name
    Vec3            position;
    Vec3            forward;
    Vec3            up;
    float           radius;  // model entry radius times scale
    float           scale;
};
} // namespace IZones

using CZones = IZones::CZones;

constexpr uint32_t ZONE_LEVEL_COUNT = 5;
constexpr uint32_t SLOTS_PER_CHUNK  = 5;
constexpr uint32_t ZONES_MAGIC      = 0x59220320;
constexpr uint32_t ZONES_VERSION    = 10;
constexpr uint8_t  ZONES_TAG_DEFS     = 1;
constexpr uint8_t  ZONES_TAG_MODELS   = 2;
constexpr uint8_t  ZONES_TAG_ZONES    = 3;
constexpr uint8_t  ZONES_TAG_COVERAGE = 4;
constexpr uint8_t  ZONES_TAG_END      = 255;
constexpr uint32_t ZONES_MAX_VERTICES = 100;
// The id-indexed definition table grows to the largest id; ids beyond this
// come only from damaged data.
constexpr uint32_t ZONES_MAX_DEF_ID   = 65535;

CZones* ZonesCreate(const Rect& mapRect, uint32_t mapFlags);
// The zones of a Bloated chunk; the model file names are the element's
// dependency names (NUL-terminated, nameChars characters in all). Null, with
// one log line, for a short or malformed chunk.
CZones* ZonesImport(const Rect& mapRect, uint32_t mapFlags, uint32_t bytes, const uint8_t* data,
                    const char16_t* names, uint32_t nameChars);
// Appends the Bloated form of a Stripped chunk, with every zone's coverage
// grid; false, with one log line, for a short or malformed chunk.
bool    ZonesBloat(const Rect& mapRect, uint32_t mapFlags, uint32_t bytes, const uint8_t* data,
                   TArray<uint8_t>* buffer);
void    ZonesDestroy(CZones* zones);

void ZonesSetTerrain(CZones* zones, CTerrain* terrain);
void ZonesSetEnvironment(CZones* zones, CEnvironment* environment);
void ZonesSetCameraFade(CZones* zones, bool enabled);
// Process-wide; 0 is taken as 1. Reaches zone maps created afterwards.
void ZonesSetDetail(uint32_t value);
void ZonesSetView(CZones* zones, const Vec3& focus, const Vec3& eye);
// view 0 normal, 1 reflection.
void ZonesRender(CZones* zones, uint32_t view, float dt, float swayRate, uint32_t frameId,
                 TArray<HGrModel>* renderList);
// Every instance of levels minMipLevel..4 of the whole map; the windows
// around the camera are as they were afterwards.
void ZonesGetPlacements(CZones* zones, uint32_t minMipLevel, bool skipZeroRadius,
                        TArray<IZones::Placement>* placements);
