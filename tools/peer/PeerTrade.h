// The trade scenario of the peer's game role, in which the peer plays the
// other player. The player's inventory holds items A, B (a stack) and C in bag
// PEER_TRADE_BAG and some gold; the partner's items P and Q are described to
// the client. The peer answers each trade request the client makes with the
// result the script gives:
//   1. The partner opens a trade (0) and offers P (4) with an offer count (2).
//      Adding A is done; adding B is refused; the submit is answered with the
//      trade closed (result 2).
//   2. Once the client asked for the equipment spec (133), the partner opens
//      again and offers P and Q, with a count and a notice (6). Adding A and
//      C is done, removing C is done, the submit is done.
//      The partner withdraws its offer (8), offers again and marks the offer
//      submitted (3). The client's acceptance is answered with 3 (executing),
//      then the partner withdraws (7) and the acceptance is refused. The partner
//      offers again, the second acceptance is done, both flags come (3) and
//      the trade is complete (9).
//   3. The items and gold change hands through the item messages: A leaves
//      the player (349), P and Q come into the bag (318), the offered gold is
//      taken (335); a last notice (310) marks the end.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_TRADE = 0x6B;

constexpr uint32_t PEER_TRADE_PLAYER        = 1;  // the player's inventory
constexpr uint32_t PEER_TRADE_BAG           = 10;
constexpr uint32_t PEER_TRADE_ITEM_A        = 200;
constexpr uint32_t PEER_TRADE_ITEM_B        = 201;
constexpr uint32_t PEER_TRADE_ITEM_B_COUNT  = 5;
constexpr uint32_t PEER_TRADE_ITEM_C        = 202;
constexpr uint32_t PEER_TRADE_ITEM_P        = 300;
constexpr uint32_t PEER_TRADE_ITEM_Q        = 301;
constexpr uint32_t PEER_TRADE_ITEM_Q_COUNT  = 2;
constexpr uint32_t PEER_TRADE_GOLD          = 1000;  // the player's before the trades
constexpr uint32_t PEER_TRADE_OPENING_1     = 0x6B01;
constexpr uint32_t PEER_TRADE_OPENING_2     = 0x6B02;
constexpr uint32_t PEER_TRADE_COUNT_1       = 1;
constexpr uint32_t PEER_TRADE_COUNT_2       = 2;
constexpr uint32_t PEER_TRADE_SUBMIT_1      = 100;  // the gold the client offers in each trade
constexpr uint32_t PEER_TRADE_SUBMIT_2      = 150;
constexpr uint32_t PEER_TRADE_END_MARKER    = 0x6B6B;

// The requests the peer expects, each as its 32-bit slots, in order.
std::vector<std::vector<uint32_t>> PeerTradeRequests();
// The bag's slots after the trade (0: empty), the player's gold, and the
// items that left the client.
std::vector<uint32_t> PeerTradeBagAfter();
uint32_t              PeerTradeGoldAfter();
std::vector<uint32_t> PeerTradeGone();

std::vector<PeerStep> PeerTradeSteps();
