// The last step of decoding: the substituted text (literal segments only) is
// cut into spans (fix-up tokens, markup tags, words, the rest), the tokens
// are looked up for the language and where they stand, and the plain text is
// written with each token replaced by what agrees with its neighbours.
#include "Engine/Text/TextFixup.h"

#include <algorithm>
#include <array>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextContext.h"

namespace {

constexpr uint32_t LOG_TOKEN_CHARS = 15;

// The order carries meaning. FX_M to FX_PN match Gender one for one, the German and Korean
// articles and particles are turned into table rows by subtraction, and Apply takes everything
// from FX_KO_IGA on as Korean, so new effects must not go after that group or inside the others.
enum Effect : uint32_t {
    FX_NONE,
    // Escapes.
    FX_NULL, FX_LBRACKET, FX_RBRACKET, FX_SEP,
    // Markers.
    FX_M, FX_F, FX_N, FX_PM, FX_PF, FX_PN, FX_P, FX_U, FX_PROPER, FX_NOSEP, FX_FEMALE, FX_MALE,
    FX_PLUR, FX_SING,
    // Alternatives.
    FX_GENDER_ALT, FX_PLURAL_ALT,
    // Plural suffixes written as they stand; "al" and the Italian vowel suffixes.
    FX_SUFFIX, FX_AL, FX_IT_SUFFIX,
    // Articles.
    FX_EN_AN, FX_EN_THE, FX_FR_UN, FX_FR_LE, FX_DE_DER, FX_DE_DEN, FX_DE_DEM, FX_DE_DES, FX_DE_EIN,
    FX_DE_EINEN, FX_DE_EINEM, FX_DE_EINES, FX_IT_UN, FX_IT_IL, FX_ES_UN, FX_ES_EL,
    // Korean particles: the row's effect picks its forms.
    FX_KO_IGA, FX_KO_EUNNEUN, FX_KO_EULREUL, FX_KO_GWAWA, FX_KO_EURORO,
};

// A table row as written by hand; Table adds the hash of the name, which is what lookups compare.
struct RowSource {
    uint32_t        language;
    uint32_t        type;
    uint32_t        position;
    const char16_t* name;
    uint32_t        effect;
};

constexpr uint32_t ANY = FIXUP_LANGUAGE_ANY;
constexpr uint32_t AW  = FIXUP_AFTER_WORD;
constexpr uint32_t AO  = FIXUP_AFTER_OTHER;
constexpr uint32_t AN  = FIXUP_ANYWHERE;

// One name may stand in several rows if language or position tells them apart: "n" after a word is
// the German plural suffix, elsewhere the neuter marker. Names of tokens with quoted text end at
// the opening quote, the part that Resolve hashes.
const RowSource s_sources[FIXUP_ROWS] = {
    {ANY, FIXUP_TYPE_BOUNDARY, AN, u"b", FX_NONE},
    {ANY, FIXUP_TYPE_ESCAPE, AN, u"null", FX_NULL},
    {ANY, FIXUP_TYPE_ESCAPE, AN, u"lbracket", FX_LBRACKET},
    {ANY, FIXUP_TYPE_ESCAPE, AN, u"rbracket", FX_RBRACKET},
    {ANY, FIXUP_TYPE_ESCAPE, AN, u"sep", FX_SEP},
    {ANY, FIXUP_TYPE_GENDER, AW, u"fe\"", FX_GENDER_ALT},
    {ANY, FIXUP_TYPE_PLURAL, AW, u"\"", FX_PLURAL_ALT},
    {ANY, FIXUP_TYPE_PLURAL, AW, u"plw\"", FX_PLURAL_ALT},
    {ANY, FIXUP_TYPE_MARKER, AO, u"m", FX_M},
    {ANY, FIXUP_TYPE_MARKER, AO, u"f", FX_F},
    {ANY, FIXUP_TYPE_MARKER, AO, u"n", FX_N},
    {ANY, FIXUP_TYPE_MARKER, AO, u"pm", FX_PM},
    {ANY, FIXUP_TYPE_MARKER, AO, u"pf", FX_PF},
    {ANY, FIXUP_TYPE_MARKER, AO, u"pn", FX_PN},
    {ANY, FIXUP_TYPE_MARKER, AO, u"p", FX_P},
    {ANY, FIXUP_TYPE_MARKER, AO, u"u", FX_U},
    {ANY, FIXUP_TYPE_MARKER, AO, u"proper", FX_PROPER},
    {ANY, FIXUP_TYPE_MARKER, AO, u"nosep", FX_NOSEP},
    {ANY, FIXUP_TYPE_MARKER, AO, u"female", FX_FEMALE},
    {ANY, FIXUP_TYPE_MARKER, AO, u"male", FX_MALE},
    {ANY, FIXUP_TYPE_MARKER, AN, u"plur", FX_PLUR},
    {ANY, FIXUP_TYPE_MARKER, AN, u"sing", FX_SING},
    // English.
    {0, FIXUP_TYPE_ARTICLE, AN, u"an", FX_EN_AN},
    {0, FIXUP_TYPE_ARTICLE, AN, u"the", FX_EN_THE},
    {0, FIXUP_TYPE_PLURAL, AW, u"s", FX_SUFFIX},
    // Korean.
    {1, FIXUP_TYPE_PARTICLE, AN, u"이가", FX_KO_IGA},
    {1, FIXUP_TYPE_PARTICLE, AN, u"은는", FX_KO_EUNNEUN},
    {1, FIXUP_TYPE_PARTICLE, AN, u"을를", FX_KO_EULREUL},
    {1, FIXUP_TYPE_PARTICLE, AN, u"과와", FX_KO_GWAWA},
    {1, FIXUP_TYPE_PARTICLE, AN, u"으로로", FX_KO_EURORO},
    // French.
    {2, FIXUP_TYPE_PLURAL, AW, u"s", FX_SUFFIX},
    {2, FIXUP_TYPE_PLURAL, AW, u"x", FX_SUFFIX},
    {2, FIXUP_TYPE_PLURAL, AW, u"al", FX_AL},
    {2, FIXUP_TYPE_ARTICLE, AN, u"un", FX_FR_UN},
    {2, FIXUP_TYPE_ARTICLE, AN, u"le", FX_FR_LE},
    // German.
    {3, FIXUP_TYPE_PLURAL, AW, u"e", FX_SUFFIX},
    {3, FIXUP_TYPE_PLURAL, AW, u"s", FX_SUFFIX},
    {3, FIXUP_TYPE_PLURAL, AW, u"en", FX_SUFFIX},
    {3, FIXUP_TYPE_PLURAL, AW, u"er", FX_SUFFIX},
    {3, FIXUP_TYPE_PLURAL, AW, u"n", FX_SUFFIX},
    {3, FIXUP_TYPE_ARTICLE, AN, u"der", FX_DE_DER},
    {3, FIXUP_TYPE_ARTICLE, AN, u"den", FX_DE_DEN},
    {3, FIXUP_TYPE_ARTICLE, AN, u"dem", FX_DE_DEM},
    {3, FIXUP_TYPE_ARTICLE, AN, u"des", FX_DE_DES},
    {3, FIXUP_TYPE_ARTICLE, AN, u"ein", FX_DE_EIN},
    {3, FIXUP_TYPE_ARTICLE, AN, u"einen", FX_DE_EINEN},
    {3, FIXUP_TYPE_ARTICLE, AN, u"einem", FX_DE_EINEM},
    {3, FIXUP_TYPE_ARTICLE, AN, u"eines", FX_DE_EINES},
    // Italian.
    {4, FIXUP_TYPE_PLURAL, AW, u"e", FX_IT_SUFFIX},
    {4, FIXUP_TYPE_PLURAL, AW, u"a", FX_IT_SUFFIX},
    {4, FIXUP_TYPE_PLURAL, AW, u"i", FX_IT_SUFFIX},
    {4, FIXUP_TYPE_PLURAL, AW, u"hi", FX_IT_SUFFIX},
    {4, FIXUP_TYPE_PLURAL, AW, u"cut", FX_IT_SUFFIX},
    {4, FIXUP_TYPE_ARTICLE, AN, u"un", FX_IT_UN},
    {4, FIXUP_TYPE_ARTICLE, AN, u"il", FX_IT_IL},
    // Spanish.
    {5, FIXUP_TYPE_PLURAL, AW, u"s", FX_SUFFIX},
    {5, FIXUP_TYPE_PLURAL, AW, u"es", FX_SUFFIX},
    {5, FIXUP_TYPE_ARTICLE, AN, u"un", FX_ES_UN},
    {5, FIXUP_TYPE_ARTICLE, AN, u"el", FX_ES_EL},
};

struct Table {
    std::array<TextFixupRow, FIXUP_ROWS> rows;
    Table() {
        for (uint32_t i = 0; i < FIXUP_ROWS; ++i) {
            const RowSource& s = s_sources[i];
            rows[i] = {s.language, s.type, StrHashI(s.name), s.position, s.name, s.effect};
        }
        // Sorted by hash for the binary search in TextFixupLookup. The stable sort keeps rows with
        // equal hashes in source order, so the earlier row wins when two would fit.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const TextFixupRow& a, const TextFixupRow& b) { return a.fixup < b.fixup; });
    }
};

// Built on first use; initialisation of a local static is thread-safe in C++.
const Table& GetTable() {
    static const Table s_table;
    return s_table;
}

// ---- Characters ----

char16_t Lower(char16_t ch) {
    // Latin-1 capitals lie 32 below their small letters, as in 0xC9 and 0xE9. 0xD7 is the
    // multiplication sign and has no small form.
    if ((ch >= u'A' && ch <= u'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7))
        return char16_t(ch + 32);
    return ch;
}

// Text characters; the segment words 1 and 3 (and the end) cannot be escaped.
bool IsEscapable(char16_t ch) {
    return ch >= STRING_CHAR_FIRST;
}

// Everything from 192 up counts as a word character, which takes in accented letters and Korean
// syllables.
bool IsWordChar(char16_t ch) {
    return (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || ch >= 192;
}

bool IsItalianVowel(char16_t ch) {
    switch (Lower(ch)) {
        case u'a': case u'e': case u'i': case u'o': case u'u':
        case 0xE0: case 0xE4: case 0xE8: case 0xEB: case 0xEC: case 0xEF: case 0xF2: case 0xF6: case 0xF9: case 0xFC:
            return true;
        default:
            return false;
    }
}

// ---- The pass ----

enum Gender { GENDER_M, GENDER_F, GENDER_N, GENDER_PM, GENDER_PF, GENDER_PN };

// State of one pass over the spans. Tokens are worked out from the spans around them, and the
// output goes to dest in text order, so a token can also change the word just written. Span ends
// are inclusive.
struct Fixer {
    const char16_t*   text;
    TArray<TextSpan>* spans;
    TArray<char16_t>* dest;
    uint32_t          language;
    uint32_t          genderFlag;
    // Set by an article that writes nothing or ends in an apostrophe; TextFixup then skips one
    // blank at the start of the next span that is not a token. "[the] [proper]Rome" becomes
    // "Rome", with no blank in front.
    bool              dropBlank = false;

    // FX_NONE covers plain spans too, so scans can compare effects without checking the span type
    // first.
    uint32_t Effect(uint32_t i) const {
        const TextSpan& s = (*spans)[i];
        return s.spanType == SPAN_TYPE_FIXUP && s.fixupData ? s.fixupData->effect : FX_NONE;
    }
    // Boundary and article entries end the agreement scans.
    bool EndsScan(uint32_t i) const {
        const TextSpan& s = (*spans)[i];
        return s.spanType == SPAN_TYPE_FIXUP && s.fixupData &&
               (s.fixupData->type == FIXUP_TYPE_BOUNDARY || s.fixupData->type == FIXUP_TYPE_ARTICLE);
    }
    bool IsResolvedFixup(uint32_t i) const {
        return (*spans)[i].spanType == SPAN_TYPE_FIXUP && (*spans)[i].fixupData;
    }
    bool IsWordNotDigit(uint32_t i) const {
        // Numbers do not count as words here, so a "[plur]" that follows a number can still apply
        // to an article in front of it.
        const TextSpan& s = (*spans)[i];
        return s.spanType == SPAN_TYPE_WORD && !(text[s.start] >= u'0' && text[s.start] <= u'9');
    }

    // The nearest number marker before the token decides, and without one the answer is singular.
    // In "3[plur] sword[s]" the scan back from "[s]" meets "[plur]", so the text becomes "3
    // swords".
    bool PluralBefore(uint32_t at) const {
        for (uint32_t i = at; i-- > 0;) {
            if (!IsResolvedFixup(i))
                continue;
            if (EndsScan(i))
                return false;
            switch (Effect(i)) {
                case FX_P: case FX_PM: case FX_PF: case FX_PN: case FX_PLUR:
                    return true;
                case FX_SING:
                    return false;
                default:
                    break;
            }
        }
        return false;
    }

    // An article or boundary token ends the search, so markers of the next noun phrase do not
    // reach back to this article.
    bool MarkerAhead(uint32_t at, uint32_t marker) const {
        for (uint32_t i = at + 1; i < spans->Count(); ++i) {
            if (!IsResolvedFixup(i))
                continue;
            if (EndsScan(i))
                return false;
            if (Effect(i) == marker)
                return true;
        }
        return false;
    }

    // Returns just the first three genders, because French and German use the result as an index
    // into three forms. Plural markers give their gender alone, and PluralAhead answers for
    // number.
    Gender GenderAhead(uint32_t at) const {
        for (uint32_t i = at + 1; i < spans->Count(); ++i) {
            if (!IsResolvedFixup(i))
                continue;
            if (EndsScan(i))
                return GENDER_N;
            switch (Effect(i)) {
                case FX_M: case FX_PM: return GENDER_M;
                case FX_F: case FX_PF: return GENDER_F;
                case FX_N: case FX_PN: return GENDER_N;
                default: break;
            }
        }
        return GENDER_N;
    }

    // The first marker that settles the number wins. "[plur]" counts only before the first word
    // that does not start with a digit; "[p]", "[pm]", "[pf]" and "[pn]" count after it too.
    bool PluralAhead(uint32_t at) const {
        bool sawWord = false;
        for (uint32_t i = at + 1; i < spans->Count(); ++i) {
            if (IsWordNotDigit(i))
                sawWord = true;
            if (!IsResolvedFixup(i))
                continue;
            if (EndsScan(i))
                return false;
            switch (Effect(i)) {
                case FX_PM: case FX_PF: case FX_PN: case FX_P: return true;
                case FX_PLUR: if (!sawWord) return true; break;
                case FX_SING: return false;
                default: break;
            }
        }
        return false;
    }

    // Gender and number in one pass for Italian and Spanish: the first gender marker wins, but the
    // last number marker does.
    Gender GenderNumberAhead(uint32_t at) const {
        bool   sawWord = false, plural = false, haveGender = false;
        Gender gender  = GENDER_N;
        for (uint32_t i = at + 1; i < spans->Count(); ++i) {
            if (IsWordNotDigit(i))
                sawWord = true;
            if (!IsResolvedFixup(i))
                continue;
            if (EndsScan(i))
                break;
            uint32_t fx = Effect(i);
            if (!haveGender && fx >= FX_M && fx <= FX_PN) {
                gender     = Gender(fx - FX_M);
                haveGender = true;
            }
            if (fx == FX_P || (fx == FX_PLUR && !sawWord))
                plural = true;
            else if (fx == FX_SING)
                plural = false;
        }
        // Moves a singular gender to its plural counterpart, three places on: GENDER_F is 1 and
        // GENDER_PF is 4. Genders that are already plural stay, even after "[sing]".
        if (plural && gender <= GENDER_N)
            gender = Gender(gender + GENDER_PM);
        return gender;
    }

    // The next word's first two characters, lower-cased; 0 for none.
    char16_t NextWordChar(uint32_t at, char16_t* second = nullptr) const {
        // Unlike the marker scans, this one does not stop at articles or boundaries, so it finds
        // the next word wherever it stands.
        for (uint32_t i = at; i < spans->Count(); ++i) {
            const TextSpan& s = (*spans)[i];
            if (s.spanType == SPAN_TYPE_WORD) {
                // A one-letter word has equal start and end and therefore no second character.
                if (second)
                    *second = s.end > s.start ? Lower(text[s.start + 1]) : 0;
                return Lower(text[s.start]);
            }
        }
        return 0;
    }

    // Reads the source text, not dest, so what earlier tokens have written or replaced is not
    // seen.
    char16_t LastWordChar(uint32_t at) const {
        for (uint32_t i = at; i-- > 0;) {
            if ((*spans)[i].spanType == SPAN_TYPE_WORD)
                return text[(*spans)[i].end];
        }
        return 0;
    }

    void Write(const char16_t* s) { dest->Add(s, StrLen(s)); }
    // For forms such as "l'" that must touch the next word.
    void WriteDrop(const char16_t* s) {
        Write(s);
        dropBlank = true;
    }
    // Takes back the last word in dest so that an alternative can replace it. If dest does not end
    // in a word character, nothing is removed.
    void PopWord() {
        while (dest->Count() && IsWordChar(dest->Top()))
            dest->Pop();
    }

    // Characters start .. end inclusive without segment words and escapes.
    void CopyPlain(uint32_t start, uint32_t end) {
        for (uint32_t i = start; i <= end; ++i) {
            char16_t ch = text[i];
            if (ch == TERM_INTERMEDIATE || ch == CONCAT_LITERAL)
                continue;
            ASSERTMSG(ch >= STRING_CHAR_FIRST, "ch >= STRING_CHAR_FIRST");
            // A backslash ending a literal escapes nothing: the segment word
            // after it is not text.
            if (ch == u'\\' && i < end && IsEscapable(text[i + 1]))
                ch = text[++i];
            // Reached by an escaped character without its backslash, so "\[" gives a plain bracket
            // that is no longer read as a token.
            dest->Add(ch);
        }
    }

    // The span ends with the closing quote and bracket, so the text runs from after the first
    // quote to s.end - 2. With [fe"Ab"] at 0 the quote is at 3 and the end at 7, which copies 4
    // and 5; empty quotes copy nothing. The token must contain a quote, which the names of both
    // alternatives ensure.
    void QuotedText(const TextSpan& s) {
        uint32_t open = s.start + 1;
        while (text[open] != u'"')
            ++open;
        if (open + 1 <= s.end - 2)
            CopyPlain(open + 1, s.end - 2);
    }

    // Digit grouping: "1[sep]000" becomes "1,000" in language 0 and "1.000" in languages 2 to 5. A
    // "[nosep]" earlier in the same number suppresses it, so "[nosep]5[sep]000" gives "5000". The
    // search back ends at other text or a boundary.
    void Separator(uint32_t at) {
        for (uint32_t i = at; i-- > 0;) {
            const TextSpan& s = (*spans)[i];
            if (s.spanType == SPAN_TYPE_OTHER || (IsResolvedFixup(i) && s.fixupData->type == FIXUP_TYPE_BOUNDARY))
                break;
            if (Effect(i) == FX_NOSEP)
                return;
        }
        Write(language >= 2 && language <= 5 ? u"." : u",");
    }

    // The first "[male]" or "[female]" anywhere in the text overrides the request's gender flag.
    // For a male the word already written stays; for a female the quoted text replaces it.
    void GenderAlternative(const TextSpan& s) {
        bool female = genderFlag != 0;
        for (uint32_t i = 0; i < spans->Count(); ++i) {
            uint32_t fx = Effect(i);
            if (fx == FX_FEMALE || fx == FX_MALE) {
                female = fx == FX_FEMALE;
                break;
            }
        }
        if (!female)
            return;
        PopWord();
        QuotedText(s);
    }

    // Columns are the form after a final consonant, the form after a vowel, and both forms
    // together for when the last character does not tell, as after a Latin letter.
    void Korean(uint32_t at, uint32_t effect) {
        static const char16_t* const forms[5][3] = {
            {u"이", u"가", u"이(가)"},   {u"은", u"는", u"은(는)"},   {u"을", u"를", u"을(를)"},
            {u"과", u"와", u"과(와)"},   {u"으로", u"로", u"(으)로"},
        };
        char16_t last = LastWordChar(at);
        uint32_t cls  = 2;
        bool     rieul = false;
        if (last >= 0xAC00 && last <= 0xD7A3) {
            // Hangul syllables run in groups of 28, one per final consonant, with remainder 0 for
            // none and 8 for ㄹ. For 검, 0xAC80, the offset 128 leaves 16, a consonant, so the first
            // column applies.
            uint32_t final = (last - 0xAC00) % 28;
            cls            = final ? 0 : 1;
            rieul          = final == 8;
        } else if (last >= u'0' && last <= u'9') {
            // A digit is classed by the end of its Korean name: 2 (이) ends in a vowel, 3 (삼) in a
            // consonant.
            static const uint8_t digitClass[10] = {0, 0, 1, 0, 1, 1, 0, 0, 0, 1};
            cls   = digitClass[last - u'0'];
            rieul = last == u'1' || last == u'7' || last == u'8';
        }
        uint32_t row = effect - FX_KO_IGA;
        // After the final consonant ㄹ (and 일, 칠, 팔) the particle is 로, not 으로.
        if (effect == FX_KO_EURORO && rieul)
            cls = 1;
        Write(forms[row][cls]);
    }

    // An indefinite article before a "[proper]" noun falls through to the definite forms.
    void French(uint32_t at, uint32_t effect) {
        if (MarkerAhead(at, FX_U))
            return (void)(dropBlank = true);
        if (effect == FX_FR_UN && !MarkerAhead(at, FX_PROPER)) {
            if (PluralAhead(at))
                return Write(u"des");
            static const char16_t* const un[3] = {u"un", u"une", u"un(e)"};
            return Write(un[GenderAhead(at)]);
        }
        // Plural is tested before the vowel check, because "les" is never shortened. "[le]
        // [m]arbre" is singular, so it becomes "l'arbre" with the blank dropped.
        if (PluralAhead(at))
            return Write(u"les");
        switch (NextWordChar(at)) {
            case u'a': case u'e': case u'i': case u'o': case u'u': case u'y':
                return WriteDrop(u"l'");
            default:
                break;
        }
        // Without a gender marker GenderAhead gives neuter, the third entry, which shows both
        // forms.
        static const char16_t* const le[3] = {u"le", u"la", u"le(la)"};
        Write(le[GenderAhead(at)]);
    }

    void German(uint32_t at, uint32_t effect) {
        // Rows der, den, dem, des; the indefinite ones follow in the same order.
        static const char16_t* const definite[4][4] = {
            {u"der", u"die", u"das", u"die"},
            {u"den", u"die", u"das", u"die"},
            {u"dem", u"der", u"dem", u"den"},
            {u"des", u"der", u"des", u"der"},
        };
        static const char16_t* const indefinite[4][3] = {
            {u"ein", u"eine", u"ein"},
            {u"einen", u"eine", u"ein"},
            {u"einem", u"einer", u"einem"},
            {u"eines", u"einer", u"eines"},
        };
        if (MarkerAhead(at, FX_U))
            return (void)(dropBlank = true);
        // The row is fixed before a "[proper]" noun switches to the definite table, so the case is
        // kept: "[einem]" is row 2 and becomes "dem", "der" or "dem" by gender.
        bool     indef = effect >= FX_DE_EIN;
        uint32_t row   = indef ? effect - FX_DE_EIN : effect - FX_DE_DER;
        if (indef && MarkerAhead(at, FX_PROPER))
            indef = false;
        if (PluralAhead(at)) {
            // German has no plural indefinite article, so nothing is written and the blank after
            // it goes too.
            if (indef)
                return (void)(dropBlank = true);
            return Write(definite[row][3]);
        }
        Gender g = GenderAhead(at);
        Write(indef ? indefinite[row][g] : definite[row][g]);
    }

    // 0 consonant, 1 vowel, 2 the "lo" sounds, 3 no word.
    uint32_t ItalianSound(uint32_t at) const {
        char16_t second = 0;
        char16_t first  = NextWordChar(at, &second);
        if (!first)
            return 3;
        // Must come before the plain vowel test, or an "i" before another vowel would count as a
        // vowel sound: "iodio" takes "lo", not "l'".
        if ((first == u'i' || first == 0xEC || first == 0xEF) && IsItalianVowel(second))
            return 2;
        if (IsItalianVowel(first) || first == u'h' || first == u'y')
            return 1;
        // "gnomo" is such a sound and takes "lo", while "gatto" goes on to 0 and takes "il".
        if ((first == u'g' && second == u'n') || (first == u'p' && (second == u'n' || second == u's')) ||
            (first == u's' && !IsItalianVowel(second)) || first == u'x' || first == u'z')
            return 2;
        return 0;
    }

    void Italian(uint32_t at, uint32_t effect) {
        if (MarkerAhead(at, FX_U))
            return (void)(dropBlank = true);
        if (effect == FX_IT_UN && MarkerAhead(at, FX_PROPER))
            effect = FX_IT_IL;
        // The form depends on the sound of the following word; without such a word no article is
        // written.
        uint32_t sound = ItalianSound(at);
        if (sound == 3)
            return;
        // Columns pm, pf, masculine, feminine, neuter and pn.
        static const char16_t* const un[3][4] = {
            {u"dei", u"delle", u"un", u"una"},
            {u"degli", u"delle", u"un", u"un'"},
            {u"degli", u"delle", u"uno", u"una"},
        };
        static const char16_t* const il[3][4] = {
            {u"i", u"le", u"il", u"la"},
            {u"gli", u"le", u"l'", u"l'"},
            {u"gli", u"le", u"lo", u"la"},
        };
        Gender   g   = GenderNumberAhead(at);
        // Column 2 also serves nouns without a gender marker, which therefore take the masculine
        // forms.
        uint32_t col = g == GENDER_PM ? 0 : g == GENDER_PF ? 1 : g == GENDER_F ? 3 : 2;
        const char16_t* form = (effect == FX_IT_UN ? un : il)[sound][col];
        // "un'" and "l'" attach to the word, so the blank after the token has to go.
        if (form[StrLen(form) - 1] == u'\'')
            WriteDrop(form);
        else
            Write(form);
    }

    // Works like Italian but without sounds: gender and number alone choose the form, and an
    // unmarked noun gets "un" or "el".
    void Spanish(uint32_t at, uint32_t effect) {
        if (MarkerAhead(at, FX_U))
            return (void)(dropBlank = true);
        if (effect == FX_ES_UN && MarkerAhead(at, FX_PROPER))
            effect = FX_ES_EL;
        static const char16_t* const un[4] = {u"unos", u"unas", u"una", u"un"};
        static const char16_t* const el[4] = {u"los", u"las", u"la", u"el"};
        Gender   g   = GenderNumberAhead(at);
        uint32_t col = g == GENDER_PM ? 0 : g == GENDER_PF ? 1 : g == GENDER_F ? 2 : 3;
        Write((effect == FX_ES_UN ? un : el)[col]);
    }

    // Proper and "[u]" nouns take no article at all. "an" is chosen by the first letter of the
    // next word, not by its sound.
    void English(uint32_t at, uint32_t effect) {
        if (MarkerAhead(at, FX_PROPER) || MarkerAhead(at, FX_U))
            return (void)(dropBlank = true);
        if (effect == FX_EN_THE)
            return Write(u"the");
        switch (NextWordChar(at)) {
            // No word follows, so both spellings are shown.
            case 0:
                return Write(u"a(n)");
            // "8" is here because it is spoken with a vowel first, as in "an 8".
            case u'a': case u'e': case u'i': case u'o': case u'u': case u'8':
                return Write(u"an");
            default:
                return Write(u"a");
        }
    }

    // Needs a resolved token; Resolve guarantees that by turning unknown ones into plain text.
    // Markers, boundaries and "[null]" match no case and write nothing, serving only the scans of
    // other tokens.
    void Apply(uint32_t at) {
        const TextSpan&     s   = (*spans)[at];
        const TextFixupRow* row = s.fixupData;
        switch (row->effect) {
            case FX_LBRACKET: return Write(u"[");
            case FX_RBRACKET: return Write(u"]");
            case FX_SEP: return Separator(at);
            case FX_GENDER_ALT: return GenderAlternative(s);
            case FX_PLURAL_ALT:
                // In the singular the word stays as written; in the plural the quoted form
                // replaces it.
                if (PluralBefore(at)) {
                    PopWord();
                    QuotedText(s);
                }
                return;
            case FX_SUFFIX:
                // Writes the token's own letters, the part between the brackets.
                if (PluralBefore(at))
                    dest->Add(text + s.start + 1, s.end - s.start - 1);
                return;
            case FX_AL:
                if (PluralBefore(at) && dest->Count() && dest->Top() == u'l') {
                    dest->Pop();
                    Write(u"ax");
                }
                return;
            case FX_IT_SUFFIX:
                // Italian plurals change the final vowel: "spada[e]" becomes "spade" and
                // "arco[hi]" becomes "archi". Without a vowel at the end the word stays.
                if (PluralBefore(at) && dest->Count() && IsItalianVowel(dest->Top())) {
                    dest->Pop();
                    // "[cut]" just removes the vowel, so "negozio[cut]" gives "negozi". It is told
                    // apart by its first letter, so no other Italian suffix may begin with "c".
                    if (row->name[0] != u'c')
                        Write(row->name);
                }
                return;
            case FX_EN_AN: case FX_EN_THE: return English(at, row->effect);
            case FX_FR_UN: case FX_FR_LE: return French(at, row->effect);
            case FX_IT_UN: case FX_IT_IL: return Italian(at, row->effect);
            case FX_ES_UN: case FX_ES_EL: return Spanish(at, row->effect);
            default:
                break;
        }
        // A range test over the eight German articles, which must stay together in Effect.
        if (row->effect >= FX_DE_DER && row->effect <= FX_DE_EINES)
            return German(at, row->effect);
        if (row->effect >= FX_KO_IGA)
            return Korean(at, row->effect);
    }
};

// Segment words count as other text, so a token right after one is looked up as standing after
// other text, even if a word comes before it.
uint32_t ClassOf(char16_t ch) {
    if (ch == TERM_INTERMEDIATE || ch == CONCAT_LITERAL)
        return SPAN_TYPE_OTHER;
    return IsWordChar(ch) ? SPAN_TYPE_WORD : SPAN_TYPE_OTHER;
}

// Splits the text without gaps into spans with inclusive ends. "ab [s]" gives a word at 0 to 1,
// other text at 2 and a token at 3 to 5. Neighbours of the same type are joined, except tokens,
// which must stay separate to be looked up one by one.
void Cut(const char16_t* text, TArray<TextSpan>* spans) {
    auto add = [spans](uint32_t start, uint32_t end, uint32_t type, bool join) {
        if (join && spans->Count() && spans->Top().spanType == type && type != SPAN_TYPE_FIXUP) {
            spans->Top().end = end;
            return;
        }
        spans->Add(TextSpan{start, end, type, nullptr});
    };
    for (uint32_t i = 0; text[i];) {
        char16_t ch = text[i];
        if (ch == u'\\') {
            // The backslash and the character after it are taken together, so an escaped bracket
            // does not open a token.
            uint32_t end = IsEscapable(text[i + 1]) ? i + 1 : i;
            add(i, end, SPAN_TYPE_OTHER, true);
            i = end + 1;
        } else if (ch == u'[' || ch == u'<') {
            char16_t close = ch == u'[' ? u']' : u'>';
            uint32_t end   = i + 1;
            // The first closing character ends the token or tag, even inside quotes. An unclosed
            // one runs to the last character of the text.
            while (text[end] && text[end] != close)
                ++end;
            if (!text[end])
                --end;
            add(i, end, ch == u'[' ? SPAN_TYPE_FIXUP : SPAN_TYPE_MARKUP, ch == u'<');
            i = end + 1;
        } else {
            add(i, i, ClassOf(ch), true);
            ++i;
        }
    }
}

// The token is cut to 15 characters for the log, and segment words are blanked in it and left out
// of the whole text.
void LogUnknown(const char16_t* text, const TextSpan& s, uint32_t hash, uint32_t language, uint32_t position) {
    char16_t token[LOG_TOKEN_CHARS + 1];
    uint32_t n = 0;
    for (uint32_t i = s.start; i <= s.end && n < LOG_TOKEN_CHARS; ++i)
        token[n++] = text[i] < STRING_CHAR_FIRST ? u' ' : text[i];
    token[n] = 0;
    LogMsg(LOG_ERROR, "Invalid text fixup %S hash %u language %u position %u", token, hash, language, position);
    TArray<char16_t> whole;
    for (const char16_t* c = text; *c; ++c) {
        if (*c >= STRING_CHAR_FIRST)
            whole.Add(*c);
    }
    whole.Add(u'\0');
    LogMsg(LOG_ERROR, "in text string \"%S\"", whole.Ptr());
}

// Ties each token to its table row by name, language and position. Position changes at plain spans
// only, so tokens in a row share the one set by the text before them.
void Resolve(const char16_t* text, TArray<TextSpan>* spans, uint32_t language) {
    uint32_t position = FIXUP_AFTER_OTHER;
    for (TextSpan& s : *spans) {
        if (s.spanType != SPAN_TYPE_FIXUP) {
            position = s.spanType == SPAN_TYPE_WORD ? FIXUP_AFTER_WORD : FIXUP_AFTER_OTHER;
            continue;
        }
        bool     closed = text[s.end] == u']' && s.end > s.start;
        uint32_t first  = s.start + 1;
        uint32_t last   = closed ? s.end : s.end + 1;  // one past the name
        // With quoted text the name ends at the first quote, so [plw"swords"] is looked up as plw"
        // whatever the quotes hold.
        if (closed && last - first >= 2 && text[last - 1] == u'"') {
            uint32_t quote = first;
            while (text[quote] != u'"')
                ++quote;
            last = quote + 1;
        }
        uint32_t            hash = StrHashI(text + first, last - first);
        // Rows of language 0 serve as the fallback, so "[the]" still resolves in a German text.
        const TextFixupRow* row  = TextFixupLookup(hash, language, position);
        if (!row && language)
            row = TextFixupLookup(hash, 0, position);
        if (!row) {
            LogUnknown(text, s, hash, language, position);
            // From here on the token is ordinary text: it is copied with its brackets and the
            // agreement scans pass over it.
            s.spanType = SPAN_TYPE_OTHER;
            continue;
        }
        s.fixupData = row;
    }
}

}  // namespace

// The rows come sorted by hash, FIXUP_ROWS of them, and live in a static table that the caller
// must not free.
const TextFixupRow* TextFixupRows() {
    return GetTable().rows.data();
}

// Finds the first row with this hash and walks on through its equals until language and position
// both fit, a wildcard fitting any value. Returns null if none does.
const TextFixupRow* TextFixupLookup(uint32_t hash, uint32_t language, uint32_t position) {
    const auto& rows = GetTable().rows;
    auto it = std::lower_bound(rows.begin(), rows.end(), hash,
                               [](const TextFixupRow& row, uint32_t h) { return row.fixup < h; });
    for (; it != rows.end() && it->fixup == hash; ++it) {
        if ((it->language == language || it->language == FIXUP_LANGUAGE_ANY) &&
            (it->position == position || it->position == FIXUP_ANYWHERE))
            return &*it;
    }
    return nullptr;
}

// Appends to dest without clearing it, so the caller passes an empty array, and one that does not
// hold the source text. The span array is shared through the context and must be empty on entry,
// so this cannot be called from within itself.
void TextFixup(TArray<char16_t>* dest, const char16_t* text, uint32_t language, uint32_t genderFlag) {
    TextContext*      context = TextGetContext();
    TArray<TextSpan>* spans   = &context->m_spanArray;
    ASSERTMSG(!spans->Count(), "!m_spanArray.Count()");
    Cut(text, spans);
    Resolve(text, spans, language);
    Fixer fixer{text, spans, dest, language, genderFlag};
    for (uint32_t i = 0; i < spans->Count(); ++i) {
        const TextSpan& s = (*spans)[i];
        if (s.spanType == SPAN_TYPE_FIXUP) {
            // Leaves dropBlank as it is for tokens such as markers, so a blank that stands behind
            // them is still dropped.
            fixer.Apply(i);
            continue;
        }
        uint32_t start = s.start;
        if (fixer.dropBlank && text[start] == u' ')
            ++start;
        // Cleared whether or not a blank was found, so a later blank is not dropped by mistake.
        fixer.dropBlank = false;
        if (start <= s.end)
            fixer.CopyPlain(start, s.end);
    }
    dest->Add(u'\0');
    // Emptied for the next call, which asserts it; the spans point into rows and offsets that mean
    // nothing for another text.
    spans->SetCount(0);
}
