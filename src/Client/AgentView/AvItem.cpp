/*
 * Drives a ground item's view from hidden to shown to picked up, and keeps the file-wide lists
 * that tie items to the agents dropping or taking them. AvAgentDropItem must record an item before
 * its view is constructed, or the constructor shows it at once. AvItemSpawnDropsOf later calls
 * Spawn, whose timed trigger comes back through OnEvent and ends in ShowItem. AvItemPickedUp
 * freezes the view and queues a pair, and AvItemPickUpDone plays the feedback and removes the
 * view. The lists hold agent ids rather than pointers, so a view is looked up again before use.
 */
#include "Client/AgentView/AvItem.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/AgentView/AvSound.h"
#include "Client/AgentView/AvSteps.h"
#include "Client/AgentView/AvTrigger.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Composite/CompositeItem.h"
#include "Client/Composite/CpsPlayer.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Model/MdlAnimModel.h"

namespace {

constexpr char16_t ITEM_SPARKLE_MODEL[] = {0x5B39, 0x0100, 0};
constexpr char16_t ITEM_SPAWN_MODEL[]   = {0x4C67, 0x0101, 0};
constexpr uint32_t ITEM_SEQ_IDLE        = 0x303E5306;
constexpr uint32_t ITEM_DATA_NO_SPARKLE = 0x2000;
constexpr uint32_t ITEM_DATA_NO_NAME    = 0x8;
// The two item types that Render still draws while a cinematic runs.
constexpr uint32_t ITEM_TYPE_CINEMATIC_A = 6;
constexpr uint32_t ITEM_TYPE_CINEMATIC_B = 21;
constexpr uint32_t ITEM_STYLE_MINE      = 255;
constexpr uint32_t ITEM_STYLE_OTHERS    = 254;
constexpr uint32_t ITEM_NAME_GREY       = 0xFF808080;
// A factor on the body radius, not a distance; the height below is a minimum in world units.
constexpr float    ITEM_PICK_RADIUS     = 1.5f;
constexpr float    ITEM_PICK_HEIGHT_MIN = 25.0f;
constexpr uint32_t ITEM_MODEL_FLAGS     = 2;

// The drop and pick-up sounds of an item type (archive names).
struct ItemSounds {
    // Two code units and the terminating zero; a longer name needs a larger array.
    char16_t drop[3];
    char16_t pickUp[3];
};

// ItemSoundsOf picks rows by fixed index, so a row inserted in the middle shifts the sounds of the
// types after it. Row 0 must stay the fallback.
constexpr ItemSounds kItemSoundRows[] = {
    {{0x67D6, 0x0101, 0}, {0x67DD, 0x0101, 0}},  // types without a row of their own
    {{0x67D1, 0x0101, 0}, {0x67D2, 0x0101, 0}},  // 0, 19
    {{0x67DB, 0x0101, 0}, {0x67DC, 0x0101, 0}},  // 2, 15, 16, 24
    {{0x67E0, 0x0101, 0}, {0x67E1, 0x0101, 0}},  // 4, 13, 27, 32
    {{0x67E9, 0x0101, 0}, {0x67EA, 0x0101, 0}},  // 5, 26
    {{0x67D3, 0x0101, 0}, {0x67D4, 0x0101, 0}},  // 7
    {{0x67E2, 0x0101, 0}, {0x67E3, 0x0101, 0}},  // 10
    {{0x67D5, 0x0101, 0}, {0x67DA, 0x0101, 0}},  // 20
};

// Null data and unlisted types both get row 0, so callers can pass an unchecked look-up. For
// example, type 16 falls through to row 2.
const ItemSounds& ItemSoundsOf(const ItemData* data) {
    const auto& kRows = kItemSoundRows;
    if (!data)
        return kRows[0];
    switch (data->type) {
        case 0:
        case 19: return kRows[1];
        case 2:
        case 15:
        case 16:
        case 24: return kRows[2];
        case 4:
        case 13:
        case 27:
        case 32: return kRows[3];
        case 5:
        case 26: return kRows[4];
        case 7: return kRows[5];
        case 10: return kRows[6];
        case 20: return kRows[7];
        default: return kRows[0];
    }
}

// Checks the id before asking for its data; an invalid id gives null, which callers in this file
// must handle.
const ItemData* ItemDataOf(ItemId itemId) {
    return ItemCliValidate(itemId) ? ItemCliGetData(itemId) : nullptr;
}

// The second id is the source in the drop list and the picker in the pick-up list.
struct ItemPair {
    AgentId item;
    AgentId other;
};

// Items whose view must start hidden; the constructor takes its own entry out.
TArray<AgentId>  s_expectedItems;
// Drops waiting for their source's animation, consumed by AvItemSpawnDropsOf.
TArray<ItemPair> s_pendingDrops;
TArray<ItemPair> s_pendingPickUps;

// Removes the first match only. That is enough for pick-ups, since AvItemPickedUp adds a pair only
// while the picking flag is clear.
bool ItemRemovePair(TArray<ItemPair>* pairs, AgentId item) {
    for (uint32_t i = 0; i < pairs->Count(); ++i)
        if ((*pairs)[i].item == item) {
            pairs->DeleteUnordered(i);
            return true;
        }
    return false;
}

// Accepts a null model and clears the caller's handle, so a second release does nothing.
void ItemRelease(HModel* model) {
    if (*model)
        ModelClose(*model);
    *model = nullptr;
}

} // namespace

// Built once on the first call and kept for the program's life. Row r puts its drop sound at index
// 2r and its pick-up sound at 2r + 1: type 7 uses row 5, so entries 10 and 11. Ids are not made
// unique.
const uint32_t* AvItemSoundFileIds(uint32_t* count) {
    static const std::vector<uint32_t> s_ids = [] {
        std::vector<uint32_t> ids;
        for (const ItemSounds& row : kItemSoundRows) {
            ids.push_back(FileNameToId(row.drop));
            ids.push_back(FileNameToId(row.pickUp));
        }
        return ids;
    }();
    *count = uint32_t(s_ids.size());
    return s_ids.data();
}

const uint32_t* AvItemModelFileIds(uint32_t* count) {
    static const uint32_t s_ids[] = {FileNameToId(ITEM_SPARKLE_MODEL), FileNameToId(ITEM_SPAWN_MODEL)};
    *count = uint32_t(std::size(s_ids));
    return s_ids;
}

CAvItem::CAvItem(AgentId agentId, ItemId itemId) : CAvAgent(agentId, AV_TYPE_ITEM), m_itemId(itemId) {
    BuildModel();
    for (uint32_t i = 0; i < s_expectedItems.Count(); ++i)
        if (s_expectedItems[i] == agentId) {
            // Its source shows it when its own animation spawns it.
            s_expectedItems.DeleteUnordered(i);
            // Leaving here keeps the shown flag clear, so Render draws nothing until Spawn sets
            // it.
            return;
        }
    m_flags |= AV_ITEM_FLAG_SHOWN;
    ShowItem();
}

CAvItem::~CAvItem() {
    // A view destroyed in the middle of a pick-up must not leave its pair behind for
    // AvItemPickUpDone.
    if (m_flags & AV_ITEM_FLAG_PICKING)
        ItemRemovePair(&s_pendingPickUps, m_agentId);
    ItemRelease(&m_sparkleModel);
    // The item model is unlinked before its carrier is released.
    if (m_spawnModel && m_model)
        ModelUnlink(m_spawnModel, AV_ATTACH_SPAWN_ITEM, m_model);
    ItemRelease(&m_spawnModel);
}

// Gives 0 for an item without data, which is also a type value of its own.
uint32_t CAvItem::ItemType() const {
    const ItemData* data = ItemDataOf(m_itemId);
    return data ? data->type : 0;
}

// Leaves the view without a model when the item has no data, no file id or creation fails; the
// other methods check m_model for that.
void CAvItem::BuildModel() {
    const ItemData* data = ItemDataOf(m_itemId);
    if (!data || !data->fileId)
        return;
    HModel model = nullptr;
    if (data->flags & ITEM_FLAG_COMPOSITE) {
        // Its file id is a composite id: the part painted in the item's colour.
        model = CompositeCreateItemModel(m_itemId, m_position);
    } else {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(data->fileId, name);
        model = ModelCreate(name, m_position, ITEM_MODEL_FLAGS, nullptr);
        // A model with no dye texture keeps its own colours.
        if (model)
            CompositeDyeModel(model, *data);
    }
    if (!model)
        return;
    SetModel(model);
    // Drops the local reference from creation; the view goes on using the model through m_model.
    ModelClose(model);
    const int32_t idle = AvModelFindSequence(m_model, ITEM_SEQ_IDLE, 0);
    // The look-up gives a negative index when the model lacks the sequence, so the cast is made
    // only after the test.
    if (idle >= 0)
        ModelPlaySequence(m_model, uint32_t(idle), 3);
}

// Reached from the constructor, from Spawn when there is no effect, and from OnEvent after it. The
// sparkle is created only if none exists, while the drop sound plays on each call.
void CAvItem::ShowItem() {
    const ItemData* data = ItemDataOf(m_itemId);
    if (!m_sparkleModel && !(data && (data->flags & ITEM_DATA_NO_SPARKLE)))
        m_sparkleModel = ModelCreate(ITEM_SPARKLE_MODEL, m_position, ITEM_MODEL_FLAGS, nullptr);
    AvSoundPlayFileOnce(ItemSoundsOf(data).drop, m_position, false);
    UpdateProximityFlag();
}

void CAvItem::Spawn() {
    // Set before the effect starts, since Render skips a view without this flag and the effect
    // would not be seen.
    m_flags |= AV_ITEM_FLAG_SHOWN;
    ItemRelease(&m_spawnModel);
    m_spawnModel = ModelCreate(ITEM_SPAWN_MODEL, m_position, ITEM_MODEL_FLAGS, nullptr);
    // The effect plays its first sequence. No model holds a sequence of id 0
    // (its loader refuses one), so a look-up of id 0 never found one and
    // every spawned item showed at once, without its effect.
    TArray<uint32_t> ids;
    if (m_spawnModel)
        ModelGetSequenceIds(m_spawnModel, &ids);
    // Without a model or a sequence there is nothing to time the trigger by, so the item appears
    // directly.
    const int32_t seq = ids.Count() ? 0 : -1;
    if (seq < 0) {
        ItemRelease(&m_spawnModel);
        ShowItem();
        return;
    }
    // From here the spawn model carries the item model, and Render updates only the carrier.
    if (m_model)
        ModelLink(m_spawnModel, AV_ATTACH_SPAWN_ITEM, m_model, 0);
    ModelPlaySequence(m_spawnModel, uint32_t(seq), 0);
    // Fires after the length of the effect's sequence; OnEvent then frees the item model and shows
    // the item.
    AvTriggerCreate(AV_TRIGGER_ITEM_SPAWNED, AvModelGetSequenceDuration(m_spawnModel, seq), 0, nullptr, m_agentId);
}

void CAvItem::UpdateProximityFlag() {
    const ItemData* data  = ItemDataOf(m_itemId);
    // An item with no owner counts as free, so only a non-zero owner other than the controlled
    // agent sets the flag.
    const bool      other = m_owner && m_owner != AvGetControlledAgent();
    AvViewSetFlag(AV_FLAG_NO_PROXIMITY, (data && (data->flags & ITEM_DATA_NO_NAME)) || other);
}

void CAvItem::GetSelectionStyle(bool selected, AvSelectionStyle* style) {
    *style = {selected ? 0xFF00FF00u : 0x6000FF00u, 1};
}

// Also tidies the owner: one that no longer validates is reset to 0, and the item then counts as
// the player's own. Either output may be null. An invalid item id empties both records and returns
// false.
bool CAvItem::GetNameColors(AvNameRecord* name, AvNameRecord* extra) {
    bool mine = true;
    if (m_owner && AvValidate(m_owner))
        mine = m_owner == AvGetControlledAgent();
    else
        m_owner = 0;
    if (!ItemCliValidate(m_itemId)) {
        if (name)
            *name = {};
        if (extra)
            *extra = {};
        return false;
    }
    // Texts come with the item's detail; until the server sends it the tag has none.
    const bool detailed = ItemCliGetDetailClass(m_itemId) != ITEM_DETAIL_CLASS_NONE;
    if (name) {
        const char16_t* text =
            detailed ? ItemCliGetName(m_itemId, mine ? ITEM_STYLE_MINE : ITEM_STYLE_OTHERS, 1) : nullptr;
        // Colour 0 is passed for the player's own or free items; grey marks those reserved for
        // someone else.
        const uint32_t  colour = mine ? 0 : ITEM_NAME_GREY;
        *name                  = {{uintptr_t(text), 1, colour, colour, 0}};
    }
    if (extra)
        *extra = {{uintptr_t(detailed ? ItemCliGetDescription(m_itemId, 0, 0) : nullptr), 0, 0, 0, 0}};
    return true;
}

void CAvItem::Update(float seconds) {
    // Frozen while its picker bends down for it.
    if (!(m_flags & AV_ITEM_FLAG_PICKING))
        CAvAgent::Update(seconds);
}

// Tests the ray against an upright cylinder standing on the item's position. The world's z points
// down, so the top is z minus the height: at z 100 with a body height of 10, the minimum of 25
// applies and it spans 75 to 100. A fully faded item can't be hit.
bool CAvItem::PickTest(const Vec3& origin, const Vec3& dir, float* distance) {
    if (!m_opacity)
        return false;
    const float height = std::fmax(ITEM_PICK_HEIGHT_MIN, BodyHeight());
    return AvRayHitsCylinder({m_position.x, m_position.y}, ITEM_PICK_RADIUS * BodyRadius(), m_position.z - height,
                             m_position.z, origin, dir, distance);
}

bool CAvItem::Render(bool offscreen, float seconds, TArray<HGrModel>* renderList) {
    if (offscreen)
        return false;
    if (AvIsCinematic()) {
        const uint32_t type = ItemType();
        if (type != ITEM_TYPE_CINEMATIC_A && type != ITEM_TYPE_CINEMATIC_B)
            return false;
    }
    // Runs before the shown test, so opacity is updated for a hidden item too.
    UpdateOpacity();
    if (!(m_flags & AV_ITEM_FLAG_SHOWN) || !m_opacity)
        return false;
    // The item model is linked to the spawn model while that exists, so it is not updated
    // separately.
    if (m_spawnModel)
        AvModelUpdateInto(m_spawnModel, seconds, renderList);
    else if (m_model)
        AvModelUpdateInto(m_model, seconds, renderList);
    if (m_sparkleModel)
        AvModelUpdateInto(m_sparkleModel, seconds, renderList);
    m_flags |= AV_FLAG_DRAWN;
    return true;
}

// An item being picked up matches no mask. With AV_MASK_OWN_ITEMS, an item whose valid owner is
// another agent is refused; one with no owner or an owner that fails validation still matches.
uint32_t CAvItem::TestFlags(uint32_t mask, uint32_t* extra) {
    if (extra)
        *extra = 0;
    if (!(mask & AV_TYPE_ITEM) || (m_flags & AV_ITEM_FLAG_PICKING))
        return 0;
    if ((mask & AV_MASK_OWN_ITEMS) && m_owner && AvValidate(m_owner) && m_owner != AvGetControlledAgent())
        return 0;
    return AV_TYPE_ITEM;
}

void CAvItem::OnEvent(IAgentView::CTrigger* trigger) {
    if (trigger->GetType() != AV_TRIGGER_ITEM_SPAWNED)
        return;
    // Unlink first, then release: the item model has to outlive the effect, and Render draws it
    // directly once m_spawnModel is null.
    if (m_spawnModel && m_model)
        ModelUnlink(m_spawnModel, AV_ATTACH_SPAWN_ITEM, m_model);
    ItemRelease(&m_spawnModel);
    ShowItem();
}

// ---- Operations ----

CAvItem* AvItemFind(uint32_t agentId) {
    return static_cast<CAvItem*>(AvFindItem(agentId));
}

CAvAgent* AvItemMakeView(uint32_t agentId, ItemId itemId) {
    return new CAvItem(agentId, itemId);
}

void AvItemSetOwner(uint32_t agentId, AgentId owner) {
    CAvItem* item = AvItemFind(agentId);
    if (!item || item->m_owner == owner)
        return;
    item->m_owner = owner;
    AvSelectRefresh(agentId);
    // A hidden item needs no update here, because ShowItem works the flag out when it appears.
    if (item->m_flags & AV_ITEM_FLAG_SHOWN)
        item->UpdateProximityFlag();
}

ItemId AvItemGetItemId(uint32_t agentId) {
    CAvItem* item = AvItemFind(agentId);
    return item ? item->m_itemId : 0;
}

// The old model is detached first, so if the new one can't be built the item is left without any.
void AvItemRebuild(uint32_t agentId) {
    if (CAvItem* item = AvItemFind(agentId)) {
        item->DetachModel();
        item->BuildModel();
    }
}

void AvItemSetTimerValue(uint32_t agentId, uint32_t value) {
    if (CAvItem* item = AvItemFind(agentId))
        item->m_timerValue = value;
}

void AvItemSetValue(uint32_t agentId, uint32_t value) {
    if (CAvItem* item = AvItemFind(agentId))
        item->m_value = value;
}

void AvItemPickedUp(uint32_t itemAgent, AgentId picker) {
    CAvItem* item = AvItemFind(itemAgent);
    if (!item)
        return;
    if (AvFindChar(picker)) {
        // A repeated message for an item already being picked up adds no second pair, so the first
        // picker stays the one that finishes it.
        if (!(item->m_flags & AV_ITEM_FLAG_PICKING))
            s_pendingPickUps.Add({itemAgent, picker});
        item->AvViewSetFlag(AV_ITEM_FLAG_PICKING, true);
        return;
    }
    // An item in another character's pick-up stays until that picker's trigger removes it.
    if (!(item->m_flags & AV_ITEM_FLAG_PICKING))
        AvManagerRemoveView(item);
}

void AvItemPickUpDone(AgentId picker) {
    for (uint32_t i = 0; i < s_pendingPickUps.Count();) {
        // Copied by value, because the entry is deleted before the pair is last used.
        const ItemPair pair = s_pendingPickUps[i];
        if (pair.other != picker) {
            ++i;
            continue;
        }
        // The index is not advanced after a delete, as another pair may now sit in this slot.
        s_pendingPickUps.DeleteUnordered(i);
        if (CAvItem* item = AvItemFind(pair.item)) {
            // Sound and message are for the controlled agent's pick-ups only, and come before the
            // removal because they read the item.
            if (picker == AvGetControlledAgent()) {
                AvSoundPlayFileOnce(ItemSoundsOf(ItemDataOf(item->m_itemId)).pickUp, item->m_position, true);
                FrameBroadcastMsg(AV_UI_ITEM_PICKED_UP, item->m_itemId, 0);
            }
            // The pair is already gone, so clearing the flag spares the destructor a search for
            // it.
            item->m_flags &= ~AV_ITEM_FLAG_PICKING;
            AvManagerRemoveView(item);
        }
    }
}

// The item is marked as expected in either case, but a pending drop is stored only when the source
// has a character or gadget view.
void AvAgentDropItem(uint32_t itemAgent, AgentId source) {
    s_expectedItems.Add(itemAgent);
    if (AvFindChar(source) || AvFindGadget(source))
        s_pendingDrops.Add({itemAgent, source});
}

void AvItemSpawnDropsOf(AgentId source) {
    for (uint32_t i = 0; i < s_pendingDrops.Count();) {
        const ItemPair pair = s_pendingDrops[i];
        if (pair.other != source) {
            ++i;
            continue;
        }
        // Removed before the view is looked up, so a pair whose item has no view is dropped as
        // well.
        s_pendingDrops.DeleteUnordered(i);
        if (CAvItem* item = AvItemFind(pair.item))
            item->Spawn();
    }
}

bool AvItemIsExpected(uint32_t itemAgent) {
    for (AgentId id : s_expectedItems)
        if (id == itemAgent)
            return true;
    return false;
}

// Pending drops are left alone here; AvGadgetPendingDropsClear empties those.
void AvExpectedItemsClear() {
    s_expectedItems.Clear();
    s_pendingPickUps.Clear();
}

void AvGadgetPendingDropsClear() {
    s_pendingDrops.Clear();
}
