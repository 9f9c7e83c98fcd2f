#include "Engine/Map/Map.h"

#include "Base/Rtl/Assert.h"

bool MapIsCreated() {
    return false;
}

bool MapTestSegment(const float[3], const float[3], uint32_t, float* fraction, void*) {
    if (fraction)
        *fraction = 1.0f;
    return false;
}

void MapGetElementSize(Vec2* size, uint32_t element) {
    ASSERTMSG(element < MAP_ELEMENTS, "element < MAP_ELEMENTS");
    float side = element == MAP_GRID_CHUNK ? 3072.0f : 96.0f;
    *size      = {side, side};
}
