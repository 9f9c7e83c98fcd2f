// The terrain's shadow store reading per-chunk entries (the first byte says
// how many chunks): it takes them whole or leaves the store as it was, and
// what it took writes back as the bytes it read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Map/Terrain/TrnCodec.h"
#include "Engine/Map/Terrain/TrnMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    uint32_t       chunks = 1 + data[0] % 16;
    const uint8_t* start = data + 1;
    const uint8_t* end   = data + size;
    TerrainShadows shadows;
    TerrainShadowsInit(&shadows, chunks);
    TerrainMapInitShadows(&shadows);
    const uint8_t* cursor = start;
    bool           ok     = TerrainMapReadShadows(&shadows, &cursor, end);
    if (!ok && (cursor != start || shadows.records[chunks - 1].size != shadows.m_shadowData.Count()))
        abort();
    if (ok) {
        TArray<uint8_t> again;
        TerrainMapWriteShadows(&shadows, &again);
        if (again.Count() != size_t(cursor - start) || std::memcmp(again.Ptr(), start, again.Count()))
            abort();
        std::vector<uint8_t> image(TRN_SHADOW_BYTES);
        for (uint32_t c = 0; c < chunks; ++c)
            TerrainMapDecodeShadow(&shadows, {c, 0}, chunks, image.data());
    }
    TerrainShadowsFree(&shadows);
    return 0;
}
