/*
 * Turns ghost requests into effect models in the world. A request is made, filled in by its caller
 * and submitted; it is then built at once, or waits in the pending list until a retry finds its
 * file loaded. The request is freed once built or dropped, so a caller must not use it after
 * submitting. Ghosts that merely stand at a point borrow their models from per-file lists, while
 * the others get a model of their own or have it linked to the owner's.
 */
#include "Client/AgentView/AvCharGhost.h"

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Pool.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvCharEquip.h"
#include "Client/AgentView/AvGhost.h"
#include "Client/Const/ConstEffect.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Engine/Model/MdlApi.h"

namespace {

// The list runs through the link field inside each record, so a record must be unlinked before it
// is freed.
TList<PendingGhost>& Pending() {
    static TList<PendingGhost> s_pendingGhosts{offsetof(PendingGhost, link)};
    return s_pendingGhosts;
}

// Requests come and go with every blow: their records are pooled, and a
// file id's name is kept in the record.
BlockPool& Requests() {
    static BlockPool s_requests{};
    return s_requests;
}

// A request that had to wait comes through here twice, when it is parked and when it is freed. The
// second time fileName is already null, so MemFree must accept null.
void ReleaseName(PendingGhost* r) {
    if (r->fileName != r->nameBuffer)
        MemFree(r->fileName);
    r->fileName = nullptr;
}

// The record was built by placement new in pool memory, so its destructor is called by hand and
// the block goes back with the size it was taken with. The name goes first because its pointer
// lives in the record.
void FreeRequest(PendingGhost* r) {
    ReleaseName(r);
    r->~PendingGhost();
    BlockPoolFreeSized(&Requests(), r, sizeof(PendingGhost));
}

constexpr uint32_t FILE_FLAG_BEAM = 0x200;

AvCharGhostTap s_ghostTap;

// Effects at a point (a blow's spark above all) come by the hundred in a
// fight: each file's models, once built, are kept and lent to its ghosts in
// turn, the model of an ended one placed and started anew. A file's models
// under other creation flags are others.
struct LentModels {
    uint32_t            fileId;
    uint32_t            modelFlags;
    std::vector<HModel> idle;
};

// Never destroyed: the views end in AvClear, which may run from an exit
// handler after the program's statics are gone.
std::vector<std::unique_ptr<LentModels>>& Lenders() {
    static auto* s_lenders = new std::vector<std::unique_ptr<LentModels>>;
    return *s_lenders;
}

// The returned reference outlives later additions: the vector holds pointers, so its growth moves
// those and not the records. Lent ghosts rely on this, as they carry the record's address.
LentModels& LenderOf(uint32_t fileId, uint32_t modelFlags) {
    for (const auto& l : Lenders())
        if (l->fileId == fileId && l->modelFlags == modelFlags)
            return *l;
    Lenders().push_back(std::make_unique<LentModels>(LentModels{fileId, modelFlags, {}}));
    return *Lenders().back();
}

// The untyped pointer is the LentModels record that BuildLentGhost handed over with this callback.
void GiveBack(HModel model, void* lender) {
    static_cast<LentModels*>(lender)->idle.push_back(model);
}

// A ghost standing at its point, scaled by nothing and aimed at no one,
// needs nothing of its model but the file's own.
bool Lendable(const PendingGhost* r) {
    // The comparison wants the point bit set and the link and scale bits clear: flags 0x8 pass,
    // 0xa (point and scale) fail. The stick bit is not looked at, so 0xc passes too. A request
    // without a file id is refused because the lists are keyed by id.
    return r->fileId && !r->target &&
           (r->requestFlags & (CHAR_GHOST_AT_POINT | CHAR_GHOST_LINK | CHAR_GHOST_SCALE)) == CHAR_GHOST_AT_POINT;
}

void BuildLentGhost(PendingGhost* r, const char16_t name[], uint32_t modelFlags) {
    LentModels& lender = LenderOf(r->fileId, modelFlags);
    HModel      model  = nullptr;
    if (!lender.idle.empty()) {
        // The model returned last is taken first. It already has its category from when it was
        // created, so that step is left to new models.
        model = lender.idle.back();
        lender.idle.pop_back();
    } else {
        model = ModelCreate(name, r->point, modelFlags, nullptr);
        if (!model)
            return;
        ModelSetCategory(model, 2);
    }
    // The model is not closed here, unlike in BuildGhost: it comes back through GiveBack and is
    // closed in AvCharGhostsClear.
    AvGhostCreateLent(model, r->value, r->duration, r->point, r->ghostFlags | 2, GiveBack, &lender);
}

void BuildGhost(PendingGhost* r, const char16_t name[]) {
    ASSERTMSG(name && *name, "pending.filename");
    // Bit 0x2 is set in both cases and the ghost flag adds 0x8. The result is part of the lender's
    // key, so ghosts with and without that flag draw on separate lists.
    const uint32_t modelFlags = r->modelFlags | (r->ghostFlags & GHOST_FLAG_MODEL_FLAGS_10 ? 0xa : 0x2);
    if (Lendable(r)) {
        BuildLentGhost(r, name, modelFlags);
        return;
    }
    HModel model = ModelCreate(name, r->point, modelFlags, nullptr);
    if (!model)
        return;
    ModelSetCategory(model, 2);
    const uint32_t key       = ModelGetLinkKey(model);
    const uint32_t fileFlags = ModelGetFileFlags(model);
    AvGhostView    owner{};
    const bool     hasOwner = AvGhostViewOf(r->owner, &owner);
    // A link needs the request bit, a non-zero key, a file that is no beam, and an owner view with
    // a model. If one of these is missing, the model becomes a ghost of its own, so a beam
    // requested with CHAR_GHOST_LINK still shows and is attached to the owner below.
    if (!(r->requestFlags & CHAR_GHOST_LINK) || !key || (fileFlags & FILE_FLAG_BEAM) || !hasOwner || !owner.model) {
        AvGhost* ghost;
        if (r->requestFlags & CHAR_GHOST_AT_POINT) {
            ghost = AvGhostCreateFromModel(model, r->value, r->duration, r->point, r->ghostFlags | 2);
        } else {
            ghost = AvGhostCreateOnAgent(model, r->value, r->duration, r->owner, r->ghostFlags | 2);
            if ((r->requestFlags & CHAR_GHOST_STICK) || (r->ghostFlags & GHOST_FLAG_WATER_EFFECT) ||
                (fileFlags & FILE_FLAG_BEAM))
                AvGhostAttachToAgent(ghost, r->owner);
        }
        ASSERTMSG(ghost, "ghost");
        // The target may have gone while the request waited for its file, so it is checked again
        // at build time.
        if (r->target && AgentIsValid(r->target) && (fileFlags & FILE_FLAG_BEAM))
            AvGhostSetBeamTarget(ghost, r->target);
        // The factor is 1/14: a body height of 28 gives a scale of 2.
        if (r->requestFlags & CHAR_GHOST_SCALE)
            AvGhostSetScale(ghost, owner.bodyHeight * 0.071428575f);
    } else if (key == CHAR_KEY_BOTH_HANDS) {
        // This key stands for two places, so a second model of the same file is made and each hand
        // key gets one.
        HModel second = ModelCreate(name, r->point, modelFlags, nullptr);
        ModelSetCategory(second, 2);
        ModelLink(owner.model, CHAR_KEY_MAIN_HAND, second, 3);
        ModelLink(owner.model, CHAR_KEY_OFF_HAND, model, 3);
        ModelClose(second);
    } else {
        ModelLink(owner.model, key, model, 3);
    }
    // The ghost and link paths both end here and give up this function's handle; from now on the
    // ghost or the link must hold the model.
    ModelClose(model);
}

} // namespace

PendingGhost* AvCharMakeGhost(AgentId owner, const char16_t fileName[], uint32_t value, float duration,
                              uint32_t requestFlags) {
    // The braces zero the fields not set below, such as the point, target and ghost flags; the
    // caller fills those it needs before submitting.
    auto* r = new (BlockPoolAlloc(&Requests(), sizeof(PendingGhost), "PendingGhost")) PendingGhost{};
    r->owner = owner;
    // The strict comparison leaves room for the terminator; a name of exactly FILE_ID_MAX_PATH
    // characters is copied to the heap instead.
    if (StrLen(fileName) < FILE_ID_MAX_PATH) {
        StrCopy(r->nameBuffer, fileName, FILE_ID_MAX_PATH);
        r->fileName = r->nameBuffer;
    } else {
        r->fileName = StrDup(fileName);
    }
    r->value        = value;
    r->duration     = duration;
    r->requestFlags = requestFlags;
    return r;
}

void AvCharSubmitGhost(PendingGhost* r) {
    r->fileId = FileNameToId(r->fileName);
    if (s_ghostTap)
        s_ghostTap(r);
    // A name without a file id cannot wait, since a retry rebuilds the name from the id; it is
    // built at once whether loaded or not.
    if (r->fileId && !ModelPreload(r->fileName)) {
        ReleaseName(r);
        Pending().InsertTail(r);
        return;
    }
    BuildGhost(r, r->fileName);
    FreeRequest(r);
}

void AvCharGhostSetTapForTest(AvCharGhostTap tap) {
    s_ghostTap = tap;
}

void AvCharRetryGhosts() {
    TList<PendingGhost>& list = Pending();
    for (PendingGhost *r = list.Head(), *next; r; r = next) {
        // Read before the record can be unlinked and freed below.
        next = list.Next(r);
        ASSERTMSG(r->fileId, "curr->fileId");
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(r->fileId, name);
        if (!ModelPreload(name))
            continue;
        list.Unlink(r);
        BuildGhost(r, name);
        FreeRequest(r);
    }
}

namespace {

// Frees the waiting requests the predicate picks; ghosts already built are not in this list and
// stay.
template <typename Pred>
void DropPending(Pred drop) {
    TList<PendingGhost>& list = Pending();
    for (PendingGhost *r = list.Head(), *next; r; r = next) {
        next = list.Next(r);
        if (drop(*r)) {
            list.Unlink(r);
            FreeRequest(r);
        }
    }
}

}  // namespace

void AvCharDropGhosts(AgentId agent) {
    DropPending([agent](const PendingGhost& r) { return r.owner == agent || r.target == agent; });
}

void AvCharDropWaterGhosts(AgentId agent) {
    DropPending([agent](const PendingGhost& r) {
        return r.owner == agent && (r.ghostFlags & GHOST_FLAG_WATER_EFFECT);
    });
}

void AvCharGhostsClear() {
    DropPending([](const PendingGhost&) { return true; });
    // The ghosts are gone by now: every lent model is back.
    for (const auto& l : Lenders()) {
        // Just the models are closed. The lender records stay, so their addresses remain good and
        // later ghosts of the same file find them again.
        for (HModel m : l->idle)
            ModelClose(m);
        l->idle.clear();
    }
}

// Models out with a living ghost are not counted until they are given back.
uint32_t AvCharIdleGhostModelCount() {
    uint32_t n = 0;
    for (const auto& l : Lenders())
        n += uint32_t(l->idle.size());
    return n;
}

uint32_t AvCharPendingGhostCount() {
    uint32_t n = 0;
    for (PendingGhost* r = Pending().Head(); r; r = Pending().Next(r))
        ++n;
    return n;
}

uint32_t AvCharEffectFile(uint32_t effectRow) {
    if (effectRow >= CONST_EFFECTS)
        return 0;
    const ConstEffectRow* row = ConstEffectGet(effectRow);
    // A row with model 100 and altModel 200 gives 200 in those territories and 100 elsewhere; with
    // altModel 0 it gives 100 everywhere.
    return row->altModel && MissionCliIsTerritory5Or6() ? row->altModel : row->model;
}

void AvCharPreloadSkill(uint32_t skill) {
    if (skill >= CONST_SKILLS) {
        LogMsg(LOG_ERROR, "AgentView: skill %u is beyond the skill table; nothing to preload", skill);
        return;
    }
    // Rows beyond the effect table or without a model come back as 0 and are skipped. The preload
    // result is ignored, since the aim is to start the read and not to wait for it.
    for (uint32_t effect : ConstSkillGet(skill)->effect) {
        const uint32_t file = AvCharEffectFile(effect);
        if (!file)
            continue;
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(file, name);
        ModelPreload(name);
    }
}
