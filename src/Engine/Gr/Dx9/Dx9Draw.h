// Draw batches of the Direct3D 9 back end (command 21) and the draw loop's
// state cache.
//
// A batch is first turned into a chain of draw items: group by group in
// serial order, and within a group by vertex format in order of first
// appearance, each item's buffers built on the way. The walk then draws
// every run of items that share a material once per pass of that material:
// pass 0 over the run, then pass 1 from the run's first item, and so on.
// Every device state goes through a cache and every constant through the
// shadow registers, so a repeated value costs no call.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Context.h"

// One draw item of the current batch.
struct DxDrawItem {
    const DdiCmdDrawItem*      draw     = nullptr;  // command 23 or 24
    const DdiCmdBatchTextures* textures = nullptr;  // the last 22 before it, if any
    const DdiCmdBatchMaterial* material = nullptr;  // the last 25 before it
    DxBufferPrepared           buffers;
    int32_t                    next = -1;  // the next item to draw, -1 at the end
};

uint32_t IDxDrawBatch(Dx9Context* context, const DdiCommand* cmd);
// Builds the chain of the batch's items; the index of the first (-1 when none).
int32_t  IDxDrawParse(Dx9Context* context, const DdiCmdDrawBatch* batch);
// The items of the last batch parsed.
const std::vector<DxDrawItem>& IDxDrawItems();
// Back to the initial values: the device was made or reset.
void IDxDrawResetCache(Dx9Context* context);
// The overlay drew with its own shaders: the next draw sets the material's again.
void IDxDrawForgetShader(Dx9Context* context);

// Where bone palettes come from: the 3x4 bone form of the transform services
// unless a test serves its own (null restores it).
using DxBoneSource = void (*)(uint32_t modelId, uint32_t submodel, uint32_t* count,
                              const float** matrices);
void IDxDrawSetBoneSource(DxBoneSource source);
