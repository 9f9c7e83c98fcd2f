/*
 * Loads two lists of placed points from the Bloated chunk form and converts the Stripped form to
 * it. Both forms are a head, then tagged lists, then an end tag. A Bloated list is walked by its
 * byte size, a Stripped one by its record count alone. Both functions succeed only on reaching the
 * end tag.
 */
#include "Engine/Map/Elements/MapLocations.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Map/MsChunk.h"

MapLocations* MapLocationsCreate() {
    return new MapLocations;
}

MapLocations* MapLocationsLoad(uint32_t size, const uint8_t* data) {
    if (!data || size < MAP_LOCATIONS_HEAD_BYTES)
        return nullptr;
    MsChunkCursor c{data, data + size};
    if (c.U32() != MAP_LOCATIONS_MAGIC || c.U32() != 0)
        return nullptr;
    MapLocations* m = new MapLocations;
    for (;;) {
        uint32_t tag = 0, bytes = 0;
        if (!MsChunkReadHeader(MAP_STAGE_BLOAT, &c.p, c.end, &tag, &bytes))
            break;
        if (tag == MAP_LOCATIONS_END_TAG)
            return m;
        if (tag >= MAP_LOCATIONS_LISTS || bytes < 2)
            break;
        // The list gets its own cursor, and the outer one moves to its end at once, so bytes left
        // over after the records are skipped.
        MsChunkCursor r{c.p, c.p + bytes};
        c.p                  = r.end;
        const uint32_t count = r.U16();
        if (r.Left() < uint64_t(count) * MAP_LOCATIONS_BLOATED_BYTES)
            break;
        // The braces read from left to right: x, y, value, angle. A tag that comes twice adds to
        // the same list.
        for (uint32_t i = 0; i < count; ++i)
            m->lists[tag].Add(MapLocation{r.F32(), r.F32(), r.F32(), r.F32()});
    }
    MapLocationsDestroy(m);
    return nullptr;
}

bool MapLocationsBloat(uint32_t size, const uint8_t* data, TArray<uint8_t>* out) {
    if (!data || size < MAP_LOCATIONS_HEAD_BYTES)
        return false;
    MsChunkCursor c{data, data + size};
    if (c.U32() != MAP_LOCATIONS_MAGIC || c.U32() != 0)
        return false;
    // The head is the same in both forms. From here on a failure leaves a partial chunk in out, so
    // the caller must not use it after false.
    out->Add(data, MAP_LOCATIONS_HEAD_BYTES);
    for (;;) {
        uint32_t tag = 0;
        if (!MsChunkReadHeader(MAP_STAGE_STRIP, &c.p, c.end, &tag, nullptr))
            return false;
        if (tag != MAP_LOCATIONS_END_TAG && tag >= MAP_LOCATIONS_LISTS)
            return false;
        uint32_t sizePos = 0;
        // The size is not known yet: 0 is written and its place kept for the patch after the
        // records. The end tag has no content and keeps the 0.
        MsChunkWriteTag(MAP_STAGE_BLOAT, tag, 0, &sizePos, out);
        if (tag == MAP_LOCATIONS_END_TAG)
            return true;
        if (c.Left() < 2)
            return false;
        const uint32_t count = c.U16();
        if (c.Left() < uint64_t(count) * MAP_LOCATIONS_STRIPPED_BYTES)
            return false;
        MsChunkWriteU16(out, count);
        for (uint32_t i = 0; i < count; ++i) {
            // Positions are copied as raw words, so their float bits stay exact.
            const uint32_t x = c.U32(), y = c.U32();
            // The Stripped record has the angle before the value, the Bloated one after it, so
            // both are read before either is written. Angle 64 becomes about 1.571, a quarter
            // turn.
            const uint8_t  angle = c.U8();
            const uint16_t value = c.U16();
            MsChunkWriteU32(out, x);
            MsChunkWriteU32(out, y);
            MsChunkWriteF32(out, float(value) * MAP_LOCATIONS_VALUE_SCALE);
            MsChunkWriteF32(out, float(angle) * MAP_LOCATIONS_ANGLE_SCALE);
        }
        MsChunkPatchSize(MAP_STAGE_BLOAT, sizePos, out);
    }
}

void MapLocationsDestroy(MapLocations* locations) {
    // Null is a caller's error here, although delete alone would take it.
    ASSERTMSG(locations, "locations");
    delete locations;
}
