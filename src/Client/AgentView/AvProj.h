// Projectiles: a model flying on a ballistic arc from a start to an end point
// in a given time, purely visual. The arc is solved over the terrain's line
// between the two points so that the model clears the hills on the way; a
// projectile may leave a streak behind it. Records are kept on a free list.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlApi.h"

constexpr uint32_t STREAK_CLASSES = 22;

// Flag bit 0: the model faces backwards along its path.
constexpr uint32_t AV_PROJ_FLAG_BACKWARDS = 0x1;

constexpr float AV_PROJ_ACCEL       = 720;
constexpr float AV_PROJ_ACCEL_MAX   = 7200;
constexpr float AV_PROJ_VZ_MAX      = 5000;
// Flights this short fly the plain parabola over whatever lies between.
constexpr float AV_PROJ_SHORT_FLIGHT = 0.25f;

// The sequence a launched model plays.
constexpr uint32_t AV_PROJ_SEQUENCE = 0xF60D3909;

// The world's z points down: a negative vertical speed climbs, the positive
// acceleration pulls the model back down.
struct AvProjArc {
    float accel;
    float vz;
    float vx, vy;
};

struct AvProj {
    HModel   model;
    Vec3     start;
    Vec3     end;
    float    duration;
    float    vx, vy, vz;
    uint32_t flags;
    float    elapsed;
    float    accel;
    uint32_t streakClass;
    TLink    link;
};

// The arc from start to end in duration seconds over the terrain line
// (world points from start to end, both included, as MapQueryTerrainLine
// gives them); false when none holds, also when an obstacle would need more
// than the acceleration's cap (the capped arc would pass through it).
bool AvProjSolveArc(const Vec3& start, const Vec3& end, float duration, const TArray<Vec3>& line, AvProjArc* arc);

// Null when the flight cannot be shown: no model file loaded, a point or a
// flight time that is not finite, a time not above 0, a horizontal distance
// under 12 or over 5000 units, or no arc.
AvProj*  AvProjLaunch(const char16_t modelName[], const Vec3& start, const Vec3& end, float duration,
                      uint32_t flags);
void     AvProjSetStreak(AvProj* proj, uint32_t streakClass);
// The point reached after t seconds, and the unit direction of flight there.
Vec3     AvProjPosition(const AvProj* proj, float t);
Vec3     AvProjForward(const AvProj* proj, float t);
uint32_t AvProjActiveCount();
// The oldest projectile in flight; null when none flies.
const AvProj* AvProjFirstActive();
uint32_t AvProjFreeCount();

// ---- Test seam ----
// The impact at the end of a flight that ended less than a second ago (the
// model's sound 0 once agent sounds exist); a streak started on a projectile's
// model on its first update, for the remaining seconds.
using AvProjImpactFn = void (*)(HModel model, const Vec3& point);
using AvProjStreakFn = void (*)(uint32_t streakClass, HModel model, float seconds);
void AvProjSetImpactForTest(AvProjImpactFn impact);
void AvProjSetStreakStartForTest(AvProjStreakFn start);
// The terrain line from start to end in place of the map's; null: the map's.
using AvProjLineFn = void (*)(const Vec2& start, const Vec2& end, TArray<Vec3>* line);
void AvProjSetLineForTest(AvProjLineFn line);
