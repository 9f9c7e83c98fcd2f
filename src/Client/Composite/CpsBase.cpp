/*
 * Keeps what a composite wears and shows held items as models hung on its own model. SetSlotItem
 * settles a slot's item data, costume override and colour, then calls InsertItem, RemoveItem or
 * RefreshItem. In the base class these build nothing: they note the slot in m_linkSlot, set a bit
 * in m_linkInvalid and put the composite on the update list. CompositeRunUpdates later calls
 * Update, where BuildLink swaps the models of the marked links. A composite is on s_all from
 * constructor to destructor, and the last one to go empties the texture cache.
 */
#include "Client/Composite/CpsBase.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Composite/CompositeItem.h"
#include "Client/Composite/CpsCache.h"
#include "Client/Const/ConstCostume.h"
#include "Client/Const/Tool/ConstItemColor.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

// Attachment key on the composite's model, indexed by link. BuildLink must unlink with the same
// key it linked with.
constexpr uint32_t s_actionPoint[COMPOSITE_LINKS] = {0x0932B878, 0x5F19EA9B, 0x00009A20, 0x002AE38F};
// Not -1, which is COMPOSITE_LINK_BOTH; SetLink asserts on this value, so callers test for it
// first.
constexpr int      LINK_NONE                      = -2;
constexpr uint32_t PROFESSION_NONE                = 11;
constexpr uint32_t CLASS_FLAG_COMPOSITE           = 0x4;
constexpr uint32_t CLASS_WORD_FLAGS               = 4;

// Both lists are threaded through m_node, so a composite can be on the two at once, and owner
// leads from a node back to its composite.
TList<CompositeNode> s_all{offsetof(CompositeNode, all)};
TList<CompositeNode> s_update{offsetof(CompositeNode, update)};

// The costume piece of each body slot: boots 0, legs 1, gloves 2, chest 3.
int CostumePiece(uint32_t slot) {
    switch (slot) {
    case COMPOSITE_SLOT_CHEST: return 3;
    case COMPOSITE_SLOT_LEGS: return 1;
    case COMPOSITE_SLOT_BOOTS: return 0;
    case COMPOSITE_SLOT_GLOVES: return 2;
    // No piece: the weapon, helm and costume slots. The helm is covered by the head costume
    // instead, in a branch of its own in SetSlotItem.
    default: return -1;
    }
}

uint32_t ItemFileId(ItemId item) {
    return item ? ItemCliGetData(item)->fileId : 0;
}

bool FileIsLocal(uint32_t fileId) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    return FileArchiveHasDefault() && FileNameExists(nullptr, name);
}

} // namespace

CICompositeBase::CICompositeBase() {
    // Slot 0 is a real slot, so an empty link needs the value 9 rather than zeroed memory.
    std::fill(std::begin(m_linkSlot), std::end(m_linkSlot), COMPOSITE_LINK_NONE);
    m_node.owner = this;
    s_all.InsertTail(&m_node);
}

CICompositeBase::~CICompositeBase() {
    if (m_model)
        ModelClose(m_model);
    for (HModel& link : m_linkModels) {
        if (link)
            ModelClose(link);
        link = nullptr;
    }
    // Leave s_all before looking at its head, or this composite would still be counted and the
    // cache would never be emptied.
    s_all.Unlink(&m_node);
    if (!s_all.Head())
        CompositeCacheClear();
    if (m_node.update.IsLinked())
        s_update.Unlink(&m_node);
    ASSERTMSG(!m_refCount, "!m_refCount");
}

uint32_t CICompositeBase::GetItemClassFlags(uint32_t slot) {
    ASSERTMSG(slot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    if (!m_slotItemId[slot] && !m_costume[slot])
        return 0;
    int link = LinkOfSlot(slot);
    if (link == LINK_NONE)
        return 0;
    // An item on both links has the same file on each, so link 0 answers for the pair.
    HModel model = m_linkModels[link == COMPOSITE_LINK_BOTH ? 0 : link];
    return model ? ModelGetFileFlags(model) : 0;
}

void CICompositeBase::InsertItem(uint32_t slot) {
    int link = LinkOfSlot(slot);
    if (link != LINK_NONE)
        SetLink(link, slot);
}

// Marks the links that already show the slot, without changing which slot they show. An item held
// on links 0 and 1 sets bits 0 and 1, so m_linkInvalid gains 3.
void CICompositeBase::RefreshItem(uint32_t slot) {
    for (uint32_t link = 0; link < COMPOSITE_LINKS; ++link)
        if (m_linkSlot[link] == slot)
            m_linkInvalid |= 1u << link;
    MarkDirty();
}

// Finds the link through the slot's stored item data, so it must run while the old item is still
// in m_slotItemData.
void CICompositeBase::RemoveItem(uint32_t slot) {
    int link = LinkOfSlot(slot);
    if (link != LINK_NONE)
        SetLink(link, COMPOSITE_LINK_NONE);
}

// Rebuilds the marked links in one pass. BuildLink clears its bit on every path, which the
// assertion relies on; the result true takes the composite off the update list.
bool CICompositeBase::Update() {
    for (uint32_t link = 0; link < COMPOSITE_LINKS; ++link)
        if (m_linkInvalid & (1u << link))
            BuildLink(link);
    ASSERTMSG(!m_linkInvalid, "!m_linkInvalid");
    return true;
}

// Hook for derived classes: BuildLink asks it after creating a model and before scaling or linking
// it, and closes the model on false.
bool CICompositeBase::AcceptLinkModel(HModel) {
    return true;
}

uint32_t CICompositeBase::GetProfession() {
    return PROFESSION_NONE;
}

uint32_t CICompositeBase::GetSex() {
    return 0;
}

int CICompositeBase::LinkOfSlot(uint32_t slot) const {
    // The data comes from the server: an item without a file shows nothing.
    if (!m_slotItemData[slot].fileId)
        return LINK_NONE;
    switch (m_slotItemData[slot].type) {
    case 1: case 2: case 6: case 22: case 26: case 27: case 28: case 36: case 42: return 1;
    case 5: case 12: case 15: case 35: return 0;
    case 16: return 2;
    case 24: return 3;
    // One item on links 0 and 1 together; SetLink splits this value into two calls.
    case 32: return COMPOSITE_LINK_BOTH;
    default: return LINK_NONE;
    }
}

void CICompositeBase::SetSlotItem(uint32_t slot, ItemId itemId, uint32_t colour) {
    ASSERTMSG(slot < ITEM_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)");
    // 1. The costume override, for players only.
    //   ConstCostumeFindBodySet = ConstCostumeFindBody, GetBodyPiece = GetBodyPart,
    //   FindHatSet = FindHat, GetHat = GetHatPart
    uint32_t override   = 0;
    uint32_t profession = GetProfession();
    if (profession >= 1 && profession <= 10) {
        if (slot == COMPOSITE_SLOT_COSTUME_BODY || slot == COMPOSITE_SLOT_COSTUME_HEAD) {
            // A costume slot overrides itself with its own item's file, so taking the costume off
            // gives 0 here.
            override = ItemFileId(itemId);
        } else if (CostumePiece(slot) >= 0 && m_slotItemId[COMPOSITE_SLOT_COSTUME_BODY]) {
            // The worn costume's file finds its set, and the set gives a file for this piece.
            // Professions 1 to 10 become indices 0 to 9. Without a set the override stays 0 and
            // the slot shows its own item.
            uint32_t set = ConstCostumeFindBody(ItemFileId(m_slotItemId[COMPOSITE_SLOT_COSTUME_BODY]), 0);
            if (set)
                override = ConstCostumeGetBodyPart(set, uint32_t(CostumePiece(slot)), profession - 1);
        } else if (slot == COMPOSITE_SLOT_HELM && m_slotItemId[COMPOSITE_SLOT_COSTUME_HEAD]) {
            uint32_t set = ConstCostumeFindHat(ItemFileId(m_slotItemId[COMPOSITE_SLOT_COSTUME_HEAD]), 0);
            if (set)
                override = ConstCostumeGetHatPart(set, profession - 1);
        }
    }
    // Any override in force counts as a change, even the same one as before, so such a slot skips
    // the shortcut in step 4 and is set up again. With no override before or now this is false.
    bool costumeChanged = override != m_costume[slot] || override != 0;
    m_costume[slot]     = override;

    // 2. The new slot data.
    ItemData data{};
    if (itemId) {
        data = *ItemCliGetData(itemId);
    } else if (!override) {
        // Nothing was worn, nothing is put on and no override was dropped: leave the links and the
        // update list alone.
        if (!m_slotItemId[slot] && !costumeChanged)
            return;
        // Must come before the data is cleared: RemoveItem finds the link by the stored file and
        // type, and with a zero file it would find none and leave the old model hanging.
        RemoveItem(slot);
        m_slotItemData[slot] = {};
        m_slotItemId[slot]   = 0;
        if (costumeChanged)
            RefreshCostume(slot);
        return;
    }

    // 3. The costume's look and colours, or the given colour.
    if (override) {
        data.fileId = override;
        // These flags include COMPOSITE_DYED_FLAG, so an overridden slot counts as dyed.
        data.flags |= COMPOSITE_COSTUME_FLAGS;
        if (slot == COMPOSITE_SLOT_COSTUME_BODY || slot == COMPOSITE_SLOT_COSTUME_HEAD) {
            if (colour)
                data.param16 = uint16_t(colour);
        } else {
            // Covered pieces take the colours stored in the costume's slot, not the colour passed
            // in. The costume slot must therefore be stored before its pieces are refreshed.
            const ItemData& from = m_slotItemData[slot == COMPOSITE_SLOT_HELM ? COMPOSITE_SLOT_COSTUME_HEAD
                                                                               : COMPOSITE_SLOT_COSTUME_BODY];
            data.param16 = from.param16;
            data.param8  = from.param8;
        }
    } else if (colour) {
        data.param16 = uint16_t(colour);
        data.flags |= COMPOSITE_DYED_FLAG;
    }

    // 4. The same item: recolour or nothing.
    const ItemData& stored        = m_slotItemData[slot];
    // The flag is compared as well as the value, since an undyed and a dyed item can carry the
    // same param16.
    bool            colourChanged = ((data.flags ^ stored.flags) & COMPOSITE_DYED_FLAG) || data.param16 != stored.param16;
    if (itemId == m_slotItemId[slot] && !costumeChanged) {
        if (!colourChanged)
            return;
        m_slotItemData[slot] = data;
        RefreshItem(slot);
        return;
    }

    // 5. Another item.
    if (m_slotItemId[slot])
        RemoveItem(slot);
    // The store sits between the two calls because each finds its link from m_slotItemData:
    // RemoveItem needs the old item, InsertItem the new one. RefreshCostume then reads the id and
    // colours stored here.
    m_slotItemId[slot]   = itemId;
    m_slotItemData[slot] = data;
    InsertItem(slot);

    // 6.
    if (costumeChanged)
        RefreshCostume(slot);
}

ItemId CICompositeBase::GetSlotItemId(uint32_t slot) const {
    ASSERTMSG(slot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    return m_slotItemId[slot];
}

// The caller owns the handle returned and must close it. The argument second matters only for an
// item on both links. Null also when the link's model has not been built yet.
HModel CICompositeBase::GetLinkModel(uint32_t slot, bool second) {
    ASSERTMSG(slot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    if (!m_slotItemId[slot] && !m_costume[slot])
        return nullptr;
    int link = LinkOfSlot(slot);
    if (link == LINK_NONE)
        return nullptr;
    if (link == COMPOSITE_LINK_BOTH)
        link = second ? 1 : 0;
    HModel model = m_linkModels[link];
    return model ? HModel(HandleDuplicate(HandleRecOf(model))) : nullptr;
}

// Records which slot a link shows, with COMPOSITE_LINK_NONE for nothing; the old model keeps
// hanging until BuildLink runs.
void CICompositeBase::SetLink(int link, uint32_t slot) {
    if (link == COMPOSITE_LINK_BOTH) {
        SetLink(0, slot);
        SetLink(1, slot);
        return;
    }
    ASSERTMSG(link >= 0 && uint32_t(link) < std::size(s_actionPoint),
              "link < (sizeof(s_actionPoint) / sizeof((s_actionPoint)[0]))");
    m_linkSlot[link] = uint8_t(slot);
    m_linkInvalid |= 1u << link;
    MarkDirty();
}

void CICompositeBase::MarkDirty() {
    s_update.InsertTail(&m_node);
}

// Sends the covered slots back through SetSlotItem with their own item ids, so that each looks up
// its override afresh. The recursion ends there, as none of these slots is a costume slot.
void CICompositeBase::RefreshCostume(uint32_t slot) {
    if (slot == COMPOSITE_SLOT_COSTUME_BODY) {
        for (uint32_t k : {COMPOSITE_SLOT_BOOTS, COMPOSITE_SLOT_LEGS, COMPOSITE_SLOT_GLOVES, COMPOSITE_SLOT_CHEST})
            SetSlotItem(k, m_slotItemId[k], 0);
        if (MissionCliGetConfigValue("CostumeRefreshFix", 1))
            SetSlotItem(COMPOSITE_SLOT_HELM, m_slotItemId[COMPOSITE_SLOT_HELM], 0);
    } else if (slot == COMPOSITE_SLOT_COSTUME_HEAD) {
        SetSlotItem(COMPOSITE_SLOT_HELM, m_slotItemId[COMPOSITE_SLOT_HELM], 0);
    }
}

void CICompositeBase::BuildLink(uint32_t link) {
    const uint32_t key = s_actionPoint[link];
    if (m_linkModels[link]) {
        ModelUnlink(m_model, key, m_linkModels[link]);
        ModelClose(m_linkModels[link]);
        m_linkModels[link] = nullptr;
    }
    // Cleared before the early returns below: a link with no slot, no local file or no usable
    // model is finished too, and stays empty until it is marked again.
    m_linkInvalid &= ~(1u << link);
    uint32_t slot = m_linkSlot[link];
    if (slot == COMPOSITE_LINK_NONE)
        return;
    const ItemData& data = m_slotItemData[slot];
    if (!data.fileId || !FileIsLocal(data.fileId))
        return;
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(data.fileId, name);
    HModel model = ModelCreate(name, Vec3{0, 0, 0}, 2, nullptr);
    if (!model) {
        LogMsg(LOG_ERROR, "Composite link model of file %#x could not be created", data.fileId);
        return;
    }
    if (!AcceptLinkModel(model)) {
        ModelClose(model);
        return;
    }
    float scale = ModelGetFileScale(m_model);
    if (scale == 0.0f)
        scale = 1.0f;
    if (scale == 1.0f) {
        float radius = 0, top = 0, bottom = 0;
        ModelGetCylinder(m_model, 0, &radius, &top, &bottom);
        float height = (top - bottom) * ModelGetScale(m_model);
        // Only a model without a file scale of its own gets here. Heights from 48 to 96 keep scale
        // 1. A height of 36 gives 0.5, raised to 0.8; 108 gives 1.5, cut to 1.2.
        if (height < 48.0f || height > 96.0f)
            scale = std::clamp(height / 72.0f, 0.8f, 1.2f);
    }
    ModelSetScale(model, scale);
    ModelLink(m_model, key, model, 0);
    m_linkModels[link] = model;

    if (!CompositeDyeModel(model, data))
        LogMsg(LOG_ERROR,
               "Linked item specifies a custom color but uses a model file %xthat does not define an armor texture.",
               data.fileId);
}

// Recolours the model's own texture 1 in place. True also when the colour changes nothing; false
// only when there is a colour to apply but no texture to take it.
bool CompositeDyeModel(HModel model, const ItemData& data) {
    if (ConstItemColorIsIdentity(data.param16, data.flags))
        return true;
    HGrTexture texture = ModelGetBlitTexture(model, 1), mask = nullptr;
    ModelGetTexture(model, 1, nullptr, &mask);
    if (!texture) {
        if (mask)
            HandleClose(HandleRecOf(mask));
        return false;
    }
    ConstColorTransform t    = ConstItemColorUnpack(data.param16, data.flags, data.param8);
    // With a mask the colours are adjusted on a duplicate, which then gets the mask's alpha and is
    // blended over the original. So the mask decides where the new colour shows, and the texture
    // keeps its own alpha.
    HGrTexture          work = mask ? GrTextureDuplicate(texture) : texture;
    GrTextureAdjust(work, t.t[0], t.t[1], t.t[2], t.t[3], t.t[4]);
    if (mask) {
        GrTextureBltFull(work, Coord2u{0, 0}, mask, GR_BLT_PRESERVE_DEST_RGB);
        GrTextureBltFull(texture, Coord2u{0, 0}, work, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
        HandleClose(HandleRecOf(work));
        HandleClose(HandleRecOf(mask));
    }
    HandleClose(HandleRecOf(texture));
    return true;
}

// An agent without composite ids leaves the model's geometry as it is.
void CICompositeBase::SetAgentGeometry(AgentId agent) {
    ASSERTMSG(agent, "agentId");
    uint32_t ids[COMPOSITE_MONSTER_IDS];
    uint32_t count = CompositeReadAgentIds(agent, ids);
    if (count)
        ModelRecombineIds(m_model, count, ids, nullptr);
}

uint32_t CompositeReadAgentIds(AgentId agent, uint32_t ids[COMPOSITE_MONSTER_IDS]) {
    const uint32_t* classInfo = CharCliAgentGetClassInfo(agent);
    if (!classInfo || !(classInfo[CLASS_WORD_FLAGS] & CLASS_FLAG_COMPOSITE))
        return 0;
    uint32_t count = 0, iterator = 0, id = 0;
    while (CharCliCharacterEnumCompositeData(agent, &iterator, &id)) {
        // Tested before storing, so the message comes only when an eighth entry really exists: 7
        // ids pass quietly, 9 give the first 7 and one log line. Skipped zero ids do not use up
        // room.
        if (count == COMPOSITE_MONSTER_IDS - 1) {
            LogMsg(LOG_PERF,
                   "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model geometry "
                   "was truncated.",
                   COMPOSITE_MONSTER_IDS - 1);
            break;
        }
        // A zero id names no file.
        if (!id) {
            LogMsg(LOG_ERROR, "Composite id 0 of agent %u skipped", agent);
            continue;
        }
        ids[count++] = id;
    }
    return count;
}

CICompositeBase* CompositeFirst() {
    CompositeNode* node = s_all.Head();
    return node ? node->owner : nullptr;
}

// Reads the composite's own node, so a caller that destroys composites while walking must fetch
// the next one first.
CICompositeBase* CompositeNext(CICompositeBase* composite) {
    CompositeNode* node = s_all.Next(&composite->m_node);
    return node ? node->owner : nullptr;
}

void CompositeRunUpdates() {
    for (CompositeNode* node = s_update.Head(); node;) {
        // The composite may leave the list (or die) while it runs.
        CompositeNode* next = s_update.Next(node);
        if (node->owner->Update())
            s_update.Unlink(node);
        node = next;
    }
}

uint32_t CompositeUpdateCount() {
    uint32_t count = 0;
    for (CompositeNode* node = s_update.Head(); node; node = s_update.Next(node))
        ++count;
    return count;
}

uint32_t CompositeCount() {
    uint32_t count = 0;
    for (CompositeNode* node = s_all.Head(); node; node = s_all.Next(node))
        ++count;
    return count;
}
