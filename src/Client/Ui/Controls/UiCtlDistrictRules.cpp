/*
 * Turns a home territory, a text language and cached district counts into the lists that a picker
 * shows. Places travel as one packed 32-bit value, built by UiCtlDistrictData and taken apart by
 * its four readers. UiCtlDistrictListEntries makes the whole drop list at once, while the dialog's
 * lists build on one another: a region gives its languages, region and language give a territory
 * through UiCtlDistrictTerritoryOf, and that territory gives the numbers. kTerritories ties
 * territories to regions, and GmTerritoryIsCompatible decides what a home territory may see.
 * Nothing is kept between calls.
 */
#include "Client/Ui/Controls/UiCtlDistrictRules.h"

#include <algorithm>
#include <iterator>

#include "Base/Rtl/Log.h"
#include "Net/GameLib/GmChatText.h"

namespace {

// Territories in the order the list visits them for other districts.
constexpr int32_t kVisitOrder[] = {0, 2, 1, 4, 3, 6, 5, TERRITORY_INTERNATIONAL};
// A region left out here would not be offered, even with a compatible territory in kTerritories.
constexpr uint32_t kRegionOrder[] = {0, 4, 3, 1, 2, 5};

struct TerritoryRow {
    int32_t  territory;
    uint32_t region;
    uint32_t shownLanguage;  // LANGUAGES: the district's own
};
// Region 3 alone holds several territories (1, 3 and 4), told apart by the shown languages 1, 6
// and 8. UiCtlDistrictTerritoryOf spells out the reverse mapping by hand, so the two must change
// together.
constexpr TerritoryRow kTerritories[] = {
    {0, 0, LANGUAGES}, {1, 3, 1}, {2, 4, LANGUAGES}, {3, 3, 6},
    {4, 3, 8},         {5, 2, 7}, {6, 1, 7},         {TERRITORY_INTERNATIONAL, 5, LANGUAGES},
};

const TerritoryRow* RowOf(int32_t territory) {
    for (const TerritoryRow& r : kTerritories)
        if (r.territory == territory)
            return &r;
    return nullptr;
}

std::vector<uint32_t> LanguagesOf(int32_t territory) {
    unsigned   count = 0;
    const int* list  = GmTerritoryGetLanguages(territory, &count);
    return std::vector<uint32_t>(list, list + count);
}

bool Compatible(uint32_t home, int32_t territory) {
    return GmTerritoryIsCompatible(int(home), territory) != 0;
}

}  // namespace

// Territory takes bits 24 to 31, language 16 to 23, kind 12 to 15 and number 0 to 11; excess bits
// are masked off, not rejected. Kind 3, territory 2, language 0, number 5 gives 0x02003005.
uint32_t UiCtlDistrictData(uint32_t kind, int32_t territory, uint32_t language, uint32_t number) {
    return uint32_t(territory & 0xFF) << 24 | (language & 0xFF) << 16 | (kind & 0xF) << 12 |
           (number & DISTRICT_NUMBER_MAX);
}
// The int8_t cast restores the sign: TERRITORY_INTERNATIONAL (-2) is stored as 0xFE and would
// otherwise read back as 254.
int32_t UiCtlDistrictDataTerritory(uint32_t data) {
    return int32_t(int8_t(data >> 24));
}
uint32_t UiCtlDistrictDataLanguage(uint32_t data) {
    return data >> 16 & 0xFF;
}
uint32_t UiCtlDistrictDataKind(uint32_t data) {
    return data >> 12 & 0xF;
}
uint32_t UiCtlDistrictDataNumber(uint32_t data) {
    return data & DISTRICT_NUMBER_MAX;
}

uint32_t UiCtlDistrictHighest(const UiDistrictSituationCounts& s, int32_t territory, uint32_t language) {
    if (!s.countsKnown || !s.count)
        return 1;
    const uint32_t n = s.count(s.param, territory, language);
    if (n > DISTRICT_NUMBER_MAX) {
        LogMsg(LOG_ERROR, "District picker: a count of %u districts is capped at %u", n, DISTRICT_NUMBER_MAX);
        return DISTRICT_NUMBER_MAX;
    }
    return std::max(n, 1u);
}

UiDistrict UiCtlDistrictReported(const UiDistrict& district, const UiDistrictSituationCounts& s) {
    UiDistrict d = district;
    // A number can be picked although the count is zero, because UiCtlDistrictHighest never goes
    // below 1; it becomes 0 here. Unknown counts leave the number alone.
    if (s.countsKnown && s.count && !s.count(s.param, d.territory, d.language))
        d.number = 0;
    return d;
}

std::vector<uint32_t> UiCtlDistrictListEntries(const UiDistrict& current, const UiDistrict& shown,
                                               const UiDistrictSituationCounts& s) {
    std::vector<uint32_t> entries;
    entries.push_back(UiCtlDistrictData(DISTRICT_KIND_PLAIN, current.territory, current.language, 0));
    const uint32_t n = UiCtlDistrictHighest(s, current.territory, current.language);
    for (uint32_t i = 1; i <= n; ++i)
        entries.push_back(UiCtlDistrictData(DISTRICT_KIND_NUMBERED, current.territory, current.language, i));
    // The signed test comes first, so -1 and 0 stop here before the cast to unsigned. With n = 3
    // and number 5 the list holds 0, 1, 2, 3, 5.
    if (current.number > int32_t(n) && uint32_t(current.number) <= DISTRICT_NUMBER_MAX)
        entries.push_back(UiCtlDistrictData(DISTRICT_KIND_NUMBERED, current.territory, current.language,
                                            uint32_t(current.number)));
    const bool otherPlace = shown.territory != current.territory || shown.language != current.language;
    // In the same place, a shown number up to n, or equal to the current one, is already listed;
    // only a different place or another number above n needs its own entry.
    if ((otherPlace || (shown.number > int32_t(n) && shown.number != current.number)) && shown.mission != MISSIONS)
        entries.push_back(shown.number > 0 ? UiCtlDistrictData(DISTRICT_KIND_NUMBERED, shown.territory, shown.language,
                                                               uint32_t(shown.number))
                                           : UiCtlDistrictData(DISTRICT_KIND_PLAIN, shown.territory, shown.language, 0));
    for (uint32_t l : LanguagesOf(current.territory))
        if (l != current.language && (l == 0 || l == s.textLanguage))
            entries.push_back(UiCtlDistrictData(DISTRICT_KIND_PLAIN, current.territory, l, 0));

    const bool internationalOk = Compatible(s.homeTerritory, TERRITORY_INTERNATIONAL);
    if (s.missionKind19 && internationalOk)
        return entries;
    // Stays false when the current territory and language are the only compatible pair; then
    // neither another place nor the "more" entry is added.
    bool elsewhere = false;
    for (int32_t t : kVisitOrder)
        if (Compatible(s.homeTerritory, t))
            for (uint32_t l : LanguagesOf(t))
                elsewhere = elsewhere || t != current.territory || l != current.language;
    if (!elsewhere)
        return entries;
    if (current.territory == TERRITORY_INTERNATIONAL) {
        const uint32_t t = s.lastTerritory, l = s.lastLanguage;
        // The remembered place is used only if it is in range, compatible with home and its
        // language comes back unchanged from GmTerritoryGetLanguage. Otherwise the way back leads
        // to the home territory, in the language that call gives for the text language.
        if (t <= 6 && l <= 10 && Compatible(s.homeTerritory, int32_t(t)) && uint32_t(GmTerritoryGetLanguage(int(t), int(l))) == l)
            entries.push_back(UiCtlDistrictData(DISTRICT_KIND_PLAIN, int32_t(t), l, 0));
        else
            entries.push_back(UiCtlDistrictData(DISTRICT_KIND_PLAIN, int32_t(s.homeTerritory),
                                                uint32_t(GmTerritoryGetLanguage(int(s.homeTerritory), int(s.textLanguage))), 0));
    } else if (internationalOk) {
        entries.push_back(UiCtlDistrictData(DISTRICT_KIND_PLAIN, TERRITORY_INTERNATIONAL, 0, 0));
    }
    entries.push_back(DISTRICT_DATA_MORE);
    return entries;
}

uint32_t UiCtlDistrictRegionOf(int32_t territory) {
    const TerritoryRow* r = RowOf(territory);
    return r ? r->region : DISTRICT_REGIONS;
}

uint32_t UiCtlDistrictShownLanguage(int32_t territory, uint32_t districtLanguage) {
    const TerritoryRow* r = RowOf(territory);
    if (!r)
        return LANGUAGES;
    // Territory 3 yields 6 whatever the district's language, territory 2 yields the district's
    // own, and the international one stays at LANGUAGES.
    return r->shownLanguage == LANGUAGES && territory != TERRITORY_INTERNATIONAL ? districtLanguage : r->shownLanguage;
}

uint32_t UiCtlDistrictRegionText(uint32_t region) {
    switch (region) {
        case 0: return 68161;
        case 1:
        case 2:
        case 3: return 68162;
        case 4: return 68163;
        case 5: return 68164;
        default: return 100298;
    }
}

int32_t UiCtlDistrictTerritoryOf(uint32_t region, uint32_t language) {
    switch (region) {
        case 0: return 0;
        case 1: return 6;
        case 2: return 5;
        case 4: return 2;
        case 5: return TERRITORY_INTERNATIONAL;
        case 3: return language == 1 ? 1 : language == 6 ? 3 : language == 8 ? 4 : TERRITORIES;
        default: return TERRITORIES;
    }
}

std::vector<uint32_t> UiCtlDistrictRegions(uint32_t homeTerritory) {
    std::vector<uint32_t> regions;
    for (uint32_t region : kRegionOrder) {
        bool offered = false;
        for (const TerritoryRow& r : kTerritories)
            offered = offered || (r.region == region && Compatible(homeTerritory, r.territory));
        if (offered)
            regions.push_back(region);
    }
    return regions;
}

std::vector<uint32_t> UiCtlDistrictLanguages(uint32_t homeTerritory, uint32_t region) {
    // The international region offers just the first language of its territory, without the
    // compatibility test used below.
    if (region == 5)
        return {LanguagesOf(TERRITORY_INTERNATIONAL).front()};
    std::vector<uint32_t> languages;
    for (const TerritoryRow& r : kTerritories) {
        if (r.region != region || !Compatible(homeTerritory, r.territory))
            continue;
        if (r.shownLanguage == LANGUAGES) {
            const std::vector<uint32_t> own = LanguagesOf(r.territory);
            languages.insert(languages.end(), own.begin(), own.end());
        } else {
            languages.push_back(r.shownLanguage);
        }
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(languages.begin(), languages.end());
    languages.erase(std::unique(languages.begin(), languages.end()), languages.end());
    return languages;
}

std::vector<uint32_t> UiCtlDistrictNumbers(const UiDistrictSituationCounts& s, int32_t territory, uint32_t language,
                                           int32_t givenNumber) {
    const uint32_t        n = UiCtlDistrictHighest(s, territory, language);
    std::vector<uint32_t> numbers;
    for (uint32_t i = 0; i <= n; ++i)
        numbers.push_back(i);
    if (givenNumber > int32_t(n) && uint32_t(givenNumber) <= DISTRICT_NUMBER_MAX)
        numbers.push_back(uint32_t(givenNumber));
    return numbers;
}

uint32_t UiCtlDistrictPickRegion(const std::vector<uint32_t>& regions, uint32_t previous, int32_t currentTerritory) {
    // The first pass looks for the previous region, the second for the current territory's. The
    // result is an index, not a region number: previous 3 in {0, 3, 5} gives 1.
    for (uint32_t pass = 0; pass < 2; ++pass) {
        const uint32_t want = pass == 0 ? previous : UiCtlDistrictRegionOf(currentTerritory);
        const auto     at   = std::find(regions.begin(), regions.end(), want);
        if (at != regions.end())
            return uint32_t(at - regions.begin());
    }
    LogMsg(LOG_ERROR, "District picker: territory %d lies in no offered region; the first is selected",
           int(currentTerritory));
    return 0;
}
