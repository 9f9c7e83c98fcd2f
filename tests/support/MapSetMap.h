// The content set's map (its terrain on solid tiles and its environment's
// textures by sample names: those files are not in the tests' archives, and
// these maps load without one), bloated and loaded as the client loads it.
#pragma once
#include <functional>
#include <string>

#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "content/ContentMap.h"

// The map file at its Stripped stage, as a download brings it; bare, without
// its props and ground cover; edited first when an edit is given. Its path
// chunk's checksum is the one the set's files give.
inline ContentBytes MapSetMapStripped(uint32_t seed = 11, bool bare = false,
                                      const std::function<void(ContentMap*)>& edit = nullptr) {
    ContentRng rng(seed);
    ContentMap m;
    ContentMapMake(rng, &m);
    if (edit)
        edit(&m);
    for (std::u16string& name : m.terrain.tileNames)
        name = TERRAIN_SOLID_TILE;
    // Nor the environment's, water's and shores' textures: their sample names.
    m.envNames.clear(), m.waterNames.clear(), m.shoreNames.clear();
    if (bare) {
        m.props = {};
        m.zones = {};
    }
    // The path chunk carries the checksum of the path maps built from this file.
    m.path.expectedChecksum = ContentMapPathChecksum(m, rng);
    ContentBytes file;
    ContentMapWrite(m, CONTENT_MAP_FAULT_NONE, &file);
    return file;
}

// Null when the bloat or the load fails.
inline CMap* MapSetMapLoad(uint32_t seed = 11, const std::function<void(ContentMap*)>& edit = nullptr) {
    const ContentBytes file = MapSetMapStripped(seed, false, edit);
    MsProgress      progress;
    TArray<uint8_t> bloated;
    if (!MapDataBloat(u"set.map", uint32_t(file.size()), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress,
                      &bloated, nullptr, nullptr))
        return nullptr;
    return MapDataLoad(MAP_TYPE_CLIENT, u"set.map", bloated.Count(), bloated.Ptr(), &progress);
}
