// Skill bars and the skill inventory: the server's loads and changes, the
// interface's requests as the server receives them, the use-skill test on
// real rows of the skill table with the controlled character in a real agent
// world, and the mends of the server's values that used to reach assertions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/MapPathLoan.h"
#include "support/PathFixture.h"
#include "support/UiMsgLog.h"

namespace {

// Loads skill bars and the inventory through the client's functions, then checks three outlets:
// the stored slots, the requests sent to the server and the messages told to the interface. The
// fixture opens the protocol, puts time on a clock that the tests advance by hand and starts on an
// outpost map; tests of skill use switch to a game map. Tests that need a controlled character
// call Controlled first, and the others work on the bar of another agent. Skills are picked from
// the real table by their properties, while parameterized suites cover moves, use checks, refused
// values, recharge times and message payloads.
constexpr uint32_t kSkProtocol = 0x4A;
constexpr PlayerId kSkPlayer   = 7;
constexpr AgentId  kSkAgent    = 1;  // the controlled character
constexpr AgentId  kSkOther    = 30;
// The clock's first reading in milliseconds. A test that wants a certain clock value has to
// subtract it from what it passes to TimeContextAdvance.
constexpr uint32_t kSkStart    = 1000;

// Interface messages carry floats as raw words, so expected values are compared by bit pattern: a
// converted 25 would not match 25.0f.
uint32_t SkBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// The first skill of the table that fits, past the ones given.
SkillId SkFind(const std::function<bool(const SkillData&)>& fits, std::initializer_list<SkillId> not_ = {}) {
    // The search starts at 1 because skill 0 stands for an empty slot. ADD_FAILURE does not end
    // the test, so the fallback returned is a real row that callers can still look up.
    for (SkillId s = 1; s < CONST_SKILLS; ++s) {
        bool taken = false;
        for (SkillId n : not_)
            taken |= n == s;
        if (!taken && fits(*ConstSkillGet(s)))
            return s;
    }
    ADD_FAILURE() << "no skill row fits";
    return 1;
}

// The flag must match exactly: by default a row that carries SKILLFLAG_NO_STOP is passed over, so
// that the type alone decides whether its use stops the user.
SkillId SkOfType(uint32_t type, bool noStopFlag = false) {
    return SkFind([&](const SkillData& r) {
        return r.type == type && bool(r.flags & SKILLFLAG_NO_STOP) == noStopFlag;
    });
}

// Types whose use stops the user (neither no-stop types nor the unusable ones).
bool SkStops(const SkillData& r) {
    // Type 14, the attack, counts as stopping here. SKILLFLAG_NO_STOP is not looked at, so callers
    // test it themselves.
    return r.type && r.type != 17 && r.type != 3 && r.type != 15 && r.type != 16 && r.type != 20;
}

uint32_t SkWord(const std::vector<uint8_t>& record, uint32_t slot) {
    uint32_t v;
    // The record is a byte vector, so the word is copied out instead of being read through a cast
    // pointer. The caller must keep slot below size / 4.
    std::memcpy(&v, record.data() + 4 * slot, 4);
    return v;
}

// The requests sent, as {id, fields...} of 32-bit slots.
std::vector<std::vector<uint32_t>> SkRequests(const std::vector<std::vector<uint8_t>>& sent) {
    std::vector<std::vector<uint32_t>> out;
    for (const auto& m : sent) {
        std::vector<uint32_t> words;
        // Bytes past the last full word are left out. A message with a fixed array comes back with
        // its unused slots too, so such a record has to be cut before it is compared.
        for (uint32_t i = 0; i < m.size() / 4; ++i)
            words.push_back(SkWord(m, i));
        out.push_back(words);
    }
    return out;
}

class ChCliSkill : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kSkProtocol, {AgentRegisterMessages});
        // With the context clock, a recharge runs down just by what a test advances, so exact
        // millisecond checks hold however slow the machine is.
        TimeUseContextClock();
        TimeContextStart(TIME_EPOCH_2001, kSkStart);
        SetMap(MISSION_MAP_OUTPOST);
    }
    void TearDown() override {
        // The agents go first since they stand on the path map. The loan was built from the
        // import's path, so it is released before the import. The system clock is put back at the
        // end because the choice of clock outlives the fixture.
        AgentClearAll(1);
        m_loan.reset();
        m_import.reset();
        CloseProtocol();
        TimeUseSystemClock();
    }

    static void SetMap(uint32_t map) { MissionCliContext()->m_map = map; }

    // The controlled character, made by the agent world on a small floor.
    CharCliAgent* Controlled() {
        // The path map and the world rectangle have to exist before the agent is created on them,
        // and both are kept in members so that they last until TearDown.
        m_import = std::make_unique<PathFixtureImport>(
            PathFixtureMap({PathFixturePlane({{0, 1000, 0, 1000, 0, 1000}})}, 0, 0, 1000, 1000));
        m_loan = std::make_unique<MapPathLoan>(m_import->path, Rect{0, 0, 1000, 1000}, 3);
        AgentSetWorldRect({0, 0, 1000, 1000});
        // The player is made the controlled one and tied to the agent id before the agent exists,
        // so that its creation can be matched to the player. The lookup at the end checks that
        // this worked.
        CharCliSetControlledPlayer(kSkPlayer);
        MissionCliContext()->m_playerId = kSkPlayer;
        CharCliPlayerSetAgentId(kSkPlayer, kSkAgent);
        AgentCreateParams p{};
        p.id          = kSkAgent;
        // The class word joins the player base with the player number, here 7, which links the new
        // agent to kSkPlayer.
        p.classData   = CHAR_CLASS_PLAYER_BASE | kSkPlayer;
        p.agentDef    = KV_AGENTDEF_CHAR;
        p.point       = {{500, 500}, 0, nullptr};
        p.facing      = {1, 0};
        p.facingMode  = 1;
        p.maxSpeed    = 100;
        p.moveSpeed   = 1;
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        EXPECT_TRUE(AgentMsgCreate(p));
        EXPECT_TRUE(CharCliGetControlledChar());
        return CharCliGetControlledChar();
    }

    // A bar loaded by the server with reset set (copies 0).
    static void Load(AgentId agent, std::vector<SkillId> skills, std::vector<uint32_t> copies = {}) {
        // Resizing fills in copy 0 for skills given without one and drops surplus entries, so the
        // two arrays handed on have equal length. An empty skill list still makes a bar, with its
        // slots empty.
        copies.resize(skills.size());
        CharCliSkillbarLoad(agent, uint32_t(skills.size()), skills.data(), copies.data(), 1);
    }
    static const CharCliHotKey& Slot(AgentId agent, uint32_t hotKey) {
        // The bar must exist, as the result of the lookup is dereferenced unchecked. The reference
        // points into the stored bar and follows later changes, so tests that compare before and
        // after take a copy of the slot.
        return CharCliSkillbarFind(agent)->hotKey[hotKey];
    }

    std::unique_ptr<PathFixtureImport> m_import;
    std::unique_ptr<MapPathLoan>       m_loan;
};

// ---- Bars ----

TEST_F(ChCliSkill, TheInterfaceCountsCopiesAndTheServersLoadTakesThemAsSent) {
    // The empty load with reset creates the record that the calls below work on.
    Load(kSkOther, {});
    const SkillId set[] = {5, 7, 5};
    SetMap(MISSION_MAP_GAME);  // only outposts may change a bar
    CharCliSkillbarSetAll(kSkOther, 3, set);
    EXPECT_TRUE(Sent().empty());
    SetMap(MISSION_MAP_OUTPOST);
    CharCliSkillbarSetAll(kSkOther, 3, set);
    // A skill's copy number is the count of equal skills in the slots before it: for {5, 7, 5} the
    // second 5 becomes copy 1. The fourth value is for the slot left empty.
    const uint32_t wantCopies[] = {0, 0, 1, 0};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Slot(kSkOther, i).copy, wantCopies[i]) << i;
    EXPECT_EQ(Slot(kSkOther, 3).skill, 0u);
    // 93: id, agent, count, then the array's slots (those past the count are no part of the message).
    std::vector<std::vector<uint32_t>> sent = SkRequests(Sent());
    ASSERT_EQ(sent.size(), 1u);
    // Six words are the id, the agent, the count and the three skills.
    sent[0].resize(6);
    EXPECT_EQ(sent[0], (std::vector<uint32_t>{93, kSkOther, 3, 5, 7, 5}));

    // Counting would make the last 5 copy 1, but the number 3 sent by the server is stored
    // unchanged.
    const uint32_t copies[] = {0, 0, 3};
    CharCliSkillbarLoad(kSkOther, 3, set, copies, 1);
    EXPECT_EQ(Slot(kSkOther, 2).copy, 3u);
    // Without a record and without reset a load makes none.
    CharCliSkillbarLoad(99, 3, set, copies, 0);
    EXPECT_FALSE(CharCliSkillbarFind(99));
}

TEST_F(ChCliSkill, AReloadKeepsAKeptCopysRechargeAndAdrenalineInItsNewSlot) {
    Load(kSkOther, {7, 9});
    CharCliSkillbarSetAdrenaline(kSkOther, 7, 0, 40);
    CharCliSkillbarStartRecharge(kSkOther, 7, 0, 10);
    CharCliSkillbarSetAdrenaline(kSkOther, 9, 0, 30);
    CharCliSkillbarSetActive(kSkOther, 9, 0);
    CharCliSkillbarSetDisabled(kSkOther, 1, 1);
    // Taken by value, because the reload overwrites slot 0 with skill 11. The check after it makes
    // sure that a recharge is running, as an end time of 0 means ready and would prove nothing.
    const CharCliHotKey before = Slot(kSkOther, 0);
    ASSERT_NE(before.rechargeEnd, 0u);

    const SkillId  skills[] = {11, 7};
    const uint32_t copies[] = {0, 0};
    // Skill 7 copy 0 moves from slot 0 to slot 1, and with reset at 0 its whole slot record comes
    // along. Skill 11 is new and starts from zero. Skill 9, which was active, is not in the new
    // bar, so no slot is active afterwards.
    CharCliSkillbarLoad(kSkOther, 2, skills, copies, 0);
    EXPECT_EQ(std::memcmp(&Slot(kSkOther, 1), &before, sizeof(before)), 0);
    EXPECT_EQ(Slot(kSkOther, 0).skill, 11u);
    EXPECT_EQ(Slot(kSkOther, 0).adrenaline, 0u);
    EXPECT_EQ(Slot(kSkOther, 0).rechargeEnd, 0u);
    EXPECT_EQ(CharCliSkillbarFind(kSkOther)->activeSlot, CHAR_SKILL_NO_SLOT);
    EXPECT_EQ(CharCliSkillbarFind(kSkOther)->disabledMask, 0u);
    // A reset load keeps nothing.
    CharCliSkillbarLoad(kSkOther, 2, skills, copies, 1);
    EXPECT_EQ(Slot(kSkOther, 1).rechargeEnd, 0u);
    EXPECT_EQ(Slot(kSkOther, 1).adrenalineShown, 0u);
}

TEST_F(ChCliSkill, SpendingTakesAStrikeFromTheOthersAndEmptiesTheSpentSlot) {
    Load(kSkOther, {3, 4, 5, 6, 8});
    const uint32_t start[] = {25, 10, 30, 50, 26};
    // Skill 6 drops from 50 to 0, and the others lose 25 but stop at zero: 25 gives 0, 10 gives 0,
    // 30 gives 5 and 26 gives 1.
    const uint32_t want[]  = {0, 0, 5, 0, 1};
    for (uint32_t i = 0; i < 5; ++i)
        CharCliSkillbarSetAdrenaline(kSkOther, 3 + i + (i == 4), 0, start[i]);
    CharCliSkillbarSpendAdrenaline(kSkOther, 6, 0);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Slot(kSkOther, i).adrenaline, want[i]) << i;
        EXPECT_EQ(Slot(kSkOther, i).adrenalineShown, want[i]) << i;
    }
}

TEST_F(ChCliSkill, GainStopsAtTheCostAndRechargingSlotsGainNothing) {
    // A cost of at least 50 keeps cost - 10 positive. Slot b has a cost but is recharging, and z
    // has no adrenaline cost, so neither may gain.
    const SkillId a = SkFind([](const SkillData& r) { return r.adrenaline >= 50; });
    const SkillId b = SkFind([](const SkillData& r) { return r.adrenaline > 0; }, {a});
    const SkillId z = SkFind([](const SkillData& r) { return r.type && !r.adrenaline; });
    const uint32_t cost = ConstSkillGet(a)->adrenaline;
    Load(kSkOther, {a, b, z});
    CharCliSkillbarStartRecharge(kSkOther, b, 0, 5);
    // Opened after the recharge start, which tells the interface of adrenaline as well and would
    // add to the counts below.
    UiMsgLog ui({{CHAR_UI_ADRENALINE_GAIN, 2, 0}, {CHAR_UI_ADRENALINE, 1, 0}});

    CharCliSkillbarAddAdrenaline(kSkOther, cost - 10);
    EXPECT_EQ(Slot(kSkOther, 0).adrenaline, cost - 10);
    // For a cost of 100 the slot holds 90 here. A 32-bit sum would wrap to 74, below the cost, so
    // the limit has to be applied without forming that sum.
    CharCliSkillbarAddAdrenaline(kSkOther, 0xFFFFFFF0);  // no wrap past 32 bits
    EXPECT_EQ(Slot(kSkOther, 0).adrenaline, cost);
    EXPECT_EQ(Slot(kSkOther, 0).adrenalineShown, cost);  // the deferred refresh ran at once
    EXPECT_EQ(Slot(kSkOther, 1).adrenaline, 0u);
    EXPECT_EQ(Slot(kSkOther, 2).adrenaline, 0u);
    CharCliSkillbarAddAdrenaline(kSkOther, 5);  // full: nothing changes, nothing told
    // Two of the three calls changed a slot, so there are two gain messages. The first carries
    // 25.0 and not the amount added, which is at least 40.
    ASSERT_EQ(ui.Of(CHAR_UI_ADRENALINE_GAIN).size(), 2u);
    EXPECT_EQ(ui.Of(CHAR_UI_ADRENALINE_GAIN)[0].words, (std::vector<uintptr_t>{kSkOther, SkBits(25.0f)}));
    EXPECT_EQ(ui.Of(CHAR_UI_ADRENALINE).size(), 2u);
    EXPECT_EQ(CharCliGetContext()->skillAdrenalineUpdateArray.Count(), 0u);
}

TEST_F(ChCliSkill, TheDeferredRefreshTakesTheOldestAgentFirst) {
    Load(4, {5});
    Load(6, {5});
    CharCliSkillbarSetAdrenaline(4, 5, 0, 1);
    TArray<AgentId>& queue = CharCliGetContext()->skillAdrenalineUpdateArray;
    queue.Add(6);
    queue.Add(4);
    queue.Add(77);  // no bar: skipped
    // Writing the value directly leaves adrenalineShown behind, so the refresh has something
    // visible to bring up to date.
    const_cast<CharCliHotKeyState*>(CharCliSkillbarFind(6))->hotKey[0].adrenaline = 9;
    UiMsgLog ui({{CHAR_UI_ADRENALINE, 1, 0}});
    // One call takes one entry from the front: agent 6 goes first and leaves 4 and 77. The next
    // two calls handle 4 and drop 77, which has no bar and therefore causes no message.
    CharCliSkillAdrenalineCallback(nullptr);
    EXPECT_EQ(Slot(6, 0).adrenalineShown, 9u);
    EXPECT_EQ(queue.Count(), 2u);
    EXPECT_EQ(queue[0], 4u);
    CharCliSkillAdrenalineCallback(nullptr);
    CharCliSkillAdrenalineCallback(nullptr);
    EXPECT_EQ(queue.Count(), 0u);
    ASSERT_EQ(ui.entries.size(), 2u);
    EXPECT_EQ(ui.entries[0].words[0], 6u);
    EXPECT_EQ(ui.entries[1].words[0], 4u);
}

struct SkMoveCase {
    // Becomes part of the test's name, so it may hold just letters, digits and underscores.
    const char*                        name;
    uint32_t                           hotKey1, hotKey2;
    // The expected requests in the form SkRequests returns; an empty list means that nothing may
    // be sent.
    std::vector<std::vector<uint32_t>> sent;
};

class ChCliSkillMove : public ChCliSkill, public ::testing::WithParamInterface<SkMoveCase> {};

// Slots 0 and 1 hold skills 5 (copy 0) and 9 (copy 2); 6 and 7 are empty.
TEST_P(ChCliSkillMove, TellsTheServerOfTheSlotsAsTheyStood) {
    const SkillId  skills[] = {5, 9};
    const uint32_t copies[] = {0, 2};
    CharCliSkillbarLoad(kSkOther, 2, skills, copies, 1);
    // The disabled bit is set on the first slot whether it is filled or empty, and has to travel
    // with the move to the second one.
    CharCliSkillbarSetDisabledMask(kSkOther, 1u << GetParam().hotKey1);
    // Both slots are copied before the move, since references would show the swapped contents and
    // the comparisons below would fail.
    const CharCliHotKey a = Slot(kSkOther, GetParam().hotKey1), b = Slot(kSkOther, GetParam().hotKey2);
    CharCliSkillbarMoveSlot(kSkOther, GetParam().hotKey1, GetParam().hotKey2);
    EXPECT_EQ(SkRequests(Sent()), GetParam().sent);
    EXPECT_EQ(std::memcmp(&Slot(kSkOther, GetParam().hotKey2), &a, sizeof(a)), 0);
    EXPECT_EQ(std::memcmp(&Slot(kSkOther, GetParam().hotKey1), &b, sizeof(b)), 0);
    EXPECT_EQ(CharCliSkillbarFind(kSkOther)->disabledMask, 1u << GetParam().hotKey2);
}

// With one slot empty, 95 names the skill, its copy and the slot it goes to, whichever way round
// the two were given: moving empty slot 7 onto slot 1 sends skill 9, copy 2, to 7. With both
// filled, 94 names the first hot key's skill and then the second's. Two empty slots send nothing,
// though the disabled bit still moves.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChCliSkillMove,
    ::testing::Values(SkMoveCase{"FilledOntoEmpty", 0, 6, {{95, kSkOther, 5, 0, 6}}},
                      SkMoveCase{"EmptyOntoFilled", 7, 1, {{95, kSkOther, 9, 2, 7}}},
                      SkMoveCase{"BothFilled", 1, 0, {{94, kSkOther, 9, 2, 5, 0}}},
                      SkMoveCase{"BothEmpty", 6, 7, {}}),
    [](const ::testing::TestParamInfo<SkMoveCase>& info) { return std::string(info.param.name); });

TEST_F(ChCliSkill, SetSlotSendsBeforeItChangesAndUseAndCancelOnlyOnAGameMap) {
    Load(kSkOther, {5});
    // Slot 2 is disabled first to show that putting a skill into it clears that bit.
    CharCliSkillbarSetDisabled(kSkOther, 2, 1);
    CharCliSkillbarSetSlot(kSkOther, 2, 12, 1);
    EXPECT_EQ(Slot(kSkOther, 2).skill, 12u);
    EXPECT_FALSE(CharCliSkillbarIsDisabled(kSkOther, 2));
    // Both calls return the current map's kind. On an outpost they send nothing, which the list of
    // requests at the end confirms.
    EXPECT_EQ(CharCliSkillbarUseForAgent(kSkOther, 0, 44), uint32_t(MISSION_MAP_OUTPOST));
    EXPECT_EQ(CharCliSkillbarSendCancel(kSkOther, 0), uint32_t(MISSION_MAP_OUTPOST));
    SetMap(MISSION_MAP_GAME);
    CharCliSkillbarSetSlot(kSkOther, 3, 12, 0);  // not in a game map
    EXPECT_EQ(Slot(kSkOther, 3).skill, 0u);
    EXPECT_EQ(CharCliSkillbarUseForAgent(kSkOther, 2, 44), uint32_t(MISSION_MAP_GAME));
    CharCliSkillbarSendCancel(kSkOther, 2);
    CharCliGetContext()->clientFlags = 2;  // a synthetic client may
    CharCliSkillbarSetSlot(kSkOther, 3, 13, 0);
    // The list holds the whole test's requests in order, so the two outpost calls and the refused
    // change of slot 3 would show up here as extra entries.
    EXPECT_EQ(SkRequests(Sent()), (std::vector<std::vector<uint32_t>>{
                                      {92, kSkOther, 2, 12, 1},
                                      {28, kSkOther, 12, 1, 44},
                                      {29, kSkOther, 12, 1},
                                      {92, kSkOther, 3, 13, 0},
                                  }));
}

TEST_F(ChCliSkill, ARechargeNeverEndsLocallyAndOneMillisecondLeftRefusesTheUse) {
    Controlled();
    SetMap(MISSION_MAP_GAME);
    // A type 3 skill goes out without stopping the character, so the request for the skill is the
    // sole id expected once the recharge is over.
    const SkillId s = SkFind([](const SkillData& r) { return r.type == 3; });
    Load(kSkAgent, {s});
    CharCliSkillbarStartRecharge(kSkAgent, s, 0, 2);
    EXPECT_EQ(CharCliSkillbarGetRecharge(kSkAgent, 0), 2000u);
    TimeContextAdvance(1999);
    // 2 seconds are 2000 ms, and after 1999 of them 1 is left. The later advance of 60000 leaves
    // that 1 in place: the slot becomes ready when CharCliSkillbarEndRecharge is called, not when
    // the clock runs out.
    EXPECT_EQ(CharCliSkillbarGetRecharge(kSkAgent, 0), 1u);
    CharCliSkillUse(kSkAgent, 0, 0, 0);
    TimeContextAdvance(60000);
    EXPECT_EQ(CharCliSkillbarGetRecharge(kSkAgent, 0), 1u);
    CharCliSkillUse(kSkAgent, 0, 0, 0);
    EXPECT_TRUE(Sent().empty());
    CharCliSkillbarEndRecharge(kSkAgent, s, 0);
    EXPECT_EQ(CharCliSkillbarGetRecharge(kSkAgent, 0), 0u);
    CharCliSkillUse(kSkAgent, 0, 0, 0);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{70}));
    CharCliSkillbarDisableRecharge(kSkAgent, s, 0);
    // The indefinite recharge reads as 0x7FFFFFFF, one above the largest value that a timed
    // recharge can report.
    EXPECT_EQ(CharCliSkillbarGetRecharge(kSkAgent, 0), 0x7FFFFFFFu);
}

TEST_F(ChCliSkill, TwoUsesOfOneCopyArePendingTwiceAndAMissingAnswerIsLoggedOnce) {
    Controlled();
    SetMap(MISSION_MAP_GAME);
    // Type 15 does not stop the character, so the two uses send two skill requests with nothing in
    // between.
    const SkillId s = SkFind([](const SkillData& r) { return r.type == 15; });
    Load(kSkAgent, {s});
    UiMsgLog ui({{CHAR_UI_SKILL_PENDING, 4, 0}});
    CharCliSkillUse(kSkAgent, 0, 0, 0);
    CharCliSkillUse(kSkAgent, 0, 0, 0);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{70, 70}));
    const TArray<CharCliSkillPending>& pending = CharCliSkillbarFind(kSkAgent)->pending;
    ASSERT_EQ(pending.Count(), 1u);
    // The skill sits in the upper 16 bits of the key, and copy 0 adds nothing below. Both uses
    // share this one entry through its count.
    EXPECT_EQ(pending[0].key, s << 16);
    EXPECT_EQ(pending[0].refCount, 2u);
    CharCliSkillbarPendingDone(kSkAgent, s, 0);
    EXPECT_TRUE(CharCliSkillbarIsPending(kSkAgent, 0));
    CharCliSkillbarPendingDone(kSkAgent, s, 0);
    EXPECT_FALSE(CharCliSkillbarIsPending(kSkAgent, 0));
    LogCapture log;
    CharCliSkillbarPendingDone(kSkAgent, s, 0);
    EXPECT_EQ(log.lines.size(), 1u);
    const std::string line = "Pending skill " + std::to_string(s) + " copy 0 not found";
    EXPECT_EQ(log.Count(std::u16string(line.begin(), line.end()).c_str()), 1u);
    // The interface hears of the first use and of the last answer. The second use, the first
    // answer and the unmatched third one add no message.
    ASSERT_EQ(ui.entries.size(), 2u);
    EXPECT_EQ(ui.entries[0].words, (std::vector<uintptr_t>{kSkAgent, s, 0, 1}));
    EXPECT_EQ(ui.entries[1].words, (std::vector<uintptr_t>{kSkAgent, s, 0, 0}));
}

// ---- The use-skill test, step by step ----

enum SkUseRow : uint32_t { SK_ROW_ORDINARY, SK_ROW_ATTACK, SK_ROW_TYPE3, SK_ROW_TYPE15, SK_ROW_TYPE16,
                           SK_ROW_TYPE20, SK_ROW_FLAG, SK_ROW_TYPE17 };

SkillId SkUseSkill(SkUseRow row) {
    switch (row) {
    case SK_ROW_ORDINARY:
        // Type 14 is kept out because it goes under another message id. The row for the flag
        // differs from this one just in SKILLFLAG_NO_STOP, so a difference between the two cases
        // comes from the flag.
        return SkFind([](const SkillData& r) { return SkStops(r) && r.type != 14 && !(r.flags & SKILLFLAG_NO_STOP); });
    case SK_ROW_ATTACK: return SkOfType(14);
    case SK_ROW_TYPE3: return SkOfType(3);
    case SK_ROW_TYPE15: return SkOfType(15);
    case SK_ROW_TYPE16: return SkOfType(16);
    case SK_ROW_TYPE20: return SkOfType(20);
    case SK_ROW_FLAG:
        return SkFind([](const SkillData& r) { return SkStops(r) && r.type != 14 && (r.flags & SKILLFLAG_NO_STOP); });
    case SK_ROW_TYPE17: return SkOfType(17);
    }
    return 0;
}

// A fault breaks one condition of a use and leaves the others met, so a case that sends nothing
// can be put down to that condition.
enum SkUseFault : uint32_t { SK_FAULT_NONE, SK_FAULT_MAP, SK_FAULT_NO_RECORD, SK_FAULT_STATE, SK_FAULT_EMPTY,
                             SK_FAULT_RECHARGE };

struct SkUseCase {
    const char* name;
    SkUseRow    row;
    SkUseFault  fault;
    uint32_t    sentId;  // 0: nothing sent
    bool        stops;
};

class ChCliSkillUse : public ChCliSkill, public ::testing::WithParamInterface<SkUseCase> {};

TEST_P(ChCliSkillUse, EachFailingStepStopsBeforeSending) {
    const SkUseCase& c = GetParam();
    const SkillId    s = SkUseSkill(c.row);
    // Without Controlled the bar is still loaded for the same agent id, so what stops the use is
    // the lack of a controlled character and not an empty bar.
    if (c.fault != SK_FAULT_NO_RECORD)
        Controlled();
    SetMap(c.fault == SK_FAULT_MAP ? MISSION_MAP_OUTPOST : MISSION_MAP_GAME);
    Load(kSkAgent, {s});
    if (c.fault == SK_FAULT_STATE)
        CharCliGetControlledChar()->m_status |= 0x10;
    if (c.fault == SK_FAULT_RECHARGE)
        CharCliSkillbarStartRecharge(kSkAgent, s, 0, 1);
    // Opened after the setup, so that its entries come from the use alone.
    UiMsgLog ui({{CHAR_UI_STOPPED, 0, 0}, {CHAR_UI_SKILL_PENDING, 4, 0}});
    // Slot 5 is empty because the bar has one skill, in slot 0. The two values passed on differ,
    // so a swap of them in the request would be noticed.
    CharCliSkillUse(kSkAgent, c.fault == SK_FAULT_EMPTY ? 5 : 0, 0x42, 0x9C);
    if (!c.sentId) {
        EXPECT_TRUE(Sent().empty());
        EXPECT_TRUE(ui.entries.empty());
        EXPECT_TRUE(CharCliSkillbarFind(kSkAgent)->pending.Count() == 0);
        return;
    }
    EXPECT_EQ(SkRequests(Sent()), (std::vector<std::vector<uint32_t>>{{c.sentId, s, 0, 0x42, 0x9C}}));
    EXPECT_EQ(ui.Of(CHAR_UI_STOPPED).size(), c.stops ? 1u : 0u);
    EXPECT_EQ(ui.Of(CHAR_UI_SKILL_PENDING).size(), 1u);
    // The stop comes before the skill is marked pending.
    EXPECT_EQ(ui.entries.back().code, uint32_t(CHAR_UI_SKILL_PENDING));
}

// Attacks go out as 39 and the other usable types as 70. Types 3, 15, 16 and 20 and flagged skills
// are sent without a stop, and type 17 is not sent at all.
INSTANTIATE_TEST_SUITE_P(
    Steps, ChCliSkillUse,
    ::testing::Values(SkUseCase{"NotAGameMap", SK_ROW_ORDINARY, SK_FAULT_MAP, 0, false},
                      SkUseCase{"NoControlledRecord", SK_ROW_ORDINARY, SK_FAULT_NO_RECORD, 0, false},
                      SkUseCase{"StateBit0x10", SK_ROW_ORDINARY, SK_FAULT_STATE, 0, false},
                      SkUseCase{"EmptySlot", SK_ROW_ORDINARY, SK_FAULT_EMPTY, 0, false},
                      SkUseCase{"Recharging", SK_ROW_ORDINARY, SK_FAULT_RECHARGE, 0, false},
                      SkUseCase{"Type17", SK_ROW_TYPE17, SK_FAULT_NONE, 0, false},
                      SkUseCase{"AttackGoesAs39", SK_ROW_ATTACK, SK_FAULT_NONE, 39, true},
                      SkUseCase{"OrdinaryStopsAndGoesAs70", SK_ROW_ORDINARY, SK_FAULT_NONE, 70, true},
                      SkUseCase{"Type3", SK_ROW_TYPE3, SK_FAULT_NONE, 70, false},
                      SkUseCase{"Type15", SK_ROW_TYPE15, SK_FAULT_NONE, 70, false},
                      SkUseCase{"Type16", SK_ROW_TYPE16, SK_FAULT_NONE, 70, false},
                      SkUseCase{"Type20", SK_ROW_TYPE20, SK_FAULT_NONE, 70, false},
                      SkUseCase{"Flag0x800000", SK_ROW_FLAG, SK_FAULT_NONE, 70, false}),
    [](const ::testing::TestParamInfo<SkUseCase>& info) { return std::string(info.param.name); });

// ---- Inventory ----

TEST_F(ChCliSkill, InventoryCopiesEnumerationAndReplacementOnTheControlledBar) {
    Controlled();
    CharCliSkillInvAdd(5, 2);
    CharCliSkillInvAdd(40, 1);
    CharCliSkillInvSetCopies(41, 3);
    // Setting copies replaces the count and does not add to it, so skill 41 ends at 1 and not at
    // 4.
    CharCliSkillInvSetCopies(41, 1);
    const SkillId  skills[] = {5, 5, 9};
    const uint32_t copies[] = {0, 1, 0};
    CharCliSkillbarLoad(kSkAgent, 3, skills, copies, 1);

    std::vector<std::pair<SkillId, uint32_t>> listed;
    SkillId  skill;
    uint32_t n;
    // The cursor starts at 0 and is moved on by the call. Skill 9 is on the bar but was not added
    // to the inventory, so it is not listed.
    for (uint32_t pos = 0; CharCliSkillInvNext(&pos, &skill, &n);)
        listed.push_back({skill, n});
    EXPECT_EQ(listed, (std::vector<std::pair<SkillId, uint32_t>>{{5, 2}, {40, 1}, {41, 1}}));

    UiMsgLog ui({{CHAR_UI_SKILL_INV_ADDED, 3, 0}, {CHAR_UI_SKILL_INV_REMOVED, 2, 0}, {CHAR_UI_SKILLBAR, 1, 0}});
    // Skill 12 takes the place of copy 0 of skill 5, in the inventory and in slot 0. The other 5
    // was copy 1 and moves down to copy 0, so that copy numbers stay without a gap.
    CharCliSkillInvReplace(12, 5, 0);
    EXPECT_EQ(CharCliSkillInvGetCopies(12), 1u);
    EXPECT_EQ(CharCliSkillInvGetCopies(5), 1u);
    EXPECT_EQ(Slot(kSkAgent, 0).skill, 12u);
    EXPECT_EQ(Slot(kSkAgent, 0).copy, 0u);
    EXPECT_EQ(Slot(kSkAgent, 1).skill, 5u);
    EXPECT_EQ(Slot(kSkAgent, 1).copy, 0u);
    ASSERT_EQ(ui.entries.size(), 3u);
    EXPECT_EQ(ui.entries[0].words, (std::vector<uintptr_t>{12, 0, 0xFFFFFFFF}));
    EXPECT_EQ(ui.entries[1].words, (std::vector<uintptr_t>{5, 0}));
    EXPECT_EQ(ui.entries[2].words, (std::vector<uintptr_t>{kSkAgent}));

    ui.Clear();
    CharCliSkillInvSetCopies(40, 3);
    CharCliSkillInvRemove(40);
    EXPECT_EQ(CharCliSkillInvGetCopies(40), 0u);
    // Removing a skill held three times tells of the copies from the highest down: the first
    // message names copy 2 and the last copy 0. Raising the count before that told none of the
    // logged codes.
    ASSERT_EQ(ui.entries.size(), 3u);
    EXPECT_EQ(ui.entries[0].words, (std::vector<uintptr_t>{40, 2}));
    EXPECT_EQ(ui.entries[2].words, (std::vector<uintptr_t>{40, 0}));
}

// ---- Mends of the server's values: refused with one line, nothing changed ----

struct SkMendCase {
    const char*           name;
    // Runs after the bar and the inventory are set up, so it may rely on skills 5 and 9 being
    // there.
    std::function<void()> run;
    const char16_t*       line;
};

class ChCliSkillMend : public ChCliSkill, public ::testing::WithParamInterface<SkMendCase> {};

// The bar, the pending copies and the inventory as bytes.
std::vector<uint8_t> SkSnapshot() {
    std::vector<uint8_t> out;
    // Fields are added one by one, because the bytes of the whole record would include the pending
    // array's own pointer and not its contents.
    auto add = [&](const void* p, size_t n) {
        out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    for (const CharCliHotKeyState& s : CharCliGetContext()->skillbar) {
        add(&s.agent, sizeof(s.agent));
        add(s.hotKey, sizeof(s.hotKey));
        add(&s.disabledMask, 4);
        add(&s.activeSlot, 4);
        add(s.pending.Ptr(), s.pending.Bytes());
    }
    const CharCliSkillInventory& inv = CharCliGetContext()->skillInventory;
    add(inv.owned.Ptr(), inv.owned.Bytes());
    add(inv.m_inventoryCountSortArray.Ptr(), inv.m_inventoryCountSortArray.Bytes());
    return out;
}

TEST_P(ChCliSkillMend, IsRefusedWithOneLineBeforeAnythingChanges) {
    Controlled();
    SetMap(MISSION_MAP_GAME);
    Load(kSkAgent, {5, 9});
    // Adrenaline, a pending use and owned copies are put in place so that a call that changes
    // something before refusing has data to disturb.
    CharCliSkillbarSetAdrenaline(kSkAgent, 5, 0, 30);
    CharCliSkillbarPendingAdd(kSkAgent, 9, 0);
    CharCliSkillInvAdd(5, 2);
    CharCliSkillInvAdd(9, 1);
    // The snapshot and both logs start after the setup, so one log line and an empty message list
    // describe the refused call alone.
    const std::vector<uint8_t> before = SkSnapshot();
    LogCapture log;
    UiMsgLog   ui({{CHAR_UI_SKILLBAR, 1, 0}, {CHAR_UI_ADRENALINE, 1, 0}, {CHAR_UI_SKILL_RECHARGE, 5, 0},
                   {CHAR_UI_SKILL_PENDING, 4, 0}, {CHAR_UI_SKILL_ACTIVE, 4, 0}, {CHAR_UI_SKILL_DISABLED, 3, 0},
                   {CHAR_UI_SKILL_INV_ADDED, 3, 0}, {CHAR_UI_SKILL_INV_REMOVED, 2, 0}});
    GetParam().run();
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.Count(GetParam().line), 1u) << (log.lines.empty() ? "" : std::string(log.lines[0].begin(), log.lines[0].end()));
    EXPECT_EQ(SkSnapshot(), before);
    EXPECT_TRUE(ui.entries.empty());
}

// The table ends at skill 3435 and the hot keys at 7, so 3436 and 8 are the first values out of
// range. Skill 5 is held twice, with copies 0 and 1, so both -1 and 2 are refused. Skill 13 is not
// held, which gives copy 0 of 0, and skill 5 cannot come in as a replacement while it is held in
// copies.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChCliSkillMend,
    ::testing::Values(
        SkMendCase{"SlotLoadSkillPastTable", [] { CharCliSkillbarLoadSlot(kSkAgent, 2, 3436, 0); }, u"slot load of skill 3436"},
        SkMendCase{"SlotLoadHotKey8", [] { CharCliSkillbarLoadSlot(kSkAgent, 8, 5, 0); }, u"slot load of hot key 8"},
        SkMendCase{"DisabledHotKey8", [] { CharCliSkillbarSetDisabled(kSkAgent, 255, 1); }, u"disabling of hot key 255"},
        SkMendCase{"ActivationPastTable", [] { CharCliSkillbarSetActive(kSkAgent, 0xFFFF, 0); }, u"activation of skill 65535"},
        SkMendCase{"AdrenalineSkill0", [] { CharCliSkillbarSetAdrenaline(kSkAgent, 0, 0, 5); }, u"adrenaline of skill 0"},
        SkMendCase{"AdrenalinePastTable", [] { CharCliSkillbarSetAdrenaline(kSkAgent, 3436, 0, 5); }, u"adrenaline of skill 3436"},
        SkMendCase{"SpendingPastTable", [] { CharCliSkillbarSpendAdrenaline(kSkAgent, 4000, 0); }, u"adrenaline spending of skill 4000"},
        SkMendCase{"RechargeStartPastTable", [] { CharCliSkillbarStartRecharge(kSkAgent, 3436, 0, 5); }, u"recharge of skill 3436"},
        SkMendCase{"RechargeSetPastTable", [] { CharCliSkillbarSetRecharge(kSkAgent, 3436, 0, 5, 5); }, u"recharge of skill 3436"},
        SkMendCase{"RechargeEndPastTable", [] { CharCliSkillbarEndRecharge(kSkAgent, 3436, 0); }, u"recharge end of skill 3436"},
        SkMendCase{"RechargeOffPastTable", [] { CharCliSkillbarDisableRecharge(kSkAgent, 3436, 0); }, u"recharge of skill 3436"},
        SkMendCase{"PendingPastTable", [] { CharCliSkillbarPendingAdd(kSkAgent, 3436, 0); }, u"pending use of skill 3436"},
        SkMendCase{"PendingDonePastTable", [] { CharCliSkillbarPendingDone(kSkAgent, 3436, 0); }, u"pending answer of skill 3436"},
        SkMendCase{"InvAddNoCopies", [] { CharCliSkillInvAdd(12, 0); }, u"addition of 0 copies of skill 12"},
        SkMendCase{"InvAddPastTable", [] { CharCliSkillInvAdd(3436, 1); }, u"addition of skill 3436"},
        SkMendCase{"InvCopiesPastTable", [] { CharCliSkillInvSetCopies(3436, 1); }, u"copies of skill 3436"},
        SkMendCase{"InvRemovePastTable", [] { CharCliSkillInvRemove(3436); }, u"removal of skill 3436"},
        SkMendCase{"ReplaceBySelf", [] { CharCliSkillInvReplace(5, 5, 0); }, u"replacement of skill 5 by itself"},
        SkMendCase{"ReplaceNegativeCopy", [] { CharCliSkillInvReplace(12, 5, -1); }, u"replacement of skill 5 copy -1 of 2"},
        SkMendCase{"ReplaceCopyPastCopies", [] { CharCliSkillInvReplace(12, 5, 2); }, u"replacement of skill 5 copy 2 of 2"},
        SkMendCase{"ReplaceUnowned", [] { CharCliSkillInvReplace(12, 13, 0); }, u"replacement of skill 13 copy 0 of 0"},
        SkMendCase{"ReplaceByCountedSkill", [] { CharCliSkillInvReplace(5, 9, 0); }, u"replacement by skill 5"},
        SkMendCase{"ReplaceSourcePastTable", [] { CharCliSkillInvReplace(12, 3436, 0); }, u"replacement of skill 3436"}),
    [](const ::testing::TestParamInfo<SkMendCase>& info) { return std::string(info.param.name); });

TEST_F(ChCliSkill, ABarLoadLeavesASlotPastTheTableEmpty) {
    LogCapture     log;
    const SkillId  skills[] = {5, 3436, 9, 0xFFFF};
    const uint32_t copies[] = {0, 0, 0, 0};
    CharCliSkillbarLoad(kSkOther, 4, skills, copies, 1);
    EXPECT_EQ(Slot(kSkOther, 0).skill, 5u);
    EXPECT_EQ(Slot(kSkOther, 1).skill, 0u);
    // The bad entries are not closed up: skill 9 stays in slot 2, where the server put it, and the
    // load goes on past them with one log line for each.
    EXPECT_EQ(Slot(kSkOther, 2).skill, 9u);
    EXPECT_EQ(Slot(kSkOther, 3).skill, 0u);
    EXPECT_EQ(log.Count(u"bar load of skill"), 2u);
}

TEST_F(ChCliSkill, OwnedBitsNamingNoSkillAreDropped) {
    std::vector<uint32_t> words(120, 0);
    words[0]   = 0x21;         // skill 0 and skill 5
    // Skill s is bit s % 32 of word s / 32. Word 107 begins at skill 3424, so bit 12 is 3436, the
    // first past the table. Word 119 begins at 3808. Bit 0 of word 0 is dropped as well, since
    // skill 0 is no skill.
    words[107] = 0xFFFFF000;   // 3436 and on
    words[119] = 1;
    LogCapture log;
    UiMsgLog   ui({{CHAR_UI_SKILL_INV, 0, 0}});
    CharCliSkillInvSetBits(uint32_t(words.size()), words.data());
    std::vector<SkillId> listed;
    SkillId  skill;
    uint32_t n;
    for (uint32_t pos = 0; CharCliSkillInvNext(&pos, &skill, &n);)
        listed.push_back(skill);
    EXPECT_EQ(listed, (std::vector<SkillId>{5}));
    // All the dropped bits share one log line, and the interface is still told of the new
    // inventory once.
    EXPECT_EQ(log.Count(u"owned bits naming no skill ignored"), 1u);
    EXPECT_EQ(ui.entries.size(), 1u);
    // The last skill of the table stays.
    words.assign(108, 0);
    // Bit 11 of word 107 is 3424 + 11 = 3435.
    words[107] = 0x800;
    CharCliSkillInvSetBits(108, words.data());
    EXPECT_EQ(CharCliSkillInvGetCopies(3435), 1u);
}

struct SkRechargeCase {
    const char* name;
    float       remaining;
    uint32_t    left;  // the query's answer at once
};

class ChCliSkillRecharge : public ChCliSkill, public ::testing::WithParamInterface<SkRechargeCase> {};

TEST_P(ChCliSkillRecharge, TheServersRemainingTimeIsHeldToWhatAnEndTimeCanSay) {
    Load(kSkOther, {5});
    // The 8 seconds are the full length, and the parameter is the time still left. The clock does
    // not move before the query, so the answer is the converted value itself.
    CharCliSkillbarSetRecharge(kSkOther, 5, 0, 8.0f, GetParam().remaining);
    EXPECT_EQ(CharCliSkillbarGetRecharge(kSkOther, 0), GetParam().left);
}

// Seconds become milliseconds: 0.0015 is 1.5 and rounds to 2. Negative values and NaN read as
// ready. Too large ones stop at 0x7FFFFFFE, because 0x7FFFFFFF is the answer for an indefinite
// recharge.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChCliSkillRecharge,
    ::testing::Values(SkRechargeCase{"Zero", 0.0f, 0}, SkRechargeCase{"RoundsToNearest", 0.0015f, 2},
                      SkRechargeCase{"Seconds", 2.5f, 2500}, SkRechargeCase{"Negative", -1.0f, 0},
                      SkRechargeCase{"NotANumber", std::numeric_limits<float>::quiet_NaN(), 0},
                      SkRechargeCase{"MinusInfinity", -std::numeric_limits<float>::infinity(), 0},
                      SkRechargeCase{"Infinity", std::numeric_limits<float>::infinity(), 0x7FFFFFFE},
                      SkRechargeCase{"Huge", 1e12f, 0x7FFFFFFE}),
    [](const ::testing::TestParamInfo<SkRechargeCase>& info) { return std::string(info.param.name); });

TEST_F(ChCliSkill, ARechargeOfManySecondsDoesNotWrap) {
    Load(kSkOther, {5});
    // 5,000,000,000 ms would wrap to 705,032,704 in 32 bits and pass for a believable shorter
    // recharge, so the result is checked against the limit. The start with 0 seconds afterwards
    // leaves the slot ready.
    CharCliSkillbarStartRecharge(kSkOther, 5, 0, 5000000);  // x 1000 passes 32 bits
    EXPECT_EQ(CharCliSkillbarGetRecharge(kSkOther, 0), 0x7FFFFFFEu);
    CharCliSkillbarStartRecharge(kSkOther, 5, 0, 0);
    EXPECT_EQ(CharCliSkillbarGetRecharge(kSkOther, 0), 0u);
}

TEST_F(ChCliSkill, AnEndTimeThatReadsAsReadyOrIndefiniteIsMovedOnByOne) {
    Load(kSkOther, {5});
    // The clock already stands at kSkStart, so this brings it to 0xFFFFFC17. The end time
    // 0xFFFFFFFF is taken, and the value after it is 0, which means ready, so 1 is the first that
    // can be used.
    TimeContextAdvance(0xFFFFFC17 - kSkStart);  // now + 1000 is 0xFFFFFFFF
    CharCliSkillbarStartRecharge(kSkOther, 5, 0, 1);
    EXPECT_EQ(Slot(kSkOther, 0).rechargeEnd, 1u);
    TimeContextAdvance(1);  // now + 1000 is 0
    CharCliSkillbarStartRecharge(kSkOther, 5, 0, 1);
    EXPECT_EQ(Slot(kSkOther, 0).rechargeEnd, 1u);
    // The difference is taken in 32 bits across the wrap: 1 - 0xFFFFFC18 is 1001, one more than
    // the 1000 asked for because the end time was moved.
    EXPECT_EQ(CharCliSkillbarGetRecharge(kSkOther, 0), 1001u);
}

// ---- Every UI payload of the bars ----

struct SkPayloadCase {
    const char*            name;
    std::function<void()>  run;
    uint32_t               code;
    // How many words the log is to record for the code, which has to agree with what the message
    // carries.
    uint32_t               words;
    std::vector<uintptr_t> want;  // the last entry of the code
};

class ChCliSkillPayload : public ChCliSkill, public ::testing::WithParamInterface<SkPayloadCase> {};

TEST_P(ChCliSkillPayload, CarriesItsWords) {
    const SkillId  skills[] = {5, 9};
    const uint32_t copies[] = {0, 1};
    CharCliSkillbarLoad(kSkOther, 2, skills, copies, 1);
    // Skill 9 holds adrenaline so that starting its recharge has some to clear from the display,
    // which one of the cases looks for.
    CharCliSkillbarSetAdrenaline(kSkOther, 9, 1, 30);
    // Just the code under test is logged, so the last entry is that code's last message even when
    // the call sends others too.
    UiMsgLog ui({{GetParam().code, GetParam().words, 0}});
    GetParam().run();
    ASSERT_FALSE(ui.entries.empty());
    EXPECT_EQ(ui.entries.back().words, GetParam().want);
}

// An indefinite recharge is told with infinity for both the full and the remaining time. It is
// widened to uintptr_t because that is what the logged words are.
const uintptr_t kSkInf = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());

// Where a call sends several messages, the wanted words are the last one's: adding 3 copies ends
// with copy 2, and mask 0x84 covers slots 2 and 7 and ends with 7. Clearing the active skill names
// the one that was active. Recharge messages give agent, skill, copy, full time and remaining
// time.
INSTANTIATE_TEST_SUITE_P(
    Codes, ChCliSkillPayload,
    ::testing::Values(
        SkPayloadCase{"InvAdded", [] { CharCliSkillInvAdd(12, 3); }, CHAR_UI_SKILL_INV_ADDED, 3, {12, 2, 0xFFFFFFFF}},
        SkPayloadCase{"AdrenalineCleared", [] { CharCliSkillbarClearAdrenaline(kSkOther); }, CHAR_UI_ADRENALINE, 1, {kSkOther}},
        SkPayloadCase{"Disabled", [] { CharCliSkillbarSetDisabled(kSkOther, 6, 1); }, CHAR_UI_SKILL_DISABLED, 3, {kSkOther, 6, 1}},
        SkPayloadCase{"DisabledMask", [] { CharCliSkillbarSetDisabledMask(kSkOther, 0x84); }, CHAR_UI_SKILL_DISABLED, 3, {kSkOther, 7, 1}},
        SkPayloadCase{"Pending", [] { CharCliSkillbarPendingAdd(kSkOther, 9, 1); }, CHAR_UI_SKILL_PENDING, 4, {kSkOther, 9, 1, 1}},
        SkPayloadCase{"ActiveOn", [] { CharCliSkillbarSetActive(kSkOther, 9, 1); }, CHAR_UI_SKILL_ACTIVE, 4, {kSkOther, 9, 1, 1}},
        SkPayloadCase{"ActiveOffForThePrevious", [] {
                          CharCliSkillbarSetActive(kSkOther, 5, 0);
                          CharCliSkillbarClearActive(kSkOther);
                      }, CHAR_UI_SKILL_ACTIVE, 4, {kSkOther, 5, 0, 0}},
        SkPayloadCase{"RechargeStart", [] { CharCliSkillbarStartRecharge(kSkOther, 9, 1, 12); }, CHAR_UI_SKILL_RECHARGE, 5,
                      {kSkOther, 9, 1, std::bit_cast<uint32_t>(12.0f), std::bit_cast<uint32_t>(12.0f)}},
        SkPayloadCase{"RechargeShownAdrenalineFirst", [] { CharCliSkillbarStartRecharge(kSkOther, 9, 1, 12); }, CHAR_UI_ADRENALINE, 1, {kSkOther}},
        SkPayloadCase{"RechargeOff", [] { CharCliSkillbarDisableRecharge(kSkOther, 5, 0); }, CHAR_UI_SKILL_RECHARGE, 5,
                      {kSkOther, 5, 0, kSkInf, kSkInf}},
        SkPayloadCase{"RechargeSet", [] { CharCliSkillbarSetRecharge(kSkOther, 5, 0, 20.0f, 7.5f); }, CHAR_UI_SKILL_RECHARGE, 5,
                      {kSkOther, 5, 0, std::bit_cast<uint32_t>(20.0f), std::bit_cast<uint32_t>(7.5f)}},
        SkPayloadCase{"BarSlotLoaded", [] { CharCliSkillbarLoadSlot(kSkOther, 4, 12, 0); }, CHAR_UI_SKILLBAR, 1, {kSkOther}},
        SkPayloadCase{"InvBits", [] { const uint32_t w[] = {0x20}; CharCliSkillInvSetBits(1, w); }, CHAR_UI_SKILL_INV, 0, {0}},
        SkPayloadCase{"InvRemoved", [] { CharCliSkillInvRemove(12); }, CHAR_UI_SKILL_INV_REMOVED, 2, {12, 0}}),
    [](const ::testing::TestParamInfo<SkPayloadCase>& info) { return std::string(info.param.name); });

TEST_F(ChCliSkill, TheAgentsRemovalAndTheResetFreeTheBars) {
    Load(4, {5});
    Load(2, {6});
    Load(9, {7});
    // A pending entry gives the bar an array of its own, so removing the bar has memory to
    // release.
    CharCliSkillbarPendingAdd(4, 5, 0);
    const TArray<CharCliHotKeyState>& bars = CharCliGetContext()->skillbar;
    ASSERT_EQ(bars.Count(), 3u);
    // Loaded as 4, 2, 9, the bars stand in order of agent id: 2, 4, 9.
    EXPECT_EQ(bars[0].agent, 2u);
    EXPECT_EQ(bars[2].agent, 9u);
    CharCliSkillbarRemove(4);
    EXPECT_FALSE(CharCliSkillbarFind(4));
    EXPECT_EQ(bars.Count(), 2u);
    CharCliSkillbarPendingAdd(9, 7, 0);
    CharCliSkillInvAdd(5, 3);
    CharCliReset();  // the pending arrays go with their bars (AddressSanitizer)
    EXPECT_EQ(bars.Count(), 0u);
    EXPECT_EQ(CharCliSkillInvGetCopies(5), 0u);
    // With its bar gone, the query for an agent answers 0.
    EXPECT_EQ(CharCliSkillbarGetAdrenaline(9, 0), 0u);
}

} // namespace
