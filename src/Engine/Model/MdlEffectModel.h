// Debug overlays of a model: a second graphics model drawn with it that shows
// what a model carries without drawing it (plane volumes, collision layers
// and paths, normals, bones per vertex, cylinders, lights, sound events). The
// type (0 none, 1 to 10) is kept per model and survives rebuilds.
#pragma once
#include <cstdint>

class CModel;

enum MdlEffectModelType : uint32_t {
    MDL_EFFECT_NONE          = 0,
    MDL_EFFECT_PLANES        = 1,
    MDL_EFFECT_COLLISION     = 2,
    MDL_EFFECT_COLLISION_ALL = 3,
    MDL_EFFECT_PATHS         = 4,
    MDL_EFFECT_NORMALS       = 5,
    MDL_EFFECT_BONE_COUNTS   = 6,
    MDL_EFFECT_CYLINDER_0    = 7,
    MDL_EFFECT_CYLINDER_1    = 8,
    MDL_EFFECT_LIGHTS        = 9,
    MDL_EFFECT_SOUNDS        = 10,
};

// 1 for the types 1 to 10 (also when there was nothing to show), 0 for others.
uint32_t MdlEffectModelBuild(CModel* model, uint32_t type);
// Closes the effect model and builds it again; 0 when the type is 0.
uint32_t ModelRebuildEffectModel(CModel* model);
