// Arbitrary bytes as the map's Water chunk with its dependency names: the
// load either refuses the list or keeps exactly 32 non-empty names and a
// quality of 0 or 1.
#include <cstdlib>

#include "Engine/Map/Water/MapWater.h"
#include "MapNamesFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MapNamesFuzzInput in;
    if (!MapNamesFuzzSplit(data, size, &in))
        return 0;
    CMapWater* w = MapWaterCreateFromData(in.size, in.chunk, in.names.c_str());
    if (!w)
        return 0;
    uint32_t ends = 0;
    for (uint32_t i = 0; i < w->noiseNames.Count(); ++i)
        if (!w->noiseNames[i]) {
            if (i == 0 || !w->noiseNames[i - 1])
                abort();
            ++ends;
        }
    if (ends != WATER_NOISE_LAYERS || w->m_reflectQuality > 1)
        abort();
    MapWaterDestroy(w);
    return 0;
}
