/*
 * Describes the PvP item and unlock rows and declares their lookups. Items go by 0 to 339 and
 * unlocks by 0 to 389, in separate tables, so an index into one must not be used for the other.
 */
#pragma once
#include <cstdint>

constexpr uint32_t ITEM_PVP_ITEM_COUNT   = 340;
constexpr uint32_t ITEM_PVP_UNLOCK_COUNT = 390;

struct ConstItemPvpItem {
    uint32_t        item;
    uint32_t        name;
    uint32_t        kind;  // 4..46
    uint32_t        value0;
    uint32_t        value1;
    uint32_t        flags;
    uint32_t        packed;
    uint32_t        count;
    const uint32_t* list;
};

struct ConstItemPvpUnlock {
    uint32_t        item;
    uint32_t        name;
    uint32_t        kind;
    uint32_t        value;
    uint32_t        packed;  // the upgrade mask
    // Bits count from 0, so the masks are 0x1 and 0x10.
    uint32_t        flags;   // bit 0 hidden, bit 4 a composite icon
    // Test for 11 before using this as a single profession.
    uint32_t        eleven;  // the profession, 11 any
    uint32_t        id;
    uint32_t        count;
    const uint32_t* list;
};

const ConstItemPvpItem*   ConstItemPvpGetItem(uint32_t index);
const ConstItemPvpUnlock* ConstItemPvpGetUnlock(uint32_t unlockIndex);
