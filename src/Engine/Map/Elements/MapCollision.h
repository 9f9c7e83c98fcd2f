// Collision outlines: kept empty in a loaded map, parsed only while a map is
// bloated, where the path build reads them.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t MAP_COLLISION_MAGIC       = 0xFA9A8550;
constexpr uint32_t MAP_COLLISION_VERSION     = 0;
constexpr uint32_t MAP_COLLISION_HEAD_BYTES  = 9;
constexpr uint32_t MAP_COLLISION_POINT_BYTES = 9;

struct MapCollisionPoint {
    float    x, y;
    uint32_t flags;  // bits 0 and 1: the two kinds of portal point
};

struct MapCollisionOutline {
    uint32_t index, count, first, flag;
};

struct MapCollision {
    TArray<MapCollisionOutline> outlines{64};
    TArray<MapCollisionPoint>   points{21};
};

MapCollision* MapCollisionCreate();
// Without parse an empty object; with parse null for data that do not fit.
MapCollision* MapCollisionLoad(uint32_t size, const uint8_t* data, bool parse);
void          MapCollisionDestroy(MapCollision* collision);
