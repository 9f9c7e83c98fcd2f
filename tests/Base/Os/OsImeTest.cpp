/*
 * Drives the input method layer by hand, as a window's input method events would, and checks the
 * records it posts to the input queue. The text and selection set beforehand form the base into
 * which a composition is spliced; each report posts one block with the whole resulting text, which
 * Last takes, decodes and frees. The remaining tests call the run, page and block builders
 * directly. Since the queue and the composition are shared state, the fixture resets the queue
 * around each of its tests, and the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/OsIme.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Mem.h"
#include "support/OsInputDrain.h"

namespace {

constexpr OsWindow kWindow = 7;

// A decoded composition block. Positions count UTF-16 units from the start of the whole text, not
// of the composition.
struct Composition {
    uint32_t       start, end, cursor, composing, korean, runs;
    std::u16string text;
    std::vector<ImeRun> runList;
};

// Copies the word out because a block's runs need not lie on a 4-byte boundary.
uint32_t Word(const uint8_t* block, uint32_t index) {
    uint32_t w;
    std::memcpy(&w, block + 4 * index, 4);
    return w;
}

// The block has eight 32-bit words, then the text, then 12 bytes per run. Words 6 and 7 give the
// byte sizes of text and runs. For "aXYZb" the text takes 10 bytes, so the runs begin at offset
// 42.
Composition Decode(const void* data) {
    const uint8_t* block = static_cast<const uint8_t*>(data);
    Composition    c{Word(block, 0), Word(block, 1), Word(block, 2), Word(block, 3), Word(block, 4), Word(block, 5),
                  {}, {}};
    uint32_t textBytes = Word(block, 6), runBytes = Word(block, 7);
    EXPECT_EQ(runBytes, c.runs * 12);
    for (uint32_t i = 0; i < textBytes / 2; ++i)
        c.text += char16_t(block[32 + 2 * i] | block[33 + 2 * i] << 8);
    for (uint32_t i = 0; i < c.runs; ++i) {
        const uint8_t* r = block + 32 + textBytes + 12 * i;
        c.runList.push_back(ImeRun{Word(r, 0), Word(r, 1), Word(r, 2)});
    }
    return c;
}

// Every record posted since the last call.
std::vector<OsMsg> Taken() {
    return DrainOsInput();
}

class OsImeTest : public testing::Test {
protected:
    // Command 1 switches the input method on and posts a state record. Taking it here lets each
    // test start with an empty queue.
    void SetUp() override {
        OsInputReset();
        ImeAttachWindow(kWindow);
        ImeCommand(1, 0, 0);
        std::vector<OsMsg> state = Taken();
        ASSERT_EQ(state.size(), 1u);
        EXPECT_EQ(state[0].type, uint32_t(OS_MSG_IME_STATE));
        EXPECT_EQ(state[0].value, 0u) << "the open state is not known here";
        EXPECT_EQ(state[0].flags, IME_LANG_NONE);
    }
    void TearDown() override {
        ImeDetachWindow(kWindow);
        OsInputReset();
    }
    // The one composition record the last report posted.
    Composition Last() {
        // Anything but a single composition record fails the check or yields an empty result. The
        // block belongs to whoever takes the record, so it is freed after decoding.
        std::vector<OsMsg> msgs = Taken();
        EXPECT_EQ(msgs.size(), 1u);
        if (msgs.size() != 1 || msgs[0].type != OS_MSG_IME_COMPOSITION)
            return {};
        Composition c = Decode(msgs[0].data);
        MemFree(msgs[0].data);
        return c;
    }
};

}  // namespace

TEST_F(OsImeTest, CompositionReplacesTheSelectionAndTheResultReplacesTheComposition) {
    ImeSetText(u"ab", 2);
    // An empty selection between a and b: compositions are inserted at position 1.
    ImeSetSelection(1, 1, 1);

    // The cursor and the selected length are relative to the composition, the expected values to
    // the whole text. For "XYZ" with cursor 1 and one unit selected, the cursor lands at 1 + 1 =
    // 2, and the runs split into 1-2 plain, 2-3 selected and 3-4 plain. Empty text ends the
    // composition and leaves "ab". In the last step, cursor 9 is cut to the single character,
    // giving 2, and no selected run remains.
    struct Step {
        const char16_t* text;
        uint32_t        cursor, selected;
        Composition     want;
    } steps[] = {
        {u"xy", 2, 0, {1, 3, 3, 1, 0, 1, u"axyb", {{1, 3, 0}}}},
        {u"XYZ", 0, 2, {1, 4, 1, 1, 0, 2, u"aXYZb", {{1, 3, 1}, {3, 4, 0}}}},
        {u"XYZ", 1, 1, {1, 4, 2, 1, 0, 3, u"aXYZb", {{1, 2, 0}, {2, 3, 1}, {3, 4, 0}}}},
        {u"", 0, 0, {1, 1, 1, 0, 0, 0, u"ab", {}}},
        {u"q", 9, 9, {1, 2, 2, 1, 0, 1, u"aqb", {{1, 2, 0}}}},
    };
    // The steps depend on each other: every report replaces the composition before it, while the
    // base text "ab" stays.
    for (const Step& s : steps) {
        SCOPED_TRACE(std::u16string(s.text).size());
        uint32_t n = uint32_t(std::u16string(s.text).size());
        ImeOnComposition(kWindow, s.text, n, s.cursor, s.selected);
        Composition c = Last();
        EXPECT_EQ(c.start, s.want.start);
        EXPECT_EQ(c.end, s.want.end);
        EXPECT_EQ(c.cursor, s.want.cursor);
        EXPECT_EQ(c.composing, s.want.composing);
        EXPECT_EQ(c.runs, s.want.runs);
        EXPECT_EQ(c.text, s.want.text);
        // Stops here on a mismatch, since the loop below indexes both lists by the same count.
        ASSERT_EQ(c.runList.size(), s.want.runList.size());
        for (size_t i = 0; i < c.runList.size(); ++i) {
            EXPECT_EQ(c.runList[i].start, s.want.runList[i].start);
            EXPECT_EQ(c.runList[i].end, s.want.runList[i].end);
            EXPECT_EQ(c.runList[i].attribute, s.want.runList[i].attribute);
        }
    }

    // The result takes the place of "q", and the caret goes behind it: 1 + 2 = 3.
    EXPECT_TRUE(ImeOnResult(kWindow, u"\u65E5\u672C", 2));
    Composition done = Last();
    EXPECT_EQ(done.text, u"a\u65E5\u672Cb");
    EXPECT_EQ(done.start, 3u);
    EXPECT_EQ(done.end, 3u);
    EXPECT_EQ(done.cursor, 3u);
    EXPECT_EQ(done.composing, 0u);
    EXPECT_EQ(done.runs, 0u);

    // Text typed with no composition under way stays plain characters.
    EXPECT_FALSE(ImeOnResult(kWindow, u"k", 1));
    EXPECT_TRUE(Taken().empty());
}

// The edit controls reach the input method through the input layer; paging
// its candidates is not the program's to do here and changes nothing.
TEST_F(OsImeTest, TheInputLayerForwardsTheEditControlsText) {
    OsInputImeSetText(u"ab", 2);
    OsInputImeSetSelection(1, 1, 1);
    OsInputImeSetTextRect(10, 20, 110, 40);
    OsInputImePageDown();
    OsInputImePageUp();
    // None of the forwarded calls posts a record; that the text and selection arrived shows only
    // in the next composition.
    EXPECT_TRUE(Taken().empty());
    ImeOnComposition(kWindow, u"x", 1, 1, 0);
    EXPECT_EQ(Last().text, u"axb");
}

// Named for death tests: GoogleTest runs them first, their children forked.
using OsImeDeathTest = OsImeTest;

TEST_F(OsImeDeathTest, DisabledOrCancelledCompositionsReportNothing) {
    ImeSetText(u"ab", 2);
    // Command 0 switches the input method off; reports are then dropped and a result is not taken.
    ImeCommand(0, 0, 0);
    ImeOnComposition(kWindow, u"x", 1, 1, 0);
    EXPECT_FALSE(ImeOnResult(kWindow, u"x", 1));
    EXPECT_TRUE(Taken().empty());

    ImeCommand(1, 0, 0);
    // Drops the state record posted by switching on again, so that Last finds the composition
    // alone.
    Taken();
    ImeOnComposition(kWindow, u"x", 1, 1, 0);
    Last();
    // Cancelling posts no record of its own, which the empty queue further down also confirms.
    ImeCommand(5, 0, 0);
    EXPECT_FALSE(ImeOnResult(kWindow, u"x", 1)) << "a cancelled composition has no result";
    for (uint32_t command : {2u, 3u, 4u, 6u})
        ImeCommand(command, 0, 1);
    EXPECT_TRUE(Taken().empty()) << "no candidate list exists to close or select in";
    // Commands 0 to 6 are all used above; 7 is the first without a case.
    EXPECT_DEATH(ImeCommand(7, 0, 0), "No valid case for switch variable 'command'");
}

TEST_F(OsImeTest, ABlockTheEventQueueCannotHoldIsNotMade) {
    // With no runs the tail is the text alone: the longest text that fits, then one more.
    uint32_t          fits = IME_COMPOSITION_MAX_TAIL / 2;
    std::u16string    text(fits, u'a');
    ImeSetText(text.data(), fits);
    void* block = ImeBuildCompositionBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Word(static_cast<uint8_t*>(block), 6), fits * 2);
    MemFree(block);

    text.push_back(u'a');
    ImeSetText(text.data(), fits + 1);
    // One unit too many gives null rather than shortened text.
    EXPECT_EQ(ImeBuildCompositionBlock(), nullptr);
    ImeSetSelection(0, 0, 0);
    // The composition adds another character and a run, so the block is still too big and nothing
    // is posted.
    ImeOnComposition(kWindow, u"x", 1, 1, 0);
    EXPECT_TRUE(Taken().empty());
}

TEST(OsImeRuns, OneRunPerClauseAtMost256) {
    std::vector<uint32_t> bounds;
    std::vector<uint8_t>  attributes(300);
    // 300 clauses need 301 bounds, because clause i reaches from bound i to bound i + 1.
    for (uint32_t i = 0; i <= 300; ++i)
        bounds.push_back(i);
    for (uint32_t i = 0; i < 300; ++i)
        attributes[i] = uint8_t(i % 8);
    ImeRun   runs[IME_MAX_RUNS];
    // The 10 is added to every position: clause 255 covers 255 to 256 and becomes 265 to 266. The
    // clauses after it are dropped, as the array is full.
    uint32_t n = ImeBuildRuns(bounds.data(), 300, attributes.data(), 300, 10, runs);
    ASSERT_EQ(n, IME_MAX_RUNS);
    EXPECT_EQ(runs[255].start, 265u);
    EXPECT_EQ(runs[255].end, 266u);
    EXPECT_EQ(runs[5].attribute, 5u);
    EXPECT_EQ(runs[6].attribute, 6u) << "unknown attributes become 6";
    EXPECT_EQ(runs[7].attribute, 6u);

    // The second clause would run from 3 back to 2. Building stops there, so the valid clause from
    // 2 to 5 is not produced either.
    const uint32_t backwards[] = {0, 3, 2, 5};
    EXPECT_EQ(ImeBuildRuns(backwards, 3, attributes.data(), 5, 0, runs), 1u);
    // The second clause ends at 9, past the 5 attributes, so only the first is kept.
    const uint32_t beyond[] = {0, 3, 9};
    EXPECT_EQ(ImeBuildRuns(beyond, 2, attributes.data(), 5, 0, runs), 1u);
}

TEST(OsImeCandidates, PageOfTheList) {
    // For Japanese the page follows from the selection: 18 / 9 = 2 gives start 18, with 23 - 18 =
    // 5 strings left. A size of 16 is first cut to 10, so selection 12 starts at 10. The Chinese
    // case takes the list's own start instead, limited to the total: 9 becomes 5, leaving no
    // strings.
    struct Case {
        uint32_t language, total, listStart, listSize, selection, start, strings;
    } cases[] = {
        {IME_LANG_JAPANESE, 23, 0, 9, 12, 9, 9},
        {IME_LANG_JAPANESE, 23, 0, 9, 18, 18, 5},
        {IME_LANG_JAPANESE, 23, 0, 9, 0, 0, 9},
        {IME_LANG_JAPANESE, 23, 0, 0, 12, 0, 0},  // page size 0: no division, no strings
        {IME_LANG_JAPANESE, 40, 0, 16, 12, 10, 10},  // at most 10 a page
        {IME_LANG_KOREAN, 23, 9, 9, 12, 9, 9},
        {IME_LANG_CHS, 5, 9, 9, 0, 5, 0},  // a page start past the end
    };
    for (const Case& c : cases) {
        uint32_t start, strings;
        ImeCandidatePage(c.language, c.total, c.listStart, c.listSize, c.selection, &start, &strings);
        EXPECT_EQ(start, c.start) << c.language << " " << c.listSize << " " << c.selection;
        EXPECT_EQ(strings, c.strings) << c.language << " " << c.listSize << " " << c.selection;
    }
}

TEST(OsImeCandidates, BlockLayout) {
    std::u16string long_(300, u'x');
    const char16_t* strings[] = {u"\u65E5\u672C", u"ab cd", long_.c_str()};
    uint8_t* block = static_cast<uint8_t*>(ImeBuildCandidateBlock(1, 23, 1, -1, 9, 9, strings, 3));
    ASSERT_NE(block, nullptr);
    // The usable size: at least what was asked, more where the allocator rounds up.
    EXPECT_GE(MemSize(block), IME_CANDIDATE_BLOCK_BYTES);
    // The -1 is stored as all ones. The last word is the size of the strings in bytes, each with
    // its terminator: 262 units make 524 bytes.
    const uint32_t head[8] = {1, 23, 1, 0xFFFFFFFFu, 9, 9, 3, (2 + 1 + 2 + 1 + 255 + 1) * 2};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(Word(block, i), head[i]) << i;
    const uint8_t first[] = {0xE5, 0x65, 0x2C, 0x67, 0, 0, 'a', 0, 'b', 0, 0, 0, 'x', 0};
    EXPECT_EQ(std::memcmp(block + 32, first, sizeof(first)), 0) << "strings end at a blank";
    // The first two strings take 6 units, or 12 bytes, after the 32-byte head; the terminator
    // follows the 255 units kept of the 300.
    EXPECT_EQ(block[32 + 12 + 255 * 2], 0) << "at most 255 characters";
    MemFree(block);
}
