// The alert box on a private X server: its two forms read back from the
// server's frame buffer and compared with stored pictures, its colours
// checked where they are known exactly, and its keys and mouse driven by
// xdotool as a player would. A stand-in browser first in PATH records the
// pages the link opens.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/LxWindow.h"
#include "Base/Os/OsQuit.h"
#include "Base/Os/OsWnd.h"
#include "Base/Rtl/Url.h"
#include "Client/Alert/Alert.h"
#include "Client/Alert/AlertCtl.h"
#include "Client/Const/ConstTxtEmb.h"
#include "support/TempFolder.h"
#include "support/WndPump.h"
#include "support/WndShot.h"
#include "support/XServer.h"

namespace {

// Controls in list order.
enum MessageCtl { M_FILL, M_TEXT, M_OK, M_LINK };
enum QuestionCtl { Q_FILL, Q_TEXT, Q_DETAIL, Q_YES, Q_NO, Q_LINK };

constexpr uint32_t kFace = 0xECE9D8;

// The raised edge: the face lighter or darker by 64 per channel.
uint32_t Shade(uint32_t colour, int delta) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int c = int((colour >> shift) & 0xFF) + delta;
        out |= uint32_t(c < 0 ? 0 : c > 255 ? 255 : c) << shift;
    }
    return out;
}

size_t CountColour(const Shot& shot, const WndRect& r, uint32_t colour) {
    size_t n = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            n += shot.At(x, y) == colour;
    return n;
}

::testing::AssertionResult PumpUntil(const std::function<bool()>& done) {
    return PumpDialogsUntil(done, "the form's answer");
}

// The form, counting the key releases it was given: a key sent after the
// last action marks when the form has seen that action.
class SeenAlert : public AlertWindow {
public:
    void Message(const OsMsg& msg) override {
        AlertWindow::Message(msg);
        m_keyUps += msg.type == OS_MSG_KEY_UP;
    }
    uint32_t m_keyUps = 0;
};

class AlertWindowTest : public WindowShotTest {
protected:
    void SetUp() override {
        WindowShotTest::SetUp();
        // The pointer starts in the middle of the screen, where the window
        // opens, and resting there would move the focus.
        Away();
        const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (m_bin / "opened") + "'\n";
        WriteFileText(m_bin / "xdg-open", script);
        chmod((m_bin / "xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        m_path = path ? path : "";
        setenv("PATH", (m_bin.Path() + ":" + m_path).c_str(), 1);
        UrlSetLanguage(0);
    }
    void TearDown() override {
        if (m_open)
            AlertWindowDestroy(&m_alert);
        setenv("PATH", m_path.c_str(), 1);
        WindowShotTest::TearDown();
    }

    void OpenMessage() {
        Away();
        ASSERT_TRUE(AlertWindowCreateMessage(&m_alert, ConstTxtEmbGet(ALERT_TEXT_DRIVER_ERROR), 6));
        Opened();
    }
    void OpenQuestion() {
        Away();
        ASSERT_TRUE(AlertWindowCreateQuestion(&m_alert, ConstTxtEmbGet(ALERT_TEXT_BAD_DRIVER),
                                              ConstTxtEmbGet(ALERT_TEXT_CONTINUE), 2));
        Opened();
    }
    // Resting on a control moves the focus to it: each form opens with the
    // pointer outside.
    static void Away() { ASSERT_EQ(RunProgram({"xdotool", "mousemove", "0", "0"}), 0); }
    void Opened() {
        m_open = true;
        std::string id = RunProgramOutput({"xdotool", "search", "--sync", "--name", "^Kestrovane$"});
        m_xid = id.substr(0, id.find('\n'));
        ASSERT_FALSE(m_xid.empty());
        // A new window: any paint it shows began after it opened.
        ASSERT_TRUE(PumpDialogsUntil([&] { return WndShownPaints(&m_alert) > 0; }, "the form's first shown paint"));
    }
    // xdotool with the window focused; "W" stands for the window.
    void Drive(std::vector<std::string> actions) {
        std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", m_xid};
        for (std::string& a : actions)
            argv.push_back(a == "W" ? m_xid : a);
        ASSERT_EQ(RunProgram(argv), 0);
    }
    uint32_t Flags(uint32_t control) const { return m_alert.m_controls[control]->flags; }
    std::string PagesOpened() const { return ReadFileText(m_bin / "opened"); }
    bool Closed() const { return m_alert.m_closed && !WndGetWindow(const_cast<SeenAlert*>(&m_alert)); }

    SeenAlert   m_alert;
    bool        m_open = false;
    std::string m_xid, m_path;
    TempFolder  m_bin;
};

// What the stand-in browser records for the help pages the forms link to.
const char kHelpPage[] = "https://help.kestrovane.com/hc/en-us/\n";

}  // namespace

// Both forms as the server shows them, against stored pictures: text edges may
// move by a shade between font renderer versions, so fewer than 0.5% of the
// bytes may differ by more than 64; the layout, the buttons and the link may
// not move. The colours known exactly are checked pixel by pixel.
TEST_F(AlertWindowTest, MessageFormLooksAsDrawn) {
    OpenMessage();
    int32_t w = 0, h = 0;
    ASSERT_TRUE(LxWindowGetClientSize(WndGetWindow(&m_alert), &w, &h));
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 200);
    Shot shot = Take(&m_alert);
    ASSERT_EQ(shot.w, 600);
    ExpectLikeReference(shot, "AlertMessage", "Client/Alert");

    EXPECT_EQ(shot.At(5, 5), kFace);
    EXPECT_EQ(shot.At(595, 195), kFace);
    // OK has the focus and the default frame: black outside, the raised edge
    // one pixel in, the face, and the dotted focus box 4 pixels in.
    EXPECT_EQ(shot.At(262, 178), 0x000000u);
    EXPECT_EQ(shot.At(300, 167), 0x000000u);
    EXPECT_EQ(shot.At(337, 178), 0x000000u);
    EXPECT_EQ(shot.At(300, 189), 0x000000u);
    EXPECT_EQ(shot.At(263, 178), Shade(kFace, 64));
    EXPECT_EQ(shot.At(300, 168), Shade(kFace, 64));
    EXPECT_EQ(shot.At(270, 176), kFace);
    EXPECT_EQ(shot.At(335, 178), Shade(kFace, -64));
    EXPECT_EQ(shot.At(300, 187), Shade(kFace, -64));
    size_t dots = 0;
    for (int32_t x = 266; x < 334; ++x)
        dots += shot.At(x, 171) == 0x000000u;
    EXPECT_GT(dots, 30u);
    EXPECT_LT(dots, 36u);  // dotted, not a line
    // "OK" in black in the middle of the face.
    EXPECT_GT(CountColour(shot, {280, 170, 320, 187}, 0x000000), 20u);

    // Tab gives the link the focus: a dotted box round its text (not round
    // the whole line), and OK loses its default frame.
    EXPECT_EQ(CountColour(shot, {0, 127, 600, 128}, 0x000000), 0u);
    Drive({"key", "Tab"});
    ASSERT_TRUE(PumpUntil([&] { return (Flags(M_LINK) & DNCTL_FOCUSED) != 0; }));
    Shot focused = Take(&m_alert);
    size_t linkDots = CountColour(focused, {0, 127, 600, 128}, 0x000000);
    EXPECT_GT(linkDots, 60u);
    EXPECT_LT(linkDots, 200u);
    EXPECT_EQ(CountColour(focused, {400, 127, 600, 128}, 0x000000), 0u);
    EXPECT_EQ(focused.At(262, 178), Shade(kFace, 64));
    EXPECT_EQ(focused.At(300, 167), Shade(kFace, 64));

    // The link's text in its normal colour, underlined; under the mouse it
    // takes the other colour.
    const WndRect link = {16, 128, 584, 146};
    EXPECT_GT(CountColour(shot, link, 0x003399), 150u);
    EXPECT_EQ(CountColour(shot, link, 0xFF3300), 0u);
    Drive({"mousemove", "--window", "W", "40", "136"});
    ASSERT_TRUE(PumpUntil([&] { return (Flags(M_LINK) & DNCTL_HOVERED) != 0; }));
    Shot hover = Take(&m_alert);
    EXPECT_GT(CountColour(hover, link, 0xFF3300), 150u);
    EXPECT_EQ(CountColour(hover, link, 0x003399), 0u);
}

TEST_F(AlertWindowTest, QuestionFormLooksAsDrawn) {
    OpenQuestion();
    Shot shot = Take(&m_alert);
    ASSERT_EQ(shot.w, 600);
    ExpectLikeReference(shot, "AlertQuestion", "Client/Alert");
    // Yes as OK above; No without the frame: its raised edge is its border.
    EXPECT_EQ(shot.At(220, 178), 0x000000u);
    EXPECT_EQ(shot.At(221, 178), Shade(kFace, 64));
    EXPECT_EQ(shot.At(304, 178), Shade(kFace, 64));
    EXPECT_EQ(shot.At(340, 167), Shade(kFace, 64));
    EXPECT_EQ(shot.At(310, 176), kFace);
    EXPECT_EQ(shot.At(378, 178), Shade(kFace, -64));
    EXPECT_EQ(CountColour(shot, {308, 171, 328, 172}, 0x000000), 0u);  // no focus box
    EXPECT_GT(CountColour(shot, {16, 96, 584, 128}, 0x003399), 150u);
    EXPECT_GT(CountColour(shot, {16, 128, 584, 146}, 0x000000), 50u);  // the detail text

    // While pressed the edge turns round: dark on the top and left.
    Drive({"mousemove", "--window", "W", "342", "178", "mousedown", "1"});
    ASSERT_TRUE(PumpUntil([&] { return (Flags(Q_NO) & DNCTL_PRESSED) != 0; }));
    Shot pressed = Take(&m_alert);
    EXPECT_NE(pressed.At(304, 178), Shade(kFace, 64));
    EXPECT_NE(pressed.At(340, 167), Shade(kFace, 64));
    Drive({"mouseup", "1"});
    EXPECT_TRUE(PumpUntil([&] { return Closed(); }));
}

// Each comparison with a stored picture fails for a picture that is wrong.
TEST_F(AlertWindowTest, ReferenceComparisonCatchesFaults) {
    if (std::getenv("KV_WRITE_REFERENCE"))
        GTEST_SKIP() << "would overwrite the reference";
    OpenMessage();
    const Shot good = Take(&m_alert);
    ASSERT_EQ(good.w, 600);
    auto paint = [](Shot* shot, const WndRect& r, uint32_t colour) {
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                uint8_t* p = &shot->rgb[(size_t(y) * size_t(shot->w) + size_t(x)) * 3];
                p[0] = uint8_t(colour >> 16), p[1] = uint8_t(colour >> 8), p[2] = uint8_t(colour);
            }
    };
    struct Fault {
        const char* name;
        void (*make)(Shot* shot, decltype(paint) paint);
    } faults[] = {
        {"no link", [](Shot* s, decltype(paint) p) { p(s, {16, 128, 584, 146}, kFace); }},
        {"no text", [](Shot* s, decltype(paint) p) { p(s, {16, 16, 584, 128}, kFace); }},
        {"a dark fill", [](Shot* s, decltype(paint) p) { p(s, {0, 0, 600, 200}, 0x404040); }},
        {"moved down by 3 pixels",
         [](Shot* s, decltype(paint)) {
             std::vector<uint8_t> moved(s->rgb.size(), 0);
             std::copy(s->rgb.begin(), s->rgb.end() - 3 * 600 * 3, moved.begin() + 3 * 600 * 3);
             s->rgb = moved;
         }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        Shot bad = good;
        fault.make(&bad, paint);
        EXPECT_NONFATAL_FAILURE(ExpectLikeReference(bad, "AlertMessage", "Client/Alert"), "AlertMessage");
    }
}

// Keys and the mouse, as a table: what xdotool does to which form, and what
// the form does then.
TEST_F(AlertWindowTest, KeysAndMouse) {
    struct Case {
        const char*              name;
        bool                     question;
        std::vector<std::string> actions;
        bool                     closes;
        uint32_t                 answer;
        const char*              opened;  // what the browser got
    } cases[] = {
        {"Enter on the default button", true, {"key", "Return"}, true, 1, ""},
        {"Enter on OK", false, {"key", "Return"}, true, 0, ""},
        {"Space on OK", false, {"key", "space"}, true, 0, ""},
        {"the second button", true, {"mousemove", "--window", "W", "342", "178", "click", "1"}, true, 0, ""},
        {"the first button clicked", true, {"mousemove", "--window", "W", "258", "178", "click", "1"}, true, 1, ""},
        {"Tab then Enter on No", true, {"key", "Tab", "Return"}, true, 0, ""},
        {"Tab wraps from the link to Yes", true, {"key", "Tab", "Tab", "Tab", "Return"}, true, 1, ""},
        {"Shift+Tab wraps from Yes to the link", true, {"key", "shift+Tab", "Return"}, false, 0, kHelpPage},
        {"Shift+Tab twice reaches No", true, {"key", "shift+Tab", "shift+Tab", "Return"}, true, 0, ""},
        {"arrows move as Tab does", true, {"key", "Right", "Down", "Up", "Return"}, true, 0, ""},
        {"Tab from OK goes to the link", false, {"key", "Tab", "Return"}, false, 0, kHelpPage},
        {"Tab from the link wraps to OK", false, {"key", "Tab", "Tab", "Return"}, true, 0, ""},
        {"the link clicked", false, {"mousemove", "--window", "W", "40", "136", "click", "1"}, false, 0, kHelpPage},
        {"Space on the link", false, {"key", "Tab", "space"}, false, 0, kHelpPage},
        {"pressed elsewhere, released on a button",
         true,
         {"mousemove", "--window", "W", "100", "40", "mousedown", "1", "mousemove", "--window", "W", "258",
          "178", "mouseup", "1"},
         false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_alert = SeenAlert{};
        c.question ? OpenQuestion() : OpenMessage();
        WriteFileText(m_bin / "opened", "");
        Drive(c.actions);
        if (c.closes) {
            EXPECT_TRUE(PumpUntil([&] { return Closed(); }));
            EXPECT_EQ(m_alert.m_answer, c.answer);
        } else if (c.opened[0]) {
            EXPECT_TRUE(PumpUntil([&] { return PagesOpened() == c.opened; })) << PagesOpened();
        } else {
            // Nothing to wait for: the window's answer to the last action
            // shows once a key sent after it has been seen (the actions
            // of such a case are the mouse's).
            uint32_t keyUps = m_alert.m_keyUps;
            Drive({"key", "shift"});
            EXPECT_TRUE(PumpDialogsUntil([&] { return m_alert.m_keyUps > keyUps; }, "the marker key seen"));
        }
        if (!c.closes) {
            EXPECT_FALSE(m_alert.m_closed);
            EXPECT_NE(WndGetWindow(&m_alert), 0u);
            for (DnCtl* control : m_alert.m_controls)
                EXPECT_EQ(control->flags & DNCTL_PRESSED, 0u);
        }
        if (!c.opened[0]) {
            EXPECT_EQ(PagesOpened(), "");
        }
        AlertWindowDestroy(&m_alert);
        m_open = false;
    }
}

// Pressed on a button and released elsewhere: the button comes up and
// nothing is clicked; the form still answers afterwards.
TEST_F(AlertWindowTest, ReleasedElsewhereClicksNothing) {
    OpenQuestion();
    auto pressed = [&] {
        uint32_t any = 0;
        for (DnCtl* control : m_alert.m_controls)
            any |= control->flags & DNCTL_PRESSED;
        return any != 0;
    };
    Drive({"mousemove", "--window", "W", "258", "178", "mousedown", "1"});
    ASSERT_TRUE(PumpUntil([&] { return (Flags(Q_YES) & DNCTL_PRESSED) != 0; }));
    Drive({"mousemove", "--window", "W", "100", "40", "mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return !pressed(); }));
    EXPECT_FALSE(m_alert.m_closed);
    EXPECT_NE(WndGetWindow(&m_alert), 0u);
    Drive({"key", "Return"});
    EXPECT_TRUE(PumpUntil([&] { return Closed(); }));
    EXPECT_EQ(m_alert.m_answer, 1u);
}

// Resting the mouse on No for the hover time moves the focus there: Enter
// then answers no.
TEST_F(AlertWindowTest, RestingOnTheSecondButtonGivesItTheFocus) {
    OpenQuestion();
    EXPECT_TRUE(Flags(Q_YES) & DNCTL_FOCUSED);
    Drive({"mousemove", "--window", "W", "342", "178"});
    ASSERT_TRUE(PumpUntil([&] { return (Flags(Q_NO) & DNCTL_HOVERED) != 0; }));
    // Only the hover timer can move it: nothing else comes.
    ASSERT_TRUE(PumpUntil([&] { return (Flags(Q_NO) & DNCTL_FOCUSED) != 0; }));
    EXPECT_FALSE(Flags(Q_YES) & DNCTL_FOCUSED);
    // The focus box is drawn on No now.
    Shot shot = Take(&m_alert);
    EXPECT_GE(CountColour(shot, {308, 171, 328, 172}, 0x000000), 9u);
    Drive({"key", "Return"});
    EXPECT_TRUE(PumpUntil([&] { return Closed(); }));
    EXPECT_EQ(m_alert.m_answer, 0u);
}

// The entry points block in their own pump until the player answers; a
// helper thread drives the window as another X client.
TEST_F(AlertWindowTest, EntryPointsBlockUntilAnswered) {
    auto drive = [](std::vector<std::string> argv) {
        return std::thread([argv] {
            ScreenWindow window;
            if (!FindScreenWindow("Kestrovane", &window))
                return;
            std::vector<std::string> all = {"xdotool", "windowfocus", "--sync", std::to_string(window.xid)};
            all.insert(all.end(), argv.begin(), argv.end());
            RunProgram(all);
        });
    };
    std::thread yes = drive({"key", "Return"});
    EXPECT_EQ(AlertAsk(ConstTxtEmbGet(ALERT_TEXT_BAD_DRIVER), ConstTxtEmbGet(ALERT_TEXT_CONTINUE), 2), 1u);
    yes.join();

    // The system close box answers no.
    std::thread close([] {
        ScreenWindow window;
        if (FindScreenWindow("Kestrovane", &window))
            RequestWindowClose(window.xid);
    });
    EXPECT_EQ(AlertAsk(ConstTxtEmbGet(ALERT_TEXT_BAD_DRIVER), ConstTxtEmbGet(ALERT_TEXT_CONTINUE), 2), 0u);
    close.join();

    std::thread ok = drive({"key", "Return"});
    AlertShow(ConstTxtEmbGet(ALERT_TEXT_NO_DEVICE), 1);
    ok.join();
    EXPECT_EQ(WndGetCurrent(), 0u);
}

// An alert that names no page opens without a link, rather than stopping
// on the missing address.
TEST_F(AlertWindowTest, AMessageWithoutAPageHasNoLink) {
    Away();
    ASSERT_TRUE(AlertWindowCreateMessage(&m_alert, ConstTxtEmbGet(ALERT_TEXT_NO_DEVICE), URL_ID_NONE));
    Opened();
    EXPECT_EQ(m_alert.m_controls.size(), size_t(M_LINK));
    Drive({"key", "Return"});
    EXPECT_TRUE(PumpUntil([&] { return Closed(); }));
    EXPECT_EQ(PagesOpened(), "");
}

// A quit request ends the alert as the close box does. A quit message stays
// for the program's own loop; before, the alert's pump took it and put it
// back again and again, and the alert never ended.
TEST_F(AlertWindowTest, AQuitRequestAnswersNo) {
    OsQuitSignalInstall();
    OsWndPostQuit();
    std::promise<void> answered;
    std::atomic<bool>  hung{false};
    std::thread        watchdog([&hung, done = answered.get_future()] {
        // Only when the alert hangs: SIGTERM ends its loop too.
        if (done.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
            hung = true;
            raise(SIGTERM);
        }
    });
    uint32_t answer = AlertAsk(ConstTxtEmbGet(ALERT_TEXT_BAD_DRIVER), ConstTxtEmbGet(ALERT_TEXT_CONTINUE), 2);
    answered.set_value();
    watchdog.join();
    EXPECT_FALSE(hung);
    EXPECT_EQ(answer, 0u);
    bool quit = false;
    EXPECT_TRUE(LxPumpMessage(&quit));
    EXPECT_TRUE(quit);
    OsQuitSignalTake();

    // SIGTERM while the question waits.
    std::thread term([] {
        ScreenWindow window;
        if (FindScreenWindow("Kestrovane", &window))
            raise(SIGTERM);
    });
    EXPECT_EQ(AlertAsk(ConstTxtEmbGet(ALERT_TEXT_BAD_DRIVER), ConstTxtEmbGet(ALERT_TEXT_CONTINUE), 2), 0u);
    term.join();
    EXPECT_TRUE(OsQuitSignalTake());
}
