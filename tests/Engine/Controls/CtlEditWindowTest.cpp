// The edit controls in a real window on a private X server: xdotool types
// keys and text through XTEST, SDL's text input reports it, the event and
// frame systems route it; xclip is the other program on the clipboard. The
// input method's compositions are SDL's own text-editing events, pushed into
// its queue as its X11 input-method layer would. Every outside program runs
// under a time limit and every wait for the window is bounded.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "CtlNotifyLog.h"
#include "Engine/Controls/CtlEditInt.h"
#include "support/CtlWindowFixture.h"
#include "support/CtlRig.h"
#include "support/XServer.h"

namespace {

using EwRows = std::vector<std::string>;

// Wide text for a failure message: ASCII as it is, the rest as {XXXX}.
std::string EwShow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        char hex[12];
        std::snprintf(hex, sizeof(hex), c < 128 ? "%c" : "{%04X}", unsigned(c));
        out += hex;
    }
    return out;
}

class CtlEditWindowTest : public CtlWindowFixture {
protected:
    CtlEditWindowTest() : CtlWindowFixture(u"KvEdits", ctl_log::ParentProc) {}
    void SetUp() override {
        ctl_log::Take();
        CtlWindowFixture::SetUp();
        ctl_log::Take();
    }
    void TearDown() override {
        CtlWindowFixture::TearDown();
        ctl_log::Take();
    }
    FrameId Edit(uint32_t code, uint32_t style, float x, float y, float w = 500, float h = 32,
                 FrameProc proc = CtlEditProc) {
        FrameId e = FrameCreate(m_host, style, code, proc, 0, nullptr);
        FrameSetRect(e, {x, y}, {w, h});
        return e;
    }
    static std::u16string Text(FrameId e) {
        std::vector<char16_t> buffer(CtlEditGetTextLength(e) + 1);
        CtlEditGetText(e, uint32_t(buffer.size()), buffer.data());
        return buffer.data();
    }
    // A click at (x, y) from the window's bottom left.
    void Click(float x, float yUp, const char* button = "1", int repeat = 1) {
        MoveTo(x, yUp);
        X({"click", "--repeat", std::to_string(repeat), "--delay", "40", button});
    }
    bool PumpText(FrameId e, const std::u16string& want) {
        return Pump([&] { return Text(e) == want; });
    }
    // The clipboard as another program reads it, while this thread serves it.
    std::string ReadClipboard() {
        auto other = std::async(std::launch::async, [] {
            return RunProgramOutput(Limited({"xclip", "-selection", "clipboard", "-o"}));
        });
        while (other.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            m_rig->Step();
        return other.get();
    }
    // Another program owns the clipboard with this text.
    bool WriteClipboard(const std::string& utf8) {
        if (RunProgram(Limited({"sh", "-c", "printf '%s' \"$1\" | xclip -selection clipboard -i", "sh", utf8})) != 0)
            return false;
        return WaitUntil([&] { return RunProgramOutput(Limited({"xclip", "-selection", "clipboard", "-o"})) == utf8; },
                         10000);
    }
};

// Text beyond ASCII comes in through the clipboard: xdotool's remapped
// keys for it do not reach SDL's text input on the private server.
TEST_F(CtlEditWindowTest, TypedTextCopiesAndPastesThroughTheXClipboard) {
    FrameId one   = Edit(1, 0, 100, 600);
    FrameId multi = Edit(2, CTL_EDIT_STYLE_MULTILINE, 100, 300, 500, 200);
    m_rig->Step();
    Click(150, 615);
    ASSERT_TRUE(Pump([&] { return FrameGetKeyFocus() == one; }));
    X({"type", "--delay", "30", "Hello"});
    ASSERT_TRUE(PumpText(one, u"Hello")) << EwShow(Text(one));
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e, \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    ASSERT_TRUE(WriteClipboard(utf8));
    X({"key", "ctrl+a", "ctrl+v"});
    ASSERT_TRUE(PumpText(one, u"Grüße, Привет")) << EwShow(Text(one));
    // Copied, the edit owns the clipboard: another program reads the text back in UTF-8.
    ASSERT_TRUE(WriteClipboard("x"));
    X({"key", "Home", "shift+End", "ctrl+c", "ctrl+End"});
    ASSERT_TRUE(Pump([&] { return !FrameIsKeyHeld(67); }));
    EXPECT_EQ(ReadClipboard(), utf8);
    // A tab and a line feed: spaces in the one-line edit, the line feed kept in the multi-line one.
    ASSERT_TRUE(WriteClipboard("a\tb\nc"));
    X({"key", "ctrl+a", "ctrl+v"});
    ASSERT_TRUE(PumpText(one, u"a b c")) << EwShow(Text(one));
    Click(150, 450);
    ASSERT_TRUE(Pump([&] { return FrameGetKeyFocus() == multi; }));
    X({"key", "ctrl+v"});
    ASSERT_TRUE(PumpText(multi, u"a b\nc")) << EwShow(Text(multi));
}

TEST_F(CtlEditWindowTest, NumericAndPasswordEdits) {
    FrameId num  = Edit(1, CTL_EDIT_STYLE_NUMERIC, 100, 600);
    FrameId pass = Edit(2, CTL_EDIT_STYLE_PASSWORD, 100, 500);
    m_rig->Step();
    Click(150, 615);
    X({"type", "--delay", "30", "12a3"});
    ASSERT_TRUE(PumpText(num, u"123"));
    ASSERT_TRUE(WriteClipboard("before"));
    Click(150, 515);
    ASSERT_TRUE(Pump([&] { return FrameGetKeyFocus() == pass; }));
    X({"type", "--delay", "30", "secret"});
    ASSERT_TRUE(PumpText(pass, u"secret"));
    X({"key", "ctrl+a", "ctrl+c", "ctrl+x"});
    X({"type", "x"});  // replaces the selection: every key before it was handled
    ASSERT_TRUE(PumpText(pass, u"x"));
    EXPECT_EQ(ReadClipboard(), "before");
}

TEST_F(CtlEditWindowTest, KeysMoveAndSelectAndADoubleClickTakesAWord) {
    FrameId e = Edit(1, 0, 100, 600);
    m_rig->Step();
    Click(150, 615);
    X({"type", "--delay", "30", "hello world"});
    ASSERT_TRUE(PumpText(e, u"hello world"));
    X({"key", "BackSpace", "Home", "Delete", "End", "shift+Left", "shift+Left"});
    X({"type", "X"});
    ASSERT_TRUE(PumpText(e, u"ello woX"));
    X({"key", "ctrl+Left"});
    X({"type", "Y"});
    ASSERT_TRUE(PumpText(e, u"ello YwoX"));
    X({"key", "Home", "ctrl+Right", "shift+End"});
    X({"type", "Z"});
    ASSERT_TRUE(PumpText(e, u"ello Z"));
    // A double click on the first word takes it with its blank.
    Click(108, 615, "1", 2);
    X({"type", "W"});
    ASSERT_TRUE(PumpText(e, u"WZ"));
}

TEST_F(CtlEditWindowTest, AnAutoCompleteEditCompletesAndDownWalksTheList) {
    FrameId e = Edit(1, 0, 100, 400, 300, 28, CtlEditAutoCompleteProc);
    std::vector<char16_t> texts;
    for (const char16_t* n : {u"Alice", u"albert", u"Bob"}) {
        const std::u16string coded = TextEncodeStringParams(8, 7u, n, 0u);
        texts.insert(texts.end(), coded.begin(), coded.end());
        texts.push_back(0);
    }
    CtlEditAutoCompleteSetCandidates(e, &texts);
    m_rig->Step();
    Click(150, 412);
    X({"type", "a"});
    ASSERT_TRUE(PumpText(e, u"Alice"));
    X({"key", "Down"});
    ASSERT_TRUE(PumpText(e, u"Alice"));
    X({"key", "Down"});
    ASSERT_TRUE(PumpText(e, u"albert"));
    X({"key", "Down"});
    ASSERT_TRUE(PumpText(e, u"a"));
}

TEST_F(CtlEditWindowTest, AMultiLineEditScrollsALineAWheelNotchAndAPageAKey) {
    FrameId        multi = Edit(1, CTL_EDIT_STYLE_MULTILINE, 100, 300, 300, 150);
    std::u16string text;
    for (int i = 0; i < 30; ++i)
        text += u"Line " + std::u16string(1, char16_t(u'A' + i % 26)) + u"\n";
    CtlEditSetText(multi, text.c_str());
    m_rig->Step();
    const FrameId bar   = FrameGetChild(multi, 0);
    auto          first = [&] {
        int32_t v = -1;
        FrameSendMsg(bar, 88, 0, reinterpret_cast<uintptr_t>(&v));
        return v;
    };
    ASSERT_EQ(first(), 0);
    Click(150, 440);
    ASSERT_TRUE(Pump([&] { return FrameGetKeyFocus() == multi; }));
    // A line a notch. Each notch is waited for: notches that reach one frame
    // together are one wheel message, which moves a single line.
    for (int32_t line = 1; line <= 3; ++line) {
        X({"click", "5"});
        ASSERT_TRUE(Pump([&] { return first() == line; })) << first();
    }
    X({"click", "4"});
    ASSERT_TRUE(Pump([&] { return first() == 2; })) << first();
    // The click that gave the focus selected everything, the caret at the
    // end: Page Down moves only a caret before the end, so the view stays.
    const int32_t before = first();
    X({"keydown", "Next"});
    ASSERT_TRUE(Pump([&] { return FrameIsKeyHeld(26); }));
    m_rig->Step();
    m_rig->Step();
    EXPECT_EQ(first(), before);
    X({"keyup", "Next"});
    ASSERT_TRUE(Pump([&] { return !FrameIsKeyHeld(26); }));
    // A click in the focused edit puts the caret on the top shown line:
    // Page Down takes caret and view to the first hidden line; Page Up keeps
    // the top line in view as its last, so the lines being of one height it
    // comes back to one line below the start.
    Click(150, 440);
    X({"key", "Next"});
    ASSERT_TRUE(Pump([&] { return first() > before + 1; })) << first();
    X({"key", "Prior"});
    ASSERT_TRUE(Pump([&] { return first() == before + 1; })) << first();
}

// SDL's text-editing and text-input events, as its input-method layer sends
// them from the X input method, into the window's own queue (0: the newest
// window, the device's).
void EwPushEditing(const char* utf8, int32_t start, int32_t length) {
    SDL_Event e{};
    e.type          = SDL_TEXTEDITING;
    e.edit.windowID = 0;
    SDL_strlcpy(e.edit.text, utf8, sizeof(e.edit.text));
    e.edit.start  = start;
    e.edit.length = length;
    SDL_PushEvent(&e);
}
void EwPushText(const char* utf8) {
    SDL_Event e{};
    e.type          = SDL_TEXTINPUT;
    e.text.windowID = 0;
    SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
    SDL_PushEvent(&e);
}

TEST_F(CtlEditWindowTest, SdlCompositionsComposeAndCommitKoreanAndJapanese) {
    FrameId e = Edit(1, CTL_EDIT_STYLE_ENABLE_IME, 100, 600);
    m_rig->Step();
    Click(150, 615);
    ASSERT_TRUE(Pump([&] { return FrameGetKeyFocus() == e; }));
    ctl_log::Take();
    // Korean: the syllable grows, then the result commits it.
    EwPushEditing("\xED\x95\x9C", 1, 0);  // 한
    ASSERT_TRUE(PumpText(e, u"\uD55C")) << EwShow(Text(e));
    EwPushEditing("\xED\x95\x9C\xEA\xB8", 2, 0);  // a split sequence: read as far as it is whole
    EwPushEditing("\xED\x95\x9C\xEA\xB8\x80", 2, 0);  // 한글
    ASSERT_TRUE(PumpText(e, u"\uD55C\uAE00")) << EwShow(Text(e));
    EwPushText("\xED\x95\x9C\xEA\xB8\x80");
    EwPushEditing("", 0, 0);
    for (int i = 0; i < 10; ++i)
        m_rig->Step();
    EXPECT_EQ(Text(e), u"\uD55C\uAE00") << EwShow(Text(e));  // committed once, not typed again
    // Japanese after it: kana with the clause being converted, then kanji committed.
    EwPushEditing("\xE3\x81\x8B\xE3\x81\xAA", 0, 2);  // かな, all selected
    ASSERT_TRUE(PumpText(e, u"\uD55C\uAE00\u304B\u306A")) << EwShow(Text(e));
    EwPushEditing("\xE4\xBB\xAE\xE5\x90\x8D", 0, 2);  // 仮名
    ASSERT_TRUE(PumpText(e, u"\uD55C\uAE00\u4EEE\u540D")) << EwShow(Text(e));
    EwPushText("\xE4\xBB\xAE\xE5\x90\x8D");
    // Typed after the commit: the composition is over and the caret at its end.
    X({"type", "x"});
    ASSERT_TRUE(PumpText(e, u"\uD55C\uAE00\u4EEE\u540Dx")) << EwShow(Text(e));
    // Notification 7 for every update the edit took.
    const EwRows notes = ctl_log::Take();
    EXPECT_GE(std::count(notes.begin(), notes.end(), "1:7"), 6) << notes.size();
}

}  // namespace
