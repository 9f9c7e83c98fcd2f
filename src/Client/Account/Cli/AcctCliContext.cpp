// The account client's context, its message table, the feature allowances
// and the promotions with their countdown warnings.
#include <cstring>
#include <initializer_list>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Client/Account/Cli/AcctCliApi.h"
#include "Client/Account/Cli/AcctCliContext.h"
#include "Engine/Frame/Frame.h"
#include "Net/Msg/MsgFieldsModule.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

constexpr uint32_t MAX_ROWS = 16;
MsgRecvRow         s_recvRows[MAX_ROWS];

void* ContextCreate() {
    return new AccountClientContext;
}

// The slot keeps an untyped pointer, so the cast must name the very type that ContextCreate made.
void ContextDestroy(void* value) {
    delete static_cast<AccountClientContext*>(value);
}

// The constant exists for its initialiser, which registers the slot's two callbacks during static
// initialisation.
[[maybe_unused]] const bool s_registered = [] {
    PropRegisterSlotCreate(PROP_SLOT_ACCOUNT, ContextCreate);
    PropRegisterSlotDestroy(PROP_SLOT_ACCOUNT, ContextDestroy);
    return true;
}();

// ---- Features ----

const AccountFeature* FindFeature(uint32_t feature) {
    const TArray<AccountFeature>& features = AccountCliContext()->m_features;
    const uint32_t                i        = AccountCliLowerBound(features, &AccountFeature::feature, feature);
    return i < features.Count() && features[i].feature == feature ? &features[i] : nullptr;
}

void OnFeature(uint32_t feature, uint32_t total, uint32_t used) {
    TArray<AccountFeature>& features = AccountCliContext()->m_features;
    const uint32_t          i        = AccountCliLowerBound(features, &AccountFeature::feature, feature);
    // Inserting at the lower bound keeps the array ascending, as the binary search needs: with 3
    // and 7 present, 5 goes to index 1.
    if (i == features.Count() || features[i].feature != feature)
        features.Insert(i, {feature, 0, 0});
    features[i].total = total;
    features[i].used  = used;
    AccountCliBroadcast(ACCOUNT_UI_FEATURE, {feature, total, used});
}

// ---- Promotions ----

constexpr uint32_t THRESHOLDS = sizeof(ACCOUNT_PROMOTION_THRESHOLDS) / sizeof(ACCOUNT_PROMOTION_THRESHOLDS[0]);

// The list is in order of arrival and not sorted, so the search is linear. Callers get the index
// because index 0 is the current promotion.
int32_t FindPromotion(uint32_t promotion) {
    const TArray<AccountPromotion>& list = AccountCliContext()->m_promotions.list;
    for (uint32_t i = 0; i < list.Count(); ++i)
        if (list[i].promotion == promotion)
            return int32_t(i);
    return -1;
}

// The ends are unsigned, so a time already past must give 0 and not wrap.
uint64_t SecondsUntil(uint64_t end, uint64_t now) {
    return end > now ? end - now : 0;
}

// The first promotion runs out at its countdown's end; the others have not
// started counting and keep the whole countdown.
uint64_t Remaining(const AccountPromotion& p, bool first, uint64_t now) {
    if (first)
        return SecondsUntil(p.countdownEnd < p.promotionEnd ? p.countdownEnd : p.promotionEnd, now);
    const uint64_t untilEnd = SecondsUntil(p.promotionEnd, now);
    return untilEnd < p.countdown ? untilEnd : p.countdown;
}

// A known promotion is refreshed in its place; a new one goes to the end and is current only if
// the list was empty.
void OnPromotionSet(uint32_t promotion, uint32_t countdown, uint32_t endsIn) {
    TArray<AccountPromotion>& list = AccountCliContext()->m_promotions.list;
    int32_t                   i    = FindPromotion(promotion);
    if (i < 0) {
        list.Add({});
        i = int32_t(list.Count() - 1);
    }
    const uint64_t    now = TimeGetSeconds();
    // Taken after the Add, which may move the list's storage.
    AccountPromotion& p   = list[uint32_t(i)];
    p                     = {promotion, countdown, now + countdown, now + endsIn, 0};
    // The record was just assigned anew with notified at 0. With 500 seconds left the loop marks
    // 2700, 1800 and 600, making notified 7, and stops at 300.
    const uint64_t r      = Remaining(p, i == 0, now);
    // Thresholds already passed at creation are not warned of.
    for (uint32_t j = 0; j < THRESHOLDS && r < ACCOUNT_PROMOTION_THRESHOLDS[j]; ++j)
        p.notified |= 1u << j;
    if (i == 0)
        AccountCliBroadcast(ACCOUNT_UI_PROMOTION_CURRENT, {promotion, uintptr_t(r), endsIn, uintptr_t(now + endsIn)});
}

// A countdown for an unknown promotion is ignored.
void OnPromotionCountdown(uint32_t promotion, uint32_t countdown) {
    const int32_t i = FindPromotion(promotion);
    if (i < 0)
        return;
    AccountPromotion& p   = AccountCliContext()->m_promotions.list[uint32_t(i)];
    const uint64_t    now = TimeGetSeconds();
    // The countdown only ever shortens.
    if (now + countdown < p.countdownEnd) {
        // Both fields change: a promotion that is not first is measured by countdown, and
        // OnPromotionEnded starts the next one from it.
        p.countdown    = countdown;
        p.countdownEnd = now + countdown;
    }
    const uint64_t r = Remaining(p, i == 0, now);
    // The thresholds descend, so the first one not yet passed ends the search. With notified 7 and
    // 250 seconds left, 300 is marked and warned of and 60 stops the loop. A jump to 40 seconds
    // warns twice, for 300 and for 60, each time with 40.
    for (uint32_t j = 0; j < THRESHOLDS; ++j) {
        if (p.notified & (1u << j))
            continue;
        if (r >= ACCOUNT_PROMOTION_THRESHOLDS[j])
            break;
        p.notified |= 1u << j;
        AccountCliBroadcast(ACCOUNT_UI_PROMOTION_WARNING, {promotion, uintptr_t(r), 0});
    }
}

void OnPromotionEnded(uint32_t promotion) {
    TArray<AccountPromotion>& list = AccountCliContext()->m_promotions.list;
    const int32_t             i    = FindPromotion(promotion);
    // The ordered delete keeps the others in line, so the next promotion moves to index 0. The end
    // is broadcast even for a promotion not in the list.
    if (i >= 0)
        list.DeleteOrdered(uint32_t(i));
    AccountCliBroadcast(ACCOUNT_UI_PROMOTION_ENDED, {promotion});
    if (!list.Count())
        return;
    AccountPromotion& first = list[0];
    const uint64_t    now   = TimeGetSeconds();
    // Whichever promotion now heads the list gets its whole countdown from this moment.
    first.countdownEnd      = now + first.countdown;
    AccountCliBroadcast(ACCOUNT_UI_PROMOTION_CURRENT, {first.promotion, first.countdown,
                                             uintptr_t(SecondsUntil(first.promotionEnd, now)),
                                             uintptr_t(first.promotionEnd)});
}

void Handle(uint32_t msgId, const MsgFields& m) {
    switch (msgId) {
    case 15: return OnFeature(m.U(1), m.U(2), m.U(3));
    case 19: return OnPromotionEnded(m.U(1));
    case 20: return OnPromotionSet(m.U(1), m.U(2), m.U(3));
    case 21: return OnPromotionCountdown(m.U(1), m.U(2));
    case 22: {
        // The text lives on this stack frame, so receivers must copy it before the broadcast
        // returns.
        char16_t text[122];
        m.Text(1, text, 122);
        return AccountCliBroadcast(ACCOUNT_UI_TEXT, {reinterpret_cast<uintptr_t>(text)});
    }
    // The result is dropped, so an id that the unlock handlers do not know is ignored.
    default: AccountCliUnlockHandle(msgId, m); return;
    }
}

} // namespace

AccountClientContext* AccountCliContext() {
    return static_cast<AccountClientContext*>(PropContextGetSlot(PROP_SLOT_ACCOUNT));
}

// The pointer travels as a plain number. Notify in the template store relies on this to send a
// bare value in its place.
void AccountCliBroadcast(uint32_t code, const uintptr_t* payload) {
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(payload), 0);
}

void AccountCliBroadcast(uint32_t code, std::initializer_list<uintptr_t> words) {
    // Words not given arrive as zero. The array ends with this call, so a receiver copies what it
    // keeps.
    uintptr_t payload[4] = {};
    size_t    n          = 0;
    for (uintptr_t w : words)
        payload[n++] = w;
    AccountCliBroadcast(code, payload);
}

void AccountCliRegisterMessages(uint32_t protocol) {
    static_assert(MAX_ROWS >= 15);
    MsgFieldsRegister<g_msgGameAccountRecv, g_msgGameAccountRecvCount, Handle>(protocol, g_msgGameAccountSend,
                                                                              g_msgGameAccountSendCount, s_recvRows);
}

// The answer 0 stands for an unknown feature as well as a used-up one. The comparison keeps a use
// above the total from wrapping.
uint32_t AccountCliGetFeatureRemaining(uint32_t feature) {
    const AccountFeature* f = FindFeature(feature);
    return f && f->used < f->total ? f->total - f->used : 0;
}

uint32_t AccountCliGetFeatureTotal(uint32_t feature) {
    const AccountFeature* f = FindFeature(feature);
    return f ? f->total : 0;
}

// ACCOUNT_PROMOTIONS is the answer when none is running, so compare with it before using the
// result as a promotion.
uint32_t AccountCliGetPromotion() {
    const TArray<AccountPromotion>& list = AccountCliContext()->m_promotions.list;
    return list.Count() ? list[0].promotion : ACCOUNT_PROMOTIONS;
}

// Of the unlocks only the pending arrays are emptied; the template store is not touched either.
void AccountCliReset() {
    AccountClientContext* c = AccountCliContext();
    c->m_features.SetCapacity(0);
    c->m_promotions.mode = 0;
    c->m_promotions.list.SetCapacity(0);
    c->m_unlocks.m_pendingValues.SetCapacity(0);
    c->m_unlocks.m_pendingEntries.SetCapacity(0);
    c->m_unlocks.m_pendingUnlocks.SetCapacity(0);
}
