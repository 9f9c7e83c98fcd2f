/*
 * Ties each CWin32Window to its platform window and turns window messages into events for the
 * owner. Win32WindowCreate passes the object to OsWndCreate, and Win32WindowProc gets it back with
 * each message, lets Handle report to the owner's callback, then offers the message to the input
 * layer. WM_DESTROY ends the object's life, so a pointer to it must not be used afterwards. Mode
 * changes are requested from the owner by event and carried out through SetMode, SetClientRect and
 * Show. All windows share the count s_liveWindows.
 */
#include "Engine/Gr/Window/Win32Window.h"

#include <algorithm>
#include <cstring>

#include "Base/Os/OsIme.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsWnd.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrDdi.h"

namespace {

// SetMode and OnDestroy take a window off this count only if its mode is not GR_MODE_HIDDEN, so
// mode and count have to change together.
uint32_t s_liveWindows;

// The event lives on the stack, so it is valid only during the callback. The callback may destroy
// the window and with it w, which is why the cases in Handle return after a report without
// touching w again.
void Report(CWin32Window* w, uint32_t code, int32_t a = 0, int32_t b = 0) {
    GrWindowEvent event{code, {a, b}, w};
    if (w->m_callback)
        w->m_callback(&event, w->m_userData);
}

GrWindowRect PrimaryWorkArea() {
    int32_t rect[4], work[4];
    if (!OsWndGetMonitorRects(1, rect, work))
        return {0, 0, 0, 0};
    return {work[0], work[1], work[2], work[3]};
}

// WM_DESTROY: the window is already gone from the platform's list.
void OnDestroy(CWin32Window* w, OsWindow window) {
    // The count drops before the owner is told, so a callback that asks Win32WindowLiveCount() no
    // longer finds this window in it. The last window to go posts the quit message.
    if (w->m_mode != GR_MODE_HIDDEN) {
        w->m_mode = GR_MODE_HIDDEN;
        ASSERTMSG(s_liveWindows, "s_liveWindows");
        if (--s_liveWindows == 0)
            OsWndPostQuit();
    }
    ImeDetachWindow(window);
    // The object is still whole during this last report; the delete has to stay at the end.
    Report(w, GR_WINDOW_EVENT_DESTROY);
    OsWndClipCursor(window, false);
    delete w;
}

// Returns true when the message was handled here.
bool Handle(CWin32Window* w, OsWindow window, uint32_t message, uint32_t wParam,
            uint32_t lParam) {
    switch (message) {
        case WM_CREATE:
            Report(w, GR_WINDOW_EVENT_CREATE);
            return false;
        case WM_MOVE:
            Report(w, GR_WINDOW_EVENT_MOVE, LParamX(lParam), LParamY(lParam));
            return false;
        case WM_SIZE:
            // SetClientRect sends SIZE_MAXIMIZED itself in full screen, to give the input layer
            // the back buffer's size. The owner gets no size event for it.
            if (wParam != SIZE_MINIMIZED && wParam != SIZE_MAXIMIZED)
                Report(w, GR_WINDOW_EVENT_SIZE, LParamX(lParam), LParamY(lParam));
            return false;
        case WM_CLOSE:
            // The input layer queues it; the event loop destroys the window.
            return true;
        case WM_ACTIVATEAPP:
            // A wParam of 0 means the program lost the focus: the cursor is let go in any mode,
            // and held again only on return to full screen.
            OsWndClipCursor(window, wParam && w->m_mode == GR_MODE_FULLSCREEN);
            return false;
        case WM_DISPLAYCHANGE:
            Report(w, GR_WINDOW_EVENT_DISPLAY_CHANGE);
            return false;
        case WM_CHAR:
            if (wParam == 9)
                Report(w, GR_WINDOW_EVENT_TAB, OsWndKeyShift() ? 1 : 0);
            return false;
        case WM_SYSCHAR:
            Report(w, GR_WINDOW_EVENT_SYSCHAR, int32_t(wParam & 0xFF));
            return false;
        case WM_SYSCOMMAND:
            // Maximising is turned into a request for full screen. A minimised window is restored
            // first, so that the owner does not switch a window that is still an icon.
            if (wParam == SC_MAXIMIZE) {
                if (OsWndIsMinimized(window))
                    OsWndRestore(window);
                Report(w, GR_WINDOW_EVENT_REQUEST_FULLSCREEN);
                return true;
            }
            // Here lParam is the key pressed with Alt, and 13 is Enter, which toggles between
            // window and full screen. Other keys count as handled too, but report nothing.
            if (wParam == SC_KEYMENU) {
                if (lParam == 13 && w->m_mode == GR_MODE_WINDOWED)
                    Report(w, GR_WINDOW_EVENT_REQUEST_FULLSCREEN);
                else if (lParam == 13 && w->m_mode == GR_MODE_FULLSCREEN)
                    Report(w, GR_WINDOW_EVENT_REQUEST_WINDOWED);
                return true;
            }
            return false;
        case WM_DPICHANGED:
            // The two halves of wParam are the horizontal and vertical values; the smaller is
            // kept.
            w->m_dpi = std::min(wParam & 0xFFFF, wParam >> 16);
            return false;
        default:
            return false;
    }
}

int Win32WindowProc(OsWindow window, uint32_t message, uint32_t wParam, uint32_t lParam,
                    void* param) {
    auto* w = static_cast<CWin32Window*>(param);
    // Has to come first and return at once, since OnDestroy deletes w.
    if (message == WM_DESTROY) {
        OnDestroy(w, window);
        return 1;
    }
    bool handled = Handle(w, window, message, wParam, lParam);
    // An owner's callback may have destroyed the window, and the object with it.
    if (!OsWndExists(window))
        return 1;
    // Messages that Handle took are offered as well, which WM_CLOSE depends on. This reads w, so
    // it must stay below the OsWndExists test.
    if (w->m_mode != GR_MODE_HIDDEN && OsInputPostWindowMsg(window, message, wParam, lParam))
        return 1;
    return handled;
}

}  // namespace

CWin32Window* Win32WindowCreate(const char title[], uint32_t flags, GrWindowCallback callback,
                                void* userData) {
    GrWindowRect work = PrimaryWorkArea();
    ImeInit();
    auto* w       = new CWin32Window;
    w->m_flags    = flags;
    w->m_callback = callback;
    w->m_userData = userData;
    // An empty work area, as PrimaryWorkArea gives when there is no monitor, falls back to 640 x
    // 480.
    int32_t width  = work.x1 - work.x0 > 0 ? work.x1 - work.x0 : 640;
    int32_t height = work.y1 - work.y0 > 0 ? work.y1 - work.y0 : 480;
    OsWindow window = OsWndCreate(title, work.x0, work.y0, width, height, Win32WindowProc, w);
    if (!window) {
        delete w;
        return nullptr;
    }
    ++s_liveWindows;
    ImeAttachWindow(window);
    OsInputRegisterRawMouse();
    // Set only after OsWndCreate returns: a callback for a message sent during creation finds the
    // object without its window.
    w->m_window = window;
    OsWndGetFrameMargins(window, w->m_margins);
    // A result of 0 leaves the object's initial value in place.
    if (uint32_t dpi = OsWndGetDpi(window))
        w->m_dpi = dpi;
    // The interface learns its scale before the first real change.
    OsInputPostWindowMsg(window, WM_DPICHANGED, MakeLParam(int32_t(w->m_dpi), int32_t(w->m_dpi)),
                         0);
    return w;
}

uint32_t Win32WindowLiveCount() {
    return s_liveWindows;
}

// WM_DESTROY deletes this object, so the cursor is cleared beforehand and no member may be used
// after OsWndDestroy.
void CWin32Window::Destroy() {
    ClearCursor();
    OsWndDestroy(m_window);
}

uint32_t CWin32Window::GetMonitor() const {
    return OsWndGetMonitor(m_window);
}

bool CWin32Window::IsMinimized() const {
    return OsWndIsMinimized(m_window);
}

GrWindowRect CWin32Window::GetScreenClientRect() const {
    // Full screen answers with the size from SetScreenSize at the origin, not with the window's
    // real rectangle, which SetClientRect spreads over the monitor.
    if (m_mode == GR_MODE_FULLSCREEN)
        return {0, 0, m_screenWidth, m_screenHeight};
    int32_t x, y, width, height;
    OsWndGetClientRect(m_window, &x, &y, &width, &height);
    return {x, y, x + width, y + height};
}

GrWindowRect Win32WindowFit(const GrWindowFitInput& in, const GrWindowRect& request, bool place) {
    if (in.frameStyle == GR_WINDOW_FRAME_WORK_AREA)
        return in.work;
    if (in.frameStyle == GR_WINDOW_FRAME_MONITOR)
        return in.monitor;
    const GrWindowRect& work = in.work;
    int32_t  m         = in.topMargin;
    // The width may reach the wider of this monitor's and the primary's work area, the height only
    // this one's less the top margin. With work areas 1280 x 1024 here and 1920 wide on the
    // primary and a margin of 30, a request for 1600 x 1200 gives 1600 x 994.
    uint32_t widest    = std::max(uint32_t(work.x1 - work.x0),
                                  uint32_t(in.primaryWork.x1 - in.primaryWork.x0));
    uint32_t width     = std::min(uint32_t(request.x1 - request.x0), widest);
    uint32_t height    = std::min(uint32_t(request.y1 - request.y0), uint32_t(work.y1 - work.y0 - m));
    int32_t  x = request.x0, y = request.y0;
    if (place) {
        x = work.x0;
        y = work.y0 + m;
    } else if (in.haveMonitor) {
        // Lets the window hang over the sides but keeps m pixels in reach: with a work area from 0
        // to 1920, m = 30 and a width of 800, x stays within -770 and 1890. The top edge stays at
        // least m below the area's top, which leaves room for the frame.
        x = std::min(std::max(x, work.x0 + m - int32_t(width)), work.x1 - m);
        y = std::min(std::max(y, work.y0 + m), work.y1);
    }
    return {x, y, x + int32_t(width), y + int32_t(height)};
}

GrWindowRect CWin32Window::FitClientRect(const GrWindowRect& request, bool place) const {
    // Without a display the offscreen driver's monitor (1024 x 768) is a
    // pretence no picture reaches: the window keeps the size asked for.
    if (OsWndHeadless())
        return request;
    GrWindowFitInput in{};
    in.frameStyle  = m_frameStyle;
    // A window with a parent is fitted as if it had no frame above its client area.
    in.topMargin   = m_parent ? 0 : m_margins[1];
    in.primaryWork = PrimaryWorkArea();
    int32_t rect[4], work[4];
    in.haveMonitor = OsWndGetMonitorRects(GetMonitor(), rect, work);
    if (in.haveMonitor) {
        in.monitor = {rect[0], rect[1], rect[2], rect[3]};
        in.work    = {work[0], work[1], work[2], work[3]};
    } else {
        in.monitor = {0, 0, m_screenWidth, m_screenHeight};
        in.work    = in.primaryWork;
    }
    return Win32WindowFit(in, request, place);
}

void CWin32Window::SetScreenSize(int32_t width, int32_t height) {
    m_screenWidth  = width;
    m_screenHeight = height;
}

void CWin32Window::SetMode(uint32_t mode, uint32_t frameStyle, uintptr_t parent) {
    // Going from one visible mode to another takes one off and puts one back. Hiding the last
    // window brings the count to 0 without posting a quit, unlike OnDestroy.
    if (m_mode != GR_MODE_HIDDEN)
        --s_liveWindows;
    if (mode != GR_MODE_HIDDEN)
        ++s_liveWindows;
    m_mode       = mode;
    m_frameStyle = frameStyle;
    // There is no embedding of the window in another program's here: a parent
    // is kept for the frame margins only.
    m_parent = parent;
    // Only leaving for a window frees the cursor here; holding it in full screen is left to
    // WM_ACTIVATEAPP. The hidden mode leaves the frame alone, and Show must follow for any mode to
    // change what is visible.
    if (mode == GR_MODE_WINDOWED) {
        OsWndClipCursor(m_window, false);
        OsWndSetFrame(m_window, frameStyle != GR_WINDOW_FRAME_STANDARD, false);
    } else if (mode == GR_MODE_FULLSCREEN) {
        OsWndSetFrame(m_window, true, true);
    }
}

void CWin32Window::SetClientRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (m_mode != GR_MODE_FULLSCREEN) {
        OsWndSetClientRect(m_window, x, y, width, height);
        return;
    }
    // No display mode changes here: full screen is a borderless window over
    // the whole monitor, and the input layer hears of the back buffer's size.
    int32_t rect[4], work[4];
    // Takes the monitor's full rectangle rather than its work area. If the monitor is unknown, the
    // size asked for is used at the origin.
    if (OsWndGetMonitorRects(GetMonitor(), rect, work))
        OsWndSetClientRect(m_window, rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]);
    else
        OsWndSetClientRect(m_window, 0, 0, width, height);
    OsWndSend(m_window, WM_SIZE, SIZE_MAXIMIZED, MakeLParam(width, height));
}

void CWin32Window::SetTitle(const char title[]) {
    OsWndSetTitle(m_window, title);
}

void CWin32Window::Show() {
    OsWndShow(m_window, m_mode != GR_MODE_HIDDEN);
}

// The flag makes repeated calls harmless, so Destroy and SetCursorImage call this without asking.
void CWin32Window::ClearCursor() {
    if (!m_hasCursor)
        return;
    OsWndClearCursor(m_window);
    m_hasCursor = false;
}

// Format 0 is 32 bits a pixel, its top byte ignored; format 5 is 16 bits with 5, 6 and 5 for red,
// green and blue. Another format returns false and leaves out untouched.
bool Win32WindowCursorPixels(uint32_t format, const void* bits, const uint8_t alpha[32 * 32],
                             uint32_t out[32 * 32]) {
    if (format != 0 && format != 5)
        return false;
    const uint8_t* in = static_cast<const uint8_t*>(bits);
    for (uint32_t i = 0; i < 32 * 32; ++i) {
        uint32_t rgb;
        if (format == 0) {
            std::memcpy(&rgb, in + 4 * i, 4);
            rgb &= 0xFFFFFF;
        } else {
            uint16_t p;
            std::memcpy(&p, in + 2 * i, 2);
            uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
            // Scales each field so that its largest value gives 255: a red of 31 becomes 255, 16
            // becomes 16 * 255 / 31 = 131.
            rgb = (r * 255 / 31) << 16 | (g * 255 / 63) << 8 | (b * 255 / 31);
        }
        // Opacity is all or nothing: below 128 the pixel becomes 0, colour included, otherwise it
        // is fully opaque.
        out[i] = alpha[i] < 128 ? 0 : (0xFF000000u | rgb);
    }
    return true;
}

void CWin32Window::SetCursorImage(uint32_t format, const void* bits, const uint8_t alpha[32 * 32],
                                  int32_t hotX, int32_t hotY) {
    // The old cursor goes first, so a format that cannot be converted leaves the window without a
    // cursor image of its own.
    ClearCursor();
    uint32_t pixels[32 * 32];
    if (!Win32WindowCursorPixels(format, bits, alpha, pixels))
        return;
    m_hasCursor = OsWndSetCursorImage(m_window, pixels, hotX, hotY);
}
