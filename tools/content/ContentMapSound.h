// The map's Sound element chunk ("dnsm", version 2), written field by field:
// the two default names and the source entries as indices into the element's
// dependency names, records tagged with one byte and no size word.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

constexpr uint16_t CONTENT_MAP_SOUND_NONE = 0xFFFF;

struct ContentMapSoundSource {
    uint16_t name0, name1;
    int32_t  x, y;
    uint32_t inner, outer, middle;  // radii
};

struct ContentMapSound {
    std::vector<std::u16string>        names;
    uint16_t                           default0 = CONTENT_MAP_SOUND_NONE, default1 = CONTENT_MAP_SOUND_NONE;
    std::vector<ContentMapSoundSource> sources;
};

// A few sources round a point of the map, two sharing a name.
void ContentMapSoundMake(float cx, float cy, const std::vector<std::u16string>& names, ContentMapSound* sound);
// records: the record tags in the order written (0 defaults, 1 sources,
// 255 end); readers want 0, 1, 255.
void ContentMapSoundWrite(const ContentMapSound& sound, ContentBytes* out,
                          const std::vector<uint8_t>& records = {0, 1, 255});
// The fuzz target's input: the names' UTF-16 units (each name ended by 0,
// the list by an empty name) behind their 16-bit count, then the chunk.
void ContentMapSoundWriteFuzz(const ContentMapSound& sound, ContentBytes* out);
