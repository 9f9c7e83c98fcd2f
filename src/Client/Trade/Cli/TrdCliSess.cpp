// The trade client's session: the trade messages of the game server and the
// answers to the pending request.
#include <cstdarg>
#include <cstdio>

#include "Base/Rtl/Log.h"
#include "Client/Trade/Cli/TrdCliInt.h"
#include "Net/Msg/MsgFields.h"
#include "Net/Msg/MsgFieldsModule.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

constexpr uint32_t MAX_ROWS = 10;
MsgRecvRow         s_recvRows[MAX_ROWS];

// The attribute lets the compiler check the arguments against the format. Text beyond 159
// characters is cut. It returns void so that handlers can leave with "return Drop(...)".
__attribute__((format(printf, 2, 3))) void Drop(uint32_t msgId, const char format[], ...) {
    char    text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogMsg(LOG_ERROR, "Trade: message %u dropped: %s", msgId, text);
}

void Broadcast2(uint32_t code, uintptr_t a, uintptr_t b) {
    const uintptr_t payload[2] = {a, b};
    TradeCliBroadcast(code, payload);
}

void EmptyPartner(TradeClientContext* c) {
    c->m_partnerOffer.m_gold = 0;
    c->m_partnerOffer.m_items.Clear();
}

void ClearArgs(TradeClientContext* c) {
    c->m_pendingArg1 = 0;
    c->m_pendingArg2 = 0;
}

// Carries out locally what the server has just confirmed, using the arguments saved when the
// request was sent. The pending mark is cleared before TRADE_UI_SUCCEEDED, so a listener that
// makes its next request from that message is not refused for this one.
void Done(TradeClientContext* c) {
    switch (c->m_pending) {
    case TRADE_PENDING_ADD_ITEM:
        // Entries are not merged: offering the same item twice gives two rows, each with its own
        // quantity.
        c->m_ownOffer.m_items.Add({c->m_pendingArg1, c->m_pendingArg2});
        TradeCliBroadcast1(TRADE_UI_ITEM_ADDED, c->m_pendingArg1);
        ClearArgs(c);
        break;
    case TRADE_PENDING_UNACCEPT:
        // Taking back the acceptance also reopens the offer: flags 0x7 become 0x1, so the offer
        // has to be submitted again. The gold in the own offer stays as it was.
        c->m_tradeFlags &= ~(TRADE_FLAG_SUBMITTED | TRADE_FLAG_ACCEPTED);
        c->m_pendingArg1 = 0;
        break;
    case TRADE_PENDING_REMOVE_ITEM: {
        TArray<TradeItem>& items = c->m_ownOffer.m_items;
        for (uint32_t i = 0; i < items.Count(); ++i) {
            // Id and quantity must both match, which tells apart two rows of the same item. The
            // loop ends at the first match, so equal rows lose one per request and the shifted
            // indices do not matter.
            if (items[i].itemId == c->m_pendingArg1 && items[i].quantity == c->m_pendingArg2) {
                items.DeleteOrdered(i);
                TradeCliBroadcast1(TRADE_UI_ITEM_REMOVED, c->m_pendingArg1);
                break;
            }
        }
        ClearArgs(c);
        break;
    }
    case TRADE_PENDING_WITHDRAW_OFFER:
        c->m_tradeFlags &= ~TRADE_FLAG_SUBMITTED;
        c->m_pendingArg1 = 0;
        break;
    case TRADE_PENDING_SUBMIT_OFFER:
        c->m_ownOffer.m_gold = c->m_pendingArg1;
        c->m_pendingArg1     = 0;
        break;
    default:  // cancel and accept: the server's later messages say what follows
        break;
    }
    c->m_pending = TRADE_PENDING_NONE;
    TradeCliBroadcast(TRADE_UI_SUCCEEDED, nullptr);
}

// Undoes what the request functions set early, which is the accepted or submitted flag. Adding and
// removing have not touched the offer yet, so dropping their arguments is enough; the other
// requests changed nothing before their answer.
void Refused(TradeClientContext* c) {
    switch (c->m_pending) {
    case TRADE_PENDING_ACCEPT:
        c->m_tradeFlags &= ~TRADE_FLAG_ACCEPTED;
        break;
    case TRADE_PENDING_ADD_ITEM:
    case TRADE_PENDING_REMOVE_ITEM:
        ClearArgs(c);
        break;
    case TRADE_PENDING_SUBMIT_OFFER:
        c->m_tradeFlags &= ~TRADE_FLAG_SUBMITTED;
        c->m_pendingArg1 = 0;
        break;
    default:
        break;
    }
    c->m_pending = TRADE_PENDING_NONE;
    TradeCliBroadcast(TRADE_UI_FAILED, nullptr);
}

void OnResult(uint32_t result) {
    TradeClientContext* c = TradeCliContext();
    // A late answer to a trade that is already over.
    if (!(c->m_tradeFlags & TRADE_FLAG_OPEN))
        return Drop(1, "result %u without an open trade", result);
    switch (result) {
    case TRADE_RESULT_DONE:
    case TRADE_RESULT_REFUSED:
        if (c->m_pending == TRADE_PENDING_NONE)
            return Drop(1, "result %u without a pending request", result);
        return result == TRADE_RESULT_DONE ? Done(c) : Refused(c);
    // Needs no pending request, since the trade can end while the player waits for nothing; a
    // request that is waiting is cleared with the rest.
    case TRADE_RESULT_CLOSED: return TradeCliClose(TRADE_UI_CANCELLED);
    case TRADE_RESULT_EXECUTING: return TradeCliBroadcast(TRADE_UI_EXECUTING, nullptr);
    default: return;
    }
}

void OnPartnerItem(ItemId itemId, uint32_t quantity) {
    TradeClientContext* c = TradeCliContext();
    // An offer outside a trade would show up in the next one.
    if (!(c->m_tradeFlags & TRADE_FLAG_OPEN))
        return Drop(4, "item %u offered without an open trade", itemId);
    // The window names and draws the partner's items from their records.
    if (!ItemCliValidate(itemId))
        return Drop(4, "item %u has no record", itemId);
    c->m_partnerOffer.m_items.Add({itemId, quantity});
}

void Handle(uint32_t msgId, const MsgFields& m) {
    TradeClientContext* c = TradeCliContext();
    switch (msgId) {
    case 0: {
        const uint32_t value = m.U(1);
        c->m_tradeFlags |= TRADE_FLAG_OPEN;
        // The value goes back to the server under the same message id 0. Message 5, which opens a
        // trade the player asked for, sends no such reply.
        const uint32_t echo[2] = {0, value};
        TradeCliSend(echo, 2);
        return Broadcast2(TRADE_UI_OPENED, 1, value);
    }
    case 1: return OnResult(m.U(1));
    case 2:
        if (m.U(1) != TRADE_STATUS_OFFER_COUNT)
            return Drop(2, "status %u is not the offer count", m.U(1));
        return TradeCliBroadcast1(TRADE_UI_OFFER_COUNT, m.U(2));
    case 3:
        // The server's word replaces all flags instead of being merged, so bits set locally last
        // only if it contains them.
        c->m_tradeFlags = m.U(1);
        return TradeCliBroadcast(TRADE_UI_PARTNER_OFFERED, nullptr);
    case 4: return OnPartnerItem(m.U(1), m.U(2));
    case 5:
        c->m_tradeFlags |= TRADE_FLAG_OPEN;
        return Broadcast2(TRADE_UI_OPENED, 0, m.U(1));
    case 6: return TradeCliBroadcast(TRADE_UI_PARTNER_NOTICE, nullptr);
    case 7:
        // Messages 7 and 8 both empty the partner's offer and tell the window the same thing; 7
        // also ends the own acceptance, while 8 leaves the flags alone.
        EmptyPartner(c);
        c->m_tradeFlags &= ~TRADE_FLAG_ACCEPTED;
        return TradeCliBroadcast(TRADE_UI_PARTNER_WITHDRAWN, nullptr);
    case 8:
        EmptyPartner(c);
        return TradeCliBroadcast(TRADE_UI_PARTNER_WITHDRAWN, nullptr);
    case 9:
        // Without this test a stray message would announce a completed trade that was not open.
        if (!(c->m_tradeFlags & TRADE_FLAG_OPEN))
            return Drop(9, "no trade is open");
        return TradeCliClose(TRADE_UI_COMPLETED);
    default: return;
    }
}

} // namespace

void TradeCliRegisterMessages(uint32_t protocol) {
    MsgFieldsRegister<g_msgGameTradeRecv, g_msgGameTradeRecvCount, Handle>(protocol, g_msgGameTradeSend,
                                                                          g_msgGameTradeSendCount, s_recvRows);
}
