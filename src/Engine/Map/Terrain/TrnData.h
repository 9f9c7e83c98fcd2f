// The terrain element of a map file: eleven records in a fixed order, stored
// Stripped (bit-packed, as downloads bring it) or Bloated (plain arrays, as
// the client loads it). The bloat unpacks a Stripped element and computes
// its light bytes; the import builds the terrain from a Bloated (or Raw) one.
// Every count and field is checked against the element's bytes, so damaged
// data fails the element instead of reaching an assertion.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Terrain/TrnTypes.h"

struct CTerrain;

constexpr uint32_t TRN_DATA_MAGIC   = 0x87821134;
constexpr uint32_t TRN_DATA_VERSION = 17;

enum TrnDataTag : uint32_t {
    TRN_TAG_PARAMS        = 0,
    TRN_TAG_HEIGHTS       = 1,
    TRN_TAG_TILES         = 2,
    TRN_TAG_VARIANTS      = 3,
    TRN_TAG_TILE_TYPES    = 4,
    TRN_TAG_TILE_SURFACES = 5,
    TRN_TAG_SHADOWS       = 7,
    TRN_TAG_INTENSITY     = 9,
    TRN_TAG_SHINE         = 3,  // optional, after the shadows
    TRN_TAG_END           = 255,
};

constexpr uint32_t TRN_PARAMS_STRIPPED_BYTES = 9;
constexpr uint32_t TRN_PARAMS_BLOATED_BYTES  = 26;
constexpr uint32_t TRN_SHINE_BYTES           = 17;
constexpr uint32_t TRN_PARAMS_FORMAT         = 2;     // bits 6-7 of the packed word
constexpr float    TRN_ANGLE_MAX             = 1.5707963705062866f;
constexpr double   TRN_ANGLE_CODE_FACTOR     = 282.74334716796875;  // / 45720: code 254 is pi / 2
constexpr double   TRN_ANGLE_CODE_DIVISOR    = 45720;
constexpr float    TRN_VIEW_DISTANCE_MAX     = 1e6f;  // far beyond the largest active radius
constexpr float    TRN_MIN_LIGHT_LEVEL       = 0.01f;

// Progress shares of the positions' handlers.
constexpr uint32_t TRN_DATA_POSITIONS = 11;

// Names of a dependency list: NUL-terminated names one after another, ended
// by an empty name or by the list's end; a name cut by the end is not one.
// Calls visit(name, chars) for each; returns the count.
template <class Visit>
uint32_t TerrainDepsWalk(const char16_t* deps, uint32_t depsChars, Visit&& visit) {
    uint32_t count = 0, at = 0;
    while (at < depsChars && deps[at]) {
        uint32_t end = at;
        while (end < depsChars && deps[end])
            ++end;
        if (end == depsChars)
            break;
        visit(deps + at, end - at);
        ++count;
        at = end + 1;
    }
    return count;
}

// Builds a terrain from Raw or Bloated records, or returns null. deps holds
// depsChars characters.
CTerrain* TerrainImportRecords(const Rect& mapRect, uint32_t flags, uint32_t length, const uint8_t* data,
                               const char16_t* deps, uint32_t depsChars, MsProgress* progress);
// The same, logging "Terrain: Failed to import data." when it fails.
CTerrain* TerrainImport(const Rect& mapRect, uint32_t flags, uint32_t length, const uint8_t* data,
                        const char16_t* deps, uint32_t depsChars, MsProgress* progress);
// Appends the Bloated records of a Stripped element to out.
bool TerrainBloatRecords(const Rect& mapRect, uint32_t length, const uint8_t* data, MsProgress* progress,
                         TArray<uint8_t>* out);
