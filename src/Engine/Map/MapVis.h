// The map's visibility as the terrain reads it: per view, rows of chunk bits
// around the focus chunk.
#pragma once
#include <cstdint>

constexpr uint32_t MAP_VIS_LEVEL_CHUNK = 4;   // one cell per map chunk
constexpr uint32_t MAP_VIS_CHUNK_ROWS  = 25;  // focus chunk row - 12 .. + 12
constexpr uint32_t MAP_VIS_CHUNK_RANGE = 12;

// Row r covers chunk row (focus row - 12 + r), bit b chunk column (focus
// column - 12 + b); a set bit marks a visible chunk. Only the chunk level is
// kept.
const uint32_t* MapVisGetRows(uint32_t viewIndex, uint32_t level);

// The height allowance the map's VisData element hands over.
void  MapVisSetHeightAllowance(float allowance);
float MapVisGetHeightAllowance();
