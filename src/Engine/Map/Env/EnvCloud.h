// Low cloud layers under the sky: up to two flat discs at the cloud height of
// the records blended at the focus point, fading toward their rim and as the
// camera nears their height. A per-altitude alpha texture made from the
// terrain's heights hides a layer where mountains rise through it.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Env/EnvSelect.h"

struct CEnvironment;
struct CTerrain;
struct EnvRecord;

constexpr uint32_t ENV_CLOUD_ALPHA_SLOTS  = 5;
constexpr uint32_t ENV_CLOUD_MAX_LAYERS   = 2;
constexpr int32_t  ENV_CLOUD_KEY_INVALID  = -2;
constexpr float    ENV_CLOUD_DISC_RADIUS  = 28072.0f;
constexpr float    ENV_CLOUD_TEXTURE_SPAN = 56144.0f;  // world units of one texture unit
constexpr uint32_t ENV_CLOUD_RINGS        = 7;
constexpr uint32_t ENV_CLOUD_RING_VERTICES = 24;
constexpr uint32_t ENV_CLOUD_VERTICES     = 1 + ENV_CLOUD_RINGS * ENV_CLOUD_RING_VERTICES;  // 169
constexpr uint32_t ENV_CLOUD_INDICES      = 3 * 24 + (ENV_CLOUD_RINGS - 1) * 23 * 6;          // 900
constexpr float    ENV_CLOUD_FADE_DISTANCE = 500.0f;

using EnvCloudSelect = EnvSelect;

// One disc vertex, format 0x109.
struct EnvCloudVertex {
    float    x, y, z;
    uint32_t color;
    float    u, v;
};
static_assert(sizeof(EnvCloudVertex) == 24);

struct EnvCloudLayers {
    HGrTexture    alphaTextures[ENV_CLOUD_ALPHA_SLOTS] = {};
    float         alphaAltitudes[ENV_CLOUD_ALPHA_SLOTS] = {};
    int32_t       selectKey = ENV_CLOUD_KEY_INVALID;
    Vec2          scroll    = {0, 0};
    CEnvironment* owner     = nullptr;
    HGrGeoset     disc      = nullptr;
    HGrModel      models[ENV_CLOUD_MAX_LAYERS] = {};
    TArray<EnvCloudSelect> select{32};
    bool          hasAlpha[ENV_CLOUD_MAX_LAYERS] = {};
    EnvSelectBuilt built;  // the selection the models were built from
};

void EnvCloudInit(EnvCloudLayers* layers, CEnvironment* owner);
void EnvCloudFree(EnvCloudLayers* layers);
void EnvCloudBuildAllAlpha(EnvCloudLayers* layers, const CTerrain* terrain);
void EnvCloudAddWeight(EnvCloudLayers* layers, int32_t key, float weight);
void EnvCloudNormalize(EnvCloudLayers* layers, float total);
void EnvCloudUpdate(EnvCloudLayers* layers, float elapsed, const Vec3& wind);
void EnvCloudRender(EnvCloudLayers* layers, const Vec3& camera, TArray<HGrModel>* list);
void EnvCloudInvalidate(EnvCloudLayers* layers);

// The disc's vertices and indices.
void EnvCloudBuildDiscData(EnvCloudVertex vertices[ENV_CLOUD_VERTICES], uint16_t indices[ENV_CLOUD_INDICES]);
// The alpha image of the terrain against a layer at altitude A of the given
// thickness, converted to DXT5 (one level); *dims receives its size. Null for
// a terrain too small to give one texel.
ImgBits EnvCloudBuildAlphaImage(const CTerrain* terrain, float altitude, float thickness, Coord2u* dims);
// The packed selection key (-1 whenever the last entry is the base).
int32_t EnvCloudSelectKey(const EnvCloudLayers* layers);
// The alpha byte a selection entry draws with for a camera at height z
// (heights grow downward).
uint32_t EnvCloudFadeAlpha(float cameraZ, float altitude, float opacity, float weight);
