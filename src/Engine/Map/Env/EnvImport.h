// The Environment chunk: an 8-byte header (magic, version 16 in the low half
// and the sky row size in the high half), tables of group rows (cloud, post,
// fog, light, aux, sky, water, wind), the base record, the local records,
// their tags, their polygons and the end record, each behind a one-byte tag
// whatever the chunk's stage. Names are indices into the element's
// dependency names.
#pragma once
#include <cstdint>

struct CEnvironment;

constexpr uint32_t ENV_CHUNK_MAGIC   = 0x92991030;
constexpr uint32_t ENV_CHUNK_VERSION = 16;

enum EnvChunkTag : uint32_t {
    ENV_TAG_CLOUD = 0, ENV_TAG_POST = 1, ENV_TAG_FOG = 2, ENV_TAG_LIGHT = 3, ENV_TAG_AUX = 4,
    ENV_TAG_SKY = 5, ENV_TAG_WATER = 6, ENV_TAG_WIND = 7, ENV_TAG_BASE = 8, ENV_TAG_ENVIRONMENTS = 9,
    ENV_TAG_TAGS = 11, ENV_TAG_POLYGONS = 12, ENV_TAG_END = 255,
};
constexpr uint32_t ENV_TABLES = 8;
constexpr uint32_t ENV_ROW_BYTES[ENV_TABLES] = {10, 6, 19, 8, 2, 15, 57, 4};  // sky: 16 in the wide form
constexpr uint32_t ENV_NAME_NONE = 0xFFFF;

// The environment the chunk describes (EnvInit not yet run), or null (one
// log line) for a chunk that is not one; nothing is kept on failure.
CEnvironment* EnvImportChunk(uint32_t bytes, const uint8_t* data, const char16_t* names);
