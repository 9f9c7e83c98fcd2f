// The render window: the one top-level window a renderer back end presents
// into. The back end's device creates it with its context, drives it through
// the operations below (modes, placement, title, visibility, cursor image),
// and hears of it through one callback; every other message goes on to the
// input layer. Everything runs on the interactive thread.
#pragma once
#include <cstdint>

#include "Base/Os/OsWinMsg.h"

constexpr uint32_t GR_WINDOW_FLAG_OWN_CURSOR = 0x1;

// Frame styles of windowed mode (the device metric GR_METRIC_WINDOW_FRAME).
constexpr uint32_t GR_WINDOW_FRAME_STANDARD  = 0;
constexpr uint32_t GR_WINDOW_FRAME_WORK_AREA = 1;  // borderless, the monitor's work area
constexpr uint32_t GR_WINDOW_FRAME_MONITOR   = 2;  // borderless, the whole monitor

enum GrWindowEventCode : uint32_t {
    GR_WINDOW_EVENT_CREATE             = 0,
    GR_WINDOW_EVENT_DESTROY            = 1,
    GR_WINDOW_EVENT_MOVE               = 2,  // x, y of the client origin on the screen
    GR_WINDOW_EVENT_SIZE               = 3,  // width, height
    GR_WINDOW_EVENT_DISPLAY_CHANGE     = 4,
    GR_WINDOW_EVENT_REQUEST_FULLSCREEN = 5,
    GR_WINDOW_EVENT_REQUEST_WINDOWED   = 6,
    GR_WINDOW_EVENT_TAB                = 7,  // word 0: 1 with Shift held
    GR_WINDOW_EVENT_SYSCHAR            = 8,  // word 0: the character's low 8 bits
};

class CWin32Window;

struct GrWindowEvent {
    uint32_t      code;
    int32_t       word[2];
    CWin32Window* window;  // the create event's payload (its handle is not stored yet)
};

using GrWindowCallback = void (*)(const GrWindowEvent* event, void* userData);

struct GrWindowRect {
    int32_t x0, y0, x1, y1;
};

class CWin32Window {
public:
    // Clears the cursor and destroys the window; the destroy event reaches the
    // owner and the object is freed before this returns.
    void         Destroy();
    OsWindow     GetHandle() const { return m_window; }
    uint32_t     GetMonitor() const;
    bool         IsMinimized() const;
    GrWindowRect GetScreenClientRect() const;
    GrWindowRect FitClientRect(const GrWindowRect& request, bool place) const;
    void         SetScreenSize(int32_t width, int32_t height);
    void         SetMode(uint32_t mode, uint32_t frameStyle, uintptr_t parent);
    void         SetClientRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void         SetTitle(const char title[]);
    void         Show();
    void         ClearCursor();
    // format: 0 ARGB 8888 or 5 RGB 565; alpha: 32 x 32 bytes, below 128 transparent.
    void         SetCursorImage(uint32_t format, const void* bits, const uint8_t alpha[32 * 32],
                                int32_t hotX, int32_t hotY);

    uint32_t Mode() const { return m_mode; }
    uint32_t FrameStyle() const { return m_frameStyle; }
    uint32_t Dpi() const { return m_dpi; }

    uint32_t         m_flags      = 0;
    GrWindowCallback m_callback   = nullptr;
    void*            m_userData   = nullptr;
    uint32_t         m_mode       = 2;  // GR_MODE_WINDOWED
    uint32_t         m_frameStyle = GR_WINDOW_FRAME_STANDARD;
    OsWindow         m_window     = 0;
    uintptr_t        m_parent     = 0;
    bool             m_hasCursor  = false;
    int32_t          m_screenWidth = 0, m_screenHeight = 0;
    int32_t          m_margins[4] = {};  // left, top, right, bottom
    uint32_t         m_dpi        = 96;
};

// Null when no window can be made. The window starts hidden and windowed.
CWin32Window* Win32WindowCreate(const char title[], uint32_t flags, GrWindowCallback callback,
                                void* userData);
// Windows whose mode is not hidden; when the last goes, the program is asked to quit.
uint32_t Win32WindowLiveCount();

// The cursor's pixels: ARGB 8888 from format 0 or RGB 565 (5), every pixel
// whose alpha is below 128 cleared to 0, the others opaque. False for another format.
bool Win32WindowCursorPixels(uint32_t format, const void* bits, const uint8_t alpha[32 * 32],
                             uint32_t out[32 * 32]);

// The client rectangle a windowed window gets for a request: the work area or
// monitor for the borderless styles; for the standard frame the size limited
// to the work area (less the top margin m) and, with `place`, the origin at
// the work area's top left below m; without it, the origin kept where m
// pixels stay visible (when the monitor is known).
struct GrWindowFitInput {
    uint32_t     frameStyle;
    int32_t      topMargin;  // 0 for a child window
    bool         haveMonitor;
    GrWindowRect monitor;
    GrWindowRect work;
    GrWindowRect primaryWork;
};
GrWindowRect Win32WindowFit(const GrWindowFitInput& in, const GrWindowRect& request, bool place);
