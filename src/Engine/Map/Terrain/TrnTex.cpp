/*
 * Keeps the settings and shared resources that chunk texturing reads, and brings the chunks in
 * view up to date when a setting changes. The light setters store their value and ask for a light
 * rebuild of the active rectangle; alternate materials, display mode and overlay ask for a texture
 * rebuild instead. Shine values and light constants go to the graphics device as named material
 * constants. The shadow step is one stage of the texture task: it pays from a budget, fills the
 * set's single shadow image and moves the task to its next phase.
 */
#include "Engine/Map/Terrain/TrnTex.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnCodec.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTask.h"

namespace {

void CloseTexture(HGrTexture* texture) {
    HandleCloseOpt(HandleRecOf(*texture));
    *texture = nullptr;
}

// Clearing the pointer lets the same image be freed again without effect, so
// TerrainTexturesFreeWork can run more than once.
void FreeImage(ImgBits* bits) {
    if (*bits)
        GrImageFree(*bits);
    *bits = nullptr;
}

// Light parameters change the light maps of the chunks in view; with none in
// view (a terrain being made) there is nothing to refresh.
void RefreshLight(CTerrain* terrain) {
    if (!terrain->update.active.Empty())
        TerrainRefreshRect(terrain, terrain->update.active, TERRAIN_REBUILD_LIGHT);
}

// Texture and material changes rebuild the chunks' textures (flag 1, which
// also remodels high-detail chunks).
void RefreshTextures(CTerrain* terrain) {
    if (!terrain->update.active.Empty())
        TerrainRefreshRect(terrain, terrain->update.active, TERRAIN_REBUILD_HEIGHTS);
}

}  // namespace

// The assignment overwrites handles and pointers without releasing them, so a set that already
// owns resources must go through TerrainTexturesFree first. Without an interactive program only
// the tile store is set up, and the textures and lightWork stay null.
void TerrainTexturesInit(TerrainTextureSet* set) {
    *set = TerrainTextureSet();
    TerrainTileStoreInit(set);
    if (!PropIsInteractive())
        return;
    TerrainTexturesSetQuality(set, int32_t(TerrainPrefGet(MAP_PREF_TEX_QUALITY)));
    set->unlitTexture = GrBuildColorTexture(0x00000000u);
    set->lightWork    = static_cast<uint8_t*>(MEMALLOC(TRN_LIGHT_WORK_BYTES, 0));
}

void TerrainTexturesFree(TerrainTextureSet* set) {
    CloseTexture(&set->m_overlayTexture);
    CloseTexture(&set->unlitTexture);
    CloseTexture(&set->shineTexture);
    TerrainTileStoreFree(set);
    MemFree(set->lightWork);
    set->lightWork = nullptr;
    TerrainTexturesFreeWork(set);
}

// Lets go of the two working images only; the textures and lightWork stay, so the set keeps its
// settings and shared resources.
void TerrainTexturesFreeWork(TerrainTextureSet* set) {
    FreeImage(&set->m_lightMap);
    FreeImage(&set->tileStore.m_loResBuffer);
}

// Only records the choice and queues no rebuild. Quality 2 gives 0x180 and quality 3 gives 0x2180,
// which adds the bit 0x2000.
void TerrainTexturesSetQuality(TerrainTextureSet* set, int32_t quality) {
    set->quality    = quality;
    set->layerFlags = quality < 3 ? TRN_LAYER_FLAGS_LOW : TRN_LAYER_FLAGS_HIGH;
}

void TerrainTexturesSetAltMaterials(CTerrain* terrain, uint32_t enable) {
    // Reduced to 0 or 1 so that the comparison works for any nonzero argument: 5 while 1 is stored
    // counts as no change.
    enable = enable ? 1 : 0;
    if (enable == terrain->textures.altMaterials)
        return;
    // Flushed on both sides of the change, so that work queued under the old setting does not mix
    // with work for the new one.
    TerrainFlushTasks(terrain);
    terrain->textures.altMaterials = enable;
    RefreshTextures(terrain);
    TerrainFlushTasks(terrain);
}

void TerrainSetDisplayMode(CTerrain* terrain, uint32_t mode) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    // The mode comes from a command or an option: one the materials do not
    // know would reach their switch on the texture task.
    if (mode > 4) {
        LogMsg(LOG_ERROR, "Terrain display mode %u is not one of 0 to 4; kept %u\n", mode,
               terrain->textures.m_displayMode);
        return;
    }
    if (mode == terrain->textures.m_displayMode)
        return;
    TerrainFlushTasks(terrain);
    terrain->textures.m_displayMode = mode;
    RefreshTextures(terrain);
    TerrainFlushTasks(terrain);
}

void TerrainSetOverlayTexture(CTerrain* terrain, HGrTexture texture) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    HGrTexture& overlay = terrain->textures.m_overlayTexture;
    // The old reference is given up before the new one is taken, so the caller must hold a
    // reference of its own to the texture it passes. The refresh below also runs for null, since
    // the chunks' materials have to lose the overlay.
    CloseTexture(&overlay);
    if (texture)
        overlay = reinterpret_cast<HGrTexture>(HandleDuplicate(HandleRecOf(texture)));
    RefreshTextures(terrain);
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
    // A unit vector in the x-z plane; y stays 0, as TerrainIntensitySample requires. The default
    // angle 0.6981 gives about {0.766, 0, 0.6428}, matching the default direction, so angle and
    // direction must be changed together.
    terrain->textures.lightDirection = {std::cos(angle), 0.0f, std::sin(angle)};
    RefreshLight(terrain);
}

void TerrainTexturesSetShadeColor(CTerrain* terrain, uint16_t rgb565) {
    // The same colour goes into both 16-bit halves, the pair that TerrainLightEncode takes: 0x1234
    // becomes 0x12341234.
    terrain->textures.shadeColor = uint32_t(rgb565) | uint32_t(rgb565) << 16;
    RefreshLight(terrain);
}

void TerrainTexturesSetShine(CTerrain* terrain, const char16_t* name, float strength, float scale,
                             float normalScale, float height) {
    TerrainTextureSet* set = &terrain->textures;
    CloseTexture(&set->shineTexture);
    set->shineName        = name ? name : u"";
    set->shineStrength    = strength;
    set->shineScale       = scale;
    set->shineNormalScale = normalScale;
    set->shineHeight      = height;
    if (name)
        set->shineTexture = GrTextureCreateFromFile(name, 0);
    // The set has its values by now, so without a device only the upload of the constants is left
    // out.
    if (!GrDeviceIsCreated())
        return;
    // A scale or height of 0 turns its term off rather than dividing by 0.
    const float inverseScale = scale != 0.0f ? 1.0f / scale : 0.0f;
    // A height of 2 gives -0.25, just as a scale of 4 gives an inverse of 0.25.
    const float heightTerm   = height != 0.0f ? -1.0f / (2.0f * height) : 0.0f;
    const struct {
        const char* name;
        float       value[4];
    } constants[] = {
        {"trnShinyScale", {inverseScale, inverseScale, inverseScale, inverseScale}},
        {"trnShinyStrength", {strength, strength, strength, strength}},
        {"trnShinyHeight", {heightTerm, 0, 0, 0}},
        {"trnNScale", {normalScale, 0, 0, 0}},
        {"trnConst0", {1, 0, 0, 0}},
        {"trnShinyStep", {-0.472f, 17.857141f, -2.0f, 3.0f}},
    };
    for (const auto& c : constants)
        GrDeviceSetConstant(nullptr, GrMatConstGetId(c.name), c.value);
}

uint16_t TerrainShadeColorFromRgb(uint8_t r, uint8_t g, uint8_t b) {
    uint32_t c[3] = {r, g, b};
    // The shade never gets brighter than 0.15 of full.
    const float m = float(std::max({r, g, b})) / 255.0f;
    // One factor for all three channels keeps their proportions, and black skips the division by
    // m. For (255, 128, 0), m is 1 and the channels become 38, 19 and 0.
    if (m > 0.15f)
        for (uint32_t& v : c)
            v = uint32_t(std::lround(float(v) * (0.15f / m)));
    // Adding 128 before dividing by 255 rounds to the nearest step. Continuing with 38, 19 and 0:
    // red is 1306 / 255 = 5, green 1325 / 255 = 5 and blue 0, which packs to 0x28A0.
    return uint16_t((c[0] * 31 + 128) / 255 << 11 | (c[1] * 63 + 128) / 255 << 5 | (c[2] * 31 + 128) / 255);
}

void TerrainTexturesSetShadeColorRgb(CTerrain* terrain, uint8_t r, uint8_t g, uint8_t b) {
    TerrainTexturesSetShadeColor(terrain, TerrainShadeColorFromRgb(r, g, b));
}

void TerrainSetLightConstants(uint32_t diffuse, float diffuseIntensity, uint32_t ambient,
                              float ambientIntensity, const Vec3& lightDirection) {
    // The ids are looked up on the first call and kept for later ones.
    static const uint32_t ambientId = GrMatConstGetId("lightAmbient");
    static const uint32_t sumId     = GrMatConstGetId("lightDiffusePlusAmbient");
    auto channel = [](uint32_t c, uint32_t shift) { return float(c >> shift & 0xFF) / 255.0f; };
    float a[4] = {1, 1, 1, 1}, sum[4] = {1, 1, 1, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t shift = 16 - 8 * i;  // red, green, blue
        a[i]   = ambientIntensity * channel(ambient, shift);
        // Only z of the direction counts, the share of light that falls on level ground. The sum
        // is capped at 1 but the ambient part alone is not, and the fourth component of both stays
        // 1 whatever the colours' alpha.
        sum[i] = std::min(1.0f, a[i] + diffuseIntensity * lightDirection.z * channel(diffuse, shift));
    }
    GrDeviceSetConstant(nullptr, ambientId, a);
    GrDeviceSetConstant(nullptr, sumId, sum);
}

uint8_t TerrainTexturesDefaultLight(const TerrainTextureSet* set) {
    // Clamped at both ends before the conversion, as a value outside 0 to 255 would not fit the
    // byte. The default settings give 0.55 + 0.7 * 0.6428, about 0.99996, which rounds to 255.
    float level = std::min(1.0f, set->ambient + set->diffuse * set->lightDirection.z);
    return uint8_t(std::lround(std::max(0.0f, level) * 255.0f));
}

bool TerrainShadowStep(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget) {
    // A short budget leaves both budget and task untouched, so the same step can be tried again
    // later: 250 returns false and stays 250, while 1000 goes on with 700.
    if (*budget < TERRAIN_SHADOW_STEP_COST)
        return false;
    *budget -= TERRAIN_SHADOW_STEP_COST;
    ASSERTMSG(ChunkGet(&terrain->chunkMgr, task->chunk), "chunk");
    std::vector<uint8_t>& image = terrain->textures.shadowImage;
    image.resize(TRN_SHADOW_BYTES);
    if (!TerrainMapDecodeShadow(&terrain->mapMgr.shadows, task->chunk, terrain->gridDims.x, image.data())) {
        // The image is shared by all chunks, so after a failed decode it may hold bytes that are
        // not this chunk's shadow; zeros replace them. The task still moves on, so one bad entry
        // does not hold up the queue.
        std::fill(image.begin(), image.end(), uint8_t(0));
        LogMsg(LOG_ERROR, "Shadow decompression failure");
    }
    task->phase = 2;
    // The light step counts its progress in state from here, so it has to start at 0.
    task->state = 0;
    return true;
}

