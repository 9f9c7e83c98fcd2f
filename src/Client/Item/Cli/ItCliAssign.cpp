/*
 * Starts, ends and expires item timers. Three things change together: the item's assigned flag,
 * the timer's entry in the context table and the timer value on the item's world agent. Assigning
 * first removes an earlier assignment, and the timer's destructor takes its entry out of the
 * table.
 */
#include "Client/Item/Cli/ItCliAssign.h"

#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"
#include "Client/AgentView/AvItem.h"
#include "Client/Item/Cli/ItemCliContext.h"

using ItemClient::ItemCliTimer;

namespace {
constexpr float DURATION_MAX_MS = 2147483648.0f;
}

ItemCliTimer::~ItemCliTimer() {
    ItemCliGetContext()->timers.erase(m_itemId);
}

void ItemCliTimer::Expire(uint32_t argument, uint32_t) {
    ItemClient::CItem* item = ItemCliItemFind(m_itemId);
    ASSERTMSG(item, "item");
    ASSERTMSG(item->IsAssigned(), "item->IsAssigned()");
    if (item->m_agentId)
        AvItemSetTimerValue(item->m_agentId, 0);
    item->m_flags &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
    Stop(argument);
    // Stays last, so that no member is used after it.
    Destroy();
}

ItemCliTimer* ItemCliFindTimer(ItemId itemId) {
    auto& timers = ItemCliGetContext()->timers;
    auto  at     = timers.find(itemId);
    return at == timers.end() ? nullptr : at->second;
}

uint32_t ItemCliTimerDurationMs(float seconds) {
    float ms = seconds * 1000.0f;
    // The finite test also catches overflow in the multiplication: 1e36 seconds becomes infinity
    // and gives 0.
    if (!std::isfinite(ms) || ms < 0.0f)
        return 0;
    // The agent clock compares by signed difference: a delay must stay below 2^31.
    const uint32_t rounded = MathRoundUnsigned(ms < DURATION_MAX_MS ? ms : DURATION_MAX_MS);
    // 2^31 - 1 has no exact float, so the clamp takes two steps: 3000000 s is 3e9 ms, cut to 2^31
    // and then to 2147483647.
    return rounded < 0x7fffffffu ? rounded : 0x7fffffffu;
}

void ItemCliAssignTimer(ItemId itemId, uint32_t durationMs, uint32_t kind) {
    ItemClient::CItem* item = ItemCliItemFind(itemId);
    ASSERTMSG(item, "item");
    ASSERTMSG(item->IsDetailHigh(), "item->IsDetailHigh()");
    // Must come before the flag is set, since removal clears it.
    ItemCliRemoveTimer(itemId);
    item->m_flags |= ITEM_FLAG_INTERNAL_ASSIGNED;
    // A timer still in the table is restarted, so an id keeps one entry.
    ItemCliTimer* timer = ItemCliFindTimer(itemId);
    if (!timer) {
        timer = new ItemCliTimer(itemId);
        ItemCliGetContext()->timers[itemId] = timer;
    }
    timer->m_kind = kind & 0xffff;
    timer->Start(0, durationMs, 0);
}

void ItemCliRemoveTimer(ItemId itemId) {
    ItemClient::CItem* item = ItemCliItemFind(itemId);
    ASSERTMSG(item, "item");
    if (!item->IsAssigned())
        return;
    if (ItemCliTimer* timer = ItemCliFindTimer(itemId))
        timer->Destroy();
    if (item->m_agentId)
        AvItemSetTimerValue(item->m_agentId, 0);
    item->m_flags &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
}
