// The map's omni lights, placed in the world by the Light element.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrLight.h"

constexpr uint32_t MAP_LIGHT_TAG         = 0x4554494C;  // "LITE"
constexpr uint32_t MAP_LIGHT_VERSION     = 2;
constexpr uint32_t MAP_LIGHT_HEAD_BYTES  = 7;
constexpr uint32_t MAP_LIGHT_ENTRY_BYTES = 24;

struct MapLightRecord {
    Vec3    position;
    uint8_t color[3];
    float   intensity;
    float   rangeStart, rangeEnd;
};

struct MapLight {
    TArray<MapLightRecord> records{9};
    TArray<HGrLight>       lights{64};
};

// Intensity codes 0..255 give -30.0 .. 29.77.
float     MapLightIntensity(uint8_t code);
MapLight* MapLightCreate();
bool      MapLightLoad(MapLight* light, uint32_t size, const uint8_t* data);
void      MapLightDestroy(MapLight* light);
