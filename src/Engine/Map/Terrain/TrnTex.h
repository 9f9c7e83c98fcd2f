// The terrain's texture set: light parameters, texture quality and the work
// of the texture task. Until chunk texturing exists its steps finish at once
// and make nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/TrnTypes.h"

struct CTerrain;
struct TerrainChunk;
namespace ITerrain {
struct TextureTask;
}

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
    std::u16string shineTexture;  // empty: none
    // The shadow image of the chunk being textured: 272 rows of 34 bytes.
    std::vector<uint8_t> shadowImage;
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
void    TerrainTexturesSetShadeColorRgb(CTerrain* terrain, uint8_t r, uint8_t g, uint8_t b);
// The light byte of flat ground under the set's light.
uint8_t TerrainTexturesDefaultLight(const TerrainTextureSet* set);

// Steps of the texture task: each returns false when the budget is short and
// sets the task's next phase when done.
void TerrainBuildCornerOrder(CTerrain* terrain, TerrainChunk* chunk);
// Decodes the chunk's shadow into the set's image; an entry that does not
// decode leaves the chunk unshadowed, with one Error line.
bool TerrainShadowStep(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget);
bool TerrainLightStep(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget);
bool TerrainBlendLoStep(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget);
bool TerrainBlendLoMips(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget);
bool TerrainTexturesFinishHigh(CTerrain* terrain, TerrainChunk* chunk, int64_t* budget);
bool TerrainTexturesFinishLow(CTerrain* terrain, TerrainChunk* chunk, int64_t* budget);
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
