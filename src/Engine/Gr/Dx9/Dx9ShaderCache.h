// The shader cache of a Direct3D 9 context: shader programs from material
// data shared by content hash, and the vertex programs the generator writes,
// one per key of lighting, fog, vertex format and coordinate sources. A
// generated program the device refuses is simplified (lights, then fog) and
// written again. Nothing is kept on disk.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Api.h"
#include "Engine/Gr/Dx9/Dx9ShaderData.h"
#include "Engine/Gr/GrDdi.h"

struct Dx9Context;

// The built-in constants of vertex programs: ids 0..53; any other name is
// DX_CONST_MATERIAL, and material constant c has id DX_CONST_MATERIAL + c.
enum DxBuiltinConst : uint32_t {
    DX_CONST_PROJECTION         = 0,
    DX_CONST_VIEW               = 1,
    DX_CONST_VIEW_PROJ          = 2,
    DX_CONST_WORLD              = 3,
    DX_CONST_WORLD_VIEW         = 4,
    DX_CONST_WORLD_VIEW_PROJ    = 5,
    DX_CONST_LIGHT_AMBIENT      = 6,
    DX_CONST_LIGHT_DIR_DIFFUSE0 = 7,
    DX_CONST_LIGHT_DIR_DIR0     = 15,
    DX_CONST_LIGHT_PT_DIFFUSE0  = 23,
    DX_CONST_LIGHT_PT_POS0      = 31,
    DX_CONST_TEX_TRANS0         = 39,
    DX_CONST_CAMERA_POSITION    = 47,
    DX_CONST_MODEL_COLOR        = 48,
    DX_CONST_TIME               = 49,
    DX_CONST_HAZE_COLOR         = 50,
    DX_CONST_HAZE_HEIGHT        = 51,
    DX_CONST_HAZE_PARAMS        = 52,
    DX_CONST_BONES              = 53,
    DX_CONST_MATERIAL           = 54,
};
constexpr uint32_t DX_BUILTIN_CONSTS = 54;

// One entry of a constant map: the register word holds the first register in
// the low 16 bits and the count in the high 16.
struct DxConstPair {
    uint32_t id;
    uint32_t reg;
};
using DxConstMap = std::vector<DxConstPair>;

uint32_t    IDxShaderFindBuiltinConst(const char name[]);
const char* IDxShaderBuiltinConstName(uint32_t id);

// The hash of a program's tokens, register words and names (terminators in).
uint32_t IDxShaderDataHash(const DxShaderData& data);

// Ids and register words of a program's constants, sorted by id once it has
// two; material constants are registered with the graphics core through `reg`.
DxConstMap IDxShaderBuildConstMap(const DxShaderData& data,
                                  uint32_t (*reg)(const char* name, uint32_t registers));

class CDxShaderCache;

CDxShaderCache* IDxShaderCacheCreate(Dx9Device* device);
void            IDxShaderCacheDestroy(CDxShaderCache* cache);
// Takes a reference to the entry of an equal program, made when new.
uint32_t IDxShaderCacheRegister(CDxShaderCache* cache, const DxShaderData& data);
void     IDxShaderCacheRelease(CDxShaderCache* cache, uint32_t id);
Dx9PixelShader* IDxShaderCacheGetPixelShader(CDxShaderCache* cache, uint32_t id,
                                             const DxConstMap** constMap);
// For data id -1 the program is generated for the key; null when the device
// refused it and every simplification.
Dx9VertexShader* IDxShaderCacheGetVertexShader(CDxShaderCache* cache, const DxConstMap** constMap,
                                               uint32_t vertexShaderId, uint32_t key, uint32_t fvf,
                                               uint32_t texGenCount, const uint32_t* texGen,
                                               uint32_t boneLimit);
// The graphics core's registry of material constant names, used for the maps.
void IDxShaderCacheSetConstRegistry(CDxShaderCache* cache,
                                    uint32_t (*reg)(const char* name, uint32_t registers));

// The values of a draw's material constants: the item's override (sorted by
// id), else the device's constant table (read once), else none.
class DxMaterialConstants {
public:
    DxMaterialConstants(const DdiConstOverride* overrides, uint32_t overrideCount,
                        const DdiCallbacks* callbacks, uint32_t device)
        : m_overrides(overrides), m_overrideCount(overrideCount), m_callbacks(callbacks),
          m_device(device) {}
    // Four floats, or null; `id` is the material constant id (without the 54).
    const float* Value(uint32_t id);

private:
    const DdiConstOverride* m_overrides;
    uint32_t                m_overrideCount;
    const DdiCallbacks*     m_callbacks;
    uint32_t                m_device;
    uint32_t                m_tableCount = 0;
    const float*            m_table      = nullptr;
    bool                    m_tableRead  = false;
};

// The key word of a generated vertex program: directional lights in bits
// 0-2, point lights in 3-5, fog mode in 6-7, the pass's key bits from 8. The
// key holds 3 bits per kind of light: eight lights of one kind are drawn as
// seven, not as none.
uint32_t IDxShaderVertexKey(uint32_t keyBits, uint32_t fogMode, uint32_t directionalCount,
                            uint32_t pointCount);

// The next simpler key of a program the device refused: one point light
// less, else one directional light less, else no fog; false when nothing is
// left to lower.
bool IDxShaderSimplifyKey(uint32_t* key);

// Sets the vertex program and vertex format of a draw and uploads the
// material constants it reads; fills builtinRegs (54 words, -1 for a constant
// the program does not read) for the draw's own uploads.
void IDxShaderBindVertexProgram(Dx9Context* context, uint32_t shaderId, uint32_t drawFlags,
                                uint32_t pass, uint32_t fvf, uint32_t lightCountA,
                                uint32_t lightCountB, const DdiConstOverride* overrides,
                                uint32_t overrideCount, uint32_t builtinRegs[DX_BUILTIN_CONSTS]);
