/*
 * Two constant tables, one of language numbers and one of name string ids, answer the queries
 * here. A static initializer fills the shared enumeration array before main, and LangEnumInit can
 * refill it later. Text lookups fall back from the requested language to the system's, then to
 * English.
 */
#include "Client/Lang/Lang.h"

#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Assert.h"

namespace {

constexpr uint32_t ENUM_LANGUAGES = 12;
// Equal to the STRING_COUNT that MainCli.cpp gives the text module; returned for numbers without a
// row, such as 11 to 16.
constexpr uint32_t NO_STRING      = 100298;

const uint32_t s_fixedOrder[ENUM_LANGUAGES] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17};
uint32_t       s_langEnumLUT[ENUM_LANGUAGES];

struct Names {
    uint32_t language, name, altName;
};
const Names s_names[ENUM_LANGUAGES] = {
    {0, 2563, 57796},  {1, 2564, 57797},  {2, 2565, 57798},  {3, 2566, 57799},
    {4, 2567, 57800},  {5, 2568, 57801},  {6, 2569, 57802},  {7, 2570, 57803},
    {8, 57795, 57804}, {9, 44179, 57805}, {10, 58781, 58782}, {17, 2572, 57806},
};

const Names* FindNames(uint32_t language) {
    for (const Names& n : s_names) {
        if (n.language == language)
            return &n;
    }
    return nullptr;
}

[[maybe_unused]] const bool s_enumBuilt = [] {
    LangEnumInit(OsGetUserLanguage());
    return true;
}();

}  // namespace

// User language 3 yields 3, 0, 1, 2, 4 and so on to 17; a negative or unlisted number leaves 0
// first.
void LangEnumInit(int32_t userLanguage) {
    uint32_t first = 0;
    for (uint32_t language : s_fixedOrder) {
        if (int32_t(language) == userLanguage)
            first = language;
    }
    uint32_t n           = 0;
    s_langEnumLUT[n++]   = first;
    // `first` always comes from s_fixedOrder, so skipping it once leaves exactly eleven entries
    // and the array cannot overflow.
    for (uint32_t language : s_fixedOrder) {
        if (language != first)
            s_langEnumLUT[n++] = language;
    }
}

bool LangHasText(uint32_t language) {
    return language <= LANGUAGE_SPANISH || language == LANGUAGE_CHINESE_SIMPLIFIED;
}

bool LangIsUserChoice(uint32_t language) {
    return language != LANGUAGE_CHINESE_SIMPLIFIED;
}

uint32_t LangGetTextLanguage(uint32_t language) {
    if (LangHasText(language))
        return language;
    int32_t user = OsGetUserLanguage();
    // The sign test must precede the cast, which would turn a negative result into a huge language
    // number.
    if (user >= 0 && LangHasText(uint32_t(user)))
        return uint32_t(user);
    return LANGUAGE_ENGLISH;
}

uint32_t LangEnumCount() {
    return ENUM_LANGUAGES;
}

uint32_t LangEnumGet(uint32_t index) {
    ASSERTMSG(index < ENUM_LANGUAGES, "index < arrsize(s_langEnumLUT)");
    return s_langEnumLUT[index];
}

uint32_t LangGetNameTextId(uint32_t language) {
    const Names* n = FindNames(language);
    return n ? n->name : NO_STRING;
}

uint32_t LangGetAltNameTextId(uint32_t language) {
    const Names* n = FindNames(language);
    return n ? n->altName : NO_STRING;
}
