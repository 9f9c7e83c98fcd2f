// The dialog window class behind the installer, the download splash and its
// dialogs and the error box: a DPI-aware top-level window whose owner draws
// into a 24-bit back buffer with a few scaled fonts and receives the window's
// input as translated records. Owners give coordinates in base units of 96 DPI.
#pragma once
#include <cstdint>

#include "Base/Os/OsInput.h"

class WndDialog {
public:
    virtual ~WndDialog() = default;
    // Called by WndPumpMessages when no message is waiting.
    virtual void Idle() {}
    // Every translated input record of the window; positions in base units.
    virtual void Message(const OsMsg& msg) { (void)msg; }
    // Draws into the back buffer: top-down, blue-green-red, width a multiple of 4.
    virtual void Paint(uint8_t* pixels, int32_t width, int32_t height) {
        (void)pixels, (void)width, (void)height;
    }

    uint32_t m_slot = ~0u;
};

struct WndRect {
    int32_t left, top, right, bottom;
};

// Text flags.
constexpr uint32_t WND_TEXT_CENTER   = 0x01;
constexpr uint32_t WND_TEXT_RIGHT    = 0x02;
constexpr uint32_t WND_TEXT_VCENTER  = 0x04;
constexpr uint32_t WND_TEXT_BASELINE = 0x08;
constexpr uint32_t WND_TEXT_WRAP     = 0x10;

// The window class name, kept for finding the window from outside.
constexpr char WND_CLASS_NAME[] = "Velmorax_Dialog_Class";

// True when no window can be seen here: WndCreate then makes none, and a
// dialog takes its default answer after WndDialogUnseen.
bool     WndHeadless();
// The text of a dialog that could not be shown, to the log and the error stream.
void     WndDialogUnseen(const char16_t title[], const char16_t text[]);

void     WndCreate(WndDialog* owner, const char16_t title[], uint32_t baseWidth,
                   uint32_t baseHeight, bool closeBox);
void     WndDestroy(WndDialog* owner);
// 0 when no dialog window exists, or when the message taken was a quit (left
// for the program's own loop): a dialog's loop ends then.
int      WndPumpMessages(bool wait);
void     WndSetTimer(WndDialog* owner, uint32_t ms);
void     WndKillTimer(WndDialog* owner);
void     WndDestroyWindow(WndDialog* owner);
uint32_t WndAddFont(WndDialog* owner, int32_t baseHeight, bool bold, bool underline);
int32_t  WndGetFontHeight(WndDialog* owner, uint32_t font);
uint32_t WndGetFontSizeClass(WndDialog* owner, uint32_t font);
int32_t  WndMeasureText(WndDialog* owner, uint32_t font, const char16_t text[]);
void     WndDrawText(WndDialog* owner, uint32_t font, uint32_t colour, const WndRect& rect,
                     uint32_t flags, const char16_t text[], const char16_t** next);
void     WndRedraw(WndDialog* owner);
// The window's paints that the X server shows: each counted once its pixels
// have reached the server (the present waits for it), from the window's first
// expose on. A test that changed the dialog waits for the count to pass the
// one it read before the change.
uint32_t WndShownPaints(WndDialog* owner);
// Fills and frames in the back buffer Paint got, the rectangle in base units
// (scaled here, clipped to the buffer); colours are 0xRRGGBB.
void     WndFillRect(uint8_t* pixels, int32_t width, int32_t height, const WndRect& rect,
                     uint32_t colour);
void     WndFrameRect(uint8_t* pixels, int32_t width, int32_t height, const WndRect& rect,
                      uint32_t colour, int32_t thickness);
void     WndMinimize(OsWindow window);
void     WndRestore(OsWindow window);
void     WndCenter(OsWindow window);
void     WndGetScreenSize(int32_t* width, int32_t* height);
float    WndGetDpiScale();
OsWindow WndGetCurrent();
OsWindow WndGetWindow(WndDialog* owner);
// A window's caption; "chars" must not be 0. The count written without the
// terminator, 0 for an unknown window.
uint32_t OsGetWindowText(OsWindow window, char16_t text[], uint32_t chars);
bool     OsSetWindowText(OsWindow window, const char16_t text[]);
// True when this thread may open windows: none is open, or they are this thread's.
bool     WndVideoUsableHere();
