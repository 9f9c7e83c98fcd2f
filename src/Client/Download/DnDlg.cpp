/*
 * Runs a dialog made of DnCtl controls: it owns their list, turns window messages into focus,
 * hover, press and click, and supplies the drawing helpers they paint with. Messages change the
 * flags of controls and set m_dirty, and Idle turns that into a redraw, which reaches the controls
 * through Paint. A press only marks a control; Command runs on release, from DnDlgClick. The order
 * of the list serves as both painting order and tab order. DnDlgCreate must come first, as it sets
 * the base size that scaling divides by and the fonts that text uses.
 */
#include "Client/Download/DnDlg.h"

#include <algorithm>

#include "Base/Os/OsInput.h"
#include "Base/Os/OsWnd.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Client/Download/DnCtl.h"

namespace {

// Indexed by the size that DnDlgFontIndex derives from the text flags; DNTEXT_SIZE1 selects the
// second entry.
constexpr int32_t kFontHeights[4] = {-15, -18, -22, -36};

constexpr uint32_t KEY_ENTER = 20;
constexpr uint32_t KEY_SPACE = 21;
constexpr uint32_t KEY_TAB   = 22;
constexpr uint32_t KEY_DOWN  = 28;
constexpr uint32_t KEY_LEFT  = 29;
constexpr uint32_t KEY_RIGHT = 30;
constexpr uint32_t KEY_UP    = 31;

// Changes the bits in mask and keeps the others, so state flags can change without losing fixed
// ones such as DNCTL_BUTTON.
void SetFlags(DnCtl* control, uint32_t mask, uint32_t value) {
    control->flags = (control->flags & ~mask) | (value & mask);
}

// Marks a control as held down and takes null for no control. The command waits for the release,
// when DnDlgClick looks for this flag.
void Press(DnDlg* dlg, DnCtl* control) {
    if (!control)
        return;
    SetFlags(control, DNCTL_PRESSED, DNCTL_PRESSED);
    dlg->m_dirty = 1;
}

// Returns the first match, so with duplicate keys the later controls are not reached by
// DnDlgSetData.
DnCtl* FindByKey(DnDlg* dlg, int32_t key) {
    for (DnCtl* control : dlg->m_controls)
        if (control->key == key)
            return control;
    return nullptr;
}

void MoveFocusByKey(DnDlg* dlg, uint32_t key) {
    // Focus stays put while a control is held down, so it does not wander between a press and its
    // release.
    if (DnDlgFindByFlags(dlg, DNCTL_PRESSED))
        return;
    // Shift as it was with the Tab: the keyboard's state now may be later
    // than the message when keys come quickly.
    bool backwards = key == KEY_TAB ? OsWndKeyShift() : key == KEY_LEFT || key == KEY_UP;
    DnDlgMoveFocus(dlg, true, backwards);
}

void MouseMove(DnDlg* dlg, int32_t x, int32_t y) {
    DnCtl* old = DnDlgFindByFlags(dlg, DNCTL_HOVERED);
    // The topmost control decides: one that is not hoverable hides an option beneath it.
    DnCtl* now = DnDlgFindAtPoint(dlg, x, y);
    if (now && !(now->flags & DNCTL_HOVERABLE))
        now = nullptr;
    // Moves within the same option stop here, so they do not restart the hover timer.
    if (old == now)
        return;
    if (old)
        SetFlags(old, DNCTL_HOVERED, 0);
    if (now) {
        SetFlags(now, DNCTL_HOVERED, DNCTL_HOVERED);
        WndSetTimer(dlg, DNDLG_HOVER_MS);
    } else {
        WndKillTimer(dlg);
    }
    dlg->m_dirty = 1;
}

// A hovered option takes the focus once the mouse has rested on it. Repeated ticks do nothing
// because it is focused by then. DNCTL_HIGHLIGHTED stays where DnDlgMoveFocus put it.
void HoverTimer(DnDlg* dlg) {
    DnCtl* hovered = DnDlgFindByFlags(dlg, DNCTL_HOVERED);
    if (!hovered || (hovered->flags & DNCTL_FOCUSED))
        return;
    if (DnCtl* focused = DnDlgFindByFlags(dlg, DNCTL_FOCUSED))
        SetFlags(focused, DNCTL_FOCUSED, 0);
    SetFlags(hovered, DNCTL_FOCUSED, DNCTL_FOCUSED);
    dlg->m_dirty = 1;
}

// The upper limit is included because it serves as the exclusive end of a pixel range.
int32_t Clamp(int32_t v, int32_t high) {
    return v < 0 ? 0 : v > high ? high : v;
}

// The horizontal scale serves for all sides, so a frame keeps an even thickness. It rounds down: 2
// units at 960 pixels for a base of 640 give 3, while 1 unit in a shrunken dialog gives 0.
int32_t ScaleThickness(const DnPaintCtx& ctx, int32_t t) {
    return ctx.baseWidth > 0 ? t * ctx.pixelWidth / ctx.baseWidth : t;
}

// Lightens or darkens the three colour channels one by one and keeps the top byte. Clamping stops
// a carry into the next channel: 224 + 64 ends at 255.
uint32_t AddDelta(uint32_t colour, int32_t delta) {
    uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        int32_t c = int32_t((colour >> shift) & 0xFF) + delta;
        out |= uint32_t(std::clamp(c, 0, 255)) << shift;
    }
    return out;
}

uint32_t Halve(uint32_t colour) {
    // The mask clears the bit that the shift carries from one channel into the top of the channel
    // below.
    return (colour & 0xFF000000u) | ((colour >> 1) & 0x7F7F7Fu);
}

}  // namespace

void DnDlg::Idle() {
    if (!m_dirty)
        return;
    // Cleared before the redraw is requested, so a change made during that call is kept for the
    // next Idle. Several changes between two calls cost one redraw.
    m_dirty = 0;
    WndRedraw(this);
}

void DnDlg::Message(const OsMsg& msg) {
    switch (msg.type) {
        case OS_MSG_DEVICE_CHANGE:
            if (msg.value)
                DeviceArrival();
            break;
        case OS_MSG_KEY_DOWN:
            switch (msg.value) {
                case KEY_ENTER: {
                    // Keys and mouse buttons stop the hover timer, so a resting mouse does not
                    // take the focus away right after them.
                    WndKillTimer(this);
                    // Enter falls back to the highlighted button when no button has the focus;
                    // Space below presses nothing but a focused one.
                    DnCtl* control = DnDlgFindByFlags(this, DNCTL_FOCUSED | DNCTL_BUTTON);
                    Press(this, control ? control : DnDlgFindByFlags(this, DNCTL_HIGHLIGHTED | DNCTL_BUTTON));
                    break;
                }
                case KEY_SPACE:
                    WndKillTimer(this);
                    Press(this, DnDlgFindByFlags(this, DNCTL_FOCUSED | DNCTL_BUTTON));
                    break;
                case KEY_TAB:
                case KEY_DOWN:
                case KEY_LEFT:
                case KEY_RIGHT:
                case KEY_UP:
                    WndKillTimer(this);
                    MoveFocusByKey(this, msg.value);
                    break;
                default:
                    break;
            }
            break;
        case OS_MSG_KEY_UP:
            if (msg.value == KEY_ENTER || msg.value == KEY_SPACE) {
                // Looks for the pressed button and not the focused one, so the release acts on
                // what the key press marked.
                if (DnCtl* control = DnDlgFindByFlags(this, DNCTL_PRESSED | DNCTL_BUTTON))
                    DnDlgClick(this, control);
            }
            break;
        case OS_MSG_BUTTON_DOWN:
            WndKillTimer(this);
            Press(this, DnDlgFindAtPoint(this, msg.x, msg.y));
            m_dirty = 1;
            break;
        case OS_MSG_MOUSE_MOVE:
            MouseMove(this, msg.x, msg.y);
            break;
        case OS_MSG_BUTTON_UP:
            // A release over another control runs no command, since that one lacks the pressed
            // flag, but the call still clears the mark from the first.
            DnDlgClick(this, DnDlgFindAtPoint(this, msg.x, msg.y));
            break;
        case OS_MSG_TIMER:
            HoverTimer(this);
            break;
        default:
            break;
    }
}

// Lends the buffer to the drawing context for the length of this call. Later controls paint over
// earlier ones, matching DnDlgFindAtPoint, which searches from the end. Clearing the pointer
// afterwards lets the asserts in the helpers catch drawing outside a paint.
void DnDlg::Paint(uint8_t* pixels, int32_t width, int32_t height) {
    m_ctx.m_bits      = pixels;
    m_ctx.pixelWidth  = width;
    m_ctx.pixelHeight = height;
    for (uint32_t i = 0; i < m_controls.size(); ++i)
        m_controls[i]->Paint(m_ctx);
    m_ctx.m_bits      = nullptr;
    m_ctx.pixelWidth  = 0;
    m_ctx.pixelHeight = 0;
}

void DnDlgCreate(DnDlg* dlg, const char16_t title[], DnSize base, bool closeBox) {
    // The window must exist before the fonts are added to it, and the context is reset before its
    // font table is filled.
    WndCreate(dlg, title, uint32_t(base.w), uint32_t(base.h), closeBox);
    dlg->m_ctx            = {};
    dlg->m_ctx.owner      = dlg;
    dlg->m_ctx.baseWidth  = base.w;
    dlg->m_ctx.baseHeight = base.h;
    dlg->m_dirty          = 1;
    for (uint32_t size = 0; size < 4; ++size)
        for (uint32_t style = 0; style < 3; ++style)
            dlg->m_ctx.fonts[size * 3 + style] =
                int32_t(WndAddFont(dlg, kFontHeights[size], style == 1, style == 2));
}

// Deletes the controls, last added first. The dialog owns what DnDlgAddControls was given, so a
// control must come from new and be in one list only.
void DnDlgClearControls(DnDlg* dlg) {
    while (!dlg->m_controls.empty()) {
        delete dlg->m_controls.back();
        dlg->m_controls.pop_back();
    }
}

void DnDlgDestroy(DnDlg* dlg) {
    DnDlgClearControls(dlg);
    dlg->m_controls.shrink_to_fit();
    WndDestroy(dlg);
}

// Takes ownership and appends in drawing order, skipping nulls from factories that failed. Focus
// stays on the control that has it, or goes to the first tab stop if there is none.
void DnDlgAddControls(DnDlg* dlg, std::initializer_list<DnCtl*> controls) {
    for (DnCtl* control : controls)
        if (control)
            dlg->m_controls.push_back(control);
    DnDlgMoveFocus(dlg, false, false);
}

// The key must belong to a control in the list. The data is copied, so the caller's buffer is free
// again after the call.
void DnDlgSetData(DnDlg* dlg, int32_t key, const void* data, uint32_t bytes) {
    DnCtl* control = FindByKey(dlg, key);
    ASSERTMSG(control, "control");
    control->SetData(data, bytes);
    dlg->m_dirty = 1;
}

void DnDlgSetText(DnDlg* dlg, int32_t key, const char text[]) {
    DnDlgSetData(dlg, key, text, uint32_t(StrLenA(text)) + 1);
}

void DnDlgSetValue(DnDlg* dlg, int32_t key, uint32_t value) {
    DnDlgSetData(dlg, key, &value, sizeof(value));
}

// First control that has all bits of the mask set, not just one of them.
DnCtl* DnDlgFindByFlags(DnDlg* dlg, uint32_t mask) {
    for (DnCtl* control : dlg->m_controls)
        if ((control->flags & mask) == mask)
            return control;
    return nullptr;
}

DnCtl* DnDlgFindAtPoint(DnDlg* dlg, int32_t x, int32_t y) {
    // Searches from the end so that the control drawn on top wins. The right and bottom edges are
    // excluded, so neighbours sharing an edge never both match.
    for (auto it = dlg->m_controls.rbegin(); it != dlg->m_controls.rend(); ++it) {
        DnCtl* c = *it;
        if (c->left <= x && x < c->right && c->top <= y && y < c->bottom)
            return c;
    }
    return nullptr;
}

// Finds the new focus in one pass while clearing the old flags, then sets focus and highlight
// again. With stops A, B and C, Tab on C finds no later stop and wraps to A; going backwards from
// A finds no earlier one and wraps to C. With move false the current focus is kept.
void DnDlgMoveFocus(DnDlg* dlg, bool move, bool backwards) {
    DnCtl* firstDefault = nullptr;
    DnCtl* firstTab     = nullptr;
    DnCtl* lastTab      = nullptr;
    DnCtl* target       = nullptr;
    bool   takeNext     = false;
    for (DnCtl* control : dlg->m_controls) {
        bool tab = control->flags & DNCTL_TABSTOP;
        if ((control->flags & DNCTL_DEFAULT) && !firstDefault)
            firstDefault = control;
        // Tested before the focused check below, so the control losing the focus cannot choose
        // itself.
        if (tab && takeNext && !target)
            target = control;
        if ((control->flags & DNCTL_FOCUSED) && !target) {
            if (!move)
                target = control;
            else if (backwards)
                target = lastTab;  // the tab stop before it, none when it is the first
            else
                takeNext = true;
        }
        SetFlags(control, DNCTL_FOCUSED | DNCTL_HIGHLIGHTED, 0);
        if (tab) {
            if (!firstTab)
                firstTab = control;
            lastTab = control;
        }
    }
    if (!target)
        target = backwards ? lastTab : firstTab;
    if (target) {
        SetFlags(target, DNCTL_FOCUSED, DNCTL_FOCUSED);
        // The highlight shows what Enter will press: the focused control if it is a button,
        // otherwise the first default one.
        if (target->flags & DNCTL_BUTTON)
            SetFlags(target, DNCTL_HIGHLIGHTED, DNCTL_HIGHLIGHTED);
        else if (firstDefault)
            SetFlags(firstDefault, DNCTL_HIGHLIGHTED, DNCTL_HIGHLIGHTED);
    } else if (firstDefault) {
        SetFlags(firstDefault, DNCTL_HIGHLIGHTED, DNCTL_HIGHLIGHTED);
    }
    dlg->m_dirty = 1;
}

void DnDlgClick(DnDlg* dlg, DnCtl* control) {
    // A control with key 0 can be pressed but sends no command. The control is not touched after
    // Command, and the loop below walks the list as Command left it.
    if (control && (control->flags & DNCTL_PRESSED) && control->key)
        dlg->Command(control->key);
    for (DnCtl* c : dlg->m_controls)
        SetFlags(c, DNCTL_PRESSED, 0);
    dlg->m_dirty = 1;
}

// Converts dialog units to device pixels, rounding down for negative values too, so rectangles
// that share an edge still share it after scaling. From base 400 to 600 pixels, 101 becomes 151
// and -1 becomes -2.
WndRect DnDlgScaleRect(const DnPaintCtx& ctx, const WndRect& r) {
    auto floorScale = [](int32_t v, int32_t pixels, int32_t base) {
        int64_t p = int64_t(v) * pixels;
        return int32_t(p >= 0 ? p / base : -((-p + base - 1) / base));
    };
    return {floorScale(r.left, ctx.pixelWidth, ctx.baseWidth), floorScale(r.top, ctx.pixelHeight, ctx.baseHeight),
            floorScale(r.right, ctx.pixelWidth, ctx.baseWidth), floorScale(r.bottom, ctx.pixelHeight, ctx.baseHeight)};
}

// Rows follow each other without padding, three bytes to a pixel. The stride is given in pixels,
// not bytes, and the caller must keep x and y inside the buffer.
uint8_t* DnDlgPixelAt(const DnPaintCtx& ctx, int32_t x, int32_t y, int32_t* stride) {
    ASSERTMSG(ctx.m_bits, "m_bits");
    if (stride)
        *stride = ctx.pixelWidth;
    return ctx.m_bits + (size_t(y) * size_t(ctx.pixelWidth) + size_t(x)) * 3;
}

void DnDlgBlendPixel(uint8_t* p, uint32_t colour) {
    uint32_t a = colour >> 24;
    for (int i = 0; i < 3; ++i) {
        uint32_t c = (colour >> (8 * i)) & 0xFF;
        // The top byte of the colour is its alpha, and 128 rounds the division. 200 at alpha 128
        // over 100 gives 38428 / 255 = 150; alpha 0 leaves the pixel as it was and 255 replaces
        // it.
        p[i]       = uint8_t((p[i] * (255 - a) + c * a + 128) / 255);
    }
}

void DnDlgFillPixels(const DnPaintCtx& ctx, uint32_t colour, WndRect r) {
    ASSERTMSG(ctx.m_bits, "m_bits");
    // Clamping both ends lets callers pass rectangles that are partly outside, empty or reversed;
    // the last two draw nothing.
    r.left   = Clamp(r.left, ctx.pixelWidth);
    r.right  = Clamp(r.right, ctx.pixelWidth);
    r.top    = Clamp(r.top, ctx.pixelHeight);
    r.bottom = Clamp(r.bottom, ctx.pixelHeight);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* p = DnDlgPixelAt(ctx, r.left, y, nullptr);
        for (int32_t x = r.left; x < r.right; ++x, p += 3)
            DnDlgBlendPixel(p, colour);
    }
}

void DnDlgFillRect(const DnPaintCtx& ctx, uint32_t colour, const WndRect& rect) {
    DnDlgFillPixels(ctx, colour, DnDlgScaleRect(ctx, rect));
}

void DnDlgDrawOutline(const DnPaintCtx& ctx, uint32_t colour, const WndRect& rect, int32_t thickness) {
    WndRect r = DnDlgScaleRect(ctx, rect);
    int32_t t = ScaleThickness(ctx, thickness);
    DnDlgFillPixels(ctx, colour, {r.left, r.top, r.right, r.top + t});
    // The sides run only between the top and bottom bands, so a translucent colour is not blended
    // twice in the corners. The limits do the same for thin shapes: at height 3 and thickness 2
    // the top takes rows 0 and 1 and the bottom only row 2.
    DnDlgFillPixels(ctx, colour, {r.left, std::max(r.top + t, r.bottom - t), r.right, r.bottom});
    DnDlgFillPixels(ctx, colour, {r.left, r.top + t, std::min(r.left + t, r.right), r.bottom - t});
    DnDlgFillPixels(ctx, colour, {std::max(r.left + t, r.right - t), r.top + t, r.right, r.bottom - t});
}

void DnDlgDrawBevel(const DnPaintCtx& ctx, uint32_t face, const WndRect& rect, int32_t a, int32_t b,
                    int32_t light, int32_t dark) {
    WndRect  r = DnDlgScaleRect(ctx, rect);
    a          = ScaleThickness(ctx, a);
    b          = ScaleThickness(ctx, b);
    uint32_t lightColour = AddDelta(face, light);
    uint32_t darkColour  = AddDelta(face, dark);
    // With more than one pixel on the dark side, the outermost line is darker still; a single line
    // keeps the plain dark colour.
    uint32_t edge        = b > 1 ? Halve(darkColour) : darkColour;
    int32_t  inL = r.left + a, inR = r.right - b, inT = r.top + a, inB = r.bottom - b;
    DnDlgFillPixels(ctx, lightColour, {r.left, r.top, inL, inB + 1});
    DnDlgFillPixels(ctx, lightColour, {inL, r.top, inR, inT});
    DnDlgFillPixels(ctx, face, {inL, inT, inR, inB});
    DnDlgFillPixels(ctx, darkColour, {inL, inB, inR, r.bottom - 1});
    DnDlgFillPixels(ctx, edge, {inL, r.bottom - 1, inR, r.bottom});
    DnDlgFillPixels(ctx, darkColour, {inR, inT - 1, r.right - 1, r.bottom - 1});
    DnDlgFillPixels(ctx, edge, {r.right - 1, inT - 1, r.right, r.bottom});
    DnDlgFillPixels(ctx, edge, {inR, r.bottom - 1, r.right - 1, r.bottom});
}

void DnDlgDrawFocusDots(const DnPaintCtx& ctx, uint32_t colour, const WndRect& rect) {
    WndRect r   = DnDlgScaleRect(ctx, rect);
    auto    dot = [&](int32_t x, int32_t y) { DnDlgFillPixels(ctx, colour, {x, y, x + 1, y + 1}); };
    // Every second pixel is drawn, starting one in from the corner. The side loop stops before the
    // bottom row, which this loop has already covered.
    for (int32_t x = r.left + 1; x < r.right; x += 2) {
        dot(x, r.top);
        dot(x, r.bottom - 1);
    }
    for (int32_t y = r.top + 1; y < r.bottom - 1; y += 2) {
        dot(r.left, y);
        dot(r.right - 1, y);
    }
}

// Must match the table DnDlgCreate fills: three styles per size. The largest size flag wins, and
// underline wins over bold. DNTEXT_SIZE2 with DNTEXT_BOLD gives 2 * 3 + 1 = 7.
uint32_t DnDlgFontIndex(uint32_t textFlags) {
    uint32_t size  = textFlags & DNTEXT_SIZE3 ? 3 : textFlags & DNTEXT_SIZE2 ? 2 : textFlags & DNTEXT_SIZE1 ? 1 : 0;
    uint32_t style = textFlags & DNTEXT_UNDERLINE ? 2 : textFlags & DNTEXT_BOLD ? 1 : 0;
    return size * 3 + style;
}

void DnDlgDrawText(const DnPaintCtx& ctx, uint32_t colour, const WndRect& rect, uint32_t textFlags,
                   const char text[]) {
    ASSERTMSG(ctx.m_bits, "m_bits");
    char16_t wide[1024];
    StrUtf8ToUnicode(wide, text, 1024);
    uint32_t font  = uint32_t(ctx.fonts[DnDlgFontIndex(textFlags)]);
    // Size, bold and underline have already chosen the font, so only the layout flags go on. The
    // rectangle is passed in dialog units, unscaled, and the colour without its alpha.
    uint32_t flags = textFlags & (DNTEXT_CENTER | DNTEXT_RIGHT | DNTEXT_VCENTER | DNTEXT_BASELINE | DNTEXT_WRAP);
    WndRect  r     = rect;
    const char16_t* next = nullptr;
    WndDrawText(ctx.owner, font, colour & 0xFFFFFF, r, flags, wide, &next);
    if (!(flags & DNTEXT_WRAP))
        return;
    int32_t step = WndGetFontHeight(ctx.owner, font) + int32_t(WndGetFontSizeClass(ctx.owner, font));
    // Each call reports where the remaining text starts, and that is drawn one step lower. The
    // loop ends when the text runs out or the next line would start below the rectangle; a step of
    // 0 or less would never get there, so it ends the loop too.
    while (next && *next) {
        r.top += step;
        if (r.top >= r.bottom || step <= 0)
            break;
        WndDrawText(ctx.owner, font, colour & 0xFFFFFF, r, flags, next, &next);
    }
}

// Centres a picture on an area and then pushes it back inside the window. For an area from 100 to
// 300 and a width of 50 the result runs from 175 to 225.
WndRect DnDlgCenterRect(const WndRect& area, DnSize picture, DnSize window) {
    WndRect r;
    r.left  = area.left + ((area.right - area.left) >> 1) - picture.w / 2;
    r.right = r.left + picture.w;
    if (r.right > window.w) {
        r.right = window.w;
        r.left  = window.w - picture.w;
    }
    r.top    = area.top + ((area.bottom - area.top) >> 1) - picture.h / 2;
    r.bottom = r.top + picture.h;
    if (r.bottom > window.h) {
        r.bottom = window.h;
        r.top    = window.h - picture.h;
    }
    // Comes after the right-hand limit so that the left edge wins for a picture wider than the
    // window. Width 500 in a window of 400 first gives -100 to 400, then 0 to 400, so the result
    // can be smaller than the picture.
    if (r.left < 0) {
        r.right = std::min(r.right - r.left, window.w);
        r.left  = 0;
    }
    if (r.top < 0) {
        r.bottom = std::min(r.bottom - r.top, window.h);
        r.top    = 0;
    }
    return r;
}
