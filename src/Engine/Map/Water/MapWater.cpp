/*
 * Creates and destroys the water object and holds the decisions that need no device: which
 * technique a frame wants, what the capability bits rule out and how large the reflection target
 * is. The setters store a new name or quality and unbuild the surface, which leaves the next
 * MapWaterUpdate to rebuild it from the stored settings.
 */
#include "Engine/Map/Water/MapWater.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Base/Rtl/Assert.h"

#include "Base/Rtl/Log.h"

namespace {

const MapWaterParams s_defaultParams = {
    0.0f, WATER_DEFAULT_RADIUS, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.5f, 0.707107f, 0.707107f,
    {0xD0, 0xB0, 0x80, 0xC0}, {0x80, 0x80, 0x80, 0x60},
};

}  // namespace

CMapWater* MapWaterCreate() {
    CMapWater* w = new CMapWater;
    // Two NULs stand for an empty name list; the build then gives the noise layers a plain colour.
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
        // Copies the closing NUL too and leaves p on the next name, so an empty name here means
        // the list has ended early.
        do
            w->noiseNames.Add(*p);
        while (*p++);
    }
    return w;
}

void MapWaterDestroy(CMapWater* water) {
    if (!water)
        return;
    MapWaterUnbuild(water, true);
    delete water;
}

const MapWaterParams* MapWaterGetDefaultParams() {
    return &s_defaultParams;
}

float MapWaterGetHeight(const CMapWater* water) {
    return water->height;
}

uint32_t MapWaterWantedTechnique(const MapWaterParams& p) {
    if (p.fresnel > 0)
        return p.specular == 0 ? 3 : 4;
    return p.bumpScale > 0 ? 2 : 1;
}

void MapWaterApplyCaps(CMapWater* water, uint32_t caps) {
    // Entries are only ever cleared, and entry 0 is left alone, so technique 0 remains as the
    // fallback.
    if (!(caps & WATER_CAP_LAYERS))
        for (uint32_t t = 1; t < WATER_TECHNIQUES; ++t)
            water->techniqueAllowed[t] = 0;
    if (!(caps & WATER_CAP_PROGRAMS_A) || !(caps & WATER_CAP_PROGRAMS_B))
        water->techniqueAllowed[3] = water->techniqueAllowed[4] = 0;
}

void MapWaterReflectionSize(CMapWater* water, uint32_t displayWidth, uint32_t displayHeight, uint32_t memory,
                            uint32_t* width, uint32_t* height) {
    if (water->m_reflectQuality == 1 && memory < WATER_HIGH_MEMORY)
        water->m_reflectQuality = 0;
    // A side of 1 has a power of 0, and the low-quality branch would then shift by a
    // wrapped-around count.
    if (displayWidth <= 1 || displayHeight <= 1) {
        *width = *height = 0;
        return;
    }
    // Rounds each side down to a power of two: 1920 x 1080 gives 1024 x 512 at high quality and
    // 512 x 256 at low.
    const uint32_t hw = uint32_t(std::bit_width(displayWidth)) - 1, hh = uint32_t(std::bit_width(displayHeight)) - 1;
    uint32_t       w = 0, h = 0;
    switch (water->m_reflectQuality) {
        case 1:
            w = std::min(1u << hw, 1024u);
            h = std::min(1u << hh, 512u);
            break;
        case 0:
            w = std::min(1u << (hw - 1), 512u);
            h = std::min(1u << (hh - 1), 256u);
            break;
        default: FATAL("No valid case for switch variable 'm_reflectQuality'");
    }
    // Keeps the width between one and eight times the height: 2048 x 64 at high quality starts as
    // 1024 x 64 and ends as 512 x 64.
    if (h > w)
        h = w;
    else if (8 * h < w)
        w = 8 * h;
    *width  = w;
    *height = h;
}

namespace {

// A null name is stored as an empty one.
void StoreName(TArray<char16_t>* out, const char16_t* name) {
    out->SetCount(0);
    for (const char16_t* c = name ? name : u""; *c; ++c)
        out->Add(*c);
    out->Add(u'\0');
}

}  // namespace

void MapWaterSetPatternTexture(CMapWater* water, const char16_t* name) {
    MapWaterUnbuild(water, false);
    StoreName(&water->patternName, name);
}

void MapWaterSetPerturbationTexture(CMapWater* water, const char16_t* name) {
    MapWaterUnbuild(water, false);
    StoreName(&water->perturbationName, name);
}

void MapWaterSetReflectQuality(CMapWater* water, uint32_t quality) {
    if (quality == water->m_reflectQuality)
        return;
    water->m_reflectQuality = quality;
    MapWaterUnbuild(water, false);
}
