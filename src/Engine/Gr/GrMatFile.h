// Material files: signature "AMAT", version 4, then tagged chunks (tag,
// body size, body) up to the end of the data. The core reads the material
// record (GRMT) and the layers (GRSN); the back ends read DX9S. Files come
// from the archive, so every size and index in them is checked here and a
// file that does not hold together gives no record or no layers.
#pragma once
#include <cstdint>
#include <vector>

constexpr uint32_t AMAT_SIGNATURE  = 0x54414D41;  // "AMAT"
constexpr uint32_t AMAT_VERSION    = 4;
constexpr uint32_t AMAT_CHUNK_GRMT = 0x544D5247;  // "GRMT"
constexpr uint32_t AMAT_CHUNK_GRSN = 0x4E535247;  // "GRSN"
constexpr uint32_t AMAT_CHUNK_DX9S = 0x53395844;  // "DX9S"
constexpr uint32_t AMAT_HEADER_BYTES = 8;
constexpr uint32_t AMAT_RECORD_BYTES = 24;
constexpr uint32_t AMAT_LAYERS_HEADER_BYTES = 24;
// The most texture-coordinate sets and texture transform ids a material uses.
constexpr uint32_t AMAT_MAX_RANGE = 8;
// Invalid material flags for material-file materials.
constexpr uint32_t AMAT_INVALID_MATERIAL_FLAGS = 0x718418;

// Why a file's header is refused, or null when it is sound.
const char* GrMatFileCheckHeader(const uint8_t* data, uint32_t bytes);

// The chunk with the tag: the address of its header, with *bodyBytes its
// size, or null. The walk stops at a header without room; a chunk whose
// body runs past the data is not used.
const uint8_t* GrMatFileFindChunk(const uint8_t* data, uint32_t bytes, uint32_t tag,
                                  uint32_t* bodyBytes);

struct GrMatRecord {
    uint32_t texArrayRange;
    uint32_t textureCount;
    uint32_t texTransformRange;
    uint32_t sortClass;
    uint32_t fileFlags;
    uint32_t textureTypes;
    uint32_t levels[4];
};
// False without a GRMT chunk of at least 24 bytes.
bool GrMatFileReadRecord(const uint8_t* data, uint32_t bytes, GrMatRecord* record);

// Sort order of a sort class: 0 to 11 give 1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9, others 2.
uint32_t GrMatFileSortOrder(uint32_t sortClass);
// The shader flags that the file's GRMT flags stand for.
uint32_t GrMatFileFlagsToShaderFlags(uint32_t fileFlags);
// A layer's packed file flags as texture flags.
uint32_t GrMatFileFlagsToTexFlags(uint32_t fileFlags);
// A file operation as a texture operation: 0-5 stay, 6-14 move up one, 15 is 6, others 0.
uint32_t GrMatFileOpToTexOp(int32_t fileOp);

struct GrMatLayer {
    uint32_t op;         // texture operation
    int32_t  texArray;   // -1 none, -2 and -3 generated coordinates, else 0 to 7
    int32_t  transform;  // -1 none, else an index into the caller's transform ids
    uint32_t texFlags;
    uint32_t texture;    // index into the material's textures
};

enum GrMatLayersResult : uint32_t {
    GR_MAT_LAYERS_NONE,     // no GRSN chunk
    GR_MAT_LAYERS_OK,
    GR_MAT_LAYERS_INVALID,  // *reason says why
};
// The layers of the GRSN chunk, checked against the textures and transform
// ids the material was given.
GrMatLayersResult GrMatFileReadLayers(const uint8_t* data, uint32_t bytes, uint32_t textureCount,
                                      uint32_t transformCount, std::vector<GrMatLayer>* layers,
                                      const char** reason);
