// A private X server (Xvfb) for one window test, so that window tests never
// share focus, keyboard layout or screen with each other, and a few helpers
// that run the X tools the tests drive it with.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TestXServer {
public:
    // Starts Xvfb on a free display with the given DPI and points DISPLAY at it.
    // With a frame-buffer folder the screen is also kept there as an XWD file.
    bool Start(int dpi = 96, const std::string& frameBufferFolder = "");
    // The same on a screen of another size (1280 x 1024 by default).
    bool Start(int dpi, const std::string& frameBufferFolder, int width, int height);
    ~TestXServer();
    const std::string& Display() const { return m_display; }

private:
    int         m_pid = 0;
    std::string m_display;
};

// How long a program the tests run may take before it is killed: a tool
// that waits on a window (xdotool's --sync) waits for ever when none comes.
constexpr int TEST_PROGRAM_SECONDS = 120;

// Runs a program (looked up on PATH) and returns its exit code, -1 when it
// could not run, died of a signal or was killed at the bound.
int RunProgram(const std::vector<std::string>& argv, int seconds = TEST_PROGRAM_SECONDS);
// Starts a program (looked up on PATH) without waiting for it: its pid, to be
// reaped by the caller, or -1 when it could not start.
int StartProgram(const std::vector<std::string>& argv);
// Runs a program and returns what it printed on standard output (until the
// bound, where it is killed).
std::string RunProgramOutput(const std::vector<std::string>& argv, int seconds = TEST_PROGRAM_SECONDS);

// Cuts a rectangle out of the screen the server keeps in its frame-buffer
// folder (an XWD image of 32-bit pixels), as RGB bytes; empty when it can't.
std::vector<uint8_t> FrameBufferRect(const std::string& folder, int32_t x, int32_t y, int32_t w,
                                     int32_t h);

// One event for the X server's test extension (XTEST), the way xdotool sends a
// person's input: the server holds each event back `delayMs` after it has run
// the one before it and stamps it when it runs it, so the spans between one
// batch's events are the server's own (a client that sleeps between its
// events adds its own scheduling: xdotool's half-second holds measured 512
// to 527 ms by the server's times).
struct XTestEvent {
    enum Kind { KEY, BUTTON, MOTION } kind = KEY;
    std::string key;         // KEY: the key's name, as xdotool's ("w", "Return")
    uint32_t    button = 0;  // BUTTON: 1 left, 2 middle, 3 right
    bool        down   = false;
    int32_t     dx = 0, dy = 0;  // MOTION: relative to the pointer's place
    uint32_t    delayMs = 0;

    static XTestEvent Key(std::string key, bool down, uint32_t delayMs = 0) {
        XTestEvent e;
        e.kind = KEY, e.key = std::move(key), e.down = down, e.delayMs = delayMs;
        return e;
    }
    static XTestEvent Button(uint32_t button, bool down) {
        XTestEvent e;
        e.kind = BUTTON, e.button = button, e.down = down;
        return e;
    }
    static XTestEvent Motion(int32_t dx, int32_t dy, uint32_t delayMs) {
        XTestEvent e;
        e.kind = MOTION, e.dx = dx, e.dy = dy, e.delayMs = delayMs;
        return e;
    }
};

// The server's own times of the key events a batch made, as a client
// watching the window they went to reads them (0: none came).
struct XTestKeyTimes {
    uint32_t firstPress = 0, lastRelease = 0;
};

// Sends the events in order and returns once the server has run them all:
// false when there is no server, no test extension, or a key of no keycode.
// With a window and `times`, the key events the window got meanwhile are
// watched and their times given. Blocks for the batch's delays and for as
// long as the server takes.
bool XTestSend(const std::vector<XTestEvent>& events, unsigned long window = 0, XTestKeyTimes* times = nullptr);

// Asks the window manager's way for a window to close (WM_DELETE_WINDOW).
bool RequestWindowClose(unsigned long xWindow);

// The top-level window of that title and class (WM_CLASS), 0 when none.
unsigned long FindClassWindow(const std::string& title, const std::string& className);
// Hides a window as another client may; and whether it shows.
bool UnmapWindow(unsigned long xWindow);
bool WindowIsMapped(unsigned long xWindow);

// The frames a window has presented, as the X server saw them: each present
// damages the window (the Damage extension), even when it draws the same
// picture again, so a still screen's frames are counted too.
class WindowPresents {
public:
    WindowPresents() = default;
    ~WindowPresents();
    WindowPresents(const WindowPresents&)            = delete;
    WindowPresents& operator=(const WindowPresents&) = delete;
    // Watches the window from now on (another window's watch ends); false
    // when the server has no Damage extension or the window is gone.
    bool Watch(unsigned long xWindow);
    // No window watched (its program ends: a window of the next one can
    // come with the same id).
    void Stop();
    unsigned long Window() const { return m_window; }
    // The presents counted so far, after a round trip to the server: every
    // request the server handled before this call, from any client (an
    // xdotool that has ended included), comes before the presents counted
    // by later calls. A present the server splits into several requests can
    // count more than once; two presents close together can count once.
    uint64_t Count();

private:
    void*         m_display = nullptr;  // ::Display, kept out of this header
    unsigned long m_window  = 0;
    unsigned long m_damage  = 0;
    int           m_event   = 0;
    uint64_t      m_count   = 0;
};
