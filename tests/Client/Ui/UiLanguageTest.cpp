// Language selection: the rules as one function of the situation, with every
// failure code; what applying a choice tells each module; and the preview of
// the default language while the key is held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Ui/UiLanguage.h"

namespace {

// Runs the language module against a recorded world instead of the real preferences, text, server
// and frame modules. The module asks the operations table for its situation and OS language, both
// answered from this struct, and whatever it tells other modules is appended to the call list as
// text. Tests change the situation or OS language, act, then compare the list, so both the content
// and the order of calls count. The rules test needs none of this, since it passes each situation
// in directly.
struct LangWorld {
    UiLanguageSituation      situation{8, 0, false, 2};
    int32_t                  os = 3;
    std::vector<std::string> calls;
};
// Global because the lambdas in the table capture nothing and can reach the world only this way.
LangWorld g_world;

void Call(const std::string& what) {
    g_world.calls.push_back(what);
}

// Filled by position, so the entries must stay in the order of the fields of UiLanguageOps. The
// first two read the world when called, so a test may change it midway and the next query sees the
// change.
const UiLanguageOps kRecordingOps = {
    [] { return g_world.situation; },
    [] { return g_world.os; },
    [](uint32_t pref, int32_t value) { Call("pref " + std::to_string(pref) + "=" + std::to_string(value)); },
    [](uint32_t l) { Call("text " + std::to_string(l)); },
    [](uint32_t l) { Call("gc " + std::to_string(l)); },
    [](int32_t l) { Call("url " + std::to_string(l)); },
    [](uint32_t l) { Call("missionText " + std::to_string(l)); },
    [](uint32_t l) { Call("missionAudio " + std::to_string(l)); },
    [](uint32_t l, uint32_t flags) { Call("frame " + std::to_string(l) + "/" + std::to_string(flags)); },
};

class UiLanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A new world drops the calls and situation left by the previous test. The tests also
        // count on the module starting with language 0 for both uses and no preview, hence the
        // reset.
        g_world = LangWorld{};
        UiLanguageReset();
        UiLanguageSetOpsForTest(&kRecordingOps);
    }
    void TearDown() override {
        // Takes the recording table out again, so that code run after this fixture no longer
        // writes into the test world.
        UiLanguageSetOpsForTest(nullptr);
        UiLanguageReset();
    }
};

// Each row is one situation, language and use with the expected verdict and code. Language 7 as
// audio shows how the situation decides: refused as regional with home 2, accepted with home 6. A
// refusal may also carry code 0, as in state 10 with install 5, so the code alone does not tell
// whether a language was accepted.
TEST(UiLanguageRules, EveryFailureCode) {
    constexpr uint32_t T = LANGUAGE_USE_TEXT, A = LANGUAGE_USE_AUDIO;
    struct Row {
        const char*         what;
        UiLanguageSituation s;  // UI state, install territory, game master, home territory
        uint32_t            language, use;
        bool                ok;
        uint32_t            failure;
    } rows[] = {
        {"home 2, state 8: regional text refused", {8, 0, false, 2}, 7, T, false, UI_LANGUAGE_FAILURE_NOT_OFFERED},
        {"home 2, state 8: regional audio", {8, 0, false, 2}, 7, A, false, UI_LANGUAGE_FAILURE_REGIONAL},
        {"home 2, state 8: German text", {8, 0, false, 2}, 3, T, true, 0},
        {"audio only below 6 or 7", {8, 0, false, 2}, 8, A, false, UI_LANGUAGE_FAILURE_NOT_OFFERED},
        {"home 5: English text", {8, 0, false, 5}, 0, T, false, UI_LANGUAGE_FAILURE_TERRITORY},
        {"home 5: English audio", {8, 0, false, 5}, 0, A, true, 0},
        {"home 6: regional audio", {8, 0, false, 6}, 7, A, true, 0},
        {"home 5: French audio", {8, 0, false, 5}, 2, A, false, UI_LANGUAGE_FAILURE_TERRITORY},
        {"state 6: Chinese traditional", {6, 0, false, 2}, 6, T, false, UI_LANGUAGE_FAILURE_UI_STATE},
        {"state 6: a language past 10", {6, 0, false, 2}, 17, T, false, UI_LANGUAGE_FAILURE_UI_STATE},
        {"state 6: Russian", {6, 0, false, 2}, 10, T, true, 0},
        {"a game master in state 6", {6, 0, true, 5}, 6, T, true, 0},
        {"a game master is still offered only", {8, 0, true, 2}, 8, A, false, UI_LANGUAGE_FAILURE_NOT_OFFERED},
        {"state 1, install 2: anything offered", {1, 2, false, 5}, 17, T, true, 0},
        {"state 10, install 5: no text", {10, 5, false, 2}, 0, T, false, 0},
        {"state 1, install 6: English audio", {1, 6, false, 2}, 0, A, true, 0},
        {"state 1, install 6: regional audio", {1, 6, false, 2}, 7, A, true, 0},
        {"state 1, install 6: German audio", {1, 6, false, 2}, 3, A, false, 0},
    };
    for (const Row& r : rows) {
        // Starts at a value no row expects, so a call that leaves the code unwritten fails even
        // where 0 is wanted.
        uint32_t failure = 99;
        EXPECT_EQ(UiLanguageRulesAccept(r.s, r.language, r.use, &failure), r.ok) << r.what;
        EXPECT_EQ(failure, r.failure) << r.what;
    }
}

TEST_F(UiLanguageTest, SelectingTellsEveryModuleInOrder) {
    uint32_t failure = 9;
    EXPECT_TRUE(UiLanguageSelect(3, LANGUAGE_USE_TEXT, &failure));
    EXPECT_EQ(failure, 0u);
    // The whole list is compared, so an additional, absent or reordered call fails. For text the
    // preference is written first; for audio, further down, it comes after the mission server is
    // told.
    EXPECT_EQ(g_world.calls,
              (std::vector<std::string>{"pref 10=3", "text 3", "gc 3", "url 3", "missionText 3", "frame 3/0"}));
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 3u);

    // Past the server's languages the URL falls back to English.
    g_world.calls.clear();
    UiLanguageSet(17, LANGUAGE_USE_TEXT);
    // Index 3 is the URL call, after the preference, text and gc calls.
    EXPECT_EQ(g_world.calls[3], "url 0");

    g_world.calls.clear();
    // The failure pointer is optional; null is passed here.
    EXPECT_TRUE(UiLanguageSelect(2, LANGUAGE_USE_AUDIO, nullptr));
    EXPECT_EQ(g_world.calls, (std::vector<std::string>{"missionAudio 2", "pref 11=2"}));

    // The same language again changes nothing; a refused one neither.
    g_world.calls.clear();
    // Audio is already 2 from the selection above, so this must record no call. Language 7 is then
    // refused with home 2, and audio must still be 2 afterwards.
    UiLanguageSet(2, LANGUAGE_USE_AUDIO);
    EXPECT_FALSE(UiLanguageSelect(7, LANGUAGE_USE_AUDIO, &failure));
    EXPECT_EQ(failure, uint32_t(UI_LANGUAGE_FAILURE_REGIONAL));
    EXPECT_TRUE(g_world.calls.empty());
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), 2u);
}

TEST_F(UiLanguageTest, DefaultFollowsTheOsLanguageWhenTheRulesAllow) {
    g_world.os = 4;
    EXPECT_EQ(UiLanguageGetDefault(), 4u);
    // The OS language is only a candidate: 4 passes the rules, while 7 is refused for text and
    // gives way to 0.
    g_world.os = 7;  // not offered for text
    EXPECT_EQ(UiLanguageGetDefault(), 0u);
    g_world.situation.homeTerritory = 5;  // only the regional language, which text never offers
    EXPECT_EQ(UiLanguageGetDefault(), 7u);

    // Text Japanese has no audio: the audio falls back to the OS language.
    g_world.situation.homeTerritory = 2;
    // Language 8 is accepted as text but refused as audio, so one reset leaves the two uses with
    // different languages: 8 for text and 0 for audio.
    g_world.os                      = 8;
    UiLanguageResetToDefault();
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 8u);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), 0u);
}

// UiLanguageCycle starts the preview and UiLanguageApplyPending ends it. Meanwhile the effective
// language differs from the selected one, which UiLanguageGet keeps returning.
TEST_F(UiLanguageTest, HoldingThePreviewKeyShowsTheDefaultLanguage) {
    g_world.os = 3;
    UiLanguageCycle();
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_TEXT), 3u);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 0u);
    // The preview never reaches the preferences or the servers.
    EXPECT_EQ(g_world.calls, (std::vector<std::string>{"text 3", "frame 3/2"}));

    g_world.calls.clear();
    UiLanguageApplyPending();
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_TEXT), 0u);
    EXPECT_EQ(g_world.calls, (std::vector<std::string>{"text 0", "frame 0/2"}));

    // With another language selected the key shows English.
    UiLanguageSet(3, LANGUAGE_USE_TEXT);
    // Drops the calls made by the selection just above, leaving only those of the preview.
    g_world.calls.clear();
    UiLanguageCycle();
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_TEXT), 0u);
    EXPECT_EQ(g_world.calls, (std::vector<std::string>{"text 0", "frame 0/3"}));
    UiLanguageApplyPending();
    // Ending the preview returns to the selected language, now 3, rather than to a fixed one.
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_TEXT), 3u);

    // English selected and English the default: nothing to show.
    UiLanguageSet(0, LANGUAGE_USE_TEXT);
    // With selection and default both 0 the preview would change nothing, so no module may be
    // called.
    g_world.os = 0;
    g_world.calls.clear();
    UiLanguageCycle();
    EXPECT_TRUE(g_world.calls.empty());
}

// Named for death tests: GoogleTest runs them first, their children forked.
using UiLanguageDeathTest = UiLanguageTest;

// The toggle shows its first language unless that is already in effect, and then the alternate:
// from 0 it goes to 2, and the same call again goes to 5.
TEST_F(UiLanguageDeathTest, TogglePreviewAndTheAssertions) {
    UiLanguageTogglePreview(2, 5, LANGUAGE_USE_AUDIO);
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_AUDIO), 2u);
    UiLanguageTogglePreview(2, 5, LANGUAGE_USE_AUDIO);
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_AUDIO), 5u);
    UiLanguageTogglePreview(7, 7, LANGUAGE_USE_AUDIO);  // refused: the preview stays
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_AUDIO), 5u);
    EXPECT_TRUE(g_world.calls.empty());  // an audio preview shows nothing
    // Ends the audio preview too; nothing was selected, so the effective language is 0 again.
    UiLanguageApplyPending();
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_AUDIO), 0u);

    EXPECT_DEATH(UiLanguageGet(2), "use < LANGUAGE_USES");
    // Language 17 is accepted by UiLanguageSet in an earlier test, so 18 is the first value past
    // the valid range.
    EXPECT_DEATH(UiLanguageSet(18, 0), "ValidateLanguage\\(language\\)");
    EXPECT_DEATH(UiLanguageTogglePreview(0, 18, 0), "ValidateLanguage\\(alternateLanguage\\)");
}

}  // namespace
