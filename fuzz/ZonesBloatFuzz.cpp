// Arbitrary bytes as a Stripped zones chunk: whatever the bloat accepts
// comes out as a Bloated chunk whose header, records and zone count the
// import reads back (it may still refuse the definitions it checks).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Engine/Map/Zones/ZonesPriv.h"

namespace {
const char16_t FUZZ_ZONE_NAMES[] = u"zones/tuft.mdl\0zones/clover.mdl\0zones/flower.mdl\0zones/bush.mdl\0"
                                   u"zones/stone.mdl\0zones/bush.mdl\0zones/boulder.mdl\0";
constexpr uint32_t FUZZ_ZONE_NAME_CHARS = sizeof(FUZZ_ZONE_NAMES) / sizeof(char16_t);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 16))
        return 0;
    const Rect      mapRect{0, 0, 9216, 6144};
    TArray<uint8_t> out;
    if (!ZonesBloat(mapRect, 0, uint32_t(size), data, &out))
        return 0;
    uint32_t magic, version;
    if (out.Count() < 8)
        abort();
    std::memcpy(&magic, out.Ptr(), 4);
    std::memcpy(&version, out.Ptr() + 4, 4);
    if (magic != ZONES_MAGIC || version != ZONES_VERSION)
        abort();
    CZones* zones = ZonesImport(mapRect, 0, out.Count(), out.Ptr(), FUZZ_ZONE_NAMES, FUZZ_ZONE_NAME_CHARS);
    if (zones)
        ZonesDestroy(zones);
    return 0;
}
