/*
 * Checks the chat filter, which overwrites listed words with dashes in place and keeps the length
 * of the line. A word list is first built into a flat array of tree nodes, and the censor then
 * walks that tree over the normalized text at a given level. Most tests share one small word list
 * through a fixture that builds the tree anew for each of them; the last one runs the built-in
 * dictionary instead. The layout and normalizing tests cover the two things the walk relies on:
 * sorted children and folded characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "Net/Const/ConstFilterChat.h"

namespace {

// Actions at level 1; level 2 leaves every word alone.
const ChatFilterWord kWords[] = {
    {u"bad", {CHAT_FILTER_MATCH, 0, 0}},
    {u"cat", {CHAT_FILTER_MATCH_START, 0, 0}},
    {u"dog", {CHAT_FILTER_MATCH_WHOLE, 0, 0}},
    {u"fuk", {CHAT_FILTER_MATCH_CONTINUE, 0, 0}},
    {u"ho", {CHAT_FILTER_MATCH_CONTINUE, 0, 0}},
    {u"hoho", {CHAT_FILTER_MATCH, 0, 0}},
    {u"\u304f\u305d", {CHAT_FILTER_MATCH, 0, 0}},
};

// The tree points into the nodes of the same object, so a copy of a Fixture would still refer to
// the original's array.
struct Fixture {
    ChatFilterNode nodes[64];
    ChatFilterTree tree{nodes, 0};
    Fixture() {
        // The builder returns the number of nodes used, and 0 when it fails. It fills in rootCount
        // through the pointer.
        EXPECT_NE(ChatFilterBuildTree(kWords, sizeof(kWords) / sizeof(kWords[0]), nodes, 64, &tree.rootCount), 0u);
    }
};

// The text is taken by value because the filter writes into the buffer; the caller's string stays
// as it was.
std::u16string Censor(const ChatFilterTree& tree, std::u16string text, int level) {
    ChatFilterCensorTree(tree, text.data(), level);
    return text;
}

TEST(ChatFilter, CensorsByAction) {
    Fixture f;
    struct Case {
        const char*    what;
        std::u16string text;
        int            level;
        std::u16string censored;
    };
    // A word has one action per level from 1 to 3, so levels 0, 4 and -1 must change nothing. In
    // "hohx" the longer "hoho" fails at x, and the match falls back to the "ho" already found. In
    // "f u-k!" the match runs on across the blank, which itself stays.
    const Case cases[] = {
        {"plain word", u"so bad.", 1, u"so ---."},
        {"inside a word", u"xbadx", 1, u"x---x"},
        {"capitals", u"BaD", 1, u"---"},
        {"full width", u"\uff22\uff41\uff24!", 1, u"---!"},
        {"punctuation splits", u"b.a.d", 1, u"b.a.d"},
        {"word start", u"cats", 1, u"---s"},
        {"not at a word start", u"concat", 1, u"concat"},
        {"after punctuation is a word start", u"(cat)", 1, u"(---)"},
        {"whole word", u"dog", 1, u"---"},
        {"whole word before punctuation", u"a dog!", 1, u"a ---!"},
        {"whole word inside a longer one", u"dogs", 1, u"dogs"},
        {"whole word at the end of a longer one", u"bigdog", 1, u"bigdog"},
        {"blanks inside a continuing match", u"f u-k!", 1, u"- ---!"},
        {"longest match wins", u"hohox", 1, u"----x"},
        {"shorter match when the longer one fails", u"hohx", 1, u"--hx"},
        {"katakana", u"\u30af\u30bd", 1, u"--"},
        {"half-width katakana", u"\uff78\uff7f", 1, u"--"},
        {"hiragana", u"\u304f\u305d", 1, u"--"},
        {"level without the words", u"bad cat dog", 2, u"bad cat dog"},
        {"level 0", u"bad", 0, u"bad"},
        {"level 4", u"bad", 4, u"bad"},
        {"negative level from preferences", u"bad", -1, u"bad"},
        {"empty", u"", 1, u""},
    };
    for (const Case& c : cases) EXPECT_EQ(Censor(f.tree, c.text, c.level), c.censored) << c.what;
}

// 700 units with a hundred matches, far more than the ring has slots, so slots must be reusable
// after a match and after a failure.
TEST(ChatFilter, CensorsLongLines) {
    Fixture f;
    std::u16string line;
    for (int i = 0; i < 100; ++i) line += u"ok bad ";
    std::u16string expected;
    for (int i = 0; i < 100; ++i) expected += u"ok --- ";
    EXPECT_EQ(Censor(f.tree, line, 1), expected);
}

TEST(ChatFilter, RingOfSeventeenBoundsTheWordLength) {
    // A slot ends its match only when the next unit fails, and the ring reuses
    // it 17 units after its start: 16 units is the longest word censored.
    const ChatFilterWord words[] = {{u"abcdefghijklmnop", {1, 0, 0}}, {u"abcdefghijklmnopq", {0, 1, 0}}};
    // The two words share their first 16 letters, and their actions lie on different levels, so
    // each level below tests one length alone.
    ChatFilterNode nodes[64];
    ChatFilterTree tree{nodes, 0};
    ASSERT_NE(ChatFilterBuildTree(words, 2, nodes, 64, &tree.rootCount), 0u);
    EXPECT_EQ(Censor(tree, u"abcdefghijklmnop", 1), std::u16string(16, u'-'));
    EXPECT_EQ(Censor(tree, u"abcdefghijklmnopq", 2), u"abcdefghijklmnopq");
}

TEST(ChatFilter, LaysOutSortedConsecutiveChildren) {
    Fixture f;
    // Builds the same list again over the fixture's nodes, because the constructor doesn't keep
    // the count.
    unsigned count = ChatFilterBuildTree(kWords, sizeof(kWords) / sizeof(kWords[0]), f.nodes, 64, &f.tree.rootCount);
    // Distinct nodes: bad 3, cat 3, dog 3, fuk 3, ho+ho 4, kuso 2.
    EXPECT_EQ(count, 18u);
    EXPECT_EQ(f.tree.rootCount, 6u);
    // True if the n siblings from first on rise strictly, so no character appears twice, and end
    // within the nodes used. A leaf with no children passes the order check.
    auto sorted = [&](unsigned first, unsigned n) {
        for (unsigned i = first + 1; i < first + n; ++i)
            if (f.nodes[i - 1].ch >= f.nodes[i].ch) return false;
        return first + n <= count;
    };
    EXPECT_TRUE(sorted(0, f.tree.rootCount));
    for (unsigned i = 0; i < count; ++i) EXPECT_TRUE(sorted(f.nodes[i].firstChild, f.nodes[i].childCount)) << i;
    ChatFilterNode small[4];
    uint16_t       root = 0;
    // "bad" and "cat" need six nodes and only four are offered: the builder must report 0.
    EXPECT_EQ(ChatFilterBuildTree(kWords, 2, small, 4, &root), 0u);
}

// Pairs sit at the edges of the ranges: 0xBF becomes a blank but 0xC0 stays. Full-width A is
// folded twice, to normal width and to lower case. Katakana moves down by 0x60 to hiragana, 0x30A2
// to 0x3042, and half-width 0xFF71 ends at the same character.
TEST(ChatFilter, Normalizes) {
    const struct {
        char16_t in, out;
    } cases[] = {{u'A', u'a'}, {u'z', u'z'}, {u'7', u'7'}, {u'!', u' '}, {u'@', u' '}, {u'_', u' '},
                 {u'~', u' '}, {0xBF, u' '}, {0xC0, 0xC0}, {0x09, 0x09}, {0xFF21, u'a'}, {0xFF10, u'0'},
                 {0xFF01, u' '}, {0x3000, u' '}, {0x2014, u' '}, {0xFF61, u' '}, {0x30A2, 0x3042},
                 {0x30F6, 0x3096}, {0x30FC, 0x30FC}, {0xFF66, 0x3092}, {0xFF71, 0x3042}, {0xFF9D, 0x3093},
                 {0x4E00, 0x4E00}};
    for (const auto& c : cases) EXPECT_EQ(ChatFilterNormalize(c.in), c.out) << std::hex << int(c.in);
}

TEST(ChatFilter, BuiltInDictionary) {
    std::u16string text = u"What the FUCK, damn it";
    ChatFilterCensor(text.data(), 1);
    EXPECT_EQ(text, u"What the ----, damn it");
    // Runs over the line already censored at level 1: the dashes stay, and level 3 also takes the
    // word that level 1 let pass.
    ChatFilterCensor(text.data(), 3);
    EXPECT_EQ(text, u"What the ----, ---- it");
}

}  // namespace
