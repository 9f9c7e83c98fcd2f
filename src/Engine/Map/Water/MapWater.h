// The map's water surface: one flat, animated disk lifted to the water
// height. This part holds the object's stored settings (the reflection
// quality from the map's Water chunk and the 32 noise layer names), the
// per-frame parameters and their default. Interactive thread only.
#pragma once
#include <cstdint>

#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"

constexpr uint32_t WATER_VERSION        = 1;
constexpr uint32_t WATER_NOISE_LAYERS   = 32;
constexpr uint32_t WATER_TECHNIQUES     = 5;
constexpr uint32_t WATER_NAME_GROWTH    = 128;
constexpr float    WATER_DEFAULT_RADIUS = 28072.0f;

// The 60-byte record the environment fills every frame.
struct MapWaterParams {
    float   level;
    float   radius;
    float   amplitude;
    float   patternScale;
    float   bumpScale;
    float   speed1;
    float   layerScale;
    float   speed0;
    float   fresnel;
    float   specular;
    float   spotSize;
    float   windX, windY;
    uint8_t absorption[4];  // B, G, R, A
    uint8_t surface[4];     // B, G, R, A
};
static_assert(sizeof(MapWaterParams) == 60);

constexpr uint32_t WATER_CONSTANTS = 4;  // waterAbsorption, waterFresnel, waterPattern, waterSpecularColor

struct CMapWater {
    uint32_t         constantIds[WATER_CONSTANTS] = {};
    uint32_t         techniqueAllowed[WATER_TECHNIQUES] = {1, 1, 1, 1, 1};
    uint8_t          color[4]   = {0xC0, 0xC0, 0xC0, 0xC0};
    float            radius     = WATER_DEFAULT_RADIUS;
    TArray<char16_t> noiseNames{WATER_NAME_GROWTH};  // 32 NUL-terminated names, or two NULs
    TArray<char16_t> patternName{WATER_NAME_GROWTH};
    TArray<char16_t> perturbationName{WATER_NAME_GROWTH};
    uint32_t         m_reflectQuality = 0;
    float            height           = 0;
    uint32_t         m_technique      = WATER_TECHNIQUES;
    uint32_t         visible          = 1;
    MapWaterParams   params{};  // the last frame's, from the environment
    HGrMaterial        m_material[WATER_NOISE_LAYERS] = {};
    HGrModel           m_model                        = nullptr;
    HGrMaterialProgram pixelPrograms[2]               = {};
    HGrMaterialProgram vertexPrograms[2]              = {};
    HGrTexture         colorTexture                   = nullptr;
    HGrTexture         m_textureFresnel               = nullptr;
    HGrTexture         m_textureNoise[WATER_NOISE_LAYERS] = {};
    HGrTexture         m_texturePattern               = nullptr;
    HGrTexture         m_texturePerturbation          = nullptr;
    HGrTexture         reflectionTarget               = nullptr;
    uint32_t           reflectionSize[2]              = {};
    // The device's metric stamp and the quality the size was last worked
    // out for (stamp 0: not yet).
    uint32_t           reflectionStamp                = 0;
    uint32_t           reflectionStampQuality         = 0;
    // What the model's reflection projection and stage transforms were last
    // set from; cleared with the model.
    bool               projectionSet                  = false;
    float              projectionSlopes[2]            = {};
    bool               stageSet                       = false;
    float              stageBumpScale                 = 0;
    // The view the scrolling layers last saw, and its inverse.
    bool               inverseViewSet                 = false;
    GrMatrix           viewSeen{};
    GrMatrix           inverseView{};
    HGrTexture         m_textureSpecular              = nullptr;
    uint32_t           bumpScaleId                    = 0;
};

CMapWater* MapWaterCreate();
// The element's load role. The chunk sets the reflection quality (empty:
// high; version 1 with a flag byte: that flag; anything else: low); the
// names give the 32 noise layers. Null (one log line) when fewer than 32
// names are given or one of them is empty.
CMapWater* MapWaterCreateFromData(uint32_t size, const uint8_t* data, const char16_t* names);
void       MapWaterDestroy(CMapWater* water);
const MapWaterParams* MapWaterGetDefaultParams();
float      MapWaterGetHeight(const CMapWater* water);

constexpr uint32_t WATER_CAP_LAYERS       = 0x100000;   // device metric 19: techniques 1..4
constexpr uint32_t WATER_CAP_PROGRAMS_A   = 0x8000;     // with the next, techniques 3 and 4
constexpr uint32_t WATER_CAP_PROGRAMS_B   = 0x2000000;
constexpr uint32_t WATER_HIGH_MEMORY      = 0x4000000;  // device metric 25: 64 MiB

// The technique the frame's parameters ask for: fresnel > 0 gives 3 (4 with
// a specular strength), else bump scale > 0 gives 2, else 1.
uint32_t MapWaterWantedTechnique(const MapWaterParams& params);
// Disallows, for the object's life, the techniques the device's capability
// word rules out.
void     MapWaterApplyCaps(CMapWater* water, uint32_t caps);
// The reflection target's size for a display of width x height and the
// device's memory; a device under 64 MiB drops to low quality for good.
// 0 x 0 for a display of a side of 1 or less.
void     MapWaterReflectionSize(CMapWater* water, uint32_t displayWidth, uint32_t displayHeight, uint32_t memory,
                                uint32_t* width, uint32_t* height);

// The environment's base water textures and the reflection quality: each
// returns the object to its unbuilt state (model, materials and textures
// released) and the next update builds it again.
void MapWaterSetPatternTexture(CMapWater* water, const char16_t* name);
void MapWaterSetPerturbationTexture(CMapWater* water, const char16_t* name);
void MapWaterSetReflectQuality(CMapWater* water, uint32_t quality);

// Advances the shared waves, builds the surface for the technique the
// parameters ask for and the device can draw (nothing is built without a
// device), and applies the frame's colour, transforms and constants.
// *reflect is 1 when the caller must draw a reflection this frame.
void MapWaterUpdate(CMapWater* water, float elapsed, const Vec3& focus, const Vec3& lightDirection,
                    const uint8_t lightColor[3], const MapWaterParams& params, uint32_t* reflect);
// Appends the surface's model when the last frame left it visible.
void MapWaterAddModels(const CMapWater* water, TArray<HGrModel>* models);
// Draws the models (under the caller's mirrored view) into the reflection
// target, clipped a unit below the surface, then returns to the back buffer.
void MapWaterRenderReflection(CMapWater* water, uint32_t count, const HGrModel models[]);

// ---- Pieces of the build, open to tests ----

// The waves all surfaces share back to their start (they run on across maps).
void MapWaterResetWaves();

// Releases the model, materials and textures (all: the reflection target and
// the programs too) and marks the object unbuilt.
void MapWaterUnbuild(CMapWater* water, bool all);

constexpr uint32_t WATER_DISK_RINGS    = 16;
constexpr uint32_t WATER_RING_VERTICES = 24;
constexpr uint32_t WATER_DISK_VERTICES = 1 + WATER_DISK_RINGS * WATER_RING_VERTICES;              // 385
constexpr uint32_t WATER_DISK_INDICES  = 3 * 23 + 6 * 23 * (WATER_DISK_RINGS - 1) + 3;            // 2,142

struct MapWaterVertex {
    float x, y, z;
    float nx, ny, nz;
};
static_assert(sizeof(MapWaterVertex) == 24);
void MapWaterBuildDiskData(float radius, MapWaterVertex vertices[WATER_DISK_VERTICES],
                           uint16_t indices[WATER_DISK_INDICES]);

// A generated texture's chain: each level halves each side (never below 1)
// down to a width of 1; bytesPerTexel bytes a texel, rows packed.
struct MapWaterChain {
    uint32_t                          width = 0, height = 0, bytesPerTexel = 0;
    std::vector<std::vector<uint8_t>> levels;
};
MapWaterChain MapWaterBuildFresnel();       // A 8, 256 x 4
MapWaterChain MapWaterBuildPerturbation();  // VU 88, 256 x 256
MapWaterChain MapWaterBuildSpecular();      // L 8, 256 x 256

// The shared waves' phases (radians), for tests that need a known start.
void MapWaterGetWavePhases(float phases[3]);
void MapWaterSetWavePhases(const float phases[3]);
