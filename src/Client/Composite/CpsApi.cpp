/*
 * Puts a handle-based front on composite objects and answers questions about composite item data
 * by id. Calls that take a handle resolve it to its object, check the slot number if there is one,
 * and forward to the object. One composite can be the active player: a shared pointer holds a
 * reference to it, summaries fall back on it, and item geometry takes the sex from it. An item
 * change needs no handle and walks the list of composites instead.
 */
#include "Client/Composite/CpsApi.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CompositeItem.h"
#include "Client/Composite/CpsCache.h"
#include "Client/Composite/CpsPlayer.h"
#include "Client/Composite/CpsSummary.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

constexpr uint32_t COMPOSITE_CLASS_NONE = 20;
constexpr uint32_t UI_MODEL_FLAG        = 0x20000000;
constexpr uint32_t SUMMARY_DYE_DEFAULT  = 43;

// Owns one reference while it is set; CompositeSetActivePlayer trades it and CompositeShutdown
// gives it up.
CICompositeBase* s_controlledPlayer = nullptr;

// A null or stale handle is a caller's error and asserts, unlike a bad slot or composite id, which
// is logged and answered with a default.
CICompositeBase* Resolve(HComposite composite) {
    ASSERTMSG(composite, "composite");
    CICompositeBase* object = CompositeFromHandle(composite);
    ASSERTMSG(object, "ptr");
    return object;
}

// The slot comes from item data or the server.
bool SlotIsValid(uint32_t slot) {
    if (slot < ITEM_EQUIP_SLOTS)
        return true;
    LogMsg(LOG_ERROR, "Composite equip slot %u is out of range", slot);
    return false;
}

bool ItemIsValid(uint32_t compositeId, const char what[]) {
    if (CompositeDataIsValidId(compositeId))
        return true;
    LogMsg(LOG_ERROR, "%s: composite id %u names no composite item", what, compositeId);
    return false;
}

} // namespace

// The key given here must be the one CompositeFromHandle looks up with.
HComposite CompositeHandleCreate(CICompositeBase* composite, const char typeName[]) {
    return HComposite(HandleCreate(composite, typeName, COMPOSITE_HANDLE_KEY, nullptr, nullptr));
}

CICompositeBase* CompositeFromHandle(HComposite composite) {
    return static_cast<CICompositeBase*>(HandleGetObject(HandleRecOf(composite), COMPOSITE_HANDLE_KEY));
}

void CompositeClose(HComposite composite) {
    HandleCloseOpt(HandleRecOf(composite));
}

void CompositeUpdate() {
    CompositeRunUpdates();
}

void CompositeShutdown() {
    CompositeCacheClear();
    if (CICompositeBase* old = s_controlledPlayer) {
        // The pointer is cleared before the release, so that code run by the last release can't
        // reach the dying object through it.
        s_controlledPlayer = nullptr;
        HandleObjectReleaseRef(old);
    }
}

HModel CompositeGetModel(HComposite composite) {
    // The caller gets a duplicate handle of its own and has to close it; the composite keeps its
    // own.
    return HModel(HandleDuplicate(HandleRecOf(Resolve(composite)->m_model)));
}

void CompositeSetSlotItem(HComposite composite, uint32_t slot, ItemId itemId, uint32_t colour) {
    CICompositeBase* object = Resolve(composite);
    if (SlotIsValid(slot))
        object->SetSlotItem(slot, itemId, colour);
}

ItemId CompositeGetSlotItem(HComposite composite, uint32_t slot) {
    CICompositeBase* object = Resolve(composite);
    return SlotIsValid(slot) ? object->GetSlotItemId(slot) : 0;
}

HModel CompositeGetLinkModel(HComposite composite, uint32_t slot, bool second) {
    CICompositeBase* object = Resolve(composite);
    return SlotIsValid(slot) ? object->GetLinkModel(slot, second) : nullptr;
}

uint32_t CompositeGetSlotClassFlags(HComposite composite, uint32_t slot) {
    CICompositeBase* object = Resolve(composite);
    return SlotIsValid(slot) ? object->GetItemClassFlags(slot) : 0;
}

void CompositeSetAgentGeometry(HComposite composite, AgentId agent) {
    Resolve(composite)->SetAgentGeometry(agent);
}

// Null leaves no active player.
void CompositeSetActivePlayer(HComposite composite) {
    CICompositeBase* next = composite ? Resolve(composite) : nullptr;
    // Taken first: the same composite again must not die in between.
    HandleObjectAddRef(next);
    if (CICompositeBase* old = s_controlledPlayer) {
        // The reference held by the pointer keeps the count at one or more, so zero here means
        // that somebody released a reference they did not own.
        ASSERTMSG(old->m_refCount.load(), "prevCount");
        HandleObjectReleaseRef(old);
    }
    s_controlledPlayer = next;
}

// No reference is added for the caller, so the pointer is good only while the composite stays
// active or is otherwise held.
CICompositeBase* CompositeGetActivePlayer() {
    return s_controlledPlayer;
}

// A null handle asks for the active player. The summary is cleared before the lookup, so a false
// result leaves it empty.
bool CompositeGetSummary(HComposite composite, CompositeSummary* summary) {
    ASSERTMSG(summary, "summary");
    *summary                 = {};
    CICompositeBase* object = composite ? Resolve(composite) : s_controlledPlayer;
    if (!object)
        return false;
    if (auto* player = dynamic_cast<CICompositePlayer*>(object))
        summary->appearance = player->m_appearance;
    uint32_t count = 0;
    // Entries are packed in this slot order without gaps: if only chest and boots qualify, they
    // become entries 0 and 1 and the count is 2.
    for (uint32_t slot : {COMPOSITE_SLOT_HELM, COMPOSITE_SLOT_CHEST, COMPOSITE_SLOT_GLOVES, COMPOSITE_SLOT_LEGS,
                          COMPOSITE_SLOT_BOOTS}) {
        const ItemData& data = object->SlotData(slot);
        if (!object->GetSlotItemId(slot) || !data.fileId || !(data.flags & ITEM_FLAG_COMPOSITE))
            continue;
        summary->ids[count]     = data.fileId;
        summary->colours[count] = data.param16;
        // A dyed item with param8 of 0 is reported as dye 43; an undyed one keeps the cleared
        // value.
        if (data.flags & COMPOSITE_DYED_FLAG)
            summary->dyes[count] = data.param8 ? data.param8 : SUMMARY_DYE_DEFAULT;
        ++count;
    }
    summary->count = count;
    return true;
}

void CompositeOnItemChanged(ItemId itemId) {
    ASSERTMSG(itemId, "itemId");
    // The search doesn't stop at the first match, since several composites, or several slots of
    // one, may show the same item.
    for (CICompositeBase* c = CompositeFirst(); c; c = CompositeNext(c)) {
        for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
            if (c->GetSlotItemId(slot) != itemId)
                continue;
            ItemData& data = c->SlotData(slot);
            // This overwrites the whole record, including the file id, flags and colours a costume
            // had put there, so the costume has to be laid over it again below. The item must be
            // known to the item client, as the result is dereferenced unchecked.
            data           = *ItemCliGetData(itemId);
            if (uint32_t override = c->CostumeOverride(slot)) {
                data.fileId = override;
                data.flags |= COMPOSITE_COSTUME_FLAGS;
                // A covered helm takes its colours from the costume head, other covered slots from
                // the costume body. The two costume slots keep the colours just copied from the
                // item.
                if (slot == COMPOSITE_SLOT_HELM) {
                    data.param16 = c->SlotData(COMPOSITE_SLOT_COSTUME_HEAD).param16;
                    data.param8  = c->SlotData(COMPOSITE_SLOT_COSTUME_HEAD).param8;
                } else if (slot != COMPOSITE_SLOT_COSTUME_BODY && slot != COMPOSITE_SLOT_COSTUME_HEAD) {
                    data.param16 = c->SlotData(COMPOSITE_SLOT_COSTUME_BODY).param16;
                    data.param8  = c->SlotData(COMPOSITE_SLOT_COSTUME_BODY).param8;
                }
                // When the costume head itself changed, the helm still carries the old head's
                // colours, so they are passed on and the helm is refreshed as well.
                if (slot == COMPOSITE_SLOT_COSTUME_HEAD) {
                    ItemData& helm = c->SlotData(COMPOSITE_SLOT_HELM);
                    helm.param16   = data.param16;
                    helm.param8    = data.param8;
                    c->RefreshItem(COMPOSITE_SLOT_HELM);
                } else if (slot == COMPOSITE_SLOT_COSTUME_BODY) {
                    for (uint32_t k : {COMPOSITE_SLOT_BOOTS, COMPOSITE_SLOT_LEGS, COMPOSITE_SLOT_GLOVES,
                                       COMPOSITE_SLOT_CHEST}) {
                        c->SlotData(k).param16 = data.param16;
                        c->RefreshItem(k);
                    }
                }
            }
            c->RefreshItem(slot);
        }
    }
}

uint32_t CompositeGetClass(uint32_t compositeId) {
    if (!CompositeDataIsValidId(compositeId))
        return COMPOSITE_CLASS_NONE;
    return CompositeItemClass(CompositeDataGetItem(compositeId));
}

// Ids that name no item, and those whose class lies below the first item class, both give false.
bool CompositeIsItem(uint32_t compositeId) {
    return CompositeDataIsValidId(compositeId) &&
           CompositeItemClass(CompositeDataGetItem(compositeId)) >= COMPOSITE_CLASS_FIRST_ITEM;
}

bool CompositeMatchesClass(uint32_t compositeId, uint32_t profession, uint32_t classId) {
    if (!CompositeDataIsValidId(compositeId))
        return false;
    const CompositeItem& item = CompositeDataGetItem(compositeId);
    return CompositeItemClass(item) == classId && CompositeItemProfession(item) == profession;
}

const uint16_t* CompositeGetTypeIds(uint32_t type, uint32_t race, uint32_t profession, uint32_t* count) {
    return CompositeDataGetTypeIds(type, race, profession, count);
}

// Returns 0 on failure: for an unknown id, for a class below the item classes, and for an item
// with no geometry file.
uint32_t CompositeGetItemGeometry(uint32_t compositeId) {
    if (!ItemIsValid(compositeId, "CompositeGetItemGeometry"))
        return 0;
    const CompositeItem& item = CompositeDataGetItem(compositeId);
    if (CompositeItemClass(item) < COMPOSITE_CLASS_FIRST_ITEM) {
        LogMsg(LOG_ERROR, "CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.", compositeId);
        return 0;
    }
    // Without an active player the sex counts as 0, which selects COMPOSITE_FILE_GEOMETRY0 below.
    uint32_t sex  = s_controlledPlayer ? s_controlledPlayer->GetSex() : 0;
    uint32_t file = item.file[COMPOSITE_FILE_STANDALONE];
    // The standalone file wins for both sexes; the file for the sex is only a fallback.
    if (!file)
        file = item.file[sex == 1 ? COMPOSITE_FILE_GEOMETRY1 : COMPOSITE_FILE_GEOMETRY0];
    if (!file)
        LogMsg(LOG_ERROR, "CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry file.",
               compositeId);
    return file;
}

HGrTexture CompositeCreateEmblemTexture(uint32_t resolution) {
    return CompositeCreateBlitTexture(2, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
}

// Passes the item's own flags unchanged, whereas the loaders that start from a file id add
// UI_MODEL_FLAG.
HGrTexture CompositeLoadItemUiTexture(ItemId itemId) {
    ASSERTMSG(itemId, "itemId");
    const ItemData* data = ItemCliGetData(itemId);
    return LoadUiTexture(data->fileId, data->flags, data->param16, data->param8);
}

HGrTexture CompositeLoadFileUiTexture(uint32_t fileId, uint32_t itemFlags) {
    return CompositeLoadFileUiTextureColored(fileId, itemFlags, 0, 0);
}

HGrTexture CompositeLoadFileUiTextureColored(uint32_t fileId, uint32_t itemFlags, uint32_t colour, uint32_t dye) {
    // Item data names the file: a composite item without one shows white.
    if (!fileId && (itemFlags & ITEM_FLAG_COMPOSITE)) {
        // Only items flagged as composite are caught here; a zero file id without that flag still
        // goes on to LoadUiTexture.
        LogMsg(LOG_ERROR, "LoadUiTexture(): composite item without a composite id; drawn white");
        return GrBuildColorTexture(0xFFFFFFFF);
    }
    return LoadUiTexture(fileId, itemFlags | UI_MODEL_FLAG, colour, dye);
}

HGrTexture CompositeLoadModelUiTexture(uint32_t fileId) {
    ASSERTMSG(fileId, "fileId");
    return LoadUiTexture(fileId, UI_MODEL_FLAG, 0, 0);
}
