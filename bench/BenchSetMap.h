// The content set's map (its tiles the solid one), bloated and loaded as the
// context's map, for the benchmarks that run on it. The caller has made and
// set the interactive context.
#pragma once
#include <string>

#include "Base/Rtl/Array.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "content/ContentMap.h"

inline void BenchLoadSetMap() {
    TrnTableInit();
    ContentRng rng(11);
    ContentMap m;
    ContentMapMake(rng, &m);
    for (std::u16string& name : m.terrain.tileNames)
        name = TERRAIN_SOLID_TILE;
    ContentBytes file;
    ContentMapWrite(m, CONTENT_MAP_FAULT_NONE, &file);
    MsProgress      progress;
    TArray<uint8_t> bloated;
    MapDataBloat(u"set.map", uint32_t(file.size()), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress,
                 &bloated, nullptr, nullptr);
    MapTestSetMap(MapDataLoad(MAP_TYPE_CLIENT, u"set.map", bloated.Count(), bloated.Ptr(), &progress));
}
