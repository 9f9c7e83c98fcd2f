// Arbitrary bytes as the map's Sound chunk with its names (a 16-bit count of
// UTF-16 units of the names, the units, then the chunk): the load keeps
// no more sources than the chunk has entries, and every name it interned
// goes with the element.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Map/Sound/MapSound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20))
        return 0;
    const uint32_t units = uint32_t(data[0] | data[1] << 8);
    if (size - 2 < size_t(units) * 2)
        return 0;
    // The loader's names always end with an empty name.
    std::vector<char16_t> names(units + 2, 0);
    std::memcpy(names.data(), data + 2, size_t(units) * 2);
    const uint8_t* chunk = data + 2 + size_t(units) * 2;
    const uint32_t bytes = uint32_t(size - 2 - size_t(units) * 2);
    const uint32_t before = MapSoundInternedCount();
    MapSound*      sound  = MapSoundLoad(bytes, bytes ? chunk : nullptr, names.data(), uint32_t(names.size()));
    if (!sound) {
        if (MapSoundInternedCount() != before)
            abort();
        return 0;
    }
    if (bytes >= 15 && MapSoundSourceCount(sound) > uint32_t(chunk[13] | chunk[14] << 8))
        abort();
    MapSoundDestroy(sound);
    if (MapSoundInternedCount() != before)
        abort();
    return 0;
}
