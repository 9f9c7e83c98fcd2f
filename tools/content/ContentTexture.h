// Texture and picture files of the content set: the engine's texture files
// (ATEX, and ATTX for terrain) as the file servers hand them out, most with
// their top level only, and DDS files, plain and cube maps.
#pragma once
#include <cstdint>
#include <functional>

#include "content/ContentBytes.h"

// The texture files of the set, by arg.
enum ContentAtexKind : uint32_t {
    CONTENT_ATEX_ROCK,     // DXT5 256 x 256, top level only
    CONTENT_ATEX_LEAF,     // DXT1 64 x 64 with transparent corners, top level only
    CONTENT_ATEX_SKY,      // DXT3 128 x 64, the full chain
    CONTENT_ATTX_GRASS,    // terrain: DXT3 256 x 256, top level only
    CONTENT_ATEX_PEBBLE,   // DXT5 16 x 16, the full chain (a small fuzz seed)
    CONTENT_ATEX_KINDS,
};
// Written with the engine's own texture writer: a completed download must
// begin with the bytes that were downloaded, which only that writer's
// deterministic output gives.
void ContentWriteAtex(ContentRng& rng, uint32_t arg, ContentBytes* out);
// A texture file (ATEX, DXT5, its top level only; a terrain tile: ATTX,
// DXT3) of the given size, texel (x, y) its ARGB at column x, row y (row 0 first).
void ContentWriteAtexTexels(uint32_t width, uint32_t height, const std::function<uint32_t(uint32_t, uint32_t)>& texel,
                            ContentBytes* out, bool terrainTile = false);

enum ContentAtexFault : uint32_t {
    CONTENT_ATEX_CUT_LEVEL,       // the last level one byte short
    CONTENT_ATEX_SHORT_LEVEL,     // a level size of 8
    CONTENT_ATEX_HIGH_FLAGS,      // level flags 0x20
    CONTENT_ATEX_BAD_FORMAT,      // format code "DXT6"
    CONTENT_ATEX_NO_SIDE,         // width 0
    CONTENT_ATEX_HEADER_TAIL,     // 4 bytes after level 0, too few for a level header
    CONTENT_ATEX_FAULTS,
};
void ContentWriteAtexMalformed(ContentAtexFault fault, ContentBytes* out);

// DDS files, by arg; written field by field from the format's description.
enum ContentDdsKind : uint32_t {
    CONTENT_DDS_ARGB_MIPS,  // ARGB 8888 32 x 16 with its full chain
    CONTENT_DDS_DXT1_MIPS,  // DXT1 16 x 16 with three levels
    CONTENT_DDS_DXT5,       // DXT5 20 x 12, one level
    CONTENT_DDS_CUBE,       // a DXT5 8 x 8 cube map of two levels per face
    CONTENT_DDS_KINDS,
};
void ContentWriteDds(ContentRng& rng, uint32_t arg, ContentBytes* out);
// A DDS file of random texels: block-compressed with a four-character code
// ("DXT1", "DXT3", "DXT5"), else ARGB 8888; `levels` levels stored.
struct ContentDdsImage {
    uint32_t    width, height, levels;
    const char* fourCc;
    bool        cube;
};
void ContentWriteDdsImage(const ContentDdsImage& image, ContentRng& rng, ContentBytes* out);

enum ContentDdsFault : uint32_t {
    CONTENT_DDS_HEADER_PAST_END,  // a header size past the data
    CONTENT_DDS_CUBE_FIVE_FACES,  // a cube map with five top levels of data
    CONTENT_DDS_CUBE_FACE_FLAG,   // a cube map without one face flag
    CONTENT_DDS_VOLUME,           // a volume texture
    CONTENT_DDS_COUNT_PAST_DATA,  // a level count of 10 with data for 3 levels
    CONTENT_DDS_FAULTS,
};
void ContentWriteDdsMalformed(ContentDdsFault fault, ContentBytes* out);
