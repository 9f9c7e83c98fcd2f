// The terrain's texture set: light parameters, texture quality, display mode
// and shine, and the work of the texture task, which makes each chunk's light
// map, ground texture and material.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Terrain/TrnTexFile.h"
#include "Engine/Map/Terrain/TrnTypes.h"

struct CTerrain;
struct TerrainChunk;
namespace ITerrain {
struct TextureTask;
}

constexpr uint32_t TRN_LIGHT_WORK_BYTES  = 65536;
constexpr uint32_t TRN_LAYER_FLAGS_LOW   = 0x180;   // below texture quality 3
constexpr uint32_t TRN_LAYER_FLAGS_HIGH  = 0x2180;

enum TrnValidation : uint32_t {
    TRN_VALID_HIGH_PROGRAM = 0,
    TRN_VALID_HIGH_PASS    = 1,
    TRN_VALID_LOW_PROGRAM  = 2,
    TRN_VALIDATIONS        = 3,
};

// Capability bits of the device (metric 19) that pick the chunk materials.
constexpr uint32_t TRN_CAPS_PROGRAMS       = 0x200;
constexpr uint32_t TRN_CAPS_PIXEL_PROGRAMS = 0x8000;
constexpr uint32_t TRN_CAPS_PROGRAM_EXTRA  = 0x1000000;
constexpr uint32_t TRN_CAPS_SHINE          = 0x2000000;

struct TerrainTextureSet {
    uint32_t m_displayMode  = 0;
    uint32_t altMaterials   = 0;
    int32_t  quality        = 0;
    float    ambient        = 0.55f;
    float    diffuse        = 0.7f;
    uint32_t shadeColor     = 0;
    float    lightAngle     = 0.6981f;
    Vec3     lightDirection{0.766f, 0.0f, 0.6428f};
    TrnCoord cornerOrderChunk{0xFFFFFFFF, 0xFFFFFFFF};
    // Tile texture file names by tile id; until tile textures load they are
    // only kept.
    std::vector<std::u16string> tileNames;
    float          shineNormalScale = 1.0f;
    float          shineHeight      = 0.0f;
    float          shineScale       = 0.0f;
    float          shineStrength    = 0.0f;
    std::u16string shineName;  // empty: none
    // The shadow image of the chunk being textured: 272 rows of 34 bytes.
    std::vector<uint8_t> shadowImage;
    // Tile textures and blending: tile objects, atlas, corner orders, the
    // chunk's generator and its low-detail image.
    TerrainTileStore tileStore;

    // Light maps and materials.
    HGrTexture m_overlayTexture = nullptr;
    HGrTexture unlitTexture     = nullptr;
    HGrTexture shineTexture     = nullptr;  // also the solid stand-in once one was needed
    uint8_t*   lightWork        = nullptr;  // TRN_LIGHT_WORK_BYTES light values, row-major
    ImgBits    m_lightMap       = nullptr;  // DXT5 levels of the chunk being textured
    uint32_t   layerFlags       = TRN_LAYER_FLAGS_LOW;
    // Per material kind: bit 0 not yet tried, bit 1 the device accepted it; 0
    // once the device refused it.
    uint32_t validation[TRN_VALIDATIONS] = {1, 1, 1};
};

constexpr int64_t TERRAIN_SHADOW_STEP_COST = 300;

// The tile a tile id without a texture name gets.
inline constexpr char16_t TERRAIN_SOLID_TILE[] = u"SolidWhite";

void    TerrainTexturesInit(TerrainTextureSet* set);
void    TerrainTexturesFree(TerrainTextureSet* set);
void    TerrainTexturesFreeWork(TerrainTextureSet* set);
void    TerrainTexturesSetQuality(TerrainTextureSet* set, int32_t quality);
void    TerrainTexturesSetAltMaterials(CTerrain* terrain, uint32_t enable);
// count names (null: none), one per tile id; no names at all gives the one solid tile.
void    TerrainTexturesSetTiles(CTerrain* terrain, uint32_t count, const char16_t* const* names);
void    TerrainTexturesSetAmbient(CTerrain* terrain, float level);
void    TerrainTexturesSetDiffuse(CTerrain* terrain, float level);
void    TerrainTexturesSetLightAngle(CTerrain* terrain, float angle);
void    TerrainTexturesSetShadeColor(CTerrain* terrain, uint16_t rgb565);
// name null: no shine texture.
void    TerrainTexturesSetShine(CTerrain* terrain, const char16_t* name, float strength, float scale,
                                float normalScale, float height);
// Darkened so that no channel passes 0.15 of full, then rounded to RGB565.
uint16_t TerrainShadeColorFromRgb(uint8_t r, uint8_t g, uint8_t b);
void    TerrainTexturesSetShadeColorRgb(CTerrain* terrain, uint8_t r, uint8_t g, uint8_t b);
// Display modes 0 to 4: 0 the lit ground, 1 the overlay picture on it, 3 the
// ground unlit, 2 unlit only where shine applies, 4 the light maps.
void    TerrainSetDisplayMode(CTerrain* terrain, uint32_t mode);
// The set keeps its own reference; null takes the overlay away.
void    TerrainSetOverlayTexture(CTerrain* terrain, HGrTexture texture);
// "lightAmbient" and "lightDiffusePlusAmbient" of the default device, from
// 0xAARRGGBB colours, their intensities and the light direction.
void    TerrainSetLightConstants(uint32_t diffuse, float diffuseIntensity, uint32_t ambient,
                                 float ambientIntensity, const Vec3& lightDirection);
// The light byte of flat ground under the set's light.
uint8_t TerrainTexturesDefaultLight(const TerrainTextureSet* set);

// Steps of the texture task: each returns false when the budget is short and
// sets the task's next phase when done.
void TerrainBuildCornerOrder(CTerrain* terrain, TerrainChunk* chunk);
// Decodes the chunk's shadow into the set's image; an entry that does not
// decode leaves the chunk unshadowed, with one Error line.
bool TerrainShadowStep(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget);
// Phase 2: the chunk's light values, then its DXT5 light map (step value
// below TRN_LIGHT_FINISH: the next rows step).
constexpr uint32_t TRN_LIGHT_FINISH = 0x10000;
bool TerrainLightStep(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget);
// Encodes side x side light values (side a power of two, at most 256) into
// the DXT5 levels of a side x side image, alpha 255 minus the light, colour
// the shade colour pair; the values are consumed.
void TerrainLightEncode(uint8_t* values, uint32_t side, uint32_t shadeColor, ImgBits levels);
// The light map of the chunk holding the tile, with a new reference, and the
// chunk's texture level; null (level 0) without a chunk or light map.
HGrTexture TerrainGetLightMap(CTerrain* terrain, TrnCoord tile, int32_t* level);
bool TerrainBlendLoStep(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget);
bool TerrainBlendLoMips(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget);
bool TerrainTexturesFinishHigh(CTerrain* terrain, TerrainChunk* chunk, int64_t* budget);
bool TerrainTexturesFinishLow(CTerrain* terrain, TerrainChunk* chunk, int64_t* budget);
// The material of a chunk over its ground (the tile atlas at high detail, the
// blended ground at low detail) and light map, by display mode and device:
// a new material, or null when the device can draw none.
HGrMaterial TerrainChunkMaterial(CTerrain* terrain, TerrainChunk* chunk, bool high, HGrTexture ground,
                                 HGrTexture light);
// The ground layers as one pass of four explicit stages, for devices with
// programs that cannot take the program material: the three atlas layers,
// each over the last by its alpha, then times the vertex colour (the
// device's light).
HGrMaterial TerrainPassMaterial(const TerrainTextureSet* set, HGrTexture atlas);
// Recomputes the light bytes of a sample rectangle (x1, y1 exclusive; the
// right and bottom edges clamped to dims + 1).
void TerrainIntensityUpdateRect(CTerrain* terrain, const TrnRect& tiles);
// The light byte of a sample of height h with its neighbours up (previous
// row), down, left and right, under a light direction whose y is 0.
uint8_t TerrainIntensitySample(float h, float up, float down, float left, float right, const Vec3& light);
// Appends the light byte of every tile, in chunk order, for little-endian f32
// heights in chunk order (which may lie in out); neighbours beyond the
// heights take the sample's own height.
void TerrainIntensityBuild(TrnCoord dims, const Vec3& light, const uint8_t* heights, TArray<uint8_t>* out);
