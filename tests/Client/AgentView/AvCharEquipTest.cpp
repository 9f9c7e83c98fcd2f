// Held items and how they show: the animation set rows, conjured weapons,
// replaced main-hand items and equipping both hands, over a record of the
// composite's slots and the linked models; the attachment keys, slot
// materials and the scale check.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "Client/AgentView/AvCharAnim.h"
#include "Client/AgentView/AvCharEquip.h"
#include "support/LogCapture.h"

namespace {

// Besides the type, an item carries the two modifiers the tests need; Ops() hands them out under
// the ids 598 and 587.
struct Item {
    uint32_t type, mod598, mod587;
};

// The character's looks as the equipment leaves them.
struct Looks {
    // This map also decides what counts as reported: itemKnown is true just for the ids in it.
    std::map<uint32_t, Item>                  items;
    // 0 means an empty slot. setSlot indexes the array directly, so slot numbers must stay below
    // 9.
    uint32_t                                  slots[9] = {};
    // Kept in the order of the link calls, so comparing with a Links list checks the order as well
    // as the content.
    std::vector<std::pair<uint32_t, uint32_t>> links;  // type, file
    uint32_t                                  replays = 0;

    // The lambdas capture nothing and reach the record through ctx, which is this object's
    // address. The Looks must therefore outlive the returned ops and stay where it is; a copy
    // needs its own Ops() call.
    CharEquipOps Ops() {
        CharEquipOps ops;
        ops.ctx       = this;
        ops.itemKnown = [](void* c, uint32_t item) { return static_cast<Looks*>(c)->items.count(item) > 0; };
        ops.itemType  = [](void* c, uint32_t item) {
            auto& items = static_cast<Looks*>(c)->items;
            // The count comes first because operator[] would insert a zeroed item for an unknown
            // id, and itemKnown would then report that id as known.
            return items.count(item) ? items[item].type : ITEM_TYPE_NONE;
        };
        ops.itemModifier = [](void* c, uint32_t item, uint32_t mod) {
            const Item& i = static_cast<Looks*>(c)->items[item];
            return mod == 598 ? i.mod598 : mod == 587 ? i.mod587 : 0u;
        };
        ops.setSlot = [](void* c, uint32_t slot, uint32_t item) { static_cast<Looks*>(c)->slots[slot] = item; };
        ops.link = [](void* c, uint32_t type, uint32_t file) { static_cast<Looks*>(c)->links.push_back({type, file}); };
        // Both ends of the range are included: 8 to 9 removes types 8 and 9 and leaves a 10. The
        // remaining links keep their order.
        ops.removeLinks = [](void* c, uint32_t first, uint32_t last) {
            auto& links = static_cast<Looks*>(c)->links;
            std::erase_if(links, [&](auto& l) { return l.first >= first && l.first <= last; });
        };
        ops.replayIdle = [](void* c) { static_cast<Looks*>(c)->replays += 1; };
        return ops;
    }
};

using Links = std::vector<std::pair<uint32_t, uint32_t>>;

// Each row gives the main-hand type, its modifier 598, and the set and sound class expected. The
// modifier matters for type 6, which gets set 6 with 0 and set 3 with 1. Type 3 and an empty hand
// get 0 for both.
TEST(AvCharEquip, EveryAnimSetRowAndTheOffHandRule) {
    const struct {
        uint32_t type, mod598, set, soundClass;
    } rows[] = {{2, 0, 2, 2},   {5, 0, 4, 1},  {6, 0, 6, 0},   {6, 1, 3, 0},   {15, 0, 3, 3},
                {22, 0, 7, 3},  {26, 0, 8, 3}, {27, 0, 2, 7},  {28, 0, 5, 0},  {42, 0, 5, 0},
                {32, 0, 9, 4},  {35, 0, 10, 5}, {36, 0, 11, 6}, {3, 0, 0, 0},  {ITEM_TYPE_NONE, 0, 0, 0}};
    for (const auto& r : rows) {
        CharAnimSetChoice c = CharChooseAnimSet(r.type, r.mod598, 0, ITEM_TYPE_NONE);
        EXPECT_EQ(c.set, r.set) << r.type;
        EXPECT_EQ(c.soundClass, r.soundClass) << r.type;
        // An off-hand 24 makes the set 1 except under 22 and 36.
        c = CharChooseAnimSet(r.type, r.mod598, 0, 24);
        // The rule also holds with no main-hand item: ITEM_TYPE_NONE goes from set 0 to 1. The
        // sound class keeps following the main hand.
        EXPECT_EQ(c.set, r.type == 22 || r.type == 36 ? r.set : 1u) << r.type << " with an off-hand 24";
        EXPECT_EQ(c.soundClass, r.soundClass);
        EXPECT_EQ(CharChooseAnimSet(r.type, r.mod598, 0, 25).set, r.set) << "another off-hand type";
    }
}

class AvCharEquipLooks : public ::testing::Test {
protected:
    AvCharEquipLooks() {
        // Each entry is id, then type, modifier 598 and modifier 587. 200 is the type 24 that
        // forces set 1 from the off hand, while 201 is an off-hand item of another type. 102 is
        // the type 6 with modifier 598 set.
        looks.items = {{100, {5, 0, 0}},  {101, {2, 0, 0}},  {102, {6, 1, 0}}, {103, {32, 0, 0}},
                       {200, {24, 0, 0}}, {201, {12, 0, 0}}, {300, {22, 0, 0}}, {104, {28, 0, 0}}};
        ops = looks.Ops();
        state.agent = 9;
    }
    Looks          looks;
    CharEquipOps   ops;
    CharEquipState state;
};

// The replay count follows changes of the set while animKind is 2. The set runs 0, 4, 1, 7, 1, 0
// through the hand changes, which makes five replays; equipping 200 a second time leaves it at 7
// and adds none.
TEST_F(AvCharEquipLooks, BothHandsWithoutConjureBits) {
    state.animKind = 2;
    CharEquip(&state, ops, 0, 100);
    EXPECT_EQ(looks.slots[0], 100u);
    EXPECT_EQ(state.animSet, 4u);
    EXPECT_EQ(state.weaponType, 5u);
    EXPECT_EQ(looks.replays, 1u) << "the set changed under the idle";
    CharEquip(&state, ops, 1, 200);
    EXPECT_EQ(looks.slots[1], 200u);
    EXPECT_EQ(state.animSet, 1u) << "main-hand 5 with off-hand 24";
    EXPECT_EQ(looks.replays, 2u);
    CharEquip(&state, ops, 0, 300);
    EXPECT_EQ(state.animSet, 7u) << "main-hand 22 keeps its set";
    CharEquip(&state, ops, 1, 200);
    EXPECT_EQ(looks.replays, 3u) << "an unchanged set replays nothing";
    CharUnequip(&state, ops, 0);
    EXPECT_EQ(looks.slots[0], 0u);
    EXPECT_EQ(looks.slots[1], 200u);
    EXPECT_EQ(state.animSet, 1u);
    EXPECT_EQ(looks.replays, 4u) << "7 to 1";
    EXPECT_EQ(state.weaponItem, 0u);
    CharUnequip(&state, ops, 1);
    EXPECT_EQ(looks.slots[1], 0u);
    EXPECT_EQ(state.animSet, 0u);
    EXPECT_EQ(state.offhandType, ITEM_TYPE_NONE);
    EXPECT_TRUE(looks.links.empty());
    // Other slots take the item as it is; the set is the hands' alone.
    CharEquip(&state, ops, 4, 201);
    EXPECT_EQ(looks.slots[4], 201u);
    CharUnequip(&state, ops, 4);
    EXPECT_EQ(looks.slots[4], 0u);
    // The fifth replay came from emptying the off hand earlier, so this count also shows that
    // equipping and emptying slot 4 added none.
    EXPECT_EQ(looks.replays, 5u) << "1 to 0";
    // Not moving from an idle kind: no replay.
    state.animKind = 17;
    CharEquip(&state, ops, 0, 101);
    EXPECT_EQ(state.animSet, 2u);
    EXPECT_EQ(looks.replays, 5u);
}

// Item 777 is not in the fixture's map. The equip must leave both the slot and the state
// untouched, and the log line names the agent id set by the fixture.
TEST_F(AvCharEquipLooks, AnUnreportedItemIsLoggedAndNotShown) {
    LogCapture log;
    CharEquip(&state, ops, 0, 777);
    EXPECT_TRUE(log.Has(u"(AgentId=9) equipped unreported item #777"));
    EXPECT_EQ(looks.slots[0], 0u);
    EXPECT_EQ(state.weaponItem, 0u);
}

// Packs the element from bit 16 and the kind from bit 24, so Conj(1, 1) is 0x1010000. An element
// above 255 would spill into the kind.
uint32_t Conj(uint32_t element, uint32_t kind) {
    return element << 16 | kind << 24;
}

TEST_F(AvCharEquipLooks, ConjuredElementsAndKinds) {
    // main and off are the item ids equipped, with 0 for none; slot0 and slot1 are what still
    // shows afterwards. A conjured weapon hides the item it replaces: element 1 clears slot 0 and
    // leaves 200 in slot 1, while element 2 clears both. The set does not follow from the links
    // alone: element 3 on a type 5 links nothing and leaves 100 showing, yet expects set 1 instead
    // of the 4 that type 5 has by itself.
    const struct {
        const char* what;
        uint32_t    element, kind, main, off;
        uint32_t    slot0, slot1;
        Links       links;
        uint32_t    set;
    } cases[] = {
        {"element 1", 1, 0, 100, 200, 0, 200, {{9, 369360}}, 11},
        {"element 2", 2, 0, 100, 200, 0, 0, {{9, 369359}, {10, 369356}}, 1},
        {"element 3 on a type 2", 3, 0, 101, 0, 0, 0, {{9, 14392}}, 1},
        {"element 3 on a type 5", 3, 0, 100, 0, 100, 0, {}, 1},
        {"element 4", 4, 0, 100, 0, 0, 0, {{9, 14392}, {8, 158394}}, 9},
        {"element 5", 5, 0, 100, 200, 0, 200, {{9, 14392}}, 2},
        {"kind 1", 0, 1, 100, 200, 100, 0, {{8, 175885}}, 1},
        {"kind 2 on a type 2", 0, 2, 101, 0, 101, 0, {{8, 230701}}, 9},
        {"kind 2 on a type 5", 0, 2, 100, 0, 100, 0, {}, 4},
        {"element 1 and kind 1", 1, 1, 100, 0, 0, 0, {{9, 369360}, {8, 175885}}, 11},
        {"a type 6 shows what it holds", 4, 0, 102, 200, 102, 200, {}, 1},
    };
    for (const auto& c : cases) {
        // A fresh record and state for each row, so links and held items from one case cannot
        // reach the next. The ops must come from this record, since their ctx points at it.
        Looks looks2;
        looks2.items = looks.items;
        CharEquipOps   o = looks2.Ops();
        CharEquipState s;
        // The status has to be in place before the equips, which work out the links and the set
        // from it.
        s.status = Conj(c.element, c.kind);
        if (c.off)
            CharEquip(&s, o, 1, c.off);
        // The main hand goes last, so the final call sees both hands and the checks below read the
        // finished result.
        CharEquip(&s, o, 0, c.main);
        EXPECT_EQ(looks2.slots[0], c.slot0) << c.what;
        EXPECT_EQ(looks2.slots[1], c.slot1) << c.what;
        EXPECT_EQ(looks2.links, c.links) << c.what;
        EXPECT_EQ(s.animSet, c.set) << c.what;
    }
    // Element 5 shows with empty hands; the others need an item held.
    CharEquipState s;
    // A default state holds nothing in either hand, and these calls go to the fixture's own
    // record, which the loop above never touched.
    s.status = Conj(5, 0);
    CharApplyConjured(&s, ops);
    EXPECT_EQ(looks.links, (Links{{9, 14392}}));
    // Emptied by the test itself, so the check below shows that element 1 adds nothing for empty
    // hands, not that an old link gets removed.
    looks.links.clear();
    s.status = Conj(1, 0);
    CharApplyConjured(&s, ops);
    EXPECT_TRUE(looks.links.empty());
}

TEST_F(AvCharEquipLooks, ConjuredHandsUnequipped) {
    state.status = Conj(4, 0);
    CharEquip(&state, ops, 0, 100);
    EXPECT_EQ(looks.links, (Links{{9, 14392}, {8, 158394}}));
    // The record appends every link call, so a count of two means the old pair was removed before
    // the new pair was linked; otherwise there would be four.
    CharEquip(&state, ops, 0, 101);
    EXPECT_EQ(looks.links.size(), 2u) << "re-applied, not added twice";
    CharUnequip(&state, ops, 0);
    EXPECT_EQ(state.weaponItem, 0u);
    EXPECT_TRUE(looks.links.empty()) << "nothing held: no conjured weapon";
    EXPECT_EQ(looks.slots[0], 0u);
    // The off hand alone keeps it.
    CharEquip(&state, ops, 1, 201);
    EXPECT_EQ(looks.links, (Links{{9, 14392}, {8, 158394}}));
    EXPECT_EQ(looks.slots[1], 0u) << "the conjured off-hand hides the item";
    CharUnequip(&state, ops, 1);
    EXPECT_EQ(looks.slots[1], 0u);
    EXPECT_TRUE(looks.links.empty());
}

// Each row gives a main-hand type and the single link that replaces it under the status bit. The
// link type differs by weapon: types 5, 15 and 35 use 8 and type 32 uses 7, which the attachment
// test places at the off-hand key, while the others use 9, placed at the main-hand key.
TEST_F(AvCharEquipLooks, MainHandOverrides) {
    const struct {
        uint32_t type, link, file;
    } rows[] = {{2, 9, 153621},  {5, 8, 153624},  {15, 8, 153627}, {22, 9, 153630}, {26, 9, 153633},
                {27, 9, 153636}, {32, 7, 164529}, {35, 8, 265607}, {36, 9, 265608}};
    for (const auto& r : rows) {
        Looks l;
        l.items = {{50, {r.type, 0, 0}}};
        CharEquipOps   o = l.Ops();
        CharEquipState s;
        s.status = CHAR_STATUS_OVERRIDE;
        CharEquip(&s, o, 0, 50);
        EXPECT_EQ(l.slots[0], 0u) << r.type;
        EXPECT_EQ(l.links, (Links{{r.link, r.file}})) << r.type;
        // Without the status bit the item shows again.
        s.status = 0;
        // The status changes without a new equip. Slot 0 is already 0 here, so the id 50 that
        // returns to it has to come from the held item kept in the state.
        CharApplyMainHandOverride(&s, o);
        EXPECT_EQ(l.slots[0], 50u) << r.type;
        EXPECT_TRUE(l.links.empty()) << r.type;
        // Unequipped under the bit: the slot empties and nothing is linked.
        s.status = CHAR_STATUS_OVERRIDE;
        CharUnequip(&s, o, 0);
        EXPECT_EQ(l.slots[0], 0u);
        EXPECT_TRUE(l.links.empty());
    }
    // Type 6 and a type without a row show the held item; conjure bits win.
    state.status = CHAR_STATUS_OVERRIDE;
    CharEquip(&state, ops, 0, 102);
    EXPECT_EQ(looks.slots[0], 102u);
    CharEquip(&state, ops, 0, 104);
    EXPECT_EQ(looks.slots[0], 104u);
    EXPECT_TRUE(looks.links.empty());
    // With both bits set, type 5 gets the link of element 1 alone and not its override row, file
    // 153624.
    state.status = CHAR_STATUS_OVERRIDE | Conj(1, 0);
    CharEquip(&state, ops, 0, 100);
    EXPECT_EQ(looks.links, (Links{{9, 369360}}));
}

TEST(AvCharEquip, AttachKeysFallBackWhereTheModelLacksThem) {
    // The model has these four keys and no others, so 0x4321 in the cases stands for a key it
    // lacks.
    const uint32_t keys[] = {CHAR_KEY_MAIN_HAND, CHAR_KEY_OFF_HAND, 0x9a20, 0x1234};
    CAvCharAnimData* d = AvCharAnimGetFrom(u"keys.mdl", nullptr, 0, keys, 4, false);
    // A failed ASSERT ends the test here, so a null d reaches neither the lookups nor the release.
    ASSERT_TRUE(d);
    // own is the key the link itself asks for. Type 1 uses it when the model has it, as with
    // 0x1234, and otherwise falls back to the default key, both for 0x4321 and for 0. Type 3 gets
    // the default even with 0x1234. For type 4 the index picks the hand: 0 the off hand, 1 the
    // main hand.
    const struct {
        uint32_t type, index, own, key;
    } cases[] = {
        {0, 0, 0, CHAR_KEY_MAIN_HAND}, {1, 0, 0x1234, 0x1234},      {1, 0, 0x4321, CHAR_KEY_DEFAULT},
        {1, 0, 0, CHAR_KEY_DEFAULT},   {2, 0, 0, 0x9a20},           {3, 0, 0x1234, CHAR_KEY_DEFAULT},
        {4, 0, 0, CHAR_KEY_OFF_HAND},  {4, 1, 0, CHAR_KEY_MAIN_HAND}, {5, 1, 0, CHAR_KEY_MAIN_HAND},
        {7, 0, 0, CHAR_KEY_OFF_HAND},  {8, 0, 0, CHAR_KEY_OFF_HAND}, {9, 0, 0, CHAR_KEY_MAIN_HAND},
        {10, 0, 0, CHAR_KEY_DEFAULT},  {6, 0, 0x1234, 0x1234},      {11, 0, 0x1234, 0x1234},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CharAttachKey(c.type, c.index, c.own, d), c.key) << c.type << "/" << c.index;
    AvCharAnimRelease(d);
    AvCharAnimShutdown();
}

TEST(AvCharEquip, SlotMaterialBits) {
    // Mapped flag bits add up: 0x0809 is bits 0, 3 and 11, giving 0x1, 0x40 and 0x2, together
    // 0x43. The 8 is a fallback for flags with no mapped bit, such as bits 1, 2 and 15, and is not
    // mixed into other results.
    const struct {
        uint32_t flags, material;
    } cases[] = {
        {0, 8},           {1 << 0, 0x1},     {1 << 11, 0x2},   {1 << 10, 0x4},  {1 << 13, 0x10},
        {1 << 4, 0x20},   {1 << 3, 0x40},    {1 << 7, 0x80},   {1 << 8, 0x100}, {1 << 14, 0x200},
        {1 << 1, 8},      {0x8000 | 0x4, 8}, {0x0809, 0x43},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CharSlotMaterial(c.flags), c.material) << std::hex << c.flags;
}

TEST(AvCharEquip, ScaleOutsideItsRangeIsLoggedAndTakenAsOne) {
    // The limits are themselves outside the range: 0.05 and 20 become 1, while 0.06 and 19.5 pass
    // unchanged. NaN must be rejected too, although every ordered comparison with it is false.
    const struct {
        float scale, result;
    } cases[] = {{1, 1}, {0.06f, 0.06f}, {19.5f, 19.5f}, {0.05f, 1}, {20, 1}, {0, 1}, {-2, 1}, {NAN, 1}};
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_FLOAT_EQ(CharModelScale(c.scale, 12), c.result) << c.scale;
        // A scale returned unchanged must log nothing, and a replaced one exactly once. NaN equals
        // nothing, so its row falls on the logged side, and the capture made for each row keeps
        // the counts apart.
        EXPECT_EQ(log.Count(u"out of range; 1 is used"), c.scale == c.result ? 0u : 1u) << c.scale;
    }
}

} // namespace
