// The sky of a map: an outer dome textured with a colour ramp and a cloud
// layer, an inner dome with a second cloud layer (programs only), and a sun
// billboard. Near a border it cross-fades the textures of up to two records
// by their blend weights. Two paths, chosen once: pixel and vertex programs
// with named constants, or texture stages with a model colour.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Map/Env/EnvSelect.h"

struct CEnvironment;
struct EnvValues;

struct EnvSkyGroup {
    float           skyLayer2Scale;
    float           skyHazeShift;
    float           skyHazeHeight;
    const char16_t* skyTexture0;  // the colour ramp
    const char16_t* skyTexture1;  // the outer cloud layer
    const char16_t* skyTexture2;  // the inner cloud layer
    float           skyScrollX, skyScrollY;
    float           sunSize;
    const char16_t* sunTexture;
};

constexpr uint32_t ENV_SKY_MAX_LAYERS   = 2;
constexpr int32_t  ENV_SKY_KEY_INVALID  = -2;
constexpr int32_t  ENV_SKY_KEY_BASE     = -1;
constexpr uint32_t ENV_SKY_RINGS        = 11;
constexpr uint32_t ENV_SKY_RING_VERTICES = 24;
constexpr float    ENV_SKY_SUN_SCALE    = 25000.0f;
// Device metric 19: both program bits choose the program path; the third
// lets the program materials be made from the program pair (else the
// built-in material files).
constexpr uint32_t ENV_SKY_CAP_PROGRAMS_A = 0x2000000;
constexpr uint32_t ENV_SKY_CAP_PROGRAMS_B = 0x8000;
constexpr uint32_t ENV_SKY_CAP_PROGRAM_PAIR = 0x200;

using EnvSkySelect = EnvSelect;

struct EnvSkyCacheNode {
    THashLink  link;
    char16_t*  name;
    HGrTexture texture;
    bool operator==(const THashKeyStr& key) const;
};

// One dome vertex, format 0x109.
struct EnvSkyVertex {
    float    x, y, z;
    uint32_t color;
    float    u, v;
};
static_assert(sizeof(EnvSkyVertex) == 24);

struct EnvSky {
    uint32_t      blendWeightsId[2] = {};
    int32_t       m_selectKey = ENV_SKY_KEY_INVALID;
    uint32_t      cloudScrollId[2] = {};
    bool          m_hasLayer2 = true;
    CEnvironment* m_env       = nullptr;
    float         m_radius    = 0;
    float         m_farDist   = 0;
    uint32_t      hazeScaleId = 0;
    bool          m_created   = false;
    HGrModel      m_outerDome = nullptr;
    HGrModel      m_innerDome = nullptr;
    HGrMaterialProgram pixelPrograms[4] = {};  // outer 1 set, outer 2 sets, inner 1, inner 2
    HGrTexture    m_placeHolderTexture = nullptr;
    THash<EnvSkyCacheNode, THashKeyStr> m_textureCache{offsetof(EnvSkyCacheNode, link), 1u << 10, 8};
    float         m_scroll1 = 0;
    float         m_scroll2 = 1.57079633f;
    TArray<EnvSkySelect> m_selectArray{32};
    HGrModel      m_sunModel   = nullptr;
    bool          m_useShaders = false;
    uint32_t      m_caps       = 0;  // the device's capability word at creation
    HGrMaterialProgram vertexPrograms[2] = {};  // inner, outer
    EnvSelectBuilt built;  // the selection the layers were built from
    // The domes' materials with the names they were made from, set by set
    // (pooled, so equal names are one pointer; a count of 0 for none): the
    // ones drawn now and the ones before them, which come back at once when
    // the focus steps back across a region's edge.
    struct LayerSet {
        uint32_t        count = 0;
        const char16_t* names[ENV_SKY_MAX_LAYERS][3] = {};
        HGrMaterial     outer = nullptr, inner = nullptr;
        bool            hasLayer2 = true;
    };
    LayerSet layerSets[2];  // drawn, previous
};

void EnvSkyInit(EnvSky* sky);
void EnvSkyFree(EnvSky* sky);
void EnvSkyCreate(EnvSky* sky, float radius, const EnvValues& block, const Vec3& sunDirection);
void EnvSkyAddWeight(EnvSky* sky, int32_t key, float weight);
void EnvSkyNormalize(EnvSky* sky, float total);
void EnvSkyUpdate(EnvSky* sky, float elapsed, CEnvironment* env, const EnvValues& block);
void EnvSkyRender(EnvSky* sky, const EnvSkyGroup& applied, TArray<HGrModel>* list);
void EnvSkyInvalidate(EnvSky* sky);
HGrTexture EnvSkyCacheLoad(EnvSky* sky, const char16_t* name);

// The dome's 264 vertices and 1380 indices for radius R.
void EnvSkyBuildDomeData(float radius, EnvSkyVertex vertices[ENV_SKY_RINGS * ENV_SKY_RING_VERTICES],
                         uint16_t indices[(ENV_SKY_RINGS - 1) * (ENV_SKY_RING_VERTICES - 1) * 6]);
// The sun quad's four corners (position, u, v) and six indices.
void EnvSkyBuildSunQuadData(float halfWidth, float halfHeight, const Vec3& direction, float radius,
                            EnvSkyVertex vertices[4], uint16_t indices[6]);
// The packed selection key the layers are built for (-1 whenever the last
// entry is the base).
int32_t EnvSkySelectKey(const EnvSky* sky);
