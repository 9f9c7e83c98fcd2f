// The worlds' map grids: 9 rows of 12 words.
#pragma once
#include <cstdint>

constexpr uint32_t WORLDS = 9;

// Each name before WORLD_WORDS is an index into ConstWorldData::word, so their order must match
// the table's columns; WORLD_WORDS counts them.
enum ConstWorldWord : uint32_t {
    WORLD_KIND, WORLD_CHUNK_CX, WORLD_CHUNK_CY, WORLD_PARCHMENT_CX, WORLD_PARCHMENT_CY, WORLD_512,
    WORLD_SATELLITE_CX, WORLD_SATELLITE_CY, WORLD_OFFSET_X, WORLD_OFFSET_Y, WORLD_SIZE_X, WORLD_SIZE_Y,
    WORLD_WORDS,
};

struct ConstWorldData {
    uint32_t word[WORLD_WORDS];
};

const ConstWorldData* ConstWorldGetData(uint32_t index);
