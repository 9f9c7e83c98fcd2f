// GrStreak: ribbons trailing behind moving things (a weapon's swing). Each
// emitter is given the ribbon's two edge points every frame; it drops a copy of
// them at a fixed period of time or of distance travelled, moves the dropped
// segments with their own velocities, fades them over a lifetime, and is drawn
// as one strip of quads from its oldest segment to the current points.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrEffect.h"

DECLARE_HANDLE(HGrStreak);

// Emitter flags.
constexpr uint32_t GR_STREAK_NO_FADE       = 0x1;  // alpha stays 255
constexpr uint32_t GR_STREAK_TEXTURE_TRAIL = 0x2;  // the texture travels with the segments
constexpr uint32_t GR_STREAK_DISTANCE      = 0x4;  // periods in distance travelled by edge A

// A ring longer than this (lifetime / drop period) is refused.
constexpr uint32_t GR_STREAK_MAX_RING = 4096;
// Segments of one object, two vertices each.
constexpr uint32_t GR_STREAK_MAX_SEGMENTS = GR_EFFECT_MAX_VERTICES / 2;

struct StreakSegment {
    Vec3  a, b;    // edges
    Vec3  va, vb;  // their velocities
    float life;    // 1 when dropped, falling to 0
    float trail;   // the emitter's trail total at the drop
};
static_assert(sizeof(StreakSegment) == 14 * 4);

struct StreakEmitter {
    ColorArgb color       = 0xFFFFFFFF;  // its alpha scales the fading
    float     accumulator = 0.0f;
    float     dropPeriod;
    uint32_t  firstUpdate = 1;
    uint32_t  flags;
    Vec3      aOlder{}, bOlder{};  // two updates ago
    Vec3      aLast{}, bLast{};    // at the last update
    float     lifetime;
    Vec3      boundsMax, boundsMin;
    uint32_t  capacity;
    uint32_t  count = 0;
    TArray<StreakSegment> ring;
    uint32_t  head = 0;  // the oldest segment
    float     texScale;
    float     trailTotal = 0.0f;

    StreakSegment&       At(uint32_t i) { return ring[(head + i) % capacity]; }
    const StreakSegment& At(uint32_t i) const { return ring[(head + i) % capacity]; }
};

class CGrStreak final : public CIGrDynaset {
public:
    explicit CGrStreak(uint32_t transformIndex) : CIGrDynaset(transformIndex) {}
    ~CGrStreak() override;

    uint32_t GetVertexFvf() override { return GrEffectVertex::Fvf; }
    void     OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                            uint16_t* indices, const GrMatrix* transforms, const CIGrIdObject* frustum,
                            uint32_t* converted, uint32_t drawFlags) override;
    uint32_t GetIndexCount() override;
    uint32_t GetVertexCount() override { return 2 * m_totalSegments; }

    TArray<StreakEmitter*> m_emitters{64};
    uint32_t               m_totalSegments = 0;
};

// Interactive thread only. Values from model files are checked here: a refused
// call logs one line and returns null, -1 or leaves the object as it was.
HGrStreak GrStreakCreate(uint32_t transformIndex);
// -1 for a lifetime or period not above 0 or a ring beyond GR_STREAK_MAX_RING.
uint32_t GrStreakAddEmitter(HGrStreak streak, float lifetime, float dropPeriod, float texScale,
                            uint32_t flags);
void GrStreakUpdateEmitter(HGrStreak streak, uint32_t emitter, float dt, const Vec3* a,
                           const Vec3* velocityA, const Vec3* b, const Vec3* velocityB);
void GrStreakSetEmitterColor(HGrStreak streak, uint32_t emitter, const ColorArgb* color);
// The union of the boxes of the emitters updated so far; cleared when none was.
void GrStreakUpdateBound(HGrStreak streak);
CGrStreak* GrStreakFromHandle(HGrStreak streak);
