// Model drawing and render sorting: the one place where models become draw
// commands. The device's draw call queues the visible submodels of the given
// models into 17 queues by sort order, sorts each queue by its order's rule,
// gives the submodels that need lights a mask of device light slots, and
// writes the result into the device's queue 2 as draw batches (command 21
// with records 22 to 25). Nothing is flushed here. The queues and the group
// depth tables live on between calls, so a frame allocates nothing once they
// have grown. Interactive thread only; calls do not nest.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"

// Sort types: 1 group depth front to back, 2 by state, 3 back to front.
constexpr uint32_t GR_SORT_TYPE_GROUP_DEPTH   = 1;
constexpr uint32_t GR_SORT_TYPE_STATE         = 2;
constexpr uint32_t GR_SORT_TYPE_BACK_TO_FRONT = 3;

// flags: GR_DRAW_* of GrModel.h. A null device is the default one.
void GrDeviceDrawModels(HGrDevice device, uint32_t count, const HGrModel models[], uint32_t flags);

// The order of sort type 1: > 0 when a goes after b. Both ids of each entry
// must have group depths (a draw call made them).
int GrRenderCompareGroupDepth(const GrSubmodel* a, const GrSubmodel* b);

// ---- For tests and benchmarks ----------------------------------------------------------------

uint32_t IGrRenderGetSortType(uint32_t sortOrder);
// The comparison of a sort type: > 0 when a goes after b.
int      IGrRenderCompare(const GrSubmodel* a, const GrSubmodel* b, uint32_t sortType);
// The queues' own sort: quicksort in place, middle pivot, explicit stack of
// pending ranges. Equal entries keep no defined order.
void     IGrRenderSort(GrSubmodel** entries, uint32_t count, uint32_t sortType);
// The group depth of a shader or texture-set id as the last call left it.
float    IGrRenderGetShaderDepth(uint32_t shaderId);
float    IGrRenderGetTextureDepth(uint32_t textureSetId);
