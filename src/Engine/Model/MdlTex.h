// The model code's built-in textures and materials, the material variants it
// makes for layered materials (layer materials, pixel-shader materials and
// their explicit-pass fallback), the process-wide switches of the material
// code, and the model textures' loaders (file textures and the mip-level view).
// Interactive thread only.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"

// Built-in solid-colour textures.
enum MdlBuiltinTex : uint32_t {
    MDL_TEX_TRANSPARENT_BLACK,  // 0x00000000: the impostor capture set's extra stage
    MDL_TEX_GREY_160,
    MDL_TEX_GREY_200,
    MDL_TEX_DARK_GREEN,
    MDL_TEX_MISSING,            // dark red: a stage whose path index is past the paths
    MDL_TEX_WHITE,
    MDL_TEX_TRANSLUCENT_BLACK,
    MDL_TEX_TRANSLUCENT_RED,
    MDL_TEX_TRANSLUCENT_GREEN,
    MDL_TEX_TRANSLUCENT_BLUE,
    MDL_TEX_RED,
    MDL_TEX_GREEN,
    MDL_BUILTIN_TEXS,
};
extern const uint32_t MDL_BUILTIN_TEX_COLORS[MDL_BUILTIN_TEXS];

// Built-in one-layer materials.
enum MdlBuiltinMtl : uint32_t {
    MDL_MTL_RED,
    MDL_MTL_GREEN,
    MDL_MTL_WHITE,
    MDL_MTL_WHITE_NEW_PASS,
    MDL_MTL_ERROR,              // what a material whose effect cannot be found shows
    MDL_MTL_TRANSLUCENT_RED,
    MDL_MTL_TRANSLUCENT_GREEN,
    MDL_MTL_TRANSLUCENT_BLUE,
    MDL_MTL_WHITE_VIEW,
    MDL_BUILTIN_MTLS,
};

// Makes the built-in textures, materials and program; a second call before
// MdlTexShutdown is a programming error.
void MdlTexInit();
bool MdlTexIsInitialized();
// Closes the built-ins, frees both effect tables and destroys every
// unreferenced material set.
void MdlTexShutdown();
// Borrowed handles, valid while initialised.
HGrTexture         MdlTexGetBuiltin(MdlBuiltinTex tex);
HGrMaterial        MdlMtlGetBuiltin(MdlBuiltinMtl mtl);
HGrMaterialProgram MdlMtlGetGlowProgram();
// The built-in impostor material file: its region texture through texture transform 0.
void               MdlMtlGetImpostorFile(const uint8_t** data, uint32_t* bytes);
// A new handle to a built-in material.
HGrMaterial        MdlMtlDuplicateBuiltin(MdlBuiltinMtl mtl);

// ---- Switches ---------------------------------------------------------------------

// The alternative materials; changing it destroys the unreferenced sets first.
void     ModelSetAltMaterials(uint32_t on);
uint32_t ModelGetAltMaterials();
// +1 for a non-zero argument, else -1; materials count as ready while positive.
void     ModelForceMaterialsReady(uint32_t increment);
int32_t  ModelGetForceMaterialsReady();

// ---- Material variants ------------------------------------------------------------

// The device capability word (metric 19 of the default device); 0 without a
// device, as the null back end answers.
uint32_t MdlMtlDeviceCaps();
constexpr uint32_t MDL_CAPS_PIXEL_PROGRAMS   = 0x8000;
constexpr uint32_t MDL_CAPS_PROGRAM_MATERIAL = 0x200;

// A layered material's stages, with the layers an effect adds.
constexpr uint32_t MDL_MAX_STAGES = 16;

// The layer material; with the alternative switch on, layers whose flags hold
// both 0x20 and 0x2 take 0x4 for 0x2, each adding material flag 0x2000.
HGrMaterial MdlMtlCreateLayers(uint32_t count, const HGrTexture textures[], const uint32_t texOp[],
                               const uint32_t texFlags[], const int32_t texArray[], const int32_t transforms[],
                               uint32_t flags, uint32_t sortOrder);
// The pixel-shader material of a layered material with pixelShaderId 1 or 2,
// or null (the caller then makes the layer material). effectFlags is the
// applied effect record's flags (0 for none); variant 1 is the translucent one.
HGrMaterial MdlMtlCreatePixelShader(uint32_t count, const HGrTexture textures[], const uint32_t texOp[],
                                    const uint32_t texFlags[], const int32_t texArray[],
                                    const int32_t transforms[], uint32_t flags, uint32_t sortOrder,
                                    uint32_t effectFlags, uint32_t variant);
// The explicit multi-pass material, or null when it has no passes or the
// device refuses it.
HGrMaterial MdlMtlCreateExplicitPass(uint32_t count, const HGrTexture textures[], const uint32_t texOp[],
                                     const uint32_t texFlags[], const int32_t texArray[],
                                     const int32_t transforms[], uint32_t flags, uint32_t sortOrder,
                                     uint32_t effectFlags, uint32_t variant);
// GrMaterialCreatePasses, validated; null when the device refuses the material
// or the stages' coordinate sets leave a gap the core cannot take.
HGrMaterial MdlMtlCreatePasses(uint32_t passCount, const uint32_t bufferOp[], const uint32_t stageCount[],
                               uint32_t stageTotal, const HGrTexture textures[], const uint32_t argMask[],
                               const uint32_t colorOp[], const uint32_t alphaOp[], const uint32_t texFlags[],
                               const int32_t texArray[], const int32_t transforms[], uint32_t flags,
                               uint32_t sortOrder);
// Closes a material the default device cannot draw; false for a null or refused one.
bool MdlMtlValidate(HGrMaterial* material);

// The white view's colour for a model of n parts (0xAARRGGBB).
uint32_t MdlWhiteViewColor(uint32_t parts);
// The tint of shader parameter 0 (red, green, blue from 0 to 1).
uint32_t MdlTintColor(const float param[4]);

// ---- Model textures -----------------------------------------------------------------

constexpr unsigned MDL_PATH_CHARS = 260;
// A path of a model file's material data: as it stands for an archive model or
// an absolute path, else joined to the model file's folder, made full and
// lower-cased. False when it does not fit.
bool MdlResolvePath(const char16_t modelFileName[], const char16_t path[], char16_t out[MDL_PATH_CHARS]);
HGrTexture MdlTexLoad(const char16_t modelFileName[], const char16_t path[], bool cube, uint32_t texFlags);
// Each level below the first recoloured (red, green, then blue) with its texel
// pattern kept; the white texture for what cannot be shown so.
HGrTexture MdlTexLoadMipView(const char16_t modelFileName[], const char16_t path[]);
