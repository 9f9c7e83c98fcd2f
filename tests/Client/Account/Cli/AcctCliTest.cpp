// The account client fed by its real message formats: the server's side is
// encoded with the message layer's encoder and decoded by the registered
// handlers, on a clock held still at a known second.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Client/Account/Cli/AcctCliApi.h"
#include "support/AccountUiLog.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

// Sends encoded server messages to the account client and checks two results: the state its
// getters return and the UI messages it posts, which the fixture's log keeps in arrival order. The
// protocol, the clock and the log are set up anew for each test, so expected end times are exact
// sums from kAcctNow. Within a test, messages build on the state left by earlier ones, so
// reordering or removing one changes what later checks should see.
constexpr uint32_t kAcctProtocol = 0x3E;
constexpr uint32_t kAcctNow      = 800000000;  // seconds since 2001

class AcctCliTest : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kAcctProtocol, {AccountCliRegisterMessages});
        TimeUseContextClock();
        TimeContextStart(TimeToFileTime(kAcctNow), 0);
        m_log.reset(AccountUiLogNew());
    }
    // The system clock must come back here, or the held clock would stay in force for whatever
    // runs next in the process.
    void TearDown() override {
        m_log.reset();
        TimeUseSystemClock();
        CloseProtocol();
    }

    // Returns only the numeric words, in arrival order; a message's texts have to be read from the
    // log itself.
    std::vector<std::vector<uintptr_t>> AllOf(uint32_t code) const {
        std::vector<std::vector<uintptr_t>> out;
        for (const UiMsgEntry& e : m_log->Of(code))
            out.push_back(e.words);
        return out;
    }
    // Keeps the order across different codes, which AllOf loses by picking out a single one.
    std::vector<uint32_t> Codes() const {
        std::vector<uint32_t> out;
        for (const UiMsgEntry& e : m_log->entries)
            out.push_back(e.code);
        return out;
    }
    // Message 25 or 26 with its repeat group of values.
    void Unlock(uint32_t msgId, uint32_t unlock, std::vector<uint32_t> values, uint32_t silent = 0) {
        Slots s{msgId, unlock};
        // Only message 25 has the silent slot, placed before the count; for message 26 the silent
        // argument is ignored.
        if (msgId == 25)
            s.push_back(silent);
        s.push_back(values.size());
        for (uint32_t v : values)
            s.push_back(v);
        Recv(s);
    }
    // Count is in 32-bit words, so the scan covers the whole array and lists set bits in ascending
    // order, whatever order they were set in.
    static std::vector<uint32_t> Bits(const BitArray& bits) {
        std::vector<uint32_t> out;
        for (uint32_t b = 0; b < 32 * bits.Count(); ++b)
            if (BitArrayTest(bits, b))
                out.push_back(b);
        return out;
    }

    std::unique_ptr<UiMsgLog> m_log;
};

using Words = std::vector<std::vector<uintptr_t>>;

TEST_F(AcctCliTest, FeaturesAreKeptSortedAndOverwritten) {
    Recv({15, 40, 5, 2});
    // An unsigned 3 - 9 would wrap to a huge number; the getter has to give 0, while the UI
    // message still carries the raw 3 and 9.
    Recv({15, 7, 3, 9});  // used beyond total
    Recv({15, 90, 1, 0});
    Recv({15, 40, 6, 1});
    // The second message for 40 replaced 5 total and 2 used with 6 and 1, so 5 remain.
    EXPECT_EQ(AccountCliGetFeatureRemaining(40), 5u);
    EXPECT_EQ(AccountCliGetFeatureTotal(40), 6u);
    EXPECT_EQ(AccountCliGetFeatureRemaining(7), 0u);
    EXPECT_EQ(AccountCliGetFeatureTotal(7), 3u);
    EXPECT_EQ(AccountCliGetFeatureRemaining(90), 1u);
    EXPECT_EQ(AccountCliGetFeatureTotal(8), 0u);
    EXPECT_EQ(AllOf(ACCOUNT_UI_FEATURE), (Words{{40, 5, 2}, {7, 3, 9}, {90, 1, 0}, {40, 6, 1}}));

    AccountCliReset();
    EXPECT_EQ(AccountCliGetFeatureTotal(40), 0u);
}

TEST_F(AcctCliTest, PromotionWarningsComeOncePerThresholdInDescendingOrder) {
    // ACCOUNT_PROMOTIONS as an id means that no promotion is current.
    EXPECT_EQ(AccountCliGetPromotion(), ACCOUNT_PROMOTIONS);
    Recv({20, 3, 2000, 5000});
    EXPECT_EQ(AccountCliGetPromotion(), 3u);
    // Threshold 2700 was passed at creation: marked, not warned of.
    EXPECT_EQ(AllOf(ACCOUNT_UI_PROMOTION_CURRENT), (Words{{3, 2000, 5000, kAcctNow + 5000}}));
    EXPECT_TRUE(AllOf(ACCOUNT_UI_PROMOTION_WARNING).empty());

    Recv({21, 3, 1700});
    EXPECT_EQ(AllOf(ACCOUNT_UI_PROMOTION_WARNING), (Words{{3, 1700, 0}}));
    Recv({21, 3, 2000});  // a later end is ignored
    EXPECT_EQ(AllOf(ACCOUNT_UI_PROMOTION_WARNING).size(), 1u);

    m_log->Clear();
    Recv({20, 4, 2000, 5000});
    Recv({21, 4, 20});  // not the first: the whole countdown counts
    // A warning carries the new countdown, 20, not the threshold it passed, so the five entries
    // are alike.
    EXPECT_EQ(AllOf(ACCOUNT_UI_PROMOTION_WARNING),
              (Words{{4, 20, 0}, {4, 20, 0}, {4, 20, 0}, {4, 20, 0}, {4, 20, 0}}));
    // Promotion 3 is still current, so the arrival of 4 announces nothing.
    EXPECT_TRUE(AllOf(ACCOUNT_UI_PROMOTION_CURRENT).empty());
}

TEST_F(AcctCliTest, OneCountdownDropGivesEveryPassedWarning) {
    Recv({20, 1, 2000, 100000});
    Recv({21, 1, 20});
    EXPECT_EQ(AllOf(ACCOUNT_UI_PROMOTION_WARNING).size(), 5u);
    Recv({21, 1, 10});
    EXPECT_EQ(AllOf(ACCOUNT_UI_PROMOTION_WARNING).size(), 5u);
    // The promotion's own end comes before the countdown's.
    Recv({20, 2, 4000, 500});
    // The one entry is promotion 1's; 2 arrived while 1 was current.
    EXPECT_EQ(AllOf(ACCOUNT_UI_PROMOTION_CURRENT).size(), 1u);
}

TEST_F(AcctCliTest, EndingTheFirstPromotionMakesTheNextCurrent) {
    Recv({20, 1, 3000, 9000});
    Recv({20, 2, 4000, 8000});
    // The clock advances in milliseconds, so this is 100 s.
    TimeContextAdvance(100 * 1000);
    m_log->Clear();
    Recv({19, 1});
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{ACCOUNT_UI_PROMOTION_ENDED, ACCOUNT_UI_PROMOTION_CURRENT}));
    // Time left is worked out when the message is posted, 8000 - 100 = 7900, while the absolute
    // end stays where it was set on arrival.
    EXPECT_EQ(AllOf(ACCOUNT_UI_PROMOTION_CURRENT), (Words{{2, 4000, 7900, kAcctNow + 8000}}));
    EXPECT_EQ(AccountCliGetPromotion(), 2u);
    Recv({19, 2});
    EXPECT_EQ(AccountCliGetPromotion(), ACCOUNT_PROMOTIONS);
}

TEST_F(AcctCliTest, AHugeCountdownDoesNotWrapIntoAnEarlyEnd) {
    // In 32 bits, 800000000 + 0xFFFFFFF0 would wrap to 799999984, 16 s before now, and the
    // promotion would seem to be over already.
    Recv({20, 5, 0xFFFFFFF0u, 0xFFFFFFF0u});
    Recv({21, 5, 0xFFFFFFFFu});  // later: ignored
    EXPECT_TRUE(AllOf(ACCOUNT_UI_PROMOTION_WARNING).empty());
    Recv({21, 5, 40});
    EXPECT_EQ(AllOf(ACCOUNT_UI_PROMOTION_WARNING).size(), 5u);
}

TEST_F(AcctCliTest, HeroAndSkillBitsSetClearAndReplace) {
    Recv({23, 5, 9, 0x11, 0x22, 0});
    // Bit 70 lies in the third word, so the array grows to three words here.
    Recv({23, 70, 1, 0, 0, 1});  // silent
    Recv({28, 3000, 0});
    Recv({28, 12, 1});
    EXPECT_EQ(Bits(AccountCliGetHeroUnlocks()), (std::vector<uint32_t>{5, 70}));
    EXPECT_EQ(Bits(AccountCliGetSkillUnlocks()), (std::vector<uint32_t>{12, 3000}));
    EXPECT_EQ(AllOf(ACCOUNT_UI_HERO_UNLOCKED), (Words{{5, 9, 0x11, 0x22}}));
    EXPECT_EQ(AllOf(ACCOUNT_UI_SKILL_UNLOCKED), (Words{{3000}}));

    Recv({16, 70});
    Recv({16, 200});  // beyond the array: ignored, still told
    Recv({18, 3000});
    // With 70 cleared only bit 5 is left, in word 0, so the two empty words above it go.
    EXPECT_EQ(AccountCliGetHeroUnlocks().Count(), 1u);  // trailing words trimmed
    EXPECT_EQ(AllOf(ACCOUNT_UI_HERO_REMOVED), (Words{{70}, {200}}));
    EXPECT_EQ(AllOf(ACCOUNT_UI_SKILL_REMOVED), (Words{{3000}}));

    const uint32_t heroes[2] = {0x3, 0x80000000u};
    Recv({24, 2, MsgSlot(heroes)});
    // Bit 31 of the second word is 32 + 31 = 63; the earlier bit 5 is gone because the message
    // replaces the whole array.
    EXPECT_EQ(Bits(AccountCliGetHeroUnlocks()), (std::vector<uint32_t>{0, 1, 63}));
    const uint32_t skills[1] = {0x10};
    Recv({29, 1, MsgSlot(skills)});
    EXPECT_EQ(Bits(AccountCliGetSkillUnlocks()), (std::vector<uint32_t>{4}));
    EXPECT_EQ(AllOf(ACCOUNT_UI_HEROES_REPLACED).size(), 1u);
    EXPECT_EQ(AllOf(ACCOUNT_UI_SKILLS_REPLACED).size(), 1u);

    // The unlocks outlive the game.
    AccountCliReset();
    EXPECT_EQ(Bits(AccountCliGetSkillUnlocks()), (std::vector<uint32_t>{4}));
}

TEST_F(AcctCliTest, PvpUnlocksSetRemoveAndCommitInBatches) {
    Unlock(25, 30, {1, 2});
    Unlock(25, 10, {7}, 1);  // silent
    EXPECT_EQ(Bits(AccountCliGetPvpUnlocks()), (std::vector<uint32_t>{10, 30}));
    // Stops the test here if the log is empty, since the next line indexes its first entry.
    ASSERT_EQ(AllOf(ACCOUNT_UI_PVP_UNLOCKED).size(), 1u);
    EXPECT_EQ(AllOf(ACCOUNT_UI_PVP_UNLOCKED)[0][0], 30u);
    Unlock(25, 30, {3, 4});     // same count: in place
    Unlock(25, 30, {5, 6, 7});  // another count: appended
    Recv({17, 30});
    Recv({17, 30});  // bit clear: nothing
    EXPECT_EQ(AllOf(ACCOUNT_UI_PVP_UNLOCK_REMOVED), (Words{{30}}));
    EXPECT_EQ(Bits(AccountCliGetPvpUnlocks()), (std::vector<uint32_t>{10}));
    // Single unlocks do not count as having received the set; only the commit, message 27, does.
    EXPECT_FALSE(AccountCliUnlocksReceived());

    // A batch replaces the live set whole, whatever order it came in.
    Unlock(26, 200, {1});
    Unlock(26, 50, {2});
    Unlock(26, 120, {3});
    Unlock(26, 50, {4, 4});  // repeated: the last wins
    // Message 26 only stages its unlock, so the live set is unchanged until the commit.
    EXPECT_EQ(Bits(AccountCliGetPvpUnlocks()), (std::vector<uint32_t>{10}));
    Recv({27});
    EXPECT_TRUE(AccountCliUnlocksReceived());
    EXPECT_EQ(AllOf(ACCOUNT_UI_PVP_COMMITTED).size(), 1u);
    EXPECT_EQ(Bits(AccountCliGetPvpUnlocks()), (std::vector<uint32_t>{50, 120, 200}));
    // Every committed unlock is found again by the halving search.
    for (uint32_t u : {200u, 50u, 120u})
        Recv({17, u});
    EXPECT_EQ(AllOf(ACCOUNT_UI_PVP_UNLOCK_REMOVED), (Words{{30}, {200}, {50}, {120}}));
    EXPECT_TRUE(AccountCliGetPvpUnlocks().Count() == 0);

    Unlock(25, 3, {1});
    // The earlier commit used up its batch; were it kept, 50, 120 and 200 would return here.
    Recv({27});  // an empty batch empties the live set
    EXPECT_EQ(AccountCliGetPvpUnlocks().Count(), 0u);
    EXPECT_TRUE(AccountCliUnlocksReceived());
}

TEST_F(AcctCliTest, UnlocksPastTheTableAreDropped) {
    LogCapture logs;
    Unlock(25, 390, {1});
    Unlock(25, 65535, {1});
    Unlock(26, 400, {1});
    Recv({27});
    EXPECT_EQ(AccountCliGetPvpUnlocks().Count(), 0u);
    EXPECT_TRUE(AllOf(ACCOUNT_UI_PVP_UNLOCKED).empty());
    // One line for each refused unlock, live or staged; the commit adds none.
    EXPECT_EQ(logs.Count(u"past the table"), 3u);
    // Both pointers start non-null so that the null results prove the call wrote them.
    const char16_t* name        = u"x";
    const char16_t* description = u"x";
    AccountCliGetUnlockText(390, 1, &name, &description);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(description, nullptr);
}

TEST_F(AcctCliTest, TextIsForwarded) {
    Recv({22, Text(u"Welcome back")});
    ASSERT_EQ(m_log->Of(ACCOUNT_UI_TEXT).size(), 1u);
    EXPECT_EQ(m_log->Of(ACCOUNT_UI_TEXT)[0].texts[0], u"Welcome back");
}

} // namespace
