// The class behind every composite handle: the composite's model, the nine
// equip slots with a copy of each slot's item data, the costume overrides
// and up to four link models (weapons, shields, held items) hanging on
// attachment points of the model. Monsters use it as it is; the player
// composite adds its body components.
// The model calls by their model library names:
//   ModelCreateComposite = ModelCreateFromSkeleton, ModelCreatePlain = ModelCreateSimple,
//   ModelSetGeometryIds = ModelRecombineIds, ModelSetGeometry = ModelRecombine,
//   ModelGetLinkScale = ModelGetFileScale, ModelLoadUiTexture = MdlLoadUiTexture
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Item/ItemName.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Model/MdlApi.h"

DECLARE_HANDLE(HComposite);
constexpr uint32_t COMPOSITE_HANDLE_KEY = HandleKey("comp");

constexpr uint32_t COMPOSITE_LINKS      = 4;
constexpr uint8_t  COMPOSITE_LINK_NONE  = 9;
// Both hand links at once (SetLink).
constexpr int      COMPOSITE_LINK_BOTH  = -1;
// Composite ids a monster's geometry takes at most (one more is read to tell).
constexpr uint32_t COMPOSITE_MONSTER_IDS = 8;
// Flags a costume override adds to a slot's data.
constexpr uint32_t COMPOSITE_COSTUME_FLAGS = 0x20000006;
constexpr uint32_t COMPOSITE_DYED_FLAG     = 0x20000000;

enum CompositeEquipSlot : uint32_t {
    COMPOSITE_SLOT_PRIMARY = 0,
    COMPOSITE_SLOT_SECONDARY,
    COMPOSITE_SLOT_CHEST,
    COMPOSITE_SLOT_LEGS,
    COMPOSITE_SLOT_HELM,
    COMPOSITE_SLOT_BOOTS,
    COMPOSITE_SLOT_GLOVES,
    COMPOSITE_SLOT_COSTUME_BODY,
    COMPOSITE_SLOT_COSTUME_HEAD,
};

class CICompositeBase;

// The links of a composite on the module's two lists.
struct CompositeNode {
    TLink            all;
    TLink            update;
    CICompositeBase* owner;
};

class CICompositeBase : public HandleObject {
public:
    CICompositeBase();
    ~CICompositeBase() override;

    virtual uint32_t GetItemClassFlags(uint32_t slot);
    virtual void     InsertItem(uint32_t slot);
    virtual void     RefreshItem(uint32_t slot);
    virtual void     RemoveItem(uint32_t slot);
    // Non-zero when the composite is done and leaves the update list.
    virtual bool     Update();
    virtual bool     AcceptLinkModel(HModel model);
    // 11: no profession, so no costume rules.
    virtual uint32_t GetProfession();
    // The sex whose geometry an item shows (0 for all but players).
    virtual uint32_t GetSex();

    void     SetSlotItem(uint32_t slot, ItemId itemId, uint32_t colour);
    ItemId   GetSlotItemId(uint32_t slot) const;
    // A new handle to the link model showing the slot's item, or null.
    HModel   GetLinkModel(uint32_t slot, bool second);
    void     SetLink(int link, uint32_t slot);
    void     MarkDirty();
    void     RefreshCostume(uint32_t slot);
    void     SetAgentGeometry(AgentId agent);
    // The item data copy of a slot; OnItemChanged refreshes it.
    ItemData& SlotData(uint32_t slot) { return m_slotItemData[slot]; }
    uint32_t CostumeOverride(uint32_t slot) const { return m_costume[slot]; }

    HModel        m_model = nullptr;
    uint32_t      m_linkInvalid = 0;
    HModel        m_linkModels[COMPOSITE_LINKS]{};
    uint8_t       m_linkSlot[COMPOSITE_LINKS];
    ItemData      m_slotItemData[ITEM_EQUIP_SLOTS]{};
    ItemId        m_slotItemId[ITEM_EQUIP_SLOTS]{};
    uint32_t      m_costume[ITEM_EQUIP_SLOTS]{};
    CompositeNode m_node;

protected:
    // The link of the slot's item type: 0..3, COMPOSITE_LINK_BOTH, or -2 none.
    int  LinkOfSlot(uint32_t slot) const;
    void BuildLink(uint32_t link);
};

// Every composite, in creation order.
CICompositeBase* CompositeFirst();
CICompositeBase* CompositeNext(CICompositeBase* composite);
// Runs Update on each composite of the update list.
void     CompositeRunUpdates();
uint32_t CompositeUpdateCount();
uint32_t CompositeCount();

// The composite ids of the agent's class, at most 7 (more are logged at Perf
// and dropped); none when the class has no composite data.
uint32_t CompositeReadAgentIds(AgentId agent, uint32_t ids[COMPOSITE_MONSTER_IDS]);
