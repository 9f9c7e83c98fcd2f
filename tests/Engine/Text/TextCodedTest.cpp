// Coded strings: the word format, validation, the encoder, the parser's
// passes and the pool of text buffers.
#include <algorithm>
#include <random>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextParser.h"
#include "TextFixture.h"
#include "support/LogCapture.h"

namespace {

using W = std::vector<char16_t>;

W ValueWords(uint32_t v) {
    TArray<char16_t> a;
    TextWriteValue(&a, v);
    return W(a.begin(), a.end());
}

// As TextValidateCoded, for word arrays that may lack their final zero.
bool Valid(const W& w) {
    // Valid means that the first word can start a string id and that Validate consumed every word;
    // a stop before the end, as after an early final zero, does not count.
    bool valid = !w.empty() && IsValueWord(w[0]) &&
                 CParser::Validate(w.data(), w.data() + w.size(), false) == w.data() + w.size();
    // TextValidateCoded gets no length and finds the end by the zero, so the two can be compared
    // only when the single zero is the last word.
    if (!w.empty() && std::count(w.begin(), w.end(), char16_t(0)) == 1 && w.back() == 0) {
        EXPECT_EQ(TextValidateCoded(w.data()), valid);
    }
    return valid;
}

// Validates exactly the given words (any zeros inside included).
const char16_t* Check(const W& w) {
    return CParser::Validate(w.data(), w.data() + w.size(), false);
}

class TextCodedTest : public TextTest {};

// Values are written in base 32512, highest digit first, each digit as 256 + digit, with 0x8000
// added to every word but the last. 40000 = 1 * 32512 + 7488 gives 0x8101 and 7744. One word
// reaches 32511, two reach 32512 * 32512 - 1 = 1057030143, and three cover the rest of the 32-bit
// range.
TEST_F(TextCodedTest, ValuesTakeOneTwoOrThreeWords) {
    struct Case {
        uint32_t value;
        W        words;
    } cases[] = {
        {0, {256}},
        {1060, {1316}},
        {32511, {32767}},
        {32512, {0x8101, 256}},
        {40000, {33025, 7744}},
        {1057030143, {0x8100 + 32511, 256 + 32511}},
        {1057030144, {0x8101, 0x8100, 256}},
        {4294967295u, {0x8104, 0x8100 + 2056, 256 + 2047}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ValueWords(c.value), c.words);
        // Read back as a string id.
        W s = c.words;
        s.push_back(0);
        TArray<uint32_t> ids;
        CParser::CollectIds(s.data(), s.data() + s.size(), &ids);
        ASSERT_EQ(ids.Count(), 1u);
        EXPECT_EQ(ids[0], c.value);
    }
}

// An id or type below 32512 is written as 256 plus its number, so type 7 is 263. Word 0 ends the
// string, 1 ends a literal or nested string, 2 joins two strings and 3 opens a literal segment. In
// the calls, a type of 0 ends the argument list.
TEST_F(TextCodedTest, TheFormatsExamplesAreWhatTheEncoderWrites) {
    EXPECT_EQ(Words(TextEncodeString(1060)), (W{1316, 0}));
    EXPECT_EQ(Words(TextEncodeStringParams(825, 1u, 7u, 0u)), (W{1081, 257, 263, 0}));
    EXPECT_EQ(Words(TextEncodeString(40000)), (W{33025, 7744, 0}));
    EXPECT_EQ(Words(TextEncodeStringParams(8, 7u, u"a[b", 0u)), (W{264, 263, 97, 92, 91, 98, 1, 0}));
    EXPECT_EQ(Words(TextAppendString(TextEncodeString(1060), 1061)), (W{1316, 2, 1317, 0}));
    // Escapes; the empty literal; an empty coded parameter; user text with
    // the format's own words, written as blanks.
    EXPECT_EQ(Words(TextEncodeStringParams(0, 8u, u"a\\b]", 0u)), (W{256, 264, 97, 92, 92, 98, 92, 93, 1, 0}));
    EXPECT_EQ(Words(TextEncodeStringParams(0, 9u, u"", 0u)), (W{256, 265, 1, 0}));
    EXPECT_EQ(Words(TextEncodeStringParams(0, 10u, u"", 0u)), (W{256, 266, 1, 0}));
    const char16_t tabbed[] = {u'a', 9, u'b', 1, 3, 0};
    EXPECT_EQ(Words(TextEncodeStringParams(0, 7u, tabbed, 0u)), (W{256, 263, 97, 32, 98, 32, 32, 1, 0}));
    // Nested and joined.
    const char16_t* inner = TextEncodeStringParams(5, 1u, 40000u, 0u);
    // The nested string's final 0 becomes a 1, since a 0 would end the outer string as well.
    EXPECT_EQ(Words(TextEncodeStringParams(3, 11u, inner, 0u)), (W{259, 267, 261, 257, 33025, 7744, 1, 0}));
    TextBuffer buffer;
    TextBufferAppendString(&buffer, 1060);
    TextBufferAppendCoded(&buffer, inner);
    EXPECT_EQ(Words(buffer.Ptr()), (W{1316, 2, 261, 257, 33025, 7744, 0}));
    // Encoding into a buffer replaces what it held, where the append calls above add to it.
    EXPECT_EQ(Words(TextBufferEncodeString(&buffer, 7)), (W{263, 0}));
    EXPECT_EQ(Words(TextAppendCoded(u"", inner)), Words(inner));
}

TEST_F(TextCodedTest, EncodeCodedParamsKeepsTheHeaderAndDropsTheParameters) {
    // String 40000 with key value 5 and a number; from a server.
    const char16_t server[] = {33025, 7744, 0x8100, 261, 257, 300, 0};
    ASSERT_TRUE(TextValidateCoded(server));
    // The id and the key are copied, type 1 with its 300 is dropped, and type 2 with 9 takes its
    // place. The key 5 is written as 0x8100, 261, with a leading zero digit: the 0x8000 bit is
    // what tells a key from a type word.
    EXPECT_EQ(Words(TextEncodeCodedParams(server, 2u, 9u, 0u)), (W{33025, 7744, 0x8100, 261, 258, 265, 0}));
    EXPECT_EQ(CParser::GetKey(server, server + 7, 40000), 5u);
}

// Types 1 to 6 and 13 to 15 take a value, 7 to 9 a literal, and 10 to 12 a nested coded string.
// After an id, a word with its 0x8000 bit set starts a key value and any other value word is a
// type, so 300 is refused there as type 44.
TEST_F(TextCodedTest, ValidationTable) {
    struct Case {
        const char* what;
        W           words;
        bool        valid;
    } cases[] = {
        {"empty", {0}, false},
        {"plain text", {u'H', u'i', 0}, false},
        {"one id", {1316, 0}, true},
        {"two ids joined", {1316, 2, 1317, 0}, true},
        {"literal then coded", {1316, 3, 97, 1, 1317, 0}, true},
        {"literal at the end", {1316, 3, 97, 10, 1, 0}, true},
        {"intermediate at the top level", {1316, 1, 0}, false},
        {"intermediate last", {1316, 1}, false},
        {"intermediate nested", {1316, 266, 1317, 1, 0}, true},
        {"empty nested", {1316, 266, 1, 0}, true},
        {"nested ended by final", {1316, 266, 1317, 0}, false},
        {"no final", {1316}, false},
        {"id cut after more bit", {0x8101, 0}, false},
        {"key value", {1316, 0x8101, 256, 0}, true},
        {"key value then parameter", {1316, 0x8100, 300, 257, 256, 0}, true},
        {"one-word value after id is a type", {1316, 300, 0}, false},
        {"parameter type 271", {1316, 271, 256, 0}, true},
        {"parameter type 272", {1316, 272, 256, 0}, false},
        {"numeric without value", {1316, 257, 0}, false},
        {"literal parameter without end", {1316, 263, 97, 0}, false},
        {"value word below 256", {1316, 257, 255, 0}, false},
        {"concat then final", {1316, 2, 0}, false},
        {"line feed in literal", {1316, 263, 10, 1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Valid(c.words), c.valid);
    }
    // Words 4 to 9 are invalid in every place a word can stand.
    const W places[] = {
        {1316, 3, 0xFFFF, 1, 0},  // literal segment
        {1316, 263, 0xFFFF, 1, 0},  // literal parameter
        {1316, 2, 0xFFFF, 0},       // string id
        {1316, 0xFFFF, 256, 0},     // type word
        {1316, 266, 0xFFFF, 1, 0},  // nested id
        {0xFFFF, 0},                // first word
    };
    for (const W& place : places) {
        for (char16_t bad = 4; bad <= 9; ++bad) {
            W w = place;
            // 0xFFFF marks the one spot to replace. Each row is well formed around it, so the bad
            // word is the sole cause of the refusal.
            std::replace(w.begin(), w.end(), char16_t(0xFFFF), bad);
            SCOPED_TRACE(testing::PrintToString(w));
            EXPECT_FALSE(Valid(w));
            EXPECT_EQ(Check(w), nullptr);
        }
    }
}

TEST_F(TextCodedTest, NestingDeeperThan32LevelsIsInvalid) {
    // A depth of 2 gives 1316, 266, 1317, 266, 1317, 1, 1, 0. Each level opens with a coded
    // parameter and is closed by its own 1, so the words are well formed at any depth and only the
    // limit can refuse them.
    auto nested = [](uint32_t depth) {
        W w = {1316};
        for (uint32_t i = 0; i < depth; ++i)
            w.insert(w.end(), {266, 1317});
        w.insert(w.end(), depth, char16_t(1));
        w.push_back(0);
        return w;
    };
    EXPECT_TRUE(Valid(nested(TEXT_MAX_NESTING)));
    EXPECT_FALSE(Valid(nested(TEXT_MAX_NESTING + 1)));
    EXPECT_FALSE(Valid(nested(100000)));
}

// Named for death tests: GoogleTest runs them first, their children forked.
using TextCodedDeathTest = TextCodedTest;

TEST_F(TextCodedDeathTest, AStrictViolationDumpsTheWordsAndAsserts) {
    // Word 4 stands where a type word belongs, so the strict check fails there. The dump still
    // runs past the 0 to the end that was passed in, eight words to a line in hex: 1316 is 0524,
    // and the ninth word starts a second line.
    W words = {1316, 257, 300, 4, 0, 1, 2, 3, 5};
    EXPECT_DEATH(
        {
            LogAddSink([](LogSeverity, const char16_t text[]) {
                // The death test matches what the dying child writes to stderr, so the sink copies
                // the log there. Narrowing each unit works because the dump is ASCII.
                std::string line(text, text + StrLen(text));
                fprintf(stderr, "[%s]\n", line.c_str());
            });
            CParser::Validate(words.data(), words.data() + words.size(), true);
        },
        "Text parser data string:.*\\[0524 0101 012c 0004 0000 0001 0002 0003 \\].*\\[0005 \\].*IsParam\\(data\\)");
}

// Digits are grouped in threes, and each group after the first keeps its zeros, as in 1[sep]000.
// Only the value 1 gets the singular mark; 0 takes the plural.
TEST(TextNumbers, TheNumberForm) {
    struct Case {
        uint32_t       value;
        std::u16string form;
    } cases[] = {
        {0, u"0[plur]"},
        {1, u"1[sing]"},
        {999, u"999[plur]"},
        {1000, u"1[sep]000[plur]"},
        {1234567, u"1[sep]234[sep]567[plur]"},
        {4294967295u, u"4[sep]294[sep]967[sep]295[plur]"},
    };
    for (const Case& c : cases) {
        TArray<char16_t> a;
        TextWriteNumber(&a, c.value);
        EXPECT_EQ(std::u16string(a.begin(), a.end()), c.form);
    }
}

// Substitution of one text into a coded string, as the decoder does it.
std::u16string Substituted(const char16_t* coded, TextStringId id, const char16_t* text, W* ids = nullptr) {
    TArray<char16_t> dest;
    TArray<uint32_t> idArray;
    CParser::Substitute(coded, coded + StrLen(coded) + 1, id, text, &dest, &idArray);
    EXPECT_EQ(CParser::Validate(dest.Ptr(), dest.Term(), false), dest.Term());
    if (ids) {
        for (uint32_t i : idArray)
            ids->push_back(char16_t(i));
    }
    std::u16string out;
    for (char16_t c : dest) {
        // Leaves out the format's own words, such as the 3 and 1 around a literal, so that only
        // readable text is compared.
        if (c >= STRING_CHAR_FIRST)
            out += c;
    }
    return out;
}

TEST_F(TextCodedTest, PlaceholdersAreFilledFromTheSegmentsParameters) {
    // String 9: 1000, "Al[x]" (escaped), a resolved coded parameter for the
    // same slot, "B".
    const char16_t coded[] = {265, 257, 1256, 263, u'A', u'l', u'\\', u'[', u'x', u'\\', u']', 1,
                              266, 3, u'Q', 1, 3, u'R', 1, 1, 264, u'B', 1, 0};
    const char16_t second[] = {265, 266, 3, u'Q', 1, 3, u'R', 1, 1, 0};
    EXPECT_EQ(Substituted(second, 9, u"<%str1%>"), u"<QR>");
    // A placeholder without a parameter and an unknown name both vanish, and names match in either
    // case. A % that is never closed drops the rest of the text: in %str3%% the first part is
    // empty and the last % opens a name without an end.
    struct Case {
        const char16_t* text;
        std::u16string  out;
    } cases[] = {
        {u"n=%num1%!", u"n=1[sep]000[plur]!"},
        {u"%NUM1%", u"1[sep]000[plur]"},
        {u"[%num2%]", u"[]"},
        {u"100%%", u"100%"},
        {u"a%str1%b", u"aAl\\[x\\]b"},  // the first for slot 7 wins, escapes kept
        {u"%str2%", u"B"},
        {u"x%what%y", u"xy"},
        {u"x%num1", u"x"},
        {u"%str3%%", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + StrLen(c.text)));
        EXPECT_EQ(Substituted(coded, 9, c.text), c.out);
    }
}

TEST_F(TextCodedTest, InnerStringsResolveFirst) {
    // 3(%str1% = 3(%str1% = 1, %str2% = 5), %str2% = 5)
    const char16_t* inner  = TextEncodeStringParams(3, 10u, TextEncodeString(1), 11u, TextEncodeString(5), 0u);
    const char16_t* outer  = TextEncodeStringParams(3, 10u, inner, 11u, TextEncodeString(5), 0u);
    TArray<uint32_t> ids;
    // String 3 is collected at neither level, as its coded parameters are still open. 5 is listed
    // twice, once for the inner and once for the outer %str2%.
    CParser::CollectIds(outer, outer + StrLen(outer) + 1, &ids);
    EXPECT_EQ(W(ids.begin(), ids.end()), (W{1, 5, 5}));
    // Its own string arriving first changes nothing.
    TArray<char16_t> a, b, same;
    TArray<uint32_t> idArray;
    CParser::Substitute(outer, outer + StrLen(outer) + 1, 3, u"X", &same, &idArray);
    EXPECT_EQ(W(same.begin(), same.end()), Words(outer));
    EXPECT_EQ(idArray.Count(), 0u);
    // Once 1 and then 5 are in, the inner 3 can be asked for.
    CParser::Substitute(outer, outer + StrLen(outer) + 1, 1, u"one", &a, &idArray);
    EXPECT_EQ(idArray.Count(), 0u);
    // One pass fills both places of string 5. The inner 3 then has all its parameters, so it is
    // reported; the outer 3 still waits for it.
    CParser::Substitute(a.Ptr(), a.Term(), 5, u"five", &b, &idArray);
    EXPECT_EQ(W(idArray.begin(), idArray.end()), (W{3}));
}

const char16_t* PlayerName(uint32_t value) {
    if (value == 7)
        return TextEncodeStringParams(2, 7u, u"Ann", 0u);
    return nullptr;
}

TEST_F(TextCodedTest, ParseCodedTurnsPlayerNumbersIntoNames) {
    const char16_t* nested = TextEncodeStringParams(4, 13u, 7u, 0u);
    // String 5 with player 7 as type 13, player 44 (300 - 256) as type 15, and a nested string of
    // type 12 that holds player 7 again, then a literal segment.
    const char16_t  server[] = {261, 269, 263, 271, 300, 268, 260, 269, 263, 1, 3, 97, 1, 0};
    ASSERT_TRUE(TextValidateCoded(server));
    const char16_t* parsed = TextParseCoded(server, 13, 15, PlayerName);
    // A known name turns type 13 into the coded type 10 (266), closed by a 1 after the literal's
    // own 1. PlayerName returns null for 44, so type 15 becomes type 9 (265) with an empty
    // literal. Nested parameters are handled the same way.
    EXPECT_EQ(Words(parsed), (W{261, 266, 258, 263, 65, 110, 110, 1, 1, 265, 1, 268, 260, 266, 258, 263, 65, 110,
                                110, 1, 1, 1, 3, 97, 1, 0}));
    EXPECT_TRUE(TextValidateCoded(TextParseCoded(nested, 13, 15, PlayerName)));
    // Nothing to substitute: the words as they came.
    const char16_t* plain = TextEncodeStringParams(4, 1u, 7u, 0u);
    EXPECT_EQ(Words(TextParseCoded(plain, 13, 15, PlayerName)), Words(plain));
    // Invalid input or output: string 0, with a line in the log.
    LogCapture log;
    const char16_t bad[] = {261, 4, 0};
    EXPECT_EQ(Words(TextParseCoded(bad, 13, 15, PlayerName)), (W{256, 0}));
    EXPECT_FALSE(log.lines.empty());
    const auto badName = [](uint32_t) -> const char16_t* {
        static const char16_t name[] = {4, 0};
        return name;
    };
    EXPECT_EQ(Words(TextParseCoded(server, 13, 15, badName)), (W{256, 0})) << "a name that is no coded string";
}

// A player number alone in its string, at each end of the types asked for
// and just outside them.
TEST_F(TextCodedTest, ParseCodedReplacesOnlyTheTypesAskedFor) {
    const W name = {258, 263, 65, 110, 110, 1};  // PlayerName(7) without its zero
    struct Case {
        uint32_t type, typeMin, typeMax;
        bool     replaced;
    };
    for (const Case& c : {Case{13, 13, 15, true}, Case{15, 13, 15, true}, Case{14, 14, 14, true},
                          Case{13, 14, 15, false}, Case{15, 13, 14, false}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " of " << c.typeMin << ".." << c.typeMax);
        const char16_t server[] = {261, char16_t(256 + c.type), 263, 0};
        ASSERT_TRUE(TextValidateCoded(server));
        W expected = {261};
        if (c.replaced) {
            // The coded type counts from typeMin and not from 13: type 15 in 13 to 15 gives 268,
            // type 14 in 14 to 14 gives 266.
            expected.push_back(char16_t(266 + c.type - c.typeMin));
            expected.insert(expected.end(), name.begin(), name.end());
            expected.push_back(1);
        } else {
            expected.insert(expected.end(), server + 1, server + 3);
        }
        expected.push_back(0);
        EXPECT_EQ(Words(TextParseCoded(server, c.typeMin, c.typeMax, PlayerName)), expected);
    }
}

// Into a holder's buffer that held an earlier line: the result is the
// buffer's words alone, a copy, a substitution and string 0 alike.
TEST_F(TextCodedTest, ParseIntoABufferGivesItsWordsAlone) {
    const char16_t server[] = {261, 269, 263, 0};
    const char16_t plain[]  = {261, 257, 263, 0};  // a number of type 1, which stays
    const auto     badName  = [](uint32_t) -> const char16_t* {
        static const char16_t name[] = {4, 0};
        return name;
    };
    struct Case {
        const char16_t* coded;
        // The count includes the final zero.
        uint32_t        words;
        const char16_t* (*names)(uint32_t);
        W               expected;
    };
    const Case cases[] = {
        {plain, 4, PlayerName, {261, 257, 263, 0}},
        {server, 4, PlayerName, {261, 266, 258, 263, 65, 110, 110, 1, 1, 0}},
        {server, 4, badName, {256, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type word " << uint32_t(c.coded[1]));
        ASSERT_TRUE(TextValidateCoded(c.coded));
        TArray<char16_t> buffer;
        // Seven words, more than the plain result's four and string 0's two, so leftovers would
        // show when the whole buffer is compared.
        const char16_t   earlier[] = {261, 300, 301, 302, 303, 304, 0};
        buffer.Add(earlier, 7);
        const char16_t* parsed = TextBufferParseValidCoded(&buffer, c.coded, c.words, 13, 15, c.names);
        EXPECT_EQ(parsed, buffer.Ptr());
        EXPECT_EQ(W(buffer.begin(), buffer.end()), c.expected);
    }
}

TEST_F(TextCodedDeathTest, SecuredIdsAreLoggedAndEncodedAsZero) {
    // One bit per string id, 32 to a word: bit 3 of word 1 is 32 + 3 = 35. Four words cover the
    // count of 128.
    static const uint32_t bits[4] = {0, 1u << 3, 0, 0};  // id 35
    TextSetStringInfo(128, bits);
    LogCapture log;
    EXPECT_EQ(Words(TextEncodeString(35)), (W{256, 0}));
    EXPECT_TRUE(log.Has(u"Text: Encoding encrypted string (35). Check this string's security field."));
    EXPECT_EQ(Words(TextEncodeString(36)), (W{292, 0}));
    EXPECT_EQ(Words(TextEncodeString(200)), (W{456, 0}));  // beyond the table
    EXPECT_DEATH(TextSetStringInfo(129, bits), "context->strCount == count");
}

TEST_F(TextCodedTest, PoolBuffersLiveUntilRecycledAndSixteenSparesStay) {
    const char16_t* kept = TextEncodeString(1060);
    const char16_t* more = TextEncodeString(1061);
    EXPECT_EQ(Words(kept), (W{1316, 0}));
    EXPECT_NE(kept, more);
    // A tick of many strings: each still its own, the first ones too.
    std::vector<const char16_t*> tick;
    for (int i = 0; i < 40; ++i)
        tick.push_back(TextEncodeString(uint32_t(i)));
    for (uint32_t i = 0; i < tick.size(); ++i)
        EXPECT_EQ(Words(tick[i]), (W{char16_t(256 + i), 0})) << i;
    EXPECT_EQ(Words(kept), (W{1316, 0}));
    // From here on the earlier pointers must not be read for their old strings; below they are
    // only compared, to show which storage is handed out again.
    TextRecycleBuffers();
    TextContext* context = TextGetContext();
    EXPECT_EQ(context->inUse.Count(), 0u) << "the heap's buffers past the sixteen are freed";
    // The next tick's strings reuse the sixteen, their units where they were.
    const char16_t* reused = TextEncodeString(5);
    // Buffers come back in the order of their first use, so the new tick's first string lands
    // where kept was and the second where more was.
    EXPECT_EQ(reused, kept);
    EXPECT_EQ(Words(reused), (W{261, 0}));
    EXPECT_EQ(TextEncodeString(6), more);
}

TEST_F(TextCodedDeathTest, BuildingChecksItsInputs) {
    // Invalid because a 1 may not stand at the top level. As for the other calls, an empty string
    // can be appended to but not appended, and type 16 is past the last type.
    const char16_t bad[] = {1316, 1, 0};
    EXPECT_DEATH(TextAppendString(bad, 5), "existingTerm");
    EXPECT_DEATH(TextAppendCoded(TextEncodeString(1), u""), "codedString\\[0\\]");
    EXPECT_DEATH(TextEncodeStringParams(1, 16u, 0u, 0u), "IsParam\\(data\\)");
    EXPECT_DEATH(TextEncodeStringParams(1, 10u, nullptr, 0u), "string");
}

// Random strings from the encoder are valid, and stay valid through
// collecting, substituting and re-parsing.
class Generator {
public:
    // The order in which a call's arguments are evaluated is unspecified, so the same seed can
    // give other strings with another compiler.
    explicit Generator(uint32_t seed) : m_rng(seed) {}

    const char16_t* String(uint32_t depth) {
        uint32_t segments = 1 + Below(3);
        TextBuffer buffer;
        for (uint32_t s = 0; s < segments; ++s) {
            // The nested case is drawn only at depths 0 to 3, so nesting stays far below
            // TEXT_MAX_NESTING.
            switch (Below(depth < 4 ? 4 : 3)) {
                case 0: TextBufferAppendStringParams(&buffer, Id(), 0u); break;
                case 1: TextBufferAppendStringParams(&buffer, Id(), 1 + Below(6), Number(), 0u); break;
                case 2: TextBufferAppendStringParams(&buffer, Id(), 7 + Below(3), Text().c_str(), 13u, Number(), 0u); break;
                default: TextBufferAppendStringParams(&buffer, Id(), 10 + Below(3), String(depth + 1), 0u); break;
            }
        }
        // The local buffer goes away on return, so its words are copied into a pool string, which
        // lasts until the recycle at the end of the round.
        return TextAppendCoded(u"", buffer.Ptr());
    }

    // n must be at least 1, as 0 - 1 would wrap to the full 32-bit range.
    uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(m_rng); }
    uint32_t Id() { return Below(2) ? Below(40) : uint32_t(m_rng()); }
    uint32_t Number() { return Below(3) ? Below(2000) : uint32_t(m_rng()); }
    std::u16string Text() {
        std::u16string t;
        // Units run from 1 to 0xFFFE: never 0, which would cut the text short, but the format's
        // own words and lone surrogates are included.
        for (uint32_t n = Below(6); n; --n)
            t += char16_t(1 + Below(0xFFFE));
        return t;
    }

private:
    std::mt19937 m_rng;
};

TEST_F(TextCodedTest, RandomBuiltStringsStayValidThroughEveryPass) {
    Generator gen(31);
    for (int round = 0; round < 300; ++round) {
        const char16_t* coded = gen.String(0);
        const char16_t* term  = coded + StrLen(coded) + 1;
        ASSERT_TRUE(TextValidateCoded(coded));
        TArray<uint32_t> ids;
        CParser::CollectIds(coded, term, &ids);
        ASSERT_TRUE(ids.Count());
        TArray<char16_t> current;
        current.Add(coded, uint32_t(term - coded));
        // Substitute until no header is left: the decoder's rounds.
        for (int pass = 0; ids.Count() && pass < 64; ++pass) {
            TArray<char16_t> next;
            TArray<uint32_t> more;
            CParser::Substitute(current.Ptr(), current.Term(), ids[0], u"t%num1%[x]%str1%", &next, &more);
            ASSERT_EQ(CParser::Validate(next.Ptr(), next.Term(), false), next.Term());
            current = next;
            // Emptied so that it holds just what is open now; a string whose inner strings have
            // been filled in shows up here for the first time.
            ids.SetCount(0);
            CParser::CollectIds(current.Ptr(), current.Term(), &ids);
        }
        // Fails if 64 passes were not enough, as the loop then stops with ids left.
        EXPECT_EQ(ids.Count(), 0u);
        const char16_t* parsed = TextParseCoded(coded, 13, 15, PlayerName);
        EXPECT_TRUE(TextValidateCoded(parsed));
        TextRecycleBuffers();
    }
}

}  // namespace
