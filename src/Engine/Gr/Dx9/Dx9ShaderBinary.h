// Material shader binaries: the "DX9S" chunk of material data, its checks,
// the choice of a technique for a device, and the binary shader object.
//
// Chunk: "DX9S", size (the chunk ends at 8 + size), then the sampler count
// and table, the shader count and table, the technique count and table.
// Every offset is signed and relative to its own field; tables are arrays of
// such offsets, each relative to its own entry. The chunk comes from files:
// it is checked whole before anything is read from it, so that nothing of it
// reaches an assertion.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9ShaderData.h"
#include "Engine/Gr/GrDdi.h"

constexpr uint32_t DX9S_TAG(const char t[5]) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}
constexpr uint32_t AMAT_DATA_CHUNK_DX9S      = DX9S_TAG("DX9S");
constexpr uint32_t AMAT_DATA_CHUNK_SHADER    = DX9S_TAG("SHAD");
constexpr uint32_t AMAT_DATA_CHUNK_TECHNIQUE = DX9S_TAG("TECH");
constexpr uint32_t AMAT_DATA_CHUNK_PASS      = DX9S_TAG("PASS");

// Pass flags of the chunk's passes (besides those of the stage shader).
constexpr uint32_t DX9S_PASS_CULL_CCW   = 0x1;
constexpr uint32_t DX9S_PASS_CULL_CW    = 0x2;
constexpr uint32_t DX9S_PASS_FOG_BLACK  = 0x80;
constexpr uint32_t DX9S_PASS_FOG_GREY   = 0x100;
constexpr uint32_t DX9S_PASS_FOG_WHITE  = 0x200;

// Fixed sizes of the records (header included).
constexpr uint32_t DX9S_HEADER_BYTES    = 32;
constexpr uint32_t DX9S_SAMPLER_BYTES   = 12;
constexpr uint32_t DX9S_SHADER_BYTES    = 28;
constexpr uint32_t DX9S_TECHNIQUE_BYTES = 28;
constexpr uint32_t DX9S_PASS_BYTES      = 52;

struct Dx9sSampler {
    uint32_t              layer;
    std::vector<uint32_t> block;  // empty when the record has none
};

struct Dx9sPass {
    std::vector<uint32_t> renderBlock;  // empty when the record has none
    std::vector<uint32_t> samplers;  // indices into the sampler table, one per stage
    uint32_t              pixelShader;
    uint32_t              vertexShader;  // at or past the shader count: generated
    std::vector<uint32_t> texSources;  // coordinate-source words
    std::vector<uint32_t> transforms;  // one per coordinate source
    uint32_t              vertexKeyBits;
    uint32_t              flags;
};

struct Dx9sTechnique {
    std::string           name;
    uint16_t              psVersion;  // major << 8 | minor
    uint16_t              vsVersion;
    std::vector<Dx9sPass> passes;
};

struct Dx9sData {
    std::vector<Dx9sSampler>   samplers;
    std::vector<DxShaderData>  shaders;
    std::vector<Dx9sTechnique> techniques;
};

// Checks the chunk whole and reads it; false for anything out of place: an
// offset outside the chunk, a table, block, name or record running past it,
// a shader or sampler index past its table, more than 7 stages or coordinate
// sources or 8 passes, a block whose length disagrees with its mask or that
// names a state without a default, a pixel index naming a vertex program.
bool Dx9sParse(const uint8_t* chunk, uint32_t bytes, Dx9sData* out);
bool IDxShaderBinaryValidate(const uint8_t* chunk, uint32_t bytes);

// The technique for the quality level (0..3) and the device's shader versions
// (0xFFFF0000 | major << 8 | minor and 0xFFFE0000 | ...), or -1 for none. A
// name with another first letter than h, m and l is taken at once and logged.
uint32_t IDxShaderChooseTechnique(const Dx9sData& data, uint32_t level, uint32_t psVersion,
                                  uint32_t vsVersion, uint32_t shaderId);

// One pass of the chosen technique as a back end draws it: shader records
// registered with the back end's cache, blocks ready to apply.
struct Dx9sPassEntry {
    uint32_t              cullMode     = 0;
    uint32_t              pixelShader  = 0;  // cache id
    uint32_t              vertexShader = 0;  // cache id, 0xFFFFFFFF: generated
    uint32_t              keyBits      = 0;
    uint32_t              flags        = 0;
    std::vector<uint32_t> renderBlock;
    std::vector<uint32_t> layers;
    std::vector<uint32_t> texSources;
    std::vector<uint32_t> transforms;  // resolved through the material's transform ids
    std::vector<std::vector<uint32_t>> samplerBlocks;
};

struct Dx9sMaterial;
// The passes of a technique; `reg` registers a shader record with the cache
// and answers its id. `anisotropy` above 0 upgrades the samplers of each pass
// to that degree up to the first that samples by points or allows less.
std::vector<Dx9sPassEntry> Dx9sBuildPasses(const Dx9sData& data, uint32_t technique,
                                           const Dx9sMaterial& material, uint32_t anisotropy,
                                           const std::function<uint32_t(const DxShaderData&)>& reg);

struct DxPassInfo;
// Points a pass description at a built pass's arrays; they live as long as the pass.
void Dx9sPassInfoFill(const Dx9sPassEntry& pass, DxPassInfo* info);

// The anisotropic degree of the device's capability word, 0 when none.
uint32_t IDxAnisotropyOfCaps(uint32_t caps);
// The degree the samplers of shader data are upgraded to: the device's,
// when the anisotropic filter mode (metric 12) is 1; else 0.
uint32_t Dx9sAnisotropyLevel(const DdiCallbacks* callbacks, uint32_t device);

// The fog colour of a pass: black, grey or white by its flags, else the device's.
uint32_t Dx9sPassFogColor(uint32_t passFlags, uint32_t fogColor);

// ---- The binary shader object ------------------------------------------------------

class CDxShader;
struct Dx9Context;

// Builds the object of a material's shader data and stores it in the
// context's table; it has no passes when the data is missing or refused
// ("Invalid shader data for %u.") or no technique suits the device.
CDxShader* IDxShaderBinaryCreate(Dx9Context* context, uint32_t shaderId);

// What the material adds to its data when passes are built.
struct Dx9sMaterial {
    uint32_t        flags;  // shader flags
    uint32_t        transformCount;
    const uint32_t* transforms;
};
// The same object over data already read: what the fuzz target and tests
// build without a graphics core.
CDxShader* IDxShaderBinaryCreateFrom(Dx9Context* context, uint32_t shaderId, const Dx9sData& data,
                                     const Dx9sMaterial& material);
