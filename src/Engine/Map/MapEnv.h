// What the mission client asks of the world's environment and path data.
// No environment is built yet: fades and overrides change nothing, and the
// path data is taken as matching the server's.
#pragma once
#include <cstdint>

constexpr uint32_t MAP_ENV_OVERRIDE_NAMES = 6;

void MapEnvFade(uint32_t environment, uint32_t tag, float seconds);
// Archive names as FileIdToName writes them; mode 0 or 1.
void MapEnvOverrideBegin(const char16_t* const names[MAP_ENV_OVERRIDE_NAMES], uint32_t mode);
void MapEnvOverrideEnd();
bool MapPathIsInSync();
