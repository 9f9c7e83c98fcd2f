// Arbitrary bytes as one small map element, chosen by the first byte:
// parameters, mission, light, vis data (applied over every chunk of a map
// the next two bytes size), collision parsed, locations loaded and bloated,
// cube map. Each reader refuses what does not fit and never reads or writes
// outside its data and outputs.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Elements/MapCollision.h"
#include "Engine/Map/Elements/MapLight.h"
#include "Engine/Map/Elements/MapLocations.h"
#include "Engine/Map/Elements/MapParams.h"
#include "Engine/Map/Elements/MapVisData.h"

namespace {

// SELECTORS must stay last: it is the number of cases and the modulus for the first byte, so byte
// 9 gives 9 % 7 = 2, LIGHT. Adding a case changes the modulus and so what saved inputs select.
enum Selector : uint8_t { PARAMS, MISSION, LIGHT, VISDATA, COLLISION, LOCATIONS, CUBEMAP, SELECTORS };

void VisData(const uint8_t* data, uint32_t size) {
    if (size < 2)
        return;
    MapParams params{};
    // Each side is 1 to 8 whole chunks, never empty: a byte of 10 gives 1 + 10 % 8 = 3.
    params.rect = {0, 0, CHUNK_DIMS * float(1 + data[0] % 8), CHUNK_DIMS * float(1 + data[1] % 8)};
    MapVisData* v = MapVisDataLoad(params, size - 2, data + 2);
    if (!v)
        return;
    // Both bounds are inclusive, so the coordinates equal to chunksX and chunksY are applied too.
    for (uint32_t cy = 0; cy <= v->chunksY; ++cy)
        for (uint32_t cx = 0; cx <= v->chunksX; ++cx) {
            MapVisRecord out[MAP_VISDATA_OUTPUTS];
            // Reset for each chunk, so no height carries over from the one before.
            for (MapVisRecord& r : out)
                r.height = INFINITY;
            MapVisDataApply(v, cx, cy, out);
        }
    MapVisDataDestroy(v);
}

void Locations(const uint8_t* data, uint32_t size) {
    if (MapLocations* loc = MapLocationsLoad(size, data))
        MapLocationsDestroy(loc);
    TArray<uint8_t> bloated;
    // The bloat reads the same raw bytes as the load above, whether or not that load took them.
    if (!MapLocationsBloat(size, data, &bloated))
        return;
    // What the bloat writes, the load takes.
    MapLocations* loc = MapLocationsLoad(bloated.Count(), bloated.Ptr());
    if (!loc)
        abort();
    MapLocationsDestroy(loc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // The selector needs one byte, and the cap keeps the size within 32 bits for the cast below.
    if (!size || size > (1u << 20))
        return 0;
    const uint8_t* data = bytes + 1;
    const uint32_t n    = uint32_t(size - 1);
    switch (bytes[0] % SELECTORS) {
        case PARAMS: {
            MapParams p{};
            // An x1 that is infinite or NaN needs no test of its own: fmod then gives NaN, which
            // compares unequal to 0 and aborts.
            if (MapParamsLoad(&p, u"fuzz.map", n, data) &&
                (!std::isfinite(p.rect.x0) || p.rect.x1 <= p.rect.x0 || p.rect.y1 <= p.rect.y0 ||
                 std::fmod(p.rect.x1 - p.rect.x0, CHUNK_DIMS) != 0))
                abort();
            break;
        }
        case MISSION: {
            MapMission m;
            MapMissionLoad(&m, n, data);
            break;
        }
        case LIGHT: {
            MapLight* light = MapLightCreate();
            // The result is ignored on purpose of the check below: lights and records must match
            // in count even after a refused load.
            MapLightLoad(light, n, data);
            if (light->lights.Count() != light->records.Count())
                abort();
            MapLightDestroy(light);
            break;
        }
        case VISDATA:
            VisData(data, n);
            break;
        case COLLISION:
            if (MapCollision* c = MapCollisionLoad(n, data, true)) {
                for (const MapCollisionOutline& o : c->outlines)
                    if (o.first + o.count > c->points.Count())
                        abort();
                MapCollisionDestroy(c);
            }
            break;
        case LOCATIONS:
            Locations(data, n);
            break;
        case CUBEMAP:
            if (CubeMapSet* set = CubeMapImport(n, data, nullptr)) {
                // An accepted set must have a texture in every sample; a null set was refused and
                // leaves nothing to destroy.
                for (const CubeMapSample& s : set->samples)
                    if (!s.texture)
                        abort();
                CubeMapDestroy(set);
            }
            break;
    }
    return 0;
}
