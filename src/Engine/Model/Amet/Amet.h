// Model effects as data: the effect file ("AMET", version 1) lists, per effect
// key, the stages added to every layered material and the material file that
// replaces each binary material, with the textures, colours and constants
// they use. Two tables are kept: the primary one (loaded at start from the
// archive) and the secondary one that geometry with flag 0x40 uses.
//
// The file comes from outside: every offset, count, array, index and type in
// it is checked when it is read, so that the builders that look things up in
// it later never meet a value they cannot use. A file that does not hold
// together leaves its table without data.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Gr/GrTexture.h"

constexpr uint32_t AMET_SIGNATURE    = 0x54454D41;  // "AMET"
constexpr uint32_t AMET_VERSION      = 1;
constexpr uint32_t AMET_HEADER_BYTES = 0x4C;
constexpr uint32_t AMET_BINARY_BYTES = 32;
constexpr uint32_t AMET_LAYERED_BYTES = 0x1C;
// Header flag: textures and material files are named by archive file id.
constexpr uint32_t AMET_FLAG_BY_ID = 0x1;
// The primary table's archive file.
constexpr uint32_t MODEL_EFFECTS_FILE_ID = 0x325AF;

// Layered effect record flags.
constexpr uint32_t AMET_EFFECT_TINT       = 0x1;  // the model takes parameter 0 as its colour
constexpr uint32_t AMET_EFFECT_PROJECTION = 0x2;  // added stages use the projection transform

// Texture types of a layered effect's layers.
constexpr uint32_t AMET_LAYER_COLOR   = 0;
constexpr uint32_t AMET_LAYER_TEXTURE = 1;
constexpr uint32_t AMET_LAYER_NONE    = 2;
// Texture types of a binary effect record.
constexpr uint32_t AMET_BINARY_EFFECT_TEXTURE   = 1;
constexpr uint32_t AMET_BINARY_MATERIAL_TEXTURE = 2;
// Constant types of a binary effect record.
constexpr uint32_t AMET_CONST_FIXED    = 3;
constexpr uint32_t AMET_CONST_ANIMATED = 4;

// The stages one effect adds to a layered material, already converted to the
// graphics core's operations and flags.
struct AmetLayeredEffect {
    uint32_t              flags = 0;
    std::vector<uint32_t> texOp, texType, texIndex, texFlags;
    std::vector<int32_t>  texArray;
    uint32_t LayerCount() const { return uint32_t(texOp.size()); }
};

// What one effect does to one binary material.
struct AmetBinaryEffect {
    uint32_t              fileId = 0;  // with AMET_FLAG_BY_ID; 0 for none
    std::u16string        path;        // otherwise; empty for none
    std::vector<uint32_t> texType, texIndex;
    std::vector<uint32_t> constName, constType, constIndex;
    bool HasReplacement() const { return fileId != 0 || !path.empty(); }
};

// A table's data as read from its file. Material sets keep the data they were
// built from (their effect records point into it), so it lives as long as the
// last of them; the effect textures go with it.
struct AmetData {
    AmetData() = default;
    ~AmetData();
    AmetData(const AmetData&)            = delete;
    AmetData& operator=(const AmetData&) = delete;

    uint32_t                           flags = 0;
    std::vector<uint32_t>              keys;             // ascending
    std::vector<uint32_t>              layeredOf;        // per key: index into layered
    std::vector<AmetLayeredEffect>     layered;
    std::vector<uint32_t>              materialIds;      // with AMET_FLAG_BY_ID, ascending
    std::vector<std::u16string>        materialPaths;    // otherwise, case-insensitive order
    std::vector<uint32_t>              binaryTableOf;    // per key: first record in binary
    std::vector<AmetBinaryEffect>      binary;           // tables of MaterialCount() records
    std::vector<std::string>           constNames;       // as far as the records name them
    std::vector<std::array<float, 4>>  constValues;      // as far as the records name them
    std::vector<uint32_t>              textureIds;       // with AMET_FLAG_BY_ID
    std::vector<std::u16string>        texturePaths;     // otherwise, relative to the art root
    std::vector<uint32_t>              colors;           // 0xAARRGGBB
    std::vector<HGrTexture>            textures;         // one per texture entry
    std::vector<HGrTexture>            colorTextures;    // one per colour

    bool     ById() const { return (flags & AMET_FLAG_BY_ID) != 0; }
    uint32_t MaterialCount() const {
        return uint32_t(ById() ? materialIds.size() : materialPaths.size());
    }
    uint32_t TextureCount() const { return uint32_t(ById() ? textureIds.size() : texturePaths.size()); }

    // Lower-bound search: the key's index, or false.
    bool FindKey(uint32_t key, uint32_t* index) const;
    const AmetLayeredEffect* FindLayered(uint32_t key) const;
    // The binary material's index among the listed ones, or false.
    bool FindMaterialById(uint32_t fileId, uint32_t* index) const;
    // Ordered case-insensitively, found only by an exact match.
    bool FindMaterialByPath(const char16_t path[], uint32_t* index) const;
    const AmetBinaryEffect& BinaryRecord(uint32_t keyIndex, uint32_t materialIndex) const;
};

struct ModelEffectTable {
    std::vector<uint8_t>            bytes;  // the file as read
    std::shared_ptr<const AmetData> data;   // null without a valid file
};

// Reads the whole file into bytes and checks its header: 1 with *data at the
// bytes' start, else 0 with *data null.
int AmetLoad(const char16_t fileName[], std::vector<uint8_t>* bytes, const uint8_t** data);
// Longer than 12 bytes, the signature, version 1 and a size word below the length.
bool AmetCheckHeader(const uint8_t* bytes, size_t length);
// Checks the whole file and reads it; false with *reason. Makes no textures.
bool AmetParse(const uint8_t* bytes, uint32_t length, AmetData* out, const char** reason);

void ModelEffectsInitialize(ModelEffectTable* table, const char16_t fileName[]);
// The textures and colour textures of read data, named from the art root.
void AmetMakeTextures(AmetData* data);
// Frees both tables; loads the primary one from the archive file id (when not
// 0) and the secondary one from the path (when not null).
void ModelEffectsLoad(uint32_t fileId, const char16_t path[]);
void ModelEffectsFree(ModelEffectTable* table);
// The primary table, or the secondary one.
ModelEffectTable* ModelEffectsGetTable(bool secondary);
// The value of "ArtRoot" when a table was last loaded; empty when unset.
const char16_t* ModelEffectsGetArtRoot();
