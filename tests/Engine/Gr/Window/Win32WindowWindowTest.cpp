// The render window on a private X server: SDL's events reach the owner as
// the window event codes (maximising and Alt+Enter as requests for full
// screen, Tab, Alt+key), the GL ES device shows its hidden window with a
// window surface whose swapped frame is on the screen, and full screen covers
// the monitor from (0, 0).
#include "Engine/Gr/Window/Win32Window.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "Base/Os/OsInput.h"
#include "Base/Os/OsWnd.h"
#include "support/GlCalls.h"
#include "support/GlRig.h"
#include "support/XServer.h"

namespace {

// Filled by Record while windows report. It is cleared just before the step under test, so that
// events of earlier steps are not counted.
std::vector<GrWindowEvent> g_events;

void Record(const GrWindowEvent* event, void*) {
    // The event is copied, so the list does not depend on how long the pointer stays valid.
    g_events.push_back(*event);
}

// Drains the input queues at least once. With 0 it returns after that one pass; otherwise it
// repeats about every 10 ms until the time is up, which gives the X server time to answer. The
// quit flag is dropped, so a test that wants it must call OsInputPumpMsg itself.
void Pump(int ms = 0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        bool quit = false;
        while (OsInputPumpMsg(&quit)) {
        }
        OsMsg msg;
        while (OsInputGetMsg(&msg)) {
        }
        if (ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
}

// Puts the event straight into SDL's queue, so the test does not depend on a window manager to
// cause it. The OsWindow handle serves as SDL's window id. Nothing reaches the owner until the
// queue is pumped.
void PushWindowEvent(OsWindow window, uint8_t event, int32_t a = 0, int32_t b = 0) {
    SDL_Event e{};
    e.type           = SDL_WINDOWEVENT;
    e.window.windowID = window;
    e.window.event   = event;
    e.window.data1   = a;
    e.window.data2   = b;
    SDL_PushEvent(&e);
}

// The modifier travels in the key event itself, so Alt+Enter needs no separate press of Alt, and
// no release is sent.
void PushKey(OsWindow window, SDL_Keycode sym, uint16_t mod) {
    SDL_Event e{};
    e.type                = SDL_KEYDOWN;
    e.key.windowID        = window;
    e.key.state           = SDL_PRESSED;
    e.key.keysym.sym      = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod      = mod;
    SDL_PushEvent(&e);
}

// The events of codes 2 and up that one push produced.
std::vector<GrWindowEvent> After(const std::function<void()>& push) {
    g_events.clear();
    push();
    // The pushed events are already in SDL's queue, so one pass without waiting is enough.
    Pump();
    std::vector<GrWindowEvent> out;
    for (const GrWindowEvent& e : g_events) {
        if (e.code >= GR_WINDOW_EVENT_MOVE)
            out.push_back(e);
    }
    return out;
}

}  // namespace

TEST(Win32WindowWindow, EventsReachTheOwnerAsCodes) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    g_events.clear();
    CWin32Window* w = Win32WindowCreate("KvRender", 0, Record, nullptr);
    ASSERT_NE(w, nullptr);
    OsWindow h = w->GetHandle();
    // Nothing has been pumped yet: the create event must be reported from within
    // Win32WindowCreate.
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events[0].code, GR_WINDOW_EVENT_CREATE);
    EXPECT_EQ(g_events[0].window, w);
    EXPECT_FALSE(OsWndIsVisible(h));  // created hidden
    // The window counts as live before it is first shown, whereas the hidden mode at the end of
    // the table takes it out of the count.
    EXPECT_EQ(Win32WindowLiveCount(), 1u);
    w->SetMode(GR_MODE_WINDOWED, GR_WINDOW_FRAME_STANDARD, 0);
    w->Show();
    EXPECT_TRUE(OsWndIsVisible(h));
    // Lets the events that come from showing the window arrive now, so they do not mix with those
    // of the first row.
    Pump(100);

    // Each row gives the mode the window must be in, the input, and the codes expected from it.
    // The mode matters: Alt+Enter gives 5 when windowed, 6 in full screen and nothing when hidden.
    // The word is compared for Tab, where 1 means Shift was held, and for Alt+key, where it is the
    // character.
    struct Case {
        const char*           name;
        uint32_t              mode;
        std::function<void()> push;
        std::vector<uint32_t> codes;  // of codes 4 to 8; moves and sizes are checked apart
        int32_t               word = 0;
    } cases[] = {
        {"maximise", GR_MODE_WINDOWED, [&] { PushWindowEvent(h, SDL_WINDOWEVENT_MAXIMIZED); }, {5}},
        {"Alt+Enter windowed", GR_MODE_WINDOWED, [&] { PushKey(h, SDLK_RETURN, KMOD_LALT); }, {5}},
        {"Tab", GR_MODE_WINDOWED, [&] { PushKey(h, SDLK_TAB, 0); }, {7}, 0},
        {"Shift+Tab", GR_MODE_WINDOWED, [&] { PushKey(h, SDLK_TAB, KMOD_LSHIFT); }, {7}, 1},
        {"Alt+k", GR_MODE_WINDOWED, [&] { PushKey(h, SDLK_k, KMOD_LALT); }, {8}, 'k'},
        {"k", GR_MODE_WINDOWED, [&] { PushKey(h, SDLK_k, 0); }, {}},
        {"minimised size", GR_MODE_WINDOWED,
         [&] { PushWindowEvent(h, SDL_WINDOWEVENT_MINIMIZED); }, {}},
        {"Alt+Enter full screen", GR_MODE_FULLSCREEN,
         [&] { PushKey(h, SDLK_RETURN, KMOD_LALT); }, {6}},
        {"display change", GR_MODE_WINDOWED,
         [&] {
             // The event's other fields stay zero; its type alone must bring the display change
             // code.
             SDL_Event e{};
             e.type = SDL_DISPLAYEVENT;
             SDL_PushEvent(&e);
         },
         {4}},
        {"Alt+Enter hidden", GR_MODE_HIDDEN, [&] { PushKey(h, SDLK_RETURN, KMOD_LALT); }, {}},
    };
    for (const Case& c : cases) {
        if (w->Mode() != c.mode)
            w->SetMode(c.mode, GR_WINDOW_FRAME_STANDARD, 0);
        std::vector<uint32_t> codes;
        // After clears the list before pushing, which also drops what SetMode has just reported.
        for (const GrWindowEvent& e : After(c.push)) {
            if (e.code < GR_WINDOW_EVENT_DISPLAY_CHANGE)
                continue;
            codes.push_back(e.code);
            if (e.code == GR_WINDOW_EVENT_TAB || e.code == GR_WINDOW_EVENT_SYSCHAR) {
                EXPECT_EQ(e.word[0], c.word) << c.name;
            }
        }
        EXPECT_EQ(codes, c.codes) << c.name;
    }
    // This relies on the table's last row leaving the window in hidden mode, so a row added after
    // it must do the same.
    EXPECT_EQ(Win32WindowLiveCount(), 0u);  // hidden counts as gone

    // Moves and sizes report their words, in every mode.
    w->SetMode(GR_MODE_WINDOWED, GR_WINDOW_FRAME_STANDARD, 0);
    // One matching event among those reported is enough, since the mode change above may add moves
    // or sizes of its own.
    bool moved = false, sized = false;
    for (const GrWindowEvent& e : After([&] {
             PushWindowEvent(h, SDL_WINDOWEVENT_MOVED, 100, -50);
             PushWindowEvent(h, SDL_WINDOWEVENT_SIZE_CHANGED, 300, 200);
         })) {
        moved = moved || (e.code == GR_WINDOW_EVENT_MOVE && e.word[0] == 100 && e.word[1] == -50);
        sized = sized || (e.code == GR_WINDOW_EVENT_SIZE && e.word[0] == 300 && e.word[1] == 200);
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(sized);

    // The last live window going asks the program to quit.
    g_events.clear();
    w->Destroy();
    // The destroy event must come from within Destroy, with no pump in between, and be the only
    // one. From here on only the handle is used, not w.
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].code, GR_WINDOW_EVENT_DESTROY);
    EXPECT_FALSE(OsWndExists(h));
    bool quit = false;
    // Called directly because Pump would swallow the quit flag.
    OsInputPumpMsg(&quit);
    EXPECT_TRUE(quit);
}

TEST(Win32WindowWindow, GlDeviceShowsItsFrameOnTheScreen) {
    // mkdtemp replaces the X's in this array in place, so it has to be writable. The X server is
    // given the folder, and the screen's pixels are later read from there.
    char folder[] = "/tmp/kv-fb-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    {
        // Declared first so that it is destroyed last: the rig and its window go while their
        // server is still running.
        TestXServer x;
        ASSERT_TRUE(x.Start(96, folder));
        GlRig   gl(200, 100, false);
        GlCalls calls;
        ASSERT_EQ(gl.Create(), DDI_OK);
        OsWindow window = gl.Context()->devWindow->GetHandle();
        EXPECT_FALSE(OsWndIsVisible(window));
        ASSERT_EQ(gl.Apply(), DDI_OK);
        // Applying the mode must create a window surface and no pbuffer, as a pbuffer's frame
        // could not be swapped to the screen.
        EXPECT_EQ(calls.Named("eglCreateWindowSurface").size(), 1u);
        EXPECT_TRUE(calls.Named("eglCreatePbufferSurface").empty());
        EXPECT_TRUE(OsWndIsVisible(window));
        Pump(200);
        int32_t wx, wy, ww, wh;
        OsWndGetClientRect(window, &wx, &wy, &ww, &wh);
        EXPECT_EQ(ww, 200);
        EXPECT_EQ(wh, 100);

        ASSERT_EQ(gl.Clear(0xFF3366CC), DDI_OK);
        // Read before the frame ends, because EGL need not keep the back buffer's contents after a
        // swap. The two pixels checked are the first and the last, 99 * 200 + 199 = 19999.
        std::vector<uint32_t> pixels = gl.Read(200, 100);
        EXPECT_EQ(pixels[0], 0xFF3366CCu);
        EXPECT_EQ(pixels[99 * 200 + 199], 0xFF3366CCu);
        GrDdiStream end;
        end.Add(DDI_CMD_END_FRAME, DdiCmdEndFrame{});
        EXPECT_EQ(gl.Run(end), DDI_OK);
        EXPECT_EQ(calls.swaps, 1u);
        Pump(200);
        // The client origin plus half of 200 x 100 is the window's centre in screen coordinates.
        // The three bytes are red, green and blue, so 0xFF3366CC must show as 33, 66, CC without
        // its alpha.
        std::vector<uint8_t> shot = FrameBufferRect(folder, wx + 100, wy + 50, 1, 1);
        ASSERT_EQ(shot.size(), 3u);
        EXPECT_EQ(shot[0], 0x33);
        EXPECT_EQ(shot[1], 0x66);
        EXPECT_EQ(shot[2], 0xCC);
    }
    // Done after the block, once the server that used the folder is gone.
    std::filesystem::remove_all(folder);
}

TEST(Win32WindowWindow, FullScreenCoversTheMonitor) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    GlRig gl(640, 480, false);
    GrDdiFakeDevice& d = gl.fake.devices[0];
    // The mode and metrics are set before Create and differ from the rig's 640 x 480, so the sizes
    // checked below show that the full-screen metrics were followed.
    d.mode             = GR_MODE_FULLSCREEN;
    d.SetMetric(GR_METRIC_WIDTH, 1280);
    d.SetMetric(GR_METRIC_HEIGHT, 1024);
    ASSERT_EQ(gl.Create(), DDI_OK);
    ASSERT_EQ(gl.Apply(), DDI_OK);
    Pump(200);
    OsWindow window = gl.Context()->devWindow->GetHandle();
    int32_t  wx, wy, ww, wh;
    OsWndGetClientRect(window, &wx, &wy, &ww, &wh);
    EXPECT_EQ(wx, 0);
    EXPECT_EQ(wy, 0);
    EXPECT_EQ(ww, 1280);
    EXPECT_EQ(wh, 1024);
    // The GL surface must have the window's new size too, not just the window itself.
    EXPECT_EQ(gl.Context()->surfaceWidth, 1280u);
    // Metrics are kept per mode, and the full-screen set must agree with the position read from
    // the window.
    EXPECT_EQ(d.metrics[GR_MODE_FULLSCREEN][GR_METRIC_WINDOW_X], 0u);
}
