// Appearance choices: the counts and stored numbers of the character
// creation tables, and encode and decode agreeing for every choice.
#include <gtest/gtest.h>

#include <set>

#include "Client/Const/ConstTypes.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"

namespace {

// The helpers below name only hair colour and hair and let their default branch take the rest as
// skin colour, so any other option would silently be checked as skin.
constexpr uint32_t kListOptions[] = {CHAR_APPEARANCE_HAIR_COLOR, CHAR_APPEARANCE_HAIR, CHAR_APPEARANCE_SKIN_COLOR};

uint32_t Encode(uint32_t option, uint32_t value, uint32_t chapter, uint32_t profession, uint32_t sex) {
    switch (option) {
        case CHAR_APPEARANCE_HAIR_COLOR: return ConstCharEncodeHairColor(value, chapter, profession);
        case CHAR_APPEARANCE_HAIR: return ConstCharEncodeHair(value, chapter, profession, sex);
        default: return ConstCharEncodeSkinColor(value, chapter, profession);
    }
}

void Decode(uint32_t option, uint32_t stored, uint32_t profession, uint32_t sex, uint32_t* value, uint32_t* chapter) {
    switch (option) {
        case CHAR_APPEARANCE_HAIR_COLOR: return ConstCharDecodeHairColor(stored, profession, value, chapter);
        case CHAR_APPEARANCE_HAIR: return ConstCharDecodeHair(stored, profession, sex, value, chapter);
        default: return ConstCharDecodeSkinColor(stored, profession, value, chapter);
    }
}

// Gives the number of distinct stored numbers in a list, not the sum of the chapters' counts,
// since one entry can serve several chapters.
uint32_t Total(uint32_t option, uint32_t profession, uint32_t sex) {
    switch (option) {
        case CHAR_APPEARANCE_HAIR_COLOR: return ConstCharGetHairColorTotal(profession);
        case CHAR_APPEARANCE_HAIR: return ConstCharGetHairTotal(profession, sex);
        default: return ConstCharGetSkinColorTotal(profession);
    }
}

TEST(ConstCharAppearance, CountsOfTheTable) {
    // Starts at 1 because profession 0 fails an assertion in the count function; chapters 0 to 2
    // and sexes 0 and 1 are the whole range it accepts.
    for (uint32_t p = 1; p < CHAR_PROFESSIONS; ++p)
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t sex = 0; sex < 2; ++sex) {
                // Options 3 to 6 are accepted but have nothing to choose, so they give 0 even
                // where the profession is offered. 8 is the first option that asserts.
                for (uint32_t option = 3; option <= 6; ++option)
                    EXPECT_EQ(ConstCharGetAppearanceCount(option, c, p, sex), 0u);
                // Professions 7 and 8 belong to chapter 1 only, 9 and 10 to chapter 2.
                bool offered = p <= 6 || (p <= 8 && c == 1) || (p >= 9 && c == 2);
                for (uint32_t option : {0u, 1u, 2u, 7u})
                    EXPECT_EQ(ConstCharGetAppearanceCount(option, c, p, sex) != 0, offered)
                        << option << " " << c << " " << p << " " << sex;
            }
    // Each row ends in the expected count: {0, 2, 9, 0, 10} says option 0 in chapter 2 has 10
    // choices for profession 9 and sex 0.
    struct { uint32_t option, chapter, profession, sex, count; } cells[] = {
        {0, 0, 1, 1, 16}, {0, 1, 6, 1, 8}, {0, 2, 9, 0, 10}, {0, 2, 10, 1, 9}, {1, 0, 4, 0, 11}, {1, 1, 2, 1, 8},
        {1, 2, 9, 0, 16}, {2, 0, 3, 0, 12}, {2, 1, 8, 0, 9}, {2, 2, 9, 1, 13}, {2, 2, 10, 0, 12}, {7, 0, 6, 1, 9},
        {7, 1, 8, 0, 7}, {7, 2, 5, 1, 8},
    };
    for (auto c : cells)
        EXPECT_EQ(ConstCharGetAppearanceCount(c.option, c.chapter, c.profession, c.sex), c.count)
            << c.option << " " << c.chapter << " " << c.profession << " " << c.sex;
    // The face's chapters end to end: sex 1, profession 1, chapter 2, value 3.
    EXPECT_EQ(ConstCharGetAppearanceCount(0, 0, 1, 1) + ConstCharGetAppearanceCount(0, 1, 1, 1) + 3, 26u);
}

TEST(ConstCharAppearance, StoredNumbersOfTheTable) {
    // Hair colour of profession 1: chapter 1 repeats chapter 0 only.
    EXPECT_EQ(ConstCharEncodeHairColor(0, 1, 1), 5u);
    // Stored numbers are not a chapter offset plus the value: value 0 of chapter 1 is stored as 5,
    // yet value 7 is stored as 7, not 12.
    EXPECT_EQ(ConstCharEncodeHairColor(7, 1, 1), 7u);
    EXPECT_EQ(ConstCharEncodeHairColor(0, 2, 1), 8u);
    EXPECT_EQ(ConstCharGetHairColorTotal(1), 24u);
    uint32_t value = 99, chapter = 99;
    // 5 is stored both for chapter 0's value 5 and for chapter 1's value 0; decoding settles on
    // the lower chapter.
    ConstCharDecodeHairColor(5, 1, &value, &chapter);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(chapter, 0u);

    // Skin colour of profession 5 both ways.
    ConstCharDecodeSkinColor(6, 5, &value, &chapter);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(chapter, 1u);
    // Chapter 2's value 7 shares entry 6 with chapter 1's value 0, so encoding it and decoding
    // again gives chapter 1, not chapter 2.
    EXPECT_EQ(ConstCharEncodeSkinColor(7, 2, 5), 6u);

    // Hair of profession 3: every chapter's value 0 is entry 0.
    EXPECT_EQ(ConstCharEncodeHair(0, 1, 3, 0), 0u);
    EXPECT_EQ(ConstCharEncodeHair(0, 2, 3, 0), 0u);
    ConstCharDecodeHair(0, 3, 0, &value, &chapter);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(chapter, 0u);

    // 40 reads as 0; past the list's length the chapter is left alone.
    for (uint32_t p = 1; p <= 6; ++p) {
        // Both are reset each round, otherwise the zeros of the round before would hide a missing
        // write.
        value = chapter = 99;
        ConstCharDecodeHair(40, p, 1, &value, &chapter);
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(chapter, 0u);
    }
    // 24 is the length of this list, thus the first number without an entry. It comes back as the
    // value itself, and chapter starts at 2 to show that it keeps what the caller put there.
    value = 99, chapter = 2;
    ConstCharDecodeHairColor(24, 1, &value, &chapter);
    EXPECT_EQ(value, 24u);
    EXPECT_EQ(chapter, 2u);
    value = 99, chapter = 0;
    ConstCharDecodeSkinColor(31, 9, &value, &chapter);
    EXPECT_EQ(value, 31u);
    EXPECT_EQ(chapter, 0u);

    // Profession 4, sex 1: 32 hair entries, the last chapter 2's value 10.
    EXPECT_EQ(ConstCharGetHairTotal(4, 1), 32u);
    ConstCharDecodeHair(31, 4, 1, &value, &chapter);
    EXPECT_EQ(value, 10u);
    EXPECT_EQ(chapter, 2u);
    EXPECT_EQ(ConstCharEncodeHair(10, 2, 4, 1), 31u);

    // A value past the chapter's count is never looked up.
    EXPECT_EQ(ConstCharEncodeHair(31, 1, 1, 0), 31u);
    EXPECT_EQ(ConstCharEncodeSkinColor(200, 2, 5), 200u);

    // Lengths of the table, one per list.
    struct { uint32_t option, profession, sex, length; } lengths[] = {
        {1, 2, 0, 27}, {1, 4, 1, 28}, {1, 6, 0, 30}, {1, 7, 0, 7}, {1, 10, 1, 16}, {2, 1, 0, 26}, {2, 3, 0, 28},
        {2, 3, 1, 26}, {2, 8, 0, 9}, {2, 8, 1, 10}, {2, 10, 0, 12}, {7, 1, 0, 22}, {7, 4, 1, 20}, {7, 5, 0, 18},
        {7, 8, 0, 7}, {7, 9, 1, 8},
    };
    // Sex matters for hair alone: profession 3 has 28 entries for sex 0 and 26 for sex 1.
    for (auto l : lengths)
        EXPECT_EQ(Total(l.option, l.profession, l.sex), l.length) << l.option << " " << l.profession;
}

TEST(ConstCharAppearance, EveryChoiceEncodesAndDecodesBack) {
    for (uint32_t option : kListOptions)
        for (uint32_t p = 1; p < CHAR_PROFESSIONS; ++p)
            for (uint32_t sex = 0; sex < 2; ++sex) {
                std::set<uint32_t> stored;
                for (uint32_t c = 0; c < 3; ++c)
                    for (uint32_t v = 0; v < ConstCharGetAppearanceCount(option, c, p, sex); ++v) {
                        SCOPED_TRACE(testing::Message() << "option " << option << " profession " << p << " sex "
                                                        << sex << " chapter " << c << " value " << v);
                        uint32_t s = Encode(option, v, c, p, sex);
                        stored.insert(s);
                        uint32_t value = 99, chapter = 99;
                        Decode(option, s, p, sex, &value, &chapter);
                        // Decoding may name an earlier chapter that shares the entry, but not a
                        // later one.
                        ASSERT_LE(chapter, c);
                        // Even a changed pair must store the same number: for skin colour of
                        // profession 5, chapter 2's value 7 gives 6, which decodes to chapter 1's
                        // value 0 and encodes to 6 again.
                        ASSERT_EQ(Encode(option, value, chapter, p, sex), s);
                        // With the chapter unchanged the value must be too, which also rules out
                        // two values of one chapter sharing a number.
                        if (chapter == c) {
                            ASSERT_EQ(value, v);
                            continue;
                        }
                        // A repeat: no chapter below the one decoded stores it.
                        for (uint32_t lower = 0; lower < chapter; ++lower)
                            for (uint32_t w = 0; w < ConstCharGetAppearanceCount(option, lower, p, sex); ++w)
                                ASSERT_NE(Encode(option, w, lower, p, sex), s) << "chapter " << lower;
                    }
                // As many distinct numbers as the list is long, with the largest below that
                // length, leaves no gaps: the choices fill exactly 0 to Total - 1.
                EXPECT_EQ(stored.size(), Total(option, p, sex)) << option << " " << p << " " << sex;
                EXPECT_LT(*stored.rbegin(), Total(option, p, sex));
                if (option != CHAR_APPEARANCE_HAIR) {
                    EXPECT_EQ(Total(option, p, 0), Total(option, p, 1));
                }
            }
}

TEST(ConstCharAppearanceDeathTest, ProgrammingErrorsAssert) {
    uint32_t value = 0, chapter = 0;
    // EXPECT_DEATH runs the call in a child process and looks for the text in its error output, so
    // these strings must follow the wording of the assertions.
    EXPECT_DEATH(ConstCharGetAppearanceCount(8, 0, 1, 0), "appearance < CHAR_APPEARANCES");
    EXPECT_DEATH(ConstCharGetAppearanceCount(0, 3, 1, 0), "chapter < 3");
    EXPECT_DEATH(ConstCharGetAppearanceCount(0, 0, 0, 0), "profession");
    EXPECT_DEATH(ConstCharGetAppearanceCount(0, 0, 1, 2), "sex <= 1");
    EXPECT_DEATH(ConstCharEncodeHair(0, 1, 1, 2), "sex <= 1");
    EXPECT_DEATH(ConstCharDecodeSkinColor(0, 0, &value, &chapter), "profession");
}

}  // namespace
