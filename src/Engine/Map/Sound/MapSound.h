// The map's ambient sound: circular sources on the ground, each with up to
// two looping sounds, and two map-wide defaults. Each frame the view update
// hands over the camera target; channel 0 mixes the first sounds of the
// sources in range (up to four), channel 1 plays the second sound of the
// best-placed source or the default.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"

struct MapSound;

constexpr uint32_t MAP_SOUND_MAGIC    = 0x6D736E64;  // "dnsm"
constexpr uint32_t MAP_SOUND_VERSION  = 2;
constexpr uint32_t MAP_SOUND_ENTRY_BYTES = 24;
constexpr uint16_t MAP_SOUND_NO_NAME  = 0xFFFF;
constexpr uint32_t MAP_SOUND_CHANNELS = 2;

MapSound* MapSoundCreate();
// names: the element's dependency names (NUL-terminated, ended by an empty
// one), or null. Null for a damaged chunk.
MapSound* MapSoundLoad(uint32_t size, const uint8_t* data, const char16_t* names, uint32_t nameChars);
// Releases every sound at once, without a fade.
void      MapSoundDestroy(MapSound* sound);
void      MapSoundUpdate(MapSound* sound, const Vec2& listener);
void      MapSoundEnable(MapSound* sound, bool channel0, bool channel1);

// Tests: the number of sources kept, and of process-wide interned names.
uint32_t MapSoundSourceCount(const MapSound* sound);
uint32_t MapSoundInternedCount();
