// The account's unlocks: heroes, skills and the PvP unlocks with their value
// lists, set one by one or replaced as a whole.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "Base/Rtl/Log.h"
#include "Client/Account/Cli/AcctCliApi.h"
#include "Client/Account/Cli/AcctCliContext.h"
#include "Client/Const/ConstItemPvp.h"
#include "Client/Item/Cli/ItCliApi.h"

namespace {

AccountUnlocks& Unlocks() {
    return AccountCliContext()->m_unlocks;
}

// The halving search works only while m_unlockEntries stays sorted by unlock with one entry each.
// The bound may land on a larger unlock or on Count(), so both are ruled out. The pointer goes
// stale once the array changes.
AccountUnlockEntry* FindEntry(uint32_t unlock) {
    TArray<AccountUnlockEntry>& entries = Unlocks().m_unlockEntries;
    const uint32_t              i       = AccountCliLowerBound(entries, &AccountUnlockEntry::unlock, unlock);
    return i < entries.Count() && entries[i].unlock == unlock ? &entries[i] : nullptr;
}

// A set bit without an entry cannot be read; the bit goes rather than the
// program.
void DropOrphanBit(uint32_t unlock) {
    LogMsg(LOG_ERROR, "Account: PvP unlock %u was set without its values; cleared", unlock);
    BitArrayClear(&Unlocks().m_pvpUnlocks, unlock);
}

// The values of a message's repeat group, bounded to the group's 64 by the
// decoder already, and again here.
uint32_t GroupValues(const MsgFields& m, uint32_t values[64]) {
    uint32_t       count  = 0;
    const uint8_t* group  = m.Group(&count);
    count                 = std::min<uint32_t>(count, 64);
    if (count)
        std::memcpy(values, group, 4 * count);
    return count;
}

// Sets one unlock in the live tables. With the same count as before its values are overwritten in
// place; with another count, room is taken at the end of m_unlockValues and the old values stay
// there unreferenced until a commit replaces the array. unlock must lie below
// ITEM_PVP_UNLOCK_COUNT, because its table row is read for the broadcast; AccountCliUnlockHandle
// checks it.
void OnPvpUnlockSet(uint32_t unlock, uint32_t silent, const uint32_t* values, uint32_t count) {
    AccountUnlocks& u = Unlocks();
    BitArraySetBit(&u.m_pvpUnlocks, unlock);
    TArray<AccountUnlockEntry>& entries = u.m_unlockEntries;
    const uint32_t              i       = AccountCliLowerBound(entries, &AccountUnlockEntry::unlock, unlock);
    if (i < entries.Count() && entries[i].unlock == unlock) {
        if (entries[i].count == count) {
            std::copy(values, values + count, u.m_unlockValues.Ptr() + entries[i].offset);
        } else {
            // The offset is the count before Add: with 10 values stored and 3 sent, the entry
            // becomes offset 10, count 3, and the array grows to 13.
            entries[i].offset = u.m_unlockValues.Count();
            entries[i].count  = count;
            u.m_unlockValues.Add(values, count);
        }
    } else {
        entries.Insert(i, {unlock, u.m_unlockValues.Count(), count});
        u.m_unlockValues.Add(values, count);
    }
    if (silent)
        return;
    const char16_t* name        = nullptr;
    const char16_t* description = nullptr;
    AccountCliGetUnlockText(unlock, 1, &name, &description);
    AccountCliBroadcast(ACCOUNT_UI_PVP_UNLOCKED, {unlock, reinterpret_cast<uintptr_t>(name),
                                        reinterpret_cast<uintptr_t>(description),
                                        ConstItemPvpGetUnlock(unlock)->item});
}

// Gathers one unlock of a batch without touching the live tables, so readers keep seeing the old
// set until OnPvpUnlockCommit. Entries are appended as they arrive, duplicates included.
void OnPvpUnlockPending(uint32_t unlock, const uint32_t* values, uint32_t count) {
    AccountUnlocks& u = Unlocks();
    BitArraySetBit(&u.m_pendingUnlocks, unlock);
    u.m_pendingEntries.Add({unlock, u.m_pendingValues.Count(), count});
    u.m_pendingValues.Add(values, count);
}

// The live table is searched by halving, so the batch is taken sorted by
// unlock with one entry each (the last sent wins), whatever order it came in.
void OnPvpUnlockCommit() {
    AccountUnlocks&             u       = Unlocks();
    TArray<AccountUnlockEntry>& pending = u.m_pendingEntries;
    std::stable_sort(pending.Ptr(), pending.Ptr() + pending.Count(),
                     [](const AccountUnlockEntry& a, const AccountUnlockEntry& b) { return a.unlock < b.unlock; });
    u.m_unlockEntries.Clear();
    for (uint32_t i = 0; i < pending.Count(); ++i) {
        // Equal unlocks now lie side by side in the order they were sent, so skipping all but the
        // last keeps the latest. For 5, 9, 5 the sorted batch is 5, 5, 9: the first 5 is passed
        // over, the second 5 and the 9 are kept.
        if (i + 1 < pending.Count() && pending[i + 1].unlock == pending[i].unlock)
            continue;
        u.m_unlockEntries.Add(pending[i]);
    }
    // The entries' offsets index the batch's own value array, so it is taken whole; values of
    // dropped duplicates come along unused.
    u.m_unlockValues = std::move(u.m_pendingValues);
    u.m_pvpUnlocks   = std::move(u.m_pendingUnlocks);
    // The next batch counts its offsets from m_pendingValues.Count(), so the staging arrays are
    // emptied before it begins.
    u.m_pendingValues.SetCapacity(0);
    u.m_pendingEntries.SetCapacity(0);
    u.m_pendingUnlocks.SetCapacity(0);
    u.m_unlockFlags |= ACCOUNT_UNLOCKS_RECEIVED;
    AccountCliBroadcast(ACCOUNT_UI_PVP_COMMITTED, nullptr);
}

void OnPvpUnlockRemoved(uint32_t unlock) {
    AccountUnlocks& u = Unlocks();
    if (!BitArrayTest(u.m_pvpUnlocks, unlock))
        return;
    BitArrayClear(&u.m_pvpUnlocks, unlock);
    // Deleting in order keeps the rest sorted for the search. The values stay in m_unlockValues,
    // since closing the gap would shift the offsets of other entries.
    if (AccountUnlockEntry* entry = FindEntry(unlock))
        u.m_unlockEntries.DeleteOrdered(uint32_t(entry - u.m_unlockEntries.Ptr()));
    else
        LogMsg(LOG_ERROR, "Account: PvP unlock %u was set without its values", unlock);
    AccountCliBroadcast(ACCOUNT_UI_PVP_UNLOCK_REMOVED, {unlock});
}

// Field 1 carries the whole set as 32-bit words, hence four bytes for each counted element.
void ReplaceBits(BitArray* bits, const MsgFields& m) {
    uint32_t       count = 0;
    const uint8_t* words = m.Array(1, &count);
    BitArraySetBytes(bits, words, count * 4);
}

} // namespace

// Applies one unlock message; false means the id is not handled here and nothing was changed. The
// tables are changed before a broadcast goes out, so a listener that asks back sees the new state.
bool AccountCliUnlockHandle(uint32_t msgId, const MsgFields& m) {
    AccountUnlocks& u = Unlocks();
    switch (msgId) {
    case 16:
        BitArrayClear(&u.m_heroes, m.U(1));
        AccountCliBroadcast(ACCOUNT_UI_HERO_REMOVED, {m.U(1)});
        return true;
    case 17: OnPvpUnlockRemoved(m.U(1)); return true;
    case 18:
        BitArrayClear(&u.m_skills, m.U(1));
        AccountCliBroadcast(ACCOUNT_UI_SKILL_REMOVED, {m.U(1)});
        return true;
    case 23:
        BitArraySetBit(&u.m_heroes, m.U(1));
        if (!m.U(5))
            AccountCliBroadcast(ACCOUNT_UI_HERO_UNLOCKED, {m.U(1), m.U(2), m.U(3), m.U(4)});
        return true;
    case 24:
        ReplaceBits(&u.m_heroes, m);
        AccountCliBroadcast(ACCOUNT_UI_HEROES_REPLACED, nullptr);
        return true;
    case 25:
    case 26: {
        const uint32_t unlock = m.U(1);
        uint32_t       values[64];
        const uint32_t count = GroupValues(m, values);
        // Its texts and icon would be read past the unlock table.
        if (unlock >= ITEM_PVP_UNLOCK_COUNT) {
            LogMsg(LOG_ERROR, "Account: message %u names PvP unlock %u, past the table; dropped", msgId, unlock);
            return true;
        }
        if (msgId == 25)
            OnPvpUnlockSet(unlock, m.U(2), values, count);
        else
            OnPvpUnlockPending(unlock, values, count);
        return true;
    }
    case 27: OnPvpUnlockCommit(); return true;
    case 28:
        BitArraySetBit(&u.m_skills, m.U(1));
        if (!m.U(2))
            AccountCliBroadcast(ACCOUNT_UI_SKILL_UNLOCKED, {m.U(1)});
        return true;
    case 29:
        ReplaceBits(&u.m_skills, m);
        AccountCliBroadcast(ACCOUNT_UI_SKILLS_REPLACED, nullptr);
        return true;
    default: return false;
    }
}

const BitArray& AccountCliGetHeroUnlocks() {
    return Unlocks().m_heroes;
}

const BitArray& AccountCliGetPvpUnlocks() {
    return Unlocks().m_pvpUnlocks;
}

const BitArray& AccountCliGetSkillUnlocks() {
    return Unlocks().m_skills;
}

bool AccountCliUnlocksReceived() {
    return Unlocks().m_unlockFlags & ACCOUNT_UNLOCKS_RECEIVED;
}

// The texts follow the account's own values where it holds the unlock, and the table row's list
// otherwise. An unlock past the table gives two nulls. A set bit with no entry is cleared on the
// way, so this read can change the set.
void AccountCliGetUnlockText(uint32_t unlock, uint32_t options, const char16_t** name, const char16_t** description) {
    *name        = nullptr;
    *description = nullptr;
    if (unlock >= ITEM_PVP_UNLOCK_COUNT)
        return;
    AccountUnlocks& u = Unlocks();
    if (BitArrayTest(u.m_pvpUnlocks, unlock)) {
        if (const AccountUnlockEntry* entry = FindEntry(unlock)) {
            ItemCliGetPvpUnlockText(unlock, options, entry->count, u.m_unlockValues.Ptr() + entry->offset, name,
                                    description);
            return;
        }
        DropOrphanBit(unlock);
    }
    const ConstItemPvpUnlock* row = ConstItemPvpGetUnlock(unlock);
    ItemCliGetPvpUnlockText(unlock, options, row->count, row->list, name, description);
}
