// Material files ("AMAT", version 4): tagged chunks after an 8-byte header.
// GRMT is the material record, GRSN the optional layers, DX9S the back ends'
// shader data, which this writer embeds as given (its offsets count from the
// chunk's own tag, so a body is written for its place after the header).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/ContentBytes.h"

struct ContentMatRecord {  // GRMT, 24 bytes
    uint8_t  texArrayRange     = 1;
    uint8_t  textureCount      = 1;
    uint8_t  texTransformRange = 0;
    uint8_t  sortClass         = 1;
    uint16_t flags             = 0;
    uint16_t textureTypes      = 0;  // bit i: texture i is a cube texture
    uint32_t levels[4]         = {0, 1, 2, 3};
};

struct ContentMatLayer {  // one entry of each GRSN array
    int32_t op        = 0;  // file operation 0 to 15
    int32_t texArray  = 0;
    int32_t transform = -1;
    int32_t flags     = 0;  // packed file flags
    int32_t texture   = 0;
};

struct ContentMatChunk {
    std::string  tag;  // four characters
    ContentBytes body;
};

struct ContentMaterial {
    bool                         hasRecord = true;
    ContentMatRecord             record;
    bool                         hasLayers = false;
    std::vector<ContentMatLayer> layers;
    ContentBytes                 dx9s;    // the DX9S body; none when empty
    std::vector<ContentMatChunk> extra;   // further chunks, written last
};

// One chunk: tag, body size, body.
void ContentMatPutChunk(ContentBytes* out, const char tag[4], const ContentBytes& body);
void ContentMatRecordBody(const ContentMatRecord& record, ContentBytes* out);
// The record of a material whose one technique's program samples `textures`
// textures without transforms: flags 2, every texture at the upper two levels.
ContentMatRecord ContentMatProgramRecord(uint32_t textures, uint8_t sortClass);
// layerCount, five self-relative offsets, then the five arrays in order.
void ContentMatLayersBody(const std::vector<ContentMatLayer>& layers, ContentBytes* out);
// The whole file: signature, version 4, GRMT, GRSN, DX9S, the extra chunks.
void ContentMaterialFile(const ContentMaterial& material, ContentBytes* out);
// The whole file with its DX9S chunk compiled from the back ends' text. A
// text the compiler refuses is a fault of the writer that asks: reported as
// "<what> material: ..." and the program stops.
ContentBytes ContentMaterialWithDx9s(ContentMaterial material, std::string_view dx9sText, const char* what);

// The set's materials, by arg.
enum ContentMatKind : uint32_t {
    CONTENT_MAT_RECORD_ONLY,  // GRMT for one texture, no layers
    CONTENT_MAT_THREE_LAYERS, // the three-layer terrain form: ops {0, 6, 6}, flags 0x1312
    CONTENT_MAT_CUBE_SKY,     // two textures, the second a cube, sort class 4, translucent
    CONTENT_MAT_KINDS,
};
// The level values are drawn from rng.
void ContentWriteMaterial(ContentRng& rng, uint32_t arg, ContentBytes* out);

enum ContentMatFault : uint32_t {
    CONTENT_MAT_SEVEN_BYTES,       // too short for the header
    CONTENT_MAT_BAD_SIGNATURE,     // "AMAX"
    CONTENT_MAT_VERSION_3,
    CONTENT_MAT_SHORT_RECORD,      // a GRMT body of 20 bytes
    CONTENT_MAT_RANGE_9,           // texArrayRange 9
    CONTENT_MAT_LAYERS_PAST_CHUNK, // a GRSN array running past its chunk
    CONTENT_MAT_LAYER_COUNT_HUGE,  // a GRSN layer count of 0x40000001
    CONTENT_MAT_TEXTURE_INDEX,     // a layer's texture 3 of 3
    CONTENT_MAT_TEXARRAY_8,        // a layer's texArray 8
    CONTENT_MAT_TRANSFORM_INDEX,   // a layer's transform 2 with 2 ids expected
    CONTENT_MAT_SIZE_NEAR_4G,      // a chunk size of 0xFFFFFFF8 before GRMT
    CONTENT_MAT_HEADER_TAIL,       // 5 bytes after the last chunk
    CONTENT_MAT_FAULTS,
};
void ContentWriteMaterialMalformed(ContentMatFault fault, ContentBytes* out);
