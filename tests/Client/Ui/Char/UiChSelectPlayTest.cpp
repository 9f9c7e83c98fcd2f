// Play's decision for the selected character, the play record, the delete
// result without characters, and the selector's backdrop band.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Client/Ui/Char/UiChBackdrop.h"
#include "Client/Ui/Char/UiChSelectPlay.h"

namespace {

// Feeds hand-built summaries to the play functions and plain sizes to the backdrop mesh, then
// compares the results with literal values; no window or session is needed. Named supplies the
// summaries, zeroed apart from the name and server value, and a test fills in further fields
// itself. Its name argument must not exceed the 20 units of the record.
GcCharacterSummary Named(const char16_t* name, uint32_t serverValue) {
    GcCharacterSummary s{};
    // No terminator is copied: the zeroed record ends a shorter name, while one of 20 units stays
    // unterminated.
    std::memcpy(s.name, name, std::char_traits<char16_t>::length(name) * 2);
    s.serverValue = serverValue;
    return s;
}

TEST(UiChSelectPlay, ActionForTheSelectedCharacter) {
    const GcCharacterSummary ayla = Named(u"Ayla Stormborn", 0), dessa = Named(u"Dessa Marr", 107),
                             held = Named(u"Corin Vale", 3);
    EXPECT_EQ(UiChSelectPlayAction(&ayla, u"Ayla Stormborn"), UI_CH_PLAY_ENTER);
    EXPECT_EQ(UiChSelectPlayAction(&ayla, u"Brenn Ashvale"), UI_CH_PLAY_SELECT);
    EXPECT_EQ(UiChSelectPlayAction(&ayla, nullptr), UI_CH_PLAY_SELECT);
    // A nonzero server value decides even though the name matches the current character: 107 asks
    // for a rename, 3 is an error.
    EXPECT_EQ(UiChSelectPlayAction(&dessa, u"Dessa Marr"), UI_CH_PLAY_RENAME_REQUIRED);
    EXPECT_EQ(UiChSelectPlayAction(&held, u"Corin Vale"), UI_CH_PLAY_STATUS_ERROR);
    EXPECT_EQ(UiChSelectPlayAction(nullptr, u"Ayla Stormborn"), UI_CH_PLAY_NOT_LISTED);

    // A server name that fills all 20 units unterminated is read as the
    // record's terminated name, never past it.
    GcCharacterSummary full = Named(u"Abcdefghijklmnopqrst", 0);
    EXPECT_EQ(UiChSelectPlayAction(&full, u"Abcdefghijklmnopqrs"), UI_CH_PLAY_ENTER);
    // The name is cut to 19 units, ending in s, so this 18-unit prefix must not count as equal.
    EXPECT_EQ(UiChSelectPlayAction(&full, u"Abcdefghijklmnopqr"), UI_CH_PLAY_SELECT);
}

TEST(UiChSelectPlay, PlayRecordCopiesTheSummaryWithinItsBlock) {
    GcCharacterSummary s = Named(u"Ayla Stormborn", 0);
    for (uint32_t i = 0; i < 16; ++i)
        s.characterId[i] = uint8_t(0xA0 + i);
    for (uint32_t i = 0; i < GC_APPEARANCE_BYTES; ++i)
        s.appearance[i] = uint8_t(i + 1);
    s.bytes = 9;
    UiChPlayRecord r;
    UiChSelectMakePlayRecord(s, UI_CH_STATUS_ITEMS[1].status, &r);
    EXPECT_EQ(std::u16string(r.name), u"Ayla Stormborn");
    EXPECT_EQ(r.id[15], 0xAF);
    EXPECT_EQ(r.summaryBytes, 9u);
    EXPECT_EQ(r.summary[8], 9);
    EXPECT_EQ(r.summary[9], 0);  // only the counted bytes
    EXPECT_EQ(r.statusOverride, 3u);

    s.bytes = 5000;  // a hostile count stops at the block
    UiChSelectMakePlayRecord(s, 0, &r);
    EXPECT_EQ(r.summaryBytes, GC_APPEARANCE_BYTES);
    // The record is reused, so 64 at index 63 shows the second copy went past the first one's 9
    // bytes.
    EXPECT_EQ(r.summary[63], 64);
}

TEST(UiChSelectPlay, DeleteResultWithoutCharactersIsIgnored) {
    EXPECT_FALSE(UiChSelectDeleteApplies(0));
    EXPECT_TRUE(UiChSelectDeleteApplies(1));
}

TEST(UiChBackdrop, BandVerticesAndIndices) {
    struct Case {
        float w, h, x1, x2, u;
    };
    // Each side is at most 502 wide: at 1280 the right one starts at 1280 - 502 = 778, and at 800
    // both shrink to 400.
    const Case cases[] = {
        {1280, 720, 502, 778, 0.98046875f},  // wide: the middle stretches one column
        {1004, 600, 502, 502, 0.98046875f},  // exactly the two sides
        {800, 600, 400, 400, 800.0f / 1004},  // narrow: both sides cut at the centre
    };
    for (const Case& c : cases) {
        UiChBackdropVertex v[UI_CH_BACKDROP_VERTICES];
        uint16_t           idx[UI_CH_BACKDROP_INDICES];
        UiChBackdropMesh(c.w, c.h, v, idx);
        // The two inner columns share one u, which is what stretches a single texture column; the
        // right side then runs back down to 0.
        const float xs[4] = {0, c.x1, c.x2, c.w}, us[4] = {1.0f / 1024, c.u, c.u, 0};
        for (uint32_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << c.w << " column " << k);
            EXPECT_FLOAT_EQ(v[2 * k].x, xs[k]);
            EXPECT_FLOAT_EQ(v[2 * k + 1].x, xs[k]);
            EXPECT_FLOAT_EQ(v[2 * k].y, c.h);
            EXPECT_FLOAT_EQ(v[2 * k + 1].y, c.h - 256);
            EXPECT_FLOAT_EQ(v[2 * k].u, us[k]);
            EXPECT_FLOAT_EQ(v[2 * k + 1].u, us[k]);
            EXPECT_FLOAT_EQ(v[2 * k].v, 1.0f / 512);
            EXPECT_FLOAT_EQ(v[2 * k + 1].v, 0.998046875f);
            EXPECT_EQ(v[2 * k].z, 0.0f);
        }
        // Column k owns vertices 2k and 2k + 1, so each quad repeats the first six indices plus 2.
        // The middle quad is kept even at width 1004, where it has no width.
        const uint16_t want[18] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};
        for (uint32_t i = 0; i < 18; ++i)
            EXPECT_EQ(idx[i], want[i]) << i;
    }
}

}  // namespace
