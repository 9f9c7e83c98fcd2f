#include "Engine/Map/Map.h"

bool MapIsCreated() {
    return false;
}

bool MapTestSegment(const float[3], const float[3], uint32_t, float* fraction, void*) {
    if (fraction)
        *fraction = 1.0f;
    return false;
}
