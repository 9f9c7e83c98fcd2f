// The world map's images by cell (worlds 0..6 have them, 7 and 8 none), and
// the guild emblems, cape patterns and shapes.
#pragma once
#include <cstdint>

#include "Client/Const/ConstTypes.h"

struct ConstWorldFiles {
    uint32_t             count;
    const ConstFileName* files;
};

// The encoded archive name of the cell's image; null for worlds 7 and 8.
const char16_t* ConstWorldMapGetChunkFile(uint32_t world, uint32_t x, uint32_t y);
const char16_t* ConstWorldMapGetParchmentFile(uint32_t world, uint32_t x, uint32_t y);
const char16_t* ConstWorldMapGetSatelliteFile(uint32_t world, uint32_t x, uint32_t y);

struct ConstGuildPattern {
    uint32_t file;
    uint32_t word;
};

uint32_t ConstGuildGetEmblemCount();       // 174
uint32_t ConstGuildGetValidEmblemCount();  // 172, the ones a guild may choose
// Past the count these three give row 0.
uint32_t                 ConstGuildGetEmblem(uint32_t index);
const ConstGuildPattern* ConstGuildGetPattern(uint32_t index);
uint32_t                 ConstGuildGetPatternCount();
uint32_t                 ConstGuildGetShape(uint32_t index);
uint32_t                 ConstGuildGetShapeCount();
