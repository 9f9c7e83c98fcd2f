// Arbitrary bytes as a Bloated zones chunk with the content set's model
// names: a load either fails or holds zones whose coverage grids lie inside
// the coverage bytes, and a view over the map fills cells from them.
#include <cstdint>
#include <cstdlib>

#include "Engine/Map/Zones/ZonesPriv.h"

namespace {
const char16_t FUZZ_ZONE_NAMES[] = u"zones/tuft.mdl\0zones/clover.mdl\0zones/flower.mdl\0zones/bush.mdl\0"
                                   u"zones/stone.mdl\0zones/bush.mdl\0zones/boulder.mdl\0";
constexpr uint32_t FUZZ_ZONE_NAME_CHARS = sizeof(FUZZ_ZONE_NAMES) / sizeof(char16_t);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 16))
        return 0;
    const Rect mapRect{0, 0, 9216, 6144};
    CZones* zones = ZonesImport(mapRect, 0, uint32_t(size), data, FUZZ_ZONE_NAMES, FUZZ_ZONE_NAME_CHARS);
    if (!zones)
        return 0;
    for (const IZones::Zone* z : zones->pop.zones) {
        const int64_t w = int64_t(z->cells[2]) - z->cells[0], h = int64_t(z->cells[3]) - z->cells[1];
        if (z->vertexCount < 3 || z->vertexCount > 100 || w % 4 ||
            z->flagsOffset + uint64_t(w) * uint64_t(h) / 4 > zones->pop.coverage.Count())
            abort();
    }
    ZonesSetView(zones, {4600, 3000, 0}, {4600, 2500, -800});
    ZonesSetView(zones, {4700, 3100, 0}, {4700, 2600, -800});
    ZonesDestroy(zones);
    return 0;
}
