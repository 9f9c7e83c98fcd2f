// The edit control on llvmpipe with the content set's fonts (CtlRig): the
// style filters and the limit, the editing keys, focus, the hint, the
// input-method records (compositions, selections, candidate and reading
// windows) with the mends for lying records, and what the parent hears.
// Caret and selection are read back by typing a marker: a typed character
// replaces the selection and lands at the caret.
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "Base/Os/OsIme.h"
#include "Base/Rtl/Mem.h"
#include "CtlNotifyLog.h"
#include "Engine/Controls/CtlEditInt.h"
#include "support/CtlRig.h"

namespace {

using EdRows = std::vector<std::string>;

std::vector<std::string> g_edIme;
void EdImeTap(uint32_t op, uint32_t a, uint32_t b) {
    g_edIme.push_back(std::to_string(op) + (a || b ? ":" + std::to_string(a) + ":" + std::to_string(b) : ""));
}

// The fills the edit asks for in a drawing: kind -> rects, with their layers.
struct EdFill {
    uint32_t  kind, layer;
    FrameRect rect;
};
std::vector<EdFill> g_edFills;
std::u16string      g_edShown;  // the text of the last drawing (message 94)
int32_t EdFillTapProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_ADD_FILL) {
        const auto& f = *reinterpret_cast<const FrameMsgAddFill*>(w);
        g_edFills.push_back({f.kind, f.layer, f.rect});
    }
    if (hdr->msgId == 94) {
        const auto& r = *reinterpret_cast<const FrameTextMsgRecord*>(w);
        g_edShown.assign(r.text, r.length < 0 ? std::char_traits<char16_t>::length(r.text) : size_t(r.length));
    }
    return FrameDefProc(hdr, w, l);
}

class CtlEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_rig.Ready());
        ctl_log::Take();
        g_edIme.clear();
        g_edFills.clear();
        CtlEditSetImeTap(EdImeTap);
        m_host = FrameCreate(0, 0, 100, ctl_log::ParentProc, 0, nullptr);
        FrameSetRect(m_host, {0, 0}, {1280, 720});
    }
    void TearDown() override {
        CtlEditSetImeTap(nullptr);
        if (FrameIsValid(m_host))
            FrameDestroy(m_host);
        m_rig.Step();
        ctl_log::Take();
    }
    FrameId Edit(uint32_t style, float w = 300, float h = 28, uint32_t code = 1) {
        FrameId e = FrameCreate(m_host, style, code, CtlEditProc, 0, nullptr);
        FrameSetRect(e, {100, 300}, {w, h});
        return e;
    }
    static std::u16string Text(FrameId e) {
        char16_t buffer[4096];
        CtlEditGetText(e, 4096, buffer);
        return buffer;
    }
    static void Key(FrameId e, uint32_t code, uint32_t mods = 0) {
        uint32_t rec[3] = {code, 0, mods};
        FrameMsgSend(FrameLookup(e), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(rec), 0);
    }
    static void Type(FrameId e, std::u16string_view text) {
        for (char16_t c : text) {
            uint32_t rec[3] = {c, 0, 0};
            FrameMsgSend(FrameLookup(e), FRAME_MSG_CHAR, reinterpret_cast<uintptr_t>(rec), 0);
        }
    }
    // The text with "|" typed at the caret (replacing any selection); undone after.
    static std::u16string Caret(FrameId e) {
        const std::u16string before = Text(e);
        Type(e, u"|");
        const std::u16string with = Text(e);
        CtlEditSetText(e, before.c_str());
        return with;
    }
    static void ImeState(FrameId e, uint32_t value, uint32_t active) {
        uint32_t rec[2] = {value, active};
        FrameMsgSend(FrameLookup(e), FRAME_MSG_IME_STATE, reinterpret_cast<uintptr_t>(rec), 0);
    }
    static void Compose(FrameId e, std::u16string_view text, uint32_t caret, uint32_t anchor, bool composing,
                        const std::vector<CtlEditImeClause>& clauses, bool ownTarget = false) {
        FrameImeComposition c{};
        c.state[0] = caret;
        c.state[1] = anchor;
        c.state[3] = composing;
        c.state[4] = ownTarget;
        c.text       = text.data();
        c.textLength = uint32_t(text.size());
        c.attributes = clauses.empty() ? nullptr : reinterpret_cast<const uint8_t*>(clauses.data());
        c.attributeCount = uint32_t(clauses.size());
        FrameMsgSend(FrameLookup(e), FRAME_MSG_IME_COMPOSITION, reinterpret_cast<uintptr_t>(&c), 0);
    }
    std::vector<EdFill> Fills(FrameId e) {
        g_edFills.clear();
        FrameContentClear(e);
        m_rig.Step();
        return g_edFills;
    }

    CtlRig  m_rig;
    FrameId m_host = 0;
};

// ---- Filters, normalisation and the limit ----------------------------------------------

TEST_F(CtlEditTest, SetTextFiltersByStyle) {
    struct Row {
        uint32_t        style;
        const char16_t* in;
        const char16_t* out;
        uint32_t        length;
    };
    const Row rows[] = {
        {CTL_EDIT_STYLE_NUMERIC, u"12a3", u"123", 3},
        {CTL_EDIT_STYLE_ALPHA, u"a1b\u4E2D-", u"ab\u4E2D", 3},
        {CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC, u"a-1 \u00DF", u"a1\u00DF", 3},
        {CTL_EDIT_STYLE_UPPERCASE, u"abC\u00E9", u"ABC\u00E9", 4},
        {CTL_EDIT_STYLE_LOWERCASE, u"AbC", u"abc", 3},
        {CTL_EDIT_STYLE_CAPITALIZE, u"hELLO wORLD", u"Hello World", 11},
        {CTL_EDIT_STYLE_NO_WHITESPACE, u"a b\tc", u"abc", 3},
        {0, u"a\tb\nc\x7F", u"a b c ", 6},
        {CTL_EDIT_STYLE_MULTILINE, u"a\tb\nc", u"a b\nc", 5},
        {CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_NO_NEWLINE, u"a\tb\nc", u"a bc", 4},
        // No leading space, never two in a row; one trailing space is typed but not read back.
        {CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA, u" ab  cd ", u"ab cd", 5},
    };
    for (const Row& r : rows) {
        FrameId e = Edit(r.style);
        CtlEditSetText(e, r.in);
        EXPECT_EQ(Text(e), r.out) << std::hex << r.style;
        EXPECT_EQ(CtlEditGetTextLength(e), r.length) << std::hex << r.style;
        FrameDestroy(e);
    }
    EXPECT_EQ(ctl_log::Take(), EdRows{});  // set text tells no one
}

TEST_F(CtlEditTest, TypedCharactersAreFilteredAroundTheCaret) {
    FrameId cap = Edit(CTL_EDIT_STYLE_CAPITALIZE);
    FrameSetKeyFocus(cap);
    Type(cap, u"hELLO wORLD");
    EXPECT_EQ(Text(cap), u"Hello World");
    FrameId multi = Edit(CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA, 300, 28, 2);
    Type(multi, u" ab  c");
    EXPECT_EQ(Text(multi), u"ab c");
    Key(multi, 29);  // Left: before "c", a space before a space is refused
    Key(multi, 29);
    Type(multi, u" ");
    EXPECT_EQ(Text(multi), u"ab c");
    CtlEditSetText(multi, u"ab ");
    EXPECT_EQ(Text(multi), u"ab");
    EXPECT_EQ(CtlEditGetTextLength(multi), 2u);
}

TEST_F(CtlEditTest, ALimitOfNAdmitsNMinusOneAndCutsAtOnce) {
    FrameId e = Edit(0);
    CtlEditSetMaxChars(e, 10);
    Type(e, u"abcdefghijkl");
    EXPECT_EQ(Text(e), u"abcdefghi");
    CtlEditSetText(e, u"0123456789");
    EXPECT_EQ(Text(e), u"012345678");
    CtlEditSetSelection(e, 9, 2);
    CtlEditSetMaxChars(e, 5);  // caret and anchor clamped to the new end
    EXPECT_EQ(Text(e), u"0123");
    EXPECT_EQ(Caret(e), u"01|");
    // A surrogate pair is never cut in half.
    CtlEditSetMaxChars(e, 4);
    CtlEditSetText(e, u"ab\U0001F600");
    EXPECT_EQ(Text(e), u"ab");
    CtlEditSetMaxChars(e, 5);
    CtlEditSetText(e, u"ab\U0001F600c");
    EXPECT_EQ(Text(e), u"ab\U0001F600");
}

// ---- Keys ---------------------------------------------------------------------------------

TEST_F(CtlEditTest, EditingKeysMoveSelectAndNotify) {
    FrameId e = Edit(0);
    CtlEditSetText(e, u"one two  three");
    struct Row {
        std::vector<std::pair<uint32_t, uint32_t>> keys;
        const char16_t*                            result;
    };
    const Row rows[] = {
        {{{24, 0}}, u"|one two  three"},                  // Home
        {{{24, 0}, {23, 4}}, u"|"},                       // Home, Shift+End selects all
        {{{29, 2}}, u"one two  |three"},                  // Ctrl+Left from the end
        {{{29, 2}, {29, 2}}, u"one |two  three"},         // ... twice: back over the blanks to "two"
        {{{24, 0}, {30, 2}}, u"one |two  three"},         // Ctrl+Right
        {{{24, 0}, {30, 2}, {30, 2}}, u"one two  |three"},
        {{{29, 4}, {29, 4}, {29, 0}}, u"one two  thr|ee"},  // Shift+Left twice, Left collapses to start
        {{{24, 0}, {30, 4}, {30, 0}}, u"o|ne two  three"},  // Shift+Right, Right collapses to end
        {{{65, 2}}, u"|"},                                // Ctrl+A
        {{{65, 1}}, u"one two  three|"},                  // Alt+A does nothing
        {{{24, 1}}, u"one two  three|"},                  // Alt+Home does nothing
    };
    for (const Row& r : rows) {
        CtlEditSetText(e, u"one two  three");
        for (auto [code, mods] : r.keys)
            Key(e, code, mods);
        EXPECT_EQ(Caret(e), r.result) << r.keys.size();
    }
    ctl_log::Take();
    CtlEditSetText(e, u"ab");
    Key(e, 24);
    Key(e, 18);  // Backspace at 0: nothing deleted, still notified
    Key(e, 19);  // Delete
    Key(e, 23);
    Key(e, 19);  // Delete at the end: nothing, notified
    Key(e, 20);
    Key(e, 105);
    Key(e, 9);
    Key(e, 22);
    Key(e, 18, 1);  // Alt+Backspace: ignored
    EXPECT_EQ(Text(e), u"b");
    EXPECT_EQ(ctl_log::Take(), (EdRows{"1:7", "1:7", "1:7", "1:10", "1:10", "1:11", "1:12"}));
}

TEST_F(CtlEditTest, SurrogatePairsMoveAndDeleteAsOneCharacter) {
    FrameId e = Edit(0);
    CtlEditSetText(e, u"a\U0001F600b");
    Key(e, 29);
    Key(e, 29);
    EXPECT_EQ(Caret(e), u"a|\U0001F600b");
    Key(e, 24);
    Key(e, 30);
    Key(e, 30);  // over the pair at once
    Key(e, 18);
    EXPECT_EQ(Text(e), u"ab");
    CtlEditSetText(e, u"\U0001F600\U0001F600");
    Key(e, 24);
    Key(e, 19);
    EXPECT_EQ(Text(e), u"\U0001F600");
}

TEST_F(CtlEditTest, ReadOnlyRefusesEditsButKeepsMoves) {
    FrameId e = Edit(0);
    CtlEditSetText(e, u"abc");
    FrameSendMsg90(e, 1);
    int32_t ro = 0;
    FrameSendMsg(e, 85, 0, reinterpret_cast<uintptr_t>(&ro));
    EXPECT_EQ(ro, 1);
    Type(e, u"x");
    Key(e, 18);
    Key(e, 24);
    EXPECT_EQ(Text(e), u"abc");
    EXPECT_EQ(ctl_log::Take(), EdRows{});
}

// ---- Focus, hint and drawing -------------------------------------------------------------

TEST_F(CtlEditTest, FocusSelectsAllAndLosingItCollapses) {
    FrameId a = Edit(0), b = Edit(CTL_EDIT_STYLE_KEEP_SELECTION, 300, 28, 2);
    CtlEditSetText(a, u"hello");
    CtlEditSetText(b, u"world");
    Key(a, 24);
    FrameSetKeyFocus(a);
    EXPECT_EQ(CtlEditGetActive(), a);
    Key(b, 24);
    FrameSetKeyFocus(b);  // a collapses to its caret (the end), b keeps its caret at 0
    EXPECT_EQ(CtlEditGetActive(), b);
    EXPECT_EQ(Caret(a), u"hello|");
    EXPECT_EQ(Caret(b), u"|world");
    EXPECT_EQ(ctl_log::Take(), (EdRows{"1:8", "1:9", "2:8", "1:7", "2:7"}));
}

TEST_F(CtlEditTest, TheHintShowsSelectedWithTheCaretAtItsStart) {
    FrameId e = Edit(CTL_EDIT_STYLE_PASSWORD);
    FrameSubclass(e, EdFillTapProc, 0);
    FrameSendMsg91(e, uintptr_t(TextEncodeString(100320)));
    m_rig.Step();
    FrameSetKeyFocus(e);
    std::vector<EdFill> fills = Fills(e);
    bool selection = false, caretAtStart = false;
    for (const EdFill& f : fills) {
        if (f.kind == 13 && f.layer == 8 && f.rect.left <= 0.5f && f.rect.right > 20)
            selection = true;
        if (f.kind == 1 && f.rect.left < 2)
            caretAtStart = true;
    }
    EXPECT_TRUE(selection);
    EXPECT_TRUE(caretAtStart);
    EXPECT_FALSE(g_edShown.empty());  // the hint in clear, also under PASSWORD
    EXPECT_NE(g_edShown, std::u16string(g_edShown.size(), u'*'));
    // Typing drops the hint; the password shows stars and reads back the real text.
    Type(e, u"pw");
    EXPECT_EQ(Text(e), u"pw");
    fills = Fills(e);
    EXPECT_EQ(g_edShown, u"**");
    for (const EdFill& f : fills) {
        EXPECT_NE(f.kind, 13u);
    }
}

TEST_F(CtlEditTest, TheOneLineTextScrollsInStepsOf80) {
    FrameId e = Edit(0, 200);
    FrameSubclass(e, EdFillTapProc, 0);
    std::u16string text(60, u'm');
    CtlEditSetText(e, text.c_str());
    FrameSetKeyFocus(e);
    Key(e, 23);
    std::vector<EdFill> fills = Fills(e);
    float caret = -1;
    for (const EdFill& f : fills)
        if (f.kind == 1)
            caret = (f.rect.left + f.rect.right) / 2;
    EXPECT_GT(caret, 0);
    EXPECT_LE(caret, 192.0f);  // within the content width (200 less the insets)
    Key(e, 24);
    fills = Fills(e);
    for (const EdFill& f : fills) {
        if (f.kind == 1) {
            EXPECT_LT(f.rect.right, 4.0f);
        }
    }
}

// ---- Input method ---------------------------------------------------------------------

TEST_F(CtlEditTest, FocusSwitchesTheImeOnAndLosingItTearsItDown) {
    FrameId e = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    FrameId other = Edit(0, 300, 28, 2);
    FrameSetKeyFocus(e);
    EXPECT_EQ(g_edIme, std::vector<std::string>{"1"});
    ImeState(e, 1, 5);
    Compose(e, u"\uD55C", 0, 1, true, {{0, 1, 0}});
    g_edIme.clear();
    ctl_log::Take();
    FrameSetKeyFocus(other);
    EXPECT_EQ(g_edIme, (std::vector<std::string>{"5", "2", "0"}));
    EXPECT_EQ(ctl_log::Take(), (EdRows{"1:7", "1:9", "2:8"}));
}

TEST_F(CtlEditTest, CompositionsReplaceTheTextAndLyingRecordsAreClamped) {
    FrameId e = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    FrameSubclass(e, EdFillTapProc, 0);
    FrameSetKeyFocus(e);
    // The text input here answers "on" with its open state unknown (0): the
    // edit still takes the compositions of the input method it switched on.
    m_rig.Step();
    ctl_log::Take();
    Compose(e, u"\u304B", 0, 1, true, {{0, 1, 1}});
    EXPECT_EQ(Text(e), u"\u304B");
    FrameId off = Edit(0, 300, 28, 2);  // never switched the input method on
    Compose(off, u"\u304B", 0, 1, true, {{0, 1, 1}});
    EXPECT_EQ(Text(off), u"");
    ImeState(e, 1, 5);
    // Japanese: a target clause converted, then committed.
    Compose(e, u"\u304B\u306A", 0, 2, true, {{0, 1, 1}, {1, 2, 0}});
    EXPECT_EQ(Text(e), u"\u304B\u306A");
    std::map<uint32_t, uint32_t> kinds;
    for (const EdFill& f : Fills(e))
        ++kinds[f.kind];
    EXPECT_EQ(kinds[6], 1u);   // clause attribute 1
    EXPECT_EQ(kinds[5], 1u);   // clause attribute 0
    EXPECT_EQ(kinds[12], 1u);  // the IME indicator
    Compose(e, u"\u4EEE\u540D", 2, 2, false, {});
    EXPECT_EQ(Caret(e), u"\u4EEE\u540D|");
    // Lying records: indices beyond the text, an attribute above 6, a clause past the end.
    Compose(e, u"\uAC00", 7, 99, true, {{0, 50, 9}, {40, 41, 2}});
    std::vector<EdFill> fills = Fills(e);
    uint32_t            other = 0;
    for (const EdFill& f : fills)
        if (f.kind == 11)
            ++other;  // attribute 9 drawn as 6
    EXPECT_EQ(other, 1u);
    uint32_t sel[3] = {50, 60, 70};
    FrameMsgSend(FrameLookup(e), FRAME_MSG_IME_SELECTION, reinterpret_cast<uintptr_t>(sel), 0);
    Compose(e, u"\uAC00", 1, 1, false, {});
    // Each update, and the marker typed by Caret().
    EXPECT_EQ(ctl_log::Take(), (EdRows{"1:7", "1:7", "1:7", "1:7", "1:7", "1:7"}));
}

TEST_F(CtlEditTest, DestroyingTheActiveEditClearsIt) {
    FrameId e = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    FrameSetKeyFocus(e);
    EXPECT_EQ(CtlEditGetActive(), e);
    FrameDestroy(e);
    EXPECT_EQ(CtlEditGetActive(), 0u);
}

struct EdCandRecord {
    uint32_t       header[8];
    const uint8_t* data;
};

class CtlEditCandTest : public CtlEditTest {
protected:
    // A block from the input-method layer's builder, handed over as the frame system does.
    void Candidates(FrameId e, uint32_t msg, uint32_t vertical, uint32_t total, uint32_t label, int32_t selected,
                    uint32_t pageStart, uint32_t pageSize, uint32_t strings) {
        static const char16_t* const kStrings[] = {u"\u65E5", u"\u706B", u"\u6C34", u"\u6728", u"\u91D1",
                                                  u"\u571F", u"\u6708", u"\u5C71", u"\u5DDD", u"\u7530"};
        void*        block = ImeBuildCandidateBlock(vertical, total, label, selected, pageStart, pageSize, kStrings,
                                                    strings);
        EdCandRecord rec;
        std::memcpy(rec.header, block, 32);
        rec.data = static_cast<const uint8_t*>(block) + 32;
        m_lie(rec);
        FrameMsgSend(FrameLookup(e), msg, reinterpret_cast<uintptr_t>(&rec), 0);
        MemFree(block);
    }
    std::function<void(EdCandRecord&)> m_lie = [](EdCandRecord&) {};
};

TEST_F(CtlEditCandTest, TenCandidatesAreNumberedOneToNineAndZero) {
    FrameId e = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    FrameSetKeyFocus(e);
    Candidates(e, FRAME_MSG_IME_CANDIDATE_OPEN, 0, 30, 1, 0, 0, 10, 10);
    const FrameId cand = FrameGetChild(e, 1);
    ASSERT_TRUE(cand);
    for (uint32_t i = 0; i < 10; ++i) {
        CtlTextSelectableNumber n{};
        FrameSendMsg(FrameGetChild(cand, 2 + i), 87, 0, reinterpret_cast<uintptr_t>(&n));
        EXPECT_EQ(n.number, int32_t(i == 9 ? 0 : i + 1));
    }
    std::u16string page;
    CtlTextGetDecodedText(FrameGetChild(cand, 14), &page);
    EXPECT_EQ(page, u"1/30");
    // Without a selection: no buttons, the page text of pages.
    Candidates(e, FRAME_MSG_IME_CANDIDATE_CHANGE, 0, 30, 1, -1, 0, 10, 10);
    CtlTextGetDecodedText(FrameGetChild(cand, 14), &page);
    EXPECT_EQ(page, u"1/3");
    EXPECT_FALSE(FrameIsShown(FrameGetChild(cand, 0)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(cand, 13)));
    // A click on candidate 3 chooses pageStart + 2 and closes the list.
    Candidates(e, FRAME_MSG_IME_CANDIDATE_CHANGE, 0, 30, 1, 0, 10, 10, 10);
    g_edIme.clear();
    FrameNotifyParent(FrameGetChild(cand, 4), 9, 0, 0);
    EXPECT_EQ(g_edIme, (std::vector<std::string>{"3:0:12", "2"}));
    FrameMsgSend(FrameLookup(e), FRAME_MSG_IME_CANDIDATE_CLOSE, 0, 0);
    EXPECT_FALSE(FrameGetChild(e, 1));
}

TEST_F(CtlEditCandTest, LyingCandidateRecordsAreReadWithinTheirLimits) {
    FrameId e = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    FrameSetKeyFocus(e);
    struct Lie {
        uint32_t word, value;
    };
    // Page sizes above 10, a page size of 0, counts of bytes and strings beyond the record.
    for (Lie lie : {Lie{5, 200}, Lie{6, 0xFFFFFFFF}, Lie{5, 0}, Lie{7, 4}, Lie{6, 10}, Lie{4, 0xFFFFFFF0}}) {
        m_lie = [lie](EdCandRecord& r) { r.header[lie.word] = lie.value; };
        Candidates(e, FRAME_MSG_IME_CANDIDATE_OPEN, 0, 30, 1, -1, 0, 10, 3);
        m_rig.Step();
        ASSERT_TRUE(FrameGetChild(e, 1));
    }
    m_lie = [](EdCandRecord& r) { r.header[5] = 0; };
    Candidates(e, FRAME_MSG_IME_CANDIDATE_CHANGE, 0, 30, 1, -1, 0, 10, 3);
    std::u16string page = u"x";
    CtlTextGetDecodedText(FrameGetChild(FrameGetChild(e, 1), 14), &page);
    EXPECT_EQ(page, u"");
    m_lie = [](EdCandRecord& r) { r.header[7] = 2; };  // one string's bytes, no terminator
    Candidates(e, FRAME_MSG_IME_CANDIDATE_CHANGE, 0, 30, 1, -1, 0, 10, 3);
    std::u16string first;
    CtlTextSelectableGetText(FrameGetChild(FrameGetChild(e, 1), 2), &first);
    EXPECT_EQ(first, u"\u65E5");
    CtlTextSelectableGetText(FrameGetChild(FrameGetChild(e, 1), 3), &first);
    EXPECT_EQ(first, u"");
}

TEST_F(CtlEditTest, AReadingOf25StringsShows20AndOneStringMeasuresFourLines) {
    FrameId        e = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    std::u16string bytes16;
    for (int i = 0; i < 25; ++i) {
        bytes16 += char16_t(u'a' + i);
        bytes16 += u'\0';
    }
    struct {
        uint32_t       header[4];
        const uint8_t* text;
    } rec{{0, 25, 0, uint32_t(bytes16.size() * 2)}, reinterpret_cast<const uint8_t*>(bytes16.data())};
    FrameMsgSend(FrameLookup(e), FRAME_MSG_IME_READING, reinterpret_cast<uintptr_t>(&rec), 0);
    const FrameId reading = FrameGetChild(e, 2);
    ASSERT_TRUE(reading);
    const float     lh   = FrameGetFontHeight(reading);
    const FrameSize many = FrameMeasure(reading, {1000, 1000});
    EXPECT_NEAR(many.height, 20 * lh + 2 * 19 + 4, 0.5f);  // and the insets
    rec.header[1] = 1;
    FrameMsgSend(FrameLookup(e), FRAME_MSG_IME_READING, reinterpret_cast<uintptr_t>(&rec), 0);
    EXPECT_NEAR(FrameMeasure(reading, {1000, 1000}).height, 4 * lh + 4, 0.5f);
    rec.header[3] = 1000000;  // counts beyond the record's bytes
    rec.header[1] = 3;
    rec.header[3] = 3;
    FrameMsgSend(FrameLookup(e), FRAME_MSG_IME_READING, reinterpret_cast<uintptr_t>(&rec), 0);
    m_rig.Step();
    FrameMsgSend(FrameLookup(e), FRAME_MSG_IME_READING_CLOSE, 0, 0);
    EXPECT_FALSE(FrameGetChild(e, 2));
}

TEST_F(CtlEditTest, AParentThatDestroysTheEditInANotificationIsSafe) {
    static FrameId s_victim;
    s_victim = Edit(0);
    FrameSubclass(m_host, [](const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) -> int32_t {
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && FrameIsValid(s_victim))
            FrameDestroy(s_victim);
        return FrameDefProc(hdr, w, l);
    }, 0);
    Key(s_victim, 20);
    EXPECT_FALSE(FrameIsValid(s_victim));
    s_victim = Edit(0);
    Type(s_victim, u"a");
    EXPECT_FALSE(FrameIsValid(s_victim));
    s_victim = Edit(0);
    FrameSetKeyFocus(s_victim);
    EXPECT_FALSE(FrameIsValid(s_victim));
}

}  // namespace
