#include "Engine/Map/MapEnv.h"

void MapEnvFade(uint32_t, uint32_t, float) {}

void MapEnvOverrideBegin(const char16_t* const[MAP_ENV_OVERRIDE_NAMES], uint32_t) {}

void MapEnvOverrideEnd() {}

bool MapPathIsInSync() {
    return true;
}
