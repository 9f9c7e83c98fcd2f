// The game's render window on the platform: one top-level window that a
// renderer presents into, with the placement, frame, cursor and native
// handles a renderer needs. Its messages arrive at the procedure given at
// creation, in the program's window-message vocabulary (OsWinMsg.h), with
// the game window's own translations: maximising arrives as WM_SYSCOMMAND
// SC_MAXIMIZE, Alt+Enter as WM_SYSCOMMAND SC_KEYMENU with 13, Alt+key as
// WM_SYSCHAR, Tab as WM_CHAR 9. Without a display the window still exists
// (offscreen, no native window), so that its owner runs as usual.
#pragma once
#include <cstdint>

#include "Base/Os/OsWinMsg.h"

// Nonzero when the procedure handled the message.
using OsWndProc = int (*)(OsWindow window, uint32_t message, uint32_t wParam, uint32_t lParam,
                          void* param);

// Created hidden, at the client rectangle given (screen coordinates); WM_CREATE
// reaches the procedure before this returns. 0 when none can be made.
OsWindow OsWndCreate(const char title[], int32_t x, int32_t y, int32_t width, int32_t height,
                     OsWndProc proc, void* param);
// WM_DESTROY reaches the procedure before this returns.
void     OsWndDestroy(OsWindow window);
bool     OsWndExists(OsWindow window);
int      OsWndSend(OsWindow window, uint32_t message, uint32_t wParam, uint32_t lParam);
void     OsWndShow(OsWindow window, bool show);
bool     OsWndIsVisible(OsWindow window);
bool     OsWndIsMinimized(OsWindow window);
void     OsWndRestore(OsWindow window);
void     OsWndSetTitle(OsWindow window, const char title[]);
// Client area: origin on the screen and size.
void     OsWndGetClientRect(OsWindow window, int32_t* x, int32_t* y, int32_t* width,
                            int32_t* height);
void     OsWndSetClientRect(OsWindow window, int32_t x, int32_t y, int32_t width, int32_t height);
void     OsWndSetFrame(OsWindow window, bool borderless, bool onTop);
void     OsWndGetFrameMargins(OsWindow window, int32_t margins[4]);
// Monitors are numbered from 1; 0 is none. Rectangles are x0, y0, x1, y1.
uint32_t OsWndGetMonitor(OsWindow window);
bool     OsWndGetMonitorRects(uint32_t monitor, int32_t rect[4], int32_t work[4]);
// The monitor's display mode `index`: width, height, bits per pixel, refresh
// (0 unknown); false past the last.
bool     OsWndGetMonitorMode(uint32_t monitor, uint32_t index, uint32_t mode[4]);
// The effective DPI of the window's monitor, 0 when the display does not tell.
uint32_t OsWndGetDpi(OsWindow window);
void     OsWndClipCursor(OsWindow window, bool clip);
// 32 x 32 ARGB 8888 pixels, alpha 0 transparent.
bool     OsWndSetCursorImage(OsWindow window, const uint32_t argb[32 * 32], int32_t hotX,
                             int32_t hotY);
void     OsWndClearCursor(OsWindow window);
// The X11 display and window, for a renderer; false offscreen.
bool     OsWndGetNative(OsWindow window, void** display, uint64_t* xWindow);
// True when windows are offscreen here (no display).
bool     OsWndHeadless();
// Shift as it was at the key message being handled.
bool     OsWndKeyShift();
// Asks the program's message loop to quit.
void     OsWndPostQuit();
