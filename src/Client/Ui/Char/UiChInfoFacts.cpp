// Facts of the information panel and the cards' region art.
#include "Client/Ui/Char/UiChInfoFacts.h"

#include "Client/Const/ConstMission.h"
#include "Client/Ui/Char/UiChSummary.h"

namespace {

// Indexed directly by region, so the order matters and the count must stay UI_CH_REGIONS. Several
// regions share art: 25 and 26 use the same file as 0.
constexpr uint32_t kRegionArt[UI_CH_REGIONS] = {
    164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420,  // 0 to 8
    164408, 164416, 164412, 256676, 256674, 256670, 256672, 256678, 283980,  // 9 to 17
    283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400,  // 18 to 26
};
// The region is the third word of the map's client data row.
constexpr uint32_t MAP_REGION_WORD = 2;

}  // namespace

void UiChInfoReadFacts(const GcCharacterSummary& record, UiChInfoFacts* facts) {
    UiChSummary summary;
    bool        outdated = false;
    // A summary that fails to decode and one in an older format end alike: no flags, so
    // UI_CH_INFO_VALID is missing, and no professions.
    if (!UiChSummaryDecodeRecord(&summary, record, &outdated) || outdated) {
        *facts = {-1, 0, UI_CH_PROFESSION_NONE, UI_CH_PROFESSION_NONE, 0};
        return;
    }
    facts->chapter       = int32_t(summary.chapter);
    facts->flags         = UI_CH_INFO_VALID | (summary.isPvp ? uint32_t(UI_CH_INFO_PVP) : 0u);
    facts->profPrimary   = int32_t(UiChSummaryGetProfession(summary));
    facts->profSecondary = int32_t(summary.profSecondary);
    // Bit 0x4 is unused, so badges A and B together give 0x9.
    facts->badges        = (summary.badgeA ? uint32_t(UI_CH_BADGE_A) : 0u) |
                    (summary.badgeC ? uint32_t(UI_CH_BADGE_C) : 0u) | (summary.badgeB ? uint32_t(UI_CH_BADGE_B) : 0u);
}

uint32_t UiChRegionArtForRegion(uint32_t region) {
    return region < UI_CH_REGIONS ? kRegionArt[region] : UI_CH_REGION_ART_DEFAULT;
}

// Passes null for the outdated flag, so unlike UiChInfoReadFacts it does not turn a summary away
// for its age. The map is checked against CONST_MISSIONS before it serves as an index.
uint32_t UiChRegionArt(const GcCharacterSummary& record) {
    UiChSummary summary;
    if (!UiChSummaryDecodeRecord(&summary, record, nullptr) || summary.map >= CONST_MISSIONS)
        return UI_CH_REGION_ART_DEFAULT;
    return UiChRegionArtForRegion(ConstMissionGetClientData(summary.map)->word[MAP_REGION_WORD]);
}
