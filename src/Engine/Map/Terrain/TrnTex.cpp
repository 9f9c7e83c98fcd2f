#include "Engine/Map/Terrain/TrnTex.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnCodec.h"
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

namespace {

// Light parameters change the light maps of the chunks in view.
void RefreshLight(CTerrain* terrain) {
    TerrainRefreshRect(terrain, terrain->update.active, TERRAIN_REBUILD_LIGHT);
}

}  // namespace

void TerrainTexturesSetTiles(CTerrain* terrain, uint32_t count, const char16_t* const* names) {
    std::vector<std::u16string>& tiles = terrain->textures.tileNames;
    tiles.clear();
    for (uint32_t i = 0; i < count; ++i)
        tiles.emplace_back(names ? names[i] : TERRAIN_SOLID_TILE);
    if (tiles.empty())
        tiles.emplace_back(TERRAIN_SOLID_TILE);
}

void TerrainTexturesSetAmbient(CTerrain* terrain, float level) {
    terrain->textures.ambient = level;
    RefreshLight(terrain);
}

void TerrainTexturesSetDiffuse(CTerrain* terrain, float level) {
    terrain->textures.diffuse = level;
    RefreshLight(terrain);
}

void TerrainTexturesSetLightAngle(CTerrain* terrain, float angle) {
    terrain->textures.lightAngle     = angle;
    terrain->textures.lightDirection = {std::cos(angle), 0.0f, std::sin(angle)};
    RefreshLight(terrain);
}

void TerrainTexturesSetShadeColor(CTerrain* terrain, uint16_t rgb565) {
    terrain->textures.shadeColor = uint32_t(rgb565) | uint32_t(rgb565) << 16;
    RefreshLight(terrain);
}

void TerrainTexturesSetShine(CTerrain* terrain, const char16_t* name, float strength, float scale,
                             float normalScale, float height) {
    TerrainTextureSet* set = &terrain->textures;
    set->shineTexture      = name ? name : u"";
    set->shineStrength     = strength;
    set->shineScale        = scale;
    set->shineNormalScale  = normalScale;
    set->shineHeight       = height;
}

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

bool TerrainShadowStep(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget) {
    if (*budget < TERRAIN_SHADOW_STEP_COST)
        return false;
    *budget -= TERRAIN_SHADOW_STEP_COST;
    ASSERTMSG(ChunkGet(&terrain->chunkMgr, task->chunk), "chunk");
    std::vector<uint8_t>& image = terrain->textures.shadowImage;
    image.resize(TRN_SHADOW_BYTES);
    if (!TerrainMapDecodeShadow(&terrain->mapMgr.shadows, task->chunk, terrain->gridDims.x, image.data())) {
        std::fill(image.begin(), image.end(), uint8_t(0));
        LogMsg(LOG_ERROR, "Shadow decompression failure");
    }
    task->phase = 2;
    task->state = 0;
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

