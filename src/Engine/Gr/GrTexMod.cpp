// Texture modifications: applied at once when nothing stands in the way and
// the frame's work budget allows, otherwise queued as records that run in
// order, also across textures. A blit's record sits in its target's and its
// source's queue and runs only at the head of both, so it waits for the
// source's earlier changes and the source's later changes wait for it.
#include <cstring>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTex2dData.h"
#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgMip.h"

namespace {

// The kind decides what m_params holds: five floats for MOD_ADJUST; position, rectangle, source
// level and flags for MOD_BLT; one word for MOD_REMOVE_LEVEL and MOD_UNPACK; nothing for MOD_COPY.
enum ModKind : uint32_t {
    MOD_ADJUST       = 1,
    MOD_BLT          = 3,
    MOD_COPY         = 4,
    MOD_REMOVE_LEVEL = 7,
    MOD_UNPACK       = 8,
};

// A blended blit from a source above this many texels on a side costs more.
constexpr uint32_t LARGE_SOURCE_SIDE = 64;
constexpr uint32_t LARGE_BLEND_COST  = 10;

}  // namespace

// One queued change, a node in two linked lists: the target's queue through m_linkTarget and, for
// a blit or copy, the source's through m_linkSource. Only the source is referenced, so the record
// does not keep its target alive.
struct CIGrTextureMod {
    struct Link {
        CIGrTexture2dData* data = nullptr;
        CIGrTextureMod*    prev = nullptr;
        CIGrTextureMod*    next = nullptr;
    };
    CIGrTexture2dData* m_ref = nullptr;  // the source, referenced
    Link               m_linkSource;
    Link               m_linkTarget;
    uint32_t           m_modType = 0;
    uint32_t           m_params[8] = {};

    // A neighbour may sit in the same queue as target or as source, so list walks ask each record
    // for the right link. Anything but the target is taken for the source, which holds only for a
    // texture the record is queued on and while the two differ, as Queue asserts.
    Link& LinkOf(const CIGrTexture2dData* data) { return m_linkTarget.data == data ? m_linkTarget : m_linkSource; }
    float Float(uint32_t i) const {
        float f;
        std::memcpy(&f, &m_params[i], 4);
        return f;
    }
};

namespace {


// Adds at the tail, so records run in the order asked. The old tail is reached through LinkOf
// because this texture may be the source there and the target here.
void Append(CIGrTextureMod* mod, CIGrTexture2dData* data, CIGrTextureMod::Link* link) {
    link->data = data;
    link->prev = data->m_modTail;
    link->next = nullptr;
    if (data->m_modTail)
        data->m_modTail->LinkOf(data).next = mod;
    else
        data->m_modHead = mod;
    data->m_modTail = mod;
    data->JoinPending();
}

void Unlink(CIGrTextureMod::Link* link) {
    CIGrTexture2dData* data = link->data;
    // A record without a source has no data in that link, which lets Free unlink both sides
    // unconditionally.
    if (!data)
        return;
    if (link->prev)
        link->prev->LinkOf(data).next = link->next;
    else
        data->m_modHead = link->next;
    if (link->next)
        link->next->LinkOf(data).prev = link->prev;
    else
        data->m_modTail = link->prev;
    link->prev = link->next = nullptr;
    if (!data->m_modHead)
        data->LeavePending();
}

// Returns the record with zeroed parameters; the caller fills them in before anything can run it.
// The source's reference keeps it alive until Free, even if its last handle closes first.
CIGrTextureMod* Queue(CIGrTexture2dData* target, CIGrTexture2dData* source, uint32_t kind) {
    ASSERTMSG(!target->IsRenderTarget(), "!target->IsRenderTarget()");
    auto* mod      = new CIGrTextureMod;
    mod->m_modType = kind;
    Append(mod, target, &mod->m_linkTarget);
    if (source) {
        ASSERTMSG(target != source, "target != source");
        ASSERTMSG(!source->IsRenderTarget(), "!source || !source->IsRenderTarget()");
        HandleObjectAddRef(source);
        mod->m_ref = source;
        Append(mod, source, &mod->m_linkSource);
    }
    return mod;
}

// Tested before a step without regard to its cost, so the last step may overshoot: with a budget
// of 12 and 11 units used, a blit costing 10 still runs and leaves the count at 21.
bool BudgetLeft() {
    return IGrTextureWorkCount() < IGrTextureWorkBudget();
}

// ---- Apply steps --------------------------------------------------------------------------

bool CanModify(CIGrTexture2dData* data) {
    ASSERTMSG(data->m_flags & GR_TEXTURE_ENABLE_MODIFICATION, "m_flags & GR_TEXTURE_ENABLE_MODIFICATION");
    ASSERTMSG(!data->IsRenderTarget(), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    // With invalid data the calling step does nothing, but its record is still freed, so the queue
    // moves on.
    return data->m_dataValid != 0;
}

void ApplyMatrix(CIGrTexture2dData* data, const ImgAdjMatrix& matrix) {
    if (data->m_bits && ImgAdjFindKernel(data->m_format))
        ImgAdjApply(data->m_bits, data->m_format, data->m_dims, data->m_levels, &matrix);
    data->AddWholeDirty();
    ++IGrTextureWorkCount();
}

// Neutral values stay out of the matrix: a = 0, b = 1 skips brightness and contrast, and c = 0, d
// = 1, e = 1 skips hue. With all five neutral the identity still goes through ApplyMatrix, which
// marks the texture dirty and spends a unit.
void Adjust(CIGrTexture2dData* data, float a, float b, float c, float d, float e) {
    if (!CanModify(data))
        return;
    ImgAdjMatrix matrix;
    ImgAdjIdentity(&matrix);
    if (a != 0 || b != 1)
        ImgAdjBrightnessContrast(a, b, &matrix);
    if (c != 0 || d != 1 || e != 1)
        ImgAdjHue(c, d, e, &matrix);
    ApplyMatrix(data, matrix);
}

void Unpack(CIGrTexture2dData* data, uint32_t flag) {
    if (!CanModify(data))
        return;
    if (data->m_bits && ImgUnpackLookup(data->m_format, flag))
        ImgUnpackApply(data->m_bits, data->m_format, data->m_dims, data->m_levels, flag);
    data->AddWholeDirty();
    ++IGrTextureWorkCount();
}

// Drops the largest level: 64 x 32 with 7 levels becomes 32 x 16 with 6. A side already one block
// long cannot be halved, so that case is refused even when more levels exist. No work is charged.
void RemoveLevel(CIGrTexture2dData* data, uint32_t notify) {
    if (!CanModify(data))
        return;
    const Coord2u block = ImgFmtGetBlockSize(data->m_format);
    if (data->m_levels <= 1 || data->m_dims.x == block.x || data->m_dims.y == block.y) {
        LogMsg(LOG_ERROR, "ProcessRemoveLevel(): Attempted to remove last level");
        return;
    }
    const Coord2u dims = ImgHalveDims(data->m_dims);
    if (data->m_bits)
        data->m_bits = ImgMemResize(data->m_bits, data->m_format, dims, data->m_levels - 1);
    --data->m_levels;
    data->m_dims = dims;
    if (notify)
        data->MarkChanged();
}

void ProcessBlt(CIGrTexture2dData* dest, CIGrTexture2dData* source, Coord2u pos, ImgRect rect, uint32_t sourceLevel,
                uint32_t flags) {
    if (!CanModify(dest))
        return;
    ASSERTMSG(dest->m_ready, "m_ready");
    ASSERTMSG(source->m_bits, "source.m_bits");
    ASSERTMSG(source->m_ready, "source.m_ready");
    if (!source->m_dataValid)
        return;
    if (!dest->m_levels || sourceLevel >= source->m_levels) {
        LogMsg(LOG_ERROR, "ProcessBlt(): Level offset beyond available level data");
        return;
    }
    const Coord2u levelDims = {ImgLevelSide(source->m_dims.x, sourceLevel),
                               ImgLevelSide(source->m_dims.y, sourceLevel)};
    const Coord2u dims      = dest->m_dims;
    // Clamping the position first keeps dims - pos from going below zero in the limits below. A
    // position at or past the edge leaves no room, so the rectangle comes out empty and is
    // refused.
    pos.x                   = pos.x < dims.x ? pos.x : dims.x;
    pos.y                   = pos.y < dims.y ? pos.y : dims.y;
    rect.x1                 = rect.x1 < levelDims.x ? rect.x1 : levelDims.x;
    rect.y1                 = rect.y1 < levelDims.y ? rect.y1 : levelDims.y;
    // Cuts the rectangle to the room beyond the position: a target 64 wide, pos.x = 48 and a
    // rectangle from 8 to 40 give 64 + 8 - 48 = 24, so 16 texels are copied. The sum is 64-bit
    // because rect.x0 is still unchecked and could make it wrap.
    const uint64_t limitX   = uint64_t(dims.x) + rect.x0 - pos.x;
    const uint64_t limitY   = uint64_t(dims.y) + rect.y0 - pos.y;
    rect.x1                 = uint32_t(rect.x1 < limitX ? rect.x1 : limitX);
    rect.y1                 = uint32_t(rect.y1 < limitY ? rect.y1 : limitY);
    if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0) {
        LogMsg(LOG_ERROR, "ProcessBlt(): Rectangle entirely outside bounds");
        return;
    }
    const uint32_t w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    bool           newBlock = false;
    if (!dest->m_bits) {
        dest->m_bits = ImgMemAlloc(dest->m_format, dims, dest->m_levels, nullptr);
        newBlock     = true;
        // A rectangle smaller than the target leaves texels of the new block unwritten, so they
        // are zeroed first. One of full size can only sit at 0, 0, since clipping leaves at most
        // dims - pos.
        if (w != dims.x || h != dims.y)
            for (uint32_t level = 0; level < dest->m_levels; ++level)
                std::memset(dest->m_bits[level], 0, ImgCalcFormatLevelSize(dest->m_format, dims, level));
    }
    // Levels count from sourceLevel on: a source of 5 levels read from level 2 has 3 to give, so a
    // target of 4 gets 3 copied. When the blit covers the whole target, the fourth is then
    // generated.
    const uint32_t sourceLevels = source->m_levels - sourceLevel;
    const uint32_t levels       = sourceLevels < dest->m_levels ? sourceLevels : dest->m_levels;
    uint32_t       passes       = 1;
    const bool whole = levelDims.x == dims.x && levelDims.y == dims.y && rect.x0 == 0 && rect.y0 == 0 &&
                       w == levelDims.x && h == levelDims.y;
    if (whole) {
        ImgBltConvert(dest->m_bits, nullptr, dest->m_format, nullptr, source->m_bits + sourceLevel, nullptr,
                      source->m_format, nullptr, dims, levels, flags, &passes);
        if (levels < dest->m_levels)
            ImgMipGenerate(dest->m_bits, dest->m_format, dims, nullptr, levels, dest->m_levels);
    } else {
        ImgBltRect(dest->m_bits, nullptr, dest->m_format, pos, dims, nullptr, source->m_bits + sourceLevel, nullptr,
                   source->m_format, rect, levelDims, nullptr, levels, flags, &passes);
    }
    if (passes == 2)
        GrPerfWarnNoBlitter(__FILE__, __LINE__, "ProcessBlt()", dest->m_format, source->m_format, flags);
    // A new block is reported as a whole change, because the cleared texels outside the rectangle
    // are new as well.
    if (newBlock)
        dest->MarkChanged();
    else if (sourceLevel == 0)
        dest->AddDirtyRect(pos.x, pos.y, pos.x + w, pos.y + h);
    else
        dest->AddWholeDirty();
    // Only blended blits are charged, and by the source's full size, not the level or rectangle
    // read: a 128 x 16 source costs 10 units even for one texel, a 64 x 64 one costs 1.
    if (flags & GR_BLT_BLEND)
        IGrTextureWorkCount() += (source->m_dims.x > LARGE_SOURCE_SIDE || source->m_dims.y > LARGE_SOURCE_SIDE)
                                     ? LARGE_BLEND_COST
                                     : 1;
}

// The record must head both its queues, so that all earlier changes to target and source are done.
// It stays queued during the step; the caller frees it afterwards.
void Apply(CIGrTextureMod* mod) {
    CIGrTexture2dData* target = mod->m_linkTarget.data;
    CIGrTexture2dData* source = mod->m_linkSource.data;
    ASSERTMSG(target->m_modHead == mod, "m_linkTarget.data->m_modHead == this");
    ASSERTMSG(!source || source->m_modHead == mod, "!m_linkSource.data || (m_linkSource.data->m_modHead == this)");
    const uint32_t* p = mod->m_params;
    switch (mod->m_modType) {
    case MOD_ADJUST:
        Adjust(target, mod->Float(0), mod->Float(1), mod->Float(2), mod->Float(3), mod->Float(4));
        break;
    case MOD_BLT:
        ProcessBlt(target, source, {p[0], p[1]}, {p[2], p[3], p[4], p[5]}, p[6], p[7]);
        break;
    case MOD_COPY:
        target->CopyFrom(source);
        break;
    case MOD_REMOVE_LEVEL:
        RemoveLevel(target, p[0]);
        break;
    case MOD_UNPACK:
        Unpack(target, p[0]);
        break;
    default:
        NO_VALID_CASE(m_modType);
    }
}

// The source is released last, once the record is out of both queues and deleted: this may be its
// last reference, and a source that goes must not find the record still queued.
void Free(CIGrTextureMod* mod) {
    Unlink(&mod->m_linkTarget);
    Unlink(&mod->m_linkSource);
    CIGrTexture2dData* ref = mod->m_ref;
    delete mod;
    if (ref)
        HandleObjectReleaseRef(ref);
}

// A reference for the length of a run; a texture still being built has none to hold.
struct Hold {
    explicit Hold(CIGrTexture2dData* d) : data(d && d->m_refCount.load() ? d : nullptr) {
        if (data)
            HandleObjectAddRef(data);
    }
    ~Hold() {
        if (data)
            HandleObjectReleaseRef(data);
    }
    CIGrTexture2dData* data;
};

}  // namespace

// ---- Queues ---------------------------------------------------------------------------------

CIGrTextureMod* IGrTextureModNext(CIGrTextureMod* mod, const CIGrTexture2dData* queueOf) {
    return mod->LinkOf(queueOf).next;
}

CIGrTextureMod* IGrTextureModPrev(CIGrTextureMod* mod, const CIGrTexture2dData* queueOf) {
    return mod->LinkOf(queueOf).prev;
}

// Tells whether a record can go along with a texture being dropped. When the source leaves, a
// later record in the target's queue or an owner of the target would still need the result, and
// either keeps the record.
bool IGrTextureModDiscardable(CIGrTextureMod* mod, const CIGrTexture2dData* leaving) {
    CIGrTexture2dData* target = mod->m_linkTarget.data;
    if (target == leaving)
        return true;
    // Only its source leaves: the record goes only when nothing else would see its result.
    return target->m_modTail == mod && target->m_ownerCount == 0;
}

void IGrTextureModDiscard(CIGrTextureMod* mod) {
    Free(mod);
}

void IGrTextureModQueueCopy(CIGrTexture2dData* target, CIGrTexture2dData* source) {
    Queue(target, source, MOD_COPY);
}

// Runs one texture's queue from the head until it is empty, the budget ends or the head is blocked
// by its other texture. A blocked record runs later from the other side. Say A awaits a blit from
// B, and B has an adjust queued before it: running A stops at once, while running B does the
// adjust, then the blit, then goes on with A.
void IGrTextureRunModifications(CIGrTexture2dData* data, bool forced) {
    if (!data->m_modHead)
        return;
    // A copy into this texture is the one record that may run before the texture is ready; a copy
    // out of it waits like the rest.
    auto runsUnready = [data](CIGrTextureMod* head) {
        return head->m_modType == MOD_COPY && head->m_linkTarget.data == data;
    };
    if (!data->m_ready && !runsUnready(data->m_modHead))
        return;
    if (!forced && !BudgetLeft())
        return;
    Hold hold(data);
    // The head is read afresh each round, because the nested run of the other texture may have
    // finished records of this queue too.
    while (CIGrTextureMod* mod = data->m_modHead) {
        if (!forced && !BudgetLeft())
            break;
        if (!data->m_ready && !runsUnready(mod))
            break;
        CIGrTexture2dData* other = mod->m_linkTarget.data == data ? mod->m_linkSource.data : mod->m_linkTarget.data;
        // Held for the step: the other's own run may finish this record and
        // let go of the other, whose last hold the record may have been.
        Hold holdOther(other);
        bool may = false, done = false;
        for (;;) {
            may = !other || (other->m_modHead == mod &&
                             (other->m_ready || (mod->m_modType == MOD_COPY && mod->m_linkTarget.data == other)));
            if (may || !forced || !other->m_file || !other->m_file->m_file || other->m_ready)
                break;
            // A back end needs the texture now: the other one's read is finished first.
            other->m_file->Load(true, nullptr);
            // Its read ran its queue: this record may be done and gone.
            if (data->m_modHead != mod) {
                // The record may be deleted by now, so its address is compared but nothing in it
                // is read.
                done = true;
                break;
            }
        }
        if (done)
            continue;
        if (!may)
            break;
        Apply(mod);
        Free(mod);
        // Removing the record may have uncovered one waiting behind it in the other queue, so that
        // queue runs on at once.
        if (other)
            IGrTextureRunModifications(other, forced);
    }
    if (!data->m_modHead)
        data->LeavePending();
}

// Works through the pending list from the front. A texture still in front after its run is blocked
// or out of budget and is set aside, since otherwise the loop would keep meeting it and never
// reach the others.
void IGrTextureModRunPending(bool forced) {
    std::vector<CIGrTexture2dData*> blocked;
    // Textures in the private list are held: running others may drop them.
    while (forced || BudgetLeft()) {
        GrTexture2dState state = GrTexture2dGetState();
        if (!state.pendingTextures)
            break;
        CIGrTexture2dData* data = IGrTexturePendingHead();
        IGrTextureRunModifications(data, forced);
        if (IGrTexturePendingHead() == data) {
            HandleObjectAddRef(data);
            data->LeavePending();
            blocked.push_back(data);
        }
    }
    // Pushing to the front from last to first restores the order: A, B, C set aside go back as C,
    // B, A. A texture whose queue was emptied meanwhile by another one's run stays off the list.
    for (size_t i = blocked.size(); i-- > 0;) {
        CIGrTexture2dData* data = blocked[i];
        if (data->m_modHead)
            IGrTexturePendingPushFront(data);
        HandleObjectReleaseRef(data);
    }
}

void IGrTextureModEndFrame() {
    IGrTextureModRunPending(false);
}

// ---- Public operations ------------------------------------------------------------------------

namespace {

CIGrTexture2dData* Writable(HGrTexture texture) {
    CIGrTexture* owner = IGrTextureFromHandle(texture);
    ASSERTMSG(owner, "texturePtr");
    ASSERTMSG(IGrTextureGetType(owner) == DDI_TEXTURE_2D, "IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D");
    // Comes before m_data is read, so that the change goes to the data the owner has after this
    // call.
    IGrTextureMakeUnique(owner);
    auto* data = static_cast<CIGrTexture2dData*>(owner->m_data);
    ASSERTMSG(data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION, "data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
    return data;
}

// Stores the bit patterns, which CIGrTextureMod::Float reads back unconverted. There is room for
// eight values.
void PutFloats(CIGrTextureMod* mod, std::initializer_list<float> values) {
    uint32_t i = 0;
    for (float v : values)
        std::memcpy(&mod->m_params[i++], &v, 4);
}

}  // namespace

// Applied at once only when the queue is empty, or it would overtake changes asked for earlier.
// The operations below keep the same rule, though GrTextureRemoveLevel does not ask for budget.
void GrTextureAdjust(HGrTexture texture, float a, float b, float c, float d, float e) {
    CIGrTexture2dData* data = Writable(texture);
    if (!data->m_modHead && data->m_ready && BudgetLeft()) {
        Adjust(data, a, b, c, d, e);
        return;
    }
    PutFloats(Queue(data, nullptr, MOD_ADJUST), {a, b, c, d, e});
}

void GrTextureBlt(HGrTexture dest, Coord2u destPos, HGrTexture source, const ImgRect& sourceRect,
                  uint32_t sourceLevel, uint32_t bltFlags) {
    ASSERTMSG(dest, "destPtr");
    CIGrTexture2dData* destData    = Writable(dest);
    CIGrTexture*       sourceOwner = IGrTextureFromHandle(source);
    ASSERTMSG(sourceOwner, "sourcePtr");
    ASSERTMSG(IGrTextureGetType(sourceOwner) == DDI_TEXTURE_2D, "IGrTextureGetType(sourcePtr) == DDI_TEXTURE_2D");
    // Read after Writable has made the target's data unique, so that a target and source that
    // shared data are told apart.
    auto* sourceData = static_cast<CIGrTexture2dData*>(sourceOwner->m_data);
    if (!destData->m_modHead && destData->m_ready && !sourceData->m_modHead && sourceData->m_ready && BudgetLeft()) {
        ProcessBlt(destData, sourceData, destPos, sourceRect, sourceLevel, bltFlags);
        return;
    }
    CIGrTextureMod* mod = Queue(destData, sourceData, MOD_BLT);
    // The order must match the slots Apply reads for MOD_BLT.
    const uint32_t  params[8] = {destPos.x,     destPos.y,     sourceRect.x0, sourceRect.y0,
                                 sourceRect.x1, sourceRect.y1, sourceLevel,   bltFlags};
    std::memcpy(mod->m_params, params, sizeof(params));
}

// The open far corner is cut to the source's size when the blit runs, so a queued blit uses the
// size in force then, not the one at this call.
void GrTextureBltFull(HGrTexture dest, Coord2u destPos, HGrTexture source, uint32_t bltFlags) {
    GrTextureBlt(dest, destPos, source, {0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, 0, bltFlags);
}

void GrTextureRemoveLevel(HGrTexture texture, uint32_t notify) {
    CIGrTexture2dData* data = Writable(texture);
    if (!data->m_modHead && data->m_ready) {
        RemoveLevel(data, notify);
        return;
    }
    Queue(data, nullptr, MOD_REMOVE_LEVEL)->m_params[0] = notify;
}

void GrTextureUnpack(HGrTexture texture, uint32_t flag) {
    CIGrTexture2dData* data = Writable(texture);
    flag                    = flag ? 1 : 0;
    if (!data->m_modHead && data->m_ready && BudgetLeft()) {
        Unpack(data, flag);
        return;
    }
    Queue(data, nullptr, MOD_UNPACK)->m_params[0] = flag;
}
