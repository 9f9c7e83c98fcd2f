// The input translation against a real X server: xdotool presses keys and
// buttons through XTEST, SDL reports them, and the records must carry the
// program's positional key codes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/LxWindow.h"
#include "Base/Os/OsInput.h"
#include "support/Shell.h"
#include "support/XServer.h"

namespace {

int RenderLikeProc(OsWindow window, uint32_t message, uint32_t wParam, uint32_t lParam, void*) {
    if (message == WM_DESTROY) {
        LxPostQuit();
        return 1;
    }
    // Like the render window: everything is queued; a close is handled by the
    // translation, which destroys the window.
    int handled = OsInputPostWindowMsg(window, message, wParam, lParam);
    return handled || message == WM_CLOSE;
}

OsWindow CreateTestWindow(const char title[]) {
    LxWindowDesc desc{title, 0, 0, 320, 240, LX_WINDOW_CLOSE_BOX, RenderLikeProc, nullptr};
    return LxWindowCreate(desc);
}

// Pumps and translates until `done` says enough or five seconds pass.
std::vector<OsMsg> PumpUntil(const std::function<bool(const std::vector<OsMsg>&)>& done,
                             bool* quit = nullptr, int ms = 5000) {
    std::vector<OsMsg> got;
    bool               quitSeen = false;
    auto               end      = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        while (!quitSeen && OsInputPumpMsg(&quitSeen)) {
        }
        OsMsg m;
        while (OsInputGetMsg(&m))
            got.push_back(m);
        if (quitSeen && quit)
            *quit = true;
        if (done(got) || quitSeen)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
}

std::vector<uint32_t> KeyDowns(const std::vector<OsMsg>& got) {
    std::vector<uint32_t> keys;
    for (const OsMsg& m : got) {
        if (m.type == OS_MSG_KEY_DOWN)
            keys.push_back(m.value);
    }
    return keys;
}

const OsMsg* FindMsg(const std::vector<OsMsg>& got, uint32_t type, uint32_t value = ~0u) {
    for (const OsMsg& m : got) {
        if (m.type == type && (value == ~0u || m.value == value))
            return &m;
    }
    return nullptr;
}

std::string XWindowOf(const char title[]) {
    std::string id = RunProgramOutput({"xdotool", "search", "--sync", "--name", title});
    return id.substr(0, id.find('\n'));
}

// A test window and its X window's id; empty when either is missing.
std::string CreateTestXWindow(const char title[], OsWindow* window) {
    *window = CreateTestWindow(title);
    return *window ? XWindowOf(title) : std::string();
}

}  // namespace

TEST(OsInputWindow, KeysAndButtonsFromARealServer) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    OsWindow          window = 0;
    const std::string xid    = CreateTestXWindow("KvInputKeys", &window);
    ASSERT_FALSE(xid.empty());
    ASSERT_EQ(RunProgram({"xdotool", "windowfocus", "--sync", xid, "mousemove", "--window", xid,
                          "40", "50", "click", "1", "click", "3", "key", "q", "a", "Control_R",
                          "Control_L", "KP_Enter", "KP_Home", "F4"}),
              0);
    // xdotool holds a modifier key's own modifier first: right Ctrl comes as left Ctrl, then right.
    const std::vector<uint32_t> expect = {81, 65, 1, 115, 1, 105, 102, 35};
    std::vector<OsMsg> got = PumpUntil([&](const std::vector<OsMsg>& g) {
        return KeyDowns(g).size() >= expect.size();
    });
    EXPECT_EQ(KeyDowns(got), expect);

    const OsMsg* move = FindMsg(got, OS_MSG_MOUSE_MOVE);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->x, 40);
    EXPECT_EQ(move->y, 50);
    for (uint32_t button : {0u, 2u}) {
        const OsMsg* down = FindMsg(got, OS_MSG_BUTTON_DOWN, button);
        const OsMsg* up   = FindMsg(got, OS_MSG_BUTTON_UP, button);
        ASSERT_TRUE(down && up) << button;
        EXPECT_EQ(down->x, 40);
        EXPECT_EQ(down->y, 50);
    }
    const OsMsg* q = FindMsg(got, OS_MSG_CHAR, 'q');
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->flags, 0u);
    const OsMsg* up = FindMsg(got, OS_MSG_KEY_UP, 81);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->flags, OS_MSG_FLAG_REPEAT);  // a key-up always had the key down before
    EXPECT_EQ(OsInputGetKeyChar(81), u'Q');

    // On a French layout the key in the place of the US "Q" types "a" and keeps code 81.
    ASSERT_EQ(RunProgram({"setxkbmap", "fr"}), 0);
    PumpUntil([](const std::vector<OsMsg>&) { return false; }, nullptr, 300);  // SDL takes the new keymap
    ASSERT_EQ(RunProgram({"xdotool", "key", "a"}), 0);
    got = PumpUntil([](const std::vector<OsMsg>& g) { return FindMsg(g, OS_MSG_CHAR) != nullptr; });
    EXPECT_EQ(KeyDowns(got), std::vector<uint32_t>{81});
    const OsMsg* a = FindMsg(got, OS_MSG_CHAR);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->value, uint32_t('a'));
    EXPECT_EQ(OsInputGetKeyChar(81), u'A');
    LxWindowDestroy(window);
    OsInputReset();
}

// A key's press and release keep the display server's own times, which a
// program that reads both in one late pump still has: held one second by
// one xdotool (long enough for the server's repeats, which are not the
// press), read a quarter second after the release, the hold measures at
// least the second xdotool slept and no more than the test saw it take.
TEST(OsInputWindow, AKeysPressAndReleaseKeepTheirServersTimes) {
    OsInputReset();
    TestXServer x;
    ASSERT_TRUE(x.Start());
    OsWindow          window = 0;
    const std::string xid    = CreateTestXWindow("KvInputTimes", &window);
    ASSERT_FALSE(xid.empty());
    ASSERT_EQ(RunProgram({"xdotool", "windowfocus", "--sync", xid}), 0);
    PumpUntil([](const std::vector<OsMsg>&) { return false; }, nullptr, 300);
    uint32_t down = 0, up = 0;
    EXPECT_FALSE(OsInputKeyEventTime(81, true, &down)) << "a time for a key never pressed";

    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(RunProgram({"xdotool", "keydown", "q", "sleep", "1", "keyup", "q"}), 0);
    const double tookMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
    // Read late on purpose: the times must be the server's, not the reading's.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const std::vector<OsMsg> got = PumpUntil([](const std::vector<OsMsg>& g) {
        return FindMsg(g, OS_MSG_KEY_UP, 81) != nullptr;
    });
    ASSERT_NE(FindMsg(got, OS_MSG_KEY_DOWN, 81), nullptr);
    ASSERT_NE(FindMsg(got, OS_MSG_KEY_UP, 81), nullptr);
    size_t repeats = 0;
    for (const OsMsg& m : got)
        repeats += m.type == OS_MSG_KEY_DOWN && m.value == 81 && (m.flags & OS_MSG_FLAG_REPEAT);
    ASSERT_TRUE(OsInputKeyEventTime(81, true, &down));
    ASSERT_TRUE(OsInputKeyEventTime(81, false, &up));
    const uint32_t held = up - down;
    std::printf("[ input ] held %u ms by the server's times, %.0f ms by the test's clock, %zu repeats\n", held,
                tookMs, repeats);
    EXPECT_GE(held, 1000u);
    EXPECT_LE(double(held), tookMs);
    EXPECT_FALSE(OsInputKeyEventTime(82, true, &down)) << "a time for a key never pressed";
    LxWindowDestroy(window);
    OsInputReset();
}

TEST(OsInputWindow, ClosingTheWindowQuitsWithCodeZero) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The program: one window and the input loop, until the quit message.
        if (!CreateTestWindow("KvInputClose"))
            _exit(3);
        bool quit = false;
        PumpUntil([](const std::vector<OsMsg>&) { return false; }, &quit, 60000);
        _exit(!quit ? 5 : LxWindowCount() == 0 ? 0 : 4);
    }
    std::string xid = XWindowOf("KvInputClose");
    ASSERT_FALSE(xid.empty());
    ASSERT_TRUE(RequestWindowClose(std::stoul(xid)));
    EXPECT_EQ(WaitForExit(pid, 90), 0) << "5: no quit within a minute of the close";
}
