// The item-name builder against coded texts built here with the text module
// from the string ids alone, and decoded with the content set's strings.
#include "Client/Item/ItemName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Const/ConstItem.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "Engine/Text/TextFixture.h"

namespace {

using Words = std::vector<uint32_t>;
using U16   = std::u16string;

// Tags for the argument list of TextEncodeStringParams: a tag comes before its value, NUM tags
// take a number and C tags a coded text, and END closes the list. In the name strings C1 is the
// base name, C2 the prefix and C3 the suffix.
constexpr uint32_t NUM1 = 1, NUM2 = 2, C1 = 10, C2 = 11, C3 = 12, END = 0;
constexpr uint32_t SWORD = 1005;  // "sword" in the content set

// A null pointer becomes an empty string, so a form the builder did not write compares equal to an
// empty one.
U16 S(const char16_t* text) {
    return text ? U16(text) : U16();
}
U16 Id(uint32_t id) {
    return TextEncodeString(id);
}
// Part words of modifier 7: index << 1, bit 0 a suffix, bit 17 an inscription.
uint32_t Prefix(uint32_t index) {
    // Prefix(1) is 0x700002: the 7 stands at bit 20 and the index starts at bit 1.
    return 7u << 20 | index << 1;
}
uint32_t Suffix(uint32_t index) {
    // Suffix(3) is 0x700007, the prefix word of the same index with bit 0 set.
    return 7u << 20 | index << 1 | 1;
}
uint32_t Inscription(uint32_t index) {
    // Inscription(4) is 0x720008; bit 17 is set and bit 0 stays clear.
    return 7u << 20 | index << 1 | 0x20000;
}
// Expected text of a part, taken from the same constant table by index, so the tests hold no
// string ids for parts.
U16 Part(uint32_t index) {
    return Id(ConstItemGetAttributeName(index));
}

class ItemNameTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        ItemNameInit(&m_builder);
        m_base = Id(SWORD);
    }

    // Builds all three texts in one call and leaves them in the members for the test to compare.
    // It then builds the name and the singular form again, each alone with null for the other
    // outputs, and expects the same text, so every call of Build also checks that the forms do not
    // depend on each other.
    void Build(uint32_t quantity, uint32_t type, uint32_t request, uint32_t itemFlags, const Words& mods,
               uint32_t count2 = 0, uint32_t extra = 0) {
        const char16_t *name = nullptr, *singular = nullptr, *description = nullptr;
        ItemNameBuild(&m_builder, m_base.c_str(), quantity, type, 0, request, itemFlags, count2, extra,
                      uint32_t(mods.size()), mods.data(), &name, &singular, &description);
        // The results are copied into strings of the fixture before the builder runs again, so the
        // later calls cannot change what is compared.
        m_name        = S(name);
        m_singular    = S(singular);
        m_description = S(description);
        // Each name form asked for alone, without the description's lines,
        // comes out the same (a line's colour still marks the name).
        const char16_t *alone = nullptr, *aloneSingular = nullptr;
        ItemNameBuild(&m_builder, m_base.c_str(), quantity, type, 0, request, itemFlags, count2, extra,
                      uint32_t(mods.size()), mods.data(), &alone, nullptr, nullptr);
        EXPECT_EQ(S(alone), m_name);
        ItemNameBuild(&m_builder, m_base.c_str(), quantity, type, 0, request, itemFlags, count2, extra,
                      uint32_t(mods.size()), mods.data(), nullptr, &aloneSingular, nullptr);
        EXPECT_EQ(S(aloneSingular), m_singular);
    }

    ItemName m_builder;
    U16      m_base, m_name, m_singular, m_description;
};

// Checks each case as coded text and again as decoded text, so a wrong string id and a wrong
// argument both show. A stack of 5 with Prefix(1) takes string 2358 with the number 5, while its
// singular form drops the count and takes 2352.
TEST_F(ItemNameTest, ComposesNameFormsFromPartsCountsAndFlags) {
    const U16 base      = Id(SWORD);
    // The expected name of an inscribed upgrade: string 56261 around the part's name, with the
    // base name left out.
    const U16 inscribed = TextEncodeStringParams(56261, C1, Part(4).c_str(), END);
    struct Case {
        const char* what;
        uint32_t    quantity, type, request, itemFlags;
        Words       mods;
        U16         name, singular;
        const char16_t* display;  // the name decoded with the set's strings
    };
    // The string depends on count and parts. Without a count it is 2352 for a prefix, 2355 for a
    // suffix and 2353 for both; with one it is 2358 for a prefix, 2359 for both and 2357 for
    // neither. ITEM_NAME_ALWAYS_COUNT puts the number into the singular form too. With colours
    // requested, the item flags choose the string around the name: 2365 with none set, 2370 for
    // 0x400000, 2371 for 0x10 alone, and 65820 for 0x10 together with 0x10000000.
    const Case cases[] = {
        {"stack of 5 with a prefix", 5, 0, 0, 0, {Prefix(1)},
         TextEncodeStringParams(2358, NUM1, 5u, C1, base.c_str(), C2, Part(1).c_str(), END),
         TextEncodeStringParams(2352, C1, base.c_str(), C2, Part(1).c_str(), END), u"5 Armor 1 sword"},
        {"only the first prefix", 1, 0, 0, 0, {Prefix(1), Prefix(2)},
         TextEncodeStringParams(2352, C1, base.c_str(), C2, Part(1).c_str(), END),
         TextEncodeStringParams(2352, C1, base.c_str(), C2, Part(1).c_str(), END), u"Armor 1 sword"},
        {"suffix only", 1, 0, 0, 0, {Suffix(3)},
         TextEncodeStringParams(2355, C1, base.c_str(), C3, Part(3).c_str(), END),
         TextEncodeStringParams(2355, C1, base.c_str(), C3, Part(3).c_str(), END), u"sword Health 3"},
        {"prefix and suffix, 2", 2, 0, 0, 0, {Prefix(1), Suffix(3)},
         TextEncodeStringParams(2359, NUM1, 2u, C1, base.c_str(), C2, Part(1).c_str(), C3, Part(3).c_str(), END),
         TextEncodeStringParams(2353, C1, base.c_str(), C2, Part(1).c_str(), C3, Part(3).c_str(), END), u"2 Armor 1 sword Health 3"},
        {"neither, 3", 3, 0, 0, 0, {}, TextEncodeStringParams(2357, NUM1, 3u, C1, base.c_str(), END), base, u"3 sword"},
        {"always a number", 1, 0, ITEM_NAME_ALWAYS_COUNT, 0, {},
         TextEncodeStringParams(2357, NUM1, 1u, C1, base.c_str(), END),
         TextEncodeStringParams(2357, NUM1, 1u, C1, base.c_str(), END), u"1 sword"},
        {"parts ignored", 5, 0, ITEM_NAME_NO_PARTS, 0, {Prefix(1)},
         TextEncodeStringParams(2357, NUM1, 5u, C1, base.c_str(), END), base, u"5 sword"},
        {"part past the item constants", 1, 0, 0, 0, {Prefix(ITEM_ATTRIBUTES)}, base, base, u"sword"},
        {"suffix refused on flag 0x10", 1, 0, 0, 0x10, {Suffix(3)}, base, base, u"sword"},
        {"upgrade named by its inscription", 1, 8, 0, 0, {Inscription(4)},
         TextEncodeStringParams(56261, C1, Part(4).c_str(), END),
         TextEncodeStringParams(56261, C1, Part(4).c_str(), END), u"Inscription \"Recharge 4\""},
        {"colours: plain item", 1, 0, ITEM_NAME_COLORS, 0, {}, TextEncodeStringParams(2365, C1, base.c_str(), END),
         TextEncodeStringParams(2365, C1, base.c_str(), END), u"sword"},
        {"colours: flag 0x400000", 1, 0, ITEM_NAME_COLORS, 0x400000, {},
         TextEncodeStringParams(2370, C1, base.c_str(), END), TextEncodeStringParams(2370, C1, base.c_str(), END), u"sword"},
        {"colours: flags 0x10 and 0x10000000", 1, 0, ITEM_NAME_COLORS, 0x10000010, {},
         TextEncodeStringParams(65820, C1, base.c_str(), END), TextEncodeStringParams(65820, C1, base.c_str(), END), u"sword"},
        {"colours: flag 0x10 alone", 1, 0, ITEM_NAME_COLORS, 0x10, {}, TextEncodeStringParams(2371, C1, base.c_str(), END),
         TextEncodeStringParams(2371, C1, base.c_str(), END), u"sword"},
        {"colours: an inscribed upgrade takes none", 1, 8, ITEM_NAME_COLORS, 0x20000, {Inscription(4)}, inscribed,
         inscribed, u"Inscription \"Recharge 4\""},
    };
    // The tests that decode call this before their first Decode; those that only compare coded
    // texts do without it.
    RegisterWriterFiles();
    for (const Case& c : cases) {
        Build(c.quantity, c.type, c.request, c.itemFlags, c.mods);
        EXPECT_EQ(m_name, c.name) << c.what;
        EXPECT_EQ(m_singular, c.singular) << c.what;
        EXPECT_EQ(Decode(m_name.c_str()), c.display) << c.what;
    }
}

TEST_F(ItemNameTest, LinesAndMoneyDecodeWithTheContentSetsStrings) {
    RegisterWriterFiles();
    // The quantity is 5, yet the singular form must decode without a number.
    Build(5, 0, 0, 0, {Prefix(1)});
    EXPECT_EQ(Decode(m_singular.c_str()), u"Armor 1 sword");
    // The description joins two pieces: the line "Armor +7" from the value 7, and the condition in
    // brackets that belongs to row 514.
    Build(1, 0, 0, 0, {ItemModWord(514, 0, 7)});
    EXPECT_EQ(Decode(m_description.c_str()), u"Armor +7 (while hexed)");
    // 1500 splits into 1500 / 1000 = 1 platinum and a remainder of 500 gold. An amount of whole
    // thousands drops the gold, and one below 1000 drops the platinum.
    EXPECT_EQ(Decode(ItemFormatMoney(1500, 0)), u"1 Platinum 500 Gold");
    EXPECT_EQ(Decode(ItemFormatMoney(2000, 1)), u"2 Platinum");
    EXPECT_EQ(Decode(ItemFormatMoney(999, 1)), u"999 Gold");
}

// The amount and the second argument choose the string. 1500 has both parts and uses 2501 when the
// argument is 0 and 2500 when it is 1; 2000 leaves no remainder and uses 2499 with one number; 999
// stays below a thousand and uses 2498.
TEST_F(ItemNameTest, FormatsMoneyByThousands) {
    EXPECT_EQ(U16(ItemFormatMoney(1500, 0)), U16(TextEncodeStringParams(2501, NUM1, 1u, NUM2, 500u, END)));
    EXPECT_EQ(U16(ItemFormatMoney(1500, 1)), U16(TextEncodeStringParams(2500, NUM1, 1u, NUM2, 500u, END)));
    EXPECT_EQ(U16(ItemFormatMoney(2000, 1)), U16(TextEncodeStringParams(2499, NUM1, 2u, END)));
    EXPECT_EQ(U16(ItemFormatMoney(999, 0)), U16(TextEncodeStringParams(2498, NUM1, 999u, END)));
}

// The line of a row with label t and number n, with and without a condition.
U16 Line(uint32_t s, uint32_t t, uint32_t n) {
    return TextEncodeStringParams(s, C1, Id(t).c_str(), NUM1, n, END);
}
U16 WithCondition(const U16& line, const U16& condition) {
    // The condition is wrapped by string 2472 and appended as a second coded piece, so the line
    // itself is the same with and without it.
    return TextAppendCoded(line.c_str(), TextEncodeStringParams(2472, C1, condition.c_str(), END));
}

TEST_F(ItemNameTest, NamedModifierRowsWriteTheirLines) {
    // Rows 529 and 532 name a damage type and a kind in their conditions. Their arguments below
    // are 2 and 3, so the names are looked up with the same indexes.
    const uint32_t damage2 = ConstCharGetDamageName(2), kind3 = ConstCharGetKindName(3);
    struct Case {
        uint32_t id, arg, value;
        U16      description;
    };
    // Not every row prints its value as it came. Rows 515 and 516 print 100 minus the argument, so
    // 30 gives 70 and 40 gives 60. Row 519 puts the value 9 in the line and the argument 12 in the
    // condition. Row 527 prints the low part of the argument, and bit 0x200 only moves the line
    // from string 2430 to 2431: 0x200 | 15 still prints 15.
    const Case cases[] = {
        {513, 0, 7, WithCondition(Line(2430, 2372, 7), Id(2484))},
        {514, 0, 7, WithCondition(Line(2430, 2372, 7), Id(2485))},
        {515, 30, 0, Line(2431, 2374, 70)},
        {516, 40, 0, Line(2431, 2375, 60)},
        {517, 0, 9, Line(2431, 2379, 9)},
        {518, 0, 9, Line(2431, 2380, 9)},
        {519, 12, 9, WithCondition(Line(2430, 56143, 9), TextEncodeStringParams(2439, C1, Id(2376).c_str(), NUM1, 12u, END))},
        {520, 0, 4, WithCondition(Line(2430, 56143, 4), Id(2487))},
        {522, 0, 4, WithCondition(Line(2430, 56143, 4), Id(2490))},
        {523, 0, 3, Line(2430, 2383, 3)},
        {526, 0, 3, Line(2430, 2387, 3)},
        {527, 0x200 | 15, 0, Line(2431, 2372, 15)},
        {527, 15, 0, Line(2430, 2372, 15)},
        {528, 0, 11, Line(2436, 2372, 11)},
        {529, 2, 11, WithCondition(Line(2436, 2372, 11), TextEncodeStringParams(2476, C1, Id(damage2).c_str(), END))},
        {532, 3, 11, WithCondition(Line(2436, 2372, 11), TextEncodeStringParams(2479, C1, Id(kind3).c_str(), END))},
        {530, 0, 1, WithCondition(Line(2436, 2372, 1), Id(2477))},
        {534, 0, 1, WithCondition(Line(2436, 2372, 1), Id(2480))},
        {537, 0, 1, WithCondition(Line(2436, 2372, 1), Id(2487))},
        {596, 0, 6, Line(2439, 2391, 6)},
    };
    for (const Case& c : cases) {
        Build(1, 0, 0, 0, {ItemModWord(c.id, c.arg, c.value)});
        EXPECT_EQ(m_description, c.description) << "modifier " << c.id;
    }
    // These ids must write no line at all. Argument and value are both 5, so an empty description
    // cannot come from a zero in the word.
    for (uint32_t silent : {576u, 586u, 588u, 590u, 591u, 592u, 597u, 598u, 599u, 604u, 605u, 612u, 614u, 616u, 617u,
                            618u, 630u, 633u, 647u, 648u}) {
        Build(1, 0, 0, 0, {ItemModWord(silent, 5, 5)});
        EXPECT_EQ(m_description, U16()) << "modifier " << silent;
    }
}

TEST_F(ItemNameTest, EveryModifierIdBuildsWithColoursAndWithout) {
    for (uint32_t id = ITEM_MOD_FIRST; id <= ITEM_MOD_LAST; ++id) {
        const ItemModRow* row = ItemNameGetModRow(id);
        // The assertions end the test at once, because the row is used through its pointer below.
        ASSERT_TRUE(row);
        // The rows must follow the ids without a gap or a swap; a row out of place would give a
        // modifier the line of another.
        ASSERT_EQ(row->id, id);
        // Runs each id with no request bit and with the low eleven set. The suffix word is
        // Suffix(3) with its index bits cleared, 0x700001, so it names part 0.
        for (uint32_t request : {0u, 0x7ffu}) {
            // A skill word names skill 10 at rank 2 after a suffix part.
            Build(3, 2, request, 0x400000, {Suffix(3) & ~0x1fffeu, ItemModWord(id, 3, 9) | 10 | 2 << 13});
            // Only the families ITEM_MOD_NOTHING and ITEM_MOD_NAME_PART may leave the description
            // empty; the row's own family decides what is expected, so a new row needs no change
            // here.
            bool writes = row->family != ITEM_MOD_NOTHING && row->family != ITEM_MOD_NAME_PART;
            EXPECT_EQ(!m_description.empty(), writes) << "modifier " << id << " request " << request;
            EXPECT_TRUE(TextValidateCoded(m_name.c_str()));
        }
    }
}

TEST_F(ItemNameTest, TypeSeventeenGetsItsHeaderLineButNoModifierLines) {
    // Both modifiers would write a line on another type. Here the header, string 2461, has to
    // stand alone.
    Build(1, 17, ITEM_NAME_TYPE_HEADER, 0, {ItemModWord(528, 0, 11), ItemModWord(514, 0, 2)});
    EXPECT_EQ(m_description, Id(2461));
    // With type 0 the same request gives the header, then string 2 as the joint, then the
    // modifier's line.
    Build(1, 0, ITEM_NAME_TYPE_HEADER, 0, {ItemModWord(528, 0, 11)});
    EXPECT_EQ(m_description, U16(TextAppendCoded(TextAppendString(Id(2461).c_str(), 2), Line(2436, 2372, 11).c_str())));
}

// The same modifier line is built three times, and only the item flags change the string wrapped
// around it: 2370 for 0x400000, 2368 for 0x20000 and 2364 for none. The finished line goes in
// whole as C1.
TEST_F(ItemNameTest, AttributeColouredLineOnFlag0x400000UsesItsColour) {
    Build(1, 0, ITEM_NAME_COLORS, 0x400000, {ItemModWord(528, 0, 11)});
    EXPECT_EQ(m_description, U16(TextEncodeStringParams(2370, C1, Line(2436, 2372, 11).c_str(), END)));
    Build(1, 0, ITEM_NAME_COLORS, 0x20000, {ItemModWord(528, 0, 11)});
    EXPECT_EQ(m_description, U16(TextEncodeStringParams(2368, C1, Line(2436, 2372, 11).c_str(), END)));
    // Without item flags the modifier's effect reaches the name as well: a plain item with no
    // modifiers takes string 2365, this one 2367.
    Build(1, 0, ITEM_NAME_COLORS, 0, {ItemModWord(528, 0, 11)});
    EXPECT_EQ(m_description, U16(TextEncodeStringParams(2364, C1, Line(2436, 2372, 11).c_str(), END)));
    // The name then takes the attribute colour.
    EXPECT_EQ(m_name, U16(TextEncodeStringParams(2367, C1, m_base.c_str(), END)));
}

// Feeds indexes beyond the tables through types, attributes, kinds, skills and damage types. The
// builder has to pass over the bad value without reading past a table and still write what the
// other words ask for.
TEST_F(ItemNameTest, ServerValuesPastTheTablesAreLeftOut) {
    // Words put together by hand, with the id from bit 20 and the argument from bit 8: attribute
    // 60 with value 3 in id 1 is 1 << 20 | 60 << 8 | 3, or 0x103c03.
    const uint32_t attribute1 = 1u << 20, attribute14 = 14u << 20, kind = 8u << 20, damage = 5u << 20;
    // Type 200 reads no type row: no slot, no name.
    EXPECT_EQ(ItemTypeGetSlot(200), ITEM_EQUIP_SLOTS);
    // An unknown type belongs to no slot, so its mask has no bit set, and ITEM_EQUIP_SLOTS is the
    // slot number that says so.
    EXPECT_EQ(ItemTypeGetSlotMask(200), 0u);
    EXPECT_EQ(ItemTypeGetNameId(200), TEXT_STRING_NONE);
    EXPECT_EQ(ItemTypeAcceptsUpgrade(0, 200), 0u);
    // Requests the low eleven bits together on the unknown type; the line of modifier 528 must
    // still come out.
    Build(1, 200, 0x7ff, 0x2a00000, {ItemModWord(528, 0, 11)});
    EXPECT_FALSE(m_description.empty());

    struct Case {
        const char* what;
        Words       mods;
        U16         description;
    };
    // Most cases pair the bad word with row 528 or 541, whose line shows that the builder carried
    // on. A bad kind in row 532 loses only the condition, and the line stays. Damage type 900 is
    // not dropped: its name becomes string 3, in the condition and in the damage line alike. Skill
    // 5000 stands alone and leaves nothing.
    const Case cases[] = {
        {"attribute 60 in the requirement", {ItemModWord(0x279, 60, 9), ItemModWord(541, 2, 3)},
         TextEncodeStringParams(2440, C1, Id(2382).c_str(), NUM1, 3u, NUM2, 2u, END)},
        {"attribute 60 in id 1", {attribute1 | 60 << 8 | 3, ItemModWord(528, 0, 11)}, Line(2436, 2372, 11)},
        {"attribute 60 in id 14", {attribute14 | 60 << 8 | 3, ItemModWord(528, 0, 11)}, Line(2436, 2372, 11)},
        {"kind 15", {kind | 15 << 8, ItemModWord(528, 0, 11)}, Line(2436, 2372, 11)},
        {"kind 15 in row 532", {ItemModWord(532, 15, 11)}, Line(2436, 2372, 11)},
        {"skill 5000", {ItemModWord(542, 0, 0) | 5000}, U16()},
        {"damage type 900", {damage | 900 << 8, ItemModWord(528, 0, 11)},
         WithCondition(Line(2436, 2372, 11), TextEncodeStringParams(2476, C1, Id(3).c_str(), END))},
        {"damage type 900 in a damage line", {damage | 900 << 8, ItemModWord(541, 2, 3)},
         WithCondition(TextEncodeStringParams(2441, C1, Id(3).c_str(), NUM1, 3u, NUM2, 2u, END),
                       TextEncodeStringParams(2476, C1, Id(3).c_str(), END))},
        {"item type word of 13", {ItemModWord(11, 13, 0), ItemModWord(528, 0, 11)}, Line(2436, 2372, 11)},
    };
    for (const Case& c : cases) {
        Build(1, 0, 0, 0, c.mods);
        EXPECT_EQ(m_description, c.description) << c.what;
    }
}

TEST_F(ItemNameTest, ItemTypeQueriesFollowTheTypeTable) {
    EXPECT_EQ(ItemTypeGetSlot(0), 2u);
    // The mask is one bit at the slot's number, so type 4 belongs to slot 5; type 3 below has no
    // slot and its mask is 0.
    EXPECT_EQ(ItemTypeGetSlotMask(4), 1u << 5);
    EXPECT_EQ(ItemTypeGetSlotMask(3), 0u);
    EXPECT_EQ(ItemTypeGetNameId(45), 89032u);
    EXPECT_EQ(ItemTypeAcceptsUpgrade(7, 7), 1u);
    // The numbers in the remarks are masks with one bit per kind of upgrade. 489 is 256 + 128 + 64
    // + 32 + 8 + 1, so bits 0, 3, 5, 6, 7 and 8 are set and bit 1 is clear, which is why type 0 is
    // turned down.
    EXPECT_EQ(ItemTypeAcceptsUpgrade(40, 2), 1u);   // 489 bit 0
    EXPECT_EQ(ItemTypeAcceptsUpgrade(0, 2), 0u);    // 489 bit 1
    EXPECT_EQ(ItemTypeAcceptsUpgrade(37, 2), 1u);   // 489 bit 5
    EXPECT_EQ(ItemTypeAcceptsModifier(1u << 20, 2, 0, 0), 1u);           // 489 bit 8
    EXPECT_EQ(ItemTypeAcceptsModifier(1u << 20, 2, 1u << 15, 0), 0u);
    // Each of the two kinds is accepted alone, by the lines above and below, but a word with both
    // is refused.
    EXPECT_EQ(ItemTypeAcceptsModifier(1u << 16 | 1u << 20, 2, 0, 0), 0u);  // two kinds
    EXPECT_EQ(ItemTypeAcceptsModifier(1u << 16, 2, 0, 0), 1u);           // 489 bit 7
    EXPECT_EQ(ItemTypeAcceptsModifier(1u << 16, 2, 0x42, 1), 0u);
    // The type's mask allows this kind, as the next line shows; it is the item flag at bit 27 that
    // decides.
    EXPECT_EQ(ItemTypeAcceptsModifier(1u << 26, 22, 0, 0), 0u);          // needs item flag bit 27
    EXPECT_EQ(ItemTypeAcceptsModifier(1u << 26, 22, 1u << 27, 0), 1u);   // 869 bit 6
    EXPECT_EQ(ItemTypeNameStringId(29), 51773u);
    // Type 13 has no name though the higher type 29 has one, so a type can lack a name in the
    // middle of the range and callers must expect TEXT_STRING_NONE there.
    EXPECT_EQ(ItemTypeNameStringId(13), TEXT_STRING_NONE);
}

} // namespace
