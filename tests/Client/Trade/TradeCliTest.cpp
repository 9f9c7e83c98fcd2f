// The trade client fed by its real message formats: the server's side is
// encoded from the test's values with the message layer's encoder and decoded
// by the registered handlers; requests are read off the send tap word by word.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Client/Item/Cli/ItCliMsg.h"
#include "Client/Trade/Cli/TradeCli.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

// Plays the server's side of a trade: Recv hands the client messages as 32-bit slots with the
// message number first, Sent holds the requests the client sends back, and m_log holds its UI
// broadcasts. A request that goes out stays pending until message 1 brings its result or the trade
// ends, and other requests are refused meanwhile, so the tests go request, answer, check. Offers,
// gold, flags and the pending request live in the client between calls, so a test that needs a
// fresh trade calls TradeCliReset or ends the trade first.
constexpr uint32_t kTradeProtocol = 0x3E;

using TradeWords = std::vector<uint32_t>;
using TradePairs = std::vector<std::pair<uint32_t, uint32_t>>;

class TradeCliTest : public GameMsgTest {
protected:
    void SetUp() override {
        // Item messages are registered too, because a partner's offer is dropped when the item has
        // no record.
        OpenProtocol(kTradeProtocol, {ItemCliRegisterMessages, TradeCliRegisterMessages});
        // The number after each broadcast code is how many words the log keeps: two for
        // TRADE_UI_OPENED, checked later as {1, 0x1234}, and none for TRADE_UI_COMPLETED.
        m_log = std::make_unique<UiMsgLog>(std::initializer_list<UiMsgCode>{
            {TRADE_UI_ITEM_ADDED, 1, 0}, {TRADE_UI_ITEM_REMOVED, 1, 0}, {TRADE_UI_CANCELLED, 0, 0},
            {TRADE_UI_PARTNER_OFFERED, 0, 0}, {TRADE_UI_COMPLETED, 0, 0}, {TRADE_UI_OPENED, 2, 0},
            {TRADE_UI_PARTNER_NOTICE, 0, 0}, {TRADE_UI_PARTNER_WITHDRAWN, 0, 0}, {TRADE_UI_EXECUTING, 0, 0},
            {TRADE_UI_OFFER_COUNT, 1, 0}, {TRADE_UI_FAILED, 0, 0}, {TRADE_UI_SUCCEEDED, 0, 0},
        });
    }
    void TearDown() override {
        m_log.reset();
        CloseProtocol();
    }

    // An item record for the partner's offer (350: described, no detail).
    void TradeDescribe(uint32_t id) { Recv({350, id, 0x1000, 0, 0, 0, 0, 0, 0, 0}); }
    // Message 5 opens the trade without an echo, and both records are cleared, so what a test
    // finds later was caused by its own steps.
    void TradeOpen() {
        Recv({5, 0x99});
        m_log->Clear();
        Sent().clear();
    }
    // A request answered with the result.
    void TradeAnswer(const std::function<bool()>& request, uint32_t result) {
        // A failed ASSERT_TRUE leaves this helper but not the calling test, so the result is then
        // not sent and the test runs on.
        ASSERT_TRUE(request());
        Recv({1, result});
    }

    // The requests sent, each as its 32-bit slots.
    static std::vector<TradeWords> TradeSent() {
        std::vector<TradeWords> out;
        for (const auto& msg : Sent()) {
            TradeWords words(msg.size() / 4);
            std::memcpy(words.data(), msg.data(), words.size() * 4);
            out.push_back(words);
        }
        return out;
    }
    // The broadcasts so far: {code, first word or 0}.
    TradePairs TradeUi() const {
        // Only the first word is kept, so a test that needs the second word of TRADE_UI_OPENED
        // reads m_log directly.
        TradePairs out;
        for (const UiMsgEntry& e : m_log->entries)
            out.push_back({e.code, uint32_t(e.words.empty() ? 0 : e.words[0])});
        return out;
    }
    static TradePairs Own(uint32_t* gold = nullptr) { return Offer(TradeCliGetOwnOffer, gold); }
    static TradePairs Partner(uint32_t* gold = nullptr) { return Offer(TradeCliGetPartnerOffer, gold); }
    static TradePairs Offer(void (*get)(uint32_t*, uint32_t*, const TradeItem**), uint32_t* goldOut) {
        // 0xDEAD would show up in a gold comparison if the getter did not write it, and a count of
        // 0 keeps the loop from touching items.
        uint32_t         gold = 0xDEAD, count = 0;
        const TradeItem* items = nullptr;
        get(&gold, &count, &items);
        TradePairs out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back({items[i].itemId, items[i].quantity});
        if (goldOut)
            *goldOut = gold;
        return out;
    }

    std::unique_ptr<UiMsgLog> m_log;
};

// Message 0 is answered with the same two words, message 5 with nothing. The first word of the
// broadcast tells them apart: 1 for message 0, 0 for message 5.
TEST_F(TradeCliTest, OpeningsSetTheOpenBitAndOnlyThePartnersIsEchoed) {
    Recv({0, 0x1234});
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN);
    EXPECT_EQ(TradeSent(), (std::vector<TradeWords>{{0, 0x1234}}));
    ASSERT_EQ(m_log->Of(TRADE_UI_OPENED).size(), 1u);
    EXPECT_EQ(m_log->Of(TRADE_UI_OPENED)[0].words, (std::vector<uintptr_t>{1, 0x1234}));
    EXPECT_FALSE(TradeCliIsBusy());

    TradeCliReset();
    Sent().clear();
    Recv({5, 0x55});
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(m_log->Of(TRADE_UI_OPENED)[1].words, (std::vector<uintptr_t>{0, 0x55}));
}

// Each request: what it needs, the record it sends and the request it leaves
// pending; bits 1 and 2 are set at once by submit and accept.
TEST_F(TradeCliTest, EachRequestSendsItsRecordAndWaitsForItsAnswer) {
    TradeOpen();
    struct Case {
        const char*          name;
        std::function<bool()> request;
        TradeWords           sent;
        uint32_t             pending;
        uint32_t             flagsAfter;
    };
    // The rows form one chain, so their order matters: remove needs the item that add offered and
    // sends the quantity 7 found there, and accept adds 4 to the flags 3. Withdrawing the
    // acceptance leaves only the open bit, so the submitted bit is gone too and a second submit is
    // needed before withdraw. Cancel answered with DONE leaves the trade open; closing takes
    // TRADE_RESULT_CLOSED.
    const Case cases[] = {
        {"add", [] { return TradeCliAddItem(300, 7); }, {2, 300, 7}, TRADE_PENDING_ADD_ITEM, TRADE_FLAG_OPEN},
        {"remove", [] { return TradeCliRemoveItem(300); }, {5, 300, 7}, TRADE_PENDING_REMOVE_ITEM, TRADE_FLAG_OPEN},
        {"submit", [] { return TradeCliSubmitOffer(250); }, {3, 250}, TRADE_PENDING_SUBMIT_OFFER, 3},
        {"accept", [] { return TradeCliAccept(); }, {7}, TRADE_PENDING_ACCEPT, 7},
        {"unaccept", [] { return TradeCliWithdrawAccept(); }, {4}, TRADE_PENDING_UNACCEPT, TRADE_FLAG_OPEN},
        {"submit again", [] { return TradeCliSubmitOffer(1); }, {3, 1}, TRADE_PENDING_SUBMIT_OFFER, 3},
        {"withdraw", [] { return TradeCliWithdrawOffer(); }, {6}, TRADE_PENDING_WITHDRAW_OFFER, TRADE_FLAG_OPEN},
        {"cancel", [] { return TradeCliCancel(); }, {1}, TRADE_PENDING_CANCEL, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sent().clear();
        m_log->Clear();
        ASSERT_TRUE(c.request());
        EXPECT_EQ(TradeSent(), std::vector<TradeWords>{c.sent});
        EXPECT_EQ(TradeCliGetPending(), c.pending);
        EXPECT_TRUE(TradeCliIsBusy());
        Recv({1, TRADE_RESULT_DONE});
        EXPECT_FALSE(TradeCliIsBusy());
        EXPECT_EQ(TradeCliGetFlags(), c.flagsAfter);
        EXPECT_EQ(TradeUi().back(), (std::pair<uint32_t, uint32_t>{TRADE_UI_SUCCEEDED, 0}));
    }
    uint32_t gold = 0;
    EXPECT_EQ(Own(&gold), TradePairs{});
    // Neither withdraw nor cancel resets the amount, so the 1 of the second submit remains; the
    // earlier 250 was replaced by it.
    EXPECT_EQ(gold, 1u);
}

TEST_F(TradeCliTest, RequestsThatDoNotApplyAreRefusedWithoutAWord) {
    TradeOpen();
    EXPECT_FALSE(TradeCliWithdrawAccept()) << "nothing accepted";
    EXPECT_FALSE(TradeCliWithdrawOffer()) << "nothing submitted";
    EXPECT_FALSE(TradeCliRemoveItem(300)) << "not offered";
    // The server holds 8 bits of the quantity: none, or more than it can hold.
    EXPECT_FALSE(TradeCliAddItem(300, 0));
    EXPECT_FALSE(TradeCliAddItem(300, 256));
    // The low 8 and the low 16 bits of 0x10001 are both 1, so the check has to look at the whole
    // number before it is cut down; 255 is the largest quantity accepted.
    EXPECT_FALSE(TradeCliAddItem(300, 0x10001));
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(TradeCliIsBusy());
    EXPECT_TRUE(TradeCliAddItem(300, 255));
    EXPECT_EQ(TradeSent(), (std::vector<TradeWords>{{2, 300, 255}}));

    // Nothing to cancel without an open trade: done, nothing sent.
    TradeCliReset();
    Sent().clear();
    EXPECT_TRUE(TradeCliCancel());
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(TradeCliIsBusy());

    // Without a game connection nothing is sent and nothing waits.
    TradeOpen();
    GcGameSendSetTapForTest(nullptr);
    LogCapture lines;
    EXPECT_FALSE(TradeCliAccept());
    EXPECT_FALSE(TradeCliIsBusy());
    // Accept sets its bit at once when the request goes out; here the send failed, so the flags
    // must still be the open bit alone.
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN);
    EXPECT_EQ(lines.Count(u"Trade: message 7 dropped"), 1u);
}

TEST_F(TradeCliTest, ARequestWhileAnotherIsPendingReturnsFalseAndSendsNothing) {
    TradeOpen();
    // This prepares a state in which the requests below would otherwise apply: item 300 is there
    // to remove, an acceptance has been made and the submit has set its bit. What refuses them is
    // the pending submit.
    TradeAnswer([] { return TradeCliAddItem(300, 1); }, TRADE_RESULT_DONE);
    TradeAnswer([] { return TradeCliAccept(); }, TRADE_RESULT_DONE);
    ASSERT_TRUE(TradeCliSubmitOffer(10));
    const uint32_t flags = TradeCliGetFlags();
    Sent().clear();
    const std::function<bool()> requests[] = {
        [] { return TradeCliCancel(); },         [] { return TradeCliAccept(); },
        [] { return TradeCliAddItem(301, 1); },  [] { return TradeCliWithdrawAccept(); },
        [] { return TradeCliRemoveItem(300); },  [] { return TradeCliWithdrawOffer(); },
        [] { return TradeCliSubmitOffer(20); },
    };
    for (size_t i = 0; i < std::size(requests); ++i) {
        EXPECT_FALSE(requests[i]()) << i;
        EXPECT_EQ(TradeCliGetPending(), TRADE_PENDING_SUBMIT_OFFER) << i;
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(TradeCliGetFlags(), flags);
}

// Submitting sets the bit at once but holds the gold back until the answer: refused, the offer
// stays at 0 and the bit is taken back; done, 500 becomes the offered gold.
TEST_F(TradeCliTest, ARefusedSubmitLeavesTheGoldAndClearsTheSubmittedBit) {
    TradeOpen();
    TradeAnswer([] { return TradeCliSubmitOffer(500); }, TRADE_RESULT_REFUSED);
    uint32_t gold = 1;
    Own(&gold);
    EXPECT_EQ(gold, 0u);
    EXPECT_EQ(TradeCliGetFlags() & TRADE_FLAG_SUBMITTED, 0u);
    EXPECT_EQ(TradeUi(), (TradePairs{{TRADE_UI_FAILED, 0}}));

    TradeAnswer([] { return TradeCliSubmitOffer(500); }, TRADE_RESULT_DONE);
    Own(&gold);
    EXPECT_EQ(gold, 500u);
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN | TRADE_FLAG_SUBMITTED);

    // A refused acceptance takes bit 2 back; a refused add offers nothing.
    TradeAnswer([] { return TradeCliAccept(); }, TRADE_RESULT_REFUSED);
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN | TRADE_FLAG_SUBMITTED);
    TradeAnswer([] { return TradeCliAddItem(300, 2); }, TRADE_RESULT_REFUSED);
    EXPECT_EQ(Own(), TradePairs{});
    EXPECT_TRUE(m_log->Of(TRADE_UI_ITEM_ADDED).empty());
}

TEST_F(TradeCliTest, RemovingAnItemOfferedTwiceRemovesTheFirstPair) {
    TradeOpen();
    TradeAnswer([] { return TradeCliAddItem(300, 2); }, TRADE_RESULT_DONE);
    TradeAnswer([] { return TradeCliAddItem(301, 1); }, TRADE_RESULT_DONE);
    TradeAnswer([] { return TradeCliAddItem(300, 2); }, TRADE_RESULT_DONE);
    EXPECT_EQ(Own(), (TradePairs{{300, 2}, {301, 1}, {300, 2}}));
    Sent().clear();
    m_log->Clear();
    TradeAnswer([] { return TradeCliRemoveItem(300); }, TRADE_RESULT_DONE);
    EXPECT_EQ(TradeSent(), (std::vector<TradeWords>{{5, 300, 2}}));
    // Both pairs of item 300 held 2, so the order left afterwards shows which one went: {301, 1}
    // now in front means the first pair was taken.
    EXPECT_EQ(Own(), (TradePairs{{301, 1}, {300, 2}}));
    EXPECT_EQ(TradeUi(), (TradePairs{{TRADE_UI_ITEM_REMOVED, 300}, {TRADE_UI_SUCCEEDED, 0}}));
}

// Result 3 and a result while no trade is open keep the request waiting.
TEST_F(TradeCliTest, OnlyAnAnswerToAnOpenTradeEndsThePendingRequest) {
    LogCapture lines;
    // The client takes a submit even without an open trade, so the request is already pending when
    // the trade opens and keeps its amount: the 40 becomes the offered gold only with the DONE
    // that follows message 5.
    ASSERT_TRUE(TradeCliSubmitOffer(40));
    Recv({1, TRADE_RESULT_DONE});
    EXPECT_EQ(TradeCliGetPending(), TRADE_PENDING_SUBMIT_OFFER);
    uint32_t gold = 1;
    Own(&gold);
    EXPECT_EQ(gold, 0u);
    EXPECT_TRUE(m_log->entries.empty());
    EXPECT_EQ(lines.Count(u"Trade: message 1 dropped"), 1u);

    Recv({5, 1});
    m_log->Clear();
    Recv({1, TRADE_RESULT_EXECUTING});
    EXPECT_EQ(TradeCliGetPending(), TRADE_PENDING_SUBMIT_OFFER);
    Recv({1, 77});  // no such result
    EXPECT_EQ(TradeCliGetPending(), TRADE_PENDING_SUBMIT_OFFER);
    Recv({1, TRADE_RESULT_DONE});
    EXPECT_EQ(TradeUi(), (TradePairs{{TRADE_UI_EXECUTING, 0}, {TRADE_UI_SUCCEEDED, 0}}));
    Own(&gold);
    EXPECT_EQ(gold, 40u);
    // With nothing pending there is nothing to answer.
    Recv({1, TRADE_RESULT_REFUSED});
    EXPECT_EQ(lines.Count(u"without a pending request"), 1u);
    EXPECT_EQ(TradeUi().size(), 2u);
}

// Closing (result 2) and completing (9) withdraw every own item first, then
// clear everything.
TEST_F(TradeCliTest, ClosingAndCompletingReportEveryOwnItemFirst) {
    for (uint32_t close : {0u, 1u}) {
        SCOPED_TRACE(close ? "result 2" : "message 9");
        TradeDescribe(400);
        TradeOpen();
        TradeAnswer([] { return TradeCliAddItem(300, 2); }, TRADE_RESULT_DONE);
        TradeAnswer([] { return TradeCliAddItem(301, 1); }, TRADE_RESULT_DONE);
        TradeAnswer([] { return TradeCliSubmitOffer(90); }, TRADE_RESULT_DONE);
        Recv({4, 400, 3});
        // The acceptance is left without an answer so that the close has a pending request to end,
        // as TradeCliIsBusy checks at the bottom.
        ASSERT_TRUE(TradeCliAccept());
        m_log->Clear();
        if (close)
            Recv({1, TRADE_RESULT_CLOSED});
        else
            Recv({9});
        const uint32_t last = close ? TRADE_UI_CANCELLED : TRADE_UI_COMPLETED;
        // The partner's item 400 is emptied without a removal broadcast, and the pending
        // acceptance gets neither success nor failure.
        EXPECT_EQ(TradeUi(), (TradePairs{{TRADE_UI_ITEM_REMOVED, 300}, {TRADE_UI_ITEM_REMOVED, 301}, {last, 0}}));
        uint32_t gold = 1, partnerGold = 1;
        EXPECT_EQ(Own(&gold), TradePairs{});
        EXPECT_EQ(Partner(&partnerGold), TradePairs{});
        EXPECT_EQ(gold, 0u);
        EXPECT_EQ(partnerGold, 0u);
        EXPECT_EQ(TradeCliGetFlags(), 0u);
        EXPECT_FALSE(TradeCliIsBusy());
    }
}

// The partner's offer is emptied by 7, 8, 9 and result 2 only; 7 also takes
// back the own acceptance.
TEST_F(TradeCliTest, OnlyWithdrawalsAndTheEndEmptyThePartnersOffer) {
    TradeDescribe(400);
    struct Case {
        Slots    msg;
        bool     empties;
        uint32_t flagsAfter;  // from open, submitted and accepted
    };
    // Flags start at 7: open, submitted and accepted. Message 7 leaves 3, taking away just the 4
    // of the acceptance, while message 8 empties the partner's offer and keeps all three.
    const Case cases[] = {
        {{0, 1}, false, 7},  {{5, 1}, false, 7},        {{6}, false, 7},
        {{2, 0, 4}, false, 7}, {{1, TRADE_RESULT_EXECUTING}, false, 7},
        {{7}, true, 3},      {{8}, true, 7},            {{9}, true, 0},
        {{1, TRADE_RESULT_CLOSED}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg[0]);
        TradeCliReset();
        TradeOpen();
        TradeAnswer([] { return TradeCliSubmitOffer(5); }, TRADE_RESULT_DONE);
        ASSERT_TRUE(TradeCliAccept());
        Recv({4, 400, 1});
        Recv({4, 400, 2});
        Recv(c.msg);
        uint32_t gold = 1;
        EXPECT_EQ(Partner(&gold), c.empties ? TradePairs{} : (TradePairs{{400, 1}, {400, 2}}));
        EXPECT_EQ(gold, 0u);
        EXPECT_EQ(TradeCliGetFlags(), c.flagsAfter);
    }
    // 3 replaces the flags whole, whatever they were.
    TradeOpen();
    // 6 lacks the open bit. Merged with the 1 already set it would give 7, so 6 shows that the old
    // value is dropped.
    Recv({3, 6});
    EXPECT_EQ(TradeCliGetFlags(), 6u);
    EXPECT_EQ(TradeUi(), (TradePairs{{TRADE_UI_PARTNER_OFFERED, 0}}));
}

TEST_F(TradeCliTest, MalformedMessagesAreDroppedWithALogLine) {
    LogCapture lines;
    Recv({9});  // no trade is open
    // Item 400 is not described in this test either, so the logged reason shows that the
    // open-trade check comes before the record check.
    Recv({4, 400, 1});
    TradeOpen();
    Recv({2, 4, 9});  // a status other than the offer count
    Recv({4, 401, 1});  // no record for the item
    EXPECT_TRUE(m_log->entries.empty());
    EXPECT_EQ(Partner(), TradePairs{});
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN);
    for (const char16_t* line : {u"Trade: message 9 dropped: no trade is open",
                                 u"Trade: message 4 dropped: item 400 offered without an open trade",
                                 u"Trade: message 2 dropped: status 4", u"Trade: message 4 dropped: item 401 has no record"})
        EXPECT_EQ(lines.Count(line), 1u) << std::string(line, line + std::char_traits<char16_t>::length(line));
    Recv({2, TRADE_STATUS_OFFER_COUNT, 9});
    EXPECT_EQ(TradeUi(), (TradePairs{{TRADE_UI_OFFER_COUNT, 9}}));
}

// The comparison is exact: letter case and a trailing space count, a null name does not match, and
// setting null forgets the partner.
TEST_F(TradeCliTest, ThePartnerIsKnownByAnEqualName) {
    EXPECT_FALSE(TradeCliIsPartner(u"Ayla"));
    TradeCliSetPartnerName(u"Ayla");
    EXPECT_TRUE(TradeCliIsPartner(u"Ayla"));
    EXPECT_FALSE(TradeCliIsPartner(u"ayla"));
    EXPECT_FALSE(TradeCliIsPartner(u"Ayla "));
    EXPECT_FALSE(TradeCliIsPartner(nullptr));
    TradeCliSetPartnerName(u"Bo");
    EXPECT_TRUE(TradeCliIsPartner(u"Bo"));
    TradeCliSetPartnerName(nullptr);
    EXPECT_FALSE(TradeCliIsPartner(u"Bo"));
}

} // namespace
