// Streaks: ribbon trails behind two edge points of a moving model (a
// weapon's edge, a projectile) that fade out. Segments are made at the
// class's rate between the previous and the new edge points; each is a quad
// of six vertices in the streak's dynamic set, and quads that have faded
// out are taken again for new segments.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlApi.h"

struct AvStreak;
using HStreak = AvStreak*;

// The attachment that carries a model's two edge points.
constexpr uint32_t AV_STREAK_EDGE_ATTACH = 1568802404;
// The effect vertex: position, colour (0xAARRGGBB), one texture pair.
constexpr uint32_t AV_STREAK_FVF = 265;
// A streak lives less than a minute.
constexpr float AV_STREAK_MAX_SECONDS = 60.0f;

struct AvStreakVertex {
    float    x, y, z;
    uint32_t colour;
    float    u, v;
};
static_assert(sizeof(AvStreakVertex) == 24);

// A streak of the class on the model for duration seconds, or null: no
// model, a duration not above 0 or not finite, no edge points (without
// them, fallback takes attachment 0 five units up and down; a model without
// that either has none), or a first edge point that is not finite. A duration of 60 s or more is cut to just
// below. noHandle bit 0: the list alone holds it (null is returned).
HStreak AvStreakCreate(uint32_t streakClass, HModel model, float duration, uint32_t noHandle, uint32_t fallback);
void    AvStreakRelease(HStreak streak);

// ---- Test seam ----
struct AvStreakStats {
    uint32_t segments;   // made so far
    uint32_t quads;      // allocated in the vertex set
    uint32_t freeQuads;  // faded, waiting to be taken again
    int32_t  newest;     // the newest segment's quad, -1 none
    Vec3     boxMin, boxMax;
    float    createRate, fadeRate;
};
AvStreakStats AvStreakGetStats(HStreak streak);
// The vertices of the streak's set (6 per quad).
const AvStreakVertex* AvStreakVertices(HStreak streak, uint32_t* count);
uint32_t AvStreakActiveCount();
// The texture file streaks made from now on load in place of their row's
// (a path); null: the row's.
void AvStreakSetTextureForTest(const char16_t path[]);
