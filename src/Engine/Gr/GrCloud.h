// GrCloud: particle clouds. Emitters of a few shapes make particles along
// their path over each step; particles move under force, acceleration and
// linear drag, bounce off or stop at planes, take colour and size from ramps
// over their age, and are written as camera-facing quads, flat quads or single
// triangles, sorted back to front when the draw asks for it.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrEffect.h"

DECLARE_HANDLE(HGrCloud);

using CloudVertex = GrEffectVertex;

// Cloud flags.
constexpr uint32_t GR_CLOUD_QUAD_GEOMETRY = 0x1;  // 4 vertices and 6 indices per particle
constexpr uint32_t GR_CLOUD_FLAT_QUADS    = 0x2;  // in the x-y plane, one of 16 rotations

// Emitter shapes.
constexpr uint32_t GR_CLOUD_RING      = 0;
constexpr uint32_t GR_CLOUD_LINE      = 1;
constexpr uint32_t GR_CLOUD_SURFACE   = 2;  // the vertices of a model
constexpr uint32_t GR_CLOUD_RECTANGLE = 3;
constexpr uint32_t GR_CLOUD_SPHERE    = 4;

// Obstacle types.
constexpr uint32_t GR_CLOUD_REFLECT = 0;
constexpr uint32_t GR_CLOUD_DAMP    = 1;
constexpr uint32_t GR_CLOUD_STOP    = 2;
constexpr uint32_t GR_CLOUD_KILL    = 3;

// Particles of one cloud: four vertices each stay addressable by 16-bit indices.
constexpr uint32_t GR_CLOUD_MAX_PARTICLES = GR_EFFECT_MAX_VERTICES / 4;
// Shorter emitter periods are refused: no display shows more births than this.
constexpr float GR_CLOUD_MIN_PERIOD = 1e-5f;
constexpr uint32_t GR_CLOUD_RAMP_SAMPLES  = 256;
constexpr uint32_t GR_CLOUD_MAX_FRAMES    = 4096;
// Draw flags that ask for particles sorted back to front.
constexpr uint32_t GR_DRAW_SORT_MASK = 0x20000 | 0x40000 | 0x80000;
// A particle carried beyond this far is dropped: it is out of every view, and
// further steps would take it to infinity.
constexpr float GR_CLOUD_POSITION_LIMIT = 1e9f;

struct CloudEmitter {
    uint32_t         shape;
    float            accumulator;  // starts at the period: the first emission makes a particle at once
    float            period;
    GrRange          size;
    Vec3             velocity;
    GrRange          inherit;
    GrRange          radial;
    GrRange          randomSpeed;
    GrRange          mass;
    Vec3             prevPosition{};
    Vec3             prevVelocity{};
    HandleObject*    model = nullptr;  // a reference held
    TArray<uint32_t> submodels;
    GrMatrix         transform;
};
template <>
struct TArrayRelocatable<CloudEmitter> : std::true_type {};

struct CloudParticle {
    Vec3     position, velocity, acceleration;
    float    invMass;
    float    age, lifetime;
    uint32_t variant;  // rotation of a flat quad
};
static_assert(sizeof(CloudParticle) == 52);

struct CloudObstacle {
    float    plane[4];  // n.p + d > 0 is the free side
    uint32_t type;
    float    coefficient;
};

struct CloudFlipbook {
    uint32_t      across, down, start, frames;
    float         fps;
    TArray<float> uv;  // 4 pairs per frame
};

class CGrCloud final : public CIGrDynaset {
public:
    explicit CGrCloud(uint32_t transformIndex) : CIGrDynaset(transformIndex) {}
    ~CGrCloud() override;

    uint32_t GetVertexFvf() override { return CloudVertex::Fvf; }
    void     OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                            uint16_t* indices, const GrMatrix* transforms, const CIGrIdObject* frustum,
                            uint32_t* converted, uint32_t drawFlags) override;
    uint32_t GetIndexCount() override {
        return (m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particleArray.Count() : 0;
    }
    uint32_t GetVertexCount() override {
        return ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 : 3) * m_particleArray.Count();
    }
    float MaxLifetime() const { return m_lifetime.min + m_lifetime.extent; }

    uint32_t              m_updated = 0;
    Vec3                  m_force;
    Vec3                  m_acceleration;
    float                 m_drag;
    GrRange               m_lifetime;
    uint32_t              m_rebirthProbability = 0;  // kept for the models that read it
    CGrCloud*             m_rebirthCloud       = nullptr;
    uint32_t              m_flags;
    CloudFlipbook*        m_flipbook = nullptr;
    TArray<CloudEmitter>  m_emitters{1};
    TArray<CloudParticle> m_particleArray{4};
    TArray<CloudObstacle> m_obstacles;
    TArray<ColorArgb>     m_colorRamp;
    TArray<float>         m_scaleRamp;
    float                 m_defaultSize;
    float                 m_rampRate = 0.0f;
};

// The format-5 vertices (position, normal) of one submodel of a model, in world
// space, that a surface emitter emits from; false when it gives none. A test
// may set another; null restores the graphics model's own.
using GrCloudSurfaceProc = bool (*)(HandleObject* model, uint32_t submodel, TArray<uint8_t>* vertices);
GrCloudSurfaceProc GrCloudSetSurfaceProc(GrCloudSurfaceProc proc);
// The graphics model's own (GrModel.cpp): the submodel's geoset vertices
// through its transforms; false for a submodel the model lacks or a geometry
// that is no geoset (a dynamic set's vertices exist only while it is drawn).
bool IGrModelGetSurfaceVertices(HandleObject* model, uint32_t submodel, TArray<uint8_t>* vertices);

// Interactive thread only. Values from model files are checked here: a refused
// call logs one line and returns null or -1, or leaves the cloud as it was.
HGrCloud GrCloudCreate(uint32_t transformIndex, float size, const Vec3* force, const Vec3* acceleration,
                       float drag, const float lifetime[2], float rebirthProbability,
                       HGrCloud rebirthCloud, uint32_t flags);
uint32_t GrCloudAddEmitter(HGrCloud cloud, uint32_t shape, float period, const float size[2],
                           const Vec3* velocity, const float inherit[2], const float radial[2],
                           const float randomSpeed[2], const float mass[2]);
// model: a model handle ('grmd') or null.
void GrCloudSetEmitterModel(HGrCloud cloud, uint32_t emitter, const void* model, uint32_t submodelCount,
                            const uint32_t* submodels);
// The emitter's transform this frame (the world transform of its bone).
void GrCloudSetEmitterTransformMatrix(HGrCloud cloud, uint32_t emitter, const GrMatrix& transform);
// The same with the current matrix of the world transform stack.
void GrCloudSetEmitterTransform(HGrCloud cloud, uint32_t emitter);
void GrCloudSetColorRamp(HGrCloud cloud, uint32_t keyCount, const float* times, const ColorArgb* colors);
void GrCloudSetScaleRamp(HGrCloud cloud, uint32_t keyCount, const float* times, const float* scales);
void GrCloudSetFlipbook(HGrCloud cloud, uint32_t across, uint32_t down, uint32_t start, uint32_t frames,
                        float fps);
void GrCloudSetObstacles(HGrCloud cloud, uint32_t count, const float* planes, const uint32_t* types,
                         const float* coefficients);
// 1 while the cloud holds particles.
uint32_t GrCloudUpdate(HGrCloud cloud, float dt, const Vec3* referencePoint, uint32_t emitterCount,
                       const uint32_t* enabled);
// The longest remaining life of the particles; they live on without emitters.
float     GrCloudStopEmitters(HGrCloud cloud);
CGrCloud* GrCloudFromHandle(HGrCloud cloud);
// Particles updated since start-up (the performance counter of clouds).
uint32_t GrCloudGetParticleCounter();
