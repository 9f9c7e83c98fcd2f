// The animation of a model object: the public sequence operations on an
// HModel, and the steps the per-frame update runs on the object (advance,
// pose, animated effects).
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlApi.h"

class CModel;

// The 84-byte streak emitter record: its attachment points, and the origin
// and direction the pose pass turns with its bone.
constexpr uint32_t STREAK_FLAGS     = 0;   // low 3 bits to the streak; bit 3 colour follows the sequence
constexpr uint32_t STREAK_GROUP     = 4;
constexpr uint32_t STREAK_POINT_A   = 8;
constexpr uint32_t STREAK_POINT_B   = 12;
constexpr uint32_t STREAK_ORIGIN    = 16;
constexpr uint32_t STREAK_DIRECTION = 28;

struct ModelSequenceInfo {
    uint32_t id;
    float    duration;  // seconds
    float    value;
};

// ---- Public operations --------------------------------------------------------------------

void ModelPlayAnim(HModel model, uint32_t id, uint32_t flags);
void ModelPlaySequence(HModel model, uint32_t seqIndex, uint32_t flags);
// Seconds; 0 < blendRatio <= 1 and rampIn + rampOut <= blendTime.
void ModelBlendSequence(HModel model, uint32_t seqIndex, float startOffset, float blendTime, float rampIn,
                        float rampOut, float blendRatio);
void ModelGetSequenceRange(HModel model, uint32_t id, uint32_t* seqCount, uint32_t* seqStartIndex);
void ModelGetSequenceInfo(HModel model, uint32_t seqIndex, ModelSequenceInfo* data);
const SequenceMarker* ModelGetSequenceMarkers(HModel model, uint32_t seqIndex, uint32_t* count);
void ModelGetSequenceIds(HModel model, TArray<uint32_t>* sequenceArray);
void ModelPlayDeformers(HModel model, uint32_t id, float weight, uint32_t flags);
void ModelSetDeformersPosition(HModel model, uint32_t id, float fraction);
void ModelStopDeformers(HModel model, uint32_t id);
// The longest remaining particle life of the model and its children; with
// hide, their geosets hide from the next level-of-detail step on.
float ModelGetEmitterLife(HModel model, uint32_t hide);

// ---- Steps of the update ------------------------------------------------------------------

// Starts seq on the model (and the children that follow it).
void  SeqStart(CModel* model, const ModelSequence* seq, uint32_t flags);
float AnimAdvance(CModel* model, int32_t ticks);
// The model's world matrix is on world stack 2.
void  AnimPoseEvaluate(CModel* model, float w);
void  AnimCameraEvaluate(CModel* model, const ModelCamera* camera, float position[3], float orientation[4],
                         float* value);
void  AnimColors(CModel* model);
void  AnimMaterialConstants(CModel* model);
void  AnimVisibility(CModel* model);
bool  AnimEmitters(CModel* model, int32_t ticks);
void  AnimCloth(CModel* model, int32_t ticks, bool detailChangeAllowed);
void  AnimLightnings(CModel* model, int32_t ticks);
void  AnimStreaks(CModel* model, int32_t ticks);
void  AnimLights(CModel* model, int32_t time);
float ModelGetEmitterLifeObject(CModel* model, uint32_t hide);
