// The window-message vocabulary shared by the platform layer, which produces
// these records from SDL events, and the input translation, which turns them
// into OsMsg records. The numbers are the ones the program's window code has
// always used, so its tables stay as they are.
#pragma once
#include <cstdint>

// Window handles are small numbers that stay invalid after the window is gone.
using OsWindow = uint32_t;

constexpr uint32_t WM_CREATE           = 0x0001;
constexpr uint32_t WM_DESTROY          = 0x0002;
constexpr uint32_t WM_MOVE             = 0x0003;
constexpr uint32_t WM_SIZE             = 0x0005;
constexpr uint32_t WM_ACTIVATE         = 0x0006;
constexpr uint32_t WM_SETFOCUS         = 0x0007;
constexpr uint32_t WM_KILLFOCUS        = 0x0008;
constexpr uint32_t WM_PAINT            = 0x000F;
constexpr uint32_t WM_CLOSE            = 0x0010;
constexpr uint32_t WM_ACTIVATEAPP      = 0x001C;
constexpr uint32_t WM_INPUTLANGCHANGE  = 0x0051;
constexpr uint32_t WM_DISPLAYCHANGE    = 0x007E;
constexpr uint32_t WM_INPUT            = 0x00FF;
constexpr uint32_t WM_KEYDOWN          = 0x0100;
constexpr uint32_t WM_KEYUP            = 0x0101;
constexpr uint32_t WM_CHAR             = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN       = 0x0104;
constexpr uint32_t WM_SYSKEYUP         = 0x0105;
constexpr uint32_t WM_SYSCHAR          = 0x0106;
constexpr uint32_t WM_IME_STARTCOMPOSITION = 0x010D;
constexpr uint32_t WM_IME_ENDCOMPOSITION   = 0x010E;
constexpr uint32_t WM_IME_COMPOSITION      = 0x010F;
constexpr uint32_t WM_SYSCOMMAND       = 0x0112;
constexpr uint32_t WM_TIMER            = 0x0113;
constexpr uint32_t WM_MOUSEMOVE        = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN      = 0x0201;
constexpr uint32_t WM_LBUTTONUP        = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK    = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN      = 0x0204;
constexpr uint32_t WM_RBUTTONUP        = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK    = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN      = 0x0207;
constexpr uint32_t WM_MBUTTONUP        = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK    = 0x0209;
constexpr uint32_t WM_MOUSEWHEEL       = 0x020A;
constexpr uint32_t WM_XBUTTONDOWN      = 0x020B;
constexpr uint32_t WM_XBUTTONUP        = 0x020C;
constexpr uint32_t WM_XBUTTONDBLCLK    = 0x020D;
constexpr uint32_t WM_CAPTURECHANGED   = 0x0215;
constexpr uint32_t WM_DEVICECHANGE     = 0x0219;
constexpr uint32_t WM_TOUCH            = 0x0240;
constexpr uint32_t WM_IME_SETCONTEXT   = 0x0281;
constexpr uint32_t WM_IME_NOTIFY       = 0x0282;
constexpr uint32_t WM_MOUSELEAVE       = 0x02A3;
constexpr uint32_t WM_DPICHANGED       = 0x02E0;
constexpr uint32_t WM_APP              = 0x8000;

// Private messages (WM_APP range) that enter the input queue.
constexpr uint32_t OS_WM_GR_READY      = 0x8000;
constexpr uint32_t OS_WM_GR_RESET      = 0x8001;
constexpr uint32_t OS_WM_IME_NOTICE    = 0x8002;
constexpr uint32_t OS_WM_IME_CHAR      = 0x8003;
constexpr uint32_t OS_WM_OSMSG         = 0x8004;
constexpr uint32_t OS_WM_IME_LAST      = 0x800A;
constexpr uint32_t OS_WM_MOUSE_DELTA   = 0x800B;  // lParam = dy << 16 | (dx & 0xFFFF)
constexpr uint32_t OS_WM_TOUCH_DOWN    = 0x800C;  // wParam = slot, lParam = y << 16 | (x & 0xFFFF)
constexpr uint32_t OS_WM_TOUCH_UP      = 0x800D;
constexpr uint32_t OS_WM_TOUCH_MOVE    = 0x800E;

// WM_SYSCOMMAND requests (wParam) and WM_SIZE kinds (wParam).
constexpr uint32_t SC_MAXIMIZE    = 0xF030;
constexpr uint32_t SC_KEYMENU     = 0xF100;
constexpr uint32_t SIZE_RESTORED  = 0;
constexpr uint32_t SIZE_MINIMIZED = 1;
constexpr uint32_t SIZE_MAXIMIZED = 2;

constexpr uint32_t DBT_DEVICEARRIVAL        = 0x8000;
constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr uint32_t XBUTTON1                 = 1;
constexpr uint32_t XBUTTON2                 = 2;
constexpr int32_t  WHEEL_DELTA              = 120;

// Key messages: lParam holds the scan code in bits 16..23, the extended-key
// flag in bit 24, the previous key state in bit 30 and the transition in bit 31.
constexpr uint32_t KEY_LPARAM_EXTENDED = 1u << 24;
constexpr uint32_t KEY_LPARAM_PREVIOUS = 1u << 30;
constexpr uint32_t KEY_LPARAM_UP       = 1u << 31;

// Virtual keys the translation names.
constexpr uint32_t VK_SNAPSHOT   = 0x2C;
constexpr uint32_t VK_PROCESSKEY = 0xE5;
constexpr uint32_t VK_EXTENDED   = 0x80000000u;

// One touch contact of a WM_TOUCH batch.
constexpr uint32_t TOUCHEVENTF_MOVE = 0x0001;
constexpr uint32_t TOUCHEVENTF_DOWN = 0x0002;
constexpr uint32_t TOUCHEVENTF_UP   = 0x0004;
struct OsTouchInput {
    int32_t  x, y;  // client pixels
    uint64_t id;
    uint32_t flags;
};

// One queued window message. The data block travels with private messages only.
struct OsWinMsg {
    OsWindow window;
    uint32_t message;
    uint32_t wParam;
    uint32_t lParam;
    void*    data;
};

inline uint32_t MakeLParam(int32_t low, int32_t high) {
    return (uint32_t(high) << 16) | (uint32_t(low) & 0xFFFF);
}
inline int32_t LParamX(uint32_t lParam) { return int16_t(lParam & 0xFFFF); }
inline int32_t LParamY(uint32_t lParam) { return int16_t(lParam >> 16); }
