// Two lists of placed points of a map, each with a position, a value and an
// angle; stored compact (Stripped) and expanded by the bloat.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t MAP_LOCATIONS_MAGIC          = 0x090923F8;
constexpr uint32_t MAP_LOCATIONS_HEAD_BYTES     = 8;
constexpr uint32_t MAP_LOCATIONS_LISTS          = 2;
constexpr uint32_t MAP_LOCATIONS_END_TAG        = 255;
constexpr uint32_t MAP_LOCATIONS_STRIPPED_BYTES = 11;
constexpr uint32_t MAP_LOCATIONS_BLOATED_BYTES  = 16;
constexpr float    MAP_LOCATIONS_VALUE_SCALE    = 0.99998474f;   // 65535 / 65536
constexpr float    MAP_LOCATIONS_ANGLE_SCALE    = 0.024543693f;  // 2 pi / 256

struct MapLocation {
    float x, y, value, angle;
};

struct MapLocations {
    TArray<MapLocation> lists[MAP_LOCATIONS_LISTS] = {TArray<MapLocation>(16), TArray<MapLocation>(16)};
};

MapLocations* MapLocationsCreate();
// A Bloated chunk; null when it is short or holds another tag.
MapLocations* MapLocationsLoad(uint32_t size, const uint8_t* data);
// A Stripped chunk to a Bloated one, appended to out.
bool          MapLocationsBloat(uint32_t size, const uint8_t* data, TArray<uint8_t>* out);
void          MapLocationsDestroy(MapLocations* locations);
