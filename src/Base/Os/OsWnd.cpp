/*
 * Passes the render window's calls on to the LxWindow layer. It keeps no state: a window is known
 * here only by its OsWindow number, and messages go from LxWindow straight to the procedure given
 * at creation. Only creation, with its fixed set of flags, and the DPI query add anything of their
 * own.
 */
#include "Base/Os/OsWnd.h"

#include "Base/Os/Linux/LxWindow.h"

OsWindow OsWndCreate(const char title[], int32_t x, int32_t y, int32_t width, int32_t height,
                     OsWndProc proc, void* param) {
    // proc gets param back with each message; since WM_CREATE arrives during this call, whatever
    // param points to must be ready beforehand.
    LxWindowDesc desc{title, x, y, width, height, LX_WINDOW_HIDDEN | LX_WINDOW_RESIZABLE |
                      LX_WINDOW_GAME, proc, param};
    return LxWindowCreate(desc);
}

void OsWndDestroy(OsWindow window) {
    LxWindowDestroy(window);
}

bool OsWndExists(OsWindow window) {
    return LxWindowExists(window);
}

int OsWndSend(OsWindow window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    return LxWindowSend(window, message, wParam, lParam);
}

void OsWndShow(OsWindow window, bool show) {
    LxWindowShow(window, show);
}

bool OsWndIsVisible(OsWindow window) {
    return LxWindowIsVisible(window);
}

bool OsWndIsMinimized(OsWindow window) {
    return LxWindowIsMinimized(window);
}

void OsWndRestore(OsWindow window) {
    LxWindowRestore(window);
}

void OsWndSetTitle(OsWindow window, const char title[]) {
    LxWindowSetTitle(window, title);
}

void OsWndGetClientRect(OsWindow window, int32_t* x, int32_t* y, int32_t* width,
                        int32_t* height) {
    // Gives the same rectangle that OsWndSetClientRect takes, so a caller can read it, change it
    // and set it again.
    LxWindowGetRect(window, x, y, width, height);
}

void OsWndSetClientRect(OsWindow window, int32_t x, int32_t y, int32_t width, int32_t height) {
    LxWindowSetRect(window, x, y, width, height);
}

void OsWndSetFrame(OsWindow window, bool borderless, bool onTop) {
    LxWindowSetFrame(window, borderless, onTop);
}

void OsWndGetFrameMargins(OsWindow window, int32_t margins[4]) {
    LxWindowGetFrameMargins(window, margins);
}

uint32_t OsWndGetMonitor(OsWindow window) {
    return LxWindowGetMonitor(window);
}

bool OsWndGetMonitorMode(uint32_t monitor, uint32_t index, uint32_t mode[4]) {
    // A caller lists the modes by raising index until this returns false.
    return LxMonitorGetDisplayMode(monitor, index, mode);
}

bool OsWndGetMonitorRects(uint32_t monitor, int32_t rect[4], int32_t work[4]) {
    return LxMonitorGetRects(monitor, rect, work);
}

uint32_t OsWndGetDpi(OsWindow window) {
    // Callers must handle 0 themselves before dividing or scaling by it; WndGetDpiScale, by
    // contrast, falls back to 96.
    return LxWindowGetMonitor(window) && !LxDisplayHeadless() ? LxGetDisplayDpi() : 0;
}

void OsWndClipCursor(OsWindow window, bool clip) {
    LxWindowClipCursor(window, clip);
}

bool OsWndSetCursorImage(OsWindow window, const uint32_t argb[32 * 32], int32_t hotX,
                         int32_t hotY) {
    return LxWindowSetCursorImage(window, argb, hotX, hotY);
}

void OsWndClearCursor(OsWindow window) {
    LxWindowClearCursor(window);
}

bool OsWndGetNative(OsWindow window, void** display, uint64_t* xWindow) {
    return LxWindowGetNative(window, display, xWindow);
}

bool OsWndHeadless() {
    return LxDisplayHeadless();
}

bool OsWndKeyShift() {
    return LxKeyEventShift();
}

void OsWndPostQuit() {
    // This only posts the request; no window is destroyed here.
    LxPostQuit();
}
