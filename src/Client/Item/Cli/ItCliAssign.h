// Item timers: one per assigned item, in the context's timer table keyed by
// item id, on the sync world's clock. While assigned, an item's world agent
// shows the timer's kind.
#pragma once
#include <cstdint>

#include "Client/Item/Cli/ItemCli.h"
#include "Client/Item/ItemTimer.h"

namespace ItemClient {
class ItemCliTimer : public ItemTimer {
public:
    explicit ItemCliTimer(ItemId itemId) : ItemTimer(itemId), m_itemId(itemId) {}
    ~ItemCliTimer() override;

    ItemId   m_itemId;
    uint32_t m_kind = 0;

protected:
    void Expire(uint32_t argument, uint32_t value) override;
    void Cancel(uint32_t, uint32_t) override {}
};
} // namespace ItemClient

// Durations are the server's; the caller bounds them (ItemCliTimerDurationMs).
void ItemCliAssignTimer(ItemId itemId, uint32_t durationMs, uint32_t kind);
// Ends an item's assignment; nothing for an item without one.
void ItemCliRemoveTimer(ItemId itemId);
// The timer of an assigned item, or null.
ItemClient::ItemCliTimer* ItemCliFindTimer(ItemId itemId);
// Seconds as the server sends them, in whole ms: not finite or below 0 gives
// 0 (expire at once), and more than 2^31 ms is clamped there.
uint32_t ItemCliTimerDurationMs(float seconds);
