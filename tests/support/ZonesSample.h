// The content writer's zone sample over its 9216 x 6144 map, imported as a
// map's zones element (its model names the element's dependency list).
#pragma once
#include <cstdint>
#include <string>

#include "Engine/Map/Zones/Zones.h"
#include "content/ContentZones.h"

inline CZones* ZonesImportSample(uint32_t mapFlags = 0) {
    const float        rect[4] = {0, 0, 9216, 6144};
    const ContentZones sample  = ContentZonesSample(rect);
    ContentBytes       bytes;
    ContentZonesWriteBloated(sample, rect, CONTENT_ZONES_FAULT_NONE, &bytes);
    std::u16string names;
    for (const std::u16string& n : ContentZonesNames(sample))
        names += n + u'\0';
    names += u'\0';
    return ZonesImport({0, 0, 9216, 6144}, mapFlags, uint32_t(bytes.size()), bytes.data(), names.c_str(),
                       uint32_t(names.size()));
}
