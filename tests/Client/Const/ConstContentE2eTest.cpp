// The tables and the content set agree: every text a table names decodes to
// a text from the set's string files (fetched from the file peer as the
// client's start-up registers them), and every file a table names is one of
// the set's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "Base/Rtl/File.h"
#include "Client/Const/Const.h"
#include "Client/Main/MainCli.h"
#include "Engine/Text/Text.h"
#include "content/Content.h"
#include "support/DnLoopback.h"
#include "support/WaitUntil.h"
#include "support/KvContentSet.h"

namespace {

// Walks every table by index and gathers the text ids it names into one ordered set, so an id
// shared by several rows is asked for once. A new table or a new text column has to be added here
// before the decode test below covers it.
std::set<uint32_t> TableTexts() {
    std::set<uint32_t> t;
    for (uint32_t m = 0; m < CONST_MISSIONS; ++m) {
        t.insert(ConstMissionGetClientData(m)->word[29]);
        t.insert(ConstMissionGetClientData(m)->word[30]);
    }
    for (uint32_t i = 0; i < ITEM_PVP_ITEM_COUNT; ++i)
        t.insert(ConstItemPvpGetItem(i)->name);
    for (uint32_t i = 0; i < ITEM_PVP_UNLOCK_COUNT; ++i)
        t.insert(ConstItemPvpGetUnlock(i)->name);
    for (uint32_t i = 0; i < ITEM_ATTRIBUTES; ++i)
        t.insert(ConstItemGetAttributeName(i));
    for (uint32_t i = 0; i < ITEM_DESCRIPTIONS; ++i)
        t.insert(ConstItemGetDescription(i));
    for (uint32_t i = 0; i < ITEM_COLORS; ++i)
        t.insert(ConstItemGetColorName(i));
    for (uint32_t i = 0; i < ITEM_BOOKS; ++i) {
        // CONST_TEXT_NONE marks a row without a text. Inserting it would make the decode test wait
        // for a text no row means, so the tables that may lack one are filtered first.
        if (ConstItemGetBook(i)->closingText != CONST_TEXT_NONE)
            t.insert(ConstItemGetBook(i)->closingText);
    }
    for (uint32_t i = 0; i < ITEM_ELEMENTS; ++i)
        t.insert(ConstItemGetElement(i)->text);
    for (uint32_t i = 0; i < CHAR_ATTRIBS; ++i) {
        t.insert(ConstAttribGetName(i));
        t.insert(ConstAttribGetDescription(i));
    }
    for (uint32_t i = 0; i < CONST_TITLES; ++i)
        t.insert(ConstTitleGet(i)->name);
    for (uint32_t i = 0; i < CONST_HEROES; ++i)
        t.insert({ConstHeroGet(i)->name, ConstHeroGet(i)->title, ConstHeroGet(i)->description});
    for (uint32_t c = 0; c < CHAPTERS; ++c)
        t.insert({ConstChapterGetAccessName(c), ConstChapterGetInfoName(c), ConstChapterGetName(c)});
    // This bound, like the other literal ones below, is written out rather than taken from a
    // constant. A table that grows needs its number raised here too.
    for (uint32_t i = 0; i < 9; ++i)
        t.insert(ConstCharGetConditionName(i));
    for (uint32_t i = 0; i < 14; ++i)
        t.insert({ConstCharGetDamageName(i), ConstCharGetDamageName2(i)});
    for (uint32_t i = 0; i < 4; ++i)
        t.insert(ConstCharGetFactionName(i));
    for (uint32_t i = 0; i < 12; ++i)
        t.insert({ConstCharGetKindName(i), ConstCharGetKindSlayingName(i)});
    for (uint32_t i = 1; i < 4; ++i)
        t.insert(ConstCharGetMedalName(i));
    for (uint32_t p = 0; p < CHAR_PROFESSIONS; ++p)
        t.insert({ConstCharGetProfessionName(p), ConstCharGetProfessionAbbrev(p), ConstCharGetProfessionName2(p)});
    for (uint32_t i = 0; i < CONST_COUNTRIES; ++i)
        t.insert(ConstCharGetCountryName(i));
    for (uint32_t i = 0; i < CONST_STATES; ++i)
        t.insert(ConstCharGetStateName(i));
    for (uint32_t i = 0; i < 10; ++i)
        t.insert(ConstObserveGetCategoryName(i));
    // A probe over kinds 0 to 199 rather than a walk over a known count; kinds without a name
    // answer CONST_TEXT_NONE and drop out.
    for (uint32_t k = 0; k < 200; ++k) {
        if (ConstObserveGetKindName(k) != CONST_TEXT_NONE)
            t.insert(ConstObserveGetKindName(k));
    }
    t.insert({73496, 73497, 73499, 73500, 73501, 73504});  // the round texts
    for (uint32_t i = 0; i < CONST_TICKET_TYPES; ++i)
        t.insert(ConstTournamentGetTicketName(i));
    for (uint32_t i = 0; i < ConstGuildGetEmblemCount(); ++i)
        t.insert(ConstGuildGetEmblem(i));
    for (uint32_t f = 0; f < ACCOUNT_FEATURES; ++f) {
        if (ConstAccountGetFeatureName(f) != CONST_TEXT_NONE)
            t.insert(ConstAccountGetFeatureName(f));
    }
    for (uint32_t p = 0; p < ACCOUNT_PROMOTIONS; ++p) {
        // Title and text depend on both the promotion and the kind, so one promotion adds up to
        // eight ids, fewer where kinds share a text.
        for (uint32_t kind : {0u, 79u, 81u, 82u})
            t.insert({ConstAccountGetPromotionTitle(p, kind), ConstAccountGetPromotionText(p, kind)});
    }
    for (uint32_t kind : {0u, 78u, 79u})
        t.insert({ConstAccountGetKindHeader(kind), ConstAccountGetKindOffer(kind), ConstAccountGetKindDetail(kind)});
    for (uint32_t i = 0; i < CONST_CREDITS; ++i) {
        for (uint32_t text : ConstFeatCreditsGet(i)->text)
            t.insert(text);
    }
    for (uint32_t i = 0; i < CONST_FEATS; ++i)
        t.insert(ConstFeatGet(i)->name);
    for (uint32_t i = 0; i < CONST_STORE_ROWS; ++i)
        t.insert({ConstStoreGet(i)->name, ConstStoreGet(i)->shortName, ConstStoreGet(i)->description});
    for (uint32_t k = 0; k < CONST_KEYBOARD_KEYS; ++k)
        t.insert(ConstKeyGetKeyboardText(k));
    for (uint32_t k = CONST_KEY_FIRST; k < CONST_KEY_TERM; ++k)
        t.insert({ConstKeyGetInfo(k)->name, ConstKeyGetInfo(k)->description});
    t.insert(8);  // a key's character
    // Months count from 1 and days from 0. The second argument picks one of two names for the same
    // month, and both are collected.
    for (uint32_t m = 1; m <= 12; ++m)
        t.insert({ConstTimeGetMonthName(m, 0), ConstTimeGetMonthName(m, 1)});
    for (uint32_t d = 0; d < 7; ++d)
        t.insert({ConstTimeGetDayName(d), ConstTimeGetUnitName(d)});
    t.insert({1630, 1631, 1632, 1633, 1634, 1635, 31895, 31896, 59835, 61774, 100275});
    // Starts at 1 because row 0 is the empty skill, which need not have a name.
    for (SkillId s = 1; s < CONST_SKILLS; ++s) {
        const SkillData& r = *ConstSkillGet(s);
        t.insert({r.name, r.description, r.conciseDescription});
    }
    return t;
}

// The file counterpart of TableTexts: ids from the tables and ids derived from file names end up
// in the same set, so both kinds are checked against the content set in one pass.
std::set<uint32_t> TableFiles() {
    std::set<uint32_t> f;
    // Zero in a file field means that the row has no file, so callers can pass optional fields
    // without testing them first.
    auto add = [&f](uint32_t id) {
        if (id)
            f.insert(id);
    };
    // Some tables hold a file name instead of an id. FileNameToId brings it to the same id space,
    // and a null name, meaning no file, is skipped before the conversion.
    auto addName = [&f](const char16_t* name) {
        if (name)
            f.insert(FileNameToId(name));
    };
    for (uint32_t m = 0; m < CONST_MISSIONS; ++m) {
        add(ConstMissionGetClientData(m)->word[5]);
        add(ConstMissionGetClientData(m)->word[26]);
    }
    for (uint32_t i = 0; i < ITEM_BOOKS; ++i) {
        const ConstItemBook& b = *ConstItemGetBook(i);
        add(b.closingFile);
        // The pages are a half-open range: end is one past the last page, and a book whose first
        // equals its end adds none.
        for (const ConstItemBookPage* p = b.first; p != b.end; ++p)
            add(p->fileId);
    }
    for (uint32_t i = 0; i < CONST_HEROES; ++i)
        add(ConstHeroGet(i)->file);
    // Each world gives its own grid sizes, separately for chunks, parchment and satellite. A grid
    // 3 wide and 2 high asks for six names, x running 0 to 2 within y 0 to 1; a size of zero asks
    // for none.
    for (uint32_t w = 0; w < 7; ++w) {
        const ConstWorldData& d = *ConstWorldGetData(w);
        for (uint32_t y = 0; y < d.word[WORLD_CHUNK_CY]; ++y)
            for (uint32_t x = 0; x < d.word[WORLD_CHUNK_CX]; ++x)
                addName(ConstWorldMapGetChunkFile(w, x, y));
        for (uint32_t y = 0; y < d.word[WORLD_PARCHMENT_CY]; ++y)
            for (uint32_t x = 0; x < d.word[WORLD_PARCHMENT_CX]; ++x)
                addName(ConstWorldMapGetParchmentFile(w, x, y));
        for (uint32_t y = 0; y < d.word[WORLD_SATELLITE_CY]; ++y)
            for (uint32_t x = 0; x < d.word[WORLD_SATELLITE_CX]; ++x)
                addName(ConstWorldMapGetSatelliteFile(w, x, y));
    }
    for (uint32_t i = 0; i < ConstGuildGetPatternCount(); ++i)
        add(ConstGuildGetPattern(i)->file);
    for (uint32_t i = 0; i < ConstGuildGetShapeCount(); ++i)
        add(ConstGuildGetShape(i));
    for (uint32_t p = 0; p < ACCOUNT_PROMOTIONS; ++p)
        add(ConstAccountGetPromotionImage(p));
    for (uint32_t kind = 79; kind <= 82; ++kind)
        add(ConstAccountGetKindImage(kind));
    for (uint32_t i = 0; i < CONST_EFFECTS; ++i) {
        add(ConstEffectGet(i)->model);
        add(ConstEffectGet(i)->altModel);
    }
    for (uint32_t i = 0; i < CONST_AURAS; ++i)
        add(ConstAuraGet(i)->file);
    for (uint32_t i = 0; i < CONST_NPC_BANGS; ++i) {
        for (uint32_t file : ConstNpcBangGet(i)->file)
            add(file);
    }
    for (uint32_t i = 0; i < CONST_STREAKS; ++i)
        add(ConstStreakGet(i)->file);
    for (uint32_t i = 0; i < CONST_STORE_ROWS; ++i) {
        for (uint32_t pic : ConstStoreGet(i)->picture)
            add(pic);
    }
    for (uint32_t i = 0; i < CONST_FONTS; ++i) {
        for (uint32_t r = 0; r < CONST_FONT_RANGES; ++r)
            addName(ConstFontGetFile(ConstFontGet(i), r));
    }
    // Row 0 can be included here, unlike in TableTexts, because add drops the icons that are zero.
    for (SkillId s = 0; s < CONST_SKILLS; ++s) {
        add(ConstSkillGet(s)->icon);
        add(ConstSkillGet(s)->iconHighRes);
        add(ConstSkillGet(s)->iconAlt);
    }
    for (uint32_t i = 0; i < CONST_EULAS; ++i) {
        for (uint32_t file : ConstEulaGet(i)->file)
            add(file);
    }
    return f;
}

TEST(ConstContent, EveryFileATableNamesIsInTheSet) {
    std::vector<ContentEntry> set;
    ContentBuildSet(CONTENT_DEFAULT_SEED, &set);
    std::set<uint32_t> bases;
    for (const ContentEntry& e : set)
        bases.insert(e.baseId);
    std::set<uint32_t> files = TableFiles();
    // Without a lower limit, tables that named no files would pass the loop below with nothing
    // checked.
    EXPECT_GT(files.size(), 8u);
    for (uint32_t id : files)
        EXPECT_TRUE(bases.count(id)) << "file " << id << " is not in the content set";
    // The fonts reach the set only by name, through addName, so finding these three ids also shows
    // that the names convert to the ids the content set uses.
    EXPECT_TRUE(files.count(CONTENT_FONT_BASE_SANS_ASCII) && files.count(CONTENT_FONT_BASE_SANS_LATIN1) &&
                files.count(CONTENT_FONT_BASE_MONO_ASCII));
}

// One answer slot per text id. done is kept apart from text so that a decode that gave an empty
// text can be told from one that never answered.
struct Result {
    bool           done = false;
    std::u16string text;
};

// param is the Result passed to TextDecode and must still be alive when this runs. The text is
// copied into the Result, so nothing here depends on the caller's buffer afterwards.
void OnResult(void* param, const char16_t text[]) {
    auto* r = static_cast<Result*>(param);
    r->done = true;
    r->text = text;
}

TEST(ConstContent, EveryTextATableNamesDecodesFromTheFilePeer) {
    const std::string set = KvContentSet();
    ASSERT_FALSE(set.empty());
    DnLoopback download;
    ASSERT_TRUE(download.Start(set));
    MainCliStartText();
    std::vector<uint32_t> ids;
    for (uint32_t id : TableTexts())
        ids.push_back(id);
    // Guards against a table walk that quietly collects too little; exactly 6000 ids would still
    // fail.
    ASSERT_GT(ids.size(), 6000u);
    for (uint32_t language : {0u, 3u}) {
        SCOPED_TRACE(language);
        TextSetLanguage(language);
        // Sized once and never grown, because the decoder is handed the address of each element
        // and a reallocation would leave those pointers dangling. Being local to the loop, it
        // starts every language with done false.
        std::vector<Result> results(ids.size());
        // Every placeholder filled, so that a text of placeholders alone shows too.
        for (size_t i = 0; i < ids.size(); ++i) {
            // The arguments after the id are pairs of a key and its value, closed by a zero key:
            // key 2 gets the number 2, key 8 the string "b".
            TextDecode(TextEncodeStringParams(ids[i], 1u, 1u, 2u, 2u, 3u, 3u, 4u, 4u, 7u, u"a", 8u, u"b", 9u, u"c", 0u),
                       OnResult, &results[i]);
            TextRecycleBuffers();
        }
        size_t done = 0;
        // Each pass pumps the peer and then updates the text system. done is recounted from zero,
        // since adding to the last pass's count would count answers twice. It lives outside the
        // lambda so the failure message can report it, and a timeout does not end the test, so the
        // loop below still names the ids that are missing.
        EXPECT_TRUE(WaitUntil([&] {
            download.Pump();
            TextUpdate(16);
            done = 0;
            for (const Result& r : results)
                done += r.done;
            return done == results.size();
        }, 60000)) << done << " of " << results.size();
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_TRUE(results[i].done) << ids[i];
            EXPECT_FALSE(results[i].text.empty()) << "text " << ids[i] << " is empty";
        }
        // Runs even after a timeout: a decode still pending would otherwise write through a
        // pointer into results once the vector is gone. The callback and pointer are the same pair
        // given to TextDecode.
        for (size_t i = 0; i < ids.size(); ++i)
            TextDecodeCancel(OnResult, &results[i]);
    }
}

}  // namespace
