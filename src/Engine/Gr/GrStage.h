// Texture-stage passes of layered materials: the material vocabulary of
// texture operations and layer flags, and the planner that folds a material's
// layers into passes of at most a back end's number of texture stages.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrDdi.h"

// Texture operations. Layer operations are 0 to 15; stage operations go on
// to 23; GR_TEXOPS means none (the alpha operation of a pass terminator).
constexpr uint32_t GR_TEXOP_LOAD         = 0;
constexpr uint32_t GR_TEXOP_FIRST_EFFECT = 16;
// The alpha operation of a stage that leaves alpha alone.
constexpr uint32_t GR_TEXOP_EMPTY        = 16;
constexpr uint32_t GR_TEXOPS             = 24;

// Layer and stage flags.
constexpr uint32_t GR_TEXFLAG_MODULATE_2X_ARG   = 0x4;
constexpr uint32_t GR_TEXFLAG_OP_ARG_MASK       = 0x7;
constexpr uint32_t GR_TEXFLAG_ARG_COLOR_MASK    = 0x28;
constexpr uint32_t GR_TEXFLAG_ARG_ALPHA_MASK    = 0x50;
constexpr uint32_t GR_TEXFLAG_TRANSFORM         = 0x800;
constexpr uint32_t GR_TEXFLAG_STICKY            = 0x80000;   // carried into every later stage
constexpr uint32_t GR_TEXFLAG_DXTL              = 0x100000;
constexpr uint32_t GR_TEXFLAG_TEXTURE_IDENTITY  = 0x200000;  // only the argument operation counts
constexpr uint32_t GR_TEXFLAG_NEW_PASS          = 0x400000;  // the layer starts a pass

// The three load operations.
inline bool CheckLoadOp(uint32_t op) {
    return op <= 2;
}

// The operation a layer's flags add with its argument, or GR_TEXOPS.
uint32_t GrStageGetArgOp(uint32_t layerFlags);

// Builds pass `pass` of a material of `layerCount` layers (operations below
// GR_TEXOP_FIRST_EFFECT). stageCount[p] holds, for every earlier pass, the
// count an earlier call returned, and for `pass` the most records the caller
// takes (at least 2: a stage and the terminator); on success it holds the
// records written to `stages`, terminator included. Earlier passes are
// replayed without writing. Only the operations, flags, layer index and the
// eighth word of each record are written. *isLast becomes 1 when no layer
// remains after the pass.
//
// False, writing nothing the caller may use, when the layers break a rule of
// the planner: layer data comes from material files, so no such rule ends the
// program. The caller then draws the fallback pass.
bool GrStageBuildPass(uint32_t layerCount, const uint32_t texOp[], const uint32_t layerFlags[],
                      uint32_t pass, uint32_t stageCount[], DdiStage stages[], uint32_t* isLast);

// The pass a back end draws when a material cannot give one: one stage that
// loads the second colour source, and the terminator.
constexpr uint32_t GR_STAGE_FALLBACK_COUNT = 2;
extern const DdiStage GR_STAGE_FALLBACK_PASS[GR_STAGE_FALLBACK_COUNT];
// Writes the fallback pass as pass `pass`: stageCount[pass] becomes 2.
void GrStageWriteFallback(uint32_t pass, uint32_t stageCount[], DdiStage stages[]);
