/*
 * Turns a list of models into sorted draw batches in a device command queue. A draw collects
 * submodels into one queue per sort order, finds the nearest depth of each shader and texture set,
 * sorts the queues by their own rules and joins them into one sequence. The sequence is cut into
 * batches where the light slots run out, and each batch is written as a header followed by state
 * changes and items. Queues and depth tables live in one shared module, so draws must not overlap,
 * and the depths have to be ready before a group-depth sort.
 */
#include "Engine/Gr/GrRender.h"

#include <cstring>
#include <limits>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrDeviceQueue.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrPerf.h"

namespace {

constexpr uint32_t kSortType[GR_SORTS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};
constexpr float    kFar                = std::numeric_limits<float>::infinity();

// Both ends are inclusive. They are signed because the partition can step hi below lo, down to -1
// for a range starting at 0.
struct Range {
    int32_t lo, hi;
};

// Kept between draws so that the arrays are reused and a draw with GR_DRAW_REUSE_GROUP_DEPTHS
// finds the depths of an earlier one.
struct RenderModule {
    RenderModule() {
        for (TArray<GrSubmodel*>& q : queues)
            q.SetGrowthStep(64);
    }
    GrRenderQueues      queues;
    TArray<float>       shaderDepth{64};
    TArray<float>       textureDepth{64};
    TArray<GrSubmodel*> sequence{64};
    TArray<Range>       pending{32};
};

RenderModule& Module() {
    static RenderModule s_module;
    return s_module;
}

// Subtracting unsigned ids would wrap, so the sign comes from two comparisons: 2 against 5 gives 0
// - 1 = -1.
int Compare(uint32_t a, uint32_t b) {
    return (a > b) - (a < b);
}

int Compare(float a, float b) {
    return (a > b) - (a < b);
}

// Brings equal shaders, then equal texture sets, next to each other, which lets WriteBatch leave
// out repeated material and texture records.
int CompareState(const GrSubmodel* a, const GrSubmodel* b) {
    if (a->shaderId != b->shaderId)
        return Compare(a->shaderId, b->shaderId);
    if (a->textureSetId != b->textureSetId)
        return Compare(a->textureSetId, b->textureSetId);
    return Compare(a->frustumId, b->frustumId);
}

int CompareBackToFront(const GrSubmodel* a, const GrSubmodel* b) {
    // The swapped arguments put the greater depth first.
    if (int c = Compare(b->depth, a->depth))
        return c;
    return CompareState(a, b);
}

template <class Cmp>
void QuickSort(GrSubmodel** a, uint32_t count, Cmp cmp) {
    if (count < 2)
        return;
    // This stack replaces recursion and is shared by all sorts, so cmp must not start a sort
    // itself.
    TArray<Range>& pending = Module().pending;
    pending.SetCount(0);
    pending.Add(Range{0, int32_t(count) - 1});
    while (pending.Count()) {
        Range r = pending.Pop();
        while (r.lo < r.hi) {
            // Held by pointer value, so the swaps cannot change it. Keys 3 1 2 5 4 have pivot 2:
            // the 3 and the 2 swap, the scans cross at i = 2 and j = 1, and the ranges 0..1 and
            // 2..4 remain.
            GrSubmodel* pivot = a[r.lo + (r.hi - r.lo) / 2];
            int32_t     i = r.lo, j = r.hi;
            while (i <= j) {
                // Both scans stop at entries equal to the pivot, which keeps them inside the range
                // and splits runs of equal keys evenly. Equal entries may change places.
                while (cmp(a[i], pivot) < 0)
                    ++i;
                while (cmp(a[j], pivot) > 0)
                    --j;
                if (i <= j) {
                    GrSubmodel* t = a[i];
                    a[i++]        = a[j];
                    a[j--]        = t;
                }
            }
            // The larger side waits; the smaller goes on, so the stack stays shallow.
            if (j - r.lo < r.hi - i) {
                if (i < r.hi)
                    pending.Add(Range{i, r.hi});
                r.hi = j;
            } else {
                if (r.lo < j)
                    pending.Add(Range{r.lo, j});
                r.lo = i;
            }
        }
    }
}

// Existing slots keep their value: a table of 3 asked for id 5 gets slots 3, 4 and 5 set to fill.
void Grow(TArray<float>* table, uint32_t id, float fill) {
    uint32_t count = table->Count();
    if (id < count)
        return;
    table->SetCount(id + 1);
    for (uint32_t i = count; i <= id; ++i)
        (*table)[i] = fill;
}

void Lower(TArray<float>* table, uint32_t id, float depth) {
    Grow(table, id, kFar);
    float& slot = (*table)[id];
    if (depth < slot)
        slot = depth;
}

void ComputeGroupDepths(RenderModule& m, uint32_t flags) {
    // Keeps the earlier depths and only adds slots for ids past the end of the tables, since the
    // comparison indexes them directly. Such new groups get 0 and sort ahead of groups with a
    // greater depth.
    if (flags & GR_DRAW_REUSE_GROUP_DEPTHS) {
        for (uint32_t q = 1; q < GR_SORTS; ++q)
            for (GrSubmodel* e : m.queues[q]) {
                Grow(&m.shaderDepth, e->shaderId, 0);
                Grow(&m.textureDepth, e->textureSetId, 0);
            }
        return;
    }
    for (float& d : m.shaderDepth)
        d = kFar;
    for (float& d : m.textureDepth)
        d = kFar;
    // A group used in several queues gets one depth, the smallest over all of them, so the order
    // of the queues does not matter.
    for (uint32_t q = GR_SORTS - 1; q >= 1; --q)
        for (GrSubmodel* e : m.queues[q]) {
            Lower(&m.textureDepth, e->textureSetId, e->depth);
            Lower(&m.shaderDepth, e->shaderId, e->depth);
        }
}

// A debug mode waives the lit-shader test. Dynamic geometry still needs normals in its vertex
// format, while a geoset passes without that look-up.
bool NeedsLights(const GrSubmodel* e, bool debug) {
    if (!debug && !(e->shaderFlags & GR_SHADER_LIT))
        return false;
    return e->dynasetId == DDI_INVALID_ID || (DdiDynasetGetVertexFvf(e->dynasetId) & GR_FVF_NORMAL);
}

// Gives lights to the entries from `start` on until the light slots run out;
// returns the end of the batch, at least one entry past `start`.
uint32_t AssignLights(uint32_t deviceId, GrSubmodel* const* entries, uint32_t start, uint32_t count,
                      bool debug) {
    uint32_t batchMask = 0;
    for (uint32_t i = start; i < count; ++i) {
        GrSubmodel* e = entries[i];
        if (!NeedsLights(e, debug)) {
            e->lightSet = 0;
            continue;
        }
        // If entry 3 of a batch begun at 0 fails, the batch is 0 to 2, and the next call chooses
        // for entry 3 again with an empty mask.
        uint32_t ok = IGrLightChooseForBound(deviceId, e->lightZone, e->lightZone2, e->bound, true,
                                             &e->lightSet, &batchMask);
        // A batch always draws its first entry, with the lights it got.
        if (!ok && i != start)
            return i;
    }
    return count;
}

// Fill in the returned record at once: the pointer is good only until the next reservation. The
// total grows by the size of each record, the batch header included.
template <class T>
T* Record(uint32_t deviceId, uint32_t queue, uint32_t type, uint32_t* total) {
    auto* rec     = static_cast<T*>(GrDeviceAllocCommand(deviceId, queue, sizeof(T)));
    rec->hdr.type = type;
    *total += sizeof(T);
    return rec;
}

void WriteBatch(RenderModule& m, uint32_t deviceId, const GrDebug* debug, uint32_t ambient,
                GrSubmodel* const* entries, uint32_t start, uint32_t end) {
    // While queue 2 is being sent, its records go to queue 0 instead.
    uint32_t queue = GrDeviceQueueGetFlushing(deviceId) == 2 ? 0 : 2;
    uint32_t total = 0;
    auto* header   = Record<DdiCmdDrawBatch>(deviceId, queue, DDI_CMD_DRAW_BATCH, &total);
    header->ambient = ambient;
    // Later reservations may move the queue: the header is found again by offset.
    uint32_t queued;
    GrDeviceQueueGet(deviceId, queue, &queued);
    // The header was queued last, so it starts at the queued size less its own size; with 100
    // bytes before it, the field lies at 100 plus its offset in the header.
    uint32_t batchBytesOffset = queued - sizeof(DdiCmdDrawBatch) + offsetof(DdiCmdDrawBatch, total);

    // These start afresh, so a batch states its material and textures again and does not rely on
    // the batch before it.
    uint32_t prevShader = DDI_INVALID_ID, prevTextures = DDI_INVALID_ID, prevSort = 0, group = 0;
    for (uint32_t i = start; i < end; ++i) {
        const GrSubmodel*    e = entries[i];
        GrDebugMaterialWords w = {e->shaderId, e->shaderFlags, e->textureSetId, e->materialFlags};
        // A debug mode draws its own materials in the scene's order.
        if (debug)
            debug->SelectMaterial(&w);
        if (w.shaderId != prevShader) {
            auto* rec       = Record<DdiCmdBatchMaterial>(deviceId, queue, DDI_CMD_BATCH_MATERIAL, &total);
            rec->materialId = w.shaderId;
            rec->flags      = w.shaderFlags;
            prevShader      = w.shaderId;
        }
        if (w.textureSetId != prevTextures) {
            auto* rec = Record<DdiCmdBatchTextures>(deviceId, queue, DDI_CMD_BATCH_TEXTURES, &total);
            rec->textureListId = w.textureSetId;
            // Looked up by the entry's own texture set, because a set chosen by a debug mode need
            // not have a slot in the table.
            rec->nearest       = m.textureDepth[e->textureSetId];
            prevTextures       = w.textureSetId;
        }
        // Neighbours of one sort order share a serial, except under the state rule, where each
        // item gets its own. Nonzero orders A, A, B give 1, 1, 2, or 1, 2, 3 if A goes by state.
        if (e->sortOrder != prevSort || kSortType[e->sortOrder] == GR_SORT_TYPE_STATE)
            ++group;
        prevSort      = e->sortOrder;
        bool dynamic  = e->dynasetId != DDI_INVALID_ID;
        auto* item    = Record<DdiCmdDrawItem>(deviceId, queue,
                                               dynamic ? DDI_CMD_BATCH_DYNASET : DDI_CMD_BATCH_GEOSET, &total);
        item->modelId    = e->modelId;
        item->submodel   = e->index;
        item->geometryId = dynamic ? e->dynasetId : e->geosetId;
        item->frustumId  = e->frustumId;
        item->flags      = w.materialFlags;
        // Halves all four bytes at once; the mask clears the bit each byte receives from its upper
        // neighbour. 0xFF804020 shifts to 0x7FC02010 and is masked to 0x7F402010.
        item->color      = (w.materialFlags & GR_MATERIAL_HALVE_COLOR) ? (e->color >> 1) & 0x7F7F7F7F : e->color;
        item->serial     = group;
        item->lightMask  = e->lightSet;
        // The record gets only a pointer, so the entry's constants have to stay in place until the
        // queue is sent.
        item->constants  = e->constants.Ptr();
        item->constantCount = e->constants.Count();
    }
    ASSERTMSG(batchBytesOffset, "batchBytesOffset");
    uint32_t       bytes;
    const uint8_t* base = GrDeviceQueueGet(deviceId, queue, &bytes);
    std::memcpy(const_cast<uint8_t*>(base) + batchBytesOffset, &total, sizeof(total));
}

}  // namespace

uint32_t IGrRenderGetSortType(uint32_t sortOrder) {
    ASSERTMSG(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
    return kSortType[sortOrder];
}

// Nearer groups come first. Ties in depth are settled by id, as otherwise two shaders of equal
// depth could mix and cause needless state changes.
int GrRenderCompareGroupDepth(const GrSubmodel* a, const GrSubmodel* b) {
    RenderModule& m = Module();
    if (a->shaderId != b->shaderId) {
        if (int c = Compare(m.shaderDepth[a->shaderId], m.shaderDepth[b->shaderId]))
            return c;
        return Compare(a->shaderId, b->shaderId);
    }
    if (a->textureSetId != b->textureSetId) {
        if (int c = Compare(m.textureDepth[a->textureSetId], m.textureDepth[b->textureSetId]))
            return c;
        return Compare(a->textureSetId, b->textureSetId);
    }
    return Compare(a->frustumId, b->frustumId);
}

int IGrRenderCompare(const GrSubmodel* a, const GrSubmodel* b, uint32_t sortType) {
    switch (sortType) {
    case GR_SORT_TYPE_GROUP_DEPTH:
        return GrRenderCompareGroupDepth(a, b);
    case GR_SORT_TYPE_STATE:
        return CompareState(a, b);
    case GR_SORT_TYPE_BACK_TO_FRONT:
        return CompareBackToFront(a, b);
    default:
        NO_VALID_CASE(s_sortType[sortGroup]);
        return 0;
    }
}

// Sorts in place. The group-depth rule reads the module's tables, so they must already cover the
// entries' ids.
void IGrRenderSort(GrSubmodel** entries, uint32_t count, uint32_t sortType) {
    switch (sortType) {
    case GR_SORT_TYPE_GROUP_DEPTH:
        QuickSort(entries, count, GrRenderCompareGroupDepth);
        break;
    case GR_SORT_TYPE_STATE:
        QuickSort(entries, count, CompareState);
        break;
    case GR_SORT_TYPE_BACK_TO_FRONT:
        QuickSort(entries, count, CompareBackToFront);
        break;
    default:
        NO_VALID_CASE(s_sortType[sortGroup]);
    }
}

// Reads what the latest draw left behind; a shader absent from it is at infinity, unless that draw
// reused depths. The id has to lie within the table.
float IGrRenderGetShaderDepth(uint32_t shaderId) {
    return Module().shaderDepth[shaderId];
}

float IGrRenderGetTextureDepth(uint32_t textureSetId) {
    return Module().textureDepth[textureSetId];
}

void GrDeviceDrawModels(HGrDevice device, uint32_t count, const HGrModel models[], uint32_t flags) {
    CIGrDevice* ptr = nullptr;
    if (device)
        ptr = IGrDeviceFromHandle(device);
    else if (GrDeviceGetDefaultId() != DDI_INVALID_ID)
        ptr = IGrDeviceFromId(GrDeviceGetDefaultId());
    ASSERT(ptr);
    IGrDeviceEnterSubFrame(ptr);
    IGrPerfAddCounter(GR_COUNTER_DRAW_MODEL_CALLS, 1);
    IGrPerfAddCounter(GR_COUNTER_MODELS_DRAWN, count);

    RenderModule& m = Module();
    // The last draw's entries are dropped here rather than at its end.
    for (TArray<GrSubmodel*>& q : m.queues)
        q.SetCount(0);
    for (uint32_t i = 0; i < count; ++i)
        IGrModelQueueRender(ptr->m_id, IGrModelFromHandle(models[i]), ptr->m_groupTriangles,
                            GR_RENDER_GROUP_MASK_ALL, flags, m.queues);
    ComputeGroupDepths(m, flags);
    ASSERTMSG(!m.queues[GR_SORT_DEFAULT].Count(), "!array[GR_SORT_DEFAULT].Count()");

    m.sequence.SetCount(0);
    // Joining the queues by ascending sort order makes that order outrank depth and state.
    for (uint32_t q = 1; q < GR_SORTS; ++q) {
        TArray<GrSubmodel*>& queue = m.queues[q];
        IGrRenderSort(queue.Ptr(), queue.Count(), kSortType[q]);
        if (queue.Count())
            m.sequence.Add(queue.Ptr(), queue.Count());
    }
    uint32_t total = m.sequence.Count();
    if (!total)
        return;

    uint32_t ambient = IGrLightGetAmbient();
    bool     debug   = ptr->m_debugMode != 0;
    if (ptr->m_debug)
        GrDebugNoteTextureUse(ptr->m_debug, ptr->m_id);
    // Lights are assigned first because WriteBatch copies each entry's lightSet into its item.
    for (uint32_t start = 0; start < total;) {
        uint32_t end = AssignLights(ptr->m_id, m.sequence.Ptr(), start, total, debug);
        WriteBatch(m, ptr->m_id, ptr->m_debug, ambient, m.sequence.Ptr(), start, end);
        start = end;
    }
}
