#include "Base/Os/Linux/LxWindow.h"
#include "Base/Os/Linux/LxIme.h"

#include <SDL.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Os/Linux/LxClipboard.h"
#include "Base/Os/Linux/LxKeyboard.h"
#include "Base/Os/Linux/LxX11.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

namespace {

struct Window {
    OsWindow         handle;
    SDL_Window*      sdl;
    LxWindowProc     proc;
    void*            param;
    uint32_t         flags;
    std::vector<std::pair<uint32_t, SDL_TimerID>> timers;
    SDL_Cursor*      cursor = nullptr;
    bool             sizeSent = false;  // WM_SIZE told its owner the client size
};

// All of this belongs to the thread that owns video (see the header).
std::vector<Window*> s_windows;
// Read by any thread; taking video and giving it back happen under the lock,
// so that two threads never start or stop SDL video at once (a crash report's
// dialog on one thread, a display query on another).
std::atomic<uint32_t>  s_videoRefs;
std::atomic<pthread_t> s_videoOwner;
pthread_mutex_t        s_videoLock = PTHREAD_MUTEX_INITIALIZER;
bool                 s_quitPosted;
bool                 s_lastKeyRepeat;
bool                 s_keyShift;
OsWindow             s_focus;
uint32_t             s_userEvent;
uint32_t             s_touchHandle;
OsTouchInput         s_touch;
int                  s_savedCursorX, s_savedCursorY;
// The display server's time of the latest key or button event SDL handed
// over whole (it comes just before SDL's own event for it), and of the
// message being sent.
uint32_t             s_serverTime;
bool                 s_serverTimeKnown;
uint32_t             s_sendingTime;
bool                 s_sendingTimeKnown;

// Timers and posted messages travel as user events; code says which.
enum UserCode : int32_t { kUserTimer = 1 };
constexpr int      kVideoStartAttempts = 5;
constexpr uint32_t kVideoStartRetryMs  = 20;

bool OwnedHere() {
    return s_videoRefs && pthread_equal(s_videoOwner, pthread_self());
}

void AssertOwner() {
    ASSERTMSG(OwnedHere(), "SDL video is used only by the thread that owns it");
}

Window* Find(OsWindow handle) {
    for (Window* w : s_windows) {
        if (w->handle == handle)
            return w;
    }
    return nullptr;
}

// Events that name no window of ours go to the focused one, else the newest.
Window* Route(uint32_t sdlWindowId) {
    if (Window* w = Find(sdlWindowId))
        return w;
    if (Window* w = Find(s_focus))
        return w;
    return s_windows.empty() ? nullptr : s_windows.back();
}

int Send(Window* w, uint32_t message, uint32_t wParam, uint32_t lParam) {
    OsWindow handle  = w->handle;
    int      handled = w->proc ? w->proc(handle, message, wParam, lParam, w->param) : 0;
    if (!handled && message == WM_CLOSE && Find(handle) && (w->flags & LX_WINDOW_CLOSE_BOX))
        LxWindowDestroy(handle);
    return handled;
}

void SendAll(uint32_t message, uint32_t wParam, uint32_t lParam) {
    std::vector<OsWindow> handles;
    for (Window* w : s_windows)
        handles.push_back(w->handle);
    for (OsWindow h : handles) {
        if (Window* w = Find(h))
            Send(w, message, wParam, lParam);
    }
}

// Sends an input message with its event's time, which is used up: an event
// SDL made nothing of leaves no time for the next.
int SendInput(Window* w, uint32_t message, uint32_t wParam, uint32_t lParam) {
    s_sendingTime      = s_serverTime;
    s_sendingTimeKnown = s_serverTimeKnown;
    s_serverTimeKnown  = false;
    int handled        = Send(w, message, wParam, lParam);
    s_sendingTimeKnown = false;
    return handled;
}

int32_t Clamp16(int32_t v) {
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// The messages the game window's keys produce besides key down: the system
// menu's Alt+Enter, Alt+key characters and Tab, which text input does not carry.
void GameKeyDown(Window* w, const SDL_KeyboardEvent& e) {
    bool     alt = (e.keysym.mod & KMOD_ALT) && !(e.keysym.mod & KMOD_CTRL);
    SDL_Keycode sym = e.keysym.sym;
    if (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER))
        Send(w, WM_SYSCOMMAND, SC_KEYMENU, 13);
    else if (alt && sym >= 0x20 && sym < 0x7F)
        Send(w, WM_SYSCHAR, uint32_t(sym), 1);
    else if (!alt && sym == SDLK_TAB)
        Send(w, WM_CHAR, 9, 1);
}

void KeyEvent(const SDL_KeyboardEvent& e) {
    Window* w = Route(e.windowID);
    if (!w)
        return;
    bool   down = e.type == SDL_KEYDOWN;
    LxScan scan = LxKeyScanOfSdl(e.keysym.scancode);
    uint32_t vk = e.keysym.scancode == SDL_SCANCODE_PRINTSCREEN ? VK_SNAPSHOT
                                                                : LxKeyUsScanToVk(scan.code);
    bool alt = (e.keysym.mod & KMOD_ALT) || e.keysym.scancode == SDL_SCANCODE_LALT ||
               e.keysym.scancode == SDL_SCANCODE_RALT || e.keysym.scancode == SDL_SCANCODE_F10;
    uint32_t lParam = 1 | uint32_t(scan.code) << 16 | (scan.extended ? KEY_LPARAM_EXTENDED : 0);
    if (down && e.repeat)
        lParam |= KEY_LPARAM_PREVIOUS;
    if (!down)
        lParam |= KEY_LPARAM_PREVIOUS | KEY_LPARAM_UP;
    if (down)
        s_lastKeyRepeat = e.repeat != 0;
    s_keyShift       = (e.keysym.mod & KMOD_SHIFT) != 0;
    uint32_t message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    // The procedure may destroy the window: nothing of it is read after the send.
    OsWindow handle  = w->handle;
    bool     game    = (w->flags & LX_WINDOW_GAME) != 0;
    SendInput(w, message, vk, lParam);
    if (down && game && (w = Find(handle)) != nullptr)
        GameKeyDown(w, e);
}

void TextEvent(const SDL_TextInputEvent& e) {
    Window* w = Route(e.windowID);
    // The result of a composition goes to the input-method code, not out as characters.
    if (!w || LxImeOnText(w->handle, e.text))
        return;
    // With Alt the game window gets WM_SYSCHAR from the key instead.
    if ((w->flags & LX_WINDOW_GAME) && (SDL_GetModState() & KMOD_LALT))
        return;
    char* utf16 = SDL_iconv_string("UTF-16LE", "UTF-8", e.text, SDL_strlen(e.text) + 1);
    if (!utf16)
        return;
    uint32_t lParam = 1 | (s_lastKeyRepeat ? KEY_LPARAM_PREVIOUS : 0);
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(utf16);; p += 2) {
        uint32_t unit = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        if (!unit || !Find(w->handle))
            break;
        Send(w, WM_CHAR, unit, lParam);
    }
    SDL_free(utf16);
}

void ButtonEvent(const SDL_MouseButtonEvent& e) {
    Window* w = Route(e.windowID);
    if (!w || e.which == SDL_TOUCH_MOUSEID)
        return;
    bool     down   = e.type == SDL_MOUSEBUTTONDOWN;
    bool     dbl    = down && e.clicks == 2;
    uint32_t lParam = MakeLParam(e.x, e.y);
    uint32_t base, wParam = 0;
    switch (e.button) {
        case SDL_BUTTON_LEFT:   base = WM_LBUTTONDOWN; break;
        case SDL_BUTTON_RIGHT:  base = WM_RBUTTONDOWN; break;
        case SDL_BUTTON_MIDDLE: base = WM_MBUTTONDOWN; break;
        case SDL_BUTTON_X1:     base = WM_XBUTTONDOWN; wParam = XBUTTON1 << 16; break;
        case SDL_BUTTON_X2:     base = WM_XBUTTONDOWN; wParam = XBUTTON2 << 16; break;
        default:                return;
    }
    SendInput(w, base + (down ? (dbl ? 2 : 0) : 1), wParam, lParam);
}

void MotionEvent(const SDL_MouseMotionEvent& e) {
    Window* w = Route(e.windowID);
    if (!w || e.which == SDL_TOUCH_MOUSEID)
        return;
    // Relative motion is what raw input would have reported; the absolute
    // move still goes out and the translation drops it in relative mode.
    if (SDL_GetRelativeMouseMode())
        Send(w, OS_WM_MOUSE_DELTA, 0, MakeLParam(Clamp16(e.xrel), Clamp16(e.yrel)));
    if (Find(w->handle))
        Send(w, WM_MOUSEMOVE, 0, MakeLParam(e.x, e.y));
}

void WheelEvent(const SDL_MouseWheelEvent& e) {
    Window* w = Route(e.windowID);
    if (!w || e.which == SDL_TOUCH_MOUSEID)
        return;
    float y     = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.preciseY : e.preciseY;
    int32_t delta = Clamp16(int32_t(std::lround(y * WHEEL_DELTA)));
    int32_t wx, wy;
    SDL_GetWindowPosition(w->sdl, &wx, &wy);
    Send(w, WM_MOUSEWHEEL, uint32_t(delta) << 16, MakeLParam(e.mouseX + wx, e.mouseY + wy));
}

void TouchEvent(const SDL_TouchFingerEvent& e) {
    Window* w = Route(e.windowID);
    if (!w)
        return;
    int32_t width, height;
    SDL_GetWindowSize(w->sdl, &width, &height);
    s_touch.x     = int32_t(std::lround(e.x * float(width)));
    s_touch.y     = int32_t(std::lround(e.y * float(height)));
    s_touch.id    = uint64_t(e.fingerId);
    s_touch.flags = e.type == SDL_FINGERDOWN ? TOUCHEVENTF_DOWN
                  : e.type == SDL_FINGERUP   ? TOUCHEVENTF_UP
                                             : TOUCHEVENTF_MOVE;
    ++s_touchHandle;
    Send(w, WM_TOUCH, 1, s_touchHandle);
}

void WindowEvent(const SDL_WindowEvent& e) {
    Window* w = Find(e.windowID);
    if (!w)
        return;
    OsWindow h = w->handle;
    switch (e.event) {
        case SDL_WINDOWEVENT_MOVED:
            Send(w, WM_MOVE, 0, MakeLParam(e.data1, e.data2));
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            w->sizeSent = true;
            Send(w, WM_SIZE, 0, MakeLParam(e.data1, e.data2));
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            Send(w, WM_PAINT, 0, 0);
            break;
        case SDL_WINDOWEVENT_LEAVE:
            Send(w, WM_MOUSELEAVE, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            s_focus = h;
            Send(w, WM_ACTIVATEAPP, 1, 0);
            if (Find(h))
                Send(w, WM_ACTIVATE, 1, 0);
            if (Find(h))
                Send(w, WM_SETFOCUS, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (s_focus == h)
                s_focus = 0;
            Send(w, WM_ACTIVATE, 0, 0);
            if (Find(h))
                Send(w, WM_ACTIVATEAPP, 0, 0);
            if (Find(h))
                Send(w, WM_KILLFOCUS, 0, 0);
            if (Find(h))
                Send(w, WM_CAPTURECHANGED, 0, 0);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            Send(w, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            // The game window never maximises: it asks its owner for full screen.
            if (w->flags & LX_WINDOW_GAME) {
                SDL_RestoreWindow(w->sdl);
                Send(w, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
            }
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            if (w->flags & LX_WINDOW_GAME)
                Send(w, WM_SIZE, SIZE_MINIMIZED, 0);
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
            uint32_t dpi = LxGetDisplayDpi();
            if (dpi)
                Send(w, WM_DPICHANGED, MakeLParam(int32_t(dpi), int32_t(dpi)), 0);
            if (Find(h) && (w->flags & LX_WINDOW_GAME)) {
                int32_t width, height;
                LxGetScreenSize(&width, &height);
                Send(w, WM_DISPLAYCHANGE, 24, MakeLParam(width, height));
            }
            break;
        }
        default:
            break;
    }
}

void Dispatch(const SDL_Event& e, bool* quit) {
    switch (e.type) {
        case SDL_QUIT:
            *quit = true;
            break;
        case SDL_SYSWMEVENT:
            if (LxX11InputEventTime(e, &s_serverTime))
                s_serverTimeKnown = true;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            KeyEvent(e.key);
            break;
        case SDL_TEXTINPUT:
            TextEvent(e.text);
            break;
        case SDL_TEXTEDITING:
            if (Window* w = Route(e.edit.windowID))
                LxImeOnEditing(w->handle, e.edit.text, e.edit.start, e.edit.length);
            break;
        case SDL_TEXTEDITING_EXT:
            if (Window* w = Route(e.editExt.windowID))
                LxImeOnEditing(w->handle, e.editExt.text, e.editExt.start, e.editExt.length);
            SDL_free(e.editExt.text);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            ButtonEvent(e.button);
            break;
        case SDL_MOUSEMOTION:
            MotionEvent(e.motion);
            break;
        case SDL_MOUSEWHEEL:
            WheelEvent(e.wheel);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            TouchEvent(e.tfinger);
            break;
        case SDL_WINDOWEVENT:
            WindowEvent(e.window);
            break;
        case SDL_DISPLAYEVENT: {
            int32_t width, height;
            LxGetScreenSize(&width, &height);
            SendAll(WM_DISPLAYCHANGE, 24, MakeLParam(width, height));
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            SendAll(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            SendAll(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
            break;
        default:
            if (s_userEvent && e.type == s_userEvent && e.user.code == kUserTimer) {
                Window* w = Find(e.user.windowID);
                if (w)
                    Send(w, WM_TIMER, uint32_t(uintptr_t(e.user.data1)), 0);
            }
            break;
    }
}

// Runs on SDL's timer thread: it only posts.
Uint32 TimerTick(Uint32 interval, void* param) {
    SDL_Event e{};
    e.type          = s_userEvent;
    e.user.code     = kUserTimer;
    e.user.windowID = uint32_t(uintptr_t(param) >> 32);
    e.user.data1    = reinterpret_cast<void*>(uintptr_t(param) & 0xFFFFFFFF);
    SDL_PushEvent(&e);
    return interval;
}

}  // namespace

namespace {

bool PretendDriver(const char driver[]) {
    return driver && (!SDL_strcasecmp(driver, "offscreen") || !SDL_strcasecmp(driver, "dummy"));
}

bool Named(const char variable[]) {
    const char* value = std::getenv(variable);
    return value && *value;
}

}  // namespace

bool LxDisplayHeadless() {
    // Once video runs, the driver SDL settled on tells: it falls back to
    // offscreen when the named display does not answer.
    if (s_videoRefs)
        return PretendDriver(SDL_GetCurrentVideoDriver());
    if (PretendDriver(std::getenv("SDL_VIDEODRIVER")))
        return true;
    return !Named("DISPLAY") && !Named("WAYLAND_DISPLAY");
}

bool LxVideoAcquire() {
    if (OwnedHere()) {
        ++s_videoRefs;
        return true;
    }
    pthread_mutex_lock(&s_videoLock);
    if (s_videoRefs) {
        pthread_mutex_unlock(&s_videoLock);
        return false;
    }
    // A closed last window must not end the program by itself: closing goes
    // through WM_CLOSE to the window's procedure, as the program expects.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Dialogs are drawn in software: their surfaces need no GL context.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Headless, only the offscreen driver is wanted (not a console's); with a
    // display named, only its driver: SDL would otherwise fall back to
    // offscreen, and the program would take itself for headless.
    if (!Named("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, LxDisplayHeadless() ? "offscreen" : Named("DISPLAY") ? "x11" : "wayland");
    // Started again after a stop in the same process, SDL's X11 driver
    // sometimes finds the display not there on the first try (about one start
    // in two here); the next try finds it.
    bool started = false;
    for (int attempt = 0; attempt < kVideoStartAttempts && !started; ++attempt) {
        if (attempt)
            SDL_Delay(kVideoStartRetryMs);
        started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    if (!started)
        LogMsg(LOG_ERROR, "The display cannot be used: %s", SDL_GetError());
    if (started) {
        if (!s_userEvent)
            s_userEvent = SDL_RegisterEvents(1);
        // The window system's events carry the input's own times.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        s_videoOwner = pthread_self();
        s_videoRefs  = 1;
    }
    pthread_mutex_unlock(&s_videoLock);
    return started;
}

bool LxVideoUsableHere() {
    return !s_videoRefs || OwnedHere();
}

void LxVideoRelease() {
    AssertOwner();
    if (s_videoRefs > 1) {
        --s_videoRefs;
        return;
    }
    pthread_mutex_lock(&s_videoLock);
    LxClipboardShutdown();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    s_videoRefs = 0;
    pthread_mutex_unlock(&s_videoLock);
}

OsWindow LxWindowCreate(const LxWindowDesc& desc) {
    // A window nobody sees would wait for a click that cannot come; the game
    // window waits for none.
    bool offscreenOk = (desc.flags & LX_WINDOW_GAME) != 0;
    if ((LxDisplayHeadless() && !offscreenOk) || !LxVideoAcquire())
        return 0;
    if (LxDisplayHeadless() && !offscreenOk) {
        LxVideoRelease();
        return 0;
    }
    uint32_t flags = SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= (desc.flags & LX_WINDOW_HIDDEN) ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (desc.flags & LX_WINDOW_RESIZABLE)
        flags |= SDL_WINDOW_RESIZABLE;
    int32_t x = desc.x == LX_WINDOW_CENTERED ? int32_t(SDL_WINDOWPOS_CENTERED) : desc.x;
    int32_t y = desc.y == LX_WINDOW_CENTERED ? int32_t(SDL_WINDOWPOS_CENTERED) : desc.y;
    SDL_Window* sdl = SDL_CreateWindow(desc.title, x, y, desc.width, desc.height, flags);
    if (!sdl) {
        LxVideoRelease();
        return 0;
    }
    if (desc.className)
        LxX11SetWindowClass(sdl, desc.className);
    Window* w = new Window{SDL_GetWindowID(sdl), sdl, desc.proc, desc.param, desc.flags, {}};
    s_windows.push_back(w);
    Send(w, WM_CREATE, 0, 0);
    return w->handle;
}

void LxWindowDestroy(OsWindow window) {
    if (!s_videoRefs)
        return;
    AssertOwner();
    Window* w = Find(window);
    if (!w)
        return;
    // Unlisted first, so that a procedure reacting to WM_DESTROY sees it gone.
    std::erase(s_windows, w);
    if (s_focus == window)
        s_focus = 0;
    if (w->proc)
        w->proc(window, WM_DESTROY, 0, 0, w->param);
    for (auto& t : w->timers)
        SDL_RemoveTimer(t.second);
    if (w->cursor) {
        SDL_SetCursor(SDL_GetDefaultCursor());
        SDL_FreeCursor(w->cursor);
    }
    SDL_DestroyWindow(w->sdl);
    delete w;
    LxVideoRelease();
}

bool LxWindowExists(OsWindow window) {
    return s_videoRefs && Find(window);
}

uint32_t LxWindowCount() {
    return uint32_t(s_windows.size());
}

namespace {

// SDL's pump reads video's events, so only the thread that owns video runs
// it; with no owner it runs under the lock, so that no thread starts video
// meanwhile. False when another thread owns video: its events are its own.
bool PumpHere() {
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        return false;
    if (OwnedHere()) {
        SDL_PumpEvents();
        return true;
    }
    pthread_mutex_lock(&s_videoLock);
    bool free = !s_videoRefs;
    if (free)
        SDL_PumpEvents();
    pthread_mutex_unlock(&s_videoLock);
    return free;
}

}  // namespace

bool LxPumpMessage(bool* quit) {
    if (s_quitPosted) {
        s_quitPosted = false;
        *quit        = true;
        return true;
    }
    SDL_Event e;
    if (!PumpHere() || SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0)
        return false;
    Dispatch(e, quit);
    return true;
}

constexpr uint32_t kWaitPollMs = 4;

bool LxWaitMessage(uint32_t ms) {
    if (s_quitPosted)
        return true;
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        return false;
    // Polled rather than SDL's own wait: that wait is ended from other threads
    // (timers) by a message to the waiting window, which can reach the X
    // server after the window was destroyed, and the BadWindow error that
    // follows ends the process.
    uint32_t start = SDL_GetTicks();
    for (;;) {
        if (PumpHere() && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            return true;
        uint32_t waited = SDL_GetTicks() - start;
        if (waited >= ms)
            return false;
        SDL_Delay(ms - waited < kWaitPollMs ? ms - waited : kWaitPollMs);
    }
}

bool LxInputEventTime(uint32_t* ms) {
    if (!s_sendingTimeKnown)
        return false;
    *ms = s_sendingTime;
    return true;
}

void LxPostQuit() {
    s_quitPosted = true;
}

void LxDropPostedQuit() {
    s_quitPosted = false;
}

int LxWindowSend(OsWindow window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    Window* w = s_videoRefs ? Find(window) : nullptr;
    return w ? Send(w, message, wParam, lParam) : 0;
}

bool LxWindowSetTimer(OsWindow window, uint32_t id, uint32_t ms) {
    Window* w = s_videoRefs ? Find(window) : nullptr;
    if (!w || (!SDL_WasInit(SDL_INIT_TIMER) && SDL_InitSubSystem(SDL_INIT_TIMER) != 0))
        return false;
    LxWindowKillTimer(window, id);
    void*       param = reinterpret_cast<void*>(uintptr_t(window) << 32 | id);
    SDL_TimerID timer = SDL_AddTimer(ms ? ms : 1, TimerTick, param);
    if (!timer)
        return false;
    w->timers.push_back({id, timer});
    return true;
}

void LxWindowKillTimer(OsWindow window, uint32_t id) {
    Window* w = s_videoRefs ? Find(window) : nullptr;
    if (!w)
        return;
    std::erase_if(w->timers, [&](const std::pair<uint32_t, SDL_TimerID>& t) {
        if (t.first != id)
            return false;
        SDL_RemoveTimer(t.second);
        return true;
    });
}

bool LxWindowScreenToClient(OsWindow window, int32_t* x, int32_t* y) {
    Window* w = s_videoRefs ? Find(window) : nullptr;
    if (!w)
        return false;
    int32_t wx, wy;
    SDL_GetWindowPosition(w->sdl, &wx, &wy);
    *x -= wx;
    *y -= wy;
    return true;
}

bool LxWindowGetClientSize(OsWindow window, int32_t* width, int32_t* height) {
    Window* w = s_videoRefs ? Find(window) : nullptr;
    if (!w)
        return false;
    SDL_GetWindowSize(w->sdl, width, height);
    return true;
}

void LxWindowSetRect(OsWindow window, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (Window* w = s_videoRefs ? Find(window) : nullptr) {
        SDL_SetWindowSize(w->sdl, width, height);
        SDL_SetWindowPosition(w->sdl, x, y);
    }
}

void LxWindowGetRect(OsWindow window, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    *x = *y = *width = *height = 0;
    if (Window* w = s_videoRefs ? Find(window) : nullptr) {
        SDL_GetWindowPosition(w->sdl, x, y);
        SDL_GetWindowSize(w->sdl, width, height);
    }
}

bool LxWindowGetTitle(OsWindow window, char out[], uint32_t capacity) {
    Window* w = s_videoRefs ? Find(window) : nullptr;
    if (!w || !capacity)
        return false;
    const char* title = SDL_GetWindowTitle(w->sdl);
    size_t      n     = std::strlen(title);
    if (n >= capacity) {
        // Cut on a character boundary, never inside a sequence.
        n = capacity - 1;
        while (n && (uint8_t(title[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(out, title, n);
    out[n] = 0;
    return true;
}

bool LxWindowSetTitle(OsWindow window, const char title[]) {
    Window* w = s_videoRefs ? Find(window) : nullptr;
    if (!w)
        return false;
    SDL_SetWindowTitle(w->sdl, title);
    return true;
}

void LxWindowMinimize(OsWindow window) {
    if (Window* w = s_videoRefs ? Find(window) : nullptr)
        SDL_MinimizeWindow(w->sdl);
}

void LxWindowRestore(OsWindow window) {
    if (Window* w = s_videoRefs ? Find(window) : nullptr)
        SDL_RestoreWindow(w->sdl);
}

bool LxWindowIsMinimized(OsWindow window) {
    Window* w = s_videoRefs ? Find(window) : nullptr;
    return w && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MINIMIZED);
}

OsWindow LxWindowGetFocus() {
    if (!s_videoRefs)
        return 0;
    SDL_Window* focus = SDL_GetKeyboardFocus();
    return focus && Find(SDL_GetWindowID(focus)) ? SDL_GetWindowID(focus) : 0;
}

void LxWindowPresentBgr(OsWindow window, const uint8_t* pixels, int32_t width, int32_t height,
                        int32_t stride) {
    Window* w = s_videoRefs ? Find(window) : nullptr;
    if (!w)
        return;
    SDL_Surface* target = SDL_GetWindowSurface(w->sdl);
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(pixels), width, height, 24, stride, SDL_PIXELFORMAT_BGR24);
    if (target && source) {
        SDL_BlitSurface(source, nullptr, target, nullptr);
        SDL_UpdateWindowSurface(w->sdl);
    }
    SDL_FreeSurface(source);
}

void LxWindowCapture(OsWindow window, bool capture) {
    if (s_videoRefs && (!capture || Find(window)))
        SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

bool LxRelativeMouseBegin() {
    if (!s_videoRefs || !LxWindowGetFocus())
        return false;
    SDL_GetGlobalMouseState(&s_savedCursorX, &s_savedCursorY);
    return SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
}

void LxRelativeMouseEnd() {
    if (!s_videoRefs)
        return;
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_WarpMouseGlobal(s_savedCursorX, s_savedCursorY);
}

bool LxGetTouchInput(uint32_t handle, uint32_t count, OsTouchInput inputs[]) {
    if (handle != s_touchHandle || handle == 0 || count != 1)
        return false;
    inputs[0] = s_touch;
    return true;
}

void LxGetScreenSize(int32_t* width, int32_t* height) {
    *width = *height = 0;
    if (LxDisplayHeadless() || !LxVideoAcquire())
        return;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width  = mode.w;
        *height = mode.h;
    }
    LxVideoRelease();
}

uint32_t LxDisplayQueryDpi();  // LxDisplay.cpp, which speaks to X directly

uint32_t LxGetDisplayDpi() {
    if (uint32_t dpi = LxDisplayQueryDpi())
        return dpi;
    if (LxDisplayHeadless() || !LxVideoAcquire())
        return 0;
    float    hdpi = 0, vdpi = 0;
    uint32_t dpi  = 0;
    if (SDL_GetDisplayDPI(0, nullptr, &hdpi, &vdpi) == 0 && hdpi > 0 && vdpi > 0)
        dpi = uint32_t(std::lround(std::min(hdpi, vdpi)));
    LxVideoRelease();
    return dpi;
}

// ---- The render window's needs ----------------------------------------------------------

namespace {

Window* Live(OsWindow window) {
    return s_videoRefs ? Find(window) : nullptr;
}

}  // namespace

void LxWindowShow(OsWindow window, bool show) {
    if (Window* w = Live(window)) {
        if (!show) {
            SDL_HideWindow(w->sdl);
            return;
        }
        SDL_ShowWindow(w->sdl);
        // Its first showing tells the owner its size, as on Windows: SDL
        // reports only changes, and a window shown at the size it was made
        // with (the game window over the work area) would never report one,
        // leaving the interface without a screen to draw on.
        if (!w->sizeSent) {
            w->sizeSent = true;
            int32_t width = 0, height = 0;
            SDL_GetWindowSize(w->sdl, &width, &height);
            Send(w, WM_SIZE, 0, MakeLParam(width, height));
        }
    }
}

bool LxWindowIsVisible(OsWindow window) {
    Window* w = Live(window);
    return w && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_SHOWN);
}

void LxWindowSetFrame(OsWindow window, bool borderless, bool onTop) {
    if (Window* w = Live(window)) {
        SDL_SetWindowBordered(w->sdl, borderless ? SDL_FALSE : SDL_TRUE);
        SDL_SetWindowAlwaysOnTop(w->sdl, onTop ? SDL_TRUE : SDL_FALSE);
    }
}

void LxWindowGetFrameMargins(OsWindow window, int32_t margins[4]) {
    margins[0] = margins[1] = margins[2] = margins[3] = 0;
    Window* w = Live(window);
    int     top, left, bottom, right;
    if (w && SDL_GetWindowBordersSize(w->sdl, &top, &left, &bottom, &right) == 0) {
        margins[0] = left, margins[1] = top, margins[2] = right, margins[3] = bottom;
    }
}

uint32_t LxWindowGetMonitor(OsWindow window) {
    Window* w = Live(window);
    int     index = w ? SDL_GetWindowDisplayIndex(w->sdl) : -1;
    return index < 0 ? 0 : uint32_t(index) + 1;
}

bool LxMonitorGetDisplayMode(uint32_t monitor, uint32_t index, uint32_t mode[4]) {
    if (!monitor || LxDisplayHeadless() || !LxVideoAcquire())
        return false;
    SDL_DisplayMode m;
    const int       display = int(monitor - 1);
    const bool      known   = int(index) < SDL_GetNumDisplayModes(display) &&
                       SDL_GetDisplayMode(display, int(index), &m) == 0;
    LxVideoRelease();
    if (!known)
        return false;
    mode[0] = uint32_t(m.w);
    mode[1] = uint32_t(m.h);
    mode[2] = SDL_BITSPERPIXEL(m.format);
    mode[3] = m.refresh_rate > 0 ? uint32_t(m.refresh_rate) : 0;
    return true;
}

bool LxMonitorGetRects(uint32_t monitor, int32_t rect[4], int32_t work[4]) {
    if (!monitor || !LxVideoAcquire())
        return false;
    SDL_Rect full, usable;
    int      index = int(monitor - 1);
    bool     known = SDL_GetDisplayBounds(index, &full) == 0;
    if (known && SDL_GetDisplayUsableBounds(index, &usable) != 0)
        usable = full;
    LxVideoRelease();
    if (!known)
        return false;
    rect[0] = full.x, rect[1] = full.y, rect[2] = full.x + full.w, rect[3] = full.y + full.h;
    work[0] = usable.x, work[1] = usable.y;
    work[2] = usable.x + usable.w, work[3] = usable.y + usable.h;
    return true;
}

void LxWindowClipCursor(OsWindow window, bool clip) {
    if (Window* w = Live(window))
        SDL_SetWindowMouseGrab(w->sdl, clip ? SDL_TRUE : SDL_FALSE);
}

SDL_Window* LxWindowSdl(OsWindow window) {
    Window* w = Live(window);
    return w ? w->sdl : nullptr;
}

namespace {

void FreeCursor(Window* w) {
    if (!w->cursor)
        return;
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(w->cursor);
    w->cursor = nullptr;
}

}  // namespace

bool LxWindowSetCursorImage(OsWindow window, const uint32_t argb[32 * 32], int32_t hotX,
                            int32_t hotY) {
    Window* w = Live(window);
    if (!w)
        return false;
    FreeCursor(w);
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), 32, 32,
                                                            32, 32 * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!image)
        return false;
    w->cursor = SDL_CreateColorCursor(image, hotX, hotY);
    SDL_FreeSurface(image);
    if (!w->cursor)
        return false;
    SDL_SetCursor(w->cursor);
    return true;
}

// A window whose cursor was taken away shows none, as a null cursor does on
// the other system; X's default arrow would show a cursor the game hid.
void LxWindowClearCursor(OsWindow window) {
    static const uint32_t clear[32 * 32] = {};
    Window*               w              = Live(window);
    if (w && w->cursor)
        LxWindowSetCursorImage(window, clear, 0, 0);
}

bool LxKeyEventShift() {
    return s_keyShift;
}
