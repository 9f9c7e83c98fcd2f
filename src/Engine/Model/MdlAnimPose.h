// The pose pass over a skeleton record and its play states, apart from the
// model object: the caller puts the model's world matrix on world stack 2
// and places lights and attachment points from the hooks, each called with
// the bone's matrix current.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlAnimState.h"
#include "Engine/Model/ModelRecord.h"

struct AnimPoseContext {
    const ModelSkelRecord* skel;
    const ModelAnimState*  anim;
    float                  w;              // weight of the secondary state
    HGrModel               grModel;
    HGrModel               grEffectModel;  // null unless in use
    const float (*facing)[4];              // billboard bases, 3 rows each
    const float (*facingFlat)[4];
    void* owner;
    // The bone carries light `light` of the geometry.
    void (*light)(void* owner, uint32_t light);
    // Attachment point `point` with its stored position.
    void (*point)(void* owner, uint32_t point, const float position[3]);
};

// Bones: transform slots 0.. of the graphics models; the world stack is left
// as it was found.
void AnimPoseBones(const AnimPoseContext& context);
// Texture animation k into texture transform k of the graphics model, and
// of the effect model, which draws some parts with the model's materials.
void AnimPoseTextures(const AnimPoseContext& context);
