// The district picker's rules as tables from the territory tables as written:
// the list's entries by home territory, current district and cached counts,
// the selection dialog's regions and languages for home territories 0, 2 and
// 5, the reported number for a language without districts, and the two
// mends (a count past the 12-bit district numbers, a current territory in no
// offered region).
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "Client/Ui/Controls/UiCtlDistrictRules.h"
#include "support/LogCapture.h"

namespace {

using DistrictCounts = std::map<std::pair<int32_t, uint32_t>, uint32_t>;

// Reads the map behind the opaque pointer and answers 0 for a pair it lacks, so a table need name
// only the languages that have districts. It dereferences param unchecked, so it may run only when
// countsKnown is true.
uint32_t CountOf(void* param, int32_t territory, uint32_t language) {
    const auto& counts = *static_cast<const DistrictCounts*>(param);
    const auto  at     = counts.find({territory, language});
    return at == counts.end() ? 0 : at->second;
}

// A null counts pointer stands for counts not yet received, which differs from a table whose
// lookups give 0. The situation keeps the raw pointer, so the table must outlive it; the
// const_cast is harmless because CountOf only reads.
UiDistrictSituationCounts Situation(uint32_t home, uint32_t text, const DistrictCounts* counts) {
    UiDistrictSituationCounts s;
    s.homeTerritory = home;
    s.textLanguage  = text;
    s.countsKnown   = counts != nullptr;
    s.count         = CountOf;
    s.param         = const_cast<DistrictCounts*>(counts);
    return s;
}

uint32_t Plain(int32_t t, uint32_t l) {
    return UiCtlDistrictData(DISTRICT_KIND_PLAIN, t, l, 0);
}
uint32_t Numbered(int32_t t, uint32_t l, uint32_t n) {
    return UiCtlDistrictData(DISTRICT_KIND_NUMBERED, t, l, n);
}

TEST(UiCtlDistrictRulesTest, ItemDataPacksTheDistrict) {
    const uint32_t d = Numbered(TERRITORY_INTERNATIONAL, 10, 4095);
    // From the top: territory -2 as the byte 0xFE, language 10 as 0x0A, kind 3 in the next four
    // bits, and 4095 filling the low twelve as 0xFFF.
    EXPECT_EQ(d, 0xFE0A3FFFu);
    // The top byte has to be read back as signed, or 0xFE would come out as 254.
    EXPECT_EQ(UiCtlDistrictDataTerritory(d), -2);
    EXPECT_EQ(UiCtlDistrictDataLanguage(d), 10u);
    EXPECT_EQ(UiCtlDistrictDataKind(d), 3u);
    EXPECT_EQ(UiCtlDistrictDataNumber(d), 4095u);
    EXPECT_EQ(UiCtlDistrictData(DISTRICT_KIND_MORE, 7, 18, 0), DISTRICT_DATA_MORE);
}

TEST(UiCtlDistrictRulesTest, ListEntriesByHomeCurrentAndCounts) {
    // Keys are {territory, language}. Territory 2 in English has no entry and so counts 0, yet the
    // German row below still expects its plain entry.
    const DistrictCounts three{{{0, 0}, 3}, {{2, 3}, 2}, {{5, 0}, 2}};
    struct Row {
        const char*           name;
        uint32_t              home, text;
        const DistrictCounts* counts;
        UiDistrict            current;
        std::vector<uint32_t> entries;
    };
    // Expected order: the current district's plain entry, its numbers, the same territory in
    // another language, international, then "more". With unknown counts only number 1 is assumed,
    // so an owner's number of 4 is added after it.
    const Row rows[] = {
        {"no counts: district 1 only", 0, 0, nullptr, {5, 0, 0, 1},
         {Plain(0, 0), Numbered(0, 0, 1), Plain(-2, 0), DISTRICT_DATA_MORE}},
        {"no counts: and the owner's number", 0, 0, nullptr, {5, 0, 0, 4},
         {Plain(0, 0), Numbered(0, 0, 1), Numbered(0, 0, 4), Plain(-2, 0), DISTRICT_DATA_MORE}},
        {"counts: 1 .. n", 0, 0, &three, {5, 0, 0, 1},
         {Plain(0, 0), Numbered(0, 0, 1), Numbered(0, 0, 2), Numbered(0, 0, 3), Plain(-2, 0), DISTRICT_DATA_MORE}},
        {"territory 2 in German: English beside it", 2, 3, &three, {5, 2, 3, 0},
         {Plain(2, 3), Numbered(2, 3, 1), Numbered(2, 3, 2), Plain(2, 0), Plain(-2, 0), DISTRICT_DATA_MORE}},
        {"territory 2 in English, text German", 2, 3, nullptr, {5, 2, 0, 0},
         {Plain(2, 0), Numbered(2, 0, 1), Plain(2, 3), Plain(-2, 0), DISTRICT_DATA_MORE}},
        {"home 5: neither international nor other territories", 5, 0, &three, {5, 5, 0, 1},
         {Plain(5, 0), Numbered(5, 0, 1), Numbered(5, 0, 2)}},
        {"home 6: the same", 6, 0, nullptr, {5, 6, 0, 1}, {Plain(6, 0), Numbered(6, 0, 1)}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Passing the current district as the shown one too keeps a separate shown entry out of
        // these rows; the next test covers that case.
        EXPECT_EQ(UiCtlDistrictListEntries(r.current, r.current, Situation(r.home, r.text, r.counts)), r.entries);
    }
}

TEST(UiCtlDistrictRulesTest, ShownDistrictAndTheWayBackFromInternational) {
    UiDistrictSituationCounts s = Situation(0, 3, nullptr);
    const UiDistrict current{5, 0, 0, 1}, shownElsewhere{5, 2, 4, 7};
    // The shown district differs from the current one in territory and language, so it gets its
    // own numbered entry between the current numbers and international.
    EXPECT_EQ(UiCtlDistrictListEntries(current, shownElsewhere, s),
              (std::vector<uint32_t>{Plain(0, 0), Numbered(0, 0, 1), Numbered(2, 4, 7), Plain(-2, 0), DISTRICT_DATA_MORE}));
    const UiDistrict international{5, -2, 0, 0};
    s.lastTerritory = 2;  // the last non-international district: territory 2 in Italian
    s.lastLanguage  = 4;
    // From an international district, the international entry gives way to one leading back to the
    // last territory and language.
    EXPECT_EQ(UiCtlDistrictListEntries(international, international, s),
              (std::vector<uint32_t>{Plain(-2, 0), Numbered(-2, 0, 1), Plain(2, 4), DISTRICT_DATA_MORE}));
    s.lastTerritory = 1;  // Italian is no district language of territory 1: home with the text's
    EXPECT_EQ(UiCtlDistrictListEntries(international, international, s),
              (std::vector<uint32_t>{Plain(-2, 0), Numbered(-2, 0, 1), Plain(0, 0), DISTRICT_DATA_MORE}));
    s.missionKind19 = true;  // such missions offer nothing beyond their own territory
    EXPECT_EQ(UiCtlDistrictListEntries(current, current, s),
              (std::vector<uint32_t>{Plain(0, 0), Numbered(0, 0, 1)}));
}

TEST(UiCtlDistrictRulesTest, DialogRegionsAndLanguagesByHomeTerritory) {
    struct Row {
        uint32_t                                     home;
        std::vector<uint32_t>                        regions;
        // Parallel to regions by index: languages[i] belongs to regions[i], so both lists must
        // have the same length.
        std::vector<std::vector<uint32_t>>           languages;  // per region above
    };
    const Row rows[] = {
        {0, {0, 4, 3, 5}, {{0}, {0, 2, 3, 4, 5, 9, 10}, {1, 6, 8}, {0}}},
        {2, {0, 4, 3, 5}, {{0}, {0, 2, 3, 4, 5, 9, 10}, {1, 6, 8}, {0}}},
        {5, {2}, {{7}}},
        {6, {1}, {{7}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.home);
        EXPECT_EQ(UiCtlDistrictRegions(r.home), r.regions);
        for (size_t i = 0; i < r.regions.size(); ++i)
            EXPECT_EQ(UiCtlDistrictLanguages(r.home, r.regions[i]), r.languages[i]) << r.regions[i];
    }
    // Region and shown language back to the territory.
    EXPECT_EQ(UiCtlDistrictTerritoryOf(3, 6), 3);
    EXPECT_EQ(UiCtlDistrictTerritoryOf(3, 8), 4);
    // Language 0 is not among region 3's languages 1, 6 and 8, and TERRITORIES is the answer for
    // no match.
    EXPECT_EQ(UiCtlDistrictTerritoryOf(3, 0), TERRITORIES);
    EXPECT_EQ(UiCtlDistrictTerritoryOf(5, 0), -2);
    // Round trip: territory 4 with district language 0 is shown as language 8 in region 3, and
    // that pair must lead back to 4.
    for (int32_t t : {0, 1, 2, 3, 4, 5, 6, -2})
        EXPECT_EQ(UiCtlDistrictTerritoryOf(UiCtlDistrictRegionOf(t), UiCtlDistrictShownLanguage(t, 0)), t) << t;
}

TEST(UiCtlDistrictRulesTest, ALanguageWithoutDistrictsIsReportedAsAnyDistrict) {
    const DistrictCounts counts{{{2, 0}, 4}};
    const UiDistrict     german{5, 2, 3, 2}, english{5, 2, 0, 2};
    // The counts are known and hold nothing for territory 2 in German, so the requested 2 becomes
    // 0, any district.
    EXPECT_EQ(UiCtlDistrictReported(german, Situation(2, 0, &counts)).number, 0);
    EXPECT_EQ(UiCtlDistrictReported(english, Situation(2, 0, &counts)).number, 2);
    EXPECT_EQ(UiCtlDistrictReported(german, Situation(2, 0, nullptr)).number, 2);  // unknown: kept
    // The owner's 9 lies beyond the four counted districts and is appended without filling the
    // gap.
    EXPECT_EQ(UiCtlDistrictNumbers(Situation(2, 0, &counts), 2, 0, 9), (std::vector<uint32_t>{0, 1, 2, 3, 4, 9}));
    // Here -1 adds no owner's number, and a known count of 0 still offers district 1.
    EXPECT_EQ(UiCtlDistrictNumbers(Situation(2, 0, &counts), 2, 3, -1), (std::vector<uint32_t>{0, 1}));
}

TEST(UiCtlDistrictRulesTest, AHugeCountIsCappedAtTheDistrictNumbersBits) {
    const DistrictCounts huge{{{0, 0}, 4000000000u}};
    LogCapture           log;
    const std::vector<uint32_t> entries =
        UiCtlDistrictListEntries({5, 0, 0, 1}, {5, 0, 0, 1}, Situation(0, 0, &huge));
    // One plain entry, 4095 numbers, then international and "more". This is an ASSERT because the
    // next check indexes into the vector.
    ASSERT_EQ(entries.size(), 1u + 4095u + 2u);
    // The plain entry sits at index 0, so index n holds number n. A number of 4096 would spill
    // into the kind bits.
    EXPECT_EQ(entries[4095], Numbered(0, 0, 4095));
    EXPECT_EQ(log.Count(u"capped at 4095"), 1u);
    EXPECT_EQ(UiCtlDistrictNumbers(Situation(0, 0, &huge), 0, 0, -1).size(), 4096u);
}

TEST(UiCtlDistrictRulesTest, ATerritoryInNoOfferedRegionFallsBackToTheFirst) {
    LogCapture log;
    const std::vector<uint32_t> home5 = UiCtlDistrictRegions(5);
    // The result is an index into the offered list, not a region. DISTRICT_REGIONS means no
    // previous region, and territory 3 belongs to region 3 while home 5 offers only region 2.
    EXPECT_EQ(UiCtlDistrictPickRegion(home5, DISTRICT_REGIONS, 3), 0u);
    EXPECT_EQ(log.Count(u"lies in no offered region"), 1u);
    const std::vector<uint32_t> home0 = UiCtlDistrictRegions(0);
    EXPECT_EQ(UiCtlDistrictPickRegion(home0, DISTRICT_REGIONS, 4), 2u);  // region 3
    // Region 5 is still offered, at index 3, so it wins over region 3, where territory 4 lies.
    EXPECT_EQ(UiCtlDistrictPickRegion(home0, 5, 4), 3u);                // the previous one stays
    // Still one line: neither pick from home 0's list needed the fallback.
    EXPECT_EQ(log.Count(u"lies in no offered region"), 1u);
}

}  // namespace
