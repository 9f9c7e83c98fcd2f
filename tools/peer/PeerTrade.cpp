/*
 * Scripts the partner's side of two trades, the first closed midway and the second completed, and
 * states what a client should have sent and hold at the end. The script alternates sends with
 * waits for the client's requests, so its waits must stay in step with PeerTradeRequests. The bag,
 * gold and lost items given for the end likewise have to match the item messages that close the
 * script.
 */
#include "peer/PeerTrade.h"

namespace {

constexpr auto Send = PeerSend;
constexpr auto Wait = PeerWait;
PeerArg N(uint32_t v) { return PeerArg::N(v); }

constexpr uint32_t P = PEER_TRADE_PLAYER, BAG = PEER_TRADE_BAG;
constexpr uint32_t A = PEER_TRADE_ITEM_A, B = PEER_TRADE_ITEM_B, C = PEER_TRADE_ITEM_C;
constexpr uint32_t IP = PEER_TRADE_ITEM_P, IQ = PEER_TRADE_ITEM_Q;
constexpr uint32_t BAG_SIZE = 6;

// 353: described with its detail (name: string 5) and no modifiers.
PeerStep Item(uint32_t id, uint32_t quantity) {
    // The id appears twice, as the item and as the first field of its detail, just before the
    // quantity; the last 0 is the modifier count.
    return Send(353, {N(id), N(0x1000), N(0), N(0), N(0), N(0), N(0), N(0), N(0), N(id), N(quantity),
                      PeerArg::T(u"\u0105"), N(0)});
}

// The answer to the client's next request of the id.
void Answer(std::vector<PeerStep>* s, uint32_t request, uint32_t result) {
    // Waiting first keeps the result from going out before the request it answers.
    s->push_back(Wait({request}));
    s->push_back(Send(1, {N(result)}));
}

// Repeated after each withdrawal, so the partner's offer is the same every time.
void OfferPQ(std::vector<PeerStep>* s) {
    s->push_back(Send(4, {N(IP), N(1)}));
    s->push_back(Send(4, {N(IQ), N(PEER_TRADE_ITEM_Q_COUNT)}));
}

} // namespace

// The first slot is the message id: {2, B, 5} adds five of B. The 133 that the script also waits
// for is no trade request and is not listed.
std::vector<std::vector<uint32_t>> PeerTradeRequests() {
    return {
        {0, PEER_TRADE_OPENING_1}, {2, A, 1}, {2, B, PEER_TRADE_ITEM_B_COUNT}, {3, PEER_TRADE_SUBMIT_1},
        {0, PEER_TRADE_OPENING_2}, {2, A, 1}, {2, C, 1}, {5, C, 1}, {3, PEER_TRADE_SUBMIT_2}, {7}, {7},
    };
}

// Slot 0 is empty because A left it; P and Q take slots 3 and 4, as the last two 318 messages say,
// and slot 5 was never used.
std::vector<uint32_t> PeerTradeBagAfter() {
    return {0, B, C, IP, IQ, 0};
}

// 1000 - 150 = 850: the 100 submitted in the first trade is not taken, as that trade never
// completes.
uint32_t PeerTradeGoldAfter() {
    return PEER_TRADE_GOLD - PEER_TRADE_SUBMIT_2;
}

std::vector<uint32_t> PeerTradeGone() {
    return {A};
}

std::vector<PeerStep> PeerTradeSteps() {
    // Every item is described before a 318 places it. P and Q are only described here, since they
    // belong to the partner until section 3.
    std::vector<PeerStep> s = {
        Send(324, {N(P), N(0)}),
        Item(A, 1),
        Item(B, PEER_TRADE_ITEM_B_COUNT),
        Item(C, 1),
        Item(IP, 1),
        Item(IQ, PEER_TRADE_ITEM_Q_COUNT),
        Send(319, {N(P), N(1), N(0), N(BAG), N(BAG_SIZE), N(0)}),
        Send(318, {N(P), N(A), N(BAG), N(0)}),
        Send(318, {N(P), N(B), N(BAG), N(1)}),
        Send(318, {N(P), N(C), N(BAG), N(2)}),
        Send(320, {N(P), N(PEER_TRADE_GOLD)}),
    };
    // 1. Closed mid-way.
    s.push_back(Send(0, {N(PEER_TRADE_OPENING_1)}));
    s.push_back(Wait({0}));
    s.push_back(Send(4, {N(IP), N(1)}));
    s.push_back(Send(2, {N(0), N(PEER_TRADE_COUNT_1)}));
    Answer(&s, 2, 0);
    Answer(&s, 2, 1);
    Answer(&s, 3, 2);

    // 2. To the end, once the client asked for its equipment (so that a
    // test reads the closed trade before the next one opens).
    s.push_back(Wait({133}));
    s.push_back(Send(0, {N(PEER_TRADE_OPENING_2)}));
    s.push_back(Wait({0}));
    OfferPQ(&s);
    s.push_back(Send(2, {N(0), N(PEER_TRADE_COUNT_2)}));
    s.push_back(Send(6, {}));
    Answer(&s, 2, 0);
    Answer(&s, 2, 0);
    Answer(&s, 5, 0);
    Answer(&s, 3, 0);
    s.push_back(Send(8, {}));
    OfferPQ(&s);
    s.push_back(Send(3, {N(3)}));
    Answer(&s, 7, 3);
    s.push_back(Send(7, {}));
    // The second answer to the same acceptance: the 3 before it left the request open, so no new
    // wait is needed.
    s.push_back(Send(1, {N(1)}));
    OfferPQ(&s);
    s.push_back(Send(3, {N(3)}));
    Answer(&s, 7, 0);
    s.push_back(Send(3, {N(7)}));
    s.push_back(Send(9, {}));

    // 3. What changed hands.
    s.push_back(Send(349, {N(0), N(A)}));
    s.push_back(Send(318, {N(P), N(IP), N(BAG), N(3)}));
    s.push_back(Send(318, {N(P), N(IQ), N(BAG), N(4)}));
    // Has to be the amount that PeerTradeGoldAfter subtracts.
    s.push_back(Send(335, {N(P), N(PEER_TRADE_SUBMIT_2)}));
    s.push_back(Send(310, {N(PEER_TRADE_END_MARKER)}));
    return s;
}
