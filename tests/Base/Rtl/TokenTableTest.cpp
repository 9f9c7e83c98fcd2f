/*
 * Checks a table that maps text tokens to numbers, built once by TokenTableInit from an array of
 * entries. TokenTableMatch looks for a token at the start of a text and moves the cursor past it,
 * while TokenTableFind accepts only a string that equals a token. Both ignore the case of A-Z and
 * report success apart from the value. The tests also look into the slot arrays to check their
 * size and how many are filled.
 */
#include <gtest/gtest.h>

#include "Base/Rtl/TokenTable.h"

TEST(TokenTableTest, SlotCountIsPowerOfTwoAtLeastTwiceTheEntries) {
    static const TokenTableEntry entries[] = {
        {u"a", 1}, {u"b", 2}, {u"c", 3}, {u"d", 4}, {u"e", 5}};
    // Twice the count, rounded up to a power of two: 3 entries need 6 and get 8, 5 need 10 and get
    // 16. A count below 5 uses just the front of the array.
    const struct {
        uint32_t count, slots;
    } cases[] = {{1, 2}, {3, 8}, {4, 8}, {5, 16}};
    for (const auto& c : cases) {
        TokenTable table;
        TokenTableInit(&table, c.count, entries);
        EXPECT_EQ(table.nameSlots.Count(), c.slots) << c.count;
        EXPECT_EQ(table.valueSlots.Count(), c.slots) << c.count;
        // With a power of two, slots - 1 has all its low bits set, as 16 slots give 15.
        EXPECT_EQ(table.mask, c.slots - 1) << c.count;
    }
}

TEST(TokenTableTest, PrefixMatchReturnsTheFirstListedToken) {
    static const TokenTableEntry shortFirst[] = {{u"b", 1}, {u"br", 2}, {u"font", 3}};
    static const TokenTableEntry longFirst[]  = {{u"br", 2}, {u"b", 1}, {u"font", 3}};
    // List order decides, not length: "br>" gives "b" when that is listed first. A text that ends
    // inside a token, like "fon", is a miss.
    const struct {
        const TokenTableEntry* entries;
        const char16_t*        text;
        bool                   matched;
        int32_t                value;
        int                    advance;
    } cases[] = {
        {shortFirst, u"br>", true, 1, 1},
        {longFirst, u"br>", true, 2, 2},
        {longFirst, u"BR>", true, 2, 2},
        {longFirst, u"Font color", true, 3, 4},
        {longFirst, u"fon", false, -1, 0},
        {longFirst, u"i>", false, -1, 0},
        {longFirst, u"", false, -1, 0},
        // Only A-Z fold: a Latin-1 capital is not its small letter.
        {longFirst, u"\u00C9", false, -1, 0},
    };
    for (const auto& c : cases) {
        TokenTable table;
        TokenTableInit(&table, 3, c.entries);
        const char16_t* cursor = c.text;
        // Starting at 99 shows that a miss writes -1 instead of leaving the value alone.
        int32_t         value  = 99;
        EXPECT_EQ(TokenTableMatch(&table, &cursor, &value), c.matched);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(cursor - c.text, c.advance);
    }
}

TEST(TokenTableTest, FindNeedsTheWholeString) {
    // A token may carry a negative value, so callers must test the returned bool and not the sign
    // of the value.
    static const TokenTableEntry entries[] = {{u"br", 2}, {u"b", 1}, {u"Bold", 7}, {u"x", -5}};
    TokenTable table;
    TokenTableInit(&table, 4, entries);
    const struct {
        const char16_t* str;
        bool            found;
        int32_t         value;
    } cases[] = {{u"b", true, 1}, {u"BR", true, 2}, {u"bold", true, 7}, {u"X", true, -5},
                 {u"br>", false, -1}, {u"bol", false, -1}, {u"", false, -1}};
    for (const auto& c : cases) {
        int32_t value = 99;
        EXPECT_EQ(TokenTableFind(&table, c.str, &value), c.found);
        EXPECT_EQ(value, c.value);
    }
}

TEST(TokenTableTest, ManyTokensAllFoundAndValuesPlaced) {
    static char16_t names[200][8];
    TokenTableEntry entries[200];
    for (int i = 0; i < 200; ++i) {
        names[i][0] = u't';
        // Two base-26 digits keep the names distinct: 27 becomes "tbb" and 199 becomes "thr".
        names[i][1] = char16_t(u'a' + i / 26 % 26);
        names[i][2] = char16_t(u'a' + i % 26);
        names[i][3] = 0;
        entries[i]  = {names[i], i * 3};
    }
    TokenTable table;
    TokenTableInit(&table, 200, entries);
    for (int i = 0; i < 200; ++i) {
        int32_t value;
        ASSERT_TRUE(TokenTableFind(&table, names[i], &value));
        EXPECT_EQ(value, i * 3);
    }
    // Colliding entries must each get a slot of their own, so exactly 200 are occupied.
    uint32_t placed = 0;
    for (const TokenValueSlot& slot : table.valueSlots)
        placed += slot.token != nullptr;
    EXPECT_EQ(placed, 200u);
}

TEST(TokenTableDeathTest, EmptyTokenOrNoEntriesIsFatal) {
    static const TokenTableEntry entries[] = {{u"ab", 1}, {u"", 2}};
    TokenTable table;
    EXPECT_DEATH(TokenTableInit(&table, 2, entries), "m_hashLength");
    EXPECT_DEATH(TokenTableInit(&table, 0, entries), "count");
}
