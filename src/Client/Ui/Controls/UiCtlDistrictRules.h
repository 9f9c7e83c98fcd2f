// The district picker's rules: which districts of an area the list control
// offers, and the selection dialog's regions, languages and numbers, for a
// home territory, the text language and the cached district counts. The
// frames that show them read these lists.
//
// Other parts of the program name the territory calls:
//   TerritoryGetDistrictLanguages -> GmTerritoryGetLanguages
//   TerritoryGetDistrictLanguage  -> GmTerritoryGetLanguage
#pragma once
#include <cstdint>
#include <vector>

#include "Client/Lang/Lang.h"  // LANGUAGES: no language

constexpr uint32_t MISSIONS         = 880;  // no mission
constexpr int32_t  TERRITORIES      = 7;    // no territory
constexpr uint32_t DISTRICT_REGIONS = 6;    // no region
constexpr int32_t  TERRITORY_INTERNATIONAL = -2;
// District numbers live in the item data's 12 bits.
constexpr uint32_t DISTRICT_NUMBER_MAX = 0xFFF;

// number 0: any district of the territory and language; -1: none.
struct UiDistrict {
    uint32_t mission   = MISSIONS;
    int32_t  territory = TERRITORIES;
    uint32_t language  = LANGUAGES;
    int32_t  number    = -1;
    bool operator==(const UiDistrict& o) const {
        return mission == o.mission && territory == o.territory && language == o.language && number == o.number;
    }
};

enum UiDistrictKind : uint32_t {
    DISTRICT_KIND_PLAIN    = 0,  // a district without number
    DISTRICT_KIND_DIALOG   = 1,  // a district that opens the selection dialog
    DISTRICT_KIND_MORE     = 2,
    DISTRICT_KIND_NUMBERED = 3,
};
constexpr uint32_t DISTRICT_DATA_MORE = 0x7122000;  // territory 7, language 18, kind 2

uint32_t UiCtlDistrictData(uint32_t kind, int32_t territory, uint32_t language, uint32_t number);
int32_t  UiCtlDistrictDataTerritory(uint32_t data);
uint32_t UiCtlDistrictDataLanguage(uint32_t data);
uint32_t UiCtlDistrictDataKind(uint32_t data);
uint32_t UiCtlDistrictDataNumber(uint32_t data);

// What the picker knows besides the districts themselves.
struct UiDistrictSituationCounts {
    uint32_t homeTerritory = 0;
    uint32_t textLanguage  = 0;
    bool     countsKnown   = false;  // the counts of the current mission and territory
    // The cached count of a language of the current mission and territory.
    uint32_t (*count)(void* param, int32_t territory, uint32_t language) = nullptr;
    void*    param            = nullptr;
    bool     missionKind19    = false;  // the area is a mission of client data kind 19
    uint32_t lastTerritory    = 0;  // preferences 6 and 5: the last non-international district
    uint32_t lastLanguage     = 0;
};

// The highest numbered district of the current language (at least 1). A
// count from the server above the 12 bits of a district number is capped,
// with a log line, rather than adding billions of entries.
uint32_t UiCtlDistrictHighest(const UiDistrictSituationCounts& s, int32_t territory, uint32_t language);

// The district as reported or travelled to: any district (number 0) when the
// counts are known and its language has none.
UiDistrict UiCtlDistrictReported(const UiDistrict& district, const UiDistrictSituationCounts& s);

// The list control's entries (item data) for the district the owner set and
// the one it shows.
std::vector<uint32_t> UiCtlDistrictListEntries(const UiDistrict& current, const UiDistrict& shown,
                                               const UiDistrictSituationCounts& s);

// The region of a territory and the language shown with it (LANGUAGES: the
// district's own); the region's text.
uint32_t UiCtlDistrictRegionOf(int32_t territory);
uint32_t UiCtlDistrictShownLanguage(int32_t territory, uint32_t districtLanguage);
uint32_t UiCtlDistrictRegionText(uint32_t region);
// The territory that a region and a shown language stand for (TERRITORIES: none).
int32_t  UiCtlDistrictTerritoryOf(uint32_t region, uint32_t language);

// The selection dialog's lists: regions in the order 0, 4, 3, 1, 2, 5; the
// languages of a region in increasing order; district numbers 0, 1 .. n and
// the given number when above n.
std::vector<uint32_t> UiCtlDistrictRegions(uint32_t homeTerritory);
std::vector<uint32_t> UiCtlDistrictLanguages(uint32_t homeTerritory, uint32_t region);
std::vector<uint32_t> UiCtlDistrictNumbers(const UiDistrictSituationCounts& s, int32_t territory, uint32_t language,
                                           int32_t givenNumber);
// The index of the region to select: the one selected before when offered,
// else the region of the player's current territory; a territory in no
// offered region (server data) falls back to the first, with a log line.
uint32_t UiCtlDistrictPickRegion(const std::vector<uint32_t>& regions, uint32_t previous, int32_t currentTerritory);
