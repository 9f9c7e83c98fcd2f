// Materials: how a surface is drawn. A material owns a texture set and a
// shader (layers, explicit passes, pixel programs, or material-file data)
// and a render sort order. Equal texture sets, shaders and materials are
// shared: each creator builds its object and then takes an equal one from
// a content hash instead, so equal creations give handles to one material.
// The back ends see only the ids of the texture set and the shader, and read
// them through the callback slots at the end of this header.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTex.h"

DECLARE_HANDLE(HGrMaterial);
DECLARE_HANDLE(HGrMaterialProgram);
constexpr uint32_t GR_MATERIAL_KEY         = HandleKey("grmt");
constexpr uint32_t GR_MATERIAL_PROGRAM_KEY = HandleKey("grmp");

// Sort orders: opaque materials use 1, 2, 3, 12, 13 and 14, translucent 4 to 16.
constexpr uint32_t GR_SORT_DEFAULT = 0;
constexpr uint32_t GR_SORTS        = 17;

// Material flags with a meaning in this module.
constexpr uint32_t GR_MATERIAL_WAIT_FOR_TEXTURES = 0x2;   // readiness waits for the textures
constexpr uint32_t GR_MATERIAL_DISABLE_CULLING   = 0x80;

// Shader flags the creators derive.
constexpr uint32_t GR_SHADER_TRANSLUCENT   = 0x4000000;
constexpr uint32_t GR_SHADER_MIXED_BLEND   = 0x400000;
constexpr uint32_t GR_SHADER_IDENTITY_MASK = 0xB381B9FE;  // the creators' bits that count

// ---- Creators (interactive thread) ----------------------------------------------------

// Layers from the bottom: a load layer hides everything below it, so the
// layers under the topmost load are dropped. Null arrays mean zeros (texFlags,
// texArray) and no transforms.
HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture textures[], const uint32_t texOp[],
                             const uint32_t texFlags[], const int32_t texArray[],
                             const int32_t texTransform[], uint32_t flags, uint32_t sortOrder);
// Explicit passes of stages; a null texture gives a stage without one.
HGrMaterial GrMaterialCreatePasses(uint32_t passCount, const uint32_t bufferOp[], const uint32_t stageCount[],
                                   uint32_t stageTotalCount, const HGrTexture texture[],
                                   const uint32_t argMask[], const uint32_t texColorOp[],
                                   const uint32_t texAlphaOp[], const uint32_t texFlags[],
                                   const int32_t texArray[], const int32_t texTransform[], uint32_t flags,
                                   uint32_t sortOrder);
HGrMaterial GrMaterialCreateProgram(uint32_t passCount, const HGrMaterialProgram pixelProgram[],
                                    const HGrMaterialProgram vertexProgram[], const uint32_t textureCount[],
                                    const HGrTexture texture[], const uint32_t texFlags[],
                                    const int32_t texArray[], const int32_t texTransform[],
                                    const uint32_t frameBlend[], uint32_t flags, uint32_t sortOrder);
// A material file's bytes in memory, copied and shared by content.
HGrMaterial GrMaterialCreateFromData(uint32_t bytes, const void* data, uint32_t textureCount,
                                     const HGrTexture textures[], uint32_t texTransformCount,
                                     const uint32_t texTransform[], uint32_t flags);
// A material file by name, read in the background and shared by name.
HGrMaterial GrMaterialCreateFromFile(const char16_t filename[], uint32_t textureCount,
                                     const HGrTexture textures[], uint32_t texTransformCount,
                                     const uint32_t texTransform[], uint32_t flags);
// kind 0: a pixel program, else a vertex program; the byte code is copied.
HGrMaterialProgram GrMaterialProgramCreate(uint32_t kind, uint32_t size, const void* data,
                                           uint32_t constantCount, const char* const constants[]);

// Whether a layer's texture flags form a combination the creators accept
// (an argument operation with exactly one colour or alpha argument, ...).
bool GrMaterialLayerFlagsAreValid(uint32_t texFlags);

// False for an invalid material; true without GR_MATERIAL_WAIT_FOR_TEXTURES;
// else once a material file is read and every texture is ready.
bool GrMaterialIsReady(HGrMaterial material);

// ---- Inside the graphics core ---------------------------------------------------------

class CIGrMaterial;
CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material);
// The GrMaterialCreate arguments on texture owners, without checks or
// trimming; the material comes with one reference.
CIGrMaterial* IGrMaterialCreate(uint32_t layerCount, CIGrTexture* const textures[], const uint32_t texOp[],
                                const uint32_t texFlags[], const int32_t texArray[],
                                const int32_t texTransform[], uint32_t flags, uint32_t sortOrder);
void          IGrMaterialAddRef(CIGrMaterial* material);
void          IGrMaterialRelease(CIGrMaterial* material);
struct GrMaterialDrawInfo {
    uint32_t shaderId;
    uint32_t shaderFlags;
    uint32_t textureSetId;
    uint32_t materialFlags;
    uint32_t sortOrder;
};
void     IGrMaterialGetDrawInfo(CIGrMaterial* material, GrMaterialDrawInfo* info);
uint32_t IGrMaterialGetTexArrayRange(CIGrMaterial* material);
uint32_t IGrMaterialGetTexTransformRange(CIGrMaterial* material);
bool     IGrMaterialIsValid(CIGrMaterial* material);
bool     IGrMaterialTexturesReady(CIGrMaterial* material);
// Marks the material's textures used on the device, with the shader's level
// value for the query.
void     IGrMaterialNoteTextureUse(CIGrMaterial* material, uint32_t deviceId, uint32_t levelQuery, float depth);
// The end-of-frame step: advances every material-file read without waiting.
void     IGrMaterialEndFrame();

// Shader flags of material flags and a sort order, before the derived bits.
uint32_t GrMaterialFlagsToShaderFlags(uint32_t flags, uint32_t sortOrder);
uint32_t GrMaterialFlagsToBinaryFlags(uint32_t flags);

// Live objects, for tests and reports.
struct GrMaterialCounts {
    uint32_t materials, shaders, textureSets, programs, data;
};
GrMaterialCounts GrMaterialGetCounts();

// ---- Back-end callbacks ---------------------------------------------------------------

void GrMaterialDdiGetTextures(uint32_t textureSetId, uint32_t* count, const uint32_t** textureIds);
// False when the shader cannot give the pass within stageCount[pass]: the
// fallback pass is written instead.
bool GrMaterialDdiGetPass(uint32_t shaderId, uint32_t pass, uint32_t* stageCount, DdiStage* stages,
                          uint32_t* shaderFlags, uint32_t* textureKindMask, uint32_t* isLast);
const uint8_t* GrMaterialDdiGetBinary(uint32_t shaderId, uint32_t tag, uint32_t* bytes, uint32_t* shaderFlags,
                                      uint32_t* textureKindMask, uint32_t* transformCount,
                                      const uint32_t** transformIds);
void GrMaterialDdiGetPixelProgram(uint32_t programId, uint32_t* bytes, const uint32_t** code,
                                  uint32_t* constantCount, const char* const** constantNames);
void GrMaterialDdiGetVertexProgram(uint32_t programId, uint32_t* bytes, const uint32_t** code,
                                   uint32_t* constantCount, const char* const** constantNames);
uint32_t GrMaterialDdiIsBinary(uint32_t shaderId);
