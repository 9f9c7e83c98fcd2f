// Model effect files ("AMET", version 1): per effect key the stages added to
// layered materials and the material files that replace binary materials,
// with the textures, colours and constants they use. Relative offsets count
// from their own field (array entries from their own entry).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

struct ContentAmetLayer {
    uint32_t op       = 0;  // file operation
    uint32_t texType  = 1;  // 0 colour, 1 texture, 2 none
    uint32_t texIndex = 0;
    uint32_t flags    = 0;  // file texture flags
    int32_t  texArray = 0;
};

struct ContentAmetConst {
    uint32_t name  = 0;  // index into the constant names
    uint32_t type  = 3;  // 3 fixed value, 4 animated constant of the model
    uint32_t index = 0;
};

struct ContentAmetBinary {
    uint32_t              fileId = 0;  // by id; 0 for none
    std::u16string        path;        // by path; empty for none
    std::vector<std::array<uint32_t, 2>> textures;  // {type 1 or 2, index}
    std::vector<ContentAmetConst>        constants;
};

struct ContentAmetEffect {
    uint32_t                       key          = 0;
    uint32_t                       layeredFlags = 0;  // bit 0 tint, bit 1 projection
    std::vector<ContentAmetLayer>  layers;
    std::vector<ContentAmetBinary> binary;  // one per listed material, in list order
};

struct ContentAmet {
    bool                               byId = true;
    std::vector<ContentAmetEffect>     effects;  // written in this order
    std::vector<uint32_t>              materialIds;
    std::vector<std::u16string>        materialPaths;
    std::vector<std::string>           constNames;
    std::vector<std::array<float, 4>>  constValues;
    std::vector<uint32_t>              textureIds;
    std::vector<std::u16string>        texturePaths;
    std::vector<uint32_t>              colors;
};

// Byte positions a malformed variant may patch.
struct ContentAmetLayout {
    std::vector<size_t> layeredRecords;  // per effect
    std::vector<size_t> binaryTables;    // per effect
};
void ContentAmetWrite(const ContentAmet& amet, ContentBytes* out, ContentAmetLayout* layout = nullptr);

// Three keys (1, 5, 0x0305) over two binary materials, two textures, two
// colours and two named constants; by archive file id or by path.
ContentAmet ContentAmetSample(bool byId);
// arg 0: the sample by id, 1: by path.
void ContentWriteAmet(ContentRng& rng, uint32_t arg, ContentBytes* out);

enum ContentAmetFault : uint32_t {
    CONTENT_AMET_TWELVE_BYTES,
    CONTENT_AMET_BAD_SIGNATURE,
    CONTENT_AMET_VERSION_2,
    CONTENT_AMET_SIZE_IS_LENGTH,      // the size word equals the file's length
    CONTENT_AMET_HEADER_CUT,          // 40 bytes: past the header check, short of the header
    CONTENT_AMET_KEYS_DESCENDING,
    CONTENT_AMET_KEY_LIST_PAST_END,
    CONTENT_AMET_LAYERED_BEFORE_FILE, // a layered record offset before the file
    CONTENT_AMET_LAYER_COUNT_HUGE,
    CONTENT_AMET_LAYER_TYPE_3,
    CONTENT_AMET_LAYER_COLOR_INDEX,   // colour 2 of 2
    CONTENT_AMET_LAYER_TEXTURE_INDEX, // texture 2 of 2
    CONTENT_AMET_TEXARRAY_MINUS_4,
    CONTENT_AMET_LAYER_FLAGS,         // identity without an argument operation
    CONTENT_AMET_MATERIALS_DESCENDING,
    CONTENT_AMET_BINARY_TABLE_PAST_END,
    CONTENT_AMET_BINARY_TYPE_3,
    CONTENT_AMET_BINARY_TEXTURE_INDEX,
    CONTENT_AMET_CONST_TYPE_5,
    CONTENT_AMET_CONST_NAME_PAST_END, // a name index whose entry lies past the file
    CONTENT_AMET_CONST_VALUE_PAST_END,
    CONTENT_AMET_PATH_UNTERMINATED,   // the last texture path runs to the end
    CONTENT_AMET_TEXTURE_ID_0,        // a texture named by file id 0
    CONTENT_AMET_REPLACEMENT_ID_HUGE, // a replacement file id past every archive name
    CONTENT_AMET_FAULTS,
};
void ContentWriteAmetMalformed(ContentAmetFault fault, ContentBytes* out);
