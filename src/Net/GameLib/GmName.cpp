/*
 * Checks character names and e-mail addresses, copying the text to a destination in which refused
 * characters become '#'. A territory selects name modes, and a mode selects length limits, a rule
 * word and a description of which character classes may follow which. The name validators share
 * one path: Validate picks limits and flags, ValidateName scans once and judges each character
 * against its predecessor, and EndChecks turns what the scan gathered into failure flags.
 * Capitalizing and the e-mail check stand apart from the modes. The tables are constant, so calls
 * share no changing state.
 */
#include "Net/GameLib/GmName.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Char.h"

namespace {

// ---- Territories -----------------------------------------------------------

constexpr unsigned kTerritories = 7;

struct TerritoryModes {
    int      modes[2];
    unsigned count;
};

// The first mode of a row is the preferred one, since GmNameGetPreferredModes returns the same
// array with a count of 1. Where count is 1 the second entry is padding, not mode 0.
constexpr TerritoryModes kTerritoryModes[kTerritories] = {
    {{2, 0}, 1}, {{4, 2}, 2}, {{2, 0}, 1}, {{1, 2}, 2},
    {{3, 2}, 2}, {{0, 2}, 2}, {{0, 2}, 2},
};

// An unknown territory falls back to row 0, so callers get a usable list: territory 9 yields mode
// 2.
const TerritoryModes& ModesOf(unsigned territory) {
    return kTerritoryModes[territory < kTerritories ? territory : 0];
}

// ---- Mode tables -----------------------------------------------------------

struct Limits {
    uint8_t min, max;
};

struct ModeLimits {
    Limits name, longName, shortName;
};

// Rows go by mode. Lengths are weighted, so for mode 0 a maximum of 16 holds 16 letters or 8 wide
// characters. The long limits differ from the plain ones only in modes 2 and 4, with 31 against
// 19.
constexpr ModeLimits kLimits[NAME_MODES] = {
    {{4, 16}, {4, 16}, {2, 4}},
    {{3, 16}, {3, 16}, {2, 4}},
    {{3, 19}, {3, 31}, {2, 4}},
    {{4, 16}, {4, 16}, {2, 4}},
    {{3, 19}, {3, 31}, {2, 4}},
};

// Each word has to satisfy the force bits of the same mode in kModes, which ValidateName asserts,
// so the two tables must change together.
constexpr uint32_t kRules[NAME_MODES] = {0x77, 0x77, 0x3B, 0x77, 0x17};
constexpr uint32_t kShortRules        = 0x73;

constexpr uint32_t kCallCapsAnywhere = 0x02;  // capitals may follow letters
constexpr uint32_t kCallSingleWidth  = 0x04;  // wide characters weigh 1

// The values index ModeDesc::rules and number the bits of the class masks, so a new class needs a
// rule at the same position in each mode.
enum CharClass : uint8_t {
    CLS_SPACE, CLS_OTHER, CLS_UPPER, CLS_LOWER, CLS_DIGIT,
    CLS_NATIVE, CLS_KANA, CLS_DOT, CLS_LONG, CLS_COUNT
};

constexpr uint16_t Bit(CharClass c) { return uint16_t(1u << c); }

enum Keep : uint8_t { KEEP_NEVER, KEEP_ALWAYS, KEEP_ORDERED };

// How a class is judged: never kept, always kept, or kept after the classes
// in `after` (plus `afterCaps` under the capitals-anywhere call flag).
struct ClassRule {
    Keep     keep;
    uint16_t after;
    uint16_t afterCaps;
};

constexpr uint16_t kAnyButSpace = uint16_t(((1u << CLS_COUNT) - 1) & ~Bit(CLS_SPACE));

// Everything the shared scan needs to know about a mode. The classifier and the masks have to
// agree: a class that can survive the scan without raising a failure must be in valid, or a
// passing name trips the assert at the end of ValidateName.
struct ModeDesc {
    CharClass (*classify)(char16_t);
    ClassRule rules[CLS_COUNT];
    uint16_t  wide;    // classes that weigh 2
    uint16_t  native;  // classes that satisfy the native-character rule
    uint16_t  valid;   // classes a passing name may hold
    uint32_t  force;   // rules the rule word must hold (mode 4: any of them)
    const char* forceText;
};

// Knows plain ASCII letters and digits only; an accented letter is CLS_OTHER and so refused in
// each mode.
CharClass ClassifyLatin(char16_t c) {
    if (c == u' ') return CLS_SPACE;
    if (c >= u'A' && c <= u'Z') return CLS_UPPER;
    if (c >= u'a' && c <= u'z') return CLS_LOWER;
    if (c >= u'0' && c <= u'9') return CLS_DIGIT;
    return CLS_OTHER;
}

bool IsIdeograph(char16_t c) { return c >= 0x4E00 && c <= 0x9FA5; }

// An ideograph without the simplified bit falls through to the Latin classifier, which makes it
// CLS_OTHER and therefore foreign. The traditional and Japanese classifiers work the same way with
// their own bits.
CharClass ClassifyChs(char16_t c) {
    if (IsIdeograph(c) && (CharCjkClass(c) & CHAR_CJK_SIMPLIFIED)) return CLS_NATIVE;
    return ClassifyLatin(c);
}

CharClass ClassifyCht(char16_t c) {
    if (IsIdeograph(c) && (CharCjkClass(c) & CHAR_CJK_TRADITIONAL)) return CLS_NATIVE;
    return ClassifyLatin(c);
}

// The middle dot and the long mark have classes of their own because their order rules differ: the
// dot may follow letters, digits, ideographs or kana, the long mark only ideographs or kana.
CharClass ClassifyJpn(char16_t c) {
    if (IsIdeograph(c) && (CharCjkClass(c) & CHAR_CJK_JAPANESE)) return CLS_NATIVE;
    if ((c >= 0x3041 && c <= 0x3094) || (c >= 0x30A1 && c <= 0x30FA)) return CLS_KANA;
    if (c == 0x30FB) return CLS_DOT;
    if (c == 0x30FC) return CLS_LONG;
    return ClassifyLatin(c);
}

// Covers whole syllables; a single jamo lies outside the range and ends up as CLS_OTHER.
CharClass ClassifyHangul(char16_t c) {
    if (c >= 0xAC00 && c <= 0xD7A3) return CLS_NATIVE;
    return ClassifyLatin(c);
}

constexpr ClassRule kNever  = {KEEP_NEVER, 0, 0};
constexpr ClassRule kAlways = {KEEP_ALWAYS, 0, 0};

constexpr uint16_t kLetters = Bit(CLS_LOWER) | Bit(CLS_UPPER);

// Indexed by CharClass: space, other, upper, lower, digit, native, kana, dot, long.
constexpr ModeDesc kChinese(CharClass (*classify)(char16_t), const char* forceText) {
    return {classify,
            {kNever, kNever,
             {KEEP_ORDERED, Bit(CLS_SPACE) | Bit(CLS_OTHER), kLetters | Bit(CLS_NATIVE)},
             {KEEP_ORDERED, Bit(CLS_OTHER) | kLetters | Bit(CLS_NATIVE), 0},
             kNever, kAlways, kNever, kNever, kNever},
            Bit(CLS_NATIVE), Bit(CLS_NATIVE), uint16_t(Bit(CLS_NATIVE) | kLetters),
            NAME_RULE_FLAGS_CHS_FORCE, forceText};
}

const ModeDesc kModes[NAME_MODES] = {
    kChinese(ClassifyChs, "(nameRules & NAME_RULE_FLAGS_CHS_FORCE) == NAME_RULE_FLAGS_CHS_FORCE"),
    kChinese(ClassifyCht, "(nameRules & NAME_RULE_FLAGS_CHT_FORCE) == NAME_RULE_FLAGS_CHT_FORCE"),
    {ClassifyLatin,
     {{KEEP_ORDERED, kAnyButSpace, 0}, kNever,
      {KEEP_ORDERED, Bit(CLS_SPACE) | Bit(CLS_OTHER), kLetters},
      {KEEP_ORDERED, Bit(CLS_OTHER) | kLetters, 0},
      kNever, kNever, kNever, kNever, kNever},
     0, 0, uint16_t(kLetters | Bit(CLS_SPACE)), NAME_RULE_FLAGS_ENGLISH_FORCE,
     "(nameRules & NAME_RULE_FLAGS_ENGLISH_FORCE) == NAME_RULE_FLAGS_ENGLISH_FORCE"},
    {ClassifyJpn,
     {kNever, kNever,
      {KEEP_ORDERED, Bit(CLS_SPACE) | Bit(CLS_OTHER), kLetters | Bit(CLS_NATIVE) | Bit(CLS_KANA)},
      {KEEP_ORDERED, Bit(CLS_OTHER) | kLetters | Bit(CLS_NATIVE) | Bit(CLS_KANA), 0},
      kNever, kAlways, kAlways,
      {KEEP_ORDERED, kLetters | Bit(CLS_DIGIT) | Bit(CLS_NATIVE) | Bit(CLS_KANA), 0},
      {KEEP_ORDERED, Bit(CLS_NATIVE) | Bit(CLS_KANA), 0}},
     uint16_t(Bit(CLS_NATIVE) | Bit(CLS_KANA) | Bit(CLS_DOT) | Bit(CLS_LONG)),
     uint16_t(Bit(CLS_NATIVE) | Bit(CLS_KANA)),
     uint16_t(Bit(CLS_NATIVE) | Bit(CLS_KANA) | Bit(CLS_DOT) | Bit(CLS_LONG) | kLetters),
     NAME_RULE_FLAGS_JPN_FORCE,
     "(nameRules & NAME_RULE_FLAGS_JPN_FORCE) == NAME_RULE_FLAGS_JPN_FORCE"},
    {ClassifyHangul,
     {{KEEP_ORDERED, kAnyButSpace, 0}, kNever,
      {KEEP_ORDERED, Bit(CLS_SPACE) | Bit(CLS_OTHER), kLetters | Bit(CLS_NATIVE)},
      {KEEP_ORDERED, Bit(CLS_OTHER) | kLetters | Bit(CLS_DIGIT) | Bit(CLS_NATIVE), 0},
      kAlways, kAlways, kNever, kNever, kNever},
     0, Bit(CLS_NATIVE),
     uint16_t(Bit(CLS_NATIVE) | kLetters | Bit(CLS_DIGIT) | Bit(CLS_SPACE)),
     NAME_RULE_FLAG_MAXIMUM_CHARS | NAME_RULE_FLAG_MINIMUM_CHARS | NAME_RULE_FLAG_NO_FOREIGN_CHARS,
     "nameRules & (NAME_RULE_FLAG_MAXIMUM_CHARS | NAME_RULE_FLAG_MINIMUM_CHARS | "
     "NAME_RULE_FLAG_NO_FOREIGN_CHARS)"},
};

enum Verdict { VERDICT_KEEP, VERDICT_REPLACE, VERDICT_OUT_OF_ORDER };

// Decides one character from its class and the class before it. VERDICT_REPLACE only marks it, and
// EndChecks finds the failure through the classes seen; VERDICT_OUT_OF_ORDER is for a class that
// may be fine elsewhere, so the scan must record it separately. For example, "McCoy" in the
// English mode has its second capital out of order, unless capitals are allowed anywhere.
Verdict Judge(int mode, CharClass cls, CharClass prev, uint32_t nameRules, uint32_t callFlags) {
    const ModeDesc& desc = kModes[mode];
    ClassRule rule = desc.rules[cls];
    bool spacedMode = mode == NAME_MODE_ENGLISH || mode == NAME_MODE_HANGUL;
    if (mode == NAME_MODE_HANGUL && cls == CLS_DIGIT && (nameRules & NAME_RULE_FLAG_NO_DIGITS))
        return VERDICT_REPLACE;
    // With spaces forbidden each space is marked, but one that leads an ordinary name or follows
    // another space also counts as out of order and so adds the foreign-character failure.
    if (spacedMode && cls == CLS_SPACE && (nameRules & NAME_RULE_FLAG_NO_SPACES))
        return prev == CLS_SPACE ? VERDICT_OUT_OF_ORDER : VERDICT_REPLACE;
    switch (rule.keep) {
        case KEEP_NEVER:  return VERDICT_REPLACE;
        case KEEP_ALWAYS: return VERDICT_KEEP;
        case KEEP_ORDERED: {
            uint16_t after = rule.after;
            if (callFlags & kCallCapsAnywhere) after |= rule.afterCaps;
            return (after & Bit(prev)) ? VERDICT_KEEP : VERDICT_OUT_OF_ORDER;
        }
    }
    NO_VALID_CASE(rule.keep);
    return VERDICT_REPLACE;
}

unsigned Weight(int mode, char16_t c, bool singleWidth) {
    return !singleWidth && (kModes[mode].wide & Bit(kModes[mode].classify(c))) ? 2 : 1;
}

// Replaces every character at which the weighted length so far exceeds the
// maximum; the text keeps its length.
void ReplaceTooLong(char16_t dst[], const char16_t src[], int mode, unsigned maxValidChars,
                    bool singleWidth) {
    unsigned weight = 0;
    // The classes come from src because dst may already hold '#', which would weigh 1. The loop
    // ends at the terminator of dst, so that must be in place first. With a maximum of 16, nine
    // ideographs in mode 0 reach 18 at the ninth, and only that one is replaced. Weight never
    // falls, so everything after the first excess is replaced too.
    for (unsigned i = 0; dst[i]; ++i) {
        weight += Weight(mode, src[i], singleWidth);
        if (weight > maxValidChars) dst[i] = u'#';
    }
}

struct Scan {
    unsigned n = 0;        // characters
    unsigned w = 0;        // of them wide
    uint16_t seen = 0;     // classes that occurred
    bool     outOfOrder = false;
    unsigned length = 0;   // position of the terminator
};

// Turns the finished scan into failure flags and may still mark the last character, which the scan
// could not judge without knowing that the name ended there. Needs a terminated text, since
// scan.length is set only at the terminator.
uint32_t EndChecks(char16_t dst[], int mode, const Scan& scan, unsigned minValidChars,
                   unsigned maxValidChars, uint32_t nameRules, uint32_t callFlags) {
    uint32_t failed = 0;
    // Wide characters are already in n once, so adding w makes them count 2: three letters and two
    // wide ones give 5 + 2 = 7.
    unsigned weighted = (callFlags & kCallSingleWidth) ? scan.n : scan.n + scan.w;
    if (weighted < minValidChars) failed |= NAME_RULE_FLAG_MINIMUM_CHARS;
    // An empty name reports its missing content whatever the rule word says. Leaving here also
    // keeps the access to the last character below from reaching before the buffer.
    if (scan.n == 0)
        return failed | (mode == NAME_MODE_ENGLISH ? NAME_RULE_FLAG_TWO_WORDS
                                                   : NAME_RULE_FLAG_NATIVE_CHARS);
    if (weighted > maxValidChars) failed |= NAME_RULE_FLAG_MAXIMUM_CHARS;
    if ((scan.seen & Bit(CLS_OTHER)) || scan.outOfOrder) failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
    // Hangul names may hold digits unless the rule word forbids them; in the other modes a digit
    // is a failure in itself.
    if ((scan.seen & Bit(CLS_DIGIT)) &&
        (mode != NAME_MODE_HANGUL || (nameRules & NAME_RULE_FLAG_NO_DIGITS)))
        failed |= NAME_RULE_FLAG_NO_DIGITS;

    bool     anySpace = scan.seen & Bit(CLS_SPACE);
    char16_t& last    = dst[scan.length - 1];
    if (mode == NAME_MODE_ENGLISH || mode == NAME_MODE_HANGUL) {
        if (nameRules & NAME_RULE_FLAG_NO_SPACES) {
            if (anySpace) failed |= NAME_RULE_FLAG_NO_SPACES;
        } else {
            // Inner spaces were accepted one by one, and only here is it known that this one
            // closes the name.
            if (last == u' ') {
                last = u'#';
                failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
            }
            // One inner space is the proof of a second word: "Ann" fails here, "Ann Lee" does not.
            if (mode == NAME_MODE_ENGLISH && !anySpace) failed |= NAME_RULE_FLAG_TWO_WORDS;
        }
    } else {
        // A middle dot may join parts of a name but not close it.
        if (mode == NAME_MODE_JPN && (last == u' ' || last == 0x30FB)) {
            last = u'#';
            failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
        }
        if (anySpace) failed |= NAME_RULE_FLAG_NO_SPACES;
    }
    // A mode may count several classes as native; in the Japanese one, kana alone is enough.
    if (mode != NAME_MODE_ENGLISH && (nameRules & NAME_RULE_FLAG_NATIVE_CHARS) &&
        !(scan.seen & kModes[mode].native))
        failed |= NAME_RULE_FLAG_NATIVE_CHARS;
    return failed;
}

// Scans src once into dst, marking refused characters and collecting a Scan for EndChecks.
// cchMaxDst includes the terminator, so a text of exactly cchMaxDst characters counts as cut. In
// English, "ann Lee" becomes "#nn Lee" with the foreign-character flag, since the first letter
// follows the assumed space and the next ones follow a letter.
void ValidateName(int mode, char16_t dst[], const char16_t src[], unsigned cchMaxDst,
                  unsigned minValidChars, unsigned maxValidChars, uint32_t nameRules,
                  uint32_t callFlags, uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    const ModeDesc& desc = kModes[mode];
    if (mode == NAME_MODE_JPN) {
        ASSERTMSG(cchMaxDst > 1, "maxDstChars > 1");
        ASSERTMSG(maxValidChars > 1, "maxValidChars > 1");
    } else {
        ASSERTMSG(1 < cchMaxDst, "1 < maxDstChars");
        ASSERTMSG(1 < maxValidChars, "1 < maxValidChars");
    }
    if (mode == NAME_MODE_HANGUL)
        ASSERTMSG(nameRules & desc.force, desc.forceText);
    else
        ASSERTMSG((nameRules & desc.force) == desc.force, desc.forceText);

    *failedRuleFlags    = 0;
    // Signed, because the count drops below zero for a text that is too long; it is clamped to 0
    // when reported.
    int  vacant         = int(maxValidChars);
    Scan scan;
    // The assumed predecessor decides how a name may open: after a space only a capital fits,
    // after CLS_OTHER a lower-case letter does as well.
    CharClass prev      = (callFlags & kCallCapsAnywhere) ? CLS_OTHER : CLS_SPACE;
    bool terminated     = false;
    for (unsigned i = 0; i < cchMaxDst; ++i) {
        char16_t c = src[i];
        dst[i] = c;
        if (!c) {
            scan.length = i;
            terminated  = true;
            break;
        }
        CharClass cls = desc.classify(c);
        Verdict verdict = Judge(mode, cls, prev, nameRules, callFlags);
        if (verdict != VERDICT_KEEP) dst[i] = u'#';
        if (verdict == VERDICT_OUT_OF_ORDER) scan.outOfOrder = true;
        scan.seen |= Bit(cls);
        ++scan.n;
        --vacant;
        // The vacancy loses 2 for a wide character under single width too, so it is counted in
        // narrow characters: two ideographs in a short name of at most 4 leave 0.
        if (desc.wide & Bit(cls)) {
            ++scan.w;
            --vacant;
        }
        // In English a refused digit acts as a foreign character for what follows, so "A1b"
        // becomes "A#b" and the letter after the digit is not marked as well.
        prev = (mode == NAME_MODE_ENGLISH && cls == CLS_DIGIT) ? CLS_OTHER : cls;
    }
    *vacantEnglishCount = unsigned(vacant < 0 ? 0 : vacant);

    // A cut text reports only the length failure; the other checks need the real end of the name.
    // The terminator is written before the replacement, which relies on it.
    if (!terminated) {
        *failedRuleFlags      = NAME_RULE_FLAG_MAXIMUM_CHARS;
        dst[cchMaxDst - 1]    = 0;
        // A cut text weighs its wide characters 2 even under single width.
        ReplaceTooLong(dst, src, mode, maxValidChars, false);
        return;
    }
    uint32_t failed = EndChecks(dst, mode, scan, minValidChars, maxValidChars, nameRules, callFlags);
    if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS)
        ReplaceTooLong(dst, src, mode, maxValidChars, callFlags & kCallSingleWidth);
    // Cross-checks the tables: a name without failures may hold only classes listed as valid, and
    // at least one of them.
    if (!failed) {
        ASSERT(!(scan.seen & ~desc.valid));
        ASSERT(scan.seen & desc.valid);
    }
    *failedRuleFlags = failed;
}

enum LimitSet { LIMITS_NAME, LIMITS_LONG, LIMITS_SHORT };

// An unknown mode gets {0, 0}, which the public limit getters pass on instead of failing.
Limits LimitsOf(unsigned mode, LimitSet set) {
    if (mode >= NAME_MODES) return {0, 0};
    const ModeLimits& l = kLimits[mode];
    return set == LIMITS_NAME ? l.name : set == LIMITS_LONG ? l.longName : l.shortName;
}

void GetLimits(unsigned mode, LimitSet set, unsigned* cchMin, unsigned* cchMax) {
    ASSERT(cchMin);
    ASSERT(cchMax);
    Limits l = LimitsOf(mode, set);
    *cchMin  = l.min;
    *cchMax  = l.max;
}

// The common entry of the three validators. The mode is asserted before it indexes kRules, and the
// unsigned cast catches negative values too. Short names use one rule word for all modes, may
// carry capitals anywhere and count each character as 1.
void Validate(LimitSet set, char16_t dst[], const char16_t src[], unsigned cchMaxDst, int nameMode,
              uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(cchMaxDst);
    ASSERT(failedRuleFlags);
    ASSERT(vacantEnglishCount);
    ASSERT((unsigned)nameMode < NAME_MODES);
    Limits   l         = LimitsOf(unsigned(nameMode), set);
    bool     isShort   = set == LIMITS_SHORT;
    uint32_t rules     = isShort ? kShortRules : kRules[nameMode];
    uint32_t callFlags = isShort ? kCallCapsAnywhere | kCallSingleWidth : 0;
    ValidateName(nameMode, dst, src, cchMaxDst, l.min, l.max, rules, callFlags, failedRuleFlags,
                 vacantEnglishCount);
}

bool IsBlank(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

// Returns a pointer into a constant table, which the caller must not free; only the first
// nameModeCount entries count.
const int* GmNameGetModes(unsigned territory, unsigned* nameModeCount) {
    ASSERT(nameModeCount);
    const TerritoryModes& t = ModesOf(territory);
    *nameModeCount = t.count;
    return t.modes;
}

const int* GmNameGetPreferredModes(unsigned territory, unsigned* nameModeCount) {
    ASSERT(nameModeCount);
    *nameModeCount = 1;
    return ModesOf(territory).modes;
}

uint32_t GmNameGetRules(unsigned mode) { return mode < NAME_MODES ? kRules[mode] : 0; }
uint32_t GmNameGetShortRules() { return kShortRules; }

void GmNameGetLimits(unsigned mode, unsigned* cchMin, unsigned* cchMax) {
    GetLimits(mode, LIMITS_NAME, cchMin, cchMax);
}
void GmNameGetLongLimits(unsigned mode, unsigned* cchMin, unsigned* cchMax) {
    GetLimits(mode, LIMITS_LONG, cchMin, cchMax);
}
void GmNameGetShortLimits(unsigned mode, unsigned* cchMin, unsigned* cchMax) {
    GetLimits(mode, LIMITS_SHORT, cchMin, cchMax);
}

void GmNameValidate(char16_t dst[], const char16_t src[], unsigned cchMaxDst, int nameMode,
                    uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    Validate(LIMITS_NAME, dst, src, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount);
}
void GmNameValidateLong(char16_t dst[], const char16_t src[], unsigned cchMaxDst, int nameMode,
                        uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    Validate(LIMITS_LONG, dst, src, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount);
}
void GmNameValidateShort(char16_t dst[], const char16_t src[], unsigned cchMaxDst, int nameMode,
                         uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    Validate(LIMITS_SHORT, dst, src, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount);
}

// Rewrites the name in place: blanks shrink to single spaces, none at either end, and each word
// gets one leading capital, so "  jOHN   doe " becomes "John Doe". A space is written only when
// the next word starts, and a skipped blank has made room for it, so writing never overtakes
// reading. Fewer than two non-blank characters give NAME_RESULT_INCOMPLETE.
int GmNameCapitalize(char16_t name[]) {
    ASSERT(name);
    unsigned out = 0, letters = 0;
    bool     wordStart = true;
    for (unsigned in = 0; name[in]; ++in) {
        char16_t c = name[in];
        if (IsBlank(c)) {
            wordStart = true;
            continue;
        }
        if (wordStart && out) name[out++] = u' ';
        name[out++] = wordStart ? CharToUpperA(c) : CharToLowerA(c);
        wordStart   = false;
        ++letters;
    }
    name[out] = 0;
    return letters < 2 ? NAME_RESULT_INCOMPLETE : NAME_RESULT_SUCCESS;
}

// Expects a folded character: capitals are refused here, and GmNameValidateEmail lowers them
// first.
int ValidateEmailChar(char16_t c, uint32_t flags) {
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) return 1;
    switch (c) {
        case u'+': case u'-': case u'.': case u'@': case u'_': return 1;
        case u';': case u'\\': return (flags & NAME_EMAIL_FLAG_BACKSLASH) ? 1 : 0;
        default: return 0;
    }
}

int GmNameIsEmailChar(char16_t character, uint32_t flags) {
    return ValidateEmailChar(character, flags);
}

int GmNameValidateEmail(char16_t dst[], const char16_t src[], unsigned cchMaxDst, uint32_t flags) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(cchMaxDst);
    // Folding each character as it is read needs no copy of the source, so
    // nothing is written beyond the destination's capacity.
    const char16_t* literals = (flags & NAME_EMAIL_FLAG_NO_DOT) ? u"@" : u"@.";
    int      result    = NAME_RESULT_SUCCESS;
    unsigned partStart = 0;
    bool     localPart = true;
    for (unsigned i = 0; i < cchMaxDst; ++i) {
        char16_t c = CharToLowerA(src[i]);
        dst[i] = c;
        // A missing separator outranks refused characters, so such a text is reported as
        // incomplete even if some were marked.
        if (!c) return *literals ? NAME_RESULT_INCOMPLETE : result;
        // Under the flag a backslash plays the part of '@' in the checks, while dst keeps the
        // character as typed.
        char16_t cp = (c == u'\\' && (flags & NAME_EMAIL_FLAG_BACKSLASH)) ? u'@' : c;
        bool awaited = *literals && cp == *literals;
        if (awaited) {
            // Catches an address that opens with its separator, such as "@c.de", where the local
            // part is empty.
            if (i == partStart) result = NAME_RESULT_INCOMPLETE;
            partStart = i;
            ++literals;
        }
        char16_t before = i ? CharToLowerA(src[i - 1]) : 0;
        bool     isLast = src[i + 1] == 0;
        bool refused = !ValidateEmailChar(cp, flags) ||
                       (isLast && !(c >= u'0' && c <= u'9') && !CharIsLetter(c)) ||
                       (cp == u'+' && !localPart) ||
                       (cp == u'@' && !awaited) ||
                       ((cp == u'.' || cp == u'@') && (before == u'.' || before == u'@'));
        if (awaited && cp == u'@') localPart = false;
        if (refused) {
            dst[i] = u'#';
            result = NAME_RESULT_INVALID_CHARS;
        }
    }
    // Reached only when no terminator came within the capacity; this result replaces whatever the
    // scan had found.
    dst[cchMaxDst - 1] = 0;
    return NAME_RESULT_NOT_TERMINATED;
}
