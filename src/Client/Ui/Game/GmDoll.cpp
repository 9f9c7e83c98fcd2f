#include "Client/Ui/Game/GmDoll.h"

#include "Base/Rtl/Assert.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Ui/UiCharModel.h"

namespace {

ItemId Known(ItemId item) {
    return item && ItemCliValidate(item) ? item : 0;
}

bool BothHands(ItemId item) {
    return item && (ItemCliGetData(item)->flags & ITEM_FLAG_BOTH_HANDS);
}

} // namespace

void UiCharEquipSlot(const ItemId items[DOLL_SLOTS], const uint32_t dyes[DOLL_SLOTS], uint32_t slot,
                     HComposite composite, HModel model, uint32_t flags) {
    ASSERTMSG(slot < DOLL_SLOTS, "slot < ITEM_EQUIP_SLOTS");
    auto dye = [dyes](uint32_t s) { return dyes ? dyes[s] : 0u; };
    if (slot >= COMPOSITE_SLOT_CHEST) {
        bool hidden = (slot == COMPOSITE_SLOT_HELM && (flags & DOLL_EQUIP_HIDE_HELM)) ||
                      (slot == COMPOSITE_SLOT_COSTUME_BODY && (flags & DOLL_EQUIP_HIDE_COSTUME_BODY)) ||
                      (slot == COMPOSITE_SLOT_COSTUME_HEAD && (flags & DOLL_EQUIP_HIDE_COSTUME_HEAD));
        CompositeSetSlotItem(composite, slot, hidden ? 0 : Known(items[slot]), dye(slot));
        return;
    }
    const bool   stanceFlag = (flags & DOLL_EQUIP_STANCE) != 0;
    const ItemId primary    = Known(items[COMPOSITE_SLOT_PRIMARY]);
    if (BothHands(primary)) {
        CompositeSetSlotItem(composite, COMPOSITE_SLOT_SECONDARY, 0, 0);
        CompositeSetSlotItem(composite, COMPOSITE_SLOT_PRIMARY, primary, dye(COMPOSITE_SLOT_PRIMARY));
        CharModelPlayStance(model, primary, stanceFlag);
        return;
    }
    const ItemId secondary = Known(items[COMPOSITE_SLOT_SECONDARY]);
    CompositeSetSlotItem(composite, COMPOSITE_SLOT_SECONDARY, secondary, dye(COMPOSITE_SLOT_SECONDARY));
    CompositeSetSlotItem(composite, COMPOSITE_SLOT_PRIMARY, primary, dye(COMPOSITE_SLOT_PRIMARY));
    // The weapon hand decides the stance when it holds something.
    ItemId stance = slot == COMPOSITE_SLOT_SECONDARY && !primary ? secondary : primary;
    CharModelPlayStance(model, stance, stanceFlag);
}
