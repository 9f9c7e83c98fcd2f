// Units and small records shared by every terrain module: a tile is 96 world
// units, a chunk 32 x 32 tiles, and chunks are addressed by column and row
// from the terrain's left and top edges.
#pragma once
#include <cstdint>

constexpr uint32_t CHUNK_SIZE_LOG2 = 5;
constexpr uint32_t CHUNK_SIZE      = 1u << CHUNK_SIZE_LOG2;  // tiles per chunk side
constexpr uint32_t CHUNK_VERTS     = CHUNK_SIZE + 1;         // vertex positions per chunk side
constexpr float    TERRAIN_TILE_SIZE  = 96.0f;
constexpr float    TERRAIN_CHUNK_SIZE = TERRAIN_TILE_SIZE * CHUNK_SIZE;

// A chunk coordinate (or any pair of tile or vertex counts).
struct TrnCoord {
    uint32_t x, y;
    bool operator==(const TrnCoord&) const = default;
};

// A rectangle of chunks, x1 and y1 exclusive.
struct TrnRect {
    uint32_t x0, y0, x1, y1;
    bool operator==(const TrnRect&) const = default;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    bool Contains(TrnCoord c) const { return c.x >= x0 && c.x < x1 && c.y >= y0 && c.y < y1; }
};
