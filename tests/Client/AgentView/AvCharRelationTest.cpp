// The relation tests and name colours of characters, case by case from the
// relation and colour rules.
#include <gtest/gtest.h>

#include "Client/AgentView/AvCharRelation.h"
#include "Client/Const/Programmer/ConstColor.h"

namespace {

// A living monster of relation code a, of view type 0x200 (the type bits the
// mask also carries).
CharFlagFacts Monster(uint8_t a) {
    // The values fill the struct by position, so a change to its field order must be carried over
    // here. Masks that are to match this monster include 0x200: code 1 against 0x201 gives 1,
    // against 0x1 alone 0.
    return {0, a, false, false, 0x200, false, 0, false};
}

// Each row is one agent's facts against one mask. Codes 1 to 6 answer to 0x1, 0x2, 0x8, 0x10, 0x40
// and 0x80; this is no plain shift by the code, since 0x4 and 0x20 between them select the linked
// type 3 and the hero.
TEST(AvCharRelation, TestFlagsByRelationBits) {
    struct Case {
        const char*   what;
        CharFlagFacts f;
        // Low bits select whom the mask accepts; higher ones exclude (0x100000 the living, 0x2000
        // the dead) or ask for the extra value (0x4000000 for a dead body, 0x8000000 for code 6).
        uint32_t      mask;
        uint32_t      result;
        // Expected through the out pointer: 1 where the mask asks for it and the agent qualifies,
        // else 0.
        float         extra;
    };
    CharFlagFacts deadBody = Monster(3);
    deadBody.dead = true, deadBody.classFlags = 0x8;
    // Copied after dead is set, so class flag 0x8 is the one difference: mask 0x208 gives 0 here
    // and 1 for the body.
    CharFlagFacts deadNoBody = deadBody;
    deadNoBody.classFlags = 0;
    // The view type is cleared so that 0x100 can match without 0x200 in the mask.
    CharFlagFacts player = Monster(1);
    player.player = true, player.viewType = 0;
    // Its code's own bit, 0x40, is not in the row's mask, so the match has to come from class flag
    // 0x10.
    CharFlagFacts hero = Monster(5);
    hero.classFlags = 0x10, hero.viewType = 0;
    CharFlagFacts linked = Monster(4);
    linked.linkedType3 = true, linked.viewType = 0;
    // Mask 0x201 accepts a plain code 1, so the 0 expected here is due to the class flag alone.
    CharFlagFacts hidden = Monster(1);
    hidden.classFlags = 0x10000;
    CharFlagFacts controlled = Monster(1);
    controlled.controlled = true;
    CharFlagFacts special = Monster(6);
    // Keeps the body flag and so would pass 0x208; status 0x4 together with 0x20000 turns it away.
    CharFlagFacts seeded = deadBody;
    seeded.status = 0x4;
    const Case cases[] = {
        {"code 1 by its bit", Monster(1), 0x200 | 0x1, 1, 0},
        {"code 2 by its bit", Monster(2), 0x200 | 0x2, 1, 0},
        {"code 3 by its bit", Monster(3), 0x200 | 0x8, 1, 0},
        {"code 4 by its bit", Monster(4), 0x200 | 0x10, 1, 0},
        {"code 5 by its bit", Monster(5), 0x200 | 0x40, 1, 0},
        {"code 6 by its bit", Monster(6), 0x200 | 0x80, 1, 0},
        {"code 3 not by code 1's bit", Monster(3), 0x200 | 0x1, 0, 0},
        {"the view type is needed", Monster(1), 0x1, 0, 0},
        {"a player by 0x100", player, 0x100, 1, 0},
        {"a hero by 0x20", hero, 0x20, 1, 0},
        {"a linked type 3 by 0x4", linked, 0x4, 1, 0},
        {"class flag 0x10000 never", hidden, 0x200 | 0x1, 0, 0},
        {"alive excluded", Monster(3), 0x200 | 0x8 | 0x100000, 0, 0},
        {"alive, another code's exclusion", Monster(3), 0x200 | 0x8 | 0x40000, 1, 0},
        {"dead without a body flag", deadNoBody, 0x200 | 0x8, 0, 0},
        {"dead body", deadBody, 0x200 | 0x8, 1, 0},
        {"dead body, extra asked", deadBody, 0x200 | 0x8 | 0x4000000, 1, 1},
        {"dead excluded", deadBody, 0x200 | 0x8 | 0x2000, 0, 0},
        {"dead, alive exclusion ignored", deadBody, 0x200 | 0x8 | 0x100000, 1, 0},
        {"dead with status 0x4 and 0x20000", seeded, 0x200 | 0x8 | 0x20000, 0, 0},
        {"the controlled agent excluded", controlled, 0x200 | 0x1 | 0x2000000, 0, 0},
        {"code 6 extra", special, 0x200 | 0x80 | 0x8000000, 1, 1},
        {"code 1 no code-6 extra", Monster(1), 0x200 | 0x1 | 0x8000000, 1, 0},
    };
    for (const Case& c : cases) {
        // No row expects 7, so a call that leaves the value unwritten fails, also in the rows
        // whose result is 0.
        float extra = 7;
        EXPECT_EQ(CharTestFlags(c.f, c.mask, &extra), c.result) << c.what;
        EXPECT_EQ(extra, c.extra) << c.what;
    }
}

TEST(AvCharRelation, NameColours) {
    const CharColourFacts monster{false, 1, false, false, 1, 0, 0, 0, 1};
    // Edits a fresh copy of the base monster, so a row states just what differs and no edit
    // reaches the next.
    auto with = [&](auto edit) {
        CharColourFacts f = monster;
        edit(f);
        return f;
    };
    // Read from the colour table at index 2, the teamColor the rows set, so these rows follow the
    // table.
    const uint32_t red = ConstColorGetPrimary(2), redSecondary = ConstColorGetSecondary(2);
    // Three quarters of each colour channel, rounded down, with the top byte kept: 0xffff0000
    // becomes 0xffbf0000 (255 * 3 / 4 = 191). Each channel is scaled apart so that nothing carries
    // into its neighbour.
    auto dim = [](uint32_t c) {
        return (c & 0xff000000u) | ((((c >> 16) & 0xff) * 3 / 4) << 16) | ((((c >> 8) & 0xff) * 3 / 4) << 8) |
               ((c & 0xff) * 3 / 4);
    };
    const struct {
        const char*     what;
        CharColourFacts f;
        bool            secondary;
        uint32_t        colour;
    } cases[] = {
        {"friendly", monster, false, 0xff00ff00},
        {"hostile", with([](CharColourFacts& f) { f.allegiance = 3; }), false, 0xffff0000},
        {"code 6", with([](CharColourFacts& f) { f.allegiance = 6; }), false, 0xffa0ff00},
        {"dead", with([](CharColourFacts& f) { f.dead = true, f.allegiance = 3; }), false, 0xffa0a0a0},
        {"own in a town", with([](CharColourFacts& f) { f.player = f.own = true, f.mapKind = 0; }), false,
         0xff40ff40},
        {"player in a town", with([](CharColourFacts& f) { f.player = true, f.mapKind = 0, f.playerInfoWord2 = 1; }),
         false, 0xff9bbeff},
        {"player of info 2", with([](CharColourFacts& f) { f.player = true, f.mapKind = 0, f.playerInfoWord2 = 2; }),
         false, 0xff6060ff},
        {"player outside a town", with([](CharColourFacts& f) { f.player = true, f.allegiance = 3; }), false,
         0xffff0000},
        {"team colour off the flag", with([](CharColourFacts& f) { f.teamColor = 2; }), false, 0xff00ff00},
        {"team colour", with([](CharColourFacts& f) { f.teamColor = 2, f.missionFlags = 0x40000; }), false, red},
        {"team colour, secondary", with([](CharColourFacts& f) { f.teamColor = 2, f.missionFlags = 0x40000; }),
         true, redSecondary},
        {"team colour, dead",
         with([](CharColourFacts& f) { f.teamColor = 2, f.missionFlags = 0x40000, f.dead = true; }), false,
         dim(red)},
        {"team colour on map kind 2",
         with([](CharColourFacts& f) { f.teamColor = 2, f.missionFlags = 0x40000, f.mapKind = 2; }), false,
         0xff00ff00},
        {"two teams, hostile without colour",
         with([](CharColourFacts& f) { f.missionFlags = 0x40000, f.teamCount = 2, f.allegiance = 3; }), false,
         0xffa0a0a0},
        {"one team, hostile",
         with([](CharColourFacts& f) { f.missionFlags = 0x40000, f.teamCount = 1, f.allegiance = 3; }), false,
         0xffff0000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CharNameColour(c.f, c.secondary), c.colour) << c.what << std::hex << " " << c.colour;
    // Black would dim to itself, and the dead team row could then not tell a dimmed colour from a
    // plain one.
    EXPECT_NE(dim(red), red) << "the team colour is not black";
}

} // namespace
