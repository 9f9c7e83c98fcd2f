// The terrain element of a map: per-tile heights, tile ids and variants, the
// tile lists, per-chunk shadow images and the light parameters. Written at
// the Stripped stage (heights as block transforms under per-chunk canonical
// Huffman codes, lists bit-packed) and the Bloated stage (plain arrays, with
// the light bytes the rule of the intensity record gives, in double
// precision), and in malformed variants for the bloat's and import's tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

constexpr uint32_t CONTENT_TERRAIN_CHUNK       = 32;  // tiles per chunk side
constexpr uint32_t CONTENT_TERRAIN_SHADOW_SIDE = 272;  // bits per shadow row and rows per image
constexpr uint32_t CONTENT_TERRAIN_MASK_BYTES  = 128;

struct ContentTerrainShadow {
    std::vector<uint8_t> runs;  // the run-coded image
    uint8_t              mask[CONTENT_TERRAIN_MASK_BYTES] = {};
};

struct ContentTerrain {
    float    x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the map rectangle: 96 units per tile
    uint32_t tilesX = 0, tilesY = 0;
    uint32_t viewChunks  = 8;    // 6 bits
    uint8_t  angleCode   = 113;  // about 40 degrees
    uint16_t shade       = 0x18E3;
    uint8_t  ambientCode = 70;
    uint8_t  diffuseCode = 89;
    // Row by row from the top; every 4 x 4 block must be the inverse
    // transform of whole coefficients (ContentTerrainMakeHeights keeps to it).
    std::vector<int32_t> heights;
    std::vector<uint8_t> tileIds;   // row by row
    std::vector<uint8_t> variants;  // row by row, 0..3 per tile
    std::vector<uint8_t> tileTypes;
    std::vector<uint8_t> tileSurfaces;
    bool                 hasShadows = true;
    std::vector<ContentTerrainShadow> shadows;  // chunk order
    bool                 hasShine = false;
    float                shine[4] = {1.5f, -20.0f, 0.25f, 0.75f};  // normal scale, height, scale, strength
    std::vector<std::u16string> tileNames;  // one per tile type
    std::u16string       shineName;         // listed first when set

    uint32_t Chunks() const { return (tilesX / CONTENT_TERRAIN_CHUNK) * (tilesY / CONTENT_TERRAIN_CHUNK); }
};

// A terrain of gentle hills (heights on multiples of 16) with a few cliffs
// whose detail values need escapes, tile ids in patches, shadow images of
// discs, and tile names. tilesX and tilesY are multiples of 32.
void ContentTerrainMake(ContentRng& rng, uint32_t tilesX, uint32_t tilesY, uint32_t tileCount,
                        ContentTerrain* terrain);
// Heights whose blocks are random coefficients: DC values anywhere in the
// signed 16-bit range, details mostly small, some beyond the coded range.
void ContentTerrainRandomHeights(ContentRng& rng, ContentTerrain* terrain);

// The coefficients of the block transform and their inverse (16 values in
// row order). The forward transform asserts that the heights are whole.
void ContentTerrainBlockForward(const int32_t heights[16], int32_t coeffs[16]);
void ContentTerrainBlockInverse(const int32_t coeffs[16], int32_t heights[16]);
// One coded chunk of 32 x 32 heights (row by row), byte-aligned.
void ContentTerrainEncodeChunk(const int32_t heights[1024], ContentBytes* out);
// A canonical code of at most maxLength bits for the frequencies: code
// lengths per symbol, 0 for a symbol that does not occur.
std::vector<uint32_t> ContentTerrainCodeLengths(const std::vector<uint64_t>& frequencies, uint32_t maxLength);
// Run codes a bit image (rows of stride bytes, most significant bit first).
void ContentTerrainRunCode(const uint8_t* image, uint32_t bits, uint32_t stride, uint32_t rows,
                           ContentBytes* out);

// The light byte of every tile, row by row, by the intensity rule in double precision.
std::vector<uint8_t> ContentTerrainIntensity(const ContentTerrain& terrain);
double               ContentTerrainLightAngle(uint8_t code);

// Byte offsets of the records in a written element (0: absent).
struct ContentTerrainLayout {
    size_t params, heights, tiles, tileTypes, tileSurfaces, variants, intensity, shadows, shine, end;
};
void ContentTerrainWriteStripped(const ContentTerrain& terrain, ContentBytes* out,
                                 ContentTerrainLayout* layout = nullptr);
void ContentTerrainWriteBloated(const ContentTerrain& terrain, ContentBytes* out,
                                ContentTerrainLayout* layout = nullptr);
// The dependency list: the shine texture when named, the tile names, an
// empty name; each name NUL-terminated.
std::u16string ContentTerrainDeps(const ContentTerrain& terrain);

// A small valid terrain (64 x 64 tiles over the rectangle 0, 0, 6144, 6144).
void ContentTerrainSmall(ContentTerrain* terrain);
// The scene's ground as the set writes it (scene-terrain): 96 x 64 tiles of
// seven types, with its shine.
void ContentTerrainMakeScene(ContentRng& rng, ContentTerrain* t);
// The content set's element: arg 0 Bloated, 1 Stripped.
void ContentWriteTerrain(ContentRng& rng, uint32_t arg, ContentBytes* out);

enum ContentTerrainFault : uint32_t {
    // Bloated elements that the import refuses.
    CONTENT_TERRAIN_DIMS_NOT_32,
    CONTENT_TERRAIN_DIMS_65536,       // 65536 x 65536: a 32-bit product of 0
    CONTENT_TERRAIN_DIMS_OVER_4096,   // 4128 x 32
    CONTENT_TERRAIN_VIEW_NAN,
    CONTENT_TERRAIN_VIEW_NEGATIVE,
    CONTENT_TERRAIN_ANGLE_NAN,
    CONTENT_TERRAIN_ANGLE_255,        // the code above pi / 2
    CONTENT_TERRAIN_HEIGHT_NAN,
    CONTENT_TERRAIN_HEIGHT_INFINITE,
    CONTENT_TERRAIN_TILES_64,         // 64 tile types
    CONTENT_TERRAIN_TILE_ID_RANGE,    // a tile id equal to the tile count
    CONTENT_TERRAIN_SHADOW_SIZE_PAST_END,
    CONTENT_TERRAIN_SHADOW_MASK_CUT,  // the record ends inside the last mask
    CONTENT_TERRAIN_SHADOW_SHORT,     // fewer than 4 bytes per chunk
    CONTENT_TERRAIN_BLOATED_CUT,      // the element ends inside the heights
    // Stripped elements that the bloat refuses (or whose bloat the import refuses).
    CONTENT_TERRAIN_DIMS_VS_RECT,
    CONTENT_TERRAIN_LIST_WIDTH_0,     // a tile-type list of 3 values of 0 bits
    CONTENT_TERRAIN_TILE_TYPES_EMPTY, // bloats to a list of 0 tiles
    CONTENT_TERRAIN_TILES_CUT,        // the element ends inside the tile ids
    CONTENT_TERRAIN_VARIANTS_CUT,
    CONTENT_TERRAIN_TABLE_COUNT_WIDTH,  // counts of 32 bits
    CONTENT_TERRAIN_TABLE_OVER_N,       // 1025 codes
    CONTENT_TERRAIN_TABLE_KRAFT,        // three codes of one bit
    CONTENT_TERRAIN_HEIGHTS_CUT,        // the stream ends before a block value
    CONTENT_TERRAIN_STRIPPED_SHADOW_PAST_END,
    CONTENT_TERRAIN_FAULTS,
};
constexpr ContentTerrainFault CONTENT_TERRAIN_FIRST_STRIPPED_FAULT = CONTENT_TERRAIN_DIMS_VS_RECT;
extern const char* const g_contentTerrainFaultNames[CONTENT_TERRAIN_FAULTS];

// The small terrain broken by one fault, at the stage the fault belongs to.
void ContentWriteTerrainMalformed(ContentTerrainFault fault, ContentBytes* out);
