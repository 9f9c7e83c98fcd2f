// The content set's map (its tiles the solid one), bloated and loaded as the
// context's map, for the benchmarks that run on it. The caller has made and
// set the interactive context.
#pragma once
#include "Base/Rtl/Array.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "support/SetMapFile.h"

inline void BenchLoadSetMap() {
    TrnTableInit();
    const ContentBytes file = SetMapFile();
    MsProgress      progress;
    TArray<uint8_t> bloated;
    MapDataBloat(u"set.map", uint32_t(file.size()), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress,
                 &bloated, nullptr, nullptr);
    MapTestSetMap(MapDataLoad(MAP_TYPE_CLIENT, u"set.map", bloated.Count(), bloated.Ptr(), &progress));
}
