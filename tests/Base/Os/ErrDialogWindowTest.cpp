// The error dialog on a private X server, driven by xdotool as a player would
// drive it, mailing to a loopback relay.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/ErrDialog.h"
#include "Base/Os/ErrDump.h"
#include "Base/Os/Linux/LxWindow.h"
#include "support/SmtpSink.h"
#include "support/XServer.h"

namespace {

// Text of the latest message box. It is a global because the callback below is a plain function
// without a context argument; SetUp clears it so that a non-empty value means a box was shown in
// this test.
std::string s_boxText;
void RecordBox(const char title[], const char text[]) {
    EXPECT_STREQ(title, "Kv");
    s_boxText = text;
}

template <typename Done>
bool PumpDialogUntil(Done done, int ms = 15000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before any pumping. One that never holds turns the call into a plain
    // wait that keeps handling events, which Open uses.
    while (!done() && std::chrono::steady_clock::now() < end) {
        // Keeps pumping while both calls return true, then sleeps briefly so the outer loop does
        // not spin.
        while (WndPumpMessages(false) && LxWaitMessage(0)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asks once more, so a condition met by the last pump counts even if time has run out.
    return done();
}

class ErrDialogWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_x.Start());
        s_boxText.clear();
        ErrDialogSetBoxProc(RecordBox);
    }
    void TearDown() override {
        ErrDialogSetBoxProc(nullptr);
        // The registered server entry lies inside this fixture, so it has to be withdrawn before
        // the fixture is destroyed.
        ErrSetReportServers(nullptr, 0);
    }
    void UseRelay(const char mode[]) {
        m_server = m_sink.Start(mode);
        // The relay entry holds a pointer into m_server and is itself registered by address. Both
        // are members so that they outlast the dialog's sending.
        m_relay  = {m_server.c_str(), 10000};
        ErrSetReportServers(&m_relay, 1);
    }
    // Opens the dialog and finds its X window.
    void Open(ErrDialog* dialog) {
        ASSERT_TRUE(dialog->Open());
        // With --sync xdotool waits for a matching window to appear. The anchors demand the exact
        // title, and the first line of the output is the id.
        std::string id = RunProgramOutput({"xdotool", "search", "--sync", "--name", "^Kv$"});
        m_xid = id.substr(0, id.find('\n'));
        ASSERT_FALSE(m_xid.empty());
        // Handles 200 ms of events before any input is sent.
        PumpDialogUntil([] { return false; }, 200);
    }
    // xdotool actions after moving the pointer onto a control; then pumps
    // until the dialog shows their effect.
    template <typename Done>
    void AtControl(uint32_t id, std::vector<std::string> actions, Done done) {
        WndRect r = ErrDialogControlRect(id);
        // One xdotool run focuses the window, moves to the middle of the control and performs the
        // actions. Coordinates are relative to the window: a control from 10 to 50 is hit at 30.
        std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", m_xid, "mousemove",
                                         "--window", m_xid, std::to_string((r.left + r.right) / 2),
                                         std::to_string((r.top + r.bottom) / 2)};
        argv.insert(argv.end(), actions.begin(), actions.end());
        ASSERT_EQ(RunProgram(argv), 0);
        // This thread also runs the dialog, so the input takes effect only while it pumps here.
        EXPECT_TRUE(PumpDialogUntil(done)) << id;
    }
    static int32_t ClientHeight() {
        int32_t width = 0, height = 0;
        LxWindowGetClientSize(WndGetCurrent(), &width, &height);
        return height;
    }

    TestXServer     m_x;
    SmtpSink        m_sink;
    std::string     m_server, m_xid;
    ErrReportServer m_relay{};
    // The report contains a line with a lone dot, which ends a message in SMTP unless the sender
    // escapes it. This member must stay ahead of m_info, whose initialiser takes its pointer and
    // length.
    std::string     m_report = "*--> Crash <--*\r\nAssertion: index < m_count\r\nMain.cpp(12)\r\n"
                               ".\r\nend of report\r\n";
    ErrReportInfo   m_info{"Assertion", "/src/Client/Main/Main.cpp", 12, "Kv", m_report.c_str(),
                           uint32_t(m_report.size())};
};

TEST_F(ErrDialogWindow, NotesAndReportReachTheRelay) {
    UseRelay("ok");
    ErrSetReplyAddress(u"player@example.org");
    ErrDialog dialog(m_info);
    Open(&dialog);
    int32_t clientWidth = 0, clientHeight = 0;
    LxWindowGetClientSize(WndGetCurrent(), &clientWidth, &clientHeight);
    EXPECT_EQ(clientWidth, 630);
    EXPECT_EQ(clientHeight, 198);
    EXPECT_FALSE(dialog.Visible(ERR_DLG_REPORT));

    // The details: the window grows by the report box and the button goes.
    AtControl(ERR_DLG_DETAILS, {"click", "1"}, [&] { return dialog.DetailsShown(); });
    EXPECT_TRUE(dialog.Visible(ERR_DLG_REPORT));
    EXPECT_FALSE(dialog.Visible(ERR_DLG_DETAILS));
    // The new size may arrive later than the dialog's own flag, so this waits for the client
    // height to reach 198 + 211 = 409.
    EXPECT_TRUE(PumpDialogUntil([] { return ClientHeight() == 198 + 211; })) << ClientHeight();

    // Notes typed into their box, a line of a lone dot among them; Backspace works.
    std::u16string notes = u"it broke\n.\nquit";
    AtControl(ERR_DLG_NOTES, {"click", "1", "type", "--delay", "20", "it broke!"},
              [&] { return std::u16string(dialog.Notes()) == u"it broke!"; });
    AtControl(ERR_DLG_NOTES, {"key", "BackSpace", "Return", "period", "Return", "q", "u", "i", "t"},
              [&] { return std::u16string(dialog.Notes()) == notes; });
    EXPECT_EQ(std::u16string(dialog.Notes()), notes);
    // The reply address stays in: the check box starts on.
    EXPECT_TRUE(dialog.ReplyChecked());
    // The close button disappearing is the sign that sending has begun.
    AtControl(ERR_DLG_SEND, {"click", "1"}, [&] { return !dialog.Visible(ERR_DLG_CLOSE); });
    EXPECT_FALSE(dialog.Visible(ERR_DLG_CLOSE));
    EXPECT_FALSE(dialog.Enabled(ERR_DLG_NOTES));
    // Searching backwards from position 0 tests the prefix only, leaving the rest of the caption
    // open.
    EXPECT_EQ(std::u16string(dialog.SendCaption()).rfind(u"Cancel send:", 0), 0u);
    ASSERT_TRUE(PumpDialogUntil([&] { return dialog.Ended(); }));
    EXPECT_EQ(s_boxText, ErrGetText(6));
    m_sink.Finish();
    // The subject carries the file name without its directories, and "(notes)" because the player
    // wrote some; the test without notes expects no such ending.
    EXPECT_EQ(m_sink.Read(".subject"), "Error:Assertion Kv (Main.cpp:12) (notes)");
    // Newlines in the notes become CR LF, and the lone dots of both report and notes must arrive
    // as single dots.
    EXPECT_EQ(m_sink.Read(".body"),
              m_report + "\r\n*--> Email from <--*\r\nplayer@example.org\r\n\r\n"
                         "User notes:\r\nit broke\r\n.\r\nquit\r\n\r\n");
}

TEST_F(ErrDialogWindow, RefusedMailLeavesTheDialogOpen) {
    UseRelay("refuse-dot");
    ErrDialog dialog(m_info);
    Open(&dialog);
    // Without the reply address the anonymous sender's goes in.
    AtControl(ERR_DLG_REPLY, {"click", "1"}, [&] { return !dialog.ReplyChecked(); });
    AtControl(ERR_DLG_SEND, {"click", "1"}, [&] { return !dialog.Visible(ERR_DLG_CLOSE); });
    // A refused mail does not end the dialog, so the recorded message box is what to wait for.
    ASSERT_TRUE(PumpDialogUntil([] { return !s_boxText.empty(); }));
    EXPECT_EQ(s_boxText, ErrGetText(7));
    EXPECT_STREQ(dialog.Mail().replyAddress, "crash-report@velmorax.net");
    EXPECT_STREQ(dialog.Mail().subject, "Error:Assertion Kv (Main.cpp:12)");
    EXPECT_FALSE(dialog.Ended());
    EXPECT_FALSE(dialog.Visible(ERR_DLG_SEND));
    // Escape closes it as the close button does.
    ASSERT_EQ(RunProgram({"xdotool", "key", "Escape"}), 0);
    EXPECT_TRUE(PumpDialogUntil([&] { return dialog.Ended(); }));
}

// Closed from its title bar while another window of the program stays open.
TEST_F(ErrDialogWindow, ClosingTheWindowEndsTheDialog) {
    // With a second window open, Run has to return because its own dialog ended and not because no
    // windows are left.
    WndDialog other;
    WndCreate(&other, u"Other", 200, 100, true);
    {
        ErrDialog dialog(m_info);
        Open(&dialog);
        // xdotool prints window ids in decimal, which stoul reads by default. The request is made
        // before Run starts, and Run must then handle it and return.
        ASSERT_TRUE(RequestWindowClose(std::stoul(m_xid)));
        dialog.Run();
        // Checked while the dialog object still exists, so it is the closing and not the
        // destructor that removed the window.
        EXPECT_EQ(WndGetWindow(&dialog), 0u);
    }
    EXPECT_NE(WndGetWindow(&other), 0u);
    WndDestroy(&other);
}

TEST_F(ErrDialogWindow, NoWindowOnAThreadThatDoesNotOwnVideo) {
    ASSERT_TRUE(LxVideoAcquire());
    // Starts as true so that the test passes only if Open really returned false on the other
    // thread. The join comes before the value is read. The fixture's X server is running, so a
    // missing display cannot be the cause.
    bool opened = true;
    std::thread other([&] {
        ErrDialog dialog(m_info);
        opened = dialog.Open();
    });
    other.join();
    LxVideoRelease();
    EXPECT_FALSE(opened);
}

}  // namespace
