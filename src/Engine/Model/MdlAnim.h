// Model animation: the time base and the model clock, key tracks and their
// interpolation, the play states of a skeleton's sequences (crossfades,
// overlays, loops, holds, deformers) and the fallback table of sequence ids.
// The functions here work on a skeleton record and a ModelAnimState; the
// model object embeds one ModelAnimState and its operations call these.
//
// Times are ticks of 1/100000 s. Key and sequence times are i32; the model
// clock is unsigned and wraps: compare clock values by signed difference
// (ModelClockBefore), and free-running tracks take it modulo their span from
// a count that does not wrap, so nothing jumps when it passes 2^31 or 2^32.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Model/MdlAnimState.h"
#include "Engine/Model/ModelRecord.h"

constexpr int32_t ANIM_TICKS_PER_SECOND = 100000;

// Play flags.
constexpr uint32_t SEQ_PLAY_FROM_END = 1;
constexpr uint32_t SEQ_PLAY_NO_BLEND = 2;
constexpr uint32_t SEQ_PLAY_HOLD     = 4;
constexpr uint32_t SEQ_PLAY_PAUSED   = 8;
constexpr uint32_t SEQ_PLAY_CONTINUE = 16;

constexpr int32_t ANIM_CROSSFADE_TICKS = 20000;  // 0.2 s
constexpr int32_t ANIM_SEAM_TICKS      = 10000;  // each side of a loop's seam
constexpr uint32_t SEQ_NO_FALLBACK     = 0xFFFFFFFF;

// ---- Time --------------------------------------------------------------------------

// Seconds to ticks, truncated toward zero.
int32_t  AnimSecondsToTicks(float seconds);
uint32_t ModelClockNow();
void     ModelClockAdvance(int32_t ticks);
// a lies before b on the wrapping clock.
inline bool ModelClockBefore(uint32_t a, uint32_t b) {
    return int32_t(a - b) < 0;
}
// Time within a free-running track of span ticks (0 when span <= 0).
int32_t  ModelClockFreeRun(int32_t span);
// Tests set the clock (its high count too: clock = value).
void     ModelClockSetForTest(uint64_t value);

// ---- Keys --------------------------------------------------------------------------

// AnimKeySearch (interval and fraction; one key gives (0, 0)), AnimInterpVec3,
// AnimInterpQuat, QuatNlerp (near-unit results skip the square root) and
// QuatToMatrix (rows of the rotation of q (x, y, z, w) with a translation):
#include "Engine/Model/MdlAnimInterp.h"

// The key at or before t (0 before the first, count-1 from the last on).
uint32_t AnimKeyStepSearch(const int32_t* times, uint32_t count, int32_t t);

void AnimInterpVec4(const int32_t* times, const float* values, uint32_t count, int32_t t, float out[4]);
float AnimInterpScalar(const int32_t* times, const float* values, uint32_t count, int32_t t);
// 4-byte colour keys (three channels then alpha); alpha scaled by opacity 0..1.
void AnimInterpColor(const int32_t* times, const uint8_t* values, uint32_t count, int32_t t, float opacity,
                     uint8_t out[4]);
// 3-byte light colour keys.
void AnimInterpLightColor(const int32_t* times, const uint8_t* values, uint32_t count, int32_t t,
                          uint8_t out[3]);
// Byte scalar keys, interpolated.
float AnimInterpByte(const int32_t* times, const uint8_t* values, uint32_t count, int32_t t);

void QuatBlendToMatrix(const float q0[4], const float q1[4], float t, float rows[3][4]);

// ---- Sequences ---------------------------------------------------------------------

// The skeleton whose tracks a sequence plays: the record itself or an
// animation set; null when that set did not load.
const ModelSkelRecord* AnimSetOf(const ModelSkelRecord* skel, const ModelSequence* seq);
// First sequence with the id, through one fallback step, else the first one.
const ModelSequence*   SeqFind(const ModelSkelRecord* skel, uint32_t id);
// First index and count of the sequences with the id (count 0: lower bound).
void                   SeqFindRange(const ModelSkelRecord* skel, uint32_t id, uint32_t* first, uint32_t* count);

// The state of a new model: the first sequence at its start.
void AnimStateInit(ModelAnimState* state, const ModelSkelRecord* skel);
// Starts seq; false when it only took new flags (nothing to pass to children).
bool AnimStateStart(ModelAnimState* state, const ModelSequence* seq, uint32_t flags);
// Plays seq as an overlay; false when one already runs. Ticks throughout.
bool AnimStateBlend(ModelAnimState* state, const ModelSequence* seq, int32_t offset, int32_t blendTime,
                    int32_t rampIn, int32_t rampOut, float ratio);
float BlendRampWeight(const ModelAnimState* state);
// One play state by d >= 0 ticks; true while it still changes. owner is
// handed to the event proc.
bool PlayStateAdvance(AnimPlayState* state, int32_t d, void* owner);
// All play states by d ticks; returns the secondary weight, *moved when the
// pose changed.
float AnimStateAdvance(ModelAnimState* state, int32_t d, void* owner, bool* moved);

// Deformer groups. The result says what changed the list.
enum AnimDeformerResult { DEFORMERS_NONE, DEFORMERS_RESTARTED, DEFORMERS_ADDED, DEFORMERS_NO_GROUP };
AnimDeformerResult DeformersAdd(ModelAnimState* state, const ModelSkelRecord* skel, const ModelSequence* seq,
                                uint32_t variant, float weight, uint32_t flags);
// Stable sort by bone index.
void DeformersSort(std::vector<DeformerEntry>* entries);
bool DeformersSetPosition(ModelAnimState* state, const ModelSequence* seq, float fraction);
bool DeformersStop(ModelAnimState* state, const ModelSequence* seq);

// Sound and spawn event windows of an advance: sound windows relative to the
// sequence start, spawn windows absolute, each [from, to).
using AnimEventProc = void (*)(void* owner, const ModelSequence* seq, int32_t soundFrom, int32_t soundTo,
                               int32_t spawnFrom, int32_t spawnTo);
AnimEventProc AnimSetEventProc(AnimEventProc proc);
// The model's own proc (MdlEvent.cpp), in force unless another is set:
// owner is the model object, or null for no events.
void ModelSequenceEvents(void* owner, const ModelSequence* seq, int32_t soundFrom, int32_t soundTo,
                         int32_t spawnFrom, int32_t spawnTo);

struct ModelSequenceFallback {
    uint32_t id, fallback;
};
void     ModelSetSequenceFallbacks(uint32_t count, const ModelSequenceFallback* pairs);
// Fallback id of id (SEQ_NO_FALLBACK when none or no table).
uint32_t SeqFallbackOf(uint32_t id);
void     SeqFallbacksResetForTest();

// ---- Pieces of the animated effects --------------------------------------------------------

// Adds ticks to the emitter accumulator; true (with the seconds to step) once
// 5 ms or more have gathered, the accumulator then back at 0.
bool     AnimEmitterStep(int32_t* accumulator, int32_t ticks, float* seconds);
// The time of a keyed track: the sequence's, or free-running on the model clock.
int32_t  AnimTrackTime(const ModelKeyedTrack& track, bool sequenceDriven, int32_t sequenceTime);
uint32_t AnimTrackColor(const ModelKeyedTrack& track, int32_t time, float opacity);  // 0xAARRGGBB
// The visibility word after the tracks of set at time t (group i: bit i).
uint32_t AnimVisibilityBits(const ModelSkelRecord* set, uint32_t bits, int32_t t);

// The operations on a model object.
#include "Engine/Model/MdlAnimModel.h"
