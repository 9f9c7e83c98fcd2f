// Draw batches of the GL ES back end (command 21).
//
// A batch is first turned into a chain of draw items: group by group in
// serial order, and within a group by vertex format in order of first
// appearance (the fourth and later formats share one slot), each item's
// buffers filled on the way. The walk then draws every run of items that
// share a material once per pass of that material: pass 0 over the run, then
// pass 1 from the run's first item, and so on. Every state and uniform goes
// through a cache, so that a repeated value costs no GL call.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Gr/Gles3/GlBuffer.h"
#include "Engine/Gr/Gles3/GlContext.h"

// One draw item of the current batch.
struct GlDrawItem {
    const DdiCmdDrawItem*      draw     = nullptr;  // command 23 or 24
    const DdiCmdBatchTextures* textures = nullptr;  // the last 22 before it, if any
    const DdiCmdBatchMaterial* material = nullptr;  // the last 25 before it
    GlBufferPrepared           buffers;
    int32_t                    next = -1;  // the next item to draw, -1 at the end
};

uint32_t IGlDrawBatch(GlContext* context, const DdiCommand* cmd);
// Builds the chain of the batch's items; the index of the first (-1 when none).
int32_t  IGlDrawBuildItems(GlContext* context, const DdiCmdDrawBatch* batch);
// The items of the last batch built (for the walk and for tests).
const std::vector<GlDrawItem>& IGlDrawItems();
// The draw-state cache back to what GL holds after a new surface.
void     IGlDrawResetCache(GlContext* context);
// Depth function, write, test and polygon offset of one pass of an item.
void     IGlDrawSetDepthState(GlContext* context, uint32_t pass, uint32_t passFlags,
                              const GlDrawItem& item);

// The 2x2 perturbation of each stage whose word asks for one (0x100), into
// the uniform block.
void     IGlDrawSetTexPerturb(GlContext* context, const GlDrawItem& item, uint32_t count,
                              const uint32_t* stageWords);

// Uniforms of the selected program through its caches: material constants
// compare as floats, built-in values bit for bit. A location past the cache
// (or an array running past it) is sent every time.
void IGlUniformSet4(GlContext* context, GLint location, const float value[4]);
void IGlUniformSetBuiltin4(GlContext* context, GlUniformSlot slot, const float value[4]);
void IGlUniformSetBuiltinArray(GlContext* context, GlUniformSlot slot, const float* registers);

// Where bone palettes come from: the 3x4 bone form of the transform services
// unless a test serves its own.
using GlBoneSource = void (*)(uint32_t modelId, uint32_t submodel, uint32_t* count,
                              const float** matrices);
void IGlDrawSetBoneSource(GlBoneSource source);
