/*
 * Runs the program's dialogs on LxWindow windows. Each WndDialog has a slot in s_slots holding its
 * window, pixel buffer, fonts and DPI, and the slot's index is the window's procedure parameter.
 * Proc turns window messages into OsMsg records for the owner, and PaintSlot has the owner draw
 * into the buffer and then presents it. Owners work in units of 96 DPI, which are scaled on the
 * way to the window and unscaled on the way back. WndCreate comes before any other call on a
 * dialog, and text can be measured or drawn only while its owner is painting.
 */
#include "Base/Os/Wnd.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <cstring>

#include "Base/Os/Linux/LxMessageBox.h"
#include "Base/Os/Linux/LxText.h"
#include "Base/Os/Linux/LxWindow.h"
#include "Base/Os/OsQuit.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t kBaseDpi  = 96;
constexpr uint8_t  kButtonFace = 0xF0;  // the system's light grey dialog face
constexpr uint32_t kTimerId  = 1;

// baseHeight stays in 96 DPI units, so a font reopened after a DPI change is scaled from the
// original height and rounding does not build up. It may be negative.
struct WndFont {
    LxFont* font;
    int32_t baseHeight;
    bool    bold, underline;
};

// A null owner marks a free slot. width and height are the buffer's size in pixels, while
// baseWidth and baseHeight are the client size in 96 DPI units.
struct WndSlot {
    uint8_t*         pixels;
    int32_t          width, height;
    // Owned by the slot, but overwriting the slot does not free it; WndDestroy deletes it first.
    TArray<WndFont>* fonts;
    bool             painting;
    WndDialog*       owner;
    uint32_t         baseWidth, baseHeight;
    uint32_t         dpi;
    bool             closeBox;
    OsWindow         window;
    // Set by the window's first expose: a present before it may never reach
    // the screen (the window not yet shown), so it is not counted.
    bool             exposed;
    uint32_t         shownPaints;
};

TArray<WndSlot>  s_slots;
// Indexes into s_slots that can be reused. Live slots never move to another index, because their
// windows and owners keep it.
TArray<uint32_t> s_freeSlots;
// The window created last. Destroying it leaves 0 and does not bring back an earlier one.
OsWindow         s_current;

WndSlot& SlotOf(WndDialog* owner) {
    ASSERT(owner);
    return s_slots[owner->m_slot];
}

int32_t Scale(int32_t v, uint32_t dpi) {
    // The product is taken in 64 bits to avoid overflow, and the quotient is cut toward zero: 200
    // at 144 DPI gives 300, and -11 at 120 DPI gives -13.
    return int32_t(int64_t(v) * int32_t(dpi) / int32_t(kBaseDpi));
}

int32_t Unscale(int32_t v, uint32_t dpi) {
    // The inverse of Scale up to rounding: 100 at 144 DPI gives 66, which scales back to 99. dpi
    // must not be 0, which WndCreate and WM_DPICHANGED see to.
    return int32_t(int64_t(v) * int32_t(kBaseDpi) / int32_t(dpi));
}

// Reopens the fonts in place, so the indexes handed out by WndAddFont stay valid.
void OpenFonts(WndSlot& slot) {
    for (uint32_t i = 0; i < slot.fonts->Count(); ++i) {
        WndFont& f = (*slot.fonts)[i];
        LxFontClose(f.font);
        f.font = LxFontOpen(Scale(f.baseHeight, slot.dpi), f.bold, f.underline);
    }
}

void PaintSlot(uint32_t index) {
    WndSlot& slot = s_slots[index];
    // A redraw asked for from inside Paint is dropped; a nested run could free the buffer being
    // drawn into.
    if (slot.painting || !slot.window)
        return;
    int32_t cw, ch;
    if (!LxWindowGetClientSize(slot.window, &cw, &ch))
        return;
    // Rounded up to multiples of 4, so rows need no padding: a client width of 301 gives 304
    // pixels, or 912 bytes a row.
    int32_t width = (cw + 3) & ~3, height = (ch + 3) & ~3;
    if (width != slot.width || height != slot.height || !slot.pixels) {
        MemFree(slot.pixels);
        // The extra byte keeps the allocation from being empty when the client area is.
        slot.pixels = static_cast<uint8_t*>(MEMALLOC(size_t(width) * height * 3 + 1, 0));
        slot.width  = width;
        slot.height = height;
    }
    std::memset(slot.pixels, kButtonFace, size_t(width) * height * 3);
    slot.painting = true;
    slot.owner->Paint(slot.pixels, width, height);
    // The owner may have destroyed its window while painting.
    WndSlot& after = s_slots[index];
    // WndDestroy is barred during painting, so the slot still exists, but WndDestroyWindow may
    // have set its window to 0.
    after.painting = false;
    LxWindowPresentBgr(after.window, after.pixels, after.width, after.height, after.width * 3);
    if (after.window && after.exposed)
        ++after.shownPaints;
}

// Names the messages whose x and y Proc converts to base units; for other types it leaves both
// fields as they are.
bool HasBaseUnitPosition(uint32_t type) {
    switch (type) {
        case OS_MSG_BUTTON_DOWN:
        case OS_MSG_MOUSE_MOVE:
        case OS_MSG_BUTTON_UP:
        case OS_MSG_WHEEL:
        case OS_MSG_TOUCH_DOWN:
        case OS_MSG_TOUCH_MOVE:
        case OS_MSG_TOUCH_UP:
            return true;
        default:
            return false;
    }
}

// Returns 1 for messages dealt with here and 0 for the rest, including those passed to the owner.
int Proc(OsWindow window, uint32_t message, uint32_t wParam, uint32_t lParam, void* param) {
    uint32_t index = uint32_t(uintptr_t(param));
    // The index may belong to a slot that has been cleared or removed, so such messages are
    // ignored.
    if (index >= s_slots.Count() || !s_slots[index].owner)
        return 0;
    switch (message) {
        case WM_CREATE:
            s_current             = window;
            // The handle is recorded only here; WndCreate does not use the value LxWindowCreate
            // returns.
            s_slots[index].window = window;
            return 1;
        case WM_DESTROY:
            if (s_current == window)
                s_current = 0;
            s_slots[index].window = 0;
            return 1;
        case WM_PAINT:
            // Set before painting, so this first paint already counts in shownPaints.
            s_slots[index].exposed = true;
            PaintSlot(index);
            return 1;
        case WM_ACTIVATEAPP:
            // The priority class stays: an unprivileged process can lower its
            // priority but never raise it again.
            break;
        case WM_CLOSE:
            // Without a close box the request is swallowed. With one, 0 is returned and the owner
            // gets no message, as WM_CLOSE is kept from the translation below.
            if (!s_slots[index].closeBox)
                return 1;
            break;
        case WM_DPICHANGED: {
            WndSlot& slot = s_slots[index];
            // wParam holds two DPI values, and the smaller is used: 0x00900078 holds 144 and 120
            // and gives 120.
            slot.dpi      = std::min(wParam & 0xFFFF, wParam >> 16);
            if (!slot.dpi)
                slot.dpi = kBaseDpi;
            OpenFonts(slot);
            int32_t x, y, w, h;
            LxWindowGetRect(window, &x, &y, &w, &h);
            int32_t nw = Scale(int32_t(slot.baseWidth), slot.dpi);
            int32_t nh = Scale(int32_t(slot.baseHeight), slot.dpi);
            // The window grows or shrinks about its centre: 400 wide at x 100, it becomes 600 wide
            // at x 0. The size comes from the base size, so repeated changes do not drift.
            LxWindowSetRect(window, x + (w - nw) / 2, y + (h - nh) / 2, nw, nh);
            PaintSlot(index);
            break;
        }
        default:
            break;
    }
    OsMsg msg;
    if (message != WM_CLOSE && OsInputTranslateMsg(OsWinMsg{window, message, wParam, lParam, nullptr}, &msg)) {
        WndSlot& slot = s_slots[index];
        if (HasBaseUnitPosition(msg.type)) {
            msg.x = Unscale(msg.x, slot.dpi);
            msg.y = Unscale(msg.y, slot.dpi);
        }
        // This must stay the last use of slot, since the owner may answer by calling WndDestroy,
        // which clears it.
        slot.owner->Message(msg);
    }
    return 0;
}

std::string Utf8Title(const char16_t title[]) {
    std::string out(StrUtf8Bytes(title), '\0');
    StrUnicodeToUtf8(out.data(), title, unsigned(out.size()));
    return out;
}

}  // namespace

bool WndHeadless() {
    return LxDisplayHeadless();
}

void WndDialogUnseen(const char16_t title[], const char16_t text[]) {
    std::string heading = Utf8Title(title);
    std::string body    = Utf8Title(text);
    LxDialogUnseen(heading.c_str(), body.c_str());
}

// Fills the slot completely before making the window, because WM_CREATE reaches Proc during that
// call and Proc ignores a slot without an owner.
void WndCreate(WndDialog* owner, const char16_t title[], uint32_t baseWidth, uint32_t baseHeight,
               bool closeBox) {
    ASSERT(owner);
    uint32_t dpi = LxGetDisplayDpi();
    if (!dpi)
        dpi = kBaseDpi;
    uint32_t index;
    if (s_freeSlots.Count()) {
        index = s_freeSlots.Top();
        s_freeSlots.SetCount(s_freeSlots.Count() - 1);
    } else {
        index = s_slots.Count();
        s_slots.Add(WndSlot{});
    }
    WndSlot& slot  = s_slots[index];
    slot           = WndSlot{};
    slot.owner     = owner;
    slot.fonts     = new TArray<WndFont>;
    slot.baseWidth = baseWidth;
    slot.baseHeight = baseHeight;
    slot.dpi       = dpi;
    slot.closeBox  = closeBox;
    owner->m_slot  = index;
    std::string  text = Utf8Title(title);
    // desc only points at the characters of text, so text must live until the window is made.
    LxWindowDesc desc{text.c_str(), LX_WINDOW_CENTERED, LX_WINDOW_CENTERED,
                      Scale(int32_t(baseWidth), dpi), Scale(int32_t(baseHeight), dpi),
                      closeBox ? LX_WINDOW_CLOSE_BOX : 0u, Proc,
                      reinterpret_cast<void*>(uintptr_t(index)), WND_CLASS_NAME};
    LxWindowCreate(desc);
}

void WndDestroy(WndDialog* owner) {
    WndSlot& slot = SlotOf(owner);
    // PaintSlot still uses the slot after Paint returns, so a dialog must not be destroyed from
    // its own Paint; WndDestroyWindow can be used there.
    ASSERTMSG(!slot.painting, "!data->memDc");
    for (uint32_t i = 0; i < slot.fonts->Count(); ++i)
        LxFontClose((*slot.fonts)[i].font);
    delete slot.fonts;
    MemFree(slot.pixels);
    OsWindow window = slot.window;
    // The slot keeps its owner until after this call, so that Proc accepts WM_DESTROY and clears
    // s_current.
    LxWindowDestroy(window);
    s_slots[owner->m_slot] = WndSlot{};
    s_freeSlots.Add(owner->m_slot);
    // ~0u means no slot; WndShownPaints answers 0 for it.
    owner->m_slot = ~0u;
    // Once every slot is free both tables are emptied, and the next dialog starts again at index
    // 0.
    if (s_freeSlots.Count() == s_slots.Count()) {
        s_slots.Clear();
        s_freeSlots.Clear();
    }
}

// Handles at most one message a call. Returns 0 when no dialog has a window or a quit was taken,
// and 1 otherwise, even if nothing arrived.
int WndPumpMessages(bool wait) {
    bool any = false;
    for (uint32_t i = 0; i < s_slots.Count(); ++i)
        any = any || s_slots[i].window;
    if (!any)
        return 0;
    if (!LxWaitMessage(0)) {
        // The count is read again on each turn because Idle may destroy dialogs and empty the
        // table.
        for (uint32_t i = 0; i < s_slots.Count(); ++i) {
            if (s_slots[i].window)
                s_slots[i].owner->Idle();
        }
        if (!wait)
            return 1;
        // A quit request ends the wait too: the dialog's loop looks for it,
        // even when another thread's loop has taken it meanwhile.
        int quits = OsQuitSignalCount();
        // Waiting in slices of 100 ms lets the loop notice a quit signal that does not arrive as a
        // message.
        while (!LxWaitMessage(100)) {
            if (OsQuitSignalPending() || OsQuitSignalCount() != quits)
                return 1;
        }
    }
    bool quit = false;
    LxPumpMessage(&quit);
    if (quit) {
        // The quit belongs to the program's own loop; a dialog's loop that
        // went on pumping would take it again and again and never see its
        // window's messages.
        LxPostQuit();
        return 0;
    }
    return 1;
}

void WndSetTimer(WndDialog* owner, uint32_t ms) {
    LxWindowSetTimer(SlotOf(owner).window, kTimerId, ms);
}

void WndKillTimer(WndDialog* owner) {
    LxWindowKillTimer(SlotOf(owner).window, kTimerId);
}

// Destroys the window only; the slot, fonts and buffer remain until WndDestroy.
void WndDestroyWindow(WndDialog* owner) {
    LxWindowDestroy(SlotOf(owner).window);
}

// The index returned is the font's number in the other calls. A font that fails to open still
// takes one: it measures as 0 and draws nothing.
uint32_t WndAddFont(WndDialog* owner, int32_t baseHeight, bool bold, bool underline) {
    WndSlot& slot = SlotOf(owner);
    slot.fonts->Add(WndFont{LxFontOpen(Scale(baseHeight, slot.dpi), bold, underline), baseHeight,
                            bold, underline});
    return slot.fonts->Count() - 1;
}

int32_t WndGetFontHeight(WndDialog* owner, uint32_t font) {
    return std::abs((*SlotOf(owner).fonts)[font].baseHeight);
}

// Lines of the East Asian scripts take more room; their size class adds to
// the line spacing. Other languages keep the font's own height.
uint32_t WndGetFontSizeClass(WndDialog* owner, uint32_t font) {
    int32_t height = (*SlotOf(owner).fonts)[font].baseHeight;
    if (!OsGetCodePageClass() || !OsGetUserLanguage())
        return 0;
    height = height < 0 ? -height : height;
    // Heights up to 11 give 1, 12 to 17 give 2, and 18 or more give 3.
    return height <= 11 ? 1 : height <= 17 ? 2 : 3;
}

int32_t WndMeasureText(WndDialog* owner, uint32_t font, const char16_t text[]) {
    WndSlot& slot = SlotOf(owner);
    LxFont*  f    = (*slot.fonts)[font].font;
    // Layout that depends on text widths must therefore run inside Paint.
    if (!slot.painting || !f)
        return 0;
    return Unscale(LxFontMeasure(f, text, StrLen(text)), slot.dpi);
}

namespace {

// Japanese, Korean and Chinese text read by a user of that language breaks
// between any two characters; every other text breaks at blanks.
bool BreaksAnywhere() {
    struct Pair {
        int32_t codePageClass, language;
    };
    // Both numbers must match the same pair: class 5 with language 8 does, class 5 with language 1
    // does not.
    static constexpr Pair kPairs[] = {{5, 8}, {2, 1}, {3, 6}, {4, 7}};
    int32_t codePageClass = OsGetCodePageClass(), language = OsGetUserLanguage();
    for (const Pair& p : kPairs)
        if (p.codePageClass == codePageClass && p.language == language)
            return true;
    return false;
}

}  // namespace

// Draws a single line, ending at a newline or, with WND_TEXT_WRAP, where the width runs out. *next
// receives the start of the remaining text for a following call; it is left unwritten when the
// dialog is not painting or the font is missing.
void WndDrawText(WndDialog* owner, uint32_t font, uint32_t colour, const WndRect& rect,
                 uint32_t flags, const char16_t text[], const char16_t** next) {
    WndSlot& slot = SlotOf(owner);
    LxFont*  f    = (*slot.fonts)[font].font;
    if (!slot.painting || !f)
        return;
    LxClip r{Scale(rect.left, slot.dpi), Scale(rect.top, slot.dpi), Scale(rect.right, slot.dpi),
             Scale(rect.bottom, slot.dpi)};
    uint32_t line = 0;
    while (text[line] && text[line] != u'\n')
        ++line;
    uint32_t cut = line;
    if (flags & WND_TEXT_WRAP) {
        uint32_t fit = LxFontFit(f, text, line, r.right - r.left);
        if (fit < line) {
            // Never between the halves of a surrogate pair.
            if (fit && text[fit] >= 0xDC00 && text[fit] < 0xE000)
                --fit;
            // This cut stands when the text breaks anywhere or no blank is found, so a long word
            // is split.
            cut           = fit;
            bool anywhere = BreaksAnywhere();
            // Looks back for the last blank that fits. For "hello world" with fit 8, the blank at
            // index 5 gives cut 5, and the next line starts at "world". A blank at index 0 is not
            // tried, as it would leave an empty line.
            for (uint32_t i = fit; i > 1 && !anywhere; --i) {
                if (text[i - 1] == u' ') {
                    cut = i - 1;
                    break;
                }
            }
        }
    }
    int32_t w = LxFontMeasure(f, text, cut);
    // WND_TEXT_RIGHT wins over WND_TEXT_CENTER if both are set.
    int32_t x = (flags & WND_TEXT_RIGHT)    ? r.right - w
              : (flags & WND_TEXT_CENTER)   ? r.left + (r.right - r.left - w) / 2
                                            : r.left;
    // With WND_TEXT_BASELINE the text's baseline lies on the rectangle's bottom edge.
    int32_t y = (flags & WND_TEXT_BASELINE) ? r.bottom - LxFontAscent(f)
              : (flags & WND_TEXT_VCENTER)  ? r.top + (r.bottom - r.top - LxFontHeight(f)) / 2
                                            : r.top;
    // Wrapped text may run below its rectangle and is clipped only by the buffer; other text is
    // clipped to the rectangle.
    LxClip clip = (flags & WND_TEXT_WRAP) ? LxClip{0, 0, slot.width, slot.height} : r;
    LxFontDraw(f, text, cut, colour & 0xFFFFFF, x, y, clip, slot.pixels, slot.width, slot.height,
               slot.width * 3);
    if (next) {
        const char16_t* p = text + cut;
        while (*p == u' ')
            ++p;
        // Only one newline is skipped, so an empty line survives: after "a" in "a\n\nb" the next
        // call draws nothing and the one after it draws "b".
        if (*p == u'\n')
            ++p;
        *next = p;
    }
}

// Paints at once, without going through the message queue.
void WndRedraw(WndDialog* owner) {
    if (SlotOf(owner).window)
        PaintSlot(owner->m_slot);
}

uint32_t WndShownPaints(WndDialog* owner) {
    return owner->m_slot < s_slots.Count() ? SlotOf(owner).shownPaints : 0;
}

void WndMinimize(OsWindow window) {
    if (!LxWindowIsMinimized(window))
        LxWindowMinimize(window);
}

void WndRestore(OsWindow window) {
    LxWindowRestore(window);
}

void WndCenter(OsWindow window) {
    int32_t sw, sh, x, y, w, h;
    WndGetScreenSize(&sw, &sh);
    LxWindowGetRect(window, &x, &y, &w, &h);
    // Centres a size that fits: 900 on a screen of 1080 starts at 90. A size of 1200 starts at 0,
    // keeping the window's top or left edge in view.
    auto place = [](int32_t screen, int32_t size) {
        int32_t offset = (screen - size) / 2;
        return size <= screen ? offset : (offset < 0 ? 0 : screen - size);
    };
    LxWindowSetRect(window, place(sw, w), place(sh, h), w, h);
}

void WndGetScreenSize(int32_t* width, int32_t* height) {
    LxGetScreenSize(width, height);
}

float WndGetDpiScale() {
    uint32_t dpi = LxGetDisplayDpi();
    // An unknown DPI counts as 96, so the scale is then 1; 144 DPI gives 1.5.
    return float(dpi ? dpi : kBaseDpi) / float(kBaseDpi);
}

OsWindow WndGetCurrent() {
    return s_current;
}

OsWindow WndGetWindow(WndDialog* owner) {
    return SlotOf(owner).window;
}

// Takes rect in base units and scales it by the display's DPI, not a slot's. The right and bottom
// edges are exclusive, and rows must be width * 3 bytes with no padding.
void WndFillRect(uint8_t* pixels, int32_t width, int32_t height, const WndRect& rect,
                 uint32_t colour) {
    float scale = WndGetDpiScale();
    // Clamping keeps every write inside the image; a rectangle wholly outside or turned inside out
    // fills nothing.
    auto  clamp = [scale](int32_t v, int32_t limit) {
        int32_t scaled = int32_t(float(v) * scale);
        return scaled < 0 ? 0 : scaled > limit ? limit : scaled;
    };
    int32_t left = clamp(rect.left, width), right = clamp(rect.right, width);
    int32_t top = clamp(rect.top, height), bottom = clamp(rect.bottom, height);
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* p = pixels + (size_t(y) * size_t(width) + size_t(left)) * 3;
        for (int32_t x = left; x < right; ++x, p += 3) {
            // Bytes go out as blue, green, red: colour 0x112233 is stored as 33 22 11.
            p[0] = uint8_t(colour);
            p[1] = uint8_t(colour >> 8);
            p[2] = uint8_t(colour >> 16);
        }
    }
}

// The four bars lie inside r and overlap at the corners. Both sides of a bar are scaled
// separately, so at scale 1.5 a thickness of 1 covers one pixel from 10 to 11 (15 to 16) but two
// from 11 to 12 (16 to 18).
void WndFrameRect(uint8_t* pixels, int32_t width, int32_t height, const WndRect& r,
                  uint32_t colour, int32_t thickness) {
    WndFillRect(pixels, width, height, {r.left, r.top, r.right, r.top + thickness}, colour);
    WndFillRect(pixels, width, height, {r.left, r.bottom - thickness, r.right, r.bottom}, colour);
    WndFillRect(pixels, width, height, {r.left, r.top, r.left + thickness, r.bottom}, colour);
    WndFillRect(pixels, width, height, {r.right - thickness, r.top, r.right, r.bottom}, colour);
}

bool WndVideoUsableHere() {
    return LxVideoUsableHere();
}

uint32_t OsGetWindowText(OsWindow window, char16_t text[], uint32_t chars) {
    ASSERTMSG(chars, "chars");
    char title[1024];
    // The caller gets an empty string even when the title cannot be read.
    text[0] = 0;
    if (!LxWindowGetTitle(window, title, sizeof(title)))
        return 0;
    return StrToWide(text, title, chars);
}

bool OsSetWindowText(OsWindow window, const char16_t text[]) {
    return LxWindowSetTitle(window, Utf8Title(text).c_str());
}
