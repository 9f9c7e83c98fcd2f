// The base of every window the download code shows: a dialog-class window
// that keeps a list of controls, paints them into its back buffer in list
// order, gives them keyboard focus, a default button, hover highlighting and
// mouse presses, and turns a completed press into a command with the
// control's key. The subclass decides what the commands mean.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Base/Os/Wnd.h"

class DnCtl;

// Control flags.
constexpr uint32_t DNCTL_BUTTON      = 0x1;
constexpr uint32_t DNCTL_DEFAULT     = 0x4;
constexpr uint32_t DNCTL_HOVERABLE   = 0x8;
constexpr uint32_t DNCTL_TABSTOP     = 0x10;
constexpr uint32_t DNCTL_HIGHLIGHTED = 0x20;
constexpr uint32_t DNCTL_PRESSED     = 0x40;
constexpr uint32_t DNCTL_FOCUSED     = 0x80;
constexpr uint32_t DNCTL_HOVERED     = 0x100;

// Text flags of the drawing below and of the text-bearing controls.
constexpr uint32_t DNTEXT_CENTER    = 0x1;
constexpr uint32_t DNTEXT_RIGHT     = 0x2;
constexpr uint32_t DNTEXT_VCENTER   = 0x4;
constexpr uint32_t DNTEXT_BASELINE  = 0x8;
constexpr uint32_t DNTEXT_WRAP      = 0x10;
constexpr uint32_t DNTEXT_BOLD      = 0x20;
constexpr uint32_t DNTEXT_UNDERLINE = 0x40;
constexpr uint32_t DNTEXT_SIZE1     = 0x80;
constexpr uint32_t DNTEXT_SIZE2     = 0x100;
constexpr uint32_t DNTEXT_SIZE3     = 0x200;

constexpr uint32_t DNDLG_FONTS      = 12;
constexpr uint32_t DNDLG_HOVER_MS   = 500;

// What every control's paint receives.
struct DnPaintCtx {
    uint8_t*   m_bits;  // top-down blue-green-red, only while painting
    int32_t    fonts[DNDLG_FONTS];
    int32_t    baseWidth, baseHeight;
    int32_t    pixelWidth, pixelHeight;
    WndDialog* owner;
};

struct DnSize {
    int32_t w, h;
};

class DnDlg : public WndDialog {
public:
    void Idle() override;
    void Message(const OsMsg& msg) override;
    void Paint(uint8_t* pixels, int32_t width, int32_t height) override;
    virtual void DeviceArrival() {}
    virtual void Command(int32_t key) { (void)key; }

    DnPaintCtx          m_ctx{};
    std::vector<DnCtl*> m_controls;
    uint32_t            m_dirty = 0;
};

void    DnDlgCreate(DnDlg* dlg, const char16_t title[], DnSize base, bool closeBox);
void    DnDlgDestroy(DnDlg* dlg);
void    DnDlgClearControls(DnDlg* dlg);
void    DnDlgAddControls(DnDlg* dlg, std::initializer_list<DnCtl*> controls);
void    DnDlgSetData(DnDlg* dlg, int32_t key, const void* data, uint32_t bytes);
void    DnDlgSetText(DnDlg* dlg, int32_t key, const char text[]);
void    DnDlgSetValue(DnDlg* dlg, int32_t key, uint32_t value);
DnCtl*  DnDlgFindByFlags(DnDlg* dlg, uint32_t mask);
DnCtl*  DnDlgFindAtPoint(DnDlg* dlg, int32_t x, int32_t y);
void    DnDlgMoveFocus(DnDlg* dlg, bool move, bool backwards);
void    DnDlgClick(DnDlg* dlg, DnCtl* control);

// Drawing, in back-buffer pixels after scaling; every fill is clipped to the
// buffer. Colours are AARRGGBB and blend at their alpha.
WndRect  DnDlgScaleRect(const DnPaintCtx& ctx, const WndRect& rect);
uint8_t* DnDlgPixelAt(const DnPaintCtx& ctx, int32_t x, int32_t y, int32_t* stride);
void     DnDlgBlendPixel(uint8_t* p, uint32_t colour);
void     DnDlgFillPixels(const DnPaintCtx& ctx, uint32_t colour, WndRect pixels);
void     DnDlgFillRect(const DnPaintCtx& ctx, uint32_t colour, const WndRect& rect);
void     DnDlgDrawOutline(const DnPaintCtx& ctx, uint32_t colour, const WndRect& rect, int32_t thickness);
void     DnDlgDrawBevel(const DnPaintCtx& ctx, uint32_t face, const WndRect& rect, int32_t a, int32_t b,
                        int32_t light, int32_t dark);
void     DnDlgDrawFocusDots(const DnPaintCtx& ctx, uint32_t colour, const WndRect& rect);
void     DnDlgDrawText(const DnPaintCtx& ctx, uint32_t colour, const WndRect& rect, uint32_t textFlags,
                       const char text[]);
uint32_t DnDlgFontIndex(uint32_t textFlags);
WndRect  DnDlgCenterRect(const WndRect& area, DnSize picture, DnSize window);
