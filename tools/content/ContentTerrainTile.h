// Terrain tile texture files: a 256 x 256 DXT3 picture in an ATTX texture
// file (its top level without the mirrored blocks along each 128-pixel
// tile's edges), as delivered (plain) or bloated: the same texture with all
// nine levels, a chunk container of type 7 (chunk 1 a 128 x 128 DXT3 "dds"
// file of four levels, chunk 2 the u16 RGB565 tile colour) and a 12-byte
// trailer (container offset, 0, "XTTA"). Written field by field from the
// formats' descriptions.
#pragma once
#include <cstdint>
#include <vector>

#include "content/ContentBytes.h"

// The DXT3 blocks of each level, row-major, 16 bytes each.
struct ContentTileImage {
    uint32_t                          width = 256, height = 256;
    std::vector<std::vector<uint8_t>> levels;
};

// Random blocks (opaque, clear and graded alphas; random colours), the top
// level's edge blocks of each 128-pixel tile mirrored from their neighbours
// as the ATTX reader rebuilds them.
void ContentTilePaint(ContentRng& rng, uint32_t width, uint32_t height, uint32_t levels, ContentTileImage* image);
// An ATTX (or ATEX) file of the image's levels; format code "DXT3" unless given.
void ContentWriteAttxTile(const ContentTileImage& image, ContentBytes* out, const char* fourCc = "DXT3");
// The bloated form: the texture, the container and the trailer.
void ContentWriteTileBloated(const ContentBytes& texture, const ContentBytes& lowDds, uint16_t color,
                             ContentBytes* out);

enum ContentTileKind : uint32_t {
    CONTENT_TILE_PLAIN,    // the top level only, as delivered
    CONTENT_TILE_BLOATED,  // all levels, random low image and colour
    CONTENT_TILE_KINDS,
};
void ContentWriteTerrainTile(ContentRng& rng, uint32_t arg, ContentBytes* out);

enum ContentTileFault : uint32_t {
    CONTENT_TILE_PLAIN_DXT5,          // a plain 256 x 256 texture of another format
    CONTENT_TILE_PLAIN_SMALL,         // a plain DXT3 texture of 128 x 128
    CONTENT_TILE_SHORT,               // 11 bytes
    CONTENT_TILE_TRAILER_PAST_END,    // bloated, the trailer's offset one past size - 12
    CONTENT_TILE_LOW_DXT1,            // chunk 1 a DXT1 image
    CONTENT_TILE_LOW_SMALL,           // chunk 1 of 64 x 64
    CONTENT_TILE_LOW_ONE_LEVEL,       // chunk 1 with its top level only
    CONTENT_TILE_HIGH_SMALL,          // the texture part 128 x 128
    CONTENT_TILE_NO_COLOR,            // no chunk 2
    CONTENT_TILE_COLOR_THREE_BYTES,   // chunk 2 of 3 bytes
    CONTENT_TILE_BAD_CONTAINER,       // the container's signature broken
    CONTENT_TILE_FAULTS,
};
void ContentWriteTerrainTileMalformed(ContentTileFault fault, ContentBytes* out);
