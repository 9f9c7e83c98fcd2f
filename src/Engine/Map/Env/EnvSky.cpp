/*
 * Builds the sky's models and turns the weighted selection of records into materials, blend
 * weights and scroll offsets. The first EnvSkyUpdate creates the models; each update trims the
 * selection, which must not be empty, picks materials when its keys differ from those built, and
 * sends the weights by built slot. EnvSkyRender then sets haze, scroll and inner-dome scale and
 * lists the models. When texture names are released, EnvSkyInvalidate must run before the next
 * update, because layer sets match names by pointer.
 */
#include "Engine/Map/Env/EnvSky.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Env/Env.h"

namespace {
#include "Engine/Map/Env/SkyBuiltin.inc"
}  // namespace

namespace {

constexpr float PI = 3.14159265358979f;

// Ring heights, radii and ramp coordinates: a wall from the ground up to R,
// dense near the horizon, closed by a flat roof whose rings halve inward.
constexpr float kRingH[ENV_SKY_RINGS] = {0, 0.03125f, 0.0625f, 0.125f, 0.25f, 1, 1, 1, 1, 1, 1};
constexpr float kRingR[ENV_SKY_RINGS] = {1, 1, 1, 1, 1, 1, 0.5f, 0.25f, 0.125f, 0.0625f, 0};
constexpr float kRingV[ENV_SKY_RINGS] = {1,      0.96875f, 0.9375f,   0.875f,    0.75f,   0.25f,
                                         0.125f, 0.0625f,  0.03125f,  0.015625f, 0.001953f};

}  // namespace

bool EnvSkyCacheNode::operator==(const THashKeyStr& key) const {
    return StrCmp(name, key.m_str) == 0;
}

void EnvSkyBuildDomeData(float R, EnvSkyVertex vertices[ENV_SKY_RINGS * ENV_SKY_RING_VERTICES],
                         uint16_t indices[(ENV_SKY_RINGS - 1) * (ENV_SKY_RING_VERTICES - 1) * 6]) {
    for (uint32_t k = 0; k < ENV_SKY_RINGS; ++k) {
        const float g     = (1 - kRingV[k]) * (1 - kRingV[k]) * 255;
        // Brightness grows with the square of the distance up the ramp: v 0.75 gives 0.0625 * 255
        // = 15.9, stored as 15. The lowest three rings come out below 1 and are raised to 1.
        const uint32_t grey = g < 1 ? 1 : uint32_t(g);
        for (uint32_t i = 0; i < ENV_SKY_RING_VERTICES; ++i) {
            // Divides by 23, not 24: the last vertex of a ring lies where the first does but has u
            // 0 instead of 1, so the texture closes without running backwards across a segment.
            const float   t = float(i) / 23, angle = 2 * PI * t;
            EnvSkyVertex& v = vertices[k * ENV_SKY_RING_VERTICES + i];
            v.x     = std::cos(angle) * R * kRingR[k];
            v.y     = std::sin(angle) * R * kRingR[k];
            // Up is negative z, so the wall rises towards -R.
            v.z     = -R * kRingH[k];
            v.color = 0xFF000000u | grey << 16 | grey << 8 | grey;
            v.u     = 1 - t;
            v.v     = kRingV[k];
        }
    }
    uint32_t n = 0;
    for (uint32_t k = 0; k + 1 < ENV_SKY_RINGS; ++k)
        for (uint32_t i = 0; i + 1 < ENV_SKY_RING_VERTICES; ++i) {
            // 24 is ENV_SKY_RING_VERTICES, the step to the same column on the next ring. The
            // largest index is 24 * 9 + 23 + 24 = 263, the last vertex.
            const uint16_t a = uint16_t(24 * k + i), b = uint16_t(24 * k + i + 1);
            const uint16_t tri[6] = {a, uint16_t(b + 24), b, a, uint16_t(a + 24), uint16_t(b + 24)};
            for (uint16_t x : tri)
                indices[n++] = x;
        }
}

void EnvSkyBuildSunQuadData(float a, float b, const Vec3& p, float radius, EnvSkyVertex vertices[4],
                            uint16_t indices[6]) {
    const Vec3 c = {p.x * radius, p.y * radius, p.z * radius};
    // u is horizontal, and w is perpendicular to both u and p and points up. For p = (1, 0, 0)
    // they are (0, -1, 0) and (0, 0, -1). p must not be vertical, as both would then have no
    // length.
    Vec3       u = {p.y, -p.x, 0};
    Vec3       w = {p.z * p.x, p.z * p.y, -(p.x * p.x + p.y * p.y)};
    MathNormalize3(&u);
    MathNormalize3(&w);
    const float corner[4][4] = {{-a, b, 0, 0}, {a, b, 1, 0}, {-a, -b, 0, 1}, {a, -b, 1, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
        const float s = corner[i][0], h = corner[i][1];
        vertices[i] = {c.x + s * u.x + h * w.x, c.y + s * u.y + h * w.y, c.z + s * u.z + h * w.z, 0xFFFFFFFF,
                       corner[i][2], corner[i][3]};
    }
    const uint16_t order[6] = {0, 1, 2, 2, 1, 3};
    std::copy(order, order + 6, indices);
}

void EnvSkyInit(EnvSky* sky) {
    sky->m_selectKey = ENV_SKY_KEY_INVALID;
    sky->m_hasLayer2 = true;
    sky->m_scroll1   = 0;
    // A quarter of a texture width ahead of the first layer, as EnvSkyRender divides the scroll by
    // 2 * PI.
    sky->m_scroll2   = PI / 2;
    sky->built       = {};
}

void EnvSkyAddWeight(EnvSky* sky, int32_t key, float weight) {
    EnvSelectAdd(&sky->m_selectArray, key, weight);
}

void EnvSkyNormalize(EnvSky* sky, float total) {
    EnvSelectNormalize(&sky->m_selectArray, total);
}

void EnvSkyInvalidate(EnvSky* sky) {
    sky->m_selectKey = ENV_SKY_KEY_INVALID;
    // With built empty, the next update chooses materials again even if the same keys are
    // selected.
    sky->built       = {};
    // Names may be released after this, and a new one pooled at a freed
    // address: no set may match by them again.
    for (EnvSky::LayerSet& set : sky->layerSets) {
        EnvCloseHandle(&set.outer);
        EnvCloseHandle(&set.inner);
        set = {};
    }
}

int32_t EnvSkySelectKey(const EnvSky* sky) {
    return EnvSelectPackKey(sky->m_selectArray);
}

void EnvSkyFree(EnvSky* sky) {
    EnvCloseHandle(&sky->m_outerDome);
    EnvCloseHandle(&sky->m_innerDome);
    EnvCloseHandle(&sky->m_sunModel);
    for (HGrMaterialProgram& p : sky->pixelPrograms)
        EnvCloseHandle(&p);
    for (HGrMaterialProgram& p : sky->vertexPrograms)
        EnvCloseHandle(&p);
    // Each node owns its copy of the name and one texture reference. It leaves the hash before the
    // name, its key, is freed.
    while (EnvSkyCacheNode* node = sky->m_textureCache.Head()) {
        sky->m_textureCache.HashRemove(node);
        EnvCloseHandle(&node->texture);
        MemFree(node->name);
        delete node;
    }
    EnvCloseHandle(&sky->m_placeHolderTexture);
    sky->m_selectArray.Clear();
    sky->m_created = false;
    // Releases the layer sets' own material references, which are separate from the domes'.
    EnvSkyInvalidate(sky);
}

// ---- Creation, layers and drawing -------------------------------------------------------

namespace {

constexpr uint32_t SKY_FVF          = 0x109;
constexpr uint32_t SKY_RENDER_GROUP = 4;
constexpr uint32_t SKY_INDICES      = (ENV_SKY_RINGS - 1) * (ENV_SKY_RING_VERTICES - 1) * 6;
constexpr uint32_t SKY_CONSTANTS    = 9;

const char* const kSkyConstantNames[SKY_CONSTANTS] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "skyCloudScroll1", "skyHazeScale",
    "skyCloudScroll2",   "grFogColor",        "skyBlendWeights0",  "skyBlendWeights1"};

// With no device the word is 0, which selects the texture-stage path.
uint32_t SkyCaps() {
    return GrDeviceIsCreated() ? uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) : 0;
}

void SetIdentityTransform(HGrModel model) {
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

// The geoset takes both arrays (flags 3), so they are copied to the heap.
HGrModel ModelOf(uint32_t vertexCount, const EnvSkyVertex* vertices, uint32_t indexCount, const uint16_t* indices,
                 HGrMaterial material) {
    void* ownVertices = MemDup(vertices, vertexCount * sizeof(EnvSkyVertex), 0, __FILE__, __LINE__);
    void* ownIndices  = MemDup(indices, indexCount * sizeof(uint16_t), 0, __FILE__, __LINE__);
    HGrGeoset   geoset   = GrGeosetCreate(vertexCount, SKY_FVF, ownVertices, indexCount,
                                          static_cast<const uint16_t*>(ownIndices),
                                          GR_GEOSET_OWN_INDICES | GR_GEOSET_OWN_VERTICES);
    HGrGeometry geometry = GrGeometryOf(geoset);
    HGrModel    model    = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // The model is left holding the geoset and the material. The material passed in is closed here
    // too, so callers hand theirs over and must not close it.
    HandleClose(HandleRecOf(geoset));
    HandleClose(HandleRecOf(material));
    GrModelSetRenderGroup(model, SKY_RENDER_GROUP);
    SetIdentityTransform(model);
    return model;
}

HGrModel DomeModel(float radius) {
    EnvSkyVertex vertices[ENV_SKY_RINGS * ENV_SKY_RING_VERTICES];
    uint16_t     indices[SKY_INDICES];
    EnvSkyBuildDomeData(radius, vertices, indices);
    // A plain colour material serves until UseLayers puts the selection's own on the dome.
    const ColorArgb clear = 0;
    return ModelOf(ENV_SKY_RINGS * ENV_SKY_RING_VERTICES, vertices, SKY_INDICES, indices,
                   GrBuildColorMaterial(&clear, 0, 0));
}

HGrMaterialProgram Program(uint32_t kind, const uint8_t* data, uint32_t size) {
    return GrMaterialProgramCreate(kind, size, data, SKY_CONSTANTS, kSkyConstantNames);
}

void SetConstant(uint32_t id, float x, float y, float z, float w) {
    if (!GrDeviceIsCreated())
        return;
    const float value[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, id, value);
}

// Replaces the sun model. It stays null when there is no texture or the size is 0, and
// EnvSkyRender then skips it.
void BuildSun(EnvSky* sky, const EnvSkyGroup& g, const Vec3& d) {
    if (sky->m_sunModel)
        GrModelClose(sky->m_sunModel);
    sky->m_sunModel = nullptr;
    if (!g.sunTexture || g.sunSize == 0)
        return;
    EnvSkyVertex   vertices[4];
    uint16_t       indices[6];
    // Half the edge of the square: a sunSize of 0.02 gives 500, so a quad 1000 wide.
    const float    half = g.sunSize * ENV_SKY_SUN_SCALE;
    // The direction is the way the light travels, so the sun stands opposite to it, at the dome's
    // radius.
    EnvSkyBuildSunQuadData(half, half, {-d.x, -d.y, -d.z}, sky->m_radius, vertices, indices);
    HGrTexture     texture = EnvSkyCacheLoad(sky, g.sunTexture);
    const uint32_t op = 7, layerFlags = 0x180;
    HGrMaterial    material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x1C0, 4);
    sky->m_sunModel         = ModelOf(4, vertices, 6, indices, material);
}

// Loads the colour ramps of the base and of the records that carry a sky, so that LayerTexture
// finds them in the cache later. Cloud layers are not loaded ahead.
void Preload(EnvSky* sky) {
    const CEnvironment* env = sky->m_env;
    if (!env)
        return;
    if (env->base.v.sky.skyTexture0)
        EnvSkyCacheLoad(sky, env->base.v.sky.skyTexture0);
    for (const EnvRecord* r : env->envArray)
        if ((r->flags & ENV_FLAG_SKY) && r->v.sky.skyTexture0)
            EnvSkyCacheLoad(sky, r->v.sky.skyTexture0);
}

// Returns a reference the caller has to close, be it a duplicate or a fresh load. A missing name
// or failed load yields the placeholder and sets the flag, by which MakeMaterial drops cloud
// stages. A file loaded here does not enter the cache.
HGrTexture LayerTexture(EnvSky* sky, const char16_t* name, bool cached, bool* placeholder) {
    *placeholder = false;
    if (name) {
        if (cached)
            if (EnvSkyCacheNode* node = sky->m_textureCache.HashFind(THashKeyStr{name}))
                return GrTextureDuplicate(node->texture);
        if (HGrTexture t = GrTextureCreateFromFile(name, 0))
            return t;
    }
    *placeholder = true;
    return GrTextureDuplicate(sky->m_placeHolderTexture);
}

// Makes the outer dome's material for one or two sets by the first of three ways that applies:
// built-in material data when programs run without the pair capability, a program material if the
// device validates it, otherwise texture stages.
HGrMaterial MakeMaterial(EnvSky* sky, uint32_t n, const HGrTexture ramps[], const HGrTexture clouds[],
                         const bool cloudMissing[]) {
    ASSERTMSG(n, "count");
    ASSERTMSG(ramps[0], "ramps[0]");
    HGrTexture textures[4];
    // Interleaved as ramp 0, cloud 0, ramp 1, cloud 1, the order in which the materials below take
    // them.
    for (uint32_t s = 0; s < n; ++s)
        textures[2 * s] = ramps[s], textures[2 * s + 1] = clouds[s];
    if (sky->m_useShaders) {
        if (!(sky->m_caps & ENV_SKY_CAP_PROGRAM_PAIR))
            return n == 1 ? GrMaterialCreateFromData(sizeof(kSkyOuterMaterial1), kSkyOuterMaterial1, 2, textures, 0,
                                                     nullptr, 0xC0)
                          : GrMaterialCreateFromData(sizeof(kSkyOuterMaterial2), kSkyOuterMaterial2, 4, textures, 0,
                                                     nullptr, 0xC0);
        const uint32_t count = 2 * n, frame = 0;
        const uint32_t flags[4] = {0x300, 0x300, 0x300, 0x300};
        HGrMaterial    m = GrMaterialCreateProgram(1, &sky->pixelPrograms[n - 1], &sky->vertexPrograms[1], &count,
                                                   textures, flags, nullptr, nullptr, &frame, 0xC0, 3);
        if (m && GrDeviceValidateMaterial(nullptr, m))
            return m;
        // A material the device refuses is closed and the stage versions below take over, though
        // m_useShaders stays set.
        if (m)
            HandleClose(HandleRecOf(m));
    }
    if (n == 1 && cloudMissing[0]) {
        const uint32_t op = 0, a = 0x300;
        return GrMaterialCreate(1, textures, &op, &a, nullptr, nullptr, 0x1C0, 3);
    }
    if (n == 1) {
        const uint32_t op[2] = {0, 7}, a[2] = {0x300, 0xB00};
        const int32_t  b[2]  = {0, 0};
        return GrMaterialCreate(2, textures, op, a, b, nullptr, 0x1C0, 3);
    }
    // One missing cloud still takes all four stages, with the placeholder in its place; when both
    // are missing the two ramps go alone.
    if (!cloudMissing[0] || !cloudMissing[1]) {
        const uint32_t op[4] = {0, 7, 7, 7}, a[4] = {0x300, 0xB00, 0x312, 0xB12};
        const int32_t  b[4] = {0, 0, 0, 0}, c[4] = {-1, 0, -1, 0};
        return GrMaterialCreate(4, textures, op, a, b, c, 0x1C0, 3);
    }
    const HGrTexture two[2] = {ramps[0], ramps[1]};
    const uint32_t   op[2] = {0, 7}, a[2] = {0x300, 0x312};
    const int32_t    b[2]  = {0, 0};
    return GrMaterialCreate(2, two, op, a, b, nullptr, 0x1C0, 3);
}

// The selection's texture names, set by set.
void SelectionNames(const EnvSky* sky, const CEnvironment* env, EnvSky::LayerSet* out) {
    const uint32_t n = sky->m_selectArray.Count();
    out->count       = n;
    // The full count is kept while names stop at the array's size. Unused names keep the null of a
    // fresh set, so SameNames can compare the whole array.
    for (uint32_t s = 0; s < n && s < ENV_SKY_MAX_LAYERS; ++s) {
        const EnvSkyGroup& g = EnvKeyValues(env, sky->m_selectArray[s].key).sky;
        out->names[s][0] = g.skyTexture0, out->names[s][1] = g.skyTexture1, out->names[s][2] = g.skyTexture2;
    }
}

bool SameNames(const EnvSky::LayerSet& a, const EnvSky::LayerSet& b) {
    // Compares pointers slot by slot, so the same two records in the other order do not match:
    // each slot is blended by its own weight.
    return a.count == b.count && std::memcmp(a.names, b.names, sizeof(a.names)) == 0;
}

// Makes the materials of the selection's set; the set keeps a reference to
// each beside the domes'.
void BuildLayers(EnvSky* sky, const CEnvironment* env, EnvSky::LayerSet* set) {
    const uint32_t n = sky->m_selectArray.Count();
    ASSERTMSG(n, "m_selectArray.Count()");
    ASSERTMSG(n <= ENV_SKY_MAX_LAYERS, "m_selectArray.Count() <= MAX_LAYERS");
    HGrTexture layers[3][ENV_SKY_MAX_LAYERS] = {};
    bool       missing[3][ENV_SKY_MAX_LAYERS] = {};
    set->hasLayer2 = false;
    for (uint32_t s = 0; s < n; ++s) {
        const EnvSkyGroup& g = EnvKeyValues(env, sky->m_selectArray[s].key).sky;
        const char16_t* names[3] = {g.skyTexture0, g.skyTexture1, g.skyTexture2};
        for (uint32_t j = 0; j < 3; ++j)
            layers[j][s] = LayerTexture(sky, names[j], j == 0, &missing[j][s]);
        // True as soon as one selected record names an inner cloud layer; otherwise EnvSkyRender
        // leaves the inner dome out.
        set->hasLayer2 = set->hasLayer2 || g.skyTexture2;
    }
    set->outer = MakeMaterial(sky, n, layers[0], layers[1], missing[1]);
    // The inner dome exists on the program path alone, so it has no stage version. Its sets have
    // one texture each, against two on the outer dome.
    if (sky->m_innerDome) {
        if (!(sky->m_caps & ENV_SKY_CAP_PROGRAM_PAIR)) {
            set->inner = n == 1 ? GrMaterialCreateFromData(sizeof(kSkyInnerMaterial1), kSkyInnerMaterial1, 1,
                                                           layers[2], 0, nullptr, 0x1C1)
                                : GrMaterialCreateFromData(sizeof(kSkyInnerMaterial2), kSkyInnerMaterial2, 2,
                                                           layers[2], 0, nullptr, 0x1C1);
        } else {
            const uint32_t flags[2] = {0x300, 0x300}, frame = 11;
            // The inner pixel programs sit at 2 and 3, so 1 + n picks the one for n sets.
            set->inner = GrMaterialCreateProgram(1, &sky->pixelPrograms[1 + n], &sky->vertexPrograms[0], &n,
                                                 layers[2], flags, nullptr, nullptr, &frame, 0x1C1, 7);
        }
    }
    // The materials hold their own references.
    for (auto& layer : layers)
        for (HGrTexture& t : layer)
            if (t)
                HandleClose(HandleRecOf(t));
}

// Puts the selection's materials on the domes: those drawn now when it
// names their textures, the previous ones when it names theirs, else new.
void UseLayers(EnvSky* sky, const CEnvironment* env) {
    EnvSky::LayerSet want;
    SelectionNames(sky, env, &want);
    EnvSky::LayerSet &now = sky->layerSets[0], &before = sky->layerSets[1];
    if (SameNames(want, now))
        return;
    if (before.count && SameNames(want, before)) {
        // Handles and names trade places, so stepping to and fro over one edge loads no texture
        // and makes no material.
        std::swap(now, before);
    } else {
        // Just two sets are kept. The older is closed, the drawn one moves to its place with its
        // references, and want, whose handles are null, clears the slot that BuildLayers fills.
        EnvCloseHandle(&before.outer);
        EnvCloseHandle(&before.inner);
        before = now;
        now    = want;
        BuildLayers(sky, env, &now);
    }
    GrModelSetMaterial(sky->m_outerDome, now.outer);
    if (sky->m_innerDome)
        GrModelSetMaterial(sky->m_innerDome, now.inner);
    sky->m_hasLayer2 = now.hasLayer2;
}

}  // namespace

// Returns the cache's own reference, which lasts until EnvSkyFree and which callers must not
// close.
HGrTexture EnvSkyCacheLoad(EnvSky* sky, const char16_t* name) {
    ASSERTMSG(sky->m_placeHolderTexture, "m_placeHolderTexture");
    if (EnvSkyCacheNode* node = sky->m_textureCache.HashFind(THashKeyStr{name}))
        return node->texture;
    EnvSkyCacheNode* node = new EnvSkyCacheNode;
    node->name            = StrDup(name);
    // Both paths load the file as it is: this build's devices take the
    // stored formats the fixed path converted to 5-6-5 for.
    node->texture = GrTextureCreateFromFile(name, 0);
    // A failed load is cached as the placeholder, so the file is not tried again.
    if (!node->texture)
        node->texture = GrTextureDuplicate(sky->m_placeHolderTexture);
    // Keyed by the node's copy, as the caller's name may be released while the node lives.
    sky->m_textureCache.HashAdd(node, THashKeyStr{node->name});
    return node->texture;
}

void EnvSkyCreate(EnvSky* sky, float radius, const EnvValues& block, const Vec3& sunDirection) {
    sky->m_radius  = radius;
    sky->m_created = true;
    const ColorArgb clear = 0;
    // Made before BuildSun and Preload, which load through the cache and need it there.
    sky->m_placeHolderTexture = GrBuildColorTexture(&clear);
    // Asking the device flushes its queues: the word is read once.
    const uint32_t caps = sky->m_caps = SkyCaps();
    sky->m_useShaders   = (caps & (ENV_SKY_CAP_PROGRAMS_A | ENV_SKY_CAP_PROGRAMS_B)) ==
                        (ENV_SKY_CAP_PROGRAMS_A | ENV_SKY_CAP_PROGRAMS_B);
    sky->m_outerDome = DomeModel(radius);
    if (sky->m_useShaders) {
        sky->m_innerDome        = DomeModel(radius);
        sky->pixelPrograms[0]   = Program(0, kSkyOuterPixel1, sizeof(kSkyOuterPixel1));
        sky->pixelPrograms[1]   = Program(0, kSkyOuterPixel2, sizeof(kSkyOuterPixel2));
        sky->pixelPrograms[2]   = Program(0, kSkyInnerPixel1, sizeof(kSkyInnerPixel1));
        sky->pixelPrograms[3]   = Program(0, kSkyInnerPixel2, sizeof(kSkyInnerPixel2));
        sky->vertexPrograms[0]  = Program(1, kSkyInnerVertex, sizeof(kSkyInnerVertex));
        sky->vertexPrograms[1]  = Program(1, kSkyOuterVertex, sizeof(kSkyOuterVertex));
        sky->hazeScaleId        = GrMatConstGetId("skyHazeScale");
        sky->blendWeightsId[0]  = GrMatConstGetId("skyBlendWeights0");
        sky->blendWeightsId[1]  = GrMatConstGetId("skyBlendWeights1");
        sky->cloudScrollId[0]   = GrMatConstGetId("skyCloudScroll1");
        sky->cloudScrollId[1]   = GrMatConstGetId("skyCloudScroll2");
    }
    BuildSun(sky, block.sky, sunDirection);
    Preload(sky);
}

void EnvSkyUpdate(EnvSky* sky, float elapsed, CEnvironment* env, const EnvValues& b) {
    // Created on first use, by when m_farDist must be set; it becomes the domes' radius.
    if (!sky->m_created) {
        ASSERTMSG(sky->m_farDist != 0, "m_farDist != 0");
        EnvSkyCreate(sky, sky->m_farDist, b, EnvLightGetDirection(&env->light));
    }
    const EnvValues& a = env->applied;
    // Textures are compared by pointer. The angle counts too, as the quad's corners are fixed in
    // the direction the sun had when it was built.
    if (b.sky.sunSize != a.sky.sunSize || b.sky.sunTexture != a.sky.sunTexture ||
        b.light.sunAngle != a.light.sunAngle)
        BuildSun(sky, b.sky, EnvLightGetDirection(&env->light));

    TArray<EnvSkySelect>& sel = sky->m_selectArray;
    ASSERTMSG(sel.Count(), "m_selectArray.Count()");
    EnvSelectTrim(&sel);
    // Packed, any selection ending with the base reads as the base alone:
    // the entries the layers were built from decide instead.
    if (!EnvSelectKeepBuilt(&sky->built, sel)) {
        // Regions that share the sky's textures share its materials too.
        UseLayers(sky, env);
        sky->m_selectKey = EnvSkySelectKey(sky);
    }
    // The weights go to the layers in the order they were built.
    if (sel.Count() == 2) {
        // When weights cross, sel is reordered but built is not: with built keys 4, 7 and sel
        // holding 7 at 0.6 and 4 at 0.4, w0 is 0.4.
        const float w0 = EnvSelectSlotWeight(sky->built, sel, 0), w1 = EnvSelectSlotWeight(sky->built, sel, 1);
        if (sky->m_useShaders) {
            SetConstant(sky->blendWeightsId[0], 0, 0, 0, w0);
            SetConstant(sky->blendWeightsId[1], 0, 0, 0, w1);
        } else {
            // The colour carries the second set's share in all four bytes: w0 0.75 gives 255 - 191
            // = 64, hence 0x40404040, and w0 1 gives 0.
            const uint32_t  byte  = 255 - uint32_t(std::floor(255 * w0));
            const ColorArgb color = byte * 0x01010101u;
            GrModelSetColor(sky->m_outerDome, &color);
        }
    }
    // Advances by the values in env->applied, not those of the incoming block. A skyScrollX of 32
    // adds 1 per unit of elapsed, so the texture comes round after 2 * PI units.
    sky->m_scroll1 += elapsed * a.sky.skyScrollX / 32;
    sky->m_scroll2 += elapsed * a.sky.skyScrollY / 32;
}

// Lists the models without taking references, so the list has to be used before an update or
// EnvSkyFree, which may close them.
void EnvSkyRender(EnvSky* sky, const EnvSkyGroup& g, TArray<HGrModel>* list) {
    if (!sky->m_created)
        return;
    if (sky->m_useShaders) {
        const float h = g.skyHazeHeight;
        // A height of 2 gives a scale of 0.25; a height of 0 gets a very large scale instead of a
        // division by zero.
        SetConstant(sky->hazeScaleId, h == 0 ? 1e8f : 1 / (h * h), -g.skyHazeShift, 0, 0);
    }
    // Turns the running scroll into a fraction of a texture width: PI gives 0.5, and 3 * PI gives
    // 0.5 again.
    const float f1 = std::fmod(sky->m_scroll1 / (2 * PI), 1.0f);
    if (sky->m_useShaders) {
        SetConstant(sky->cloudScrollId[0], f1, 0, 0, 0);
        if (sky->m_innerDome)
            SetConstant(sky->cloudScrollId[1], std::fmod(sky->m_scroll2 / (2 * PI), 1.0f), 0, 0, 0);
    } else {
        GrTransPush(GR_TRANSFORM_TEXTURE);
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        const Vec3 shift = {f1, 0, 0};
        GrTransTranslate(GR_TRANSFORM_TEXTURE, &shift);
        GrModelSetTextureTransform(sky->m_outerDome, 0);
        GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    }
    list->Add(sky->m_outerDome);
    if (sky->m_innerDome && sky->m_hasLayer2) {
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        // A layer scale of 0.5 gives 0.75 of the outer size. The cap at 0.95 holds the inner dome
        // to 0.975 at most, inside the outer one built with the same radius.
        GrTransScaleUniform(GR_TRANSFORM_WORLD, 0.5f + 0.5f * std::min(g.skyLayer2Scale, 0.95f));
        GrModelSetTransform(sky->m_innerDome, 0);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
        list->Add(sky->m_innerDome);
    }
    if (sky->m_sunModel)
        list->Add(sky->m_sunModel);
}
