// The skill family's rules over rows of the constant skill table: the stats
// each skill shows and their texts, the progress bar's range and place, the
// badge layout, the capture flourish's fade, and the skill list's eight
// grouping strategies with their group order. Expected texts are built by
// the text module's encoder from the string ids and numbers worked out by
// hand from the rows named.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/CharMsg.h"
#include "Client/Const/ConstAttrib.h"
#include "Client/Const/ConstChapter.h"
#include "Client/Const/ConstTitle.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "Client/Ui/Game/Controls/GmCtlSkill.h"
#include "Client/Ui/Game/GmSk.h"
#include "Engine/Text/TextCoded.h"
#include "Client/Char/Cli/ChCliAttrib.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "support/GameMsgTest.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t N = GM_CTL_SKILL_STAT_TYPES;  // no stat

// Null and empty text both become an empty string, because building a std::u16string from a null
// pointer is undefined. The copy also keeps an expected text intact while later encoder calls are
// made.
std::u16string SkS(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string();
}
std::u16string SkId(uint32_t id) {
    return SkS(TextEncodeString(id));
}
// The number goes in as the first numeric parameter and the closing 0 stands where a further
// parameter tag would. SkNum(4, 9) is thus string 4 carrying the number 9.
std::u16string SkNum(uint32_t id, uint32_t n) {
    return SkS(TextEncodeStringParams(id, TEXT_PARAM_NUM1, n, 0));
}
// A coded text becomes the parameter of another string, to any depth. The inner pointer has to
// stay valid only for the encoding call, since SkS copies the result before the full expression
// ends.
std::u16string SkNest(uint32_t id, const std::u16string& inner) {
    return SkS(TextEncodeStringParams(id, TEXT_PARAM_CODED1, inner.c_str(), 0));
}

// Agent and player ids differ on purpose: code that mixes up the two finds no match and fails the
// test.
constexpr AgentId  kSkAgent  = 40;
constexpr uint32_t kSkPlayer = 7;

// The text module and the character client want a module context.
class GmCtlSkRules : public GameMsgTest {
protected:
    void SetUp() override { OpenProtocol(0x4B, {CharMsgRegisterMessages}); }
    void TearDown() override { CloseProtocol(); }
};


// Each kind of stat has a fixed slot, and a missing one leaves N in its place without moving the
// later ones up. Skill 53 has no cast time, so its slots are {3, N, 6, 7}, not {3, 6, 7, N}.
TEST_F(GmCtlSkRules, StatSlotsOfTableRows) {
    struct {
        SkillId  skill;
        uint32_t slots[4];
        const char* why;
    } cases[] = {
        {0, {N, N, N, N}, "the empty skill shows nothing"},
        {1, {3, 5, 6, N}, "energy 9, 1 s cast, 15 s recharge"},
        {27, {1, 5, 6, N}, "adrenaline 25, 3 s cast"},
        {17, {3, 5, N, N}, "a recharge of 0x7FFFFFFF shows no stat 6"},
        {53, {3, N, 6, 7}, "an upkeep, no cast time"},
        {41, {3, 5, 6, 4}, "a health sacrifice of 8"},
        {13, {3, 5, 6, 9}, "the stat byte 5 under flag bit 0"},
        {4, {N, 5, 6, N}, "the energy table's -1 is no cost"},
        {2173, {3, 5, 6, 7}, "an upkeep and a sacrifice: the upkeep shows"},
    };
    for (const auto& c : cases) {
        // Left uninitialised, so the rule must write all four slots, the empty ones included.
        uint32_t got[4];
        GmCtlSkStatGetSlots(c.skill, got);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(got[i], c.slots[i]) << c.why << ", slot " << i + 1;
    }
    // Every row of the table passes the rule (both costs on one row, or
    // either mend's case, would have stopped the program here).
    for (SkillId s = 0; s < CONST_SKILLS; ++s) {
        uint32_t got[4];
        GmCtlSkStatGetSlots(s, got);
        const SkillData& row = *ConstSkillGet(s);
        // Checked both ways: slot 3 shows stat 6 exactly when the row has a recharge other than 0
        // and 0x7FFFFFFF.
        EXPECT_EQ(got[2] == 6, row.recharge != 0 && row.recharge != 0x7FFFFFFF) << s;
    }
}

// Adrenaline is shown in strikes of 25, so 125 gives 5. Energy goes through a table, so the row's
// index 16 gives 135, while index 9 happens to give 9.
TEST_F(GmCtlSkRules, StatValueAndTooltipTexts) {
    struct {
        SkillId        skill;
        uint32_t       stat;
        std::u16string value;
    } cases[] = {
        {27, 1, SkNum(4, 1)},                    // 25 adrenaline: one strike
        {74, 1, SkNum(4, 5)},                    // 125: five
        {1, 3, SkNum(4, 9)},                     // energy index 9
        {53, 3, SkNum(4, 135)},                  // energy index 16
        {41, 4, SkNest(858, SkNum(4, 8))},       // sacrifice 8
        {1, 2, SkNest(858, SkNum(4, 5))},
        {1, 6, SkNum(4, 15)},
        {53, 7, SkNum(5, 1)},
        {13, 9, SkNum(4, 5)},
        {1, 0, SkId(3)},
        {1, 8, SkId(3)},
    };
    // The text depends on the stat asked for and not on whether the skill's slots show it. Skill 1
    // has no slot for stat 2, yet that stat still has a value text, and stats 0 and 8 fall back to
    // string 3.
    for (const auto& c : cases)
        EXPECT_EQ(SkS(GmCtlSkStatValueText(c.skill, c.stat)), c.value) << c.skill << " stat " << c.stat;
    EXPECT_EQ(SkS(GmCtlSkStatTooltipText(1, 3)), SkNest(907, SkNum(4, 9)));
    // Three levels deep: 8 goes into string 4, that into 858, and the finished value text into the
    // tooltip's string 73188.
    EXPECT_EQ(SkS(GmCtlSkStatTooltipText(41, 4)), SkNest(73188, SkNest(858, SkNum(4, 8))));
    EXPECT_EQ(SkS(GmCtlSkStatTooltipText(13, 9)), SkNest(3, SkNum(4, 5)));
}

// The maximum is the time in milliseconds, with 0 for anything outside 0 to 86400 seconds or not
// finite. The upper end is included, 86400 s giving 86400000, and 0.0001 s gives 1 although it is
// only a tenth of a millisecond.
TEST_F(GmCtlSkRules, ProgressMaximumAndArrangement) {
    const float inf = std::numeric_limits<float>::infinity();
    struct {
        float    seconds;
        uint32_t maximum;
    } maxima[] = {
        {1.5f, 1500}, {0, 0}, {0.0001f, 1}, {2.25f, 2250}, {86400, 86400000},
        // Cast times are the server's: none of these leaves the bar's range.
        {-1, 0}, {86401, 0}, {inf, 0}, {-inf, 0}, {std::nanf(""), 0},
    };
    for (const auto& m : maxima)
        EXPECT_EQ(GmCtlSkProgressMaximum(m.seconds), m.maximum) << m.seconds;

    // Rectangles are written left, bottom, right, top, with y growing upwards. The icon is a
    // square on the frame's shorter side. At 200x40 a bar of 10 is centred at (40 - 10) / 2 = 15,
    // up to 25, while one of 60 is cut to the full 40. The 48x40 frame sits exactly on the 1.2
    // limit and counts as wide. For a square frame the bar lies outside the frame, hence the -10
    // and the 74.
    struct {
        float     w, h, bar;
        bool      lower;
        FrameRect icon, barRect;
    } places[] = {
        // Square: below the icon in the upper half, above the frame in the lower.
        {64, 64, 10, false, {0, 0, 64, 64}, {0, -10, 64, 0}},
        {64, 64, 10, true, {0, 0, 64, 64}, {0, 64, 64, 74}},
        // Wide (w / h >= 1.2): beside the icon, centred, no taller than the frame.
        {200, 40, 10, false, {0, 0, 40, 40}, {40, 15, 200, 25}},
        {200, 40, 60, true, {0, 0, 40, 40}, {40, 0, 200, 40}},
        {48, 40, 8, false, {0, 0, 40, 40}, {40, 16, 48, 24}},
        // Taller than wide: the icon at the top.
        {40, 100, 8, false, {0, 60, 40, 100}, {0, 52, 40, 60}},
    };
    for (const auto& p : places) {
        const GmCtlSkProgressRects r = GmCtlSkProgressArrange(p.w, p.h, p.bar, p.lower);
        // Paired up so that the same four edge checks serve both rectangles; in a failure message
        // part 0 is the icon and part 1 the bar.
        const FrameRect got[2] = {r.icon, r.bar}, want[2] = {p.icon, p.barRect};
        for (int i = 0; i < 2; ++i) {
            EXPECT_FLOAT_EQ(got[i].left, want[i].left) << p.w << "x" << p.h << " part " << i;
            EXPECT_FLOAT_EQ(got[i].bottom, want[i].bottom) << p.w << "x" << p.h << " part " << i;
            EXPECT_FLOAT_EQ(got[i].right, want[i].right) << p.w << "x" << p.h << " part " << i;
            EXPECT_FLOAT_EQ(got[i].top, want[i].top) << p.w << "x" << p.h << " part " << i;
        }
    }
}

// The natural width follows the number of set bits, not their positions: 64 for each badge, or
// when compact 64 for the first and 16 for each further one. 0b101 is two badges, so 128 or 64 +
// 16 = 80.
TEST_F(GmCtlSkRules, BadgeLayout) {
    EXPECT_EQ(GmCtlBadgeListNaturalSize(0b101, false).x, 128);
    EXPECT_EQ(GmCtlBadgeListNaturalSize(0b101, true).x, 80);
    EXPECT_EQ(GmCtlBadgeListNaturalSize(0b111, true).x, 96);
    EXPECT_EQ(GmCtlBadgeListNaturalSize(0b010, false).x, 64);
    EXPECT_EQ(GmCtlBadgeListNaturalSize(0, false).x, 0);
    EXPECT_EQ(GmCtlBadgeListNaturalSize(0b101, false).y, 64);

    // Badges shrink by k, the smallest of 1, width over natural width and height over 64, and the
    // row is centred vertically. Their left edges are 48 * k apart, or 16 * k when compact. In the
    // 100x64 case k is about 0.52: the side 33.3 becomes a whole 33, the step is 48 * 100 / 192 =
    // 25, and the bottom is (64 - 33) / 2 = 15.5, taken from the whole side.
    struct {
        uint32_t mask;
        bool     compact;
        float    w, h;
        float    side, y;
        std::vector<float> lefts;
    } cases[] = {
        {0b101, false, 128, 64, 64, 0, {0, 48}},
        {0b101, true, 80, 64, 64, 0, {0, 16}},
        {0b101, false, 300, 100, 64, 18, {0, 48}},   // never larger than natural
        {0b101, false, 64, 64, 32, 16, {0, 24}},     // half size
        {0b111, true, 48, 64, 32, 16, {0, 8, 16}},
        {0b111, false, 100, 64, 33, 15.5f, {0, 25, 50}},  // k = 100 / 192
        {0, false, 100, 64, 0, 0, {}},
    };
    for (const auto& c : cases) {
        FrameRect      r[CHAR_BADGES];
        const uint32_t n = GmCtlBadgeListArrange(c.mask, c.compact, c.w, c.h, r);
        // Fatal, because the loop below uses n to index lefts, which a larger count would overrun.
        ASSERT_EQ(n, c.lefts.size()) << c.mask;
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_FLOAT_EQ(r[i].left, c.lefts[i]) << c.mask << " badge " << i;
            EXPECT_FLOAT_EQ(r[i].right - r[i].left, c.side) << c.mask;
            EXPECT_FLOAT_EQ(r[i].top - r[i].bottom, c.side) << c.mask;
            EXPECT_FLOAT_EQ(r[i].bottom, c.y) << c.mask;
        }
    }
}

// The grey rises over the first 0.3 s, holds at 255 and falls over the last 0.3 s of 3. Halfway up
// a ramp it is 127.5, cut to 127, and from 3 s on it stays 0.
TEST_F(GmCtlSkRules, CaptureFlourishFadeAndSpin) {
    struct {
        float   elapsed;
        uint8_t grey;
    } fades[] = {
        {0, 0}, {0.15f, 127}, {0.3f, 255}, {1.5f, 255}, {2.7f, 255}, {2.85f, 127}, {3, 0}, {10, 0},
    };
    for (const auto& f : fades)
        EXPECT_EQ(GmCtlSkCaptureGrey(f.elapsed), f.grey) << f.elapsed;
    // Walks the whole plateau in small steps, since a float result a hair below 255 would be cut
    // to 254 and make the flourish flicker.
    for (float e = 0.3f; e <= 2.7f; e += 0.01f)
        EXPECT_EQ(GmCtlSkCaptureGrey(e), 255) << e;

    const float pi = 3.14159265f;
    // Scale and angle run in a straight line from 0 to 3 s and then stop. Group 2 goes from scale
    // 1.5 to 0.75, so at 1.5 s it is at 1.125 and half its quarter turn, pi / 4; at 9 s it is
    // still where it was at 3 s.
    struct {
        uint32_t group;
        float    elapsed, scale, angle;
    } spins[] = {
        {0, 0, 1, 0},          {1, 0, 1, 0},          {2, 0, 1.5f, 0},
        {0, 3, 0.75f, pi},     {1, 3, 0.75f, -0.6f * pi}, {2, 3, 0.75f, pi / 2},
        {0, 1.5f, 0.875f, pi / 2}, {2, 1.5f, 1.125f, pi / 4}, {2, 9, 0.75f, pi / 2},
    };
    for (const auto& s : spins) {
        const GmCtlSkCaptureGroup g = GmCtlSkCaptureGroupAt(s.group, s.elapsed);
        EXPECT_NEAR(g.scale, s.scale, 1e-6) << s.group << " at " << s.elapsed;
        EXPECT_NEAR(g.angle, s.angle, 1e-5) << s.group << " at " << s.elapsed;
    }
}

// ---- Grouping ----

struct GroupCase {
    uint32_t       method;
    SkillId        skill;
    AgentId        agent;
    // The code tells one group from another, and the key puts the groups in order. They often
    // differ: title 5 has code 57 but key 1, a key shared with the other title groups, which are
    // then ordered by their titles.
    uint32_t       code, key;
    std::u16string title;
    const char*    why;
};

TEST_F(GmCtlSkRules, EveryMethodOverTableRows) {
    // Method 4 sorts by the agent's own professions, so they must be set before any case naming
    // the agent runs. With agent 0 there is nothing to compare with, and each profession gets key
    // 4 and a title with its name.
    CharCliProfessionSet(kSkAgent, 2, 8, 0);  // primary 2, secondary 8
    // Codes worked out by hand. Method 0 uses the attribute's number, 51 for neither, and 52 plus
    // the title's number. Method 2 adds strikes to 0x10000 and energy to 0x20000, so energy 135 is
    // 0x20087. Method 6 packs the kind into one word with the type in bits 8 to 15: 14 is 0x0E, 16
    // counted as 10 is 0x0A, and 22 is 0x16 with its profession, 2, in the low byte. Method 7 uses
    // milliseconds.
    const GroupCase cases[] = {
        {0, 3, 0, 10, 0, SkId(ConstAttribGetName(10)), "attribute 10"},
        {0, 37, 0, 5 + 52, 1, SkId(ConstTitleGet(5)->name), "title 5, no attribute"},
        {0, 11, 0, 51, 2, SkId(886), "neither"},
        {0, 1, 0, 4, 0, SkId(ConstAttribGetName(4)), "attribute 4 and title 6: the attribute"},
        {1, 3, 0, 5, 5, SkId(ConstChapterGetAccessName(5)), "chapter 5"},
        {1, 4, 0, 0, 0, SkId(888), "chapter 0"},
        {2, 1, 0, 0x20009, 0x20009, SkNum(58916, 9), "energy 9"},
        {2, 53, 0, 0x20087, 0x20087, SkNum(58916, 135), "energy 135"},
        {2, 27, 0, 0x10001, 0x10001, SkNum(58915, 1), "adrenaline 25"},
        {2, 74, 0, 0x10005, 0x10005, SkNum(58915, 5), "adrenaline 125"},
        {2, 4, 0, 0, 0, SkId(892), "no cost (energy -1)"},
        {2, 0, 0, 0, 0, SkId(892), "the empty skill"},
        {3, 33, 0, 0, 0, SkId(59869), "elite"},
        {3, 1, 0, 1, 1, SkId(59870), "not elite"},
        {4, 11, kSkAgent, 0, 0, SkId(57818), "common"},
        {4, 13, kSkAgent, 2, 1, SkId(57820), "the agent's primary"},
        {4, 8, kSkAgent, 8, 2, SkId(57822), "the agent's secondary"},
        {4, 1, kSkAgent, 1, 3, SkId(57819), "another profession"},
        {4, 1, 0, 1, 4, SkNest(57821, SkId(ConstCharGetProfessionName(1))), "no agent: by name"},
        {4, 27, 0, 5, 4, SkNest(57821, SkId(ConstCharGetProfessionName(5))), "no agent: by name"},
        {4, 11, 0, 0, 0, SkId(57818), "common without an agent"},
        {5, 1, 0, 15, 15, SkNum(58919, 15), "recharge 15"},
        {5, 0, 0, 0, 0, SkId(58917), "recharge 0"},
        {5, 17, 0, 0x7FFFFFFF, 0x7FFFFFFF, SkId(58918), "recharge none"},
        {6, 8, 0, 0x10040E0B, 0, SkS(GmSkGetKindText(8)), "type 14, provides 1, weapons 4"},
        {6, 45, 0, 0x40000A0B, 0, SkS(GmSkGetKindText(45)), "type 16 counts as 10"},
        {6, 688, 0, 0x4001060B, 0, SkS(GmSkGetKindText(688)), "type 6 with flag bit 23"},
        {6, 30, 0, 0x4000060B, 0, SkS(GmSkGetKindText(30)), "type 6 without"},
        {6, 79, 0, 0x40001602, 0, SkS(GmSkGetKindText(79)), "type 22 of profession 2"},
        {6, 1, 0, 0x4000080B, 0, SkS(GmSkGetKindText(1)), "type 8"},
        {7, 8, 0, 250, 250, SkNest(58921, SkS(GmSkFormatSeconds(0.25f))), "a quarter second"},
        {7, 27, 0, 3000, 3000, SkNest(58921, SkS(GmSkFormatSeconds(3))), "three seconds"},
        {7, 3, 0, 0, 0, SkId(58920), "no cast time"},
    };
    for (const GroupCase& c : cases) {
        const GmCtlSkListStrategy strategy = GmCtlSkListGetStrategy(c.method);
        // Preset to a value that no case expects, so an out the strategy fails to write shows up
        // as a mismatch.
        uint32_t                  code = ~0u, key = ~0u;
        const char16_t*           title = nullptr;
        strategy(c.skill, c.agent, &code, &key, &title);
        EXPECT_EQ(code, c.code) << "method " << c.method << ": " << c.why;
        EXPECT_EQ(key, c.key) << "method " << c.method << ": " << c.why;
        EXPECT_EQ(SkS(title), c.title) << "method " << c.method << ": " << c.why;
        // Each out alone gives the same.
        uint32_t only = ~0u;
        // Null means the caller doesn't want that out, so a strategy must check each pointer
        // before writing through it.
        strategy(c.skill, c.agent, &only, nullptr, nullptr);
        EXPECT_EQ(only, c.code) << c.why;
    }
    // Every row of the table has a group under every method.
    for (uint32_t m = 0; m < SKILL_LIST_SORT_METHODS; ++m)
        for (SkillId s = 0; s < CONST_SKILLS; ++s) {
            uint32_t code, key;
            // Nothing is compared here; the point is that every strategy gets through every row,
            // row 0 included, with no title asked for.
            GmCtlSkListGetStrategy(m)(s, kSkAgent, &code, &key, nullptr);
        }
}

// The titles are compared only when the keys are equal. In the last case 0x10001 comes before
// 0x20001 although its title "1" would sort after "0", which keeps the adrenaline groups ahead of
// the energy ones.
TEST_F(GmCtlSkRules, GroupOrderByKeyThenDecodedTitle) {
    struct {
        uint32_t        keyA;
        const char16_t* a;
        uint32_t        keyB;
        const char16_t* b;
        int             sign;
    } cases[] = {
        {0, u"Zeal", 1, u"Axe", -1},      // the key first
        {2, u"Axe", 1, u"Zeal", 1},
        {1, u"Axe", 1, u"Bow", -1},       // then the title
        {1, u"Bow", 1, u"Axe", 1},
        {1, u"Bow", 1, u"Bow", 0},
        {1, u"Bow", 1, u"bow", -1},       // by code unit: capitals first
        {0x10001, u"1", 0x20001, u"0", -1},
    };
    for (const auto& c : cases) {
        const int r = GmCtlSkListCompareGroups(c.keyA, c.a, c.keyB, c.b);
        // Only the sign is part of the contract, so any negative or positive result is reduced to
        // -1 or 1 before comparing.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.keyA << " vs " << c.keyB;
    }
}

// ---- The list context ----

class GmCtlSkContext : public GmCtlSkRules {
protected:
    // The base comes first because the client state filled in below needs its module context. The
    // player id and that player's agent together make kSkAgent the controlled agent; without both,
    // the context would treat its lists as another player's and keep nothing. The list context is
    // cleared last, so each test starts from the defaults.
    void SetUp() override {
        GmCtlSkRules::SetUp();
        MissionCliContext()->m_playerId = kSkPlayer;
        CharCliPlayerSetAgentId(kSkPlayer, kSkAgent);
        CharCliProfessionSet(kSkAgent, 2, 8, 0);
        CharCliAttribSetPoints(kSkAgent, 0, 100);
        SkillListContextClear();
    }
    // Undone in reverse order: the context and the player id are reset while the base's module
    // context is still open.
    void TearDown() override {
        SkillListContextClear();
        MissionCliContext()->m_playerId = 0;
        GmCtlSkRules::TearDown();
    }
    // The value must be set before the note, since the note carries only the agent and the
    // attribute and the context has to look the rank up for itself.
    static void Rank(uint32_t attribute, uint32_t rank) {
        CharCliAttribSetValue(kSkAgent, attribute, rank, rank);
        SkillListContextNoteAttribute(kSkAgent, attribute);
    }
    // The broadcasts' {agent, pref type, sort method, group code, expanded}.
    std::vector<std::vector<uintptr_t>> Broadcasts() const {
        // Returns everything logged since the last Clear, in order, so a comparison also catches a
        // broadcast too many or one out of turn.
        std::vector<std::vector<uintptr_t>> out;
        for (const UiMsgEntry& e : m_log.Of(GM_UI_SKILL_LIST_EXPANDED))
            out.push_back(e.words);
        return out;
    }
    // Five words are kept of each broadcast, matching the rows the tests compare against.
    UiMsgLog m_log{{GM_UI_SKILL_LIST_EXPANDED, 5, 0}};
};

using Words = std::vector<std::vector<uintptr_t>>;

TEST_F(GmCtlSkContext, DefaultsTogglesAndTheirBroadcasts) {
    // Everything below rests on the fixture's agent being the controlled one, so the test stops
    // here if it is not.
    ASSERT_EQ(CharCliAgentGetControlled(), kSkAgent);
    struct {
        AgentId  agent;
        uint32_t prefType, method, code;
        bool     expanded;
    } defaults[] = {
        {kSkAgent, 1, 0, 50, false},  // attribute groups of pref type 1 start closed
        {kSkAgent, 1, 0, 0, false},
        {kSkAgent, 1, 0, 51, true},   // the no-attribute group
        {kSkAgent, 1, 0, 57, true},   // a title group
        {kSkAgent, 2, 0, 3, true},
        {kSkAgent, 1, 1, 3, true},
        {0, 1, 0, 3, true},           // no agent
        {kSkAgent, 5, 0, 3, true},    // no pref type
        {99, 1, 0, 3, false},         // another player's list: the defaults
        {99, 0, 2, 0x20009, true},
    };
    // Only codes 0 to 50 under pref type 1 and method 0 start closed, and only for a real agent.
    // Asking stores and sends nothing: the broadcast list checked further down holds the toggles
    // alone, though the log is not cleared in between.
    for (const auto& d : defaults)
        EXPECT_EQ(SkillListContextIsExpanded(d.agent, d.prefType, d.method, d.code), d.expanded)
            << d.agent << " " << d.prefType << " " << d.method << " " << d.code;

    // A toggle flips whatever state is in force, the default included: this closed group opens,
    // and the next one, open by default, closes.
    SkillListContextToggle(kSkAgent, 1, 0, 3);
    SkillListContextToggle(kSkAgent, 2, 4, 1);
    EXPECT_TRUE(SkillListContextIsExpanded(kSkAgent, 1, 0, 3));
    EXPECT_FALSE(SkillListContextIsExpanded(kSkAgent, 2, 4, 1));
    EXPECT_TRUE(SkillListContextIsExpanded(kSkAgent, 2, 4, 2)) << "keys differ by their group code";
    EXPECT_TRUE(SkillListContextIsExpanded(kSkAgent, 3, 4, 1)) << "keys differ by their pref type";
    SkillListContextToggle(kSkAgent, 1, 0, 3);
    EXPECT_FALSE(SkillListContextIsExpanded(kSkAgent, 1, 0, 3));
    // One broadcast for each toggle, with the new state as its last word. The third is sent even
    // though it only brings the group back to its default.
    EXPECT_EQ(Broadcasts(), (Words{{kSkAgent, 1, 0, 3, 1}, {kSkAgent, 2, 4, 1, 0}, {kSkAgent, 1, 0, 3, 0}}));

    // Another player's list keeps nothing and tells nobody.
    m_log.Clear();
    SkillListContextToggle(99, 1, 0, 3);
    SkillListContextNoteAttribute(99, 3);
    EXPECT_FALSE(SkillListContextIsExpanded(99, 1, 0, 3));
    EXPECT_TRUE(Broadcasts().empty());

    SkillListContextClear();
    // The toggle above had closed this group; with the stored state gone, its default of open is
    // back.
    EXPECT_TRUE(SkillListContextIsExpanded(kSkAgent, 2, 4, 1));
}

TEST_F(GmCtlSkContext, AttributeGroupsOpenWithTheFirstPointAndCloseAtZero) {
    Rank(7, 0);
    EXPECT_TRUE(Broadcasts().empty()) << "no points, no entry";
    Rank(7, 3);
    EXPECT_TRUE(SkillListContextIsExpanded(kSkAgent, 1, 0, 7));
    EXPECT_TRUE(SkillListContextHasAttribute(kSkAgent, 7));
    // The player closes it; more points leave the player's choice.
    SkillListContextToggle(kSkAgent, 1, 0, 7);
    // Going from 3 to 5 never passes through 0, so this is not a first point and the group is left
    // alone.
    Rank(7, 5);
    EXPECT_FALSE(SkillListContextIsExpanded(kSkAgent, 1, 0, 7));
    // Back to 0 it stays closed without a broadcast; the next point opens it.
    Rank(7, 0);
    EXPECT_FALSE(SkillListContextHasAttribute(kSkAgent, 7));
    Rank(7, 1);
    EXPECT_TRUE(SkillListContextIsExpanded(kSkAgent, 1, 0, 7));
    // Opened, then closed by the points going.
    Rank(40, 2);
    Rank(40, 0);
    EXPECT_FALSE(SkillListContextIsExpanded(kSkAgent, 1, 0, 40));
    // Rank 3 opens group 7, the toggle closes it, and rank 1 opens it again; ranks 5 and 0 in
    // between add nothing. Group 40 opens at 2 and, still open, closes with a broadcast at 0.
    EXPECT_EQ(Broadcasts(), (Words{{kSkAgent, 1, 0, 7, 1},
                                   {kSkAgent, 1, 0, 7, 0},
                                   {kSkAgent, 1, 0, 7, 1},
                                   {kSkAgent, 1, 0, 40, 1},
                                   {kSkAgent, 1, 0, 40, 0}}));
    // Other lists of the character are not touched.
    EXPECT_TRUE(SkillListContextIsExpanded(kSkAgent, 2, 0, 40));

    // The bits: attribute 40 is in the second word, which goes once empty.
    Rank(40, 4);
    // 40 is 32 + 8, bit 8 of the second word, and the neighbouring bit for 39 must stay clear.
    EXPECT_TRUE(SkillListContextHasAttribute(kSkAgent, 40));
    EXPECT_FALSE(SkillListContextHasAttribute(kSkAgent, 39));
    Rank(40, 0);
    EXPECT_FALSE(SkillListContextHasAttribute(kSkAgent, 40));
    // Dropping the empty second word must leave the first as it was.
    EXPECT_TRUE(SkillListContextHasAttribute(kSkAgent, 7));

    // The local player's agent changed: every attribute read again (the load
    // leaves only 2 and 9 with points).
    uint32_t  kinds[] = {2, 9}, ranks[] = {1, 6};
    CharCliAttribLoad(kSkAgent, 2, kinds, ranks, ranks);
    m_log.Clear();
    // The message's second word points to an {agent, player} pair. Both pairs name the same agent,
    // so only the player id can tell the handler which one is its own.
    const uintptr_t other[2] = {kSkAgent, kSkPlayer + 1}, local[2] = {kSkAgent, kSkPlayer};
    const uintptr_t otherMsg[2] = {0, uintptr_t(other)}, localMsg[2] = {0, uintptr_t(local)};
    SkillListContextOnAgentChanged(otherMsg);
    EXPECT_TRUE(Broadcasts().empty());
    SkillListContextOnAgentChanged(localMsg);
    EXPECT_TRUE(SkillListContextHasAttribute(kSkAgent, 2));
    EXPECT_TRUE(SkillListContextHasAttribute(kSkAgent, 9));
    // The attributes are gone through from the highest down: 9 gains points and opens, 7 has lost
    // its last and closes, 2 opens. Attribute 40 was already at 0 with its group closed, so it
    // sends nothing.
    EXPECT_EQ(Broadcasts(), (Words{{kSkAgent, 1, 0, 9, 1}, {kSkAgent, 1, 0, 7, 0}, {kSkAgent, 1, 0, 2, 1}})) << "from 50 down to 0";
}

}  // namespace
