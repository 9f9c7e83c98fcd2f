// The water surface's drawing: generated textures, the disk, the materials
// of the five techniques, the per-frame animation and the reflection pass.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Os/OsFault.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrClipPlanes.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrStageTransform.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Water/MapWater.h"

namespace {
#include "Engine/Map/Water/WaterBuiltin.inc"
}  // namespace

namespace {

constexpr float    TWO_PI            = 6.2831855f;
constexpr uint32_t WATER_RENDER_GROUP = 7;
constexpr uint32_t WATER_SORT_ORDER  = 5;
constexpr uint32_t WATER_CAP_MATERIAL_PROGRAMS = 0x200;  // device metric 19: program materials
constexpr uint32_t WATER_PROGRAM_CONSTANTS     = 25;

// These values index both constantIds and kWaterConstantNames, so the enum and the name table must
// keep the same order.
enum WaterConstant : uint32_t { CONST_ABSORPTION, CONST_FRESNEL, CONST_PATTERN, CONST_SPECULAR };
// The programs' constants in register order, c0 to c24.
const char* const kWaterProgramConstants[WATER_PROGRAM_CONSTANTS] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldViewT0",
    "grWorldViewT1",     "grWorldViewT2",     "grZhot",            "grTexTrans0T0",     "grTexTrans0T1",
    "grTexTrans1T0",     "grTexTrans1T1",     "grTexTrans1T2",     "grTexTrans3T0",     "grTexTrans3T1",
    "grWorldT0",         "grWorldT1",         "grWorldT2",         "grCamera",          "waterFresnel",
    "waterPattern",      "waterAbsorption",   "grFogColor",        "grOne",             "waterSpecularColor"};
const char* const kWaterConstantNames[WATER_CONSTANTS] = {"waterAbsorption", "waterFresnel", "waterPattern",
                                                          "waterSpecularColor"};

// Which resources a technique keeps: reflection, colour, noise, perturbation,
// fresnel, specular.
struct TechniqueInfo {
    bool reflection, color, noise, perturbation, fresnel, specular;
};
// The row is the technique's number. BuildAll closes what a row marks false; the reflection column
// also decides whether SetUp checks the target and whether the caller is asked for a reflection.
// The pattern texture has no column because each technique uses it.
constexpr TechniqueInfo s_waterTechniqueInfo[WATER_TECHNIQUES] = {
    {false, false, false, false, false, false}, {true, true, true, false, false, false},
    {true, true, false, true, false, false},    {true, false, false, true, true, false},
    {true, false, false, true, true, true},
};
// Per technique: the layer scroll, reflection projection, pattern and
// specular spot transforms.
constexpr bool s_waterTechniqueTransforms[WATER_TECHNIQUES][4] = {
    {true, false, false, false}, {true, true, true, false}, {true, true, true, false},
    {true, true, true, false},   {true, true, true, true},
};
// Techniques marked true read their settings from device constants, which Apply sets each visible
// frame.
constexpr bool s_waterTechniqueConstants[WATER_TECHNIQUES] = {false, false, false, true, true};

// The animation all surfaces share; it runs on across maps.
struct WaterShared {
    // offset0 scrolls layer 0 and offset1 scrolls layer 2 the opposite way. layerClock stays
    // within 0 to 32 and picks the noise layer, layerShown is the layer last given to a model, and
    // phases are the angles of the three waves behind the water height.
    float    offset0[2]  = {};
    float    offset1[2]  = {};
    float    layerClock  = 0;
    uint32_t layerShown  = 0;
    float    phases[3]   = {};
};
WaterShared s_shared;
// Radians per unit of elapsed time: the three waves repeat after about 22, 6.7 and 2.7 units.
constexpr float kWaveFrequency[3] = {0.28611958f, 0.93360853f, 2.3271058f};

// Closes a handle if there is one and nulls it, so a closed member reads as not built and can be
// closed again.
template <class H>
void Close(H* handle) {
    if (*handle)
        HandleClose(HandleRecOf(*handle));
    *handle = nullptr;
}

void CloseModel(CMapWater* w) {
    if (w->m_model)
        GrModelClose(w->m_model);
    w->m_model       = nullptr;
    // These flags record what this particular model was last given. Left set, they would make
    // Apply skip the projection and stage transforms on the next model.
    w->projectionSet = w->stageSet = false;
}

void CloseMaterials(CMapWater* w) {
    for (HGrMaterial& m : w->m_material)
        Close(&m);
}

// Every texture but the reflection target.
void CloseTextures(CMapWater* w) {
    Close(&w->colorTexture);
    Close(&w->m_textureFresnel);
    for (HGrTexture& t : w->m_textureNoise)
        Close(&t);
    Close(&w->m_texturePattern);
    Close(&w->m_texturePerturbation);
    Close(&w->m_textureSpecular);
}

// Returns the object to its unbuilt state but keeps the reflection target and the programs, which
// a rebuild can use again. WATER_TECHNIQUES is one past the last technique and marks the object as
// unbuilt.
void Unbuild(CMapWater* w) {
    CloseModel(w);
    w->m_technique = WATER_TECHNIQUES;
    CloseMaterials(w);
    CloseTextures(w);
}

uint32_t Metric(uint32_t metric) {
    return uint32_t(GrDeviceGetMetric(nullptr, metric));
}

// ---- Generated textures -----------------------------------------------------------------

MapWaterChain Chain(uint32_t width, uint32_t height, uint32_t bytesPerTexel) {
    MapWaterChain c;
    c.width = width, c.height = height, c.bytesPerTexel = bytesPerTexel;
    // Stops at a width of 1, with the height held at 1 once it gets there. 256 x 4 gives nine
    // levels: 256 x 4, 128 x 2, 64 x 1 and so on down to 1 x 1.
    for (uint32_t w = width, h = height;; w = std::max(w / 2, 1u), h = std::max(h / 2, 1u)) {
        c.levels.emplace_back(size_t(w) * h * bytesPerTexel);
        if (w == 1)
            break;
    }
    return c;
}

// Matches the sides Chain allocates: a side of 4 at level 3 shifts to 0 and is raised to 1.
uint32_t LevelSide(uint32_t side, uint32_t level) {
    return std::max(side >> level, 1u);
}

// The level pointers are borrowed from the chain and no ownership flag is passed, so the chain's
// vectors still free the texels. The cast only fits the parameter's type.
HGrTexture TextureOf(const MapWaterChain& c, EGrFormat format) {
    std::vector<uint8_t*> bits;
    for (const auto& level : c.levels)
        bits.push_back(const_cast<uint8_t*>(level.data()));
    return GrTextureCreate(bits.data(), format, Coord2u{c.width, c.height}, uint32_t(bits.size()),
                           GR_TEXTURE_FORCE_MIP_LEVELS);
}

// The modification flag is needed because RefreshColorTexture later copies new colours into a
// texture made here.
HGrTexture ColorTexture(uint32_t argb) {
    const ColorArgb color = argb;
    return GrBuildColorTextureEx(&color, GR_TEXTURE_ENABLE_MODIFICATION);
}

uint32_t ColorWord(const uint8_t bgra[4]) {
    // Packs B, G, R, A bytes into an ARGB word: {0xD0, 0xB0, 0x80, 0xC0} becomes 0xC080B0D0.
    return uint32_t(bgra[0]) | uint32_t(bgra[1]) << 8 | uint32_t(bgra[2]) << 16 | uint32_t(bgra[3]) << 24;
}

void RefreshColorTexture(CMapWater* w) {
    HGrTexture fresh = ColorTexture(ColorWord(w->color));
    if (!w->colorTexture) {
        w->colorTexture = fresh;
        return;
    }
    // The new colour is copied into the existing texture instead of replacing the handle, because
    // materials already built refer to that texture.
    GrTextureBltFull(w->colorTexture, Coord2u{0, 0}, fresh, 0);
    Close(&fresh);
}

// ---- Reflection target ------------------------------------------------------------------

// True when the target changed.
bool CheckReflectionTarget(CMapWater* w) {
    // The metric queries would flush the state queued since the last frame
    // (the fog the environment sets): ask only when a metric may differ.
    const uint32_t stamp = GrDeviceGetMetricStamp();
    // Quality is compared as well as the stamp, since it changes the size without any device
    // metric changing.
    if (w->reflectionStamp && w->reflectionStamp == stamp && w->reflectionStampQuality == w->m_reflectQuality)
        return false;
    uint32_t width, height;
    MapWaterReflectionSize(w, Metric(GR_METRIC_WIDTH), Metric(GR_METRIC_HEIGHT), Metric(GR_METRIC_VIDEO_MEMORY),
                           &width, &height);
    // Recorded after the size is worked out, because MapWaterReflectionSize may lower the quality;
    // noting the earlier value would bring the metric queries back on the next frame.
    w->reflectionStamp        = stamp;
    w->reflectionStampQuality = w->m_reflectQuality;
    // An unchanged size keeps the target, and with it the materials that refer to it.
    if (w->reflectionTarget && w->reflectionSize[0] == width && w->reflectionSize[1] == height)
        return false;
    Close(&w->reflectionTarget);
    w->reflectionSize[0] = width;
    w->reflectionSize[1] = height;
    // A size of 0 x 0 leaves the target null, and MapWaterRenderReflection then draws nothing.
    if (width && height) {
        w->reflectionTarget = GrTextureCreateRenderTarget(Coord2u{width, height}, false);
        GrDevicePreloadTextures(nullptr, 1, &w->reflectionTarget);
    }
    return true;
}

// ---- Materials --------------------------------------------------------------------------

HGrMaterial PatternMaterial(CMapWater* w) {
    const uint32_t op = 8, flags = 0xE12;
    const int32_t  array = -1, transform = 0;
    return GrMaterialCreate(1, &w->m_texturePattern, &op, &flags, &array, &transform, 0, WATER_SORT_ORDER);
}

// Two passes of two stages: reflection and colour, then pattern and noise. The 32 layer materials
// differ only in their noise texture, so changing the material animates the surface. The transform
// indices match the layers Apply fills: 0 scroll, 1 reflection, 2 pattern.
HGrMaterial LayerMaterial(CMapWater* w, uint32_t layer) {
    const uint32_t   bufferOp[2] = {7, 7}, stageCount[2] = {2, 2};
    const HGrTexture textures[4] = {w->reflectionTarget, w->colorTexture, w->m_texturePattern,
                                    w->m_textureNoise[layer]};
    const uint32_t   argMask[4] = {9, 3, 0x109, 9}, colorOp[4] = {0, 0xD, 0xD, 0xE}, alphaOp[4] = {};
    const uint32_t   flags[4]   = {0x1980, 0x600, 0xE00, 0xE00};
    const int32_t    array[4] = {-1, -2, -1, -1}, transform[4] = {1, -1, 2, 0};
    return GrMaterialCreatePasses(2, bufferOp, stageCount, 4, textures, argMask, colorOp, alphaOp, flags, array,
                                  transform, 0, WATER_SORT_ORDER);
}

// Passes of three and two stages, each opening with the perturbation texture: the first goes on to
// reflection and colour, the second to the pattern.
HGrMaterial BumpMaterial(CMapWater* w) {
    const uint32_t   bufferOp[2] = {7, 7}, stageCount[2] = {3, 2};
    const HGrTexture textures[5] = {w->m_texturePerturbation, w->reflectionTarget, w->colorTexture,
                                    w->m_texturePerturbation, w->m_texturePattern};
    const uint32_t   argMask[5] = {9, 9, 3, 1, 0x303}, colorOp[5] = {0x17, 0, 0xD, 0x17, 0xD};
    const uint32_t   alphaOp[5] = {0x10, 0, 0, 0x10, 0xD}, flags[5] = {0xE00, 0x1980, 0x600, 0xE00, 0xE00};
    const int32_t    array[5] = {-1, -1, -2, -1, -1}, transform[5] = {0, 1, -1, 0, 2};
    return GrMaterialCreatePasses(2, bufferOp, stageCount, 5, textures, argMask, colorOp, alphaOp, flags, array,
                                  transform, 0, WATER_SORT_ORDER);
}

HGrMaterial ProgramMaterial(CMapWater* w, uint32_t passes) {
    // Without this capability the material comes from built-in data, and the number of passes
    // asked for plays no part.
    if (!(Metric(GR_METRIC_CAPS) & WATER_CAP_MATERIAL_PROGRAMS)) {
        // The built-in material names transforms 0 to 2 of the model.
        const HGrTexture textures[4]  = {w->m_texturePerturbation, w->reflectionTarget, w->m_textureFresnel,
                                         w->m_texturePattern};
        const uint32_t   transforms[3] = {0, 1, 2};
        return GrMaterialCreateFromData(sizeof(kWaterMaterial), kWaterMaterial, 4, textures, 3, transforms, 1);
    }
    // The first pass owns the first four textures and the second the remaining three, so the
    // arrays below are laid out pass by pass.
    const uint32_t   textureCount[2] = {4, 3};
    const HGrTexture textures[7] = {w->m_texturePerturbation, w->reflectionTarget, w->m_textureFresnel,
                                    w->m_texturePattern,      w->m_texturePerturbation, w->m_textureSpecular,
                                    w->m_textureFresnel};
    const uint32_t   flags[7] = {0xE00, 0x801980, 0x180, 0x800E00, 0xE00, 0x801980, 0x180};
    // Per texture: the layer scroll, the reflection projection, none, the
    // pattern; pass 2 the layer scroll and the specular spot.
    const int32_t    array[7] = {-1, -1, -1, -1, -1, -1, -1}, transform[7] = {0, 1, -1, 2, 0, 3, -1};
    const uint32_t   frameBlend[2] = {0xB, 3};
    return GrMaterialCreateProgram(passes, w->pixelPrograms, w->vertexPrograms, textureCount, textures, flags, array,
                                   transform, frameBlend, 1, WATER_SORT_ORDER);
}

// The material(s) of a technique into m_material.
void BuildMaterials(CMapWater* w, uint32_t technique) {
    // Builds for a technique already settled on, without validating: technique 0 as the last
    // resort, or the current one again after its reflection target changed.
    CloseMaterials(w);
    switch (technique) {
        case 0: w->m_material[0] = PatternMaterial(w); break;
        case 1:
            for (uint32_t layer = 0; layer < WATER_NOISE_LAYERS; ++layer)
                w->m_material[layer] = LayerMaterial(w, layer);
            break;
        case 2: w->m_material[0] = BumpMaterial(w); break;
        case 3: w->m_material[0] = ProgramMaterial(w, 1); break;
        case 4: w->m_material[0] = ProgramMaterial(w, 2); break;
        default: FATAL("No valid case for switch variable 'm_technique'");
    }
}

// Builds and validates technique t's first material; true when it is kept.
bool TryTechnique(CMapWater* w, uint32_t t) {
    // Technique 1 is judged by its first layer's material; the other 31 are created only after
    // that one passes. A refusal clears techniqueAllowed[t] for the object's life, which also
    // keeps SetUp from rebuilding every frame in pursuit of a technique the device has turned
    // down.
    if (!w->techniqueAllowed[t])
        return false;
    CloseMaterials(w);
    HGrMaterial m = t == 1 ? LayerMaterial(w, 0) : t == 2 ? BumpMaterial(w) : ProgramMaterial(w, t == 4 ? 2 : 1);
    if (m && GrDeviceValidateMaterial(nullptr, m)) {
        w->m_material[0] = m;
        if (t == 1)
            for (uint32_t layer = 1; layer < WATER_NOISE_LAYERS; ++layer)
                w->m_material[layer] = LayerMaterial(w, layer);
        return true;
    }
    Close(&m);
    w->techniqueAllowed[t] = 0;
    return false;
}

void BuildModel(CMapWater* w) {
    CloseModel(w);
    // The geoset takes over both arrays through its ownership flags, so nothing here frees them.
    auto* vertices = static_cast<MapWaterVertex*>(
        MemAlloc(WATER_DISK_VERTICES * sizeof(MapWaterVertex), 0, __FILE__, __LINE__));
    auto* indices = static_cast<uint16_t*>(MemAlloc(WATER_DISK_INDICES * sizeof(uint16_t), 0, __FILE__, __LINE__));
    MapWaterBuildDiskData(w->radius, vertices, indices);
    HGrGeoset   geoset   = GrGeosetCreate(WATER_DISK_VERTICES, GR_FVF_POSITION | GR_FVF_NORMAL, vertices,
                                          WATER_DISK_INDICES, indices, GR_GEOSET_OWN_INDICES | GR_GEOSET_OWN_VERTICES);
    HGrGeometry geometry = GrGeometryOf(geoset);
    // The model starts on material 0, the one slot that each technique fills.
    w->m_model           = GrModelCreate(1, &geometry, &w->m_material[0], nullptr, nullptr);
    GrModelSetRenderGroup(w->m_model, WATER_RENDER_GROUP);
    Close(&geoset);
}

// An empty name and a file that does not load end the same way, in a plain texture of the given
// colour.
HGrTexture NamedOrColor(const TArray<char16_t>& name, uint32_t argb) {
    if (name.Count() && name[0])
        if (HGrTexture t = GrTextureCreateFromFile(name.Ptr(), 0))
            return t;
    return ColorTexture(argb);
}

// Kind 0 is used for the pixel programs and 1 for the vertex programs; all four are given the same
// 25 constant names.
HGrMaterialProgram Program(uint32_t kind, const uint8_t* data, uint32_t size) {
    return GrMaterialProgramCreate(kind, size, data, WATER_PROGRAM_CONSTANTS, kWaterProgramConstants);
}

// Expects an unbuilt object, as the assertions check. Everything a technique might need is made
// first, because trying one means building a real material from these textures. Once a technique
// is chosen, what it does not use is closed again and the model is built.
void BuildAll(CMapWater* w, uint32_t wanted) {
    RefreshColorTexture(w);
    ASSERTMSG(!w->m_textureFresnel, "!m_textureFresnel");
    w->m_textureFresnel = TextureOf(MapWaterBuildFresnel(), GR_FORMAT_A_8);
    // A first character of NUL marks the empty list from MapWaterCreate; otherwise the list holds
    // one name for each layer.
    const bool named    = w->noiseNames.Count() && w->noiseNames[0];
    const char16_t* name = w->noiseNames.Ptr();
    for (uint32_t layer = 0; layer < WATER_NOISE_LAYERS; ++layer) {
        ASSERTMSG(!w->m_textureNoise[layer], "!m_textureNoise[layer]");
        if (named) {
            ASSERTMSG(name[0], "currFilename[0]");
            w->m_textureNoise[layer] = GrTextureCreateFromFile(name, 0);
            // Steps over the name and its NUL to the start of the next one.
            name += std::char_traits<char16_t>::length(name) + 1;
        }
        // Covers both an unnamed layer and a file that failed to load, so each layer ends up with
        // a texture request of some kind.
        if (!w->m_textureNoise[layer])
            w->m_textureNoise[layer] = ColorTexture(0xFF808080);
    }
    ASSERTMSG(!w->m_texturePattern, "!m_texturePattern");
    w->m_texturePattern = NamedOrColor(w->patternName, 0xFF000000);
    ASSERTMSG(!w->m_texturePerturbation, "!m_texturePerturbation");
    if (w->perturbationName.Count() && w->perturbationName[0])
        w->m_texturePerturbation = GrTextureCreateFromFile(w->perturbationName.Ptr(), 0);
    if (!w->m_texturePerturbation)
        w->m_texturePerturbation = TextureOf(MapWaterBuildPerturbation(), GR_FORMAT_VU_88);
    // Must come before the materials, which take the target's handle. The result does not matter
    // here because no material exists yet.
    CheckReflectionTarget(w);
    ASSERTMSG(!w->m_textureSpecular, "!m_textureSpecular");
    w->m_textureSpecular = TextureOf(MapWaterBuildSpecular(), GR_FORMAT_L_8);
    // The programs outlive an ordinary unbuild, so they are made once; the first pixel program
    // stands for all four.
    if (!w->pixelPrograms[0]) {
        w->pixelPrograms[0]  = Program(0, kWaterPixel1, sizeof(kWaterPixel1));
        w->pixelPrograms[1]  = Program(0, kWaterPixel2, sizeof(kWaterPixel2));
        w->vertexPrograms[0] = Program(1, kWaterVertex1, sizeof(kWaterVertex1));
        w->vertexPrograms[1] = Program(1, kWaterVertex2, sizeof(kWaterVertex2));
    }
    // Applied before the trials, so that techniques the capability word rules out are skipped
    // without building a material.
    MapWaterApplyCaps(w, Metric(GR_METRIC_CAPS));
    uint32_t chosen = WATER_TECHNIQUES;
    // Tries the wanted technique first and then simpler ones: a wish for 3 skips 4, then tries 3,
    // 2 and 1 until one validates.
    for (uint32_t t = 4; t >= 1 && chosen == WATER_TECHNIQUES; --t)
        if (wanted >= t && TryTechnique(w, t))
            chosen = t;
    // Technique 0 is taken without validation, so the build ends with a technique chosen.
    if (chosen == WATER_TECHNIQUES) {
        chosen = 0;
        BuildMaterials(w, 0);
    }
    w->m_technique         = chosen;
    const TechniqueInfo& k = s_waterTechniqueInfo[chosen];
    // Clearing the stamp makes a later build ask for the size again; otherwise
    // CheckReflectionTarget could return early with no target.
    if (!k.reflection)
        Close(&w->reflectionTarget), w->reflectionSize[0] = w->reflectionSize[1] = 0, w->reflectionStamp = 0;
    if (!k.color)
        Close(&w->colorTexture);
    if (!k.noise)
        for (HGrTexture& t : w->m_textureNoise)
            Close(&t);
    if (!k.perturbation)
        Close(&w->m_texturePerturbation);
    if (!k.fresnel)
        Close(&w->m_textureFresnel);
    if (!k.specular)
        Close(&w->m_textureSpecular);
    BuildModel(w);
}

void SetUp(CMapWater* w, const MapWaterParams& p) {
    const uint32_t wanted = MapWaterWantedTechnique(p);
    // Rebuilds for a new radius, which is baked into the disk, or for a different technique that
    // is still allowed. If 4 was refused and 3 chosen, techniqueAllowed[4] is 0, so wanting 4
    // every frame does not rebuild every frame.
    if ((wanted != w->m_technique && wanted < WATER_TECHNIQUES && w->techniqueAllowed[wanted]) ||
        p.radius != w->radius) {
        Unbuild(w);
        w->radius = p.radius;
    }
    if (w->m_model) {
        // With a model in place, only a changed reflection target calls for more work. The
        // materials hold the old target, so they are remade, and the model after them because it
        // was created with one of them.
        if (!s_waterTechniqueInfo[w->m_technique].reflection || !CheckReflectionTarget(w))
            return;
        BuildMaterials(w, w->m_technique);
        BuildModel(w);
        return;
    }
    BuildAll(w, wanted);
}

// ---- Per-frame application ----------------------------------------------------------------

const Rect kUnit = {0, 0, 1, 1};

void SetConstant(CMapWater* w, uint32_t which, float x, float y, float z, float a) {
    // The id is looked up by name once and kept; 0 means not looked up yet.
    if (!w->constantIds[which])
        w->constantIds[which] = GrMatConstGetId(kWaterConstantNames[which]);
    const float value[4] = {x, y, z, a};
    GrDeviceSetConstant(nullptr, w->constantIds[which], value);
}

// The stage stack's bump scale as the stage transforms of a technique.
void SetStageTransforms(CMapWater* w, float bumpScale) {
    // The model keeps its stage transforms, so an unchanged bump scale needs no work. CloseModel
    // clears stageSet to force this again for a new model.
    if (w->stageSet && w->stageBumpScale == bumpScale)
        return;
    w->stageSet       = true;
    w->stageBumpScale = bumpScale;
    GrTransPush(GR_TRANSFORM_TEXTURE2);
    // Set, not scaled: a bump scale of 0 (or below) from the environment is
    // a flat or turned perturbation, not a degenerate transform.
    GrMatrix stage;
    GrMatrixIdentity(&stage);
    stage.m[0][0] = stage.m[1][1] = bumpScale * 0.04f;
    stage.flags   = GR_MATRIX_SCALE;
    GrTransSetMatrix(GR_TRANSFORM_TEXTURE2, &stage);
    // Which stages take the bump scale depends on the technique's material; techniques 0 and 1
    // have none.
    switch (w->m_technique) {
        case 2: GrModelSetStageTransform(w->m_model, 2); break;
        case 3:
            GrModelSetStageTransform(w->m_model, 1);
            GrModelSetStageTransform(w->m_model, 0);
            break;
        case 4:
            GrModelSetStageTransform(w->m_model, 1);
            GrModelSetStageTransform(w->m_model, 0);
            GrModelSetStageTransform(w->m_model, 3);
            break;
        default: break;
    }
    GrTransPop(GR_TRANSFORM_TEXTURE2, 1);
}

const GrMatrix& InverseView(CMapWater* w) {
    const GrMatrix& view = *GrTransGetMatrix(GR_TRANSFORM_VIEW);
    // Flags and elements are compared bit by bit, so any change in the view recomputes the
    // inverse. The returned reference points at the object's own copy, which stays valid until the
    // next call with another view.
    if (!w->inverseViewSet || view.flags != w->viewSeen.flags ||
        std::memcmp(view.m, w->viewSeen.m, sizeof(view.m)) != 0) {
        w->inverseViewSet = true;
        w->viewSeen = w->inverseView = view;
        GrMatrixInvertFast(&w->inverseView);
    }
    return w->inverseView;
}

// A scrolling layer's transform: what the stack makes from identity, a
// translation by the offset (none: 0), a uniform scale and the inverse view,
// written out (the first three leave only the scale and the offset) with the
// view inverted once while it holds, and given to the model's layer whole
// rather than through the texture stack.
void SetScrollLayer(CMapWater* w, uint32_t layer, const GrMatrix& inverse, const float* offset, float scale) {
    GrMatrix m;
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            m.m[r][c] = scale * inverse.m[r][c];
    // Added after the scaling, so the offset is in texture units and keeps its speed whatever the
    // layer's scale.
    if (offset)
        m.m[0][3] += offset[0], m.m[1][3] += offset[1];
    m.flags = GR_MATRIX_SCALE | inverse.flags;
    GrModelSetLayerMatrix(w->m_model, layer, m);
}

// The reflection projection follows the projection's slopes alone, which
// seldom change: true when the model already has it for these; else notes them.
bool SameProjection(CMapWater* w, const float q[2]) {
    // The comparison is exact. On false the new slopes are already recorded, so the caller must go
    // on to set the layer or the model would keep its old projection.
    if (w->projectionSet && q[0] == w->projectionSlopes[0] && q[1] == w->projectionSlopes[1])
        return true;
    w->projectionSet       = true;
    w->projectionSlopes[0] = q[0], w->projectionSlopes[1] = q[1];
    return false;
}

// Applies one frame to the model that SetUp has left in place: tint, lift, layer transforms,
// colour or constants, and the noise layer. The technique's table rows decide which of these run.
// Transform stacks used on the way are pushed and popped, so the caller's contents survive.
void Apply(CMapWater* w, float t, const Vec3& focus, const Vec3& light, const uint8_t lightColor[3],
           const MapWaterParams& p) {
    const ColorArgb surface = ColorWord(p.surface);
    GrModelSetSubmodelColor(w->m_model, 0, &surface);
    // With both alphas at 0 there is nothing to see, so the rest is skipped and MapWaterAddModels
    // leaves the model out. The scroll offsets and the noise clock stand still for such frames,
    // while the wave phases have already moved on.
    if (p.absorption[3] == 0 && p.surface[3] == 0) {
        w->visible = 0;
        return;
    }
    w->visible = 1;
    // The surface's lift, as identity and a translation would make it on
    // the world stack (which has no frustum to drop), given to the model
    // without the stack.
    GrMatrix lift;
    GrMatrixIdentity(&lift);
    lift.m[2][3] = w->height;
    GrModelSetTransformMatrix(w->m_model, 0, lift);

    const bool* use = s_waterTechniqueTransforms[w->m_technique];
    // Both lists: the fixed stages read the first, program materials the second.
    const GrMatrix& inverseView = InverseView(w);
    {
        // With wind 0.7, speed0 1 and t 1 the offset moves 0.007 of a texture.
        const float k = t * 0.01f * p.speed0;
        s_shared.offset0[0] += p.windX * k;
        s_shared.offset0[1] += p.windY * k;
        // At a layerScale of 1 the texture repeats every 1 / 0.00025 = 4,000 world units.
        SetScrollLayer(w, 0, inverseView, s_shared.offset0, p.layerScale * 0.00025f);
    }
    // The projected layers are made on the texture stack, which is left as
    // it was.
    float q[2];
    // The technique is tested first, so slopes are not recorded for a model that does not use the
    // projection.
    if (use[1] && !SameProjection(w, GrTransGetProjectionSlopes(q))) {
        GrTransPush(GR_TRANSFORM_TEXTURE);
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        // The rectangle spans the view's slopes on both sides of the axis, so the edges of the
        // view map to 0 and 1 of the reflection texture.
        const Rect  from = {-q[0], -q[1], q[0], q[1]};
        const float offset[2] = {0, 0}, scale[2] = {1, 1};
        // The (u, v, 1) form: the offset scales with the view depth, which the
        // lookup divides by, so the reflection lands where the surface is seen.
        GrTransMapRect(GR_TRANSFORM_TEXTURE, &from, &kUnit, offset, scale, 1);
        GrModelSetLayerTransform(w->m_model, 1);
        GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    }
    // Technique 4 only: aims the specular spot texture at the mirror image of the light. Unlike
    // the reflection projection this is redone each visible frame, since it depends on the focus,
    // the light and the height.
    if (use[3]) {
        // A point one disk radius from the focus, against the light's direction, stands in for the
        // light.
        Vec3 spot = {focus.x - w->radius * light.x, focus.y - w->radius * light.y, focus.z - w->radius * light.z};
        // Mirrors the point in the water plane: at height 10, a z of -90 becomes 110.
        spot.z    = 2 * w->height - spot.z;
        float h[1][4] = {{spot.x, spot.y, spot.z, 1}};
        GrTransTransformPoints(GR_TRANSFORM_VIEW, 0, 1, reinterpret_cast<Vec3*>(h[0]));
        GrTransProjectHomogeneous(1, h);
        // A smaller spotSize gives a larger scale and so a tighter spot: 0.5 gives 1, 0.25 gives
        // 2.
        const float c = 1 / (2 * p.spotSize);
        // The perspective divide is left out when w is 0.
        const float px = h[0][3] != 0 ? h[0][0] / h[0][3] : h[0][0], py = h[0][3] != 0 ? h[0][1] / h[0][3] : h[0][1];
        GrTransPush(GR_TRANSFORM_TEXTURE);
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        const Rect  from = {-1, -1, 1, 1};
        // Screen positions run over two units, -1 to 1, while the texture spans one, hence the
        // half. At px = 0.5 and c = 1 the offset is -0.25.
        const float offset[2] = {-0.5f * px * c, -0.5f * py * c}, scale[2] = {c, c};
        GrTransMapRect(GR_TRANSFORM_TEXTURE, &from, &kUnit, offset, scale, 0);
        GrModelSetLayerTransform(w->m_model, 3);
        GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    }
    if (use[2]) {
        if (w->m_technique >= 2) {
            const float k = t * 0.02f * p.speed1;
            // Subtracted where offset0 adds, and with twice its factor, so the two layers slide
            // against each other along the wind.
            s_shared.offset1[0] -= p.windX * k;
            s_shared.offset1[1] -= p.windY * k;
            SetScrollLayer(w, 2, inverseView, s_shared.offset1, p.patternScale * 0.0005f);
            SetStageTransforms(w, p.bumpScale);
        } else {
            // Technique 1 holds its pattern still; its movement comes from layer 0 and the
            // changing noise materials.
            SetScrollLayer(w, 2, inverseView, nullptr, p.patternScale * 0.001f);
        }
    }

    // Kept off both ends of the range: 0 becomes 1 and 255 becomes 254.
    const uint8_t absorptionAlpha = std::clamp<uint8_t>(p.absorption[3], 1, 254);
    if (s_waterTechniqueInfo[w->m_technique].color) {
        const uint8_t color[4] = {p.absorption[0], p.absorption[1], p.absorption[2], absorptionAlpha};
        // The texture is touched only when the colour differs. w->color must be written first,
        // because RefreshColorTexture reads the new colour from there.
        if (std::memcmp(color, w->color, 4) != 0) {
            std::memcpy(w->color, color, 4);
            RefreshColorTexture(w);
        }
    }
    if (s_waterTechniqueConstants[w->m_technique]) {
        // The bytes are stored B, G, R, A, so index 2 goes first to give red, green, blue in 0 to
        // 1.
        SetConstant(w, CONST_ABSORPTION, p.absorption[2] / 255.0f, p.absorption[1] / 255.0f,
                    p.absorption[0] / 255.0f, absorptionAlpha / 255.0f);
        SetConstant(w, CONST_PATTERN, p.surface[2] / 255.0f, p.surface[1] / 255.0f, p.surface[0] / 255.0f,
                    p.surface[3] / 255.0f);
        SetConstant(w, CONST_FRESNEL, p.fresnel, p.fresnel, p.fresnel, p.fresnel);
        if (s_waterTechniqueInfo[w->m_technique].specular)
            SetConstant(w, CONST_SPECULAR, lightColor[2] * p.specular / 255, lightColor[1] * p.specular / 255,
                        lightColor[0] * p.specular / 255, 1.0f);
        // The built-in material's bump offset: the stage transforms' scale.
        if (!w->bumpScaleId)
            w->bumpScaleId = GrMatConstGetId("waterBumpScale");
        const float bump[4] = {p.bumpScale * 0.04f, p.bumpScale * 0.04f, 0, 0};
        GrDeviceSetConstant(nullptr, w->bumpScaleId, bump);
    }
    if (s_waterTechniqueInfo[w->m_technique].noise && p.patternScale != 0) {
        // All 32 layers pass in 3 units of elapsed time, about 0.094 a layer. The remainder wraps
        // the clock: 31.9 plus 0.2 becomes 0.1, which is layer 0 again.
        s_shared.layerClock = std::fmod(s_shared.layerClock + t * 32 / 3, 32.0f);
        const uint32_t layer = uint32_t(std::floor(s_shared.layerClock)) & 31;
        // The material is swapped only when the whole number of the clock changes, not every
        // frame.
        if (layer != s_shared.layerShown) {
            ASSERTMSG(w->m_material[layer], "m_material[layer]");
            GrModelSetSubmodelMaterial(w->m_model, 0, w->m_material[layer]);
            s_shared.layerShown = layer;
        }
    }
}

}  // namespace

// ---- Pieces ---------------------------------------------------------------------------------

void MapWaterBuildDiskData(float radius, MapWaterVertex v[WATER_DISK_VERTICES], uint16_t idx[WATER_DISK_INDICES]) {
    // The disk lies flat at z 0 and Apply lifts it. Its normals point to negative z, which is up
    // here.
    v[0] = {0, 0, 0, 0, 0, -1};
    for (uint32_t r = 0; r < WATER_DISK_RINGS; ++r) {
        // Rings spread with the square of their number, so triangles are small near the centre. At
        // a radius of 28,072, ring 1 lies at 28,072 / 225, about 125, and ring 15 at the full
        // radius; ring 0 collapses onto the centre.
        const float ring = float(r) / 15 * (float(r) / 15) * radius;
        for (uint32_t i = 0; i < WATER_RING_VERTICES; ++i) {
            // Dividing by 23 makes the 24th vertex repeat the first one's angle, so 23 quads close
            // a ring without wrapping the index.
            const float a = float(i) / 23 * TWO_PI;
            v[1 + WATER_RING_VERTICES * r + i] = {std::cos(a) * ring, std::sin(a) * ring, 0, 0, 0, -1};
        }
    }
    uint32_t n = 0;
    for (uint16_t i = 0; i < 23; ++i) {
        idx[n++] = 0;
        idx[n++] = uint16_t(i + 2);
        idx[n++] = uint16_t(i + 1);
    }
    // Joins the fan's last vertex to its first, the three extra indices counted in
    // WATER_DISK_INDICES.
    idx[n++] = 0, idx[n++] = 1, idx[n++] = 24;
    for (uint32_t r = 0; r + 1 < WATER_DISK_RINGS; ++r)
        for (uint32_t i = 0; i < 23; ++i) {
            // a and b lie on ring r, c and d at the same angles one ring further out. For r = 0
            // and i = 0 they are 1, 2, 25 and 26.
            const uint16_t a = uint16_t(1 + 24 * r + i), b = uint16_t(a + 1), c = uint16_t(a + 24),
                           d = uint16_t(a + 25);
            const uint16_t tri[6] = {a, b, d, a, d, c};
            for (uint16_t x : tri)
                idx[n++] = x;
        }
    ASSERTMSG(n == WATER_DISK_INDICES, "n == WATER_DISK_INDICES");
}

MapWaterChain MapWaterBuildFresnel() {
    MapWaterChain c = Chain(256, 4, 1);
    for (uint32_t level = 0; level < c.levels.size(); ++level) {
        const uint32_t w = LevelSide(c.width, level), h = LevelSide(c.height, level);
        for (uint32_t x = 0; x < w; ++x) {
            // Falls steeply from left to right: 255 at x = 0, 9 halfway across and 1 at the last
            // texel of the widest level. Each level evaluates the curve afresh instead of
            // averaging the one above.
            const uint8_t texel = uint8_t(255 / std::pow(1 + float(x) / float(w), 8.0f));
            for (uint32_t y = 0; y < h; ++y)
                c.levels[level][y * w + x] = texel;
        }
    }
    return c;
}

MapWaterChain MapWaterBuildPerturbation() {
    MapWaterChain c = Chain(256, 256, 2);
    float         a = 1;
    // Each smaller level has three quarters of the strength of the one before, so the ripples
    // flatten as the texture shrinks.
    for (uint32_t level = 0; level < c.levels.size(); ++level, a *= 0.75f) {
        const uint32_t n = LevelSide(c.width, level), h = LevelSide(c.height, level);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                const float u = float(x) / float(n) - 0.5f, v = float(y) / float(h) - 0.5f;
                const float a1 = 55 * (u + v), a2 = 80 * (0.85f * v - u), a3 = 140 * (u + v),
                            a4 = 150 * (0.85f * u - v);
                // The largest possible sum is 32 * 2 + 24 * 2 = 112, which fits the signed byte it
                // is stored in.
                const float du = std::round(32 * a * (std::cos(a1) + std::cos(a2)) + 24 * a * (std::cos(a3) + std::cos(a4)));
                const float dv = std::round(32 * a * (std::sin(a1) + std::sin(a2)) + 24 * a * (std::sin(a3) + std::sin(a4)));
                uint8_t* texel = &c.levels[level][2 * (size_t(y) * n + x)];
                texel[0] = uint8_t(int8_t(du));
                texel[1] = uint8_t(int8_t(dv));
            }
    }
    return c;
}

MapWaterChain MapWaterBuildSpecular() {
    MapWaterChain c = Chain(256, 256, 1);
    for (uint32_t level = 0; level < c.levels.size(); ++level) {
        const uint32_t n = LevelSide(c.width, level), h = LevelSide(c.height, level);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                const float u = float(x) / float(n) - 0.5f, v = float(y) / float(h) - 0.5f;
                const float r = std::sqrt(u * u + v * v);
                // A round spot, 255 at the centre and fading outward: 32 texels out on the widest
                // level r is 0.125 and the result 39. Past r = 0.6 the base turns negative, but
                // the even power of a small number still truncates to 0.
                const float s = 255 * std::pow(1 - r / 0.6f, 8.0f);
                c.levels[level][size_t(y) * n + x] = uint8_t(std::clamp(s, 0.0f, 255.0f));
            }
    }
    return c;
}

void MapWaterGetWavePhases(float phases[3]) {
    std::copy(s_shared.phases, s_shared.phases + 3, phases);
}

void MapWaterSetWavePhases(const float phases[3]) {
    std::copy(phases, phases + 3, s_shared.phases);
}

// ---- The object ------------------------------------------------------------------------------

void MapWaterUnbuild(CMapWater* w, bool all) {
    Unbuild(w);
    if (!all)
        return;
    Close(&w->reflectionTarget);
    w->reflectionSize[0] = w->reflectionSize[1] = 0;
    // Without this reset a matching stamp would let CheckReflectionTarget return early while the
    // target is gone.
    w->reflectionStamp   = 0;
    for (HGrMaterialProgram& p : w->pixelPrograms)
        Close(&p);
    for (HGrMaterialProgram& p : w->vertexPrograms)
        Close(&p);
}

void MapWaterResetWaves() {
    // Besides the wave phases this resets the scroll offsets and the noise clock.
    s_shared = WaterShared{};
}

void MapWaterUpdate(CMapWater* w, float elapsed, const Vec3& focus, const Vec3& light, const uint8_t lightColor[3],
                    const MapWaterParams& p, uint32_t* reflect) {
    w->params = p;
    float s   = 0;
    const float weight[3] = {0.75f, 0.5f, 0.25f};
    // A road's pictures, taken at other times of the program's clock in each
    // run, would find the shore and the shallows elsewhere.
    const bool tideHeld = OsHold(OS_HOLD_TIDE);
    for (uint32_t i = 0; i < 3; ++i) {
        if (!tideHeld)
            s_shared.phases[i] += elapsed * kWaveFrequency[i];
        // One subtraction is enough while a step stays under a full turn, which for the fastest
        // wave means an elapsed time below about 2.7.
        if (s_shared.phases[i] >= TWO_PI)
            s_shared.phases[i] -= TWO_PI;
        s += weight[i] * std::sin(s_shared.phases[i]);
    }
    // The weights add up to 1.5, so the height stays within 3 times the amplitude of -level. The
    // level is subtracted because z grows downward.
    w->height = p.amplitude * 2 * s - p.level;
    *reflect  = 0;
    // The waves and the height come before this check, so MapWaterGetHeight is up to date even
    // without a device.
    if (!GrDeviceIsCreated())
        return;
    // Apply writes to the model and indexes the tables by technique, so SetUp has to run first.
    SetUp(w, p);
    Apply(w, elapsed, focus, light, lightColor, p);
    *reflect = w->m_technique < WATER_TECHNIQUES && s_waterTechniqueInfo[w->m_technique].reflection &&
               p.absorption[3] != 0 && p.surface[3] != 255;
}

void MapWaterAddModels(const CMapWater* w, TArray<HGrModel>* models) {
    // The object keeps its model while invisible, so reappearing needs no rebuild.
    if (!w->visible || !GrDeviceIsCreated() || w->m_technique == WATER_TECHNIQUES)
        return;
    ASSERTMSG(w->m_model, "m_model");
    models->Add(w->m_model);
}

void MapWaterRenderReflection(CMapWater* w, uint32_t count, const HGrModel models[]) {
    if (!w->reflectionTarget)
        return;
    // A texture becomes the target only between sub-frames.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, w->reflectionTarget, true, nullptr);
    // Keeps points where -z + height + 1 is not negative: at height 10, those with z up to 11. The
    // extra unit lets geometry reach slightly under the surface, which avoids a gap at the
    // waterline.
    const Plane plane = {0, 0, -1, w->height + 1.0f};
    GrDeviceSetClipPlanes(nullptr, 1, &plane);
    // Colour as well as depth: a target cleared of depth alone would keep
    // the last frame's reflection wherever nothing is drawn now.
    const uint32_t clear = 0;
    GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
    GrDeviceDrawModels(nullptr, count, models, 0);
    // The queued draws must go out while the target and the clip plane are still set; the two
    // calls after it put back the back buffer and remove the plane.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}
