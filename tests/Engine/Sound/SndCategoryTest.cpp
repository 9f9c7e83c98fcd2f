/*
 * Loads category init files, from disk or straight from memory, and checks the fields, defaults
 * and sound limits that come out. The categories and the load factor are global state, so the
 * fixture resets them around each test. SndCategoryPeek gives null for a category that is not
 * there, while SndCategoryFind answers with a fallback. A new load factor reaches the limits only
 * through SndCategoryUpdateLimits, so tests set the factor first and then call it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/Sound.h"
#include "content/ContentSndCategory.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

class SndCategoryTest : public ::testing::Test {
protected:
    // At full load factor a category read from a file starts with its limit at MaxSounds, which
    // the tests count on.
    void SetUp() override { SndState().loadFactor = 1.0f; }
    // Drops the categories and the loaded file as well: whether a file is loaded decides what an
    // unknown category gets, so a leftover would change the next test.
    void TearDown() override {
        SndCategoryFreeAll();
        SoundLoadCategories(nullptr);
        SndState().loadFactor = 1.0f;
    }
    void Load(const ContentBytes& bytes) { SndCategoryLoadText(bytes.data(), bytes.size()); }
    void Load(const std::vector<ContentSndCategory>& categories) {
        ContentBytes bytes;
        ContentSndCategoryFile(categories, &bytes);
        Load(bytes);
    }
    // Peeks instead of finding, so that a test can tell a missing category from the fallback.
    static SndCategory* Of(const char* name) { return SndCategoryPeek(SndShortKeyA(name)); }
};

}  // namespace

// The content set's file as the game loads it: from disk, through the profile.
TEST_F(SndCategoryTest, ReadsTheWritersFile) {
    ContentRng rng(1);
    ContentBytes bytes;
    ContentWriteSndCategories(rng, 0, &bytes);
    TempFolder temp;
    WriteFileText(temp / "categories.ini", std::string(bytes.begin(), bytes.end()));
    SoundLoadCategories(temp.PathW("categories.ini").c_str());

    // No category in the file has this key, so the lookup ends at the fallback, which carries the
    // name of the file's default category.
    SndCategory* fallback = SndCategoryFind(0x12345678);
    EXPECT_EQ(fallback->key, SND_CATEGORY_FALLBACK);
    EXPECT_STREQ(fallback->name, "default");
    SndCategory* music = SndCategoryPeek(SND_CATEGORY_MUSIC);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->soundType, 3);
    for (const char* name : {"ui", "ambient", "voice", "effect"}) {
        SndCategory* c = Of(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_STREQ(c->name, name);
        // The writer draws its numbers from the generator, so these checks test order and range
        // instead of exact values.
        EXPECT_LE(c->minSounds, c->maxSounds);
        EXPECT_EQ(c->limit, c->maxSounds);  // full load factor
        EXPECT_LE(c->volume, 0);
        EXPECT_GE(c->effects, -10000);
    }
    EXPECT_EQ(Of("ambient")->mode3d, 2);

    // The solo variant silences every other category.
    SndCategoryFreeAll();
    // The same seed as before, with variant 1 in place of 0.
    ContentRng rng2(1);
    bytes.clear();
    ContentWriteSndCategories(rng2, 1, &bytes);
    Load(bytes);
    EXPECT_GT(Of("voice")->limit, 0);
    for (const char* name : {"default", "music", "ui", "ambient", "effect"})
        EXPECT_EQ(Of(name)->limit, 0) << name;
}

TEST_F(SndCategoryTest, KeysDefaultsAndMissingFiles) {
    // Written keys and the file's defaults for the missing ones.
    Load({{"ui", {{"Volume", "-300"}, {"SoundType", "2"}, {"3DMode", "1"}}}, {"AMB", {{"MaxSounds", "5"}}}});
    SndCategory* ui = Of("ui");
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->volume, -300);
    // Effects, MinSounds and MaxSounds were not written for this category, so these three are the
    // defaults for a loaded file. They differ from the built-in values used without a file.
    EXPECT_EQ(ui->effects, -10000);
    EXPECT_EQ(ui->minSounds, 4);
    EXPECT_EQ(ui->maxSounds, 8);
    EXPECT_EQ(ui->soundType, 2);
    EXPECT_EQ(ui->mode3d, 1);
    // Only lower-case letters count: a name in capitals has the bare key.
    ASSERT_NE(SndCategoryPeek(0x30000000), nullptr);
    EXPECT_EQ(SndCategoryPeek(0x30000000)->maxSounds, 5);
    // With a file loaded, a category it does not define is all zero: it never plays.
    SndCategory* fallback = SndCategoryFind(SndShortKeyA("nothere"));
    EXPECT_EQ(fallback->key, SND_CATEGORY_FALLBACK);
    EXPECT_EQ(fallback->limit, 0);
    EXPECT_EQ(fallback->maxSounds, 0);

    // Without a file every category gets the built-in limits 4/8/12.
    SndCategoryFreeAll();
    LogCapture log;
    SoundLoadCategories(u"/nonexistent/categories.ini");
    EXPECT_TRUE(log.Has(u"Sound: Failed to load category init file /nonexistent/categories.ini"));
    const char16_t archiveName[] = {0xAF57, 0x0102, 0};  // file 175192
    SoundLoadCategories(archiveName);
    EXPECT_TRUE(log.Has(u"Sound: Failed to load category init file 0x02ac58"));
    SndCategory* c = SndCategoryFind(SndShortKeyA("ui"));
    EXPECT_EQ(c->minSounds, 4);
    // Here the limit starts at the middle value, not at maxSounds, although the load factor is 1.
    EXPECT_EQ(c->limit, 8);
    EXPECT_EQ(c->maxSounds, 12);
    EXPECT_EQ(c->effects, 0);
}

// Limits follow the load factor, moving only when the rounded value differs by more than 1.
TEST_F(SndCategoryTest, LimitFollowsTheLoadFactor) {
    Load({{"ui", {{"MinSounds", "2"}, {"MaxSounds", "10"}}}});
    SndCategory* ui = Of("ui");
    struct Step {
        float loadFactor;
        int32_t limit;
    };
    // The target is 2 + 8 x factor, rounded. 0.5 gives 6; 0.625 gives 7, only 1 away, so 6 stays;
    // 0.75 gives 8 and moves. From 2, 0.1 gives 3 and stays, 0.2 gives 4 and moves. Each step
    // starts from the limit the last one left, so their order matters.
    const Step steps[] = {{1.0f, 10}, {0.5f, 6}, {0.625f, 6}, {0.75f, 8}, {0.0f, 2}, {0.1f, 2}, {0.2f, 4}};
    for (const Step& s : steps) {
        SndState().loadFactor = s.loadFactor;
        SndCategoryUpdateLimits();
        EXPECT_EQ(ui->limit, s.limit) << s.loadFactor;
    }
}

TEST_F(SndCategoryTest, SoloAndMute) {
    // The third category is both mute and solo, to show that Mute wins.
    Load({{"first", {}}, {"solo", {{"Solo", "1"}}}, {"muted", {{"Mute", "1"}, {"Solo", "1"}}}, {"last", {}}});
    EXPECT_EQ(Of("first")->limit, 0);  // read before the solo category
    EXPECT_EQ(Of("last")->limit, 0);
    // No MaxSounds is written, so this is the default of 8.
    EXPECT_EQ(Of("solo")->limit, 8);
    EXPECT_EQ(Of("muted")->limit, 0);
    SndState().loadFactor = 0.0f;
    SndCategoryUpdateLimits();
    // At load factor 0 the solo category falls to its default minimum of 4, while a silenced one
    // stays at 0 instead of rising to that minimum.
    EXPECT_EQ(Of("solo")->limit, 4);
    EXPECT_EQ(Of("first")->limit, 0);
}

// Malformed files: logged where a value is refused, the rest read, nothing past its range.
TEST_F(SndCategoryTest, MalformedFiles) {
    // Runs through every fault; one without a case below is still checked for its default
    // category.
    for (uint32_t f = 0; f < CONTENT_SND_CATEGORY_FAULTS; ++f) {
        SCOPED_TRACE(f);
        SndCategoryFreeAll();
        // The huge values case lowers the factor to 0.5, which would change the limits of the
        // faults after it.
        SndState().loadFactor = 1.0f;
        LogCapture log;
        ContentBytes bytes;
        ContentWriteSndCategoryMalformed(ContentSndCategoryFault(f), &bytes);
        Load(bytes);
        SndCategory* fallback = Of("default");
        ASSERT_NE(fallback, nullptr);
        // The default category must come through each fault intact.
        EXPECT_EQ(fallback->limit, 6);
        switch (f) {
            case CONTENT_SND_CATEGORY_LONG_NAME:
                EXPECT_TRUE(log.Has(u"Sound: Category name 'ambience' is longer than seven characters"));
                // The long name is refused as a whole, not cut to its first seven letters.
                EXPECT_EQ(SndCategoryPeek(SndShortKeyA("ambienc")), nullptr);
                break;
            case CONTENT_SND_CATEGORY_BAD_NUMBERS:
                ASSERT_NE(Of("ui"), nullptr);
                EXPECT_LE(Of("ui")->volume, 10000);
                break;
            case CONTENT_SND_CATEGORY_TYPE_RANGE:
                EXPECT_EQ(Of("ui")->soundType, 0);
                EXPECT_EQ(Of("voice")->soundType, 0);
                EXPECT_TRUE(log.Has(u"Sound: Category 'ui' has SoundType 80, taken as 0"));
                break;
            case CONTENT_SND_CATEGORY_MODE_RANGE:
                EXPECT_EQ(Of("ambient")->mode3d, 0);
                EXPECT_TRUE(log.Has(u"Sound: Category 'ambient' has 3DMode 7, taken as 2D"));
                break;
            case CONTENT_SND_CATEGORY_HUGE_VALUES: {
                SndCategory* ui = Of("ui");
                // Volume and effects are clamped to the ends of their ranges, 10000 and -10000.
                EXPECT_EQ(ui->volume, 10000);
                EXPECT_EQ(ui->effects, -10000);
                SndState().loadFactor = 0.5f;
                SndCategoryUpdateLimits();
                EXPECT_LE(std::abs(ui->limit), 1);  // halfway between the ends of 32 bits, without overflow
                break;
            }
            case CONTENT_SND_CATEGORY_CUT:
                // The cut file yields no music category, and the lookup says so with null.
                EXPECT_EQ(SndCategoryPeek(SND_CATEGORY_MUSIC), nullptr);
                break;
        }
    }
}
