// The content writer's zone sample over its 9216 x 6144 map, imported as a
// map's zones element (its model names the element's dependency list); and
// the content set's map's own zones element the same way.
#pragma once
#include <cstdint>
#include <string>

#include "Engine/Map/Zones/Zones.h"
#include "content/ContentMap.h"
#include "content/ContentZones.h"

inline CZones* ZonesImportContent(const ContentZones& zones, const float rect[4], uint32_t mapFlags) {
    ContentBytes bytes;
    ContentZonesWriteBloated(zones, rect, CONTENT_ZONES_FAULT_NONE, &bytes);
    std::u16string names;
    for (const std::u16string& n : ContentZonesNames(zones))
        names += n + u'\0';
    names += u'\0';
    return ZonesImport({rect[0], rect[1], rect[2], rect[3]}, mapFlags, uint32_t(bytes.size()), bytes.data(),
                       names.c_str(), uint32_t(names.size()));
}

inline CZones* ZonesImportSample(uint32_t mapFlags = 0) {
    const float rect[4] = {0, 0, 9216, 6144};
    return ZonesImportContent(ContentZonesSample(rect), rect, mapFlags);
}

// The set's map's meadow of tufts and pebbles round the map's middle.
inline ContentMap ZonesSetMap() {
    ContentRng rng(11);
    ContentMap m;
    ContentMapMake(rng, &m);
    return m;
}

inline CZones* ZonesImportSetMap(uint32_t mapFlags = 0) {
    const ContentMap m       = ZonesSetMap();
    const float      rect[4] = {m.x0, m.y0, m.x1, m.y1};
    return ZonesImportContent(m.zones, rect, mapFlags);
}
