// Stand-ins for the per-frame animation steps of a model object until the
// animation code defines them (its definitions take their place): a model
// then advances nothing, poses nothing and has no living effects.
#include "Engine/Model/MdlObject.h"

#define KV_STAND_IN __attribute__((weak))

KV_STAND_IN void SeqStart(CModel*, const ModelSequence*, uint32_t) {}
KV_STAND_IN float AnimAdvance(CModel*, int32_t) {
    return 0;
}
KV_STAND_IN void AnimPoseEvaluate(CModel*, float) {}
KV_STAND_IN void AnimColors(CModel*) {}
KV_STAND_IN void AnimMaterialConstants(CModel*) {}
KV_STAND_IN void AnimVisibility(CModel*) {}
KV_STAND_IN bool AnimEmitters(CModel*, int32_t) {
    return false;
}
KV_STAND_IN void AnimCloth(CModel*, int32_t, bool) {}
KV_STAND_IN void AnimLightnings(CModel*, int32_t) {}
KV_STAND_IN void AnimStreaks(CModel*, int32_t) {}
KV_STAND_IN void AnimLights(CModel*, int32_t) {}
KV_STAND_IN float ModelGetEmitterLifeObject(CModel*, uint32_t) {
    return 0;
}
