// Character summaries over the bytes the content writer builds from the
// summary's layout, its malformed variants, the change test and the game
// server record's unchecked fields.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Client/Char/CharData.h"
#include "Client/Const/ConstMission.h"
#include "Client/Ui/Char/UiChSummary.h"
#include "content/ContentCharSummary.h"

namespace {

struct Words {
    uint32_t w[CONTENT_CHAR_SUMMARY_WORDS];
};

Words Record(uint32_t seed, uint32_t count) {
    Words r;
    ContentCharSummaryRecord(seed, count, r.w);
    return r;
}

std::vector<uint8_t> Bytes(uint32_t variant, const Words& r) {
    ContentBytes out;
    ContentCharSummaryWriteVariant(variant, r.w, &out);
    return out;
}

// Every field against the writer's input words (the layout's order: the
// appearance, chapter, hall, count, ids, colours, values, number, map, map
// value, PvP, secondary, stats, badges B, A, C).
void ExpectFields(const UiChSummary& s, const Words& r) {
    const uint32_t* w = r.w;
    EXPECT_EQ(s.appearance, w[0]);
    EXPECT_EQ(s.chapter, w[1]);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(s.guildHall[i], w[2 + i]);
    ASSERT_EQ(s.items.Count(), w[6]);
    for (uint32_t i = 0; i < w[6]; ++i) {
        EXPECT_EQ(s.items[i].compositeId, w[7 + i]);
        EXPECT_EQ(s.items[i].color, w[12 + i]);
        EXPECT_EQ(s.items[i].value, w[17 + i]);
    }
    EXPECT_EQ(s.number, w[22]);
    EXPECT_EQ(s.map, w[23]);
    EXPECT_EQ(s.mapValue, w[24]);
    EXPECT_EQ(s.isPvp, w[25]);
    EXPECT_EQ(s.profSecondary, w[26]);
    EXPECT_EQ(s.statsVisible, w[27]);
    EXPECT_EQ(s.badgeB, w[28]);
    EXPECT_EQ(s.badgeA, w[29]);
    EXPECT_EQ(s.badgeC, w[30]);
}

void ExpectDefaults(const UiChSummary& s) {
    EXPECT_EQ(s.appearance, 0u);
    EXPECT_EQ(s.chapter, 1u);
    EXPECT_FALSE(UiChSummaryHasGuildHall(s));
    EXPECT_EQ(s.items.Count(), 0u);
    EXPECT_EQ(s.items.GrowthStep(), 21u);
    EXPECT_EQ(s.number, 0u);
    EXPECT_EQ(s.map, 0u);
    EXPECT_EQ(s.mapValue, 0x6E657762u);
    EXPECT_EQ(s.isPvp + s.profSecondary + s.statsVisible + s.badgeA + s.badgeB + s.badgeC, 0u);
}

// A summary whose every field differs from the defaults, so that a decode
// that leaves a field alone shows.
void Fill(UiChSummary* s) {
    bool ok = false;
    std::vector<uint8_t> full = Bytes(CONTENT_CHAR_SUMMARY_WHOLE, Record(77, 5));
    ASSERT_TRUE(UiChSummaryDecode(s, uint32_t(full.size()), full.data(), &ok));
    s->chapter = 9;
    s->isPvp = s->badgeA = s->badgeB = s->badgeC = s->statsVisible = 1;
    s->profSecondary = s->number = 3;
}

TEST(UiChSummaryTest, TheWritersSummariesDecodeFieldByFieldAndEncodeToTheSameBytes) {
    for (uint32_t seed = 1; seed <= 6; ++seed)
        for (uint32_t count = 0; count <= 5; ++count) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " count " << count);
            Words                r     = Record(seed * 13 + count, count);
            std::vector<uint8_t> bytes = Bytes(CONTENT_CHAR_SUMMARY_WHOLE, r);
            ASSERT_EQ(bytes.size(), 37u + 5u * count);
            UiChSummary s;
            Fill(&s);
            bool outdated = true;
            ASSERT_TRUE(UiChSummaryDecode(&s, uint32_t(bytes.size()), bytes.data(), &outdated));
            EXPECT_FALSE(outdated);
            ExpectFields(s, r);
            TArray<uint8_t> packed;
            packed.Add(uint8_t(0xA5));  // encoding appends
            UiChSummaryEncode(s, &packed);
            ASSERT_EQ(packed.Count(), bytes.size() + 1);
            EXPECT_EQ(0, std::memcmp(packed.Ptr() + 1, bytes.data(), bytes.size()));
        }
    // An older format converts and says so.
    Words        r = Record(5, 2);
    ContentBytes v5;
    ContentCharSummaryWrite(5, r.w, &v5);
    UiChSummary s;
    bool        outdated = false;
    ASSERT_TRUE(UiChSummaryDecode(&s, uint32_t(v5.size()), v5.data(), &outdated));
    EXPECT_TRUE(outdated);
    EXPECT_EQ(s.items.Count(), 2u);
    EXPECT_EQ(s.items[1].compositeId, r.w[8]);
    EXPECT_EQ(s.items[1].value, 0u);  // version 5 has no item values
}

TEST(UiChSummaryTest, MalformedAndSpecialShapes) {
    Words r = Record(31, 3);
    r.w[0] |= 0x10;
    struct Case {
        uint32_t variant;
        bool     ok;
        size_t   bytes;
    } cases[] = {
        {CONTENT_CHAR_SUMMARY_VERSION_9, false, 52},
        {CONTENT_CHAR_SUMMARY_COUNT_6, false, 52},
        {CONTENT_CHAR_SUMMARY_SHORT, false, 51},
        {CONTENT_CHAR_SUMMARY_EMPTY, false, 0},
        {CONTENT_CHAR_SUMMARY_APPEARANCE, true, 8},
        {CONTENT_CHAR_SUMMARY_ZERO_BYTE, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        std::vector<uint8_t> bytes = Bytes(c.variant, r);
        ASSERT_EQ(bytes.size(), c.bytes);
        UiChSummary s, before;
        Fill(&s);
        Fill(&before);
        bool outdated = true;
        EXPECT_EQ(UiChSummaryDecode(&s, uint32_t(bytes.size()), bytes.data(), &outdated), c.ok);
        EXPECT_FALSE(outdated);
        if (!c.ok) {
            ExpectDefaults(s);
            continue;
        }
        // The appearance alone (0 for the zero byte), on no map and no hall;
        // the rest stays as it was.
        EXPECT_EQ(s.appearance, c.bytes == 8 ? r.w[0] : 0u);
        EXPECT_EQ(s.map, 0u);
        EXPECT_EQ(s.mapValue, 0x6E657762u);
        EXPECT_FALSE(UiChSummaryHasGuildHall(s));
        EXPECT_EQ(s.items.Count(), before.items.Count());
        EXPECT_EQ(s.chapter, before.chapter);
    }
    // A single byte that is not zero goes to the codec, which refuses it.
    UiChSummary s;
    Fill(&s);
    const uint8_t one = 1;
    EXPECT_FALSE(UiChSummaryDecode(&s, 1, &one, nullptr));
    ExpectDefaults(s);
}

// The same values as the decoded summary holds, through UiChSummarySet.
struct SetArgs {
    uint32_t isPvp = 0, takeHall = 1, map = 0, mapValue = 0x6E657762, hall[4] = {1, 2, 3, 4}, appearance = 0x123,
             chapter = 2, count = 2, ids[5] = {15, 16}, colors[5] = {7, 8}, values[5] = {1, 2}, profSecondary = 3,
             number = 4, statsVisible = 0, badgeA = 0, badgeB = 1, badgeC = 0;
    uint32_t Apply(UiChSummary* s) const {
        return UiChSummarySet(s, isPvp, takeHall, map, mapValue, hall, appearance, chapter, count, ids, colors,
                              values, profSecondary, number, statsVisible, badgeA, badgeB, badgeC);
    }
};

// Missions with and without the flag that keeps the hall out.
uint32_t MissionWithHallFlag(bool set) {
    for (uint32_t m = 1; m < CONST_MISSIONS; ++m)
        if (bool(ConstMissionGetClientData(m)->word[4] & 0x400) == set)
            return m;
    return CONST_MISSIONS;
}

TEST(UiChSummaryTest, SetAnswersWhetherSomethingChanged) {
    UiChSummary s;
    SetArgs     a;
    a.map = MissionWithHallFlag(false);
    ASSERT_LT(a.map, CONST_MISSIONS);
    EXPECT_EQ(a.Apply(&s), 1u);
    EXPECT_EQ(a.Apply(&s), 0u);
    EXPECT_EQ(s.map, a.map);
    EXPECT_EQ(s.guildHall[3], 4u);
    ASSERT_EQ(s.items.Count(), 2u);
    EXPECT_EQ(s.items[1].color, 8u);

    // statsVisible alone is no change and is not stored.
    a.statsVisible = 1;
    EXPECT_EQ(a.Apply(&s), 0u);
    EXPECT_EQ(s.statsVisible, 0u);

    // Each compared value on its own is a change.
    uint32_t SetArgs::*fields[] = {&SetArgs::isPvp,  &SetArgs::appearance, &SetArgs::chapter, &SetArgs::profSecondary,
                                   &SetArgs::number, &SetArgs::badgeA,     &SetArgs::badgeB,  &SetArgs::badgeC,
                                   &SetArgs::count,  &SetArgs::mapValue};
    for (auto field : fields) {
        SetArgs b = a;
        b.*field += 1;
        UiChSummary t;
        a.Apply(&t);
        EXPECT_EQ(b.Apply(&t), 1u);
    }
    SetArgs item = a;
    item.values[1] = 9;
    EXPECT_EQ(item.Apply(&s), 1u);
    EXPECT_EQ(s.statsVisible, 1u);  // stored with the change

    // Without takeHall the map and hall are neither compared nor stored.
    SetArgs noHall = item;
    noHall.takeHall = 0;
    noHall.map      = a.map + 1;
    EXPECT_EQ(noHall.Apply(&s), 0u);
    noHall.number = 9;
    EXPECT_EQ(noHall.Apply(&s), 1u);
    EXPECT_EQ(s.map, a.map);
}

TEST(UiChSummaryTest, PvpChapterHallFlagAndMapsPastTheTable) {
    UiChSummary s;
    SetArgs     a;
    a.isPvp   = 1;
    a.chapter = 1;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a.Apply(&s), 1u);
    EXPECT_EQ(s.chapter, 0u);

    // A map id of 880 or more is stored without a look at the table.
    SetArgs far;
    far.map = 880;
    EXPECT_EQ(far.Apply(&s), 1u);
    EXPECT_EQ(s.map, 880u);
    far.map = 0xFFFF;
    EXPECT_EQ(far.Apply(&s), 1u);
    EXPECT_EQ(s.map, 0xFFFFu);

    // A map whose row has 0x400 keeps the hall and map as they were.
    SetArgs flagged;
    flagged.map = MissionWithHallFlag(true);
    if (flagged.map < CONST_MISSIONS) {
        flagged.hall[0] = 99;
        EXPECT_EQ(flagged.Apply(&s), 1u);
        EXPECT_EQ(s.map, 0xFFFFu);
        EXPECT_EQ(s.guildHall[0], 1u);
    }
}

TEST(UiChSummaryTest, ItemsProfessionAndHall) {
    UiChSummary s;
    Words       r     = Record(3, 2);
    r.w[0]            = CharDataAppearancePack(3, 7);
    std::vector<uint8_t> bytes = Bytes(CONTENT_CHAR_SUMMARY_WHOLE, r);
    ASSERT_TRUE(UiChSummaryDecode(&s, uint32_t(bytes.size()), bytes.data(), nullptr));
    EXPECT_EQ(UiChSummaryGetProfession(s), 7u);
    uint32_t id = 9, color = 9, value = 9;
    EXPECT_EQ(UiChSummaryGetItem(s, 1, &id, &color, &value), 1u);
    EXPECT_EQ(id, r.w[8]);
    EXPECT_EQ(color, r.w[13]);
    EXPECT_EQ(value, r.w[18]);
    EXPECT_EQ(UiChSummaryGetItem(s, 2, &id, &color, &value), 0u);
    EXPECT_EQ(id + color + value, 0u);
    EXPECT_TRUE(UiChSummaryHasGuildHall(s));
    s.guildHall[0] = s.guildHall[1] = s.guildHall[2] = 0;
    EXPECT_TRUE(UiChSummaryHasGuildHall(s));
    s.guildHall[3] = 0;
    EXPECT_FALSE(UiChSummaryHasGuildHall(s));
}

// The record's byte count and name are the server's: a count past the
// block and a name that fills all 20 units stay inside the record.
TEST(UiChSummaryTest, TheServersRecordIsReadWithinItsBlock) {
    Words                r     = Record(11, 5);
    std::vector<uint8_t> bytes = Bytes(CONTENT_CHAR_SUMMARY_WHOLE, r);
    auto record = std::make_unique<GcCharacterSummary>();
    std::memset(record.get(), 0, sizeof(*record));
    std::memcpy(record->appearance, bytes.data(), bytes.size());
    for (uint32_t i = 0; i < GC_CHARACTER_NAME_CHARS; ++i)
        record->name[i] = char16_t(u'a' + i);
    for (uint32_t count : {62u, 64u, 65u, 1000u, 0xFFFFFFFFu}) {
        record->bytes = count;
        UiChSummary s;
        EXPECT_TRUE(UiChSummaryDecodeRecord(&s, *record, nullptr)) << count;
        ExpectFields(s, r);
    }
    record->bytes = 61;
    UiChSummary s;
    EXPECT_FALSE(UiChSummaryDecodeRecord(&s, *record, nullptr));
    char16_t name[GC_CHARACTER_NAME_CHARS];
    UiChSummaryRecordName(*record, name);
    EXPECT_EQ(std::u16string(name), u"abcdefghijklmnopqrs");
    record->name[3] = 0;
    UiChSummaryRecordName(*record, name);
    EXPECT_EQ(std::u16string(name), u"abc");
}

} // namespace
