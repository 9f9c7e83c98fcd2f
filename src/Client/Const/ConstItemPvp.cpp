/*
 * Hands out PvP items and unlocks by position, each from its own table.
 */
#include "Client/Const/ConstItemPvp.h"

#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
#include "Client/Const/Data/ConstItemPvpItems.inc"
#include "Client/Const/Data/ConstItemPvpUnlocks.inc"
// Both getters test against these constants, so a table of another length must not compile.
static_assert(std::size(s_pvpItem) == ITEM_PVP_ITEM_COUNT && std::size(s_pvpUnlock) == ITEM_PVP_UNLOCK_COUNT);
}  // namespace

const ConstItemPvpItem* ConstItemPvpGetItem(uint32_t index) {
    ASSERT(index < ITEM_PVP_ITEM_COUNT);
    return &s_pvpItem[index];
}

const ConstItemPvpUnlock* ConstItemPvpGetUnlock(uint32_t unlockIndex) {
    ASSERT(unlockIndex < ITEM_PVP_UNLOCK_COUNT);
    return &s_pvpUnlock[unlockIndex];
}
