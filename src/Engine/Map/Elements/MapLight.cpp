/*
 * Turns a chunk of light entries into omni lights of the graphics layer. Each entry adds a record
 * and a light handle at the same index of two arrays, and destroying the object closes the handles
 * first.
 */
#include "Engine/Map/Elements/MapLight.h"

#include "Engine/Gr/GrDdi.h"
#include "Engine/Map/MsChunk.h"

float MapLightIntensity(uint8_t code) {
    // The step is 60 / 256, so code 128 gives exactly 0.
    return float(code) * 0.234375f - 30.0f;
}

MapLight* MapLightCreate() {
    return new MapLight;
}

bool MapLightLoad(MapLight* light, uint32_t size, const uint8_t* data) {
    if (!data || size < MAP_LIGHT_HEAD_BYTES)
        return false;
    MsChunkCursor c{data, data + size};
    if (c.U32() != MAP_LIGHT_TAG || c.U8() != MAP_LIGHT_VERSION)
        return false;
    const uint32_t count = c.U16();
    // The whole list is checked before the first light is made, so a failed load leaves the object
    // as it was.
    if (c.Left() < uint64_t(count) * MAP_LIGHT_ENTRY_BYTES)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        MapLightRecord r;
        // Positions are signed integers, the two ranges below unsigned.
        r.position = {float(int32_t(c.U32())), float(int32_t(c.U32())), float(int32_t(c.U32()))};
        r.rangeStart = float(c.U32());
        r.rangeEnd   = float(c.U32());
        // Bytes 0x10, 0x20, 0x30 become the opaque colour 0xFF302010 below.
        for (uint8_t& b : r.color)
            b = c.U8();
        r.intensity = MapLightIntensity(c.U8());
        light->records.Add(r);
        // The colour's bytes in memory order: blue, green, red.
        const ColorArgb color = 0xFF000000u | uint32_t(r.color[2]) << 16 | uint32_t(r.color[1]) << 8 | r.color[0];
        HGrLight        h     = GrLightCreate(GR_LIGHT_OMNI, &color, r.intensity);
        light->lights.Add(h);
        GrLightSetColor(h, &color, r.intensity);
        GrLightSetPosition(h, &r.position, true);
        GrLightSetRange(h, r.rangeStart, r.rangeEnd);
    }
    return true;
}

void MapLightDestroy(MapLight* light) {
    if (!light)
        return;
    for (HGrLight h : light->lights)
        GrLightClose(h);
    delete light;
}
