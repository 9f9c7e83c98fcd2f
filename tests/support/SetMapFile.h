// The content set's map as its stripped file, every terrain tile the solid
// one (the archives of the tests and benchmarks hold no tile files).
#pragma once
#include <string>

#include "Engine/Map/Terrain/TrnTex.h"
#include "content/ContentMap.h"

inline ContentBytes SetMapFile(uint32_t seed = 11) {
    ContentRng rng(seed);
    ContentMap m;
    ContentMapMake(rng, &m);
    for (std::u16string& name : m.terrain.tileNames)
        name = TERRAIN_SOLID_TILE;
    ContentBytes file;
    ContentMapWrite(m, CONTENT_MAP_FAULT_NONE, &file);
    return file;
}
