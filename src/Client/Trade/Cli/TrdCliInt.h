// Inside the trade client: its context and what its two modules share.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Client/Trade/Cli/TradeCli.h"

struct TradeOffer {
    uint32_t          m_gold = 0;
    TArray<TradeItem> m_items{32};
};

struct TradeClientContext {
    uint32_t   m_tradeFlags  = 0;
    uint32_t   m_pending     = TRADE_PENDING_NONE;
    uint32_t   m_pendingArg1 = 0;  // item id, or the gold of a submit
    uint32_t   m_pendingArg2 = 0;  // quantity
    TradeOffer m_ownOffer;
    TradeOffer m_partnerOffer;
    char16_t*  m_partnerName = nullptr;
};

TradeClientContext* TradeCliContext();
void                TradeCliBroadcast(uint32_t code, const uintptr_t* payload);
void                TradeCliBroadcast1(uint32_t code, uintptr_t word);
// Reports every own item as withdrawn, then `code`; everything is cleared.
void                TradeCliClose(uint32_t code);
// False when there is no game connection to send on.
bool                TradeCliSend(const uint32_t* words, uint32_t count);
