// The selection list's sort orders and the saved slot order: places read from
// the preference bytes, inconsistent strings rewritten, a deleted character's
// place repaired, and the slot count's cap.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Client/Ui/Char/UiChSelectList.h"
#include "content/ContentCharSummary.h"

namespace {

GcCharacterSummary Character(const char16_t* name, uint32_t variant = CONTENT_CHAR_SUMMARY_WHOLE,
                             uint32_t pvp = 0) {
    GcCharacterSummary s{};
    std::memcpy(s.name, name, std::char_traits<char16_t>::length(name) * 2);
    uint32_t words[CONTENT_CHAR_SUMMARY_WORDS];
    ContentCharSummaryRecord(7, 2, words);
    words[25] = pvp;  // the PvP word of the blob's record
    ContentBytes bytes;
    ContentCharSummaryWriteVariant(variant, words, &bytes);
    s.bytes = uint32_t(std::min<size_t>(bytes.size(), GC_APPEARANCE_BYTES));
    std::memcpy(s.appearance, bytes.data(), s.bytes);
    return s;
}

// The preference text of the given bytes as the stored format lays them out:
// two bytes per UTF-16 unit, low byte first.
std::u16string Units(std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> b(bytes);
    if (b.size() % 2)
        b.push_back(0);
    std::u16string s;
    for (size_t i = 0; i < b.size(); i += 2)
        s.push_back(char16_t(b[i] | (b[i + 1] << 8)));
    while (!s.empty() && !s.back())
        s.pop_back();
    return s;
}

std::u16string Text(const TArray<char16_t>& units) {
    return std::u16string(units.Ptr() ? units.Ptr() : u"");
}

std::vector<std::u16string> Names(const UiChSelectList& list) {
    std::vector<std::u16string> names;
    for (const UiChSelectEntry& e : list)
        names.emplace_back(e.summary.name);
    return names;
}

const GcCharacterSummary kThree[] = {Character(u"Cora Vale"), Character(u"Abel Stone"), Character(u"Bram Hollow")};

struct SlotCase {
    const char*                 what;
    std::u16string              saved;
    std::vector<std::u16string> order;    // list order after the sort, empty slots as ""
    std::u16string              rewrite;  // empty: the saved text stays
};

TEST(UiChSelectList, SlotOrderPlacesAndRewrites) {
    // Name order is Abel, Bram, Cora, then one empty slot (slot count 4).
    const SlotCase cases[] = {
        {"valid string stays", Units({3, 1, 2}), {u"Bram Hollow", u"Cora Vale", u"Abel Stone", u""}, u""},
        {"no string: lowest free places", u"", {u"Abel Stone", u"Bram Hollow", u"Cora Vale", u""}, u""},
        {"short string: the rest take free places", Units({4}), {u"Bram Hollow", u"Cora Vale", u"", u"Abel Stone"},
         u""},
        {"repeated place", Units({1, 1, 2}), {u"Abel Stone", u"Cora Vale", u"Bram Hollow", u""},
         Units({1, 3, 2})},
        {"place out of range", Units({5, 1, 2}), {u"Bram Hollow", u"Cora Vale", u"Abel Stone", u""},
         Units({3, 1, 2})},
        {"longer than the list: ignored past it", Units({2, 1, 3, 4, 9, 9}),
         {u"Bram Hollow", u"Abel Stone", u"Cora Vale", u""}, u""},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.what);
        UiChSelectList list(UI_CH_SELECT_LIST_RESERVE);
        EXPECT_EQ(UiChSelectFill(&list, kThree, 3, 4), 3u);
        TArray<char16_t> rewrite;
        UiChSelectSort(&list, UI_CH_SORT_SLOT, c.saved.c_str(), &rewrite);
        EXPECT_EQ(Names(list), c.order);
        EXPECT_EQ(Text(rewrite), c.rewrite);
        for (uint32_t i = 0; i < list.Count(); ++i)
            EXPECT_EQ(list[i].index, int32_t(i));
    }
}

TEST(UiChSelectList, RewrittenBufferIsEvenLengthZeroPadded) {
    UiChSelectList list(UI_CH_SELECT_LIST_RESERVE);
    UiChSelectFill(&list, kThree, 3, 5);
    TArray<char16_t> rewrite;
    UiChSelectSort(&list, UI_CH_SORT_SLOT, Units({2, 2}).c_str(), &rewrite);
    // Abel keeps place 1, Bram's repeated place gives way to the lowest free
    // (0), Cora takes 2. Five entries: six bytes rounded up plus two, the
    // places of the named entries only, then zeros.
    ASSERT_EQ(rewrite.Count(), 4u);
    EXPECT_EQ(rewrite[0], char16_t(0x0102));
    EXPECT_EQ(rewrite[1], char16_t(0x0003));
    EXPECT_EQ(rewrite[2], 0);
    EXPECT_EQ(rewrite[3], 0);
}

TEST(UiChSelectList, FillSkipsPendingDeletionAndPads) {
    GcCharacterSummary chars[] = {Character(u"Dana Reed"), Character(u"Abel Stone"), Character(u"Gone Away")};
    chars[2].status = GC_CHARACTER_DELETED;
    UiChSelectList list(UI_CH_SELECT_LIST_RESERVE);
    EXPECT_EQ(UiChSelectFill(&list, chars, 3, 4), 2u);
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Abel Stone", u"Dana Reed", u"", u""}));
    for (const UiChSelectEntry& e : list)
        EXPECT_EQ(e.index, -1);
}

TEST(UiChSelectList, KindOrderPvpFirstInvalidAndEmptyLast) {
    const GcCharacterSummary chars[] = {
        Character(u"Zed Broken", CONTENT_CHAR_SUMMARY_VERSION_9),
        Character(u"Bram Hollow"),
        Character(u"Yara Arena", CONTENT_CHAR_SUMMARY_WHOLE, 1),
        Character(u"Abel Stone"),
        Character(u"Ada Broken", CONTENT_CHAR_SUMMARY_VERSION_9),
        Character(u"Cora Arena", CONTENT_CHAR_SUMMARY_WHOLE, 1),
    };
    UiChSelectList list(UI_CH_SELECT_LIST_RESERVE);
    UiChSelectFill(&list, chars, 6, 8);
    UiChSelectSort(&list, UI_CH_SORT_KIND, nullptr, nullptr);
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Cora Arena", u"Yara Arena", u"Abel Stone", u"Bram Hollow",
                                                        u"Ada Broken", u"Zed Broken", u"", u""}));

    UiChSelectList byName(UI_CH_SELECT_LIST_RESERVE);
    UiChSelectFill(&byName, chars, 6, 8);
    UiChSelectSort(&byName, UI_CH_SORT_NAME, Units({6, 5}).c_str(), nullptr);
    EXPECT_EQ(Names(byName)[0], u"Abel Stone");
    EXPECT_EQ(Names(byName)[5], u"Zed Broken");
}

TEST(UiChSelectList, DeletedCharacterLeavesItsPlaceEmpty) {
    // Abel at place 2, Bram 0, Cora 1; Bram is deleted and the client no
    // longer lists him.
    const GcCharacterSummary remaining[] = {Character(u"Cora Vale"), Character(u"Abel Stone")};
    TArray<char16_t> repaired;
    UiChSelectRepairSlotOrder(u"Bram Hollow", remaining, 2, 4, Units({3, 1, 2}).c_str(), &repaired);
    EXPECT_EQ(Text(repaired), Units({3, 2}));

    UiChSelectList list(UI_CH_SELECT_LIST_RESERVE);
    UiChSelectFill(&list, remaining, 2, 4);
    TArray<char16_t> rewrite;
    UiChSelectSort(&list, UI_CH_SORT_SLOT, Text(repaired).c_str(), &rewrite);
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"", u"Cora Vale", u"Abel Stone", u""}));
    EXPECT_EQ(rewrite.Count(), 0u);
}

TEST(UiChSelectList, SlotCountCapsAtWhatABytePlaceHolds) {
    EXPECT_EQ(UiChSelectSlotCount(0), 2u);
    EXPECT_EQ(UiChSelectSlotCount(253), 255u);
    EXPECT_EQ(UiChSelectSlotCount(254), 255u);
    EXPECT_EQ(UiChSelectSlotCount(0xFFFF), 255u);

    // 255 slots: the last place is byte 255, and it reads back.
    GcCharacterSummary one = Character(u"Abel Stone");
    UiChSelectList list(UI_CH_SELECT_LIST_RESERVE);
    UiChSelectFill(&list, &one, 1, 255);
    TArray<char16_t> rewrite;
    UiChSelectSort(&list, UI_CH_SORT_SLOT, Units({255}).c_str(), &rewrite);
    EXPECT_EQ(rewrite.Count(), 0u);
    EXPECT_EQ(Names(list)[254], u"Abel Stone");
}

TEST(UiChSelectList, ButtonRules) {
    struct Case {
        bool     enabled, selected;
        uint32_t chars, slots;
        bool     shown, create, remove, account, play;
    };
    const Case cases[] = {
        {true, false, 0, 2, false, true, false, true, false},   // no characters: create only
        {true, true, 3, 4, true, true, true, true, true},
        {true, true, 4, 4, true, false, true, true, true},      // slots full
        {true, false, 3, 4, false, true, false, true, false},   // nothing selected
        {false, true, 3, 4, true, false, false, false, false},  // disabled while a dialog or transaction runs
    };
    for (const Case& c : cases) {
        const UiChSelectButtons b = UiChSelectButtonRules(c.enabled, c.selected, c.chars, c.slots);
        EXPECT_EQ(b.playShown, c.shown);
        EXPECT_EQ(b.createEnabled, c.create);
        EXPECT_EQ(b.deleteEnabled, c.remove);
        EXPECT_EQ(b.accountEnabled, c.account);
        EXPECT_EQ(b.playEnabled, c.play);
    }
}

}  // namespace
