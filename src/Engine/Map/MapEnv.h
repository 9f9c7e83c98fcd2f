// What the rest of the client asks of the world's environment and path
// data. Without a map or an environment the calls do nothing (the getters
// answer the defaults); the path data is taken as matching the server's.
#pragma once
#include <cstdint>

struct EnvLightGroup;

constexpr uint32_t MAP_ENV_OVERRIDE_NAMES = 6;

// Copies the values of the record tagged tagB over those tagged tagA.
void     MapEnvFade(uint32_t tagA, uint32_t tagB, float seconds);
// kind 0: the light of the current blend, 1: the base record's.
void     MapGetEnvLight(uint32_t kind, EnvLightGroup* out);
// 0: the default light zone, 1: the figures', 2: the world's.
void     MapSelectEnvLightZone(uint32_t zone);
float    MapGetWaterHeight();
uint32_t MapGetWaterKind();
// Archive names as FileIdToName writes them; mode 0 or 1.
void MapEnvOverrideBegin(const char16_t* const names[MAP_ENV_OVERRIDE_NAMES], uint32_t mode);
void MapEnvOverrideEnd();
// A fireworks show over the map: four particle textures, a sky texture to
// preload, a looping sound (or null) and the colour kind 0 or 1.
void MapFireworksStart(const char16_t* const textures[4], const char16_t* skyTexture, const char16_t* sound,
                       uint32_t kind);
void MapFireworksStop();
bool MapPathIsInSync();
