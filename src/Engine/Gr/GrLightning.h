// GrLightning: short-lived jagged bolts between source and target points. Each
// source fires at its own period towards one of its allowed targets; a bolt's
// course is made by midpoint displacement (anew at the jitter rate) and drawn
// as a ribbon turned towards the camera, in the model's space.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrEffect.h"

DECLARE_HANDLE(HGrLightning);

constexpr uint32_t GR_LIGHTNING_RANDOM_TEXTURE = 0x1;  // each bolt its own texture offset
constexpr uint32_t GR_LIGHTNING_MAX_TARGETS    = 32;
constexpr uint32_t GR_LIGHTNING_RAMP_SAMPLES   = 16;

// Endpoint shapes.
constexpr uint32_t GR_LIGHTNING_RING       = 0;
constexpr uint32_t GR_LIGHTNING_HEMISPHERE = 1;
constexpr uint32_t GR_LIGHTNING_SPHERE     = 2;

struct LightningParams {
    float    lifetimeMin, lifetimeMax;
    uint32_t flags;
    float    jitterRate;  // new courses per second, 0 never
    uint32_t numSegments;  // interior points of a course
    float    scrollRate;
    float    textureLength;
    float    halfWidth;
    float    jitterAmplitude;  // fraction of the bolt's length
};
static_assert(sizeof(LightningParams) == 36);

struct LightningEndpoint {
    Vec3     position;
    uint32_t shape;
    GrRange  range;
};

struct LightningSource {
    LightningEndpoint ep;
    float             accumulator;
    float             period;
    uint32_t          targetMask;
};

struct LightningBolt {
    Vec3     start, end;
    float    age, lifetime;
    float*   offsets;  // numSegments + 2 pairs, the first and last (0, 0)
    float    textureRandom;
    uint32_t source, target;
};

class CGrLightning final : public CIGrDynaset {
public:
    CGrLightning(uint32_t transformIndex, const LightningParams& params);
    ~CGrLightning() override;

    uint32_t GetVertexFvf() override { return GrEffectVertex::Fvf; }
    void     OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                            uint16_t* indices, const GrMatrix* transforms, const CIGrIdObject* frustum,
                            uint32_t* converted, uint32_t drawFlags) override;
    uint32_t GetIndexCount() override { return m_bolts.Count() * m_params.numSegments * 6; }
    uint32_t GetVertexCount() override { return m_bolts.Count() * (m_params.numSegments + 1) * 2; }
    // Bolts that fit in 16-bit indices.
    uint32_t MaxBolts() const { return GR_EFFECT_MAX_VERTICES / ((m_params.numSegments + 1) * 2); }

    TArray<LightningBolt>     m_bolts{5};
    TArray<ColorArgb>         m_colorRamp;
    float                     m_jitterTimer;
    TArray<float*>            m_freeBuffers{64};
    LightningParams           m_params;
    float                     m_rampRate = 0.0f;
    TArray<LightningSource>   m_sources{7};
    TArray<LightningEndpoint> m_targets{10};
    float                     m_textureOffset = 0.0f;
};

// Interactive thread only. Values from model files are checked here: a refused
// call logs one line and returns null or -1, or leaves the object as it was.
HGrLightning GrLightningCreate(uint32_t transformIndex, const float lifetime[2], float jitterRate,
                               uint32_t numSegments, float scrollRate, float textureLength,
                               float halfWidth, float jitterAmplitude, uint32_t flags);
uint32_t GrLightningAddSource(HGrLightning lightning, uint32_t shape, float period,
                              const float range[2], const Vec3* position, uint32_t targetMask);
uint32_t GrLightningAddTarget(HGrLightning lightning, uint32_t shape, const float range[2],
                              const Vec3* position);
void GrLightningSetSource(HGrLightning lightning, uint32_t index, uint32_t shape, float period,
                          const float range[2], const Vec3* position, uint32_t targetMask);
void GrLightningSetTarget(HGrLightning lightning, uint32_t index, uint32_t shape,
                          const float range[2], const Vec3* position);
void GrLightningSetColorRamp(HGrLightning lightning, uint32_t keyCount, const float* times,
                             const ColorArgb* colors);
// 1 while bolts live.
uint32_t GrLightningUpdate(HGrLightning lightning, float dt, uint32_t sourceMask, uint32_t targetMask);
CGrLightning* GrLightningFromHandle(HGrLightning lightning);
