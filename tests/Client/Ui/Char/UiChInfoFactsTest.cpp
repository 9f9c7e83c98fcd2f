// The information panel's facts from summaries the content writer builds, and
// the cards' region art.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "Client/Const/ConstMission.h"
#include "Client/Ui/Char/UiChInfoFacts.h"
#include "content/ContentCharSummary.h"
#include "content/ContentGameUiArt.h"

namespace {

// Words in the blob's record order: appearance, chapter, hall (4), count,
// ids, colours, values (5 each), number, map, map value, PvP, secondary,
// stats, badges B, A, C.
GcCharacterSummary Record(uint32_t variant, uint32_t profession, uint32_t chapter, uint32_t map, uint32_t pvp,
                          uint32_t secondary, uint32_t badgeB, uint32_t badgeA, uint32_t badgeC) {
    uint32_t w[CONTENT_CHAR_SUMMARY_WORDS] = {};
    w[0]  = profession << 20;  // the appearance word's profession field
    w[1]  = chapter;
    w[23] = map;
    w[24] = 0x0A0B0C0D;
    w[25] = pvp;
    w[26] = secondary;
    w[28] = badgeB;
    w[29] = badgeA;
    w[30] = badgeC;
    ContentBytes bytes;
    ContentCharSummaryWriteVariant(variant, w, &bytes);
    GcCharacterSummary r{};
    r.bytes = uint32_t(std::min<size_t>(bytes.size(), GC_APPEARANCE_BYTES));
    std::memcpy(r.appearance, bytes.data(), r.bytes);
    return r;
}

TEST(UiChInfoFacts, FactsOfValidAndInvalidSummaries) {
    UiChInfoFacts f;
    UiChInfoReadFacts(Record(CONTENT_CHAR_SUMMARY_WHOLE, 4, 2, 3, 0, 6, 1, 0, 1), &f);
    EXPECT_EQ(f.chapter, 2);
    EXPECT_EQ(f.flags, uint32_t(UI_CH_INFO_VALID));
    EXPECT_EQ(f.profPrimary, 4);
    EXPECT_EQ(f.profSecondary, 6);
    EXPECT_EQ(f.badges, uint32_t(UI_CH_BADGE_B | UI_CH_BADGE_C));

    UiChInfoReadFacts(Record(CONTENT_CHAR_SUMMARY_WHOLE, 2, 1, 3, 1, 11, 0, 1, 0), &f);
    EXPECT_EQ(f.flags, uint32_t(UI_CH_INFO_VALID | UI_CH_INFO_PVP));
    EXPECT_EQ(f.badges, uint32_t(UI_CH_BADGE_A));

    // Invalid: chapter -1, professions 11, no flags.
    for (uint32_t variant : {uint32_t(CONTENT_CHAR_SUMMARY_VERSION_9), uint32_t(CONTENT_CHAR_SUMMARY_SHORT)}) {
        UiChInfoReadFacts(Record(variant, 4, 2, 3, 1, 6, 1, 1, 1), &f);
        EXPECT_EQ(f.chapter, -1);
        EXPECT_EQ(f.flags, 0u);
        EXPECT_EQ(f.profPrimary, 11);
        EXPECT_EQ(f.profSecondary, 11);
        EXPECT_EQ(f.badges, 0u);
    }
}

TEST(UiChInfoFacts, RegionArt) {
    EXPECT_EQ(UiChRegionArtForRegion(0), 164400u);
    EXPECT_EQ(UiChRegionArtForRegion(7), 164404u);
    EXPECT_EQ(UiChRegionArtForRegion(12), 256676u);
    EXPECT_EQ(UiChRegionArtForRegion(21), 293931u);
    EXPECT_EQ(UiChRegionArtForRegion(26), 164400u);
    EXPECT_EQ(UiChRegionArtForRegion(27), UI_CH_REGION_ART_DEFAULT);

    // The map's own region decides; a map past the table or a summary that
    // does not decode gets the default.
    const uint32_t map = 3;
    EXPECT_EQ(UiChRegionArt(Record(CONTENT_CHAR_SUMMARY_WHOLE, 1, 1, map, 0, 0, 0, 0, 0)),
              UiChRegionArtForRegion(ConstMissionGetClientData(map)->word[2]));
    EXPECT_EQ(UiChRegionArt(Record(CONTENT_CHAR_SUMMARY_WHOLE, 1, 1, 880, 0, 0, 0, 0, 0)), UI_CH_REGION_ART_DEFAULT);
    EXPECT_EQ(UiChRegionArt(Record(CONTENT_CHAR_SUMMARY_VERSION_9, 1, 1, map, 0, 0, 0, 0, 0)),
              UI_CH_REGION_ART_DEFAULT);

    // The content set holds every region's art, each a colour of its own.
    uint32_t                          count    = 0;
    const ContentGameUiArtPictureRow* pictures = ContentGameUiArtPictureRows(&count);
    std::set<uint32_t>                colours;
    for (uint32_t region = 0; region <= UI_CH_REGIONS; ++region) {
        const uint32_t art = UiChRegionArtForRegion(region);
        EXPECT_TRUE(std::any_of(pictures, pictures + count, [art](const auto& row) { return row.fileId == art; }))
            << region << ": " << art;
        colours.insert(ContentGameUiArtPictureColour(art));
    }
    EXPECT_EQ(colours.size(), 22u) << "the table names 22 files";
    EXPECT_EQ(colours.count(0u), 0u);
}

}  // namespace
