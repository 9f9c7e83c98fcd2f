// The language table: the user's language first, the fallback to a
// language with text, and the names' string ids.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Base/Os/OsSysInfo.h"
#include "Client/Lang/Lang.h"

namespace {

// Changes LC_ALL for the whole process and rebuilds the language table from it. TearDown puts back
// both, so later tests see the environment they started with.
class LangTest : public testing::Test {
protected:
    void SetLocale(const char* locale) {
        // The variable has to be set before the table is built, since the user's language is read
        // from the environment at that moment.
        setenv("LC_ALL", locale, 1);
        LangEnumInit(OsGetUserLanguage());
    }
    void TearDown() override {
        // An empty value and an unset variable are treated alike here: both end with LC_ALL unset.
        if (m_saved.empty())
            unsetenv("LC_ALL");
        else
            setenv("LC_ALL", m_saved.c_str(), 1);
        LangEnumInit(OsGetUserLanguage());
    }
    // Read while the fixture is constructed, before a test body can call SetLocale, and copied
    // because setenv may change the storage getenv points to.
    std::string m_saved = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
};

std::vector<uint32_t> Enumeration() {
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < LangEnumCount(); ++i)
        order.push_back(LangEnumGet(i));
    return order;
}

// Named for death tests: GoogleTest runs them first, their children forked.
using LangDeathTest = LangTest;

TEST_F(LangDeathTest, TheUsersLanguageComesFirst) {
    // The user's language moves to the front and the others keep their ascending order: Korean, 1,
    // gives 1, 0, 2, 3. A locale that matches no entry, such as Swedish or "C", leaves 0 in front.
    struct Case {
        const char*           locale;
        std::vector<uint32_t> order;
    } cases[] = {
        {"ko_KR.UTF-8", {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}},
        {"de_DE.UTF-8", {3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 17}},
        {"zh_TW.UTF-8", {6, 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 17}},
        {"ru_RU.UTF-8", {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 17}},
        {"sv_SE.UTF-8", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}},
        {"C", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        SetLocale(c.locale);
        EXPECT_EQ(Enumeration(), c.order);
    }
    // The table has twelve entries, so 12 is the first index past its end.
    EXPECT_DEATH(LangEnumGet(12), "index < arrsize\\(s_langEnumLUT\\)");
}

TEST_F(LangTest, TextLanguagesAndTheFallback) {
    for (uint32_t language = 0; language < LANGUAGES; ++language)
        EXPECT_EQ(LangHasText(language), language <= 5 || language == 7) << language;
    // Simplified Chinese has text but is no choice the user makes.
    for (uint32_t language = 0; language < LANGUAGES; ++language)
        EXPECT_EQ(LangIsUserChoice(language), language != 7) << language;
    // Language 8 has no text. With this locale the fallback is 0; with French it is the user's own
    // language, 2. A language that has text is returned as it is.
    SetLocale("ja_JP.UTF-8");
    EXPECT_EQ(LangGetTextLanguage(8), 0u);
    EXPECT_EQ(LangGetTextLanguage(3), 3u);
    SetLocale("fr_FR.UTF-8");
    EXPECT_EQ(LangGetTextLanguage(9), 2u);
    EXPECT_EQ(LangGetTextLanguage(7), 7u);
}

// Languages 11, 16 and 18 are not in the enumeration and share 100298 for both names.
TEST_F(LangTest, NameStringIds) {
    struct Case {
        uint32_t language, name, alt;
    } cases[] = {
        {0, 2563, 57796},   {1, 2564, 57797},   {5, 2568, 57801},  {7, 2570, 57803},
        {8, 57795, 57804},  {9, 44179, 57805},  {10, 58781, 58782}, {17, 2572, 57806},
        {11, 100298, 100298}, {16, 100298, 100298}, {18, 100298, 100298},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LangGetNameTextId(c.language), c.name) << c.language;
        EXPECT_EQ(LangGetAltNameTextId(c.language), c.alt) << c.language;
    }
}

}  // namespace
