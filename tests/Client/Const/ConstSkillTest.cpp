// The skill table: its rows against the shape the rules rely on, the rank
// scaling against a double-precision reference, and the bar-conflict rule
// against a model that places the skill and checks what the bar must keep.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "Client/Const/Const.h"

namespace {

std::vector<SkillId> Find(bool (*match)(const SkillData&)) {
    std::vector<SkillId> ids;
    for (SkillId s = 1; s < CONST_SKILLS; ++s) {
        if (match(*ConstSkillGet(s)))
            ids.push_back(s);
    }
    return ids;
}

TEST(ConstSkill, RowsKeepTheirShape) {
    const SkillData& empty = *ConstSkillGet(0);
    EXPECT_EQ(empty.type, 0u);
    EXPECT_EQ(empty.energyIndex, 0u);
    EXPECT_EQ(empty.adrenaline, 0u);
    for (uint32_t e : empty.effect)
        EXPECT_EQ(e, CONST_EFFECT_NONE);
    std::set<uint32_t> icons;
    for (SkillId s = 0; s < CONST_SKILLS; ++s) {
        const SkillData& r = *ConstSkillGet(s);
        SCOPED_TRACE(s);
        ASSERT_EQ(r.skillId, s);
        if (s < 780)
            EXPECT_EQ(r.serial, 1u);
        else
            EXPECT_GT(r.serial, 1u);
        EXPECT_LT(r.chapter, CHAPTERS);
        EXPECT_LT(r.type, CONST_SKILL_TYPES);
        EXPECT_EQ(r.type != 0, s != 0);
        EXPECT_LT(r.profession, CHAR_PROFESSIONS);
        EXPECT_LE(r.attribute, CONST_ATTRIB_NONE);
        EXPECT_LE(r.title, CONST_TITLE_NONE);
        EXPECT_EQ(r.zero14 | r.zero23 | r.zero25, 0u);
        EXPECT_LE(r.comboProvided, 3u);
        EXPECT_LE(r.targetKind, 16u);
        EXPECT_LE(r.availability, 3u);
        EXPECT_LT(r.energyIndex, CONST_SKILL_ENERGIES);
        EXPECT_LE(r.word33, 7u);
        EXPECT_NE(r.flags & SKILLFLAG_TOUCH && r.flags & SKILLFLAG_HALF_RANGE, true);
        EXPECT_EQ(r.linkedSkill == CONST_SKILL_NONE, !(r.flags & SKILLFLAG_LINKED));
        EXPECT_LE(r.linkedSkill, CONST_SKILL_NONE);
        for (uint32_t e : r.effect)
            EXPECT_LE(e, CONST_EFFECT_NONE);
        if (s) {
            EXPECT_NE(r.icon, 0u);
            EXPECT_NE(r.name, CONST_TEXT_NONE);
            icons.insert(r.icon);
        }
    }
    EXPECT_GT(icons.size(), 1u);
    // The field-20 value is 99 in most rows, and kind 1 marks most skills.
    EXPECT_GT(Find([](const SkillData& r) { return r.statValue == 99; }).size(), CONST_SKILLS / 2);
    EXPECT_GT(Find([](const SkillData& r) { return r.availability == 1; }).size(), CONST_SKILLS / 2);
}

// Later rules find their skills by search; each must find enough of them.
TEST(ConstSkill, EveryRuleFindsItsSkills) {
    struct Case {
        const char* what;
        bool (*match)(const SkillData&);
    };
    const Case cases[] = {
        {"elite", [](const SkillData& r) { return (r.flags & SKILLFLAG_ELITE) != 0; }},
        {"repeatable", [](const SkillData& r) { return (r.flags & SKILLFLAG_REPEATABLE) != 0; }},
        {"limited", [](const SkillData& r) { return (r.flags & SKILLFLAG_LIMITED) != 0; }},
        {"limited elite", [](const SkillData& r) { return (r.flags & SKILLFLAG_LIMITED) && (r.flags & SKILLFLAG_ELITE); }},
        {"barred", [](const SkillData& r) { return (r.flags & SKILLFLAG_BARRED) != 0; }},
        {"no stop", [](const SkillData& r) { return (r.flags & SKILLFLAG_NO_STOP) != 0; }},
        {"linked", [](const SkillData& r) { return (r.flags & SKILLFLAG_LINKED) != 0; }},
        {"touch", [](const SkillData& r) { return (r.flags & SKILLFLAG_TOUCH) != 0; }},
        {"half range", [](const SkillData& r) { return (r.flags & SKILLFLAG_HALF_RANGE) != 0; }},
        {"title 5", [](const SkillData& r) { return r.title == 5; }},
        {"title 6", [](const SkillData& r) { return r.title == 6; }},
        {"type 3", [](const SkillData& r) { return r.type == 3; }},
        {"type 14", [](const SkillData& r) { return r.type == 14; }},
        {"type 15", [](const SkillData& r) { return r.type == 15; }},
        {"type 16", [](const SkillData& r) { return r.type == 16; }},
        {"type 17", [](const SkillData& r) { return r.type == 17; }},
        {"type 20", [](const SkillData& r) { return r.type == 20; }},
        {"energy -1", [](const SkillData& r) { return r.energyIndex == 18; }},
    };
    for (const Case& c : cases)
        EXPECT_GE(Find(c.match).size(), 8u) << c.what;
}

TEST(ConstSkillDeathTest, EnergyTableAndTypes) {
    const int32_t want[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1};
    for (uint32_t i = 0; i < CONST_SKILL_ENERGIES; ++i)
        EXPECT_EQ(*ConstSkillGetEnergy(i), want[i]) << i;
    for (uint32_t type = 0; type < CONST_SKILL_TYPES; ++type) {
        bool noStop = type == 3 || type == 15 || type == 16 || type == 20;
        EXPECT_EQ(ConstSkillIsTypeNoStop(type), noStop ? 1u : 0u) << type;
    }
    EXPECT_DEATH(ConstSkillGet(CONST_SKILLS), "index < arrsize.s_skill.");
    EXPECT_DEATH(ConstSkillGetEnergy(CONST_SKILL_ENERGIES), "index < arrsize.s_energyTable.");
}

TEST(ConstSkill, ScaleValue) {
    EXPECT_EQ(ConstSkillScaleValue(12, 10, 46), 39);  // 10 + 28.8
    EXPECT_EQ(ConstSkillScaleValue(15, 5, 0), 0);
    EXPECT_EQ(ConstSkillScaleValue(0, 7, 100), 7);
    EXPECT_EQ(ConstSkillScaleValue(15, 7, 100), 100);
    EXPECT_EQ(ConstSkillScaleValue(20, 10, 0), 0);    // 10 - 13.33 is below 0
    EXPECT_EQ(ConstSkillScaleValue(3, -10, -5), 0);   // -9
    EXPECT_EQ(ConstSkillScaleValue(15, 0, -40), 0);
    EXPECT_EQ(ConstSkillScaleValue(20, 10, 40), 50);  // past rank 15 along the same line
    // 63000007 / 15 is 4200000.47, but in single precision 63000007 is
    // 63000008 and the quotient 4200000.5, which rounds up.
    EXPECT_EQ(ConstSkillScaleValue(7, 0, 9000001), 4200001);
}

// Against a double-precision reference rounded the same way: they agree
// except where the single-precision quotient lies within one float step of
// a half, which only large values reach (kept to products that single
// precision holds exactly, as the game's numbers are).
TEST(ConstSkill, ScaleValueAgainstDoubleReference) {
    const int32_t pairs[][2] = {{0, 0},    {10, 46},   {5, 0},     {0, 1},        {1, 0},         {-7, 3},
                                {3, -7},   {12, 91},   {100, 0},   {-100, -1},    {0, 150},       {37, 38},
                                {0, 1000}, {65, 130},  {-20, 200}, {0, 9000001},  {9000000, 0},   {1, 8999999},
                                {0, 800000}, {-100000, 700000}, {838860, 0}};
    int near = 0;
    for (const auto& p : pairs) {
        for (uint32_t rank = 0; rank <= 20; ++rank) {
            double  exact = double(int64_t(p[1]) - p[0]) * rank / 15.0;
            double  sum   = p[0] + (exact < 0 ? -std::floor(-exact + 0.5) : std::floor(exact + 0.5));
            int32_t want  = sum < 0 ? 0 : int32_t(sum);
            int32_t got   = ConstSkillScaleValue(rank, p[0], p[1]);
            float   q     = float(exact);
            float   half  = std::floor(q) + 0.5f;
            bool    nearHalf = std::fabs(q - half) <= std::nextafter(std::fabs(q), INFINITY) - std::fabs(q);
            if (nearHalf) {
                ++near;
                EXPECT_LE(std::abs(int64_t(got) - want), 1) << p[0] << " " << p[1] << " " << rank;
            } else {
                EXPECT_EQ(got, want) << p[0] << " " << p[1] << " " << rank;
            }
        }
    }
    EXPECT_GT(near, 0);  // the table reaches where the precisions part
}

// The bar-conflict rule's own cases.
TEST(ConstSkillDeathTest, BarConflictCases) {
    auto elites = Find([](const SkillData& r) { return (r.flags & SKILLFLAG_ELITE) && !(r.flags & SKILLFLAG_LIMITED) &&
                                                       r.title != 5 && r.title != 6; });
    auto limited = Find([](const SkillData& r) {
        return (r.flags & SKILLFLAG_LIMITED) && !(r.flags & SKILLFLAG_ELITE) && r.title != 5 && r.title != 6;
    });
    auto plain = Find([](const SkillData& r) {
        return !(r.flags & (SKILLFLAG_ELITE | SKILLFLAG_LIMITED | SKILLFLAG_REPEATABLE)) && r.title != 5 && r.title != 6;
    });
    auto repeatable = Find([](const SkillData& r) {
        return (r.flags & SKILLFLAG_REPEATABLE) && !(r.flags & (SKILLFLAG_ELITE | SKILLFLAG_LIMITED)) && r.title != 5 &&
               r.title != 6;
    });
    auto title5 = Find([](const SkillData& r) { return r.title == 5 && !(r.flags & (SKILLFLAG_ELITE | SKILLFLAG_LIMITED)); });
    auto title6 = Find([](const SkillData& r) { return r.title == 6 && !(r.flags & (SKILLFLAG_ELITE | SKILLFLAG_LIMITED)); });
    ASSERT_GE(elites.size(), 2u);
    ASSERT_GE(limited.size(), 4u);
    ASSERT_GE(plain.size(), 3u);
    ASSERT_GE(repeatable.size(), 1u);
    ASSERT_GE(title5.size(), 1u);
    ASSERT_GE(title6.size(), 1u);

    // A second elite marks the first's slot, unless it goes into that slot.
    SkillId bar[8] = {plain[0], 0, 0, elites[0], 0, plain[1], 0, 0};
    EXPECT_EQ(ConstSkillGetBarConflicts(elites[1], 6, bar), 1u << 3);
    EXPECT_EQ(ConstSkillGetBarConflicts(elites[1], 0, bar), 1u << 3);
    EXPECT_EQ(ConstSkillGetBarConflicts(elites[1], 3, bar), 0u);

    // Three other limited skills in 7, 5 and 2: the fourth marks only slot 2.
    SkillId four[8] = {plain[0], 0, limited[0], 0, plain[1], limited[1], 0, limited[2]};
    EXPECT_EQ(ConstSkillGetBarConflicts(limited[3], 6, four), 1u << 2);
    EXPECT_EQ(ConstSkillGetBarConflicts(limited[3], 2, four), 0u);  // it takes the third's place
    SkillId two[8] = {0, 0, 0, 0, 0, limited[1], 0, limited[2]};
    EXPECT_EQ(ConstSkillGetBarConflicts(limited[3], 0, two), 0u);

    // The same skill again: marked without flag 0x10, in its own slot too.
    SkillId same[8] = {plain[2], 0, plain[2], 0, repeatable[0], 0, 0, repeatable[0]};
    EXPECT_EQ(ConstSkillGetBarConflicts(plain[2], 1, same), (1u << 0) | (1u << 2));
    EXPECT_EQ(ConstSkillGetBarConflicts(plain[2], 2, same), (1u << 0) | (1u << 2));
    EXPECT_EQ(ConstSkillGetBarConflicts(repeatable[0], 1, same), 0u);

    // Titles 5 and 6 mark each other, both ways, in any slot.
    SkillId t5[8] = {0, title5[0], 0, 0, 0, 0, 0, 0};
    SkillId t6[8] = {0, 0, 0, 0, 0, 0, title6[0], 0};
    EXPECT_EQ(ConstSkillGetBarConflicts(title6[0], 1, t5), 1u << 1);
    EXPECT_EQ(ConstSkillGetBarConflicts(title5[0], 0, t6), 1u << 6);
    EXPECT_EQ(ConstSkillGetBarConflicts(title5[0], 0, t5), 1u << 1);  // the same skill again
    EXPECT_EQ(ConstSkillGetBarConflicts(plain[0], 0, t5), 0u);

    // Empty slots never conflict, whatever is placed.
    SkillId empty[8] = {};
    for (SkillId s : {SkillId(0), elites[0], limited[0], title5[0], plain[0]})
        EXPECT_EQ(ConstSkillGetBarConflicts(s, 4, empty), 0u) << s;

    SkillId bad[8] = {0, 0, 0, 0, 0, CONST_SKILLS, 0, 0};
    EXPECT_DEATH(ConstSkillGetBarConflicts(1, 0, bad), "hotkeySkills.hotkey. < arrsize.s_skill.");
    EXPECT_DEATH(ConstSkillGetBarConflicts(CONST_SKILLS, 0, empty), "skill < arrsize.s_skill.");
}

bool Valid(const SkillId bar[8]) {
    uint32_t elites = 0, limited = 0;
    bool     title5 = false, title6 = false;
    for (uint32_t i = 0; i < 8; ++i) {
        if (!bar[i])
            continue;
        const SkillData& r = *ConstSkillGet(bar[i]);
        elites += (r.flags & SKILLFLAG_ELITE) != 0;
        limited += (r.flags & SKILLFLAG_LIMITED) != 0;
        title5 |= r.title == 5;
        title6 |= r.title == 6;
        for (uint32_t j = 0; j < i; ++j) {
            if (bar[j] == bar[i] && !(r.flags & SKILLFLAG_REPEATABLE))
                return false;
        }
    }
    return elites <= 1 && limited <= 3 && !(title5 && title6);
}

// Whether held, alone, clashes with placed under any of the rules.
bool Clashes(SkillId placed, SkillId held) {
    const SkillData& a = *ConstSkillGet(placed);
    const SkillData& b = *ConstSkillGet(held);
    return (placed == held && !(a.flags & SKILLFLAG_REPEATABLE)) || (a.flags & b.flags & SKILLFLAG_ELITE) ||
           (a.flags & b.flags & SKILLFLAG_LIMITED) || (a.title == 5 && b.title == 6) || (a.title == 6 && b.title == 5);
}

// Random valid bars, drawn mostly from the skills the rules are about: after
// the marked slots are emptied and the skill placed, the bar keeps every
// rule, and only a slot that clashes with the skill was emptied.
TEST(ConstSkill, BarConflictsKeepTheBarValid) {
    std::vector<SkillId> interesting = Find([](const SkillData& r) {
        return (r.flags & (SKILLFLAG_ELITE | SKILLFLAG_LIMITED | SKILLFLAG_REPEATABLE)) || r.title == 5 || r.title == 6;
    });
    std::vector<SkillId> few(interesting.begin(), interesting.begin() + 40);
    std::mt19937 rng(81);
    auto         draw = [&]() -> SkillId {
        switch (rng() % 4) {
            case 0: return 0;
            case 1: return SkillId(1 + rng() % (CONST_SKILLS - 1));
            default: return few[rng() % few.size()];
        }
    };
    int marked = 0;
    for (int round = 0; round < 20000; ++round) {
        SkillId bar[8];
        do {
            for (SkillId& s : bar)
                s = draw();
        } while (!Valid(bar));
        SkillId  skill  = draw();
        uint32_t hotKey = rng() % 8;
        uint32_t mask   = ConstSkillGetBarConflicts(skill, hotKey, bar);
        for (uint32_t i = 0; i < 8; ++i) {
            if (mask & (1u << i)) {
                ASSERT_NE(bar[i], 0u) << "an empty slot is marked";
                ASSERT_TRUE(Clashes(skill, bar[i])) << skill << " marked " << bar[i];
                bar[i] = 0;
                ++marked;
            }
        }
        bar[hotKey] = skill;
        ASSERT_TRUE(Valid(bar)) << "placing " << skill << " in " << hotKey;
    }
    EXPECT_GT(marked, 1000);
}

}  // namespace
