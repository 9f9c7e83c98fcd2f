// The terrain's texture set: light parameters, texture quality and the work
// of the texture task. Until chunk texturing exists its steps finish at once
// and make nothing.
#pragma once
#include <cstdint>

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
};

void    TerrainTexturesInit(TerrainTextureSet* set);
void    TerrainTexturesFree(TerrainTextureSet* set);
void    TerrainTexturesFreeWork(TerrainTextureSet* set);
void    TerrainTexturesSetQuality(TerrainTextureSet* set, int32_t quality);
void    TerrainTexturesSetAltMaterials(CTerrain* terrain, uint32_t enable);
void    TerrainTexturesSetTiles(CTerrain* terrain, uint32_t count, const void* tiles);
void    TerrainTexturesSetShadeColorRgb(CTerrain* terrain, uint8_t r, uint8_t g, uint8_t b);
// The light byte of flat ground under the set's light.
uint8_t TerrainTexturesDefaultLight(const TerrainTextureSet* set);

// Steps of the texture task: each returns false when the budget is short and
// sets the task's next phase when done.
void TerrainBuildCornerOrder(CTerrain* terrain, TerrainChunk* chunk);
bool TerrainShadowStep(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget);
bool TerrainLightStep(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget);
bool TerrainBlendLoStep(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget);
bool TerrainBlendLoMips(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget);
bool TerrainTexturesFinishHigh(CTerrain* terrain, TerrainChunk* chunk, int64_t* budget);
bool TerrainTexturesFinishLow(CTerrain* terrain, TerrainChunk* chunk, int64_t* budget);
// Recomputes the light bytes of a tile rectangle (x1, y1 exclusive).
void TerrainIntensityUpdateRect(CTerrain* terrain, const TrnRect& tiles);
