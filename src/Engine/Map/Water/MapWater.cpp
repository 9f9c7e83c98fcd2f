#include "Engine/Map/Water/MapWater.h"

#include <cstring>

#include "Base/Rtl/Log.h"

namespace {

const MapWaterParams s_defaultParams = {
    0.0f, WATER_DEFAULT_RADIUS, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.5f, 0.707107f, 0.707107f,
    {0xD0, 0xB0, 0x80, 0xC0}, {0x80, 0x80, 0x80, 0x60},
};

}  // namespace

CMapWater* MapWaterCreate() {
    CMapWater* w = new CMapWater;
    w->noiseNames.Add(u'\0');
    w->noiseNames.Add(u'\0');
    return w;
}

CMapWater* MapWaterCreateFromData(uint32_t size, const uint8_t* data, const char16_t* names) {
    CMapWater* w = MapWaterCreate();
    if (size == 0) {
        w->m_reflectQuality = 1;
    } else if (size >= 5 && data) {
        uint32_t version;
        std::memcpy(&version, data, 4);
        if (version == WATER_VERSION)
            w->m_reflectQuality = data[4] ? 1 : 0;
    }
    // Exactly 32 names; a shorter or broken list would leave layers unnamed.
    w->noiseNames.Clear();
    const char16_t* p = names;
    for (uint32_t layer = 0; layer < WATER_NOISE_LAYERS; ++layer) {
        if (!p || !*p) {
            LogMsg(LOG_ERROR, "Water: noise layer %u has no texture name", layer);
            MapWaterDestroy(w);
            return nullptr;
        }
        do
            w->noiseNames.Add(*p);
        while (*p++);
    }
    return w;
}

void MapWaterDestroy(CMapWater* water) {
    delete water;
}

const MapWaterParams* MapWaterGetDefaultParams() {
    return &s_defaultParams;
}

float MapWaterGetHeight(const CMapWater* water) {
    return water->height;
}
