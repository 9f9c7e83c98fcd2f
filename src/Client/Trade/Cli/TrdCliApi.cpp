// The trade client's context, the requests the trade window makes and what
// it reads back.
#include <initializer_list>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Trade/Cli/TrdCliInt.h"
#include "Engine/Frame/Frame.h"

namespace {

// Serves both the slot system and TradeCliContext. Each field has a default, so a new context
// equals a reset one: no flags, nothing pending, both offers empty, no partner name.
void* ContextCreate() {
    return new TradeClientContext;
}

void ContextDestroy(void* value) {
    auto* c = static_cast<TradeClientContext*>(value);
    // The name is a raw pointer that the context owns and that its type does not free, so it goes
    // before the delete; the offers' arrays release themselves.
    if (c)
        MemFree(c->m_partnerName);
    delete c;
}

[[maybe_unused]] const bool s_registered = [] {
    // The lambda runs during static initialisation, so both callbacks are registered without a
    // call from elsewhere.
    PropRegisterSlotCreate(PROP_SLOT_TRADE, ContextCreate);
    PropRegisterSlotDestroy(PROP_SLOT_TRADE, ContextDestroy);
    return true;
}();

void Empty(TradeOffer* offer) {
    offer->m_gold = 0;
    offer->m_items.Clear();
}

// Sends the request and makes it the pending one, unless one is pending. A
// request that could not be sent waits for no answer.
bool Request(TradePending pending, std::initializer_list<uint32_t> words) {
    TradeClientContext* c = TradeCliContext();
    // The pending test comes first, so a refused request puts nothing on the wire. The size counts
    // words, not bytes: {2, itemId, quantity} is 3 words, which TradeCliSend turns into 12 bytes.
    if (c->m_pending != TRADE_PENDING_NONE || !TradeCliSend(words.begin(), uint32_t(words.size())))
        return false;
    c->m_pending = pending;
    return true;
}

void GetOffer(const TradeOffer& offer, uint32_t* gold, uint32_t* count, const TradeItem** items) {
    *gold  = offer.m_gold;
    *count = offer.m_items.Count();
    *items = offer.m_items.Ptr();
}

} // namespace

TradeClientContext* TradeCliContext() {
    auto* c = static_cast<TradeClientContext*>(PropContextGetSlot(PROP_SLOT_TRADE));
    // The first caller creates the context, so users of this function need no null check.
    if (!c) {
        c = static_cast<TradeClientContext*>(ContextCreate());
        PropContextSetSlot(PROP_SLOT_TRADE, c);
    }
    return c;
}

void TradeCliBroadcast(uint32_t code, const uintptr_t* payload) {
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(payload), 0);
}

void TradeCliBroadcast1(uint32_t code, uintptr_t word) {
    // The payload lives on this stack frame, so a listener that wants the word later must copy it
    // during the broadcast.
    const uintptr_t payload[1] = {word};
    TradeCliBroadcast(code, payload);
}

// The reset comes last because the loop still reads the own offer. The partner's name outlives the
// close, as TradeCliReset leaves it alone.
void TradeCliClose(uint32_t code) {
    TradeClientContext* c = TradeCliContext();
    for (const TradeItem& item : c->m_ownOffer.m_items)
        TradeCliBroadcast1(TRADE_UI_ITEM_REMOVED, item.itemId);
    TradeCliBroadcast(code, nullptr);
    TradeCliReset();
}

bool TradeCliSend(const uint32_t* words, uint32_t count) {
    // A packed record: the id, then every field in a 32-bit slot.
    return GcGameSend("Trade", words, count * 4);
}

bool TradeCliCancel() {
    TradeClientContext* c = TradeCliContext();
    if (c->m_pending != TRADE_PENDING_NONE)
        return false;
    // Tested after the pending request, so a request still waiting makes this false even when no
    // trade is open.
    if (!(c->m_tradeFlags & TRADE_FLAG_OPEN))
        return true;
    return Request(TRADE_PENDING_CANCEL, {1});
}

bool TradeCliAccept() {
    if (!Request(TRADE_PENDING_ACCEPT, {7}))
        return false;
    // Set as soon as the request is out, not when it is answered; Refused takes the flag back if
    // the server says no.
    TradeCliContext()->m_tradeFlags |= TRADE_FLAG_ACCEPTED;
    return true;
}

bool TradeCliAddItem(ItemId itemId, uint32_t quantity) {
    // The server reads 8 bits of the quantity; a larger one would leave the
    // client holding an offer the server does not, and a later removal would
    // never match it.
    if (quantity == 0 || quantity > TRADE_QUANTITY_MAX)
        return false;
    if (!Request(TRADE_PENDING_ADD_ITEM, {2, itemId, quantity}))
        return false;
    TradeClientContext* c = TradeCliContext();
    // The own offer does not change yet. The two arguments wait here until Done adds the item or
    // Refused forgets it.
    c->m_pendingArg1      = itemId;
    c->m_pendingArg2      = quantity;
    return true;
}

bool TradeCliWithdrawAccept() {
    if (!(TradeCliContext()->m_tradeFlags & TRADE_FLAG_ACCEPTED))
        return false;
    return Request(TRADE_PENDING_UNACCEPT, {4});
}

bool TradeCliRemoveItem(ItemId itemId) {
    TradeClientContext* c = TradeCliContext();
    if (c->m_pending != TRADE_PENDING_NONE)
        return false;
    // The first entry with this id is withdrawn with its whole quantity: an entry {40, 3} sends
    // {5, 40, 3}. Both numbers are kept so that Done finds the same entry when the answer arrives.
    // An item that is not offered gives false and sends nothing.
    for (const TradeItem& item : c->m_ownOffer.m_items) {
        if (item.itemId != itemId)
            continue;
        const uint32_t quantity = item.quantity;
        if (!Request(TRADE_PENDING_REMOVE_ITEM, {5, itemId, quantity}))
            return false;
        c->m_pendingArg1 = itemId;
        c->m_pendingArg2 = quantity;
        return true;
    }
    return false;
}

bool TradeCliWithdrawOffer() {
    if (!(TradeCliContext()->m_tradeFlags & TRADE_FLAG_SUBMITTED))
        return false;
    return Request(TRADE_PENDING_WITHDRAW_OFFER, {6});
}

bool TradeCliSubmitOffer(uint32_t gold) {
    TradeClientContext* c = TradeCliContext();
    if (c->m_tradeFlags & TRADE_FLAG_SUBMITTED)
        return false;
    if (!Request(TRADE_PENDING_SUBMIT_OFFER, {3, gold}))
        return false;
    // The flag changes at once, but the gold waits in m_pendingArg1 and enters the own offer when
    // the server confirms. A refusal undoes both.
    c->m_tradeFlags |= TRADE_FLAG_SUBMITTED;
    c->m_pendingArg1 = gold;
    return true;
}

void TradeCliGetOwnOffer(uint32_t* gold, uint32_t* count, const TradeItem** items) {
    GetOffer(TradeCliContext()->m_ownOffer, gold, count, items);
}

void TradeCliGetPartnerOffer(uint32_t* gold, uint32_t* count, const TradeItem** items) {
    GetOffer(TradeCliContext()->m_partnerOffer, gold, count, items);
}

bool TradeCliIsBusy() {
    return TradeCliContext()->m_pending != TRADE_PENDING_NONE;
}

uint32_t TradeCliGetFlags() {
    return TradeCliContext()->m_tradeFlags;
}

uint32_t TradeCliGetPending() {
    return TradeCliContext()->m_pending;
}

void TradeCliSetPartnerName(const char16_t name[]) {
    TradeClientContext* c = TradeCliContext();
    MemFree(c->m_partnerName);
    // The context keeps its own copy, so the caller's string may go away after the call.
    c->m_partnerName = name ? StrDup(name) : nullptr;
}

bool TradeCliIsPartner(const char16_t name[]) {
    const char16_t* partner = TradeCliContext()->m_partnerName;
    // A missing name on either side is no match, so two nulls do not count as the same partner.
    return name && partner && StrCmp(name, partner) == 0;
}

void TradeCliReset() {
    TradeClientContext* c = TradeCliContext();
    Empty(&c->m_ownOffer);
    Empty(&c->m_partnerOffer);
    c->m_tradeFlags  = 0;
    c->m_pending     = TRADE_PENDING_NONE;
    c->m_pendingArg1 = 0;
    c->m_pendingArg2 = 0;
}
