// The creation state: the appearance word's fields, the random appearance,
// the picker's stored values, the chapter and profession rules, and the
// debounce and throttle of the server requests on a clock of the test's own,
// with the requests taken as the message layer packs them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Engine/Sound/Sound.h"
#include "support/UiMsgLog.h"

namespace {

// The test's own time in milliseconds. SetUp starts it at 100000, and it moves only when a test or
// Advance adds to it, so the waits can be checked to the millisecond.
uint32_t g_crNow;
// Requests in the order they were sent, one vector of 32-bit words each. Word 0 is the message id:
// 96 for a chapter and profession request, 132 for a slot colour.
std::vector<std::vector<uint32_t>> g_crSent;

uint32_t CrTestClock() {
    return g_crNow;
}

// Runs a real CrContext on a hand-moved clock and catches its requests in a tap. Nothing answers
// by itself: a test plays the server through AnswerProfession or CrItemPlaced, and until then a
// request stays unanswered.
class CrContextTest : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        g_crNow = 100000;
        g_crSent.clear();
        CrContextSetClockForTest(CrTestClock);
        // The tap copies the message into the global list, so the words can still be read after
        // the sender's buffer is gone.
        GcGameSendSetTapForTest([](const void* msg, uint32_t bytes) {
            // Rounds the byte count up to whole words, so 10 bytes take 3 words. The vector starts
            // zeroed, which leaves the unused bytes of the last word at 0.
            std::vector<uint32_t> words((bytes + 3) / 4);
            std::memcpy(words.data(), msg, bytes);
            g_crSent.push_back(words);
        });
        // The log has to exist before the context is created and given its mode, because
        // ConstructionAndModes counts a state message sent during this set-up.
        log = std::make_unique<UiMsgLog>(std::initializer_list<UiMsgCode>{
            {CREATE_MSG_READY, 0, 0}, {CREATE_MSG_CHAPTER, 0, 0}, {CREATE_MSG_STATE, 0, 0},
            {CREATE_MSG_PROFESSION, 0, 0}, {CREATE_MSG_FLAGS, 0, 0}});
        c = CrContextCreate(0);
        // Every test starts as a PvM character; the PvP tests switch over with CrSetPvpMode
        // afterwards.
        CrSetPvmMode(c);
    }
    void TearDown() override {
        // The context goes first, while the log, the tap, the clock and the property context it
        // was created under are still in place. The hooks are then reset to null so that none of
        // them outlives the test.
        CrContextDestroy(c);
        log.reset();
        GcGameSendSetTapForTest(nullptr);
        CrContextSetClockForTest(nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        PrefFixture::TearDown();
    }
    // {id, first field, second field} of each request sent so far, then forgotten.
    std::vector<std::vector<uint32_t>> Take() {
        // Requests are cut or padded to three words, with 0 for a field the message doesn't have,
        // so tests can compare whole triples. Emptying the list means the next call reports only
        // what was sent since this one.
        std::vector<std::vector<uint32_t>> out;
        for (const auto& w : g_crSent)
            out.push_back({w[0], w.size() > 1 ? w[1] : 0, w.size() > 2 ? w[2] : 0});
        g_crSent.clear();
        return out;
    }
    static std::vector<uint32_t> Ids(const std::vector<std::vector<uint32_t>>& sent) {
        std::vector<uint32_t> ids;
        for (const auto& s : sent)
            ids.push_back(s[0]);
        return ids;
    }
    // The server's answer to a profession request: the profession, then the
    // colour answers as items changed in place.
    void AnswerProfession(uint32_t profession) { CrProfessionReported(c, profession); }
    // The clock moves before the tick, so the tick already sees the new time. Advance(0) ticks
    // without letting time pass; adding to g_crNow directly lets time pass without a tick.
    void Advance(uint32_t ms) {
        g_crNow += ms;
        CrTick(c);
    }

    PropContext*              m_context = nullptr;
    std::unique_ptr<UiMsgLog> log;
    CrContext*                c = nullptr;
};

TEST(CrContextTables, EveryPropertyPacksToItsBitsAndUnpacksUnsigned) {
    // Bits from the appearance word's layout: face 15-19, hair colour 10-14,
    // hair style 24-29, profession 20-23, set 30-31, body scale 1-4, sex 0, skin 5-9.
    const struct {
        uint32_t property, value, word, unpacked;
    } cases[] = {
        {CHAR_APPEARANCE_FACE, 31, 31u << 15, 31},
        {CHAR_APPEARANCE_FACE, 33, 1u << 15, 1},  // masked to 5 bits
        {CHAR_APPEARANCE_HAIR_COLOR, 17, 17u << 10, 17},
        {CHAR_APPEARANCE_HAIR, 63, 63u << 24, 63},
        {CHAR_APPEARANCE_PROFESSION, 10, 10u << 20, 10},
        {CHAR_APPEARANCE_CHAPTER, 2, 2u << 30, 2},
        {CHAR_APPEARANCE_HEIGHT, uint32_t(-1), 15u << 1, 15},
        {CHAR_APPEARANCE_HEIGHT, uint32_t(-8), 8u << 1, 8},
        {CHAR_APPEARANCE_HEIGHT, 7, 7u << 1, 7},
        {CHAR_APPEARANCE_SEX, 1, 1, 1},
        {CHAR_APPEARANCE_SKIN_COLOR, 9, 9u << 5, 9},
    };
    // Each row is checked both ways. Packing keeps only the field's low bits: a body scale of -8
    // is 0xFFFFFFF8, its low four bits are 8, and unpacking gives 8 back rather than -8.
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "property " << k.property << " value " << int32_t(k.value));
        EXPECT_EQ(CharCliAppearancePack(k.property, k.value), k.word);
        EXPECT_EQ(CharCliAppearanceUnpack(k.property, k.word), k.unpacked);
    }
    // Every other field set around it changes nothing.
    const uint32_t ones[CHAR_APPEARANCES] = {31, 31, 63, 15, 3, 15, 1, 31};
    // The list is indexed by property number, so it must follow the order of the property
    // constants. Each entry is the field's largest value; the widths 5, 5, 6, 4, 2, 4, 1 and 5 add
    // up to all 32 bits of the word.
    for (uint32_t p = 0; p < CHAR_APPEARANCES; ++p)
        EXPECT_EQ(CharCliAppearanceUnpack(p, 0xFFFFFFFFu), ones[p]) << p;
    // Readers extend the body scale's sign themselves.
    const struct {
        uint32_t bits;
        int32_t  scale;
    } scales[] = {{0, 0}, {7, 7}, {8, -8}, {15, -1}, {9, -7}};
    // The four bits are two's complement: 0 to 7 stand for themselves and 8 to 15 mean the value
    // minus 16, so 9 is -7.
    for (const auto& s : scales)
        EXPECT_EQ(CrBodyScaleSigned(s.bits), s.scale) << s.bits;
}

TEST(CrContextTables, RandomAppearanceFollowsTheDrawOrder) {
    // As the expected word below shows, the counts are for face, hair style, hair colour and skin
    // colour, in the order they are drawn.
    const CrChoiceCounts counts{9, 10, 8, 7};
    for (uint32_t seed : {1u, 77u, 0xDEADBEEFu}) {
        RandomSeed(seed, seed * 31 + 7);
        const uint32_t word = CrRandomAppearance(0, 1, 4, counts);
        // Seeding again with the same pair replays the numbers the call above drew. The test takes
        // five of them, so an added, dropped or reordered draw in CrRandomAppearance shows up as a
        // different word.
        RandomSeed(seed, seed * 31 + 7);
        uint32_t d[5];
        for (uint32_t& v : d)
            v = RandomU32();
        // Set 0 stores the picker index itself.
        const uint32_t want = (d[0] % 9) << 15 | (d[1] % 10) << 24 | (d[2] % 8) << 10 | (d[3] % 7) << 5 |
                              ((d[4] & 15) ^ 8) << 1 | 4u << 20 | 0u << 30 | 1u;
        EXPECT_EQ(word, want) << seed;
        // Flipping bit 3 of the draw is the same as subtracting 8 once the sign is extended: a
        // draw of 0 is stored as 8 and reads as -8, and a draw of 15 is stored as 7 and reads as
        // 7.
        const int32_t scale = CrBodyScaleSigned(CharCliAppearanceUnpack(CHAR_APPEARANCE_HEIGHT, word));
        EXPECT_EQ(scale, int32_t(d[4] & 15) - 8);
    }
    // Each row has a single zero count, in a different place, so every one of the four has to be
    // checked before it is used as a divisor.
    const CrChoiceCounts zero[] = {{0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 0}};
    for (const CrChoiceCounts& n : zero) {
        RandomSeed(5, 6);
        EXPECT_EQ(CrRandomAppearance(1, 0, 2, n), 0u);
        // If the call drew nothing, this is the first number after the seed, the same one a fresh
        // seeding gives below.
        const uint32_t next = RandomU32();
        RandomSeed(5, 6);
        EXPECT_EQ(next, RandomU32()) << "no draw for an empty combination";
    }
}

TEST(CrContextTables, PickerIndexesAndStoredValues) {
    // Face counts of profession 1, sex 0: 9 in set 0, 7 in set 1, 8 in set 2.
    EXPECT_EQ(CrPickerToStored(CHAR_APPEARANCE_FACE, 2, 0, 0, 1), 2u);
    // Stored faces run on through the sets, so the counts of the earlier sets are added: index 2
    // is 9 + 2 = 11 in set 1 and 9 + 7 + 2 = 18 in set 2.
    EXPECT_EQ(CrPickerToStored(CHAR_APPEARANCE_FACE, 2, 1, 0, 1), 11u);
    EXPECT_EQ(CrPickerToStored(CHAR_APPEARANCE_FACE, 2, 2, 0, 1), 18u);
    // Read back in set 2, a stored face has the counts of the sets before its own taken off: 15
    // lies in set 1 and gives 15 - 9 = 6, and 23 gives 23 - 16 = 7. The three sets hold 24 faces,
    // so 24 lies past them and comes back unchanged.
    const struct {
        uint32_t stored, picker;
    } faces[] = {{3, 3}, {9, 0}, {15, 6}, {16, 0}, {23, 7}, {24, 24}};
    for (const auto& f : faces)
        EXPECT_EQ(CrStoredToPicker(CHAR_APPEARANCE_FACE, f.stored, 2, 0, 1), f.picker) << f.stored;
    // Hair colour of profession 1 in set 1 is listed as 5, 2, 0, 6, 3, 1, 4, 7.
    EXPECT_EQ(CrPickerToStored(CHAR_APPEARANCE_HAIR_COLOR, 0, 1, 0, 1), 5u);
    EXPECT_EQ(CrPickerToStored(CHAR_APPEARANCE_HAIR_COLOR, 3, 1, 0, 1), 6u);
    EXPECT_EQ(CrStoredToPicker(CHAR_APPEARANCE_HAIR_COLOR, 6, 1, 0, 1), 3u);
    EXPECT_EQ(CrStoredToPicker(CHAR_APPEARANCE_HAIR_COLOR, 30, 1, 0, 1), 30u) << "no index: the value itself";
    EXPECT_EQ(CrPickerToStored(CHAR_APPEARANCE_HEIGHT, 12, 2, 1, 3), 12u);
    // Tables: slots, colours and themes.
    const uint32_t equip[] = {4, 2, 3, 6, 5, 0, 1, 9, 9};
    // Only the first seven slots have an equipment slot of their own; 7 and 8 both give 9. That is
    // why a chapter change sends seven colours.
    for (uint32_t s = 0; s < 9; ++s)
        EXPECT_EQ(CrSlotEquipSlot(s), equip[s]);
    const uint32_t colors[] = {9, 2, 3, 4, 5, 6, 7, 8, 14};
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(CrColorOfIndex(i), colors[i]);
    EXPECT_EQ(CrProfessionTheme(1), 0xBD8403A2u);
    EXPECT_EQ(CrProfessionTheme(10), 0xBEC4444Du);
    EXPECT_EQ(CrProfessionTheme(11), 0u);
}

TEST_F(CrContextTest, ConstructionAndModes) {
    EXPECT_EQ(c->state, uint32_t(CREATE_STATE_CHAPTER));
    EXPECT_EQ(log->Of(CREATE_MSG_STATE).size(), 1u);
    EXPECT_EQ(c->profession, 1u);
    EXPECT_EQ(c->chapter, 0u);
    EXPECT_EQ(PrefGetFlag(CR_PREF_FLAG_CREATING), 1u);
    EXPECT_EQ(PrefGetFlag(CR_PREF_FLAG_PVP), 0u);
    for (uint32_t s = 1; s < CR_SLOTS; ++s)
        EXPECT_EQ(c->slotColor[s].color, c->slotColor[0].color) << "one colour for all slots";
    // Only the range of the starting colour is fixed, so the tests below look at a slot's current
    // colour before picking a different one.
    EXPECT_GE(c->slotColor[0].color, 2u);
    EXPECT_LE(c->slotColor[0].color, 9u);
    EXPECT_FALSE(CrIsReady(*c)) << "no name yet";

    // The options are turned on first, so that the check after CrSetPvpMode shows the mode change
    // taking them away.
    CrSetOptions(c, CREATE_OPTION_MODE_0 | CREATE_OPTION_MODE_1 | CREATE_OPTION_MODE_2);
    CrSetPvpMode(c);
    EXPECT_TRUE(CrIsPvp(*c));
    EXPECT_FALSE(CrTestOptions(*c, CREATE_OPTION_MODE_0 | CREATE_OPTION_MODE_1 | CREATE_OPTION_MODE_2));
    EXPECT_EQ(PrefGetFlag(CR_PREF_FLAG_PVP), 1u);
    EXPECT_EQ(log->Of(CREATE_MSG_STATE).size(), 1u) << "the state moves only from its initial value";
}

TEST_F(CrContextTest, ChapterChangesRequestProfessionOneUnlessTheChapterIntroducedIt) {
    // Professions 1 to 6 always fall back to 1. 7 and 8 are kept only for chapter 2, and 9 and 10
    // only for chapter 3, so 7 asks for 7 in chapter 2 but for 1 in chapter 3.
    const struct {
        uint32_t profession, chapter, requested;
    } cases[] = {
        {3, 1, 1}, {3, 3, 1}, {1, 2, 1}, {7, 2, 7}, {7, 3, 1}, {9, 3, 9}, {10, 3, 10}, {9, 2, 1}, {8, 2, 8},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "profession " << k.profession << " chapter " << k.chapter);
        // Written straight into the context, which sets the starting point without sending a
        // request of its own.
        c->profession = k.profession;
        CrSetChapter(c, k.chapter);
        const auto sent = Take();
        ASSERT_GE(sent.size(), 1u);
        EXPECT_EQ(sent[0], (std::vector<uint32_t>{96, k.chapter, k.requested}));
        // Then the colour of every slot that maps to an equipment slot.
        ASSERT_EQ(sent.size(), 8u);
        for (uint32_t s = 0; s < 7; ++s)
            EXPECT_EQ(sent[1 + s], (std::vector<uint32_t>{132, CrSlotEquipSlot(s), c->slotColor[s].color}));
        EXPECT_TRUE(c->m_netRequestPending);
        // Answers the request so that the next row doesn't start with one in flight.
        AnswerProfession(k.requested);
    }
    // Back to chapter 1, where CREATE_OPTION_MODE_2 belongs, with the request taken and answered
    // before the option is set.
    CrSetChapter(c, 1);
    Take();
    AnswerProfession(1);
    CrSetOptions(c, CREATE_OPTION_MODE_2);
    CrSetChapter(c, 2);
    EXPECT_FALSE(CrTestOptions(*c, CREATE_OPTION_MODE_2)) << "the chapter-1 option goes with the chapter";
    // The word's chapter field holds the appearance set, not the chapter number: chapter 2 uses
    // set 1.
    EXPECT_EQ(c->appearanceSet, 1u);
    EXPECT_EQ(CrGetProperty(*c, CHAR_APPEARANCE_CHAPTER), 1u);

    // The professions offered in each chapter.
    const struct {
        uint32_t              chapter;
        std::vector<uint32_t> offered;
    } offers[] = {{1, {1, 2, 3, 4, 5, 6}}, {2, {1, 2, 3, 4, 5, 6, 7, 8}}, {3, {1, 2, 3, 4, 5, 6, 9, 10}}};
    for (const auto& o : offers) {
        c->chapter = o.chapter;
        uint32_t out[10];
        const uint32_t n = CharCreateOfferedProfessions(*c, out);
        EXPECT_EQ(std::vector<uint32_t>(out, out + n), o.offered) << o.chapter;
    }
}

TEST_F(CrContextTest, QuickProfessionChoicesSendTheLastOneAfterTheAnswer) {
    // This request is left unanswered on purpose; it is what holds back the choices below.
    CrSetChapter(c, 2);
    ASSERT_EQ(Take().size(), 8u);
    // Choices while the chapter's request is unanswered, 20 ms apart.
    for (uint32_t p : {2u, 5u, 7u}) {
        g_crNow += 20;
        CrRequestProfession(c, p);
        CrTick(c);
    }
    EXPECT_TRUE(Take().empty()) << "one request in flight";
    EXPECT_FALSE(CrIsReady(*c));
    g_crNow += 200;
    // Answers the chapter's request, which asked for profession 1. The waiting choice of 7 has to
    // survive this answer.
    AnswerProfession(1);
    const uint32_t answered = g_crNow;
    // The last choice's time was long ago: the next tick sends it.
    Advance(0);
    auto sent = Take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], (std::vector<uint32_t>{96, 2, 7}));
    EXPECT_GE(g_crNow, answered);
    AnswerProfession(7);
    EXPECT_EQ(c->profession, 7u);

    // Choices 10 ms apart while nothing is in flight: one message 50 ms after the last.
    g_crNow += 1000;
    CrRequestProfession(c, 3);  // long after the last: sent at once
    EXPECT_EQ(Ids(Take()).front(), 96u);
    AnswerProfession(3);
    // Each choice replaces the one before and starts the 50 ms again: with choices 10, 20 and 30
    // ms after the send, only 6 goes out, at 80 ms.
    for (uint32_t p : {4u, 5u, 6u}) {
        Advance(10);
        CrRequestProfession(c, p);
    }
    const uint32_t last = g_crNow;
    while (g_crNow - last < 49) {
        Advance(1);
        ASSERT_TRUE(Take().empty()) << "at " << g_crNow - last << " ms";
    }
    Advance(1);
    sent = Take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], (std::vector<uint32_t>{96, 2, 6}));
    EXPECT_EQ(g_crNow - last, 50u);
}

TEST_F(CrContextTest, FiveColourChangesInHalfASecondSendOneMessagePerSlot) {
    CrSetNameValid(c, true);
    EXPECT_TRUE(CrIsReady(*c));
    const size_t readyBefore = log->Of(CREATE_MSG_READY).size();
    // The slots need item ids because CrItemPlaced is given an item, not a slot, and the answer
    // has to be matched to the slot that holds it.
    c->slotItem[0] = 501;  // the starter outfit's head and torso
    c->slotItem[1] = 502;
    c->slotItem[2] = 503;
    g_crNow += 1000;
    // A change long after the last send goes at once.
    CrSetSlotColor(c, 2, c->slotColor[2].color == 2 ? 3 : 2);
    ASSERT_EQ(Ids(Take()), (std::vector<uint32_t>{132}));
    CrItemPlaced(c, 503);  // answered
    // Five changes of two slots within half a second.
    const struct {
        uint32_t slot, color;
    } changes[] = {{0, 2}, {1, 3}, {0, 4}, {1, 5}, {0, 6}};
    uint32_t lastChange = 0;
    // The changes fall 100 to 500 ms after the last send. A slot keeps only its newest waiting
    // colour, so the head goes through 2, 4 and 6 and ends on 6, and the torso ends on 5.
    for (const auto& k : changes) {
        Advance(100);
        CrSetSlotColor(c, k.slot, k.color);
        lastChange = g_crNow;
        EXPECT_FALSE(CrIsReady(*c)) << "a deferred slot holds readiness";
    }
    std::vector<std::vector<uint32_t>> sends;
    std::vector<uint32_t>              times;
    // Two seconds in 10 ms steps leave room for both sends, which come at least 500 ms apart.
    for (uint32_t t = 0; t < 2000; t += 10) {
        Advance(10);
        for (const auto& s : Take()) {
            sends.push_back(s);
            times.push_back(g_crNow);
            // The message names the equipment slot: 4 is the head and 2 the torso, as
            // CrSlotEquipSlot maps slots 0 and 1. Answering at once leaves the spacing between the
            // sends to the throttle alone.
            CrItemPlaced(c, s[1] == 4 ? 501 : 502);
        }
    }
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0], (std::vector<uint32_t>{132, 4, 6})) << "the head's last colour";
    EXPECT_EQ(sends[1], (std::vector<uint32_t>{132, 2, 5})) << "the torso's last colour";
    EXPECT_GE(times[0] - lastChange, 500u);
    EXPECT_GE(times[1] - times[0], 500u);
    EXPECT_TRUE(CrIsReady(*c));
    EXPECT_GE(log->Of(CREATE_MSG_READY).size(), readyBefore + 2) << "not ready, then ready again";
}

TEST_F(CrContextTest, APvpCharactersEmptySlotIsNeverSent) {
    CrSetPvpMode(c);
    CrSetNameValid(c, true);
    g_crNow += 1000;
    // Slot 3 changes twice and slot 4 once, each time to a different colour and 600 ms apart, so
    // neither an unchanged colour nor the throttle can explain the silence.
    for (uint32_t slot : {3u, 3u, 4u}) {
        CrSetSlotColor(c, slot, c->slotColor[slot].color == 5 ? 6 : 5);
        Advance(600);
    }
    for (uint32_t t = 0; t < 20; ++t)
        Advance(100);
    EXPECT_TRUE(Take().empty());
    // A colour that is never sent must not stay deferred either, since a deferred slot would keep
    // the character from being ready.
    EXPECT_FALSE(CrIsSlotDeferred(*c, 3));
    EXPECT_TRUE(CrIsReady(*c));
}

// A PvM character's colour for a slot that holds no piece is sent, but no
// piece changes to answer it: nothing is awaited, so the next colour goes
// out after its wait and readiness (Create) comes back.
TEST_F(CrContextTest, AColourForAnEmptySlotAwaitsNoAnswer) {
    CrSetNameValid(c, true);
    c->slotItem[1] = 502;
    g_crNow += 1000;
    // The test rests on slot 3 holding no item, while slot 1 was given one above.
    ASSERT_EQ(c->slotItem[3], 0u);
    CrSetSlotColor(c, 3, c->slotColor[3].color == 5 ? 6 : 5);
    ASSERT_EQ(Ids(Take()), (std::vector<uint32_t>{132}));
    EXPECT_FALSE(CrIsSlotAwaiting(*c, 3));
    EXPECT_TRUE(CrIsReady(*c)) << "no answer to wait for";
    // Comes right after the send for slot 3, so it has to wait; the second of ticks below gives it
    // time to go out.
    CrSetSlotColor(c, 1, c->slotColor[1].color == 5 ? 6 : 5);
    for (uint32_t t = 0; t < 10; ++t)
        Advance(100);
    const auto sent = Take();
    ASSERT_EQ(sent.size(), 1u) << "the torso's colour after the empty slot's";
    EXPECT_EQ(sent[0][1], CrSlotEquipSlot(1));
    // The torso does hold a piece, so its colour is awaited until CrItemPlaced reports that item.
    EXPECT_TRUE(CrIsSlotAwaiting(*c, 1));
    CrItemPlaced(c, 502);
    EXPECT_TRUE(CrIsReady(*c));
}

TEST_F(CrContextTest, ProfessionMusicPlaysInTheProfessionState) {
    CrSetState(c, CREATE_STATE_PROFESSION);
    EXPECT_EQ(uint32_t(SoundGetParam(SND_PARAM_MUSIC_EVENT)), CR_MUSIC_EVENT);
    EXPECT_EQ(uint32_t(SoundGetParam(SND_PARAM_MUSIC_EVENT_ARG)), CrProfessionTheme(1));
    // A profession reported while the profession state is active changes the theme at once,
    // without entering the state again.
    CrProfessionReported(c, 9);
    EXPECT_EQ(uint32_t(SoundGetParam(SND_PARAM_MUSIC_EVENT_ARG)), 0xBD6A64DCu);
    // Leaving the state keeps the last theme: the report of profession 2 that follows must leave
    // profession 9's value in place.
    CrSetState(c, CREATE_STATE_SEX);
    CrProfessionReported(c, 2);
    EXPECT_EQ(uint32_t(SoundGetParam(SND_PARAM_MUSIC_EVENT_ARG)), 0xBD6A64DCu) << "only in the profession state";
}

}  // namespace
