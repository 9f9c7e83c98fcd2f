// Small services the agent views share: model attachment and sequence
// queries, the body-cylinder ray test, angle wrapping and the view's log.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlApi.h"

// Views farther than this from the camera are not drawn; they fade over the
// last AV_FADE_DISTANCE units before it.
constexpr float AV_VIEW_RANGE    = 5000.0f;
constexpr float AV_FADE_DISTANCE = 250.0f;

// The first attachment point of that id; (0, 0, 0) and false when none.
bool    AvModelGetAttachPoint(HModel model, uint32_t attachId, Vec3* point);
// The first count points; false when the model has fewer.
bool    AvModelGetAttachPoints(HModel model, uint32_t attachId, uint32_t count, Vec3 points[]);
// A sequence index of that id, -1 when the model has none: variant > 0 picks
// (variant - 1) mod count among them, 0 a random one.
int32_t AvModelFindSequence(HModel model, uint32_t id, uint32_t variant);
// Seconds; 1.0 for index -1.
float   AvModelGetSequenceDuration(HModel model, int32_t index);
// Time of the sequence's marker of that code; +infinity when none or index -1.
float   AvModelGetSequenceTrigger(HModel model, int32_t index, uint32_t triggerId);
// ModelUpdate into a render list whose entries the manager releases after
// the pass: each model the update queues is appended as a new handle.
void    AvModelUpdateInto(HModel model, float seconds, TArray<HGrModel>* renderList, uint32_t flags = 0);

// A ray against an upright closed cylinder (the world's z points down: top <
// bottom). On a hit no farther than *t, *t becomes the entry distance (0 from
// inside).
bool AvRayHitsCylinder(const Vec2& centre, float radius, float topZ, float bottomZ, const Vec3& origin,
                       const Vec3& dir, float* t);
// One step of 2 pi into (-pi, pi].
void AvWrapAngle(float* angle);

// One log line of at most 256 characters.
void AvLogf(LogSeverity level, const char16_t format[], ...);
// The same line wrapped as a coded text (string 1864), logged once decoded.
void AvLogCoded(LogSeverity level, const void* object, const char16_t format[], ...);
