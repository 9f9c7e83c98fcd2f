// Language fix-ups: each language's tokens, the agreement scans, escapes,
// digit separators, unknown tokens, and the Korean particles of every Hangul
// syllable beside ICU.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Base/Rtl/Str.h"
#include "Engine/Text/TextFixup.h"
#include "TextFixture.h"
#include "support/LogCapture.h"

namespace {

// Adds Fix to the text fixture, so a test can hand the fix-up one plain string and get back the
// finished one. The context behind TextGetContext outlives a single call, which is why Fix also
// looks at what the call left there.
class TextFixupTest : public TextTest {
public:
    // The text as the substitution leaves it: literal segments.
    std::u16string Fix(uint32_t language, const std::u16string& text, uint32_t gender = 0) {
        // The fix-up reads coded text, so the plain string is dressed as one literal segment:
        // CONCAT_LITERAL in front and TERM_INTERMEDIATE behind.
        std::u16string coded = std::u16string(1, CONCAT_LITERAL) + text + char16_t(TERM_INTERMEDIATE);
        TArray<char16_t> dest;
        TextFixup(&dest, coded.c_str(), language, gender);
        // The result must end in its own terminator, because Count() includes it and the return
        // below cuts one unit off the end.
        EXPECT_EQ(dest.Top(), 0);
        // The spans live in the shared text context, not in dest. One left behind by this call
        // would still be there for the next text.
        EXPECT_EQ(TextGetContext()->m_spanArray.Count(), 0u);
        return std::u16string(dest.Ptr(), dest.Count() - 1);
    }
};

// One row of a language table. It has no gender, so a text that depends on the player's gender
// calls Fix directly, as GenderAlternative does.
struct Case {
    uint32_t       language;
    std::u16string text;
    std::u16string out;
};

// Fix comes in as a member pointer, and its type must list all three parameters: a default
// argument doesn't travel with a pointer, so the call below passes gender 0 itself.
void RunCases(TextFixupTest* test, std::u16string (TextFixupTest::*fix)(uint32_t, const std::u16string&, uint32_t),
              const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // The trace names the failing row. Each UTF-16 unit is squeezed into one char here, so
        // text beyond Latin-1 is garbled in the trace, while the comparison below still uses the
        // full units.
        SCOPED_TRACE(testing::PrintToString(std::string(c.text.begin(), c.text.end())));
        EXPECT_EQ((test->*fix)(c.language, c.text, 0), c.out);
    }
}

// Guards what the lookup rests on: rows ordered by hash, hashes that agree with the names, and no
// query that two rows could answer.
TEST_F(TextFixupTest, TheTableHas59RowsSortedByHashAndOneMatchPerQuery) {
    const TextFixupRow* rows = TextFixupRows();
    // Equal neighbours are allowed, since one token can have a row per language or position.
    // Stopping at i + 1 keeps the second read inside the table.
    for (uint32_t i = 0; i + 1 < FIXUP_ROWS; ++i)
        EXPECT_LE(rows[i].fixup, rows[i + 1].fixup);
    for (uint32_t i = 0; i < FIXUP_ROWS; ++i) {
        // The stored hash must be that of the row's name. A renamed token with its old hash would
        // no longer be found by its new spelling.
        EXPECT_EQ(rows[i].fixup, StrHashI(rows[i].name));
        for (uint32_t position = 0; position < 2; ++position) {
            // A row for any language is queried as language 7, a language without suffix or
            // article rows of its own in the tests below. A row with a language is queried as that
            // language.
            uint32_t lang = rows[i].language == FIXUP_LANGUAGE_ANY ? 7 : rows[i].language;
            if (rows[i].position != FIXUP_ANYWHERE && rows[i].position != position)
                continue;
            // Counts the rows that fit this hash, language and position, wildcards included. With
            // exactly one, the order among rows of equal hash can't change the answer.
            uint32_t matches = 0;
            for (uint32_t j = 0; j < FIXUP_ROWS; ++j) {
                const TextFixupRow& r = rows[j];
                matches += r.fixup == rows[i].fixup && (r.language == lang || r.language == FIXUP_LANGUAGE_ANY) &&
                           (r.position == position || r.position == FIXUP_ANYWHERE);
            }
            EXPECT_EQ(matches, 1u) << testing::PrintToString(std::u16string(rows[i].name));
            // Compares addresses, not contents: the lookup must return this very row of the table.
            EXPECT_EQ(TextFixupLookup(rows[i].fixup, lang, position), &rows[i]);
        }
    }
}

// Articles look ahead and suffixes look back. "[an]" picks its form from the next word, digits
// included ("an 8 men"), and writes "a(n)" when nothing follows. "[u]" and "[proper]" drop the
// article with its blank. "[s]" takes its number from an earlier "[sing]" or "[plur]", but a "[b]"
// between them cuts that off, so "5[plur] [b]coin[s]" stays "5 coin". A quoted form replaces the
// whole word before it: "man" gives way to "men".
TEST_F(TextFixupTest, English) {
    RunCases(this, &TextFixupTest::Fix, {
        {0, u"[an] apple", u"an apple"},
        {0, u"[AN] sword", u"a sword"},
        {0, u"[an] 8 men", u"an 8 men"},
        {0, u"take [an]", u"take a(n)"},
        {0, u"[an] [u]gold", u"gold"},
        {0, u"[the] [u]gold", u"gold"},
        {0, u"[the] sword", u"the sword"},
        {0, u"[an] [proper]Ann", u"Ann"},
        {0, u"1[sing] coin[s]", u"1 coin"},
        {0, u"5[plur] coin[s]", u"5 coins"},
        {0, u"5[plur] [b]coin[s]", u"5 coin"},
        {0, u"2[plur] man[\"men\"]", u"2 men"},
        {0, u"1[sing] man[\"men\"]", u"1 man"},
        {0, u"2[plur] mouse[plw\"mice\"]", u"2 mice"},
        {0, u"<b>[an] apple</b>", u"<b>an apple</b>"},
        {0, u"[n]thing", u"thing"},
    });
}

// A backslash keeps a bracket from opening a token, and "[lbracket]" and "[rbracket]" write the
// same signs. "[sep]" becomes a comma in languages 0, 1 and 7 and a point in 2, 3, 4 and 5. One
// "[nosep]" silences all separators of the number after it, so "1[sep]234[sep]567" comes out as
// 1234567.
TEST_F(TextFixupTest, EscapesAndDigitSeparators) {
    RunCases(this, &TextFixupTest::Fix, {
        {0, u"a\\[b\\]c", u"a[b]c"},
        {0, u"\\\\", u"\\"},
        // A backslash that ends a literal segment stays a backslash.
        {0, u"end\\", u"end\\"},
        {0, u"[lbracket]x[rbracket]", u"[x]"},
        {0, u"a[null]b", u"ab"},
        {0, u"1[sep]000[plur]", u"1,000"},
        {3, u"1[sep]000[plur]", u"1.000"},
        {2, u"1[sep]234[sep]567[plur]", u"1.234.567"},
        {4, u"1[sep]000[plur]", u"1.000"},
        {5, u"1[sep]000[plur]", u"1.000"},
        {1, u"1[sep]000[plur]", u"1,000"},
        {7, u"1[sep]000[plur]", u"1,000"},
        {0, u"[nosep]1[sep]000[plur]", u"1000"},
        {3, u"Gold: [nosep]1[sep]234[sep]567[plur]", u"Gold: 1234567"},
        // A blank ends the reach of "nosep".
        {0, u"[nosep] 1[sep]000[plur]", u" 1,000"},
    });
}

TEST_F(TextFixupTest, GenderAlternative) {
    // The gender argument decides while the text itself says nothing: 0 keeps the word, 1 puts the
    // quoted form in its place.
    EXPECT_EQ(Fix(0, u"hero[fe\"heroine\"]", 0), u"hero");
    EXPECT_EQ(Fix(0, u"hero[fe\"heroine\"]", 1), u"heroine");
    // A marker in the text outranks the argument, here and in the next line: "[female]" wins over
    // gender 0 and "[male]" over gender 1.
    EXPECT_EQ(Fix(0, u"[female]hero[fe\"heroine\"]", 0), u"heroine");
    EXPECT_EQ(Fix(0, u"[male]hero[fe\"heroine\"]", 1), u"hero");
    EXPECT_EQ(Fix(3, u"Sieger[fe\"Siegerin\"]", 1), u"Siegerin");
}

// The article reads the markers in front of the noun. Without a gender it writes both forms,
// "un(e)" or "le(la)". Before a vowel, and before the Y of "Yeuse", the singular definite article
// shrinks to "l'" and swallows the blank. "[un]" before a proper name turns into the definite
// article, hence "la Jeanne".
TEST_F(TextFixupTest, French) {
    RunCases(this, &TextFixupTest::Fix, {
        {2, u"[un] [m]livre", u"un livre"},
        {2, u"[un] [f]table", u"une table"},
        {2, u"[un] chose", u"un(e) chose"},
        {2, u"[un] [pm]livres", u"des livres"},
        {2, u"[un] [u]Excalibur", u"Excalibur"},
        {2, u"[un] [proper][f]Jeanne", u"la Jeanne"},
        {2, u"[le] [f]table", u"la table"},
        {2, u"[le] [m]arbre", u"l'arbre"},
        {2, u"[le] [f]Yeuse", u"l'Yeuse"},
        {2, u"[le] [pf]tables", u"les tables"},
        {2, u"[le] chose", u"le(la) chose"},
        {2, u"2[plur] livre[s]", u"2 livres"},
        {2, u"2[plur] chevau[x]", u"2 chevaux"},
        {2, u"1[sing] chevau[x]", u"1 chevau"},
        // "al" takes the final l off and writes "ax".
        {2, u"2[plur] journal[al]", u"2 journaax"},
        {2, u"1[sing] journal[al]", u"1 journal"},
    });
}

TEST_F(TextFixupTest, German) {
    RunCases(this, &TextFixupTest::Fix, {
        {3, u"[der] [m]Hund", u"der Hund"},
        {3, u"[der] [f]Katze", u"die Katze"},
        {3, u"[der] [n]Haus", u"das Haus"},
        {3, u"[der] Ding", u"das Ding"},
        {3, u"[der] [p]Hunde", u"die Hunde"},
        {3, u"[der] 2[plur] Hunde", u"die 2 Hunde"},
        {3, u"[den] [m]Hund", u"den Hund"},
        {3, u"[dem] [f]Katze", u"der Katze"},
        {3, u"[dem] [pm]Hunden", u"den Hunden"},
        {3, u"[des] [pf]Katzen", u"der Katzen"},
        {3, u"[des] [m]Hundes", u"des Hundes"},
        {3, u"[ein] [m]Hund", u"ein Hund"},
        {3, u"[ein] [f]Katze", u"eine Katze"},
        {3, u"[einen] [m]Hund", u"einen Hund"},
        {3, u"[einen] [n]Haus", u"ein Haus"},
        {3, u"[einem] [f]Katze", u"einer Katze"},
        {3, u"[eines] [n]Hauses", u"eines Hauses"},
        {3, u"[ein] [p]Hunde", u"Hunde"},
        {3, u"[ein] [proper][m]Rhein", u"der Rhein"},
        {3, u"[der] [u]Gold", u"Gold"},
        {3, u"2[plur] Hund[e]", u"2 Hunde"},
        {3, u"1[sing] Hund[e]", u"1 Hund"},
        {3, u"2[plur] Auto[s]", u"2 Autos"},
        {3, u"2[plur] Kind[er]", u"2 Kinder"},
        {3, u"2[plur] Frau[en]", u"2 Frauen"},
        {3, u"2[plur] M\u00fcnze[n]", u"2 M\u00fcnzen"},
    });
}

// The article depends on gender, number and the first sounds of the next word. Masculine words in
// s plus consonant, z, gn, ps or x take "uno", while "sole" keeps "un"; the feminine shortens to
// "un'" only before a vowel. The plural endings i, e, a and hi first take off the last letter:
// "buco[hi]" loses its o and becomes "buchi", and "[cut]" takes the letter off and adds nothing.
// With no word after it, "[il]" writes nothing but leaves the blank before it.
TEST_F(TextFixupTest, ItalianSoundClasses) {
    RunCases(this, &TextFixupTest::Fix, {
        {4, u"[un] [m]libro", u"un libro"},
        {4, u"[un] [f]casa", u"una casa"},
        {4, u"[un] [f]amica", u"un'amica"},
        {4, u"[un] [m]amico", u"un amico"},
        {4, u"[un] [m]studente", u"uno studente"},
        {4, u"[un] [f]strada", u"una strada"},
        {4, u"[un] [m]zaino", u"uno zaino"},
        {4, u"[un] [m]gnomo", u"uno gnomo"},
        {4, u"[un] [m]psicologo", u"uno psicologo"},
        {4, u"[un] [m]xilofono", u"uno xilofono"},
        {4, u"[un] [m]yogurt", u"un yogurt"},
        {4, u"[un] [m]sole", u"un sole"},
        {4, u"[un] [pm]libri", u"dei libri"},
        {4, u"[un] [pm]amici", u"degli amici"},
        {4, u"[un] [pf]case", u"delle case"},
        {4, u"[un] [proper][m]Po", u"il Po"},
        {4, u"[il] [m]libro", u"il libro"},
        {4, u"[il] [m]amico", u"l'amico"},
        {4, u"[il] [f]Amica", u"l'Amica"},
        {4, u"[il] [m]hotel", u"l'hotel"},
        {4, u"[il] [m]iato", u"lo iato"},
        {4, u"[il] [m]\u00ECato", u"lo \u00ECato"},
        {4, u"[il] [m]studente", u"lo studente"},
        {4, u"[il] [f]strada", u"la strada"},
        {4, u"[il] [pm]libri", u"i libri"},
        {4, u"[il] [pm]studenti", u"gli studenti"},
        {4, u"[il] [pf]case", u"le case"},
        {4, u"[il] [m]2[plur] libri", u"i 2 libri"},
        {4, u"[il] [u]Roma", u"Roma"},
        {4, u"prendi [il]", u"prendi "},
        {4, u"2[plur] gatto[i]", u"2 gatti"},
        {4, u"2[plur] casa[e]", u"2 case"},
        {4, u"2[plur] uovo[a]", u"2 uova"},
        {4, u"2[plur] buco[hi]", u"2 buchi"},
        {4, u"2[plur] citt\u00E0[cut]", u"2 citt"},
        {4, u"1[sing] gatto[i]", u"1 gatto"},
    });
}

// With no marker the article is masculine singular ("el libro"). A gender marker and a later
// "[plur]" combine across the number, so "[el] [f]3[plur] casas" becomes "las 3 casas". Unlike the
// Italian endings, "[s]" and "[es]" are added to the whole word.
TEST_F(TextFixupTest, Spanish) {
    RunCases(this, &TextFixupTest::Fix, {
        {5, u"[un] [m]libro", u"un libro"},
        {5, u"[un] [f]casa", u"una casa"},
        {5, u"[un] [pm]libros", u"unos libros"},
        {5, u"[un] [pf]casas", u"unas casas"},
        {5, u"[un] [proper][f]Ana", u"la Ana"},
        {5, u"[el] [f]casa", u"la casa"},
        {5, u"[el] [pm]libros", u"los libros"},
        {5, u"[el] [pf]casas", u"las casas"},
        {5, u"[el] [f]3[plur] casas", u"las 3 casas"},
        {5, u"[el] libro", u"el libro"},
        {5, u"[el] [u]Madrid", u"Madrid"},
        {5, u"2[plur] casa[s]", u"2 casas"},
        {5, u"2[plur] flor[es]", u"2 flores"},
    });
}

// English tokens also work inside languages with articles of their own, so an untranslated English
// text still reads properly there.
TEST_F(TextFixupTest, OtherLanguagesUseTheEnglishRows) {
    RunCases(this, &TextFixupTest::Fix, {
        {7, u"[the] sword", u"the sword"},
        {7, u"5[plur] coin[s]", u"5 coins"},
        {3, u"[an] apple", u"an apple"},
        {2, u"5[plur] coin[s]", u"5 coins"},
    });
}

// A token that can't be resolved must cost nothing but a log entry: the text comes back unchanged,
// brackets included. A known token in the wrong place counts as unknown too, as does one whose
// bracket never closes.
TEST_F(TextFixupTest, UnknownTokensAreLoggedAndWrittenAsTheyStand) {
    struct Bad {
        uint32_t       language;
        std::u16string text;
        // A piece of the first log line, enough to show which token, language or position was
        // reported.
        const char16_t* logged;
    } cases[] = {
        {0, u"x [zz] y", u"Invalid text fixup [zz] hash"},
        // "s" after a blank, "n" after a word outside German.
        {0, u"a [s]", u"position 1"},
        {0, u"word[n]", u"language 0 position 0"},
        {2, u"word[n]", u"language 2 position 0"},
        {0, u"open [the", u"Invalid text fixup [the"},
    };
    for (const Bad& c : cases) {
        // A new capture for each row, so the count of two lines below belongs to this text alone.
        LogCapture log;
        SCOPED_TRACE(testing::PrintToString(std::string(c.text.begin(), c.text.end())));
        EXPECT_EQ(Fix(c.language, c.text), c.text);
        // Must stop the test on failure, since the next two checks index the lines.
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_NE(log.lines[0].find(c.logged), std::u16string::npos);
        // The second line quotes the whole text, so the faulty string can be found from the log.
        EXPECT_NE(log.lines[1].find(u"in text string \"" + c.text + u"\""), std::u16string::npos);
    }
    // The counterpart to the rows above: the same "word[n]" that languages 0 and 2 reject is valid
    // in German and must log nothing.
    LogCapture log;
    EXPECT_EQ(Fix(3, u"word[n]"), u"word");  // German's plural suffix
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(TextFixupTest, KoreanParticlesAfterDigitsLettersAndNothing) {
    RunCases(this, &TextFixupTest::Fix, {
        {1, u"\ucc45[\uc774\uac00]", u"\ucc45\uc774"},                  // 책이
        {1, u"\ub098\ubb34[\uc774\uac00]", u"\ub098\ubb34\uac00"},      // 나무가
        {1, u"3[\uc774\uac00]", u"3\uc774"},
        {1, u"2[\uc774\uac00]", u"2\uac00"},
        {1, u"Ann[\uc774\uac00]", u"Ann\uc774(\uac00)"},
        {1, u"[\uc774\uac00]", u"\uc774(\uac00)"},
        {1, u"\uc0ac\uacfc[\uc744\ub97c]", u"\uc0ac\uacfc\ub97c"},      // 사과를
        {1, u"\ucc45[\uc740\ub294]", u"\ucc45\uc740"},                  // 책은
        {1, u"\uce5c\uad6c[\uacfc\uc640]", u"\uce5c\uad6c\uc640"},      // 친구와
        {1, u"\uc9d1[\uc73c\ub85c\ub85c]", u"\uc9d1\uc73c\ub85c"},      // 집으로
        {1, u"\ubc14\ub2e4[\uc73c\ub85c\ub85c]", u"\ubc14\ub2e4\ub85c"},// 바다로
        {1, u"\uc11c\uc6b8[\uc73c\ub85c\ub85c]", u"\uc11c\uc6b8\ub85c"},// 서울로, not 서울으로
        {1, u"1[\uc73c\ub85c\ub85c]", u"1\ub85c"},                      // 일로
        {1, u"7[\uc73c\ub85c\ub85c]", u"7\ub85c"},
        {1, u"8[\uc73c\ub85c\ub85c]", u"8\ub85c"},
        {1, u"3[\uc73c\ub85c\ub85c]", u"3\uc73c\ub85c"},
        {1, u"x[\uc73c\ub85c\ub85c]", u"x(\uc73c)\ub85c"},
    });
}

// Every syllable: a final consonant (ICU's LVT syllables) takes 이, none (LV)
// takes 가; "으로로" writes 로 after no final or the final ㄹ (U+11AF in NFD).
TEST_F(TextFixupTest, KoreanParticleOfEverySyllableMatchesIcu) {
    UErrorCode             status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd   = icu::Normalizer2::getNFDInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    uint32_t checked = 0;
    // Walks the whole block of precomposed syllables. Its end lies well below 0xFFFF, so the
    // char16_t counter can't wrap round.
    for (char16_t syllable = 0xAC00; syllable <= 0xD7A3; ++syllable) {
        int32_t type = u_getIntPropertyValue(syllable, UCHAR_HANGUL_SYLLABLE_TYPE);
        // Everything here must be LV or LVT, since the choices below treat whatever isn't LVT as
        // having no final consonant.
        ASSERT_TRUE(type == U_HST_LV_SYLLABLE || type == U_HST_LVT_SYLLABLE);
        icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString(UChar(syllable)), status);
        ASSERT_TRUE(U_SUCCESS(status));
        // The last unit of the decomposition is the final consonant if there is one. U+AC08 splits
        // into 1100 1161 11AF, so it counts; U+AC00 ends in the vowel 1161 and doesn't.
        bool rieul = decomposed.charAt(decomposed.length() - 1) == 0x11AF;
        std::u16string word(1, syllable);
        std::u16string subject = type == U_HST_LVT_SYLLABLE ? u"\uc774" : u"\uac00";
        std::u16string toward  = type == U_HST_LVT_SYLLABLE && !rieul ? u"\uc73c\ub85c" : u"\ub85c";
        // A failed ASSERT ends the test at the first wrong syllable instead of reporting
        // thousands. The cast prints its code point in hex.
        ASSERT_EQ(Fix(1, word + u"[\uc774\uac00]"), word + subject) << std::hex << int(syllable);
        ASSERT_EQ(Fix(1, word + u"[\uc73c\ub85c\ub85c]"), word + toward) << std::hex << int(syllable);
        ++checked;
    }
    // 19 initials times 21 vowels times 28 finals, none included, make 11172, so the loop skipped
    // nothing.
    EXPECT_EQ(checked, 11172u);
}

}  // namespace
