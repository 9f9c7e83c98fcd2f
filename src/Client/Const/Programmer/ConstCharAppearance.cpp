/*
 * Converts an appearance choice, given as a chapter and a value within it, to and from the single
 * number stored for it. s_count gives the choices per chapter and s_stored their numbers;
 * BuildTables turns both into encoder and decoder tables during compilation and checks them
 * against each other. Encode and Decode then index s_tables, and the public functions wrap them
 * per kind. The face has counts but no list here. Hair and skin colour are looked up with sex 0,
 * since their rows cover both sexes.
 */
#include "Client/Const/Programmer/ConstCharAppearance.h"

#include <cstddef>

#include "Base/Rtl/Assert.h"
#include "Client/Const/ConstTypes.h"

namespace {

// The options with choice lists, in the order of the tables below.
enum Kind : uint32_t { KIND_FACE, KIND_HAIR_COLOR, KIND_HAIR, KIND_SKIN_COLOR, KINDS };
constexpr uint32_t SLOT_VALUES = 32;  // the widest list slot holds 5 bits

// Choices per kind, chapter and sex, for professions 0 (none) to 10.
constexpr uint8_t s_count[KINDS][CHAR_APPEARANCE_RACES][2][CHAR_PROFESSIONS] = {
    {   // face
        {{0, 9, 11, 10, 11, 12, 11, 0, 0, 0, 0}, {0, 16, 13, 11, 15, 13, 12, 0, 0, 0, 0}},
        {{0, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0}, {0, 7, 7, 7, 7, 7, 8, 7, 7, 0, 0}},
        {{0, 8, 8, 8, 8, 8, 8, 0, 0, 10, 8}, {0, 8, 8, 8, 8, 8, 8, 0, 0, 9, 9}},
    },
    {   // hair colour
        {{0, 8, 7, 5, 11, 8, 10, 0, 0, 0, 0}, {0, 8, 7, 5, 11, 8, 10, 0, 0, 0, 0}},
        {{0, 8, 8, 5, 11, 8, 10, 7, 7, 0, 0}, {0, 8, 8, 5, 11, 8, 10, 7, 7, 0, 0}},
        {{0, 16, 16, 16, 16, 16, 16, 0, 0, 16, 16}, {0, 16, 16, 16, 16, 16, 16, 0, 0, 16, 16}},
    },
    {   // hair
        {{0, 9, 10, 12, 9, 8, 9, 0, 0, 0, 0}, {0, 10, 10, 10, 11, 10, 9, 0, 0, 0, 0}},
        {{0, 9, 8, 8, 8, 8, 9, 8, 9, 0, 0}, {0, 10, 10, 10, 10, 10, 10, 10, 10, 0, 0}},
        {{0, 9, 9, 10, 10, 9, 9, 0, 0, 11, 12}, {0, 9, 9, 8, 11, 9, 9, 0, 0, 13, 11}},
    },
    {   // skin colour
        {{0, 8, 7, 7, 7, 6, 9, 0, 0, 0, 0}, {0, 8, 7, 7, 7, 6, 9, 0, 0, 0, 0}},
        {{0, 7, 7, 6, 6, 6, 6, 6, 7, 0, 0}, {0, 7, 7, 6, 6, 6, 6, 6, 7, 0, 0}},
        {{0, 8, 8, 8, 8, 8, 8, 0, 0, 8, 8}, {0, 8, 8, 8, 8, 8, 8, 0, 0, 8, 8}},
    },
};

// What chapters 1 and 2 store for their values 0, 1, 2, ... ("a..b" is the
// run a, a + 1, ..., b); chapter 0 stores each value as itself.
struct StoredRow {
    Kind        kind;
    uint32_t    professionFirst, professionLast;
    uint32_t    sexes;  // bit 0: sex 0, bit 1: sex 1
    // Must hold exactly as many numbers as s_count has choices for that chapter.
    const char* chapter1;
    const char* chapter2;
    // The count of distinct numbers over all three chapters, at most 32.
    uint32_t    length;
};

constexpr uint32_t BOTH = 3;

// Row order is free, but each profession and sex needs exactly one row per kind. Numbers follow
// chapter order, so a new entry in chapter 0 or 1 pushes up the later ones, and numbers already
// stored would then decode to something else. Hair for profession 4, sex 1 already fills all 32.
constexpr StoredRow s_stored[] = {
    {KIND_HAIR_COLOR, 1, 1, BOTH, "5, 2, 0, 6, 3, 1, 4, 7", "8..23", 24},
    {KIND_HAIR_COLOR, 2, 2, BOTH, "7, 8, 4, 0, 2, 3, 9, 10", "11..26", 27},
    {KIND_HAIR_COLOR, 3, 3, BOTH, "5, 6, 3, 7, 1", "8..23", 24},
    {KIND_HAIR_COLOR, 4, 4, BOTH, "3, 2, 4, 8, 6, 1, 7, 0, 11, 10, 9", "12..27", 28},
    {KIND_HAIR_COLOR, 5, 5, BOTH, "8, 7, 9, 10, 5, 11, 12, 13", "14..29", 30},
    {KIND_HAIR_COLOR, 6, 6, BOTH, "10, 0, 4, 2, 11, 12, 1, 13, 6, 5", "14..29", 30},
    {KIND_HAIR_COLOR, 7, 8, BOTH, "0..6", "", 7},
    {KIND_HAIR_COLOR, 9, 10, BOTH, "", "0..15", 16},
    {KIND_HAIR, 1, 1, 1, "9..17", "18, 0, 19..25", 26},
    {KIND_HAIR, 2, 2, 1, "10..17", "18..26", 27},
    {KIND_HAIR, 3, 3, 1, "0, 12..18", "0, 19..27", 28},
    {KIND_HAIR, 4, 4, 1, "9..16", "17..26", 27},
    {KIND_HAIR, 5, 5, 1, "8..15", "16..24", 25},
    {KIND_HAIR, 6, 6, 1, "9..17", "18..26", 27},
    {KIND_HAIR, 7, 7, 1, "0..7", "", 8},
    {KIND_HAIR, 8, 8, 1, "0..8", "", 9},
    {KIND_HAIR, 9, 9, 1, "", "0..10", 11},
    {KIND_HAIR, 10, 10, 1, "", "0..11", 12},
    {KIND_HAIR, 1, 2, 2, "10..19", "20..28", 29},
    {KIND_HAIR, 3, 3, 2, "10..15, 4, 16..18", "19..21, 4, 22..25", 26},
    {KIND_HAIR, 4, 4, 2, "11..20", "21..31", 32},
    {KIND_HAIR, 5, 5, 2, "10..19", "20..28", 29},
    {KIND_HAIR, 6, 6, 2, "9..18", "19..27", 28},
    {KIND_HAIR, 7, 8, 2, "0..9", "", 10},
    {KIND_HAIR, 9, 9, 2, "", "0..12", 13},
    {KIND_HAIR, 10, 10, 2, "", "0..10", 11},
    {KIND_SKIN_COLOR, 1, 1, BOTH, "8..12, 0, 13", "14..21", 22},
    {KIND_SKIN_COLOR, 2, 2, BOTH, "7..11, 0, 12", "13..20", 21},
    {KIND_SKIN_COLOR, 3, 4, BOTH, "7..11, 0", "12..19", 20},
    {KIND_SKIN_COLOR, 5, 5, BOTH, "6..10, 0", "11..17, 6", 18},
    {KIND_SKIN_COLOR, 6, 6, BOTH, "9..13, 0", "14..21", 22},
    {KIND_SKIN_COLOR, 7, 7, BOTH, "0..5", "", 6},
    {KIND_SKIN_COLOR, 8, 8, BOTH, "0..6", "", 7},
    {KIND_SKIN_COLOR, 9, 10, BOTH, "", "0..7", 8},
};

// One choice list, with its encoder and decoder tables derived from the rows
// above, so the two cannot disagree.
struct ChoiceList {
    uint8_t length = 0;
    // Places past a chapter's count stay 0, so Encode must check the count before reading.
    uint8_t store[CHAR_APPEARANCE_RACES][SLOT_VALUES] = {};
    uint8_t value[SLOT_VALUES] = {};    // of each stored number below length
    uint8_t chapter[SLOT_VALUES] = {};
};

struct ChoiceTables {
    ChoiceList list[KINDS][CHAR_PROFESSIONS][2];
};

// A compile-time check: reaching the throw stops the build.
constexpr void Require(bool ok, const char* what) {
    if (!ok)
        throw what;
}

// Appends the numbers of a run list to store[]; returns how many.
constexpr uint32_t ParseRuns(const char* text, uint8_t store[SLOT_VALUES]) {
    uint32_t n = 0;
    // Captures text by reference, so reading a number also moves the outer loop past its digits.
    auto     number = [&text]() {
        Require(*text >= '0' && *text <= '9', "a number");
        uint32_t v = 0;
        while (*text >= '0' && *text <= '9')
            v = v * 10 + uint32_t(*text++ - '0');
        return v;
    };
    // The list "18, 0, 19..25" gives 18, 0 and then 19 to 25, nine numbers in all.
    while (*text) {
        uint32_t first = number(), last = first;
        // text[1] is read only once text[0] is known to be a dot, so the test stops at the end of
        // the text.
        if (text[0] == '.' && text[1] == '.') {
            text += 2;
            last = number();
        }
        Require(first <= last, "a rising run");
        for (uint32_t v = first; v <= last; ++v) {
            Require(n < SLOT_VALUES && v < SLOT_VALUES, "a run within the slot");
            store[n++] = uint8_t(v);
        }
        if (*text == ',')
            ++text;
        while (*text == ' ')
            ++text;
    }
    return n;
}

// Fills one list per kind, profession and sex from s_stored, then requires the rows' claims to
// hold. Hair colour for profession 3 shows the count: chapter 0 adds 0 to 4; chapter 1 lists 5, 6,
// 3, 7, 1 and adds 5, 6 and 7; chapter 2 adds 8 to 23, making 24.
constexpr ChoiceTables BuildTables() {
    ChoiceTables t{};
    bool         seen[KINDS][CHAR_PROFESSIONS][2] = {};
    for (const StoredRow& row : s_stored) {
        for (uint32_t p = row.professionFirst; p <= row.professionLast; ++p) {
            for (uint32_t sex = 0; sex < 2; ++sex) {
                if (!(row.sexes & (1u << sex)))
                    continue;
                // Without this, a second row for the same list would quietly replace the first.
                Require(!seen[row.kind][p][sex], "one row per list");
                seen[row.kind][p][sex] = true;
                ChoiceList& list = t.list[row.kind][p][sex];
                list.length = uint8_t(row.length);
                uint32_t n0 = s_count[row.kind][0][sex][p];
                for (uint32_t v = 0; v < n0; ++v)
                    list.store[0][v] = uint8_t(v);
                // ParseRuns fills the store table as part of this check, so the line is more than
                // a test and cannot be dropped.
                Require(ParseRuns(row.chapter1, list.store[1]) == s_count[row.kind][1][sex][p], "chapter 1's count");
                Require(ParseRuns(row.chapter2, list.store[2]) == s_count[row.kind][2][sex][p], "chapter 2's count");
                // Entries are numbered in chapter order, so the first chapter
                // and value to store a number is the one it decodes to.
                bool     taken[SLOT_VALUES] = {};
                uint32_t distinct = 0;
                for (uint32_t c = 0; c < CHAR_APPEARANCE_RACES; ++c) {
                    for (uint32_t v = 0; v < s_count[row.kind][c][sex][p]; ++v) {
                        uint32_t s = list.store[c][v];
                        Require(s < row.length, "a stored number within the list");
                        // A repeat keeps its first owner: in the example above, number 3 stays
                        // chapter 0's value 3 although chapter 1 stores it for value 2.
                        if (taken[s])
                            continue;
                        // A number not seen before must be the next free one, which leaves no
                        // gaps: by the end, 0 to length - 1 each have a value and a chapter.
                        Require(s == distinct, "new entries numbered in order");
                        taken[s] = true;
                        ++distinct;
                        list.value[s] = uint8_t(v);
                        list.chapter[s] = uint8_t(c);
                    }
                }
                Require(distinct == row.length, "the length is the count of distinct entries");
            }
        }
    }
    // Starts after the face, which has no rows in s_stored, and skips profession 0, which List
    // refuses.
    for (uint32_t k = KIND_HAIR_COLOR; k < KINDS; ++k)
        for (uint32_t p = 1; p < CHAR_PROFESSIONS; ++p)
            Require(seen[k][p][0] && seen[k][p][1], "a list for every profession and sex");
    // The face stores its chapters end to end in one 5-bit slot.
    for (uint32_t p = 1; p < CHAR_PROFESSIONS; ++p)
        for (uint32_t sex = 0; sex < 2; ++sex)
            Require(uint32_t(s_count[KIND_FACE][0][sex][p]) + s_count[KIND_FACE][1][sex][p] + s_count[KIND_FACE][2][sex][p] <=
                        SLOT_VALUES,
                    "faces within their slot");
    return t;
}

// constexpr forces BuildTables to run in the compiler, which is what lets a failed Require stop
// the build.
constexpr ChoiceTables s_tables = BuildTables();

void CheckProfession(uint32_t profession) {
    ASSERTMSG(profession, "profession");
    ASSERTMSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
}

const ChoiceList& List(Kind kind, uint32_t profession, uint32_t sex) {
    CheckProfession(profession);
    ASSERTMSG(sex <= 1, "sex <= 1");
    return s_tables.list[kind][profession][sex];
}

uint32_t Encode(Kind kind, uint32_t value, uint32_t chapter, uint32_t profession, uint32_t sex) {
    ASSERTMSG(chapter < CHAR_APPEARANCE_RACES, "chapter < 3");
    const ChoiceList& list = List(kind, profession, sex);
    // Chapter 0's numbers equal its values. A value past the chapter's count is passed through
    // unchanged, since store holds only filler there.
    if (chapter == 0 || value >= s_count[kind][chapter][sex][profession])
        return value;
    return list.store[chapter][value];
}

// Not a full inverse of Encode: a number shared between chapters comes back as the first chapter
// that has it. For profession 1, chapter 1's hair colour 0 is stored as 5 and decodes to value 5
// of chapter 0; chapter 2's is stored as 8 and comes back as it was.
void Decode(Kind kind, uint32_t stored, uint32_t profession, uint32_t sex, uint32_t* value, uint32_t* chapter) {
    ASSERT(value && chapter);
    const ChoiceList& list = List(kind, profession, sex);
    // Numbers too big for the slot become 0 and so decode as the list's first entry.
    if (stored >= SLOT_VALUES)
        stored = 0;
    // A number past the list is handed back as the value and *chapter is left untouched, so a
    // caller must set it beforehand. Stored hair colour 20 for profession 9, whose list has 16,
    // goes this way.
    if (stored >= list.length) {
        *value = stored;
        return;
    }
    *value = list.value[stored];
    *chapter = list.chapter[stored];
}

}  // namespace

// Counts the choices in one chapter, repeats included, so the sum over chapters can exceed the
// total: profession 1 has 8 + 8 + 16 = 32 hair colours but 24 stored numbers.
uint32_t ConstCharGetAppearanceCount(uint32_t appearance, uint32_t chapter, uint32_t profession, uint32_t sex) {
    ASSERTMSG(appearance < CHAR_APPEARANCES, "appearance < CHAR_APPEARANCES");
    ASSERTMSG(chapter < CHAR_APPEARANCE_RACES, "chapter < 3");
    CheckProfession(profession);
    ASSERTMSG(sex <= 1, "sex <= 1");
    switch (appearance) {
        case CHAR_APPEARANCE_FACE: return s_count[KIND_FACE][chapter][sex][profession];
        case CHAR_APPEARANCE_HAIR_COLOR: return s_count[KIND_HAIR_COLOR][chapter][sex][profession];
        case CHAR_APPEARANCE_HAIR: return s_count[KIND_HAIR][chapter][sex][profession];
        case CHAR_APPEARANCE_SKIN_COLOR: return s_count[KIND_SKIN_COLOR][chapter][sex][profession];
        default: return 0;
    }
}

uint32_t ConstCharGetHairColorTotal(uint32_t profession) {
    return List(KIND_HAIR_COLOR, profession, 0).length;
}

uint32_t ConstCharEncodeHairColor(uint32_t value, uint32_t chapter, uint32_t profession) {
    return Encode(KIND_HAIR_COLOR, value, chapter, profession, 0);
}

void ConstCharDecodeHairColor(uint32_t stored, uint32_t profession, uint32_t* value, uint32_t* chapter) {
    Decode(KIND_HAIR_COLOR, stored, profession, 0, value, chapter);
}

// Hair lists differ by sex, unlike the colours: profession 4 has 27 entries for sex 0 and 32 for
// sex 1.
uint32_t ConstCharGetHairTotal(uint32_t profession, uint32_t sex) {
    return List(KIND_HAIR, profession, sex).length;
}

uint32_t ConstCharEncodeHair(uint32_t value, uint32_t chapter, uint32_t profession, uint32_t sex) {
    return Encode(KIND_HAIR, value, chapter, profession, sex);
}

void ConstCharDecodeHair(uint32_t stored, uint32_t profession, uint32_t sex, uint32_t* value, uint32_t* chapter) {
    Decode(KIND_HAIR, stored, profession, sex, value, chapter);
}

uint32_t ConstCharGetSkinColorTotal(uint32_t profession) {
    return List(KIND_SKIN_COLOR, profession, 0).length;
}

uint32_t ConstCharEncodeSkinColor(uint32_t value, uint32_t chapter, uint32_t profession) {
    return Encode(KIND_SKIN_COLOR, value, chapter, profession, 0);
}

// As in Decode, *chapter is not written when stored is below 32 but past the list.
void ConstCharDecodeSkinColor(uint32_t stored, uint32_t profession, uint32_t* value, uint32_t* chapter) {
    Decode(KIND_SKIN_COLOR, stored, profession, 0, value, chapter);
}
