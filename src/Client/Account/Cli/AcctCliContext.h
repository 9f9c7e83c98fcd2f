// Inside the account client: the context of module slot 10.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "Base/Rtl/Array.h"
#include "Client/Account/Cli/AcctCliTemplateStore.h"
#include "Net/Msg/MsgFields.h"

struct AccountFeature {
    uint32_t feature;
    uint32_t total;
    uint32_t used;
};

// The ends are 64-bit so that a huge countdown cannot wrap into an early end.
struct AccountPromotion {
    uint32_t promotion;
    uint32_t countdown;
    uint64_t countdownEnd;
    uint64_t promotionEnd;
    uint32_t notified;  // bit j: the warning of threshold j was given
};

struct AccountPromotions {
    uint32_t                 mode = 0;
    TArray<AccountPromotion> list{12};
};

struct AccountUnlockEntry {
    uint32_t unlock;
    uint32_t offset;
    uint32_t count;
};

struct AccountUnlocks {
    BitArray                   m_heroes{64};
    TArray<uint32_t>           m_unlockValues{64};
    TArray<AccountUnlockEntry> m_unlockEntries{21};  // ascending unlock
    BitArray                   m_pvpUnlocks{64};
    TArray<uint32_t>           m_pendingValues{64};
    TArray<AccountUnlockEntry> m_pendingEntries{21};
    BitArray                   m_pendingUnlocks{64};
    BitArray                   m_skills{64};
    uint32_t                   m_unlockFlags = 0;
};

struct AccountClientContext {
    TArray<AccountFeature> m_features{21};  // ascending feature
    AccountPromotions      m_promotions;
    AccountUnlocks         m_unlocks;
    AcctCliTemplateStore   m_templates;
};

AccountClientContext* AccountCliContext();
void AccountCliBroadcast(uint32_t code, const uintptr_t* payload);
// A payload of up to four words.
void AccountCliBroadcast(uint32_t code, std::initializer_list<uintptr_t> words);
// The index of the record with the key in a sorted array, or of the place it would take.
template <typename T, typename K>
uint32_t AccountCliLowerBound(const TArray<T>& sorted, K T::*key, uint32_t value) {
    uint32_t lo = 0, hi = sorted.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (sorted[mid].*key < value)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
// Handlers of the unlock messages; false when the id is not theirs.
bool AccountCliUnlockHandle(uint32_t msgId, const MsgFields& m);
