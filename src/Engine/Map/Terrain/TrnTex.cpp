#include "Engine/Map/Terrain/TrnTex.h"

#include <algorithm>
#include <cmath>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTask.h"

void TerrainTexturesInit(TerrainTextureSet* set) {
    *set         = TerrainTextureSet();
    set->quality = int32_t(TerrainPrefGet(MAP_PREF_TEX_QUALITY));
}

void TerrainTexturesFree(TerrainTextureSet*) {}

void TerrainTexturesFreeWork(TerrainTextureSet*) {}

void TerrainTexturesSetQuality(TerrainTextureSet* set, int32_t quality) {
    set->quality = quality;
}

void TerrainTexturesSetAltMaterials(CTerrain* terrain, uint32_t enable) {
    terrain->textures.altMaterials = enable ? 1 : 0;
}

void TerrainTexturesSetTiles(CTerrain*, uint32_t, const void*) {}

void TerrainTexturesSetShadeColorRgb(CTerrain* terrain, uint8_t r, uint8_t g, uint8_t b) {
    uint32_t rgb565 = uint32_t(r >> 3) << 11 | uint32_t(g >> 2) << 5 | uint32_t(b >> 3);
    terrain->textures.shadeColor = rgb565 | rgb565 << 16;
}

uint8_t TerrainTexturesDefaultLight(const TerrainTextureSet* set) {
    float level = std::min(1.0f, set->ambient + set->diffuse * set->lightDirection.z);
    return uint8_t(std::lround(std::max(0.0f, level) * 255.0f));
}

void TerrainBuildCornerOrder(CTerrain* terrain, TerrainChunk* chunk) {
    terrain->textures.cornerOrderChunk = TrnCoord{chunk->x, chunk->y};
}

bool TerrainShadowStep(CTerrain*, ITerrain::TextureTask* task, int64_t*) {
    task->phase = 2;
    return true;
}

bool TerrainLightStep(CTerrain* terrain, ITerrain::TextureTask* task, int64_t*) {
    TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, task->chunk);
    task->phase         = chunk && chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL) ? 5 : 3;
    return true;
}

bool TerrainBlendLoStep(CTerrain*, ITerrain::TextureTask* task, int64_t*) {
    task->phase = 4;
    return true;
}

bool TerrainBlendLoMips(CTerrain*, ITerrain::TextureTask* task, int64_t*) {
    task->phase = 5;
    return true;
}

bool TerrainTexturesFinishHigh(CTerrain*, TerrainChunk*, int64_t*) {
    return true;
}

bool TerrainTexturesFinishLow(CTerrain*, TerrainChunk*, int64_t*) {
    return true;
}

void TerrainIntensityUpdateRect(CTerrain*, const TrnRect&) {}
