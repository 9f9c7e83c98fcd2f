// Item timers as the item records reach them. The timer clock is not built
// yet: an assignment holds its kind until it is removed.
#pragma once
#include <cstdint>

#include "Client/Item/Cli/ItemCli.h"

void ItemCliAssignTimer(ItemId itemId, uint32_t durationMs, uint32_t kind);
// Ends an item's assignment; nothing for an item without one.
void ItemCliRemoveTimer(ItemId itemId);
