#include "Client/Item/Cli/ItCliAssign.h"

#include "Base/Rtl/Assert.h"
#include "Client/AgentView/AvItem.h"
#include "Client/Item/Cli/ItemCliContext.h"

void ItemCliAssignTimer(ItemId itemId, uint32_t, uint32_t kind) {
    ItemClient::CItem* item = ItemCliItemFind(itemId);
    ASSERTMSG(item, "item");
    ASSERTMSG(item->IsDetailHigh(), "item->IsDetailHigh()");
    ItemCliRemoveTimer(itemId);
    item->m_flags |= ITEM_FLAG_INTERNAL_ASSIGNED;
    item->m_timerKind = kind & 0xffff;
}

void ItemCliRemoveTimer(ItemId itemId) {
    ItemClient::CItem* item = ItemCliItemFind(itemId);
    ASSERTMSG(item, "item");
    if (!item->IsAssigned())
        return;
    if (item->m_agentId)
        AvItemSetTimerValue(item->m_agentId, 0);
    item->m_flags &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
    item->m_timerKind = 0;
}
