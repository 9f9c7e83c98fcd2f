// A dialog window on a 144-DPI X server: its size, fonts and mouse positions
// scale by one and a half, and what reaches the screen (read back from the
// server's frame buffer) matches a stored picture within a tolerance.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/LxWindow.h"
#include "Base/Os/OsMutex.h"
#include "Base/Os/OsQuit.h"
#include "Base/Os/Wnd.h"
#include "support/WndPump.h"
#include "support/XServer.h"
#include "support/SourceTree.h"
#include "support/ThreadSleeps.h"

namespace {

struct TestDialog : WndDialog {
    uint32_t            title = 0, body = 0;
    int                 paints = 0;
    int32_t             paintWidth = 0;
    std::u16string      rest;
    std::vector<std::u16string> wrapped;
    std::vector<OsMsg>  messages;

    void Message(const OsMsg& msg) override { messages.push_back(msg); }
    void Paint(uint8_t* pixels, int32_t width, int32_t height) override {
        ++paints;
        paintWidth = width;
        // A dark band behind the title.
        for (int32_t y = 0; y < height && y < 90; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* p = pixels + (y * width + x) * 3;
                p[0] = 0x60, p[1] = 0x30, p[2] = 0x20;
            }
        WndDrawText(this, title, 0xFFFFFFFF, {0, 0, 400, 60}, WND_TEXT_CENTER | WND_TEXT_VCENTER,
                    u"Kestrovane", nullptr);
        const char16_t* next = nullptr;
        WndDrawText(this, body, 0xFF000000, {20, 80, 380, 120}, 0, u"First line\nSecond line", &next);
        rest = next ? next : u"";
        // Wrapped lines break at blanks; each call returns where the next begins.
        wrapped.clear();
        const char16_t* text = u"Words that wrap at the edge of the box";
        for (int32_t top = 120; *text && top < 300; top += 20) {
            const char16_t* from = text;
            WndDrawText(this, body, 0xFF0000C0, {20, top, 150, top + 20}, WND_TEXT_WRAP, text, &text);
            wrapped.push_back(std::u16string(from, text));
        }
        WndDrawText(this, body, 0xFF008000, {20, 260, 380, 290}, WND_TEXT_RIGHT | WND_TEXT_BASELINE,
                    u"Right, on the baseline", nullptr);
    }
};

std::string ReferencePath() {
    return (SourceTreePath("tests/Base/Os") / "../../data/Base/Os/WndDialog144.rgb.gz")
        .string();
}

}  // namespace

TEST(WndWindow, DialogAt144Dpi) {
    char tmpl[] = "/tmp/kv-fb-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    TestXServer x;
    ASSERT_TRUE(x.Start(144, tmpl));
    EXPECT_FLOAT_EQ(WndGetDpiScale(), 1.5f);

    TestDialog dlg;
    WndCreate(&dlg, u"Kestrovane dialog", 400, 300, true);
    dlg.title        = WndAddFont(&dlg, -16, true, false);
    dlg.body         = WndAddFont(&dlg, -12, false, false);
    OsWindow window  = WndGetCurrent();
    ASSERT_NE(window, 0u);
    int32_t cw = 0, ch = 0;
    ASSERT_TRUE(LxWindowGetClientSize(window, &cw, &ch));
    EXPECT_EQ(cw, 600);
    EXPECT_EQ(ch, 450);
    WndRedraw(&dlg);
    ASSERT_TRUE(PumpDialogsUntil([&] { return dlg.paints > 0; }, "the dialog's paint"));
    EXPECT_EQ(dlg.paintWidth, 600);
    EXPECT_EQ(dlg.rest, u"Second line");
    ASSERT_GE(dlg.wrapped.size(), 2u);
    std::u16string joined;
    for (const std::u16string& line : dlg.wrapped) {
        EXPECT_EQ(line.back() == u' ', &line != &dlg.wrapped.back());  // cut at blanks
        joined += line;
    }
    EXPECT_EQ(joined, u"Words that wrap at the edge of the box");
    EXPECT_EQ(WndGetFontHeight(&dlg, dlg.title), 16);

    // Mouse positions reach the owner in base units.
    int32_t wx, wy, ww, wh;
    LxWindowGetRect(window, &wx, &wy, &ww, &wh);
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(wx + 300), std::to_string(wy + 150)}), 0);
    EXPECT_TRUE(PumpDialogsUntil(
        [&] {
            for (const OsMsg& m : dlg.messages)
                if (m.type == OS_MSG_MOUSE_MOVE && m.x == 200 && m.y == 100)
                    return true;
            return false;
        },
        "the move at (200, 100)"));

    const int painted = dlg.paints;
    WndRedraw(&dlg);
    ASSERT_TRUE(PumpDialogsUntil([&] { return dlg.paints > painted; }, "the dialog's repaint"));
    constexpr size_t BYTES = 600u * 450 * 3;
    if (std::getenv("KV_WRITE_REFERENCE")) {
        const std::vector<uint8_t> shot = FrameBufferRect(tmpl, wx, wy, 600, 450);
        ASSERT_EQ(shot.size(), BYTES);
        gzFile out = gzopen(ReferencePath().c_str(), "wb9");
        gzwrite(out, shot.data(), unsigned(shot.size()));
        gzclose(out);
    }
    std::vector<uint8_t> ref(BYTES);
    gzFile               in = gzopen(ReferencePath().c_str(), "rb");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(gzread(in, ref.data(), unsigned(ref.size())), int(ref.size()));
    gzclose(in);
    // Glyph edges may move by a shade between font renderer versions; the
    // layout may not. The X server shows the paint in its own time: the
    // frame buffer is read until it does (a wrong layout never does).
    size_t far  = BYTES;
    auto   like = [&] {
        const std::vector<uint8_t> shot = FrameBufferRect(tmpl, wx, wy, 600, 450);
        if (shot.size() != BYTES)
            return false;
        far = 0;
        for (size_t i = 0; i < shot.size(); ++i)
            far += std::abs(int(shot[i]) - int(ref[i])) > 64;
        return far < BYTES / 200;
    };
    EXPECT_TRUE(PumpDialogsUntil(like, "the painted dialog in the frame buffer")) << far << " bytes far";

    // A DPI change recreates the fonts and resizes the window.
    LxWindowSend(window, WM_DPICHANGED, MakeLParam(96, 96), 0);
    ASSERT_TRUE(LxWindowGetClientSize(window, &cw, &ch));
    EXPECT_EQ(cw, 400);
    EXPECT_EQ(ch, 300);

    WndDestroy(&dlg);
    EXPECT_EQ(WndPumpMessages(false), 0);
    std::filesystem::remove_all(tmpl);
}

// A dialog waiting for the player also wakes for a quit request (SIGTERM),
// which no window message announces.
TEST(WndWindow, WaitEndsOnAQuitRequest) {
    char tmpl[] = "/tmp/kv-fb-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    TestXServer x;
    ASSERT_TRUE(x.Start(96, tmpl));
    TestDialog dlg;
    WndCreate(&dlg, u"Kestrovane dialog", 400, 300, true);
    dlg.title = WndAddFont(&dlg, -16, true, false);
    dlg.body  = WndAddFont(&dlg, -12, false, false);
    // Shown first, so that the wait the request ends has nothing of the
    // window's start before it.
    ASSERT_TRUE(PumpDialogsUntil([&] { return WndShownPaints(&dlg) > 0; }, "the dialog shown"));
    OsQuitSignalInstall();
    // The request comes once this thread sleeps in the pump's wait (its only
    // timed sleep), so that the request is what ends the wait.
    const pid_t       waiter = gettid();
    std::atomic<bool> waited{false};
    std::thread       signal([&] {
        waited = bool(WaitForThreadSleepingIn(getpid(), waiter, THREAD_TIMED_SLEEPS));
        raise(SIGTERM);
    });
    while (!OsQuitSignalTake())
        ASSERT_EQ(WndPumpMessages(true), 1);
    signal.join();
    EXPECT_TRUE(waited) << "the pump never waited";
    WndDestroy(&dlg);
    std::filesystem::remove_all(tmpl);
}

// A second start finds the first instance's window by its class and title and
// brings it forward (here: maps it again after something hid it).
TEST(WndWindow, ASecondInstanceBringsTheFirstWindowForward) {
    TestXServer x;
    ASSERT_TRUE(x.Start(96));
    char runtime[] = "/tmp/kv-run-XXXXXX";
    ASSERT_NE(mkdtemp(runtime), nullptr);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    std::string saved = old ? old : "";
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    const std::string title = "Kestrovane instance " + std::to_string(getpid());

    bool failed = true;
    ASSERT_EQ(OsSingleInstance(title.c_str(), &failed), 0u);
    TestDialog dlg;
    std::u16string wide(title.begin(), title.end());
    WndCreate(&dlg, wide.c_str(), 300, 200, true);
    dlg.title = WndAddFont(&dlg, -16, true, false);
    dlg.body  = WndAddFont(&dlg, -12, false, false);
    unsigned long found = 0;
    ASSERT_TRUE(PumpDialogsUntil(
        [&] { return (found = FindClassWindow(title, WND_CLASS_NAME)) != 0 && WindowIsMapped(found); },
        "the first window mapped"));
    ASSERT_TRUE(UnmapWindow(found));
    EXPECT_FALSE(WindowIsMapped(found));

    // The claim is a lock on an open file: a second claim in this process
    // conflicts as another process's would.
    failed = true;
    EXPECT_EQ(OsSingleInstanceWait(title.c_str(), &failed, 5000), 1u);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(WindowIsMapped(found));

    // A window left behind would be what a later start finds and brings forward.
    WndDestroy(&dlg);
    EXPECT_TRUE(PumpDialogsUntil([&] { return FindClassWindow(title, WND_CLASS_NAME) == 0; }, "the window gone"));
    OsSingleInstanceRelease();
    saved.empty() ? unsetenv("XDG_RUNTIME_DIR") : setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    std::filesystem::remove_all(runtime);
}

// A user of Japanese, Korean or Chinese gets lines cut between any two
// characters and a line spacing that grows with the font; everyone else gets
// lines cut at blanks and no extra spacing.
TEST(WndWindow, WrappingAndSizeClassFollowTheUsersLanguage) {
    TestXServer x;
    ASSERT_TRUE(x.Start(96));
    const char* old = std::getenv("LC_ALL");
    std::string saved = old ? old : "";
    struct Case {
        const char* locale;
        bool        anywhere;
        uint32_t    sizeClass;  // of a 12-unit font
    } cases[] = {
        {"en_US.UTF-8", false, 0},
        {"ja_JP.UTF-8", true, 2},
        {"ko_KR.UTF-8", true, 2},
        {"zh_TW.UTF-8", true, 2},
        {"de_DE.UTF-8", false, 2},  // a language with its own texts: spacing, but blanks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        setenv("LC_ALL", c.locale, 1);
        TestDialog dlg;
        WndCreate(&dlg, u"Kestrovane wrap", 400, 300, true);
        dlg.title = WndAddFont(&dlg, -16, true, false);
        dlg.body  = WndAddFont(&dlg, -12, false, false);
        WndRedraw(&dlg);
        EXPECT_EQ(WndGetFontSizeClass(&dlg, dlg.body), c.sizeClass);
        ASSERT_GE(dlg.wrapped.size(), 2u);
        const std::u16string& first = dlg.wrapped[0];
        // A line cut at a blank ends with it (the next line starts after it).
        EXPECT_EQ(first.back() != u' ', c.anywhere) << std::string(first.begin(), first.end());
        WndDestroy(&dlg);
        EXPECT_TRUE(PumpDialogsUntil([] { return FindClassWindow("Kestrovane wrap", WND_CLASS_NAME) == 0; },
                                     "the window gone"));
    }
    saved.empty() ? unsetenv("LC_ALL") : setenv("LC_ALL", saved.c_str(), 1);
}
