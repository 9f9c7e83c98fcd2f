// The constant tables: the values and fallbacks the rules fix, the indexes
// built at start-up, and the data against its shapes (row counts, ids equal
// to their rows, every field within its range).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "Base/Rtl/File.h"
#include "Client/Const/Const.h"
#include "support/Iconv.h"

namespace {

// An index at or past the count gets row 0 instead of a failure. The bound is the full count of
// 174, not the valid count of 172: row 173 still answers with its own emblem, while 174 and 200
// both give row 0.
TEST(ConstTables, GuildEmblemsPatternsAndShapesFallBackToRowZero) {
    // ASSERT stops the test here if the count moves, because the literal indexes below (173 as the
    // last row, 174 as the first one past it) only make sense for 174 rows.
    ASSERT_EQ(ConstGuildGetEmblemCount(), 174u);
    EXPECT_EQ(ConstGuildGetValidEmblemCount(), 172u);
    EXPECT_EQ(ConstGuildGetEmblem(200), ConstGuildGetEmblem(0));
    EXPECT_EQ(ConstGuildGetEmblem(174), ConstGuildGetEmblem(0));
    EXPECT_NE(ConstGuildGetEmblem(173), ConstGuildGetEmblem(0));  // the last row is its own
    EXPECT_NE(ConstGuildGetEmblem(173), ConstGuildGetEmblem(172));
    ASSERT_EQ(ConstGuildGetPatternCount(), 9u);
    EXPECT_EQ(ConstGuildGetPattern(9), ConstGuildGetPattern(0));
    // Row 8 is the last pattern in range. Had it fallen back to row 0, the difference would be 0,
    // not 8.
    EXPECT_EQ(ConstGuildGetPattern(8) - ConstGuildGetPattern(0), 8);
    ASSERT_EQ(ConstGuildGetShapeCount(), 32u);
    EXPECT_EQ(ConstGuildGetShape(32), ConstGuildGetShape(0));
    // The largest unsigned index must fall back too. A signed bound would read it as -1, find it
    // below 32 and look in front of the table.
    EXPECT_EQ(ConstGuildGetShape(0xFFFFFFFF), ConstGuildGetShape(0));
}

TEST(ConstTables, WorldMapFilesLieInTheirGrids) {
    // Worlds 7 and 8 have no images; the cell is not even looked at.
    EXPECT_EQ(ConstWorldMapGetParchmentFile(7, 1000, 1000), nullptr);
    EXPECT_EQ(ConstWorldMapGetChunkFile(8, 0xFFFFFFFF, 0), nullptr);
    using Getter = const char16_t* (*)(uint32_t, uint32_t, uint32_t);
    // Ties a getter to its grid's size. cx and cy are not sizes but positions in the world row's
    // word array, so d.word[g.cx] is the number of columns.
    struct Grid {
        Getter   get;
        uint32_t cx, cy;
    };
    // Stops at world 6, since the getters answer null for 7 and 8 and the checks below need a name
    // for each cell.
    for (uint32_t world = 0; world < 7; ++world) {
        const ConstWorldData& d = *ConstWorldGetData(world);
        EXPECT_EQ(d.word[WORLD_512], 512u);
        for (Grid g : {Grid{ConstWorldMapGetChunkFile, WORLD_CHUNK_CX, WORLD_CHUNK_CY},
                       Grid{ConstWorldMapGetParchmentFile, WORLD_PARCHMENT_CX, WORLD_PARCHMENT_CY},
                       Grid{ConstWorldMapGetSatelliteFile, WORLD_SATELLITE_CX, WORLD_SATELLITE_CY}}) {
            // A grid with zero columns or rows would skip both loops and pass without testing a
            // single name, so it must fail here.
            ASSERT_GT(d.word[g.cx] * d.word[g.cy], 0u) << world;
            for (uint32_t y = 0; y < d.word[g.cy]; ++y) {
                for (uint32_t x = 0; x < d.word[g.cx]; ++x) {
                    const char16_t* name = g.get(world, x, y);
                    // Must end the test on null, because the next line hands the name to
                    // FileNameToId.
                    ASSERT_NE(name, nullptr);
                    EXPECT_NE(FileNameToId(name), 0u) << world << " " << x << " " << y;
                }
            }
        }
    }
}

// EXPECT_DEATH runs its statement in a child process and matches the pattern against what that
// process writes to stderr, so each pattern is the text of the condition that failed. Cells count
// from 0, which makes a coordinate equal to the grid's size the first bad one.
TEST(ConstTablesDeathTest, WorldMapCellsOutsideTheGridAreFatal) {
    const ConstWorldData& d = *ConstWorldGetData(0);
    EXPECT_DEATH(ConstWorldMapGetParchmentFile(0, d.word[WORLD_PARCHMENT_CX], 0), "parchment.x < worldData.parchmentCX");
    EXPECT_DEATH(ConstWorldMapGetSatelliteFile(0, 0, d.word[WORLD_SATELLITE_CY]), "satellite.y < worldData.satelliteCY");
    EXPECT_DEATH(ConstWorldMapGetChunkFile(6, 0, d.word[WORLD_CHUNK_CY] + 5), "chunk.y < worldData.chunkCY");
    // World 9 fails the bound itself, unlike worlds 7 and 8, which are valid rows and merely
    // answer null.
    EXPECT_DEATH(ConstWorldMapGetChunkFile(9, 0, 0), "world < WORLDS");
}

// The lookup takes two steps: ConstTxtEmbVariantFor turns a language and a code page class into a
// column, and ConstTxtEmbGetVariant reads that column of a row. Column 0 is the English one and
// serves whenever the language cannot be shown in the class.
TEST(ConstTables, EmbeddedTextVariantsFollowLanguageAndCodePage) {
    // Row 13 in code page class 1 (1252) for a traditional Chinese user: English.
    EXPECT_EQ(ConstTxtEmbVariantFor(6, 1), 0u);
    EXPECT_STREQ(ConstTxtEmbGetVariant(13, ConstTxtEmbVariantFor(6, 1)), "OK");
    // The whole table: a language gets its own variant exactly in its code page's class.
    const int32_t classOf[TEXTEMB_VARIANTS] = {-1, 2, 1, 1, 1, 1, 3, 4, 5, 6, 7};
    // Language 3 belongs to class 1, so the pair (3, 1) expects variant 3 and (3, 2) expects 0.
    // Class 0 belongs to no language and gives 0 throughout. The -1 for language 0 can match no
    // class, as cls starts at 0.
    for (int32_t language = 0; language < int32_t(TEXTEMB_VARIANTS); ++language) {
        for (int32_t cls = 0; cls <= 7; ++cls) {
            uint32_t expected = language && cls == classOf[language] ? uint32_t(language) : 0;
            EXPECT_EQ(ConstTxtEmbVariantFor(language, cls), expected) << language << " " << cls;
        }
    }
    // 11 and -1 lie just outside the eleven languages on either side. They read as English instead
    // of being fatal, so a caller may pass a language the table doesn't know.
    EXPECT_EQ(ConstTxtEmbVariantFor(11, 1), 0u);
    EXPECT_EQ(ConstTxtEmbVariantFor(-1, 1), 0u);
    // Every row has eleven texts and a null; untranslated rows are English.
    auto rows = static_cast<const char* const(*)[TEXTEMB_POINTERS]>(ConstTxtEmbTable());
    for (uint32_t row = 0; row < TEXTEMBS; ++row) {
        // The null sits at index TEXTEMB_VARIANTS, directly after the last text, so a row can also
        // be walked until the null.
        EXPECT_EQ(rows[row][TEXTEMB_VARIANTS], nullptr);
        for (uint32_t v = 0; v < TEXTEMB_VARIANTS; ++v)
            ASSERT_NE(rows[row][v], nullptr) << row << " " << v;
    }
    // Row 0 shows the untranslated case, where column 3 repeats the English text. Row 34 shows a
    // translated one, and the next test relies on that row too.
    EXPECT_STREQ(ConstTxtEmbGetVariant(0, 3), ConstTxtEmbGetVariant(0, 0));
    EXPECT_STREQ(ConstTxtEmbGetVariant(34, 3), "Abbrechen");
    EXPECT_STREQ(ConstTxtEmbGetVariant(14, 0), "Connecting to Velmorax");
    EXPECT_STREQ(ConstTxtEmbGetVariant(71, 0), "&View results");
}

// glibc's iconv reads each translation in its variant's code page.
TEST(ConstTables, TranslatedEmbeddedTextsAreInTheirCodePages) {
    // The expected texts of row 34 as UTF-8, in variant order. They are written as byte escapes so
    // that the result doesn't depend on how this source is encoded. Variants 6 and 7 expect the
    // same characters, although their languages belong to different code page classes.
    const char* const cancel[TEXTEMB_VARIANTS] = {
        "Cancel",   "\xEC\xB7\xA8\xEC\x86\x8C", "Annuler", "Abbrechen", "Annulla", "Cancelar",
        "\xE5\x8F\x96\xE6\xB6\x88", "\xE5\x8F\x96\xE6\xB6\x88",
        "\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xB3\xE3\x82\xBB\xE3\x83\xAB", "Anuluj",
        "\xD0\x9E\xD1\x82\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xB0"};
    for (uint32_t v = 0; v < TEXTEMB_VARIANTS; ++v) {
        // Large enough for any 32-bit number: "CP", up to ten digits and the terminating null take
        // 13 bytes.
        char codePage[16];
        snprintf(codePage, sizeof(codePage), "CP%u", ConstTxtEmbCodePage(v));
        const char* bytes = ConstTxtEmbGetVariant(34, v);
        EXPECT_EQ(IconvConvert("UTF-8", codePage, bytes, strlen(bytes)), cancel[v]) << v;
        // Every translated row reads without a fault in its code page.
        for (uint32_t row = 0; row < TEXTEMBS; ++row) {
            const char* text = ConstTxtEmbGetVariant(row, v);
            // An empty result counts as a failed conversion, so this also requires that no text in
            // the table is itself empty.
            EXPECT_FALSE(IconvConvert("UTF-8", codePage, text, strlen(text)).empty()) << v << " " << row;
        }
    }
    // 949 is the Korean code page and 932 the Japanese one. Fixed numbers are needed here because
    // the loop above takes the code page from the same table it tests.
    EXPECT_EQ(ConstTxtEmbCodePage(1), 949u);
    EXPECT_EQ(ConstTxtEmbCodePage(8), 932u);
}

// ConstAttribEnum hands out one attribute per call and keeps its place in the caller's position,
// which must start at 0. CHAR_ATTRIBS, one past the last attribute, marks the end.
TEST(ConstTables, AttributesOfNoProfessionComeInTheStartUpOrder) {
    uint32_t              position = 0;
    std::vector<uint32_t> got;
    for (uint32_t a; (a = ConstAttribEnum(11, &position)) != CHAR_ATTRIBS;)
        got.push_back(a);
    // Comparing whole vectors fixes the order as well as the members. The ids jump from 28 to 45,
    // so a profession's attributes need not be neighbours in the table.
    EXPECT_EQ(got, (std::vector<uint32_t>{26, 27, 28, 45, 46, 47, 48, 49, 50}));
    EXPECT_EQ(ConstAttribEnum(11, &position), CHAR_ATTRIBS);  // stays at the end
    // Every profession's attributes are its rows, each once.
    std::set<uint32_t> all;
    for (uint32_t p = 1; p <= 11; ++p) {
        // The cursor must go back to 0 for each profession, or the enumeration would start from
        // where the previous one ended.
        position = 0;
        for (uint32_t a; (a = ConstAttribEnum(p, &position)) != CHAR_ATTRIBS;) {
            EXPECT_EQ(ConstAttribGetProfession(a), p);
            // insert reports false for an id already present, which catches an attribute listed
            // twice, whether within one profession or under two.
            EXPECT_TRUE(all.insert(a).second);
        }
    }
    // With no repeats and each id below the end marker or rejected by the getter, a full count
    // means that no attribute was left out.
    EXPECT_EQ(all.size(), CHAR_ATTRIBS);
    position = 0;
    // Professions 0 and 12 are the nearest values outside 1 to 11. With a fresh cursor they end at
    // once, so a bad profession yields an empty list here and not an abort.
    EXPECT_EQ(ConstAttribEnum(0, &position), CHAR_ATTRIBS);
    position = 0;
    EXPECT_EQ(ConstAttribEnum(12, &position), CHAR_ATTRIBS);
}

TEST(ConstTables, StoreCategoriesCoverEveryRowOnce) {
    ASSERT_EQ(ConstStoreGetCategoryCount(), 2u);
    // A multiset keeps repeats, so a row that appears in two categories can be seen in the counts
    // below. A plain set would hide it.
    std::multiset<uint32_t> rows;
    for (uint32_t c = 0; c < ConstStoreGetCategoryCount(); ++c) {
        const ConstStoreCategory* cat = ConstStoreGetCategory(c);
        ASSERT_LE(cat->first, cat->last);
        // first and last point at pointers to rows, and last is inclusive, hence the <=. A
        // category therefore cannot be empty in this form: a single row has first equal to last.
        for (const ConstStoreRow* const* r = cat->first; r <= cat->last; ++r) {
            EXPECT_EQ((*r)->category, c);
            rows.insert((*r)->row);
        }
    }
    // The size alone would miss one row listed twice in place of another. The count of each row,
    // checked next, rules that out.
    ASSERT_EQ(rows.size(), CONST_STORE_ROWS);
    for (uint32_t i = 0; i < CONST_STORE_ROWS; ++i)
        EXPECT_EQ(rows.count(i), 1u) << i;
    struct Case {
        uint32_t a, kind, result;
    } cases[] = {{0, 2, 1}, {1, 3, 1}, {3, 2, 1}, {2, 2, 3}, {2, 3, 5}, {2, 4, 4}, {2, 5, 6}, {2, 0, 2}, {2, 6, 2}};
    // In these cases the kind matters only when a is 2: kinds 2, 3, 4 and 5 give 3, 5, 4 and 6,
    // and kinds outside that range, here 0 and 6, give 2. For a of 0, 1 or 3 the result is 1.
    for (const Case& c : cases)
        EXPECT_EQ(ConstStoreMapKind(c.a, c.kind), c.result) << c.a << " " << c.kind;
}

TEST(ConstTablesDeathTest, AStoreCategoryPastTheRunsIsFatal) {
    EXPECT_DEATH(ConstStoreGetCategory(2), "category < s_categories");
    // A dot in the pattern matches any one character, so the characters around the table's name
    // need no escaping.
    EXPECT_DEATH(ConstStoreGet(101), "index < arrsize.s_store.");
}

TEST(ConstTables, CreditsIterateOneCategoryAtATime) {
    uint32_t total = 0;
    for (uint32_t category : {2u, 3u, 4u}) {
        uint32_t index = 0, n = 0, last = 0;
        // The getter returns the next credit of the category and moves index, which the caller
        // starts at 0 and must leave alone between calls.
        while (const ConstFeatCredit* c = ConstFeatCreditsNext(category, &index)) {
            EXPECT_EQ(c->category, category);
            // n++ yields the old value, so the first credit is skipped: it has no predecessor to
            // compare with. From the second on, index must grow by exactly one, which shows that a
            // category's credits lie side by side.
            if (n++) {
                EXPECT_EQ(index, last + 1);
            }
            last = index;
        }
        EXPECT_GT(n, 0u) << category;
        EXPECT_EQ(ConstFeatCreditsNext(category, &index), nullptr);  // stays at the end
        total += n;
    }
    // Categories 2, 3 and 4 together account for each credit, so a credit in a new category would
    // make this sum fall short.
    EXPECT_EQ(total, CONST_CREDITS);
    // A category without credits answers null on the first call.
    for (uint32_t category : {0u, 1u, 5u}) {
        uint32_t index = 0;
        EXPECT_EQ(ConstFeatCreditsNext(category, &index), nullptr) << category;
    }
}

TEST(ConstTables, CompositeListsSplitAtTheirOffsets) {
    const uint32_t components[20] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7, 0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
    for (uint32_t t = 0; t < 20; ++t)
        EXPECT_EQ(ConstCompositeGetComponentOfType(t), components[t]);
    const uint32_t formats[6] = {15, 19, 19, 27, 27, 27};
    const ConstCompositeDims dims[6] = {{512, 256}, {512, 512}, {256, 128}, {0, 0}, {0, 0}, {0, 0}};
    for (uint32_t b = 0; b < MODEL_NUM_TEX_BLITIDS; ++b) {
        EXPECT_EQ(ConstCompositeGetFormat(b), formats[b]);
        EXPECT_EQ(ConstCompositeGetDims(b).width, dims[b].width);
        EXPECT_EQ(ConstCompositeGetDims(b).height, dims[b].height);
    }
    uint32_t nonEmpty = 0;
    for (uint32_t p = 0; p < CHAR_PROFESSIONS; ++p) {
        for (uint32_t s = 0; s < CHAR_APPEARANCE_SEXES; ++s) {
            for (uint32_t b = 0; b < MODEL_NUM_TEX_BLITIDS; ++b) {
                uint32_t        count0 = 0;
                // The call returns where the list starts and writes its length to the count.
                // Component 0 gives the starting point for the chain checked below.
                const uint32_t* start  = ConstCompositeGetComponents(p, s, b, 0, &count0);
                const uint32_t* next   = start + count0;
                for (uint32_t c = 1; c < COMPOSITE_COMPONENTS; ++c) {
                    uint32_t        count = 0;
                    const uint32_t* at    = ConstCompositeGetComponents(p, s, b, c, &count);
                    // The lists of one profession, sex and blit lie end to end in component order.
                    // If component 0 starts at s and has 3 entries, component 1 must start at s +
                    // 3, even when its own list is empty.
                    EXPECT_EQ(at, next) << p << " " << s << " " << b << " " << c;
                    next = at + count;
                    nonEmpty += count > 0;
                    // Blits 3 to 5 have the size 0 by 0 in dims above.
                    if (b >= 3) {
                        EXPECT_EQ(count, 0u);  // no texture to draw into
                    }
                }
            }
        }
    }
    // If the lists were all empty, each would start where the last one ended and the checks above
    // would pass without proving anything.
    EXPECT_GT(nonEmpty, 0u);
}

// Professions count from 0 here, so 11 is the first bad one. The count pointer is required even
// when the other arguments are valid.
TEST(ConstTablesDeathTest, CompositeArgumentsAreChecked) {
    uint32_t count;
    EXPECT_DEATH(ConstCompositeGetComponents(11, 0, 0, 0, &count), "profession < CHAR_PROFESSIONS");
    EXPECT_DEATH(ConstCompositeGetComponents(0, 0, 0, 8, &count), "component < COMPOSITE_COMPONENTS");
    EXPECT_DEATH(ConstCompositeGetComponents(0, 0, 0, 0, nullptr), "count");
}

TEST(ConstTables, AccountFeaturesAndPromotions) {
    std::map<uint32_t, uint32_t> named = {{1, 2073}, {2, 2074}, {44, 2074}, {3, 2075}, {45, 2075},
                                          {4, 2077}, {5, 2076}, {36, 78987}};
    for (uint32_t f = 0; f < ACCOUNT_FEATURES; ++f) {
        // Looks the key up with count first, because named[f] would insert a zero entry for a
        // feature that has no name.
        uint32_t expected = named.count(f) ? named[f] : CONST_TEXT_NONE;
        EXPECT_EQ(ConstAccountGetFeatureName(f), expected) << f;
    }
    for (uint32_t p = 0; p < ACCOUNT_PROMOTIONS; ++p) {
        // Kind 0 gives the promotion's own title and text, which are the reference for the
        // overrides below.
        uint32_t title = ConstAccountGetPromotionTitle(p, 0), text = ConstAccountGetPromotionText(p, 0);
        EXPECT_NE(title, CONST_TEXT_NONE);
        EXPECT_NE(ConstAccountGetPromotionImage(p), 0u);
        // Some kinds replace the promotion's wording with a fixed text, the same for each
        // promotion. Kind 79 replaces both title and text, 81 and 82 are checked for the text, and
        // 80 keeps the promotion's own title and text.
        EXPECT_EQ(ConstAccountGetPromotionTitle(p, 79), 82764u);
        EXPECT_EQ(ConstAccountGetPromotionTitle(p, 80), title);
        EXPECT_EQ(ConstAccountGetPromotionText(p, 79), 82766u);
        EXPECT_EQ(ConstAccountGetPromotionText(p, 81), 88083u);
        EXPECT_EQ(ConstAccountGetPromotionText(p, 82), 88082u);
        EXPECT_EQ(ConstAccountGetPromotionText(p, 80), text);
    }
    struct Case {
        uint32_t kind, header, offer, detail, image;
    } cases[] = {
        {77, 81955, 81953, 81954, 0},      {78, 82404, 82799, 82800, 0},      {79, 82405, 81953, 81954, 345011},
        {80, 82405, 81953, 81954, 344388}, {81, 82405, 81953, 81954, 359267}, {82, 82405, 81953, 81954, 359265},
        {83, 82405, 81953, 81954, 0},      {97, 82405, 81953, 81954, 0},      {98, 81955, 81953, 81954, 0},
    };
    // Kind 78 has its own header, offer and detail. Kinds 79 to 97, as far as listed, share the
    // header 82405, and of the listed kinds only 79 to 82 have an image, 0 meaning none. Kind 98
    // returns to the values of 77.
    for (const Case& c : cases) {
        EXPECT_EQ(ConstAccountGetKindHeader(c.kind), c.header) << c.kind;
        EXPECT_EQ(ConstAccountGetKindOffer(c.kind), c.offer) << c.kind;
        EXPECT_EQ(ConstAccountGetKindDetail(c.kind), c.detail) << c.kind;
        EXPECT_EQ(ConstAccountGetKindImage(c.kind), c.image) << c.kind;
    }
}

TEST(ConstTables, SmallRulesOfCharactersGlowAndManifests) {
    const uint32_t chapters[11] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};
    for (uint32_t p = 0; p < CHAR_PROFESSIONS; ++p)
        EXPECT_EQ(ConstCharGetProfessionChapter(p), chapters[p]);
    // The eight ids map to consecutive slots: id 0 to slot 28, id 7 to slot 35.
    for (uint32_t id = 0; id < 8; ++id)
        EXPECT_EQ(ConstCharGetMercenarySlot(id), 28 + id);
    // The three nonzero tags differ only in their last byte, so the whole word must be compared:
    // matching the upper three bytes alone would let 0x6E6F6E64 through.
    EXPECT_TRUE(ConstCharIsNeutralTag(0x6E6F6E63));
    EXPECT_TRUE(ConstCharIsNeutralTag(0x6E6F6E6E));
    EXPECT_FALSE(ConstCharIsNeutralTag(0x6E6F6E64));
    EXPECT_FALSE(ConstCharIsNeutralTag(0));
    EXPECT_STREQ(ConstCharGetCountryCode(0), "AF");
    EXPECT_STREQ(ConstCharGetCountryCode(2), "DZ");
    // Country and state codes answer null past their tables, so callers must check the result.
    // Many other getters abort instead.
    EXPECT_EQ(ConstCharGetCountryCode(196), nullptr);
    EXPECT_STREQ(ConstCharGetStateCode(2), "AS");
    EXPECT_EQ(ConstCharGetStateCode(61), nullptr);
    const uint8_t glow[11][3] = {{148, 94, 0},  {0, 148, 64},    {0, 0, 192},     {128, 0, 0},
                                 {128, 0, 128}, {192, 0, 0},     {167, 135, 233}, {0, 200, 200},
                                 {181, 142, 132}, {247, 247, 140}, {0, 96, 96}};
    for (uint32_t i = 0; i < CONST_GLOWS; ++i) {
        const ConstGlowRow& g = *ConstGlowGet(i);
        EXPECT_EQ(g.index, i);
        EXPECT_EQ(g.red, glow[i][0]);
        EXPECT_EQ(g.green, glow[i][1]);
        EXPECT_EQ(g.blue, glow[i][2]);
        EXPECT_EQ(g.zero, 0);
    }
    EXPECT_EQ(ConstManifestGetBuild(), 387409u);
    const char16_t* names[15] = {u"Body", u"Emphasis", u"Deemphasis", u"", u"", u"", u"", u"Header1",
                                 u"Header2", u"BannerSub", u"", u"", u"", u"", u""};
    for (uint32_t i = 0; i < CONST_TEXT_STYLES; ++i) {
        const ConstTxtStyleRow& s = *ConstTxtStyleGet(i);
        EXPECT_EQ(s.index, i);
        // Building a std::u16string makes this compare characters; two char16_t pointers would be
        // compared by address.
        EXPECT_EQ(std::u16string(s.name), names[i]);
        EXPECT_TRUE(s.flags == 0 || s.flags == 16 || s.flags == 64 || s.flags == 66);
        EXPECT_LE(std::max({s.red, s.green, s.blue}), 255u);
    }
    uint32_t              count  = 0;
    const ConstFontRange* ranges = ConstFontGetRanges(&count);
    // Must hold before ranges[12] is read below.
    ASSERT_EQ(count, 13u);
    EXPECT_EQ(ranges[0].first, 33u);
    EXPECT_EQ(ranges[0].last, 127u);
    EXPECT_EQ(ranges[12].first, 65281u);
    EXPECT_EQ(ranges[12].last, 65511u);
    // Left unset on purpose of the check: the getter has to write it. For service 0 it writes 0
    // although the row's own gold is 1000, so the two values are not interchangeable.
    uint32_t gold;
    EXPECT_EQ(ConstGuildGetService(0, &gold)->gold, 1000u);
    EXPECT_EQ(gold, 0u);
    EXPECT_EQ(ConstGuildGetService(14, &gold)->gold, 10000u);
}

// Most of these pass the table's count itself, the smallest index out of range, so a bound written
// with <= instead of < would be caught.
TEST(ConstTablesDeathTest, IndexesPastTheTablesAreFatal) {
    EXPECT_DEATH(ConstEffectGet(CONST_EFFECTS), "index < arrsize.s_effect.");
    EXPECT_DEATH(ConstAuraGet(CONST_AURAS), "index < arrsize.s_aura.");
    EXPECT_DEATH(ConstGlowGet(CONST_GLOWS), "index < arrsize.s_glow.");
    EXPECT_DEATH(ConstNpcBangGet(CONST_NPC_BANGS), "index < arrsize.s_npcBang.");
    EXPECT_DEATH(ConstMissionGetClientData(CONST_MISSIONS), "index < arrsize.s_missionClientData.");
    EXPECT_DEATH(ConstItemPvpGetItem(ITEM_PVP_ITEM_COUNT), "index < ITEM_PVP_ITEM_COUNT");
    EXPECT_DEATH(ConstItemPvpGetUnlock(ITEM_PVP_UNLOCK_COUNT), "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
    EXPECT_DEATH(ConstItemGetBook(ITEM_BOOKS), "book < ITEM_BOOKS");
    EXPECT_DEATH(ConstItemGetFormula(ITEM_FORMULAS), "formula < ITEM_FORMULAS");
    // Chapters count from 1, so 0 is as wrong as a chapter past the last.
    EXPECT_DEATH(ConstItemGetStarter(0, 1, 0, nullptr), "chapter");
    EXPECT_DEATH(ConstItemGetStarter(6, 1, 0, nullptr), "chapter <= MISSION_CHAPTER_COUNT");
    EXPECT_DEATH(ConstCharGetMedalName(0), "missionMedal != CHAR_MISSION_MEDAL_NONE");
    EXPECT_DEATH(ConstCharGetMercenarySlot(8), "id < 8");
    // One comparison guards both ends: for set 0 the unsigned set - 1 wraps to 4294967295, which
    // is above any count.
    EXPECT_DEATH(ConstCostumeGetBodyValue(0), "set - 1 < COSTUME_BODY_COUNT");
    EXPECT_DEATH(ConstCostumeGetHatValue(60), "set - 1 < COSTUME_HAT_COUNT");
    EXPECT_DEATH(ConstAttribGetName(CHAR_ATTRIBS), "index < arrsize.s_attrib.");
    EXPECT_DEATH(ConstAccountGetPromotionImage(ACCOUNT_PROMOTIONS), "promotion < ACCOUNT_PROMOTIONS");
}

// ---- The data against its shapes ----

TEST(ConstData, MissionRowsHoldTheirWordsRanges) {
    // Tallies of rows with particular values. The ranges below accept such a value in any row, so
    // only the totals after the loop show when a row has changed within its range.
    uint32_t eightPlayers = 0, noFile = 0, word8four = 0, word13other = 0, word14usual = 0;
    for (uint32_t m = 0; m < CONST_MISSIONS; ++m) {
        const uint32_t* w = ConstMissionGetClientData(m)->word;
        // Adds the mission's number to each failure message from this pass of the loop.
        SCOPED_TRACE(m);
        EXPECT_LE(w[0], 5u);
        EXPECT_LE(w[1], 5u);
        EXPECT_LE(w[2], 27u);
        EXPECT_LE(w[3], 21u);
        EXPECT_TRUE(w[6] >= 1 && w[6] <= 8);
        EXPECT_TRUE(w[7] >= 1 && w[7] <= 12);
        EXPECT_TRUE(w[8] == 1 || w[8] == 4);
        EXPECT_TRUE(w[9] >= 1 && w[9] <= 12);
        EXPECT_LE(w[10], 18u);
        EXPECT_TRUE(w[11] == 0 || w[11] == 1 || w[11] == 4);
        EXPECT_TRUE(w[12] == 1 || w[12] == 20);
        EXPECT_TRUE(w[13] == 20 || w[13] == 10 || w[13] == 15);
        // Allows CONST_MISSIONS itself, one past the last mission id, so a reader must test this
        // word before using it as an index.
        EXPECT_LE(w[15], CONST_MISSIONS);
        // Words 18 and 19 are lower bounds for 20 and 21, each to its partner; words 22 to 25
        // follow the same pattern.
        EXPECT_TRUE(w[18] <= w[20] && w[19] <= w[21]);
        EXPECT_TRUE(w[22] <= w[24] && w[23] <= w[25]);
        EXPECT_LE(w[27], 25u);
        EXPECT_LE(w[28], 11u);
        // Must be below CONST_TEXT_NONE, so each mission has a text in both words.
        EXPECT_LT(w[29], CONST_TEXT_NONE);
        EXPECT_LT(w[30], CONST_TEXT_NONE);
        eightPlayers += w[7] == 8;
        noFile += w[5] == 0;
        word8four += w[8] == 4;
        word13other += w[13] != 20;
        word14usual += w[14] == 1453;
    }
    EXPECT_EQ(eightPlayers, 560u);
    EXPECT_EQ(noFile, 30u);
    EXPECT_EQ(word8four, 1u);
    EXPECT_EQ(word13other, 4u);
    // Asks only for a majority, so single missions may differ without breaking the test.
    EXPECT_GT(word14usual, CONST_MISSIONS / 2);
    for (uint32_t c = 0; c < CHAPTERS; ++c) {
        const ConstMissionChapterData& d = *ConstMissionGetChapterData(c);
        // Bounds the count before the loop, which compares three fixed slots with a list of that
        // length.
        ASSERT_TRUE(d.count >= 1 && d.count <= 3);
        // mission repeats the list and fills up with CONST_MISSION_NONE: with a count of 2, slots
        // 0 and 1 hold list[0] and list[1], and slot 2 holds none. The condition also keeps list
        // from being read past its count.
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(d.mission[i], i < d.count ? d.list[i] : CONST_MISSION_NONE);
    }
    for (uint32_t world = 0; world < CONST_WORLD_MISSIONS; ++world) {
        uint32_t        count = 0;
        const uint32_t* ids   = ConstMissionGetWorldMissions(world, &count);
        ASSERT_GT(count, 0u);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_LT(ids[i], CONST_MISSIONS);
    }
}

TEST(ConstData, RowsCarryTheirOwnIdsAndFieldsInRange) {
    for (uint32_t i = 0; i < CHAR_ATTRIBS; ++i) {
        uint32_t p = ConstAttribGetProfession(i);
        EXPECT_TRUE(p >= 1 && p <= 11);
        EXPECT_LE(ConstAttribGetFlags(i), 1u);
    }
    for (uint32_t i = 0; i < CONST_EFFECTS; ++i) {
        const ConstEffectRow& e = *ConstEffectGet(i);
        EXPECT_EQ(e.effect, i);
        EXPECT_EQ(e.word, 0x64000000u);
        // An effect without a model may not have an alternative one either.
        if (!e.model) {
            EXPECT_EQ(e.altModel, 0u);
        }
    }
    for (uint32_t i = 0; i < CONST_AURAS; ++i) {
        EXPECT_EQ(ConstAuraGet(i)->aura, i);
        EXPECT_NE(ConstAuraGet(i)->file, 0u);
        EXPECT_EQ(ConstAuraGet(i)->word, 0x64000000u);
    }
    for (uint32_t i = 0; i < CONST_NPC_BANGS; ++i)
        EXPECT_EQ(ConstNpcBangGet(i)->index, i);
    for (uint32_t i = 0; i < CONST_STORE_ROWS; ++i) {
        const ConstStoreRow& r = *ConstStoreGet(i);
        EXPECT_EQ(r.row, i);
        EXPECT_LE(r.category, 1);
        EXPECT_TRUE(r.maxQuantity == 1 || r.maxQuantity == 26 || r.maxQuantity == 250 || r.maxQuantity == 9 ||
                    r.maxQuantity == 8);
        // Joining both with OR gives 0 only when each is 0.
        EXPECT_EQ(r.zero[0] | r.zero[1], 0);
        EXPECT_LE(r.region, 6u);
        EXPECT_LE(r.kind, 3u);
    }
    for (uint32_t i = 0; i < ITEM_PVP_ITEM_COUNT; ++i) {
        const ConstItemPvpItem& p = *ConstItemPvpGetItem(i);
        EXPECT_TRUE(p.kind >= 4 && p.kind <= 46) << i;
        // A missing list is allowed only with a count of 0, so code that loops up to count never
        // touches a null list.
        EXPECT_TRUE(p.list || !p.count);
    }
    for (uint32_t i = 0; i < ITEM_PVP_UNLOCK_COUNT; ++i) {
        const ConstItemPvpUnlock& u = *ConstItemPvpGetUnlock(i);
        EXPECT_EQ(u.eleven, 11u);
        // The entries are indexes for ConstItemPvpGetItem, which aborts on one that is out of
        // range.
        for (uint32_t k = 0; k < u.count; ++k)
            EXPECT_LT(u.list[k], ITEM_PVP_ITEM_COUNT);
    }
    for (uint32_t i = 0; i < ITEM_BOOKS; ++i) {
        const ConstItemBook& b = *ConstItemGetBook(i);
        // A row carries its own id or is a blank one, marked by the id ITEM_BOOKS, type 4 and a
        // range of zero length. Code that goes from a row to its book must expect that id, which
        // ConstItemGetBook rejects as an index.
        EXPECT_TRUE(b.book == i || (b.book == ITEM_BOOKS && b.type == 4 && b.first == b.end)) << i;
        EXPECT_LE(b.type, 4u);
        EXPECT_LE(b.first, b.end);
    }
    for (uint32_t i = 0; i < ITEM_ELEMENTS; ++i) {
        EXPECT_EQ(ConstItemGetElement(i)->index, i);
        EXPECT_TRUE(ConstItemGetElement(i)->kind == 1 || ConstItemGetElement(i)->kind == 2);
    }
    for (uint32_t i = 0; i < ITEM_FORMULAS; ++i) {
        const ConstItemFormula& f = *ConstItemGetFormula(i);
        EXPECT_LE(f.count, 4u);
        // Only the first count ingredients are in use, so slots after them are not checked.
        for (uint32_t k = 0; k < f.count; ++k)
            EXPECT_LT(f.ingredients[k].element, ITEM_ELEMENTS);
    }
    for (uint32_t c = 1; c <= MISSION_CHAPTER_COUNT; ++c) {
        for (uint32_t t = 0; t < ITEM_STARTER_TYPES; ++t) {
            // Starts at 99 so that the 0 expected below can only come from the getter. The later
            // call passes null, which shows that the second result is optional.
            uint32_t second = 99;
            EXPECT_EQ(ConstItemGetStarter(c, 0, t, &second), 0u);  // no profession, no equipment
            EXPECT_EQ(second, 0u);
            EXPECT_NE(ConstItemGetStarter(c, 1, t, nullptr), 0u);
        }
    }
    for (uint32_t i = 0; i < CONST_TITLES; ++i) {
        EXPECT_EQ(ConstTitleGet(i)->title, i);
        EXPECT_LE(ConstTitleGet(i)->flag, 1u);
    }
    for (uint32_t i = 0; i < CONST_HEROES; ++i) {
        const ConstHeroRow& h = *ConstHeroGet(i);
        EXPECT_EQ(h.hero, i);
        EXPECT_TRUE(h.price >= 3000 && h.price <= 10000);
    }
    for (uint32_t i = 0; i < CONST_FEATS; ++i) {
        EXPECT_EQ(ConstFeatGet(i)->index, i);
        uint32_t points = ConstFeatGet(i)->points;
        EXPECT_TRUE(points == 10 || points == 50 || points == 100);
    }
    // Credits are sorted by category, which is what lets ConstFeatCreditsNext find a category as
    // one unbroken run.
    for (uint32_t i = 1; i < CONST_CREDITS; ++i)
        EXPECT_LE(ConstFeatCreditsGet(i - 1)->category, ConstFeatCreditsGet(i)->category);
    for (uint32_t i = 0; i < CONST_STREAKS; ++i) {
        EXPECT_EQ(ConstStreakGet(i)->word, 128u);
        // Zero is ruled out because nothing can usefully be divided by it.
        EXPECT_GT(ConstStreakGet(i)->divisor, 0.0f);
    }
    for (uint32_t i = 0; i < CONST_EULAS; ++i) {
        EXPECT_EQ(ConstEulaGet(i)->territory, i);
        EXPECT_EQ(ConstEulaGet(i)->version, 25u);
        // French, German and Spanish have their own; the rest read English.
        for (uint32_t l = 0; l < CONST_EULA_LANGUAGES; ++l)
            EXPECT_EQ(ConstEulaGet(i)->file[l], l == 2 ? 381418u : l == 3 ? 381419u : l == 5 ? 381420u : 381417u);
    }
    // Covers all worlds, including 7 and 8, which have a data row although they have no images.
    for (uint32_t w = 0; w < WORLDS; ++w)
        EXPECT_EQ(ConstWorldGetData(w)->word[WORLD_512], 512u);
    for (uint32_t f = 0; f < CONST_FONTS; ++f) {
        const ConstFontRow* row = ConstFontGet(f);
        EXPECT_EQ(row->word[2], f);  // the font index
        // Each font needs a file for range 0. Range 1 may or may not have one and is not checked,
        // and from range 2 on there is none.
        EXPECT_NE(ConstFontGetFile(row, 0), nullptr);
        for (uint32_t r = 2; r < CONST_FONT_RANGES; ++r)
            EXPECT_EQ(ConstFontGetFile(row, r), nullptr);
    }
}

// Goes from a set to its part and back. The search must return the same set for each profession,
// so two sets sharing a part for one profession would fail, as one of them would come back as the
// other.
TEST(ConstData, CostumeSetsAreFoundByTheirParts) {
    // Sets count from 1 because the find functions return 0 for a part that belongs to no set, as
    // the last two checks show.
    for (uint32_t set = 1; set <= COSTUME_BODY_COUNT; ++set) {
        EXPECT_EQ(ConstCostumeGetBodyValue(set), set <= 21 ? 44u : 0u);
        for (uint32_t p = 0; p < COSTUME_PROFESSIONS; ++p)
            EXPECT_EQ(ConstCostumeFindBody(ConstCostumeGetBodyPart(set, 0, p), p), set);
    }
    uint32_t special = 0;
    for (uint32_t set = 1; set <= COSTUME_HAT_COUNT; ++set) {
        uint32_t v = ConstCostumeGetHatValue(set);
        EXPECT_TRUE(v >= 41 && v <= 44);
        // Counts the hats whose value is not the usual 44; exactly three are expected below.
        special += v != 44;
        for (uint32_t p = 0; p < COSTUME_PROFESSIONS; ++p)
            EXPECT_EQ(ConstCostumeFindHat(ConstCostumeGetHatPart(set, p), p), set);
    }
    EXPECT_EQ(special, 3u);
    EXPECT_EQ(ConstCostumeFindBody(1, 0), 0u);
    EXPECT_EQ(ConstCostumeFindHat(1, 0), 0u);
}

}  // namespace
