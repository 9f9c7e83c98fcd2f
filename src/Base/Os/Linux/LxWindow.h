// Windows and their messages over SDL2. SDL events become the window messages
// (OsWinMsg.h) that the program's window procedures and input translation
// expect: key messages carry PC scan codes, text input one WM_CHAR per UTF-16
// unit, relative motion arrives as OS_WM_MOUSE_DELTA and touches as WM_TOUCH.
//
// Who owns SDL video: one thread at a time. The first window (or a display
// query) initialises video on the calling thread, which then owns it; every
// window call asserts it comes from that thread. When the last window is
// destroyed video is shut down and the next thread may take it. So during
// start-up the main thread owns it for the installer dialog, then the
// interactive context's worker owns it for the download splash, its dialogs
// and the game window, until shutdown destroys them.
#pragma once
#include <cstdint>

#include "Base/Os/OsWinMsg.h"

// Returns nonzero when it handled the message; otherwise the default handling
// runs (WM_CLOSE destroys a window that has a close box).
using LxWindowProc = int (*)(OsWindow window, uint32_t message, uint32_t wParam, uint32_t lParam,
                             void* param);

constexpr uint32_t LX_WINDOW_CLOSE_BOX = 0x1;
constexpr uint32_t LX_WINDOW_RESIZABLE = 0x2;
constexpr uint32_t LX_WINDOW_HIDDEN    = 0x4;
// The game's render window: maximising becomes WM_SYSCOMMAND SC_MAXIMIZE (the
// window stays as it is), Alt+Enter WM_SYSCOMMAND SC_KEYMENU with lParam 13,
// Alt+key WM_SYSCHAR instead of text, Tab WM_CHAR 9, a minimise WM_SIZE with
// SIZE_MINIMIZED and a move to another monitor WM_DISPLAYCHANGE. Headless it
// is still made, on SDL's offscreen driver, so that its owner runs as usual.
constexpr uint32_t LX_WINDOW_GAME      = 0x8;
constexpr int32_t  LX_WINDOW_CENTERED  = INT32_MIN;

struct LxWindowDesc {
    const char*  title;  // UTF-8
    int32_t      x, y;   // client origin on the screen, or LX_WINDOW_CENTERED
    int32_t      width, height;  // client size in pixels
    uint32_t     flags;
    LxWindowProc proc;
    void*        param;
    // The window's class as other programs see it (X11 WM_CLASS); null keeps
    // the program's name.
    const char*  className = nullptr;
};

// Creates the window and sends it WM_CREATE; 0 when SDL can't make one.
OsWindow LxWindowCreate(const LxWindowDesc& desc);
// Sends WM_DESTROY and destroys the window; an unknown handle is ignored.
void LxWindowDestroy(OsWindow window);
bool LxWindowExists(OsWindow window);
uint32_t LxWindowCount();

// Takes one event from the thread's queue and dispatches its messages to the
// window procedures. False when nothing was waiting. *quit is set when a quit
// request was taken (LxPostQuit, or SIGINT/SIGTERM).
bool LxPumpMessage(bool* quit);
// Waits at most `ms` for an event; true when one is waiting.
bool LxWaitMessage(uint32_t ms);
// While a key or button message is being sent: the display server's time of
// its event (ms on that clock, wrapping), which a frame that reads its input
// late still knows. False at other times and where the server gave none.
bool LxInputEventTime(uint32_t* ms);
// Asks the pump of the owning thread to report a quit.
void LxPostQuit();
// Forgets a quit posted and not yet pumped (a test's last window closing
// must not end the next test's loop).
void LxDropPostedQuit();

// Sends a message to the window's procedure at once; 0 for an unknown window.
int LxWindowSend(OsWindow window, uint32_t message, uint32_t wParam, uint32_t lParam);

// Timer `id` of the window delivers WM_TIMER (wParam = id) through the pump every `ms`.
bool LxWindowSetTimer(OsWindow window, uint32_t id, uint32_t ms);
void LxWindowKillTimer(OsWindow window, uint32_t id);

bool LxWindowScreenToClient(OsWindow window, int32_t* x, int32_t* y);
bool LxWindowGetClientSize(OsWindow window, int32_t* width, int32_t* height);
void LxWindowSetRect(OsWindow window, int32_t x, int32_t y, int32_t width, int32_t height);
void LxWindowGetRect(OsWindow window, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// The caption in UTF-8; false (and nothing written) for an unknown window.
bool LxWindowGetTitle(OsWindow window, char out[], uint32_t capacity);
bool LxWindowSetTitle(OsWindow window, const char title[]);
void LxWindowMinimize(OsWindow window);
void LxWindowRestore(OsWindow window);
bool LxWindowIsMinimized(OsWindow window);
// The window that has the keyboard focus, 0 when none of ours.
OsWindow LxWindowGetFocus();

// Shows a top-down 24-bit blue-green-red image in the client area.
void LxWindowPresentBgr(OsWindow window, const uint8_t* pixels, int32_t width, int32_t height,
                        int32_t stride);

// Mouse capture (the pointer stays with the window while a button is held).
void LxWindowCapture(OsWindow window, bool capture);

// Relative mouse mode: the cursor is hidden and held, motion arrives as
// OS_WM_MOUSE_DELTA. Begin fails when no window of ours has the focus.
bool LxRelativeMouseBegin();
void LxRelativeMouseEnd();

// The contacts of the WM_TOUCH batch being dispatched (`handle` = its lParam).
bool LxGetTouchInput(uint32_t handle, uint32_t count, OsTouchInput inputs[]);

// The primary display: its size in pixels and its DPI (min of horizontal and
// vertical, 0 when the display does not tell).
void     LxGetScreenSize(int32_t* width, int32_t* height);
uint32_t LxGetDisplayDpi();

// True when nobody can see a window: neither an X11 nor a Wayland display is
// named, or SDL's video driver only pretends (offscreen, dummy). No window is
// made then; dialogs say their text elsewhere.
bool LxDisplayHeadless();

// ---- What the render window needs beyond the dialogs --------------------------------

void LxWindowShow(OsWindow window, bool show);
bool LxWindowIsVisible(OsWindow window);
// Borderless windows have no frame; `onTop` keeps the window above others.
void LxWindowSetFrame(OsWindow window, bool borderless, bool onTop);
// Distances from the frame's edges to the client area's: left, top, right,
// bottom (0 without a window manager or frame).
void LxWindowGetFrameMargins(OsWindow window, int32_t margins[4]);
// Monitors are numbered from 1; 0 means none.
uint32_t LxWindowGetMonitor(OsWindow window);
// The monitor's rectangle and its work area (without panels): x0, y0, x1, y1.
bool     LxMonitorGetRects(uint32_t monitor, int32_t rect[4], int32_t work[4]);
// The monitor's display mode `index` (width, height, bits per pixel, refresh
// in Hz, 0 when unknown); false past the last and without a display.
bool     LxMonitorGetDisplayMode(uint32_t monitor, uint32_t index, uint32_t mode[4]);
// Holds the pointer inside the window (the full-screen clip), or lets it go.
void LxWindowClipCursor(OsWindow window, bool clip);
// The X11 display and window behind it; false for an offscreen window.
bool LxWindowGetNative(OsWindow window, void** display, uint64_t* xWindow);
// A 32 x 32 cursor from ARGB 8888 pixels (alpha 0 is transparent) with its hot spot.
bool LxWindowSetCursorImage(OsWindow window, const uint32_t argb[32 * 32], int32_t hotX,
                            int32_t hotY);
// The window's own cursor goes and the window shows no cursor.
void LxWindowClearCursor(OsWindow window);
// Shift as it was when the key event being dispatched happened (the message's
// own key state, not the keyboard's state now).
bool LxKeyEventShift();

// SDL video on this thread, counted; windows hold it while they exist.
bool LxVideoAcquire();
// True when the calling thread may use video: no thread owns it, or this one does.
bool LxVideoUsableHere();
void LxVideoRelease();
