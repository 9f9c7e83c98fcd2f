// The Path chunk import on arbitrary bytes: it takes the chunk whole or
// refuses it, and a taken chunk answers point location anywhere without
// reaching an assertion.
#include <cstdint>
#include <cstring>

#include "Engine/Map/Path/PathLocate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22))
        return 0;
    GridRect   rect = {0, 0, 5000, 4096};
    PathState* path = PathImport(rect, data, uint32_t(size), nullptr);
    if (!path)
        return 0;
    // Points from the data's own floats as well as a fixed spread.
    for (size_t pos = 0; pos + 12 <= size && pos < 4096; pos += 97) {
        PathPoint point;
        std::memcpy(&point.position, data + pos, 8);
        std::memcpy(&point.plane, data + pos + 8, 4);
        point.plane %= path->staticData->map.Count() + 1;
        point.hint = nullptr;
        PathPoint out;
        LocatePathPoint(path, point, &out);
    }
    for (uint32_t i = 0; i < 64; ++i) {
        PathPoint point = {{float(i * 79 % 5000), float(i * 131 % 4096)}, 0, nullptr};
        PathPoint out;
        LocatePathPoint(path, point, &out);
    }
    PathDestroy(path);
    return 0;
}
