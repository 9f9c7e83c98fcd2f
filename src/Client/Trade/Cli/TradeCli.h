// The trade client: the player's side of one trade with another player (both
// offers, the trade flags the game server sets, and at most one request
// waiting for its answer), and the UI messages the trade window listens to.
// Interactive thread only.
//
// The trade window's names for the same calls: TradeCliGetPlayerOffer
// (TradeCliGetOwnOffer), TradeCliModifyOffer (TradeCliWithdrawOffer),
// TradeCliUnaccept (TradeCliWithdrawAccept).
#pragma once
#include <cstdint>

#include "Client/Item/Cli/ItemCli.h"

// Trade flags.
constexpr uint32_t TRADE_FLAG_OPEN      = 0x1;
constexpr uint32_t TRADE_FLAG_SUBMITTED = 0x2;  // the own offer
constexpr uint32_t TRADE_FLAG_ACCEPTED  = 0x4;  // the own acceptance

// The request waiting for the server's answer.
enum TradePending : uint32_t {
    TRADE_PENDING_NONE           = 0,
    TRADE_PENDING_CANCEL         = 1,
    TRADE_PENDING_ACCEPT         = 2,
    TRADE_PENDING_ADD_ITEM       = 3,
    TRADE_PENDING_UNACCEPT       = 4,
    TRADE_PENDING_REMOVE_ITEM    = 5,
    TRADE_PENDING_WITHDRAW_OFFER = 6,
    TRADE_PENDING_SUBMIT_OFFER   = 7,
};

// Answers to a request (message 1).
enum TradeResult : uint32_t {
    TRADE_RESULT_DONE      = 0,
    TRADE_RESULT_REFUSED   = 1,
    TRADE_RESULT_CLOSED    = 2,
    TRADE_RESULT_EXECUTING = 3,
};

constexpr uint32_t TRADE_STATUS_OFFER_COUNT = 0;
// Requests carry the quantity in 8 bits.
constexpr uint32_t TRADE_QUANTITY_MAX = 255;

enum TradeUiMsg : uint32_t {
    TRADE_UI_ITEM_ADDED        = 0x10000104,  // {item id}
    TRADE_UI_ITEM_REMOVED      = 0x10000105,  // {item id}
    TRADE_UI_CANCELLED         = 0x10000162,
    TRADE_UI_PARTNER_OFFERED   = 0x10000163,
    TRADE_UI_COMPLETED         = 0x10000164,
    TRADE_UI_OPENED            = 0x10000165,  // {1 the partner asked, 0 the player; value}
    TRADE_UI_PARTNER_NOTICE    = 0x10000166,
    TRADE_UI_PARTNER_WITHDRAWN = 0x10000167,
    TRADE_UI_EXECUTING         = 0x10000168,
    TRADE_UI_OFFER_COUNT       = 0x10000169,  // {count}
    TRADE_UI_FAILED            = 0x1000016a,
    TRADE_UI_SUCCEEDED         = 0x1000016b,
};

struct TradeItem {
    ItemId   itemId;
    uint32_t quantity;
};

void TradeCliRegisterMessages(uint32_t protocol);

// ---- Requests: true when the message was sent; each refuses while another is pending ----
// Without an open trade there is nothing to cancel: true, nothing sent.
bool TradeCliCancel();
bool TradeCliAccept();
// A quantity of 0 or above TRADE_QUANTITY_MAX is refused.
bool TradeCliAddItem(ItemId itemId, uint32_t quantity);
bool TradeCliWithdrawAccept();
bool TradeCliRemoveItem(ItemId itemId);
bool TradeCliWithdrawOffer();
bool TradeCliSubmitOffer(uint32_t gold);

// ---- Accessors ----
// The pairs stay valid until the next trade message or request.
void     TradeCliGetOwnOffer(uint32_t* gold, uint32_t* count, const TradeItem** items);
void     TradeCliGetPartnerOffer(uint32_t* gold, uint32_t* count, const TradeItem** items);
bool     TradeCliIsBusy();
uint32_t TradeCliGetFlags();
uint32_t TradeCliGetPending();
// Null forgets the name.
void     TradeCliSetPartnerName(const char16_t name[]);
bool     TradeCliIsPartner(const char16_t name[]);

// Leaving the game: both offers emptied, flags and the pending request cleared.
void TradeCliReset();
