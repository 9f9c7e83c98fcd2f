// The terrain's dependency list walked over arbitrary UTF-16 little-endian
// characters: every name it gives lies inside the list and ends at a NUL.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Map/Terrain/TrnData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> chars(size / 2);
    for (size_t i = 0; i < chars.size(); ++i)
        chars[i] = char16_t(LoadLe16(data + 2 * i));
    const char16_t* begin = chars.data();
    const char16_t* end   = begin + chars.size();
    const char16_t* last  = begin;
    uint32_t        seen  = 0;
    uint32_t count = TerrainDepsWalk(begin, uint32_t(chars.size()), [&](const char16_t* name, uint32_t length) {
        if (name < last || name + length >= end || *(name + length) != 0 || !length)
            abort();
        for (uint32_t i = 0; i < length; ++i)
            if (!name[i])
                abort();
        last = name + length + 1;
        ++seen;
    });
    if (count != seen)
        abort();
    return 0;
}
