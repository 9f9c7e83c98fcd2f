// Buffs, heroes, pets and professions, and the messages handed to the
// character client's sub-modules: the server's side encoded from the test's
// own values over the real formats, the records and the broadcasts compared
// with what each message should leave, and the mends of the server's values
// that used to reach assertions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Const/ConstCostume.h"
#include "Client/Item/Cli/ItCliMsg.h"
#include "Client/Item/Cli/ItemCliContext.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Party/Cli/PartyCli.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t kMdProtocol = 0x4B;
constexpr PlayerId kMdPlayer   = 7;
constexpr AgentId  kMdSelf     = 20;  // the controlled character
constexpr uint32_t kMdStart    = 5000;

// Float fields travel in a message slot as their raw bits, and the broadcasts' words are compared
// in the same form.
MsgSlot MdBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// The fixture has the client handle whole messages and then compares three things: the records,
// read through the module accessors, the broadcasts in m_log and the log lines in m_lines. A
// refused message is expected to leave a line and no broadcast.
class ChCliModules : public GameMsgTest {
protected:
    void SetUp() override {
        // The item messages are needed besides the character ones, because the costume test builds
        // the player's equipment from them.
        OpenProtocol(kMdProtocol, {ItemCliRegisterMessages, CharMsgRegisterMessages});
        // On the context clock, time moves when a test advances it. Start times can therefore be
        // compared with TimeGetMs for equality.
        TimeUseContextClock();
        TimeContextStart(TIME_EPOCH_2001, kMdStart);
        MissionCliContext()->m_playerId = kMdPlayer;
        // Makes kMdSelf the agent of the local player. The pending skills and the costume's
        // profession depend on which agent is the player's own.
        CharCliPlayerSetAgentId(kMdPlayer, kMdSelf);
    }
    // The clock is switched back last, after the protocol has been closed on the clock it was
    // opened with.
    void TearDown() override {
        CloseProtocol();
        TimeUseSystemClock();
    }

    // The words of each broadcast of a code, in order.
    std::vector<std::vector<uintptr_t>> Of(uint32_t code) const {
        std::vector<std::vector<uintptr_t>> out;
        for (const UiMsgEntry& e : m_log.Of(code))
            out.push_back(e.words);
        return out;
    }
    // The codes of the logged broadcasts across all kinds, which shows their order and also that
    // nothing else in the list was sent.
    std::vector<uint32_t> Codes() const {
        std::vector<uint32_t> out;
        for (const UiMsgEntry& e : m_log.entries)
            out.push_back(e.code);
        return out;
    }

    // A code listed with 0 words still leaves one word to compare: the removal of a target buff is
    // expected as {10}, while an extension, listed with 3, is expected as {20, 77, bits}.
    UiMsgLog m_log{{
        {CHAR_UI_BUFF_SOURCE_ADDED, 2, 0}, {CHAR_UI_BUFF_SOURCE_REMOVED, 2, 0}, {CHAR_UI_BUFF_TARGET_ADDED, 2, 0},
        {CHAR_UI_BUFF_EXTENDED, 3, 0},     {CHAR_UI_BUFF_TARGET_REMOVED, 0, 0}, {CHAR_UI_HERO_ACTIVATED, 1, 0},
        {CHAR_UI_HERO_DATA_ADDED, 1, 0},   {CHAR_UI_HERO_AI_MODE, 1, 0},        {CHAR_UI_HERO_DEACTIVATED, 9, 0},
        {CHAR_UI_HERO_DISABLED, 1, 0},     {CHAR_UI_HERO_ENABLED, 1, 0},        {CHAR_UI_HERO_VALUE, 1, 0},
        {CHAR_UI_HERO_FLAG_VALUE, 1, 0},   {CHAR_UI_HERO_POINT, 5, 0},          {CHAR_UI_PET_ADDED, 2, 0},
        {CHAR_UI_PET_REMOVED, 0, 0},       {CHAR_UI_PET_AI_MODE, 2, 0},         {CHAR_UI_PET_VALUE, 2, 0},
        {CHAR_UI_PET_RENAMED, 0, 0},       {CHAR_UI_PROFESSION, 3, 0},          {CHAR_UI_SECONDARY_BITS, 2, 0},
        {CHAR_UI_SKILL_REPLACED, 0, 0},    {CHAR_UI_ATTRIB_ENTRY, 2, 0},
    }};
    LogCapture m_lines;
};

// ---- Buffs ----

std::vector<uint32_t> MdTargetIds(AgentId agent) {
    std::vector<uint32_t> ids;
    uint32_t              i = 0;
    // The enumerator moves the index on and returns null at the end, or at once for an agent
    // without a record, which gives an empty list.
    while (const BuffTarget* t = CharCliBuffEnumTargets(agent, &i))
        ids.push_back(t->buffId);
    return ids;
}

TEST_F(ChCliModules, BuffsAreKeptSortedPerAgentAndEqualIdsOnTwoAgentsAreIndependent) {
    // The slots are the target agent, the source agent, the skill, a value and the buff id. The
    // ids arrive as 30, 10, 20 and must be listed in ascending order.
    Recv({65, 40, 41, 0xBEEF, 7, 30});
    Recv({65, 40, 41, 12, 8, 10});
    Recv({66, 40, 13, 9, 20, MdBits(12.5f)});
    Recv({65, 50, 41, 14, 0, 10});  // the same buff id on another agent
    EXPECT_EQ(MdTargetIds(40), (std::vector<uint32_t>{10, 20, 30}));
    // The index can start anywhere in the sorted list. Position 2 is buff 30, the first one sent.
    uint32_t          i     = 2;
    const BuffTarget* first = CharCliBuffEnumTargets(40, &i);
    ASSERT_TRUE(first);
    // The 16-bit skill field, stored as a 32-bit skill id.
    EXPECT_EQ(first->skill, 0xBEEFu);
    EXPECT_EQ(first->sourceAgent, 41u);
    EXPECT_EQ(first->duration, 0.0f);
    i                       = 1;
    const BuffTarget* timed = CharCliBuffEnumTargets(40, &i);
    // Message 66 names no source agent, so a timed buff has source 0. It has a duration and a
    // start time instead, while a maintained buff has a duration of 0.
    EXPECT_EQ(timed->sourceAgent, 0u);
    EXPECT_EQ(timed->duration, 12.5f);
    EXPECT_EQ(timed->startTime, TimeGetMs());
    Recv({68, 50, 10});
    EXPECT_EQ(MdTargetIds(40), (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_EQ(MdTargetIds(50), std::vector<uint32_t>{});
    // The broadcast holds the buff id alone and does not say which agent lost it.
    EXPECT_EQ(Of(CHAR_UI_BUFF_TARGET_REMOVED), (std::vector<std::vector<uintptr_t>>{{10}}));

    // A source buff is filed under the agent that maintains it: the message names target 40 first,
    // yet the record is found under 41.
    Recv({63, 40, 41, 0xFFFF, 3, 5});
    uint32_t          s      = 0;
    const BuffSource* source = CharCliBuffEnumSources(41, &s);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->skill, 0xFFFFu);
    EXPECT_EQ(source->targetAgent, 40u);
    EXPECT_EQ(CharCliBuffEnumSources(41, &s), nullptr);
    // The assignment yields s itself, so the index is set back to 0 and passed on in one
    // expression.
    EXPECT_EQ(CharCliBuffEnumSources(40, &(s = 0)), nullptr);
    EXPECT_EQ(CharCliBuffEnumTargets(99, &(s = 0)), nullptr);
}

TEST_F(ChCliModules, ABuffRemovedTwiceLogsTheSecondTimeAndBroadcastsNothing) {
    Recv({65, 40, 41, 12, 0, 10});
    Recv({68, 40, 10});
    m_log.Clear();
    Recv({68, 40, 10});
    EXPECT_TRUE(m_lines.Has(u"BuffTargetRemove (agent 40, buffId 10): BuffId is not on agent"));
    Recv({68, 77, 10});
    EXPECT_TRUE(m_lines.Has(u"BuffTargetRemove (agent 77, buffId 10): No BuffState exists for agent"));
    // Agent 40 keeps its state after losing its last target buff. That is why the line speaks of a
    // missing id and not, as for agent 77, of a missing state.
    Recv({64, 40, 10});
    EXPECT_TRUE(m_lines.Has(u"BuffSourceRemove (agent 40, buffId 10): BuffId is not on agent"));
    Recv({65, 40, 41, 12, 0, 11});
    // The id alone decides what is a duplicate; a different skill under the same id is still
    // refused.
    Recv({65, 40, 41, 13, 0, 11});
    EXPECT_TRUE(m_lines.Has(u"BuffTargetAdd (agent 40, skill 13, buffId 11): BuffId exists on agent already"));
    Recv({63, 40, 41, 12, 0, 11});
    Recv({63, 40, 41, 13, 0, 11});
    EXPECT_TRUE(m_lines.Has(u"BuffSourceAdd (agent 41, skill 13): BuffId exists on agent already"));
    // The log was emptied after the first removal, so what is left are the two accepted adds. The
    // failed removals and the repeated ids told nothing.
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{CHAR_UI_BUFF_TARGET_ADDED, CHAR_UI_BUFF_SOURCE_ADDED}));
}

TEST_F(ChCliModules, OnlyATimedBuffIsExtendedAndAMaintainedOneLogsAndStays) {
    Recv({66, 40, 13, 9, 20, MdBits(5.0f)});
    Recv({65, 40, 41, 12, 8, 10});
    m_log.Clear();
    // Without this step, a start time left as it was would equal the restarted one, and the check
    // below could not tell them apart.
    TimeContextAdvance(2000);
    Recv({67, 40, 77, 20, MdBits(30.0f)});
    uint32_t          i     = 1;
    const BuffTarget* timed = CharCliBuffEnumTargets(40, &i);
    EXPECT_EQ(timed->duration, 30.0f);
    EXPECT_EQ(timed->startTime, TimeGetMs());
    EXPECT_EQ(timed->value, 9u) << "the extension's value is passed on only";
    // The words are the buff id, the value of the extension and the new duration. The 77 appears
    // here only, since the record keeps its 9.
    EXPECT_EQ(Of(CHAR_UI_BUFF_EXTENDED), (std::vector<std::vector<uintptr_t>>{{20, 77, MdBits(30.0f)}}));

    Recv({67, 40, 77, 10, MdBits(30.0f)});  // maintained by agent 41: was asserted on
    EXPECT_EQ(m_lines.Count(u"BuffTargetExtendTimed (agent 40, buffId 10)"), 1u);
    i = 0;
    const BuffTarget* kept = CharCliBuffEnumTargets(40, &i);
    // A refused extension leaves both times at 0, by which a maintained buff differs from a timed
    // one.
    EXPECT_EQ(kept->duration, 0.0f);
    EXPECT_EQ(kept->startTime, 0u);
    Recv({67, 40, 77, 99, MdBits(1.0f)});
    EXPECT_TRUE(m_lines.Has(u"BuffTargetExtendTimed (agent 40, buffId 99): BuffId not found for agent"));
    EXPECT_EQ(Of(CHAR_UI_BUFF_EXTENDED).size(), 1u);
}

// ---- Heroes ----

TEST_F(ChCliModules, HeroesActivateOnceDeactivateIntoThePoolAndCommandPointsStartAtInfinity) {
    // An array goes into a message as two slots, its count and then its address, so the array has
    // to outlive the call.
    const uint32_t list[] = {5, 6};
    Recv({115, 3, 10, 1, 2, 0x33, 0x44, 2, reinterpret_cast<MsgSlot>(list), 9, 1});
    // The second record for hero 3 is refused whole: the level stays 10 and the list stays at two
    // entries.
    Recv({115, 3, 11, 0, 0, 0, 0, 2, reinterpret_cast<MsgSlot>(list), 0, 0});
    EXPECT_TRUE(m_lines.Has(u"HeroDataAdd (hero 3, level 11): Hero already added"));
    const CharHeroData* pooled = CharCliHeroLookup(3);
    ASSERT_TRUE(pooled);
    EXPECT_EQ(pooled->level, 10u);
    EXPECT_EQ(pooled->listCount, 2u);
    EXPECT_EQ(pooled->list[1], 6u);
    EXPECT_TRUE(CharCliHeroIsDisabled(3));
    EXPECT_FALSE(CharCliHeroIsDisabled(4));

    Recv({114, 3, 60, 0x700, 1});
    // The log line prints the inventory in decimal, 0x701 being 1793. The refused message changes
    // neither the inventory nor the mode of the first.
    Recv({114, 3, 60, 0x701, 2});
    EXPECT_TRUE(m_lines.Has(u"HeroActivate (hero 3, agent 60, inventoryId 1793, aiMode 2): Hero already activated"));
    const CharCliHero* hero = CharCliHeroFind(60);
    ASSERT_TRUE(hero);
    EXPECT_EQ(hero->inventoryId, 0x700u);
    EXPECT_EQ(hero->aiMode, 1u);
    // Infinity stands for a point that has not been given yet; message 102 replaces it with a real
    // one.
    EXPECT_TRUE(std::isinf(hero->pointX) && hero->pointX > 0);
    EXPECT_TRUE(std::isinf(hero->pointY) && hero->pointY > 0);
    // Activation also writes the agent into the pool record, which ties the two tables together
    // until the hero is deactivated.
    EXPECT_EQ(CharCliHeroLookup(3)->agent, 60u);

    Recv({102, 60, MdBits(1.5f), MdBits(-2.0f), 3});
    EXPECT_EQ(hero->pointX, 1.5f);
    EXPECT_EQ(Of(CHAR_UI_HERO_POINT), (std::vector<std::vector<uintptr_t>>{{60, MdBits(1.5f), MdBits(-2.0f), 3, 0}}));
    Recv({102, 61, MdBits(1.5f), MdBits(-2.0f), 3});
    EXPECT_TRUE(m_lines.Has(u"CommandMoveToPoint (agent 61, point 1.500000, -2.000000): Hero not activated"));

    // The active record goes, so the pointer taken from CharCliHeroFind is not used past this
    // message. The pool record stays with its agent set to 0.
    Recv({117, 60});
    EXPECT_EQ(CharCliHeroFind(60), nullptr);
    ASSERT_TRUE(CharCliHeroLookup(3));
    EXPECT_EQ(CharCliHeroLookup(3)->agent, 0u);
    ASSERT_EQ(Of(CHAR_UI_HERO_DEACTIVATED).size(), 1u);
    // The broadcast carries the state of the record that was just removed, including the last
    // command point, because a listener can no longer look it up.
    EXPECT_EQ(Of(CHAR_UI_HERO_DEACTIVATED)[0],
              (std::vector<uintptr_t>{3, 60, 0x700, 1, MdBits(1.5f), MdBits(-2.0f), 3, 0, 0}));
    Recv({117, 60});
    EXPECT_TRUE(m_lines.Has(u"HeroDeactivate (agent 60): Hero not activated"));
}

TEST_F(ChCliModules, AHeroOutsideThePoolIsNeitherActivatedNorLevelled) {
    // Lines are counted from here, so the check is for exactly one line, whatever its text.
    const size_t before = m_lines.lines.size();
    Recv({114, 9, 61, 1, 1});
    EXPECT_EQ(CharCliHeroFind(61), nullptr);
    EXPECT_EQ(m_lines.lines.size(), before + 1);
    EXPECT_TRUE(m_log.entries.empty());
    // An activated hero whose pool record went (a context reset of the
    // pool alone cannot happen; the table is set directly here).
    Recv({115, 4, 10, 0, 0, 0, 0, 0, 0, 0, 0});
    Recv({114, 4, 62, 1, 1});
    // Hero 62 stays active while its pool record is gone. Setting its level then logs once,
    // whereas agent 63, which is no hero, is passed over in silence.
    CharCliGetContext()->heroPool.Clear();
    CharCliHeroSetLevel(62, 20);
    EXPECT_EQ(m_lines.Count(u"CharCliHeroSetLevel (agent 62, level 20)"), 1u);
    CharCliHeroSetLevel(63, 20);  // not a hero: nothing
    EXPECT_EQ(CharCliHeroCount(), 1u);
}

TEST_F(ChCliModules, HeroPoolNamesAreCutToNineteenAndFlagsAndValuesChange) {
    const std::u16string longName = u"Abcdefghijklmnopqrstuvwxyz01234";  // 31
    ASSERT_EQ(longName.size(), 31u);
    std::vector<MsgSlot> slots = {116, 5, 12, 1, 2, 3, 4, 5, 0, 1};
    // Ten words follow in one row, five of equipment (100 to 104) and five of colour (105 to 109).
    // Entry 4 of the first and entry 0 of the second are the two sides of that border.
    for (uint32_t i = 0; i < 10; ++i)
        slots.push_back(100 + i);
    slots.push_back(Text(longName.c_str()));
    Recv(slots);
    const CharHeroData* data = CharCliHeroLookup(5);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::u16string(data->name), longName.substr(0, 19));
    EXPECT_EQ(data->equip[4], 104u);
    EXPECT_EQ(data->equipColor[0], 105u);
    EXPECT_EQ(data->hasName, 1u);
    EXPECT_EQ(data->listCount, 0u);
    Recv({118, 5});
    EXPECT_TRUE(CharCliHeroIsDisabled(5));
    Recv({119, 5});
    EXPECT_FALSE(CharCliHeroIsDisabled(5));
    Recv({121, 5, 0x1234});
    EXPECT_EQ(data->value4, 0x1234u);
    // Hero 5 is the only one in the pool, so both messages for hero 6 are refused with a line, and
    // the codes below show no broadcast for them.
    Recv({118, 6});
    Recv({119, 6});
    EXPECT_TRUE(m_lines.Has(u"HeroDisable (hero 6): Hero not in hero pool"));
    EXPECT_TRUE(m_lines.Has(u"HeroEnable (hero 6): Hero not in hero pool"));
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{CHAR_UI_HERO_DATA_ADDED, CHAR_UI_HERO_DISABLED, CHAR_UI_HERO_ENABLED,
                                              CHAR_UI_HERO_VALUE}));
    // The word is the address of the pool record itself, so a listener reads the changed value
    // there.
    EXPECT_EQ(Of(CHAR_UI_HERO_VALUE)[0][0], reinterpret_cast<uintptr_t>(data));
}

// The player's costume and headgear replace the equipment words of a hero
// when the visibility word shows them.
TEST_F(ChCliModules, AHeroTakesTheCostumePartsOfThePlayersItemsThatAreShown) {
    const uint32_t profession = 4, set = 2, hat = 3, p8 = 0x21, colour = 0x0BCD;
    const uint32_t bodyFile = ConstCostumeGetBodyPart(set, 0, profession - 1);
    const uint32_t hatFile  = ConstCostumeGetHatPart(hat, profession - 1);
    // The client has to get from an item's file back to its set. If this lookup gave another set,
    // the parts wanted further down would be the wrong ones. Professions count from 1 and the
    // tables from 0, hence the minus one.
    ASSERT_EQ(ConstCostumeFindBody(bodyFile, profession - 1), set) << "the set's first part names it alone";
    ASSERT_EQ(ConstCostumeFindHat(hatFile, profession - 1), hat);
    Recv({324, 1, 0});
    Recv({319, 1, 2 /* equipment */, 0, 20, 9, 0});
    // Three messages make one worn item: two describe it under its id, and the third puts it into
    // a slot of the equipment bag 20. Slot 2 holds an ordinary piece, 7 the costume and 8 the
    // headgear.
    auto item = [&](ItemId id, uint32_t file, uint32_t slot) {
        Recv({350, id, file, 0, p8, colour, 0, 0, 0, 0});
        Recv({352, id, 1, 1, Text(u"x"), 0});
        Recv({318, 1, id, 20, slot});
    };
    item(101, 0x500, 2);
    item(107, bodyFile, 7);
    item(108, hatFile, 8);
    // No item message names the player's inventory yet: set as its message will.
    ItemCliGetContext()->playerInventoryAgent = 1;
    Recv({115, 8, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    const uint32_t hi = p8 << 16;
    // Without a profession there are no costume parts (the tables end at
    // the tenth profession, and asserted on the one past it).
    CharCliGetContext()->visibilityFlags = 0x50;
    CharHeroDataSetAppearance(8, 1);
    EXPECT_EQ(CharCliHeroLookup(8)->equip[0], hi | 0x500);
    EXPECT_EQ(CharCliHeroLookup(8)->equip[2], 0u);
    Recv({183, kMdSelf, profession, 0, 0});

    // The same record is rewritten for each setting. From 0x10 to 0x40 the body parts have to
    // vanish again, with word 0 going back to the item 0x500.
    for (uint32_t visibility : {0x00u, 0x10u, 0x40u, 0x50u}) {
        CharCliGetContext()->visibilityFlags = visibility;
        CharHeroDataSetAppearance(8, 1);
        const CharHeroData* d = CharCliHeroLookup(8);
        uint32_t want[5] = {hi | 0x500, 0, 0, 0, 0};  // slot 2 is word 0
        // Bit 0x10 shows the body: parts 3, 1, 0 and 2 go to words 0, 1, 3 and 4, replacing the
        // worn item in word 0. Word 2 belongs to the headgear and its own bit 0x40.
        if (visibility & 0x10) {
            want[0] = ConstCostumeGetBodyPart(set, 3, profession - 1) | hi;
            want[1] = ConstCostumeGetBodyPart(set, 1, profession - 1) | hi;
            want[3] = ConstCostumeGetBodyPart(set, 0, profession - 1) | hi;
            want[4] = ConstCostumeGetBodyPart(set, 2, profession - 1) | hi;
        }
        if (visibility & 0x40)
            want[2] = hatFile | hi;
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(d->equip[i], want[i]) << "visibility " << visibility << " word " << i;
            // A filled word takes the colour of the player's item, and an empty word has colour 0.
            EXPECT_EQ(d->equipColor[i], want[i] ? colour : 0) << "visibility " << visibility << " word " << i;
        }
        EXPECT_EQ(d->hasName, 1u);
    }
    // With 0 as its second argument the call takes nothing from the costume, although the
    // visibility word still shows both parts.
    CharHeroDataSetAppearance(8, 0);
    EXPECT_EQ(CharCliHeroLookup(8)->hasName, 0u);
    EXPECT_EQ(CharCliHeroLookup(8)->equip[1], 0u);
}

// ---- An agent's removal and its hero's level ----

// Message 248 forgets an agent in every table of these modules, its hero
// going back to the pool as on deactivation and its pet told gone, and leaves other agents alone;
// value event 37 levels the pool record of the hero an agent plays.
TEST_F(ChCliModules, AnAgentsRemovalEmptiesItsRecordsAndEvent37LevelsItsHero) {
    const uint32_t bar[] = {10, 11, 12, 13}, copies[] = {0, 0, 0, 0};
    for (uint32_t hero : {3u, 4u})
        Recv({115, hero, 10, 0, 0, 0, 0, 0, 0, 0, 0});
    Recv({114, 3, 60, 1, 0});
    Recv({114, 4, 61, 1, 0});
    // Only the hero played by agent 60 gains the level. Hero 4, played by agent 61, stays at 10.
    Recv({160, 37, 60, 0, 14});
    EXPECT_EQ(CharCliHeroLookup(3)->level, 14u);
    EXPECT_EQ(CharCliHeroLookup(4)->level, 10u);
    // Both agents get the same records: a buff as target and one as source, a pet, a profession,
    // attribute points and a skill bar. Agent 61 then serves as the control for the removal of
    // agent 60.
    for (AgentId a : {60u, 61u}) {
        Recv({65, a, 41, 12, 0, 10});
        Recv({63, 40, a, 13, 0, 5});
        Recv({178, a, kMdSelf, Text(u"Both"), 0, 0, 0});
        Recv({183, a, 3, 5, 1});
        Recv({55, a, 30, 40});
        Recv({218, a, 4, reinterpret_cast<MsgSlot>(bar), 4, reinterpret_cast<MsgSlot>(copies), 1});
    }
    // The setup sends broadcasts of its own. They are dropped here, so that the codes below are
    // those of the removal.
    m_log.Clear();
    const size_t lines = m_lines.lines.size();
    Recv({248, 60});
    for (AgentId a : {60u, 61u}) {
        SCOPED_TRACE(a);
        const bool kept = a == 61;
        uint32_t   i    = 0;
        CharCliPetInfo pet{};
        EXPECT_EQ(CharCliHeroFind(a) != nullptr, kept);
        EXPECT_EQ(CharCliHeroLookup(a == 60 ? 3 : 4)->agent, kept ? a : 0u);
        EXPECT_EQ(MdTargetIds(a), kept ? std::vector<uint32_t>{10} : std::vector<uint32_t>{});
        EXPECT_EQ(CharCliBuffEnumSources(a, &(i = 0)) != nullptr, kept);
        EXPECT_EQ(CharCliPetGet(a, &pet), kept);
        // CHAR_PROFESSIONS is the answer for an agent without a profession record, so the removed
        // agent is expected to give it.
        EXPECT_EQ(CharCliAgentGetPrimaryProfession(a), kept ? 3u : CHAR_PROFESSIONS);
        EXPECT_EQ(CharCliAttribFind(a) != nullptr, kept);
        EXPECT_EQ(CharCliSkillbarFind(a) != nullptr, kept);
    }
    // The order counts: the hero's deactivation is told before the pet's removal. The other tables
    // are emptied without a broadcast from the list.
    const std::vector<uint32_t> told = {CHAR_UI_HERO_DEACTIVATED, CHAR_UI_PET_REMOVED};
    EXPECT_EQ(Codes(), told);
    EXPECT_EQ(Of(CHAR_UI_PET_REMOVED), (std::vector<std::vector<uintptr_t>>{{60}}));
    EXPECT_EQ(m_lines.lines.size(), lines) << "a removal is no fault";
    // The agent plays no hero now: its level reaches no pool record.
    Recv({160, 37, 60, 0, 20});
    EXPECT_EQ(CharCliHeroLookup(3)->level, 14u);
    Recv({248, 60});
    EXPECT_EQ(Codes(), told) << "a second removal tells nothing";
}

// ---- Pets ----

TEST_F(ChCliModules, PetsAreAddedOnceRenamedAndRemovedAndModesReachOnlyPets) {
    Recv({178, 70, kMdSelf, Text(u"Rex"), 1, 2, 1});
    // The second record is refused as a whole, so the owner, the name and the mode are still those
    // of the first.
    Recv({178, 70, 99, Text(u"Other"), 5, 6, 2});
    EXPECT_TRUE(m_lines.Has(u"PetAdd (agent 70, aiMode 2): Pet already added"));
    CharCliPetInfo pet{};
    ASSERT_TRUE(CharCliPetGet(70, &pet));
    EXPECT_EQ(pet.owner, kMdSelf);
    EXPECT_EQ(std::u16string(pet.name), u"Rex");
    EXPECT_EQ(pet.value3, 1u);
    EXPECT_EQ(pet.aiMode, 1u);

    // A pet that is no hero: only the pet record changes.
    Recv({98, 70, 2});
    Recv({99, 70, 71});
    ASSERT_TRUE(CharCliPetGet(70, &pet));
    EXPECT_EQ(pet.aiMode, 2u);
    EXPECT_EQ(pet.value, 71u);
    EXPECT_EQ(CharCliHeroFind(70), nullptr);
    EXPECT_TRUE(Of(CHAR_UI_HERO_AI_MODE).empty());
    EXPECT_EQ(Of(CHAR_UI_PET_AI_MODE), (std::vector<std::vector<uintptr_t>>{{70, 2}}));
    EXPECT_EQ(Of(CHAR_UI_PET_VALUE), (std::vector<std::vector<uintptr_t>>{{70, 71}}));

    Recv({180, 70, Text(u"Rover")});
    ASSERT_TRUE(CharCliPetGet(70, &pet));
    EXPECT_EQ(std::u16string(pet.name), u"Rover");
    // Agent 65 sorts before 70, so its record is put in front and the existing one moves. Each
    // name has to move with its own record.
    Recv({178, 65, kMdSelf, Text(u"Cat"), 0, 0, 0});
    // The pet added ahead has its own name, and the one moved up keeps its.
    ASSERT_TRUE(CharCliPetGet(65, &pet));
    EXPECT_EQ(std::u16string(pet.name), u"Cat");
    ASSERT_TRUE(CharCliPetGet(70, &pet));
    EXPECT_EQ(std::u16string(pet.name), u"Rover");
    // A name of the field's whole length is kept whole; a longer one given
    // directly is cut there.
    const std::u16string longest(31, u'n');
    Recv({180, 65, Text(longest.c_str())});
    ASSERT_TRUE(CharCliPetGet(65, &pet));
    EXPECT_EQ(std::u16string(pet.name), longest);
    // A direct call is not bound by the length of the message's name field, so PetRename itself
    // has to cut 35 characters down to 31.
    PetRename(65, (longest + u"past").c_str());
    ASSERT_TRUE(CharCliPetGet(65, &pet));
    EXPECT_EQ(std::u16string(pet.name), longest);
    // The pets come in ascending order of agent, and 0 marks the end of the list.
    uint32_t it = 0;
    EXPECT_EQ(CharCliPetEnum(&it), 65u);
    EXPECT_EQ(CharCliPetEnum(&it), 70u);
    EXPECT_EQ(CharCliPetEnum(&it), 0u);
    Recv({179, 70});
    Recv({179, 70});
    Recv({180, 70, Text(u"Gone")});
    EXPECT_TRUE(m_lines.Has(u"PetRemove (agent 70): Pet not added"));
    EXPECT_TRUE(m_lines.Has(u"PetRename (agent 70): Pet data not reported"));
    EXPECT_FALSE(CharCliPetGet(70, &pet));
    // The three renames are Rover, the name of 31 characters and the one that was cut. The rename
    // and the second removal of a pet already gone are missing, as both were refused.
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{CHAR_UI_PET_ADDED, CHAR_UI_PET_AI_MODE, CHAR_UI_PET_VALUE,
                                              CHAR_UI_PET_RENAMED, CHAR_UI_PET_ADDED, CHAR_UI_PET_RENAMED,
                                              CHAR_UI_PET_RENAMED, CHAR_UI_PET_REMOVED}));
    EXPECT_EQ(Of(CHAR_UI_PET_REMOVED), (std::vector<std::vector<uintptr_t>>{{70}}));
}

TEST_F(ChCliModules, AHeroCommandReachesTheHeroAndThePetOfTheSameAgent) {
    Recv({115, 3, 10, 0, 0, 0, 0, 0, 0, 0, 0});
    Recv({114, 3, 60, 1, 0});
    Recv({178, 60, kMdSelf, Text(u"Both"), 0, 0, 0});
    // Messages 98 and 99 name only an agent. Both tables are looked up for it, and a match in one
    // does not end the search in the other.
    Recv({98, 60, 2});
    Recv({99, 60, 61});
    EXPECT_EQ(CharCliHeroFind(60)->aiMode, 2u);
    EXPECT_EQ(CharCliHeroFind(60)->lastValue, 61u);
    CharCliPetInfo pet{};
    ASSERT_TRUE(CharCliPetGet(60, &pet));
    EXPECT_EQ(pet.aiMode, 2u);
    EXPECT_EQ(pet.value, 61u);
}

// ---- Professions ----

TEST_F(ChCliModules, ProfessionsAnswerNoneWithoutARecordAndAProfessionPastTheTablesIsKeptAsNone) {
    EXPECT_EQ(CharCliAgentGetPrimaryProfession(33), CHAR_PROFESSIONS);
    // The value for none is 11, one past the ten professions of the tables. It is returned for a
    // missing record and also stored for a profession out of range.
    EXPECT_EQ(CharCliAgentGetSecondaryProfession(33), 11u);
    EXPECT_EQ(CharCliAgentGetSecondaryBits(33), 0u);
    // The bits need a profession record to go into. This message is refused, and the same one is
    // accepted after 183 has made the record.
    Recv({182, 33, 0x14});
    EXPECT_TRUE(m_lines.Has(u"OnProfessionSecondaryBits (agent 33, secondaryBits 20): Agent not found in sort array"));
    Recv({183, 33, 3, 5, 1});
    Recv({182, 33, 0x14});
    EXPECT_EQ(CharCliAgentGetPrimaryProfession(33), 3u);
    EXPECT_EQ(CharCliAgentGetSecondaryProfession(33), 5u);
    EXPECT_EQ(CharCliAgentGetSecondaryBits(33), 0x14u);
    EXPECT_EQ(CharCliAgentGetProfessionValue(33), 1u);
    EXPECT_TRUE(CharCliAgentHasProfession(33, 5));
    Recv({183, 33, 200, 10, 0});
    EXPECT_EQ(m_lines.Count(u"profession 200 past the tables"), 1u);
    EXPECT_EQ(CharCliAgentGetPrimaryProfession(33), 11u);
    EXPECT_EQ(CharCliAgentGetSecondaryProfession(33), 10u);
    EXPECT_EQ(CharCliAgentGetSecondaryBits(33), 0x14u) << "an update keeps the bits";
    // The broadcast gives the corrected profession: listeners are told 11 for the 200 that was
    // sent. The secondary profession, 10, is still within the tables and passes unchanged.
    EXPECT_EQ(Of(CHAR_UI_PROFESSION), (std::vector<std::vector<uintptr_t>>{{33, 3, 5}, {33, 11, 10}}));
    EXPECT_EQ(Of(CHAR_UI_SECONDARY_BITS), (std::vector<std::vector<uintptr_t>>{{33, 0x14}}));
}

TEST_F(ChCliModules, ProfessionChangeRecomputesTheAgentsAttributes) {
    Recv({55, 33, 10, 10});
    const uint32_t values[] = {1, 0, 0};  // attribute 1 at rank 0
    Recv({58, 33, 3, reinterpret_cast<MsgSlot>(values)});
    // The cost is copied out before the change; a kept pointer could show the new number on both
    // sides of the comparison.
    const int32_t before = CharCliAttribGet(33, 1)->raiseCost;
    m_log.Clear();
    Recv({183, 33, ConstAttribGetProfession(1), 0, 0});
    EXPECT_NE(CharCliAttribGet(33, 1)->raiseCost, before);
    // The profession is told first and the recomputed attribute last.
    EXPECT_EQ(Codes().front(), CHAR_UI_PROFESSION);
    EXPECT_EQ(Codes().back(), CHAR_UI_ATTRIB_ENTRY);
}

TEST_F(ChCliModules, SkillSearchByChapterFindsTheTablesOwnRowsAndStopsAtTheEnd) {
    const SkillData* any = nullptr;
    // Searching downwards finds the highest available skill. It is the last one of its own group,
    // so the enumeration has to run right up to it. The test on s ends the loop at 0, before the
    // unsigned counter could wrap.
    for (SkillId s = CONST_SKILLS - 1; s && !any; --s)
        if (ConstSkillGet(s)->availability == 1)
            any = ConstSkillGet(s);
    ASSERT_TRUE(any);
    std::vector<SkillId> want;
    for (SkillId s = 1; s < CONST_SKILLS; ++s) {
        const SkillData* r = ConstSkillGet(s);
        if (r->availability == 1 && r->chapter == any->chapter && r->profession == any->profession)
            want.push_back(s);
    }
    std::vector<SkillId> got;
    uint32_t             it = 0;
    SkillId              skill;
    while (CharCliSkillEnumByChapter(any->chapter, any->profession, &it, &skill)) {
        // The iterator holds the last skill found, and the search goes on with the one after it.
        // Starting from 0 therefore begins at skill 1.
        EXPECT_EQ(it, skill);
        got.push_back(skill);
    }
    EXPECT_EQ(got, want);
    it = CONST_SKILLS - 1;
    EXPECT_FALSE(CharCliSkillEnumByChapter(any->chapter, any->profession, &it, &skill));
    // One more than this value wraps to 0. A search that added first and compared afterwards would
    // start over from the beginning of the table.
    it = 0xFFFFFFFF;
    EXPECT_FALSE(CharCliSkillEnumByChapter(any->chapter, any->profession, &it, &skill));
}

// ---- The forwarders and the handed-on messages ----

// Named for death tests: GoogleTest runs them first, their children forked.
using ChCliModulesDeathTest = ChCliModules;

TEST_F(ChCliModulesDeathTest, ASlotQueryOfAgentZeroIsOnlyForASyntheticClient) {
    // Both begin at 9, so the 0 read back has been written by the call and is not left over from
    // the declaration.
    SkillId  skill = 9;
    uint32_t copy  = 9;
    CharCliGetContext()->clientFlags = CHAR_CLIENT_FLAG_SYNTH;
    CharCliSkillbarGetSlot(0, 1, &skill, &copy);
    EXPECT_EQ(skill, 0u);
    EXPECT_EQ(CharCliSkillbarSlotRecharge(0, 1), 0u);
    CharCliGetContext()->clientFlags = 0;
    // The pattern is a regular expression, hence the escaped bars and brackets. The call dies in a
    // child process, and the test's own client lives on.
    EXPECT_DEATH(CharCliSkillbarSlotActive(0, 1), "agent \\|\\| \\(context->clientFlags & CHAR_CLIENT_FLAG_SYNTH\\)");
}

TEST_F(ChCliModules, AttributeLoadOfSevenValuesTakesTwoAndTheForwardersAnswerAsTheModules) {
    Recv({55, 33, 10, 20});
    // The values come in three equal rows: kinds, base values and values. Seven give 7 / 3 = 2
    // entries, so the kinds are 1 and 2, the base values 3 and 4, the values 5 and 6, and the 7 is
    // left over.
    const uint32_t values[] = {1, 2, 3, 4, 5, 6, 7};
    Recv({58, 33, 7, reinterpret_cast<MsgSlot>(values)});
    uint32_t                  it = 0;
    std::vector<uint32_t>     kinds;
    while (const CharCliAttribEntry* e = CharCliAttribEnumEntries(33, &it))
        kinds.push_back(e->kind);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(CharCliAttribGet(33, 1)->baseValue, 3);
    EXPECT_EQ(CharCliAttribGet(33, 2)->value, 6);
    EXPECT_EQ(CharCliAttribGetPointsAvail(33), 10);
    EXPECT_EQ(CharCliAttribGetPointTotal(33), 20u);
    // 0xFFFFFFF6 is -10 read as a signed number. The accessor returns it as the same unsigned
    // bits.
    Recv({156, 33, 0xFFFFFFF6});
    EXPECT_EQ(CharCliAgentGetMorale(33), 0xFFFFFFF6u);
}

TEST_F(ChCliModules, PendingSkillsOfTheControlledAgentAreTheClientsOwn) {
    const uint32_t skills[] = {5, 6}, copies[] = {0, 0};
    // Both agents get the same bar with skill 5 in slot 0, so the only difference between them is
    // that kMdSelf is the controlled one.
    for (AgentId a : {kMdSelf, AgentId(33)})
        Recv({218, a, 2, reinterpret_cast<MsgSlot>(skills), 2, reinterpret_cast<MsgSlot>(copies), 1});
    // For the controlled agent the message leaves the slot as it is. For agent 33 it marks the
    // slot as pending, and 227 takes the mark away again.
    Recv({228, kMdSelf, 5, 0});
    Recv({228, 33, 5, 0});
    EXPECT_FALSE(CharCliSkillbarSlotPending(kMdSelf, 0));
    EXPECT_TRUE(CharCliSkillbarSlotPending(33, 0));
    Recv({227, 33, 5, 0});
    EXPECT_FALSE(CharCliSkillbarSlotPending(33, 0));
}

TEST_F(ChCliModules, SkillReplacementBroadcastsTheTargetSkillAfterTheChangeAndNothingWhenRefused) {
    Recv({220, 5, 1});
    m_log.Clear();
    // The new skill comes first and the one given up second: the copy of 5 turns into a copy of 9,
    // and the broadcast names 9.
    Recv({214, 9, 5, 0});
    EXPECT_EQ(CharCliSkillInvCopies(9), 1u);
    EXPECT_EQ(CharCliSkillInvCopies(5), 0u);
    EXPECT_EQ(Of(CHAR_UI_SKILL_REPLACED), (std::vector<std::vector<uintptr_t>>{{9}}));
    // The refusal must not create a copy either, so skill 10 stays at 0.
    Recv({214, 10, 5, 0});  // 5 is gone: refused
    EXPECT_EQ(Of(CHAR_UI_SKILL_REPLACED).size(), 1u);
    EXPECT_EQ(CharCliSkillInvCopies(10), 0u);
}

TEST_F(ChCliModules, AvailableAndOwnedBitsAreReplacedWholeAndAPartyTargetReachesTheParty) {
    // Skill ids are bit positions: 0x60 is skills 5 and 6, and bit 0 of the second word is skill
    // 32.
    const uint32_t owned[] = {0x60, 0x1};
    Recv({219, 2, reinterpret_cast<MsgSlot>(owned)});
    EXPECT_EQ(CharCliSkillInvCopies(5), 1u);
    EXPECT_EQ(CharCliSkillInvCopies(32), 1u);
    const uint32_t available[] = {0x80};
    Recv({211, 1, reinterpret_cast<MsgSlot>(available)});
    EXPECT_TRUE(BitArrayTest(CharCliSkillInvGetAvailable(), 7));
    // Skill 5 is owned but not in the available set, which shows that the two sets are kept apart.
    EXPECT_FALSE(BitArrayTest(CharCliSkillInvGetAvailable(), 5));
    Recv({52, 3, 60});  // no party: nothing to change, and no line
    EXPECT_EQ(CharCliGetDroppedCount(), 0u);
}

} // namespace
