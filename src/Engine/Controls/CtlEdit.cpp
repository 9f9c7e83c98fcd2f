// The edit control: an editable UTF-16 text with caret and selection, filtered
// by its style bits, with the clipboard, the input method, the on-screen
// keyboard, password display and a hint text. This file holds everything the
// one-line and the multi-line edit share, and the one-line behaviour.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Os/OsClipboard.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrAlpha.h"
#include "Engine/Controls/CtlEditInt.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"

namespace {

// Compared with key[0] in KeyDown. The four letter keys have the ASCII value of the capital
// letter, whatever the shift state.
constexpr uint32_t KEY_CAPS = 5, KEY_ESCAPE = 9, KEY_BACKSPACE = 18, KEY_DELETE = 19, KEY_ENTER = 20,
                   KEY_TAB = 22, KEY_END = 23, KEY_HOME = 24, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_A = 65,
                   KEY_C = 67, KEY_V = 86, KEY_X = 88, KEY_PAD_ENTER = 105;
// Bits, not values: they are tested with & in KeyDown and ButtonDown, so several can be set at
// once.
constexpr uint32_t MOD_ALT = 1, MOD_CTRL = 2, MOD_SHIFT = 4;
// Codes under which the edit finds its own child frames. Each code stands for at most one child,
// so the code that makes one looks for it by code first.
constexpr uint32_t CHILD_CANDIDATES = 1, CHILD_READING = 2, CHILD_CAPS = 3;
constexpr uint32_t CHILD_STYLE = 0x120;
// Width bound for Width(), large enough that the line being measured never meets it.
constexpr float    kInfinite   = 1e30f;

// The edit that holds the key focus, or 0. FocusChanged sets it; focus loss and Destroy clear it,
// but just when it still names their own frame, since another edit may have taken over by then.
FrameId       s_activeEdit;
// Starts false, so no edit opens the on-screen keyboard until CtlEditEnableOnScreenKeyboard(true)
// has been called.
bool          s_oskEnabled;
CtlEditImeTap s_imeTap;

bool IsSpace(char16_t c) {
    return (c >= 9 && c <= 13) || c == 32;
}
bool IsHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Maps a fill kind to its colour. Kind 0 is the background and is settled before the table is
// read. A result of 0 means "draw nothing", which the ADD_FILL handler relies on; it is also the
// answer for kind 14 and above. Kind 12, the input-method box, has no colour here, so by default
// it stays invisible.
ColorArgb FillColor(uint32_t kind, bool focusedWritable) {
    static constexpr ColorArgb kColors[14] = {0,          0xFFF0F0F0, 0,          0x80FA3232, 0,
                                              0x80C8C832, 0xFF64C864, 0x8064C864, 0xFF32C8C8, 0x80FA3232,
                                              0x4032C8C8, 0x40C8C832, 0,          0x60A096DC};
    if (kind == 0)
        return focusedWritable ? 0xFF555555 : 0xFF464646;
    return kind < 14 ? kColors[kind] : 0;
}

// The rectangle in screen pixels (y from the top) of a rectangle of the frame.
void ToScreenPixels(FrameId frame, FramePoint a, FramePoint b, float out[4]) {
    // The two corners may come in any order: the min and max below sort them after mapping.
    const FramePoint ra = FrameMapPoint(frame, a, 0), rb = FrameMapPoint(frame, b, 0);
    const float      px = FrameGetPixelSize();
    const float      h  = FrameGetRootSize().height;
    // The pixel size is frame units per pixel, so its inverse scales to pixels. A size of zero or
    // less falls back to a scale of 1 instead of dividing by it.
    const float      s  = px > 0 ? 1 / px : 1;
    out[0]              = std::min(ra.x, rb.x) * s;
    // Frame y grows upwards and screen y downwards, so the larger y gives the top edge. With a
    // root height of 600, a pixel size of 0.5 and y from 100 to 120, the top is (600 - 120) * 2 =
    // 960 and the bottom (600 - 100) * 2 + 0.5 = 1000.5.
    out[1]              = (h - std::max(ra.y, rb.y)) * s;
    out[2]              = std::max(ra.x, rb.x) * s;
    // The added half makes the later cast to int32_t in PlaceImeWindows round the bottom edge to
    // the nearest pixel instead of down.
    out[3]              = (h - std::min(ra.y, rb.y)) * s + 0.5f;
}

}  // namespace

FrameId CtlEditGetActive() {
    return s_activeEdit;
}

// The tap sees the request first, and sees it even when there is no graphics device to carry it
// out.
void CtlEditImeRequest(uint32_t op, uint32_t a, uint32_t b) {
    if (s_imeTap)
        s_imeTap(op, a, b);
    if (HGrDevice device = FrameGetDevice())
        GrDeviceImeCommand(device, op, a, b);
}

void CtlEditSetImeTap(CtlEditImeTap tap) {
    s_imeTap = tap;
}

// ---- Shared operations -----------------------------------------------------------------

bool CtlEditObj::Has(uint32_t bits) const {
    // True when all of the given bits are set. Code that wants "at least one of them" calls
    // FrameTestStyles directly, as Normalize does.
    return FrameTestStyles(frame, bits) == bits;
}

bool CtlEditObj::IsActiveIme() const {
    return s_activeEdit == frame && Has(CTL_EDIT_STYLE_ENABLE_IME);
}

void CtlEditObj::ImeRequest(uint32_t op, uint32_t a, uint32_t b) {
    CtlEditImeRequest(op, a, b);
}

// The input method works on its own copy of the whole text, and Composition replaces m_text with
// what it sends back. Changes made here must therefore be handed over, or the next composition
// would bring back the old text.
void CtlEditObj::HandTextToIme() {
    if (IsActiveIme())
        OsInputImeSetText(m_text.data(), Length());
}

void CtlEditObj::HandSelectionToIme() {
    if (IsActiveIme())
        OsInputImeSetSelection(cursorIndex, cursorIndex, selectionTermIndex);
}

// All three conditions count: a composition must be running, this edit must have switched the
// input method on, and it must still hold the focus. Otherwise the request would reach another
// edit's composition.
void CtlEditObj::CompleteCompositionIfActive() {
    if (composing && imeOn && s_activeEdit == frame)
        ImeRequest(6);
}

// Decides the fate of one character and returns it, perhaps changed, or 0 to drop it. prev and
// next are its neighbours, 0 at either end of the text. The stages run in a fixed order: control
// characters to spaces, then case, then the tests that can refuse. A line feed in a one-line edit
// has thus become a space before the newline test sees it.
char16_t CtlEditObj::Filter(char16_t ch, char16_t prev, char16_t next) const {
    const uint32_t style = FrameTestStyles(frame, 0xFFFFFFFFu);
    if (ch < 32 || ch == 127) {
        if (!(ch == 10 && (style & CTL_EDIT_STYLE_MULTILINE)))
            ch = 32;
    }
    // CAPITALIZE serves as the mask for the two case bits together, so it has to be compared
    // before LOWERCASE and UPPERCASE, each of which is just a part of it.
    const uint32_t caseBits = style & CTL_EDIT_STYLE_CAPITALIZE;
    if (caseBits == CTL_EDIT_STYLE_CAPITALIZE) {
        // A letter is a word start when nothing or a space stands before it. "hELLO wORLD" becomes
        // "Hello World": h has no predecessor, w follows a space, and the other letters are
        // lowered.
        if (ch >= u'a' && ch <= u'z' && (!prev || IsSpace(prev)))
            ch = char16_t(ch - 32);
        else if (ch >= u'A' && ch <= u'Z' && prev && !IsSpace(prev))
            ch = char16_t(ch + 32);
    } else if (caseBits == CTL_EDIT_STYLE_LOWERCASE) {
        if (ch >= u'A' && ch <= u'Z')
            ch = char16_t(ch + 32);
    } else if (caseBits == CTL_EDIT_STYLE_UPPERCASE) {
        if (ch >= u'a' && ch <= u'z')
            ch = char16_t(ch - 32);
    }
    const uint32_t checks = CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_NO_NEWLINE |
                            CTL_EDIT_STYLE_NO_WHITESPACE | CTL_EDIT_STYLE_NUMERIC;
    if (!(style & checks))
        return ch;
    if ((style & CTL_EDIT_STYLE_NO_NEWLINE) && ch == 10)
        return 0;
    if ((style & CTL_EDIT_STYLE_NO_WHITESPACE) && IsSpace(ch))
        return 0;
    // Between words one space survives. In "a  b" the first space is dropped because a space
    // follows it, and the second is kept between a and b, giving "a b". A space at the very end
    // passes too, since next is 0 there; otherwise no second word could be typed. Returning here
    // also spares the space the letter and digit tests below.
    if ((style & CTL_EDIT_STYLE_MULTIWORD) && IsSpace(ch)) {
        if (!prev || IsSpace(prev) || IsSpace(next))
            return 0;
        return 32;
    }
    if (!(style & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
        return ch;
    // The two classes add up: with both styles set, a letter or a digit passes, and anything else
    // falls through to the 0 at the end.
    if ((style & CTL_EDIT_STYLE_ALPHA) && CharIsAlpha(ch))
        return ch;
    if ((style & CTL_EDIT_STYLE_NUMERIC) && ch >= u'0' && ch <= u'9')
        return ch;
    return 0;
}

// Brings the text back within the rules after a change: filter pass, length limit, index clamp,
// then hand-over to the input method. The filter pass runs when whole is set, or when a case or
// MULTIWORD style is on, because there an edit can change what is right for its neighbours. It is
// skipped during a composition, whose text is not final. inform asks for the hand-over even if
// nothing was altered here.
void CtlEditObj::Normalize(bool whole, bool inform) {
    bool passRan = false;
    if (!composing && (whole || FrameTestStyles(frame, CTL_EDIT_STYLE_CAPITALIZE | CTL_EDIT_STYLE_MULTIWORD))) {
        passRan = true;
        // The pass reads from a copy while it builds the result, so i keeps counting in old
        // positions. At the last character before[i + 1] is the closing zero, which Filter takes
        // as "no next".
        const std::vector<char16_t> before(m_text);
        const uint32_t              n = Length();
        std::vector<char16_t>       kept;
        kept.reserve(n + 1);
        uint32_t caret = cursorIndex, anchor = selectionTermIndex;
        for (uint32_t i = 0; i < n; ++i) {
            // The previous character is the last one kept, not the last one read, so a run of
            // dropped characters does not separate its neighbours.
            const char16_t prev = kept.empty() ? 0 : kept.back();
            const char16_t c    = Filter(before[i], prev, before[i + 1]);
            if (c) {
                kept.push_back(c);
                continue;
            }
            // Compared with the untouched cursorIndex, because i is an old position; caret
            // collects the shifts. With "a  b" and the caret at 3, dropping the space at 1 moves
            // the caret to 2, still just before b.
            if (i < cursorIndex)
                --caret;
            if (i < selectionTermIndex)
                --anchor;
        }
        kept.push_back(0);
        m_text             = std::move(kept);
        cursorIndex        = caret;
        selectionTermIndex = anchor;
    }
    bool     cut   = false;
    uint64_t count = m_text.size();
    // During a composition the selected stretch does not count against the limit, so the input
    // method can go beyond it for a while. With a limit of 5, a text of 6 characters with 3
    // selected counts 7 - 3 = 4 and stays whole.
    if (composing)
        count -= std::min<uint64_t>(count, uint64_t(std::max(cursorIndex, selectionTermIndex) -
                                                    std::min(cursorIndex, selectionTermIndex)));
    if (count > m_maxCharCount) {
        // The limit includes the closing zero, so a limit of 5 leaves 4 characters. It must be at
        // least 1, which message 89 asserts, or this subtraction would wrap round.
        uint32_t keep = m_maxCharCount - 1;
        // A pair cut in half would go on as invalid text.
        if (keep && keep < Length() && IsLow(m_text[keep]) && IsHigh(m_text[keep - 1]))
            --keep;
        m_text.resize(keep);
        m_text.push_back(0);
        cursorIndex        = std::min(cursorIndex, keep);
        selectionTermIndex = std::min(selectionTermIndex, keep);
        cut                = true;
    }
    cursorIndex        = std::min(cursorIndex, Length());
    selectionTermIndex = std::min(selectionTermIndex, Length());
    // The text goes first so that the indices sent after it refer to the text the input method now
    // holds.
    if ((cut || passRan || inform) && IsActiveIme()) {
        OsInputImeSetText(m_text.data(), Length());
        OsInputImeSetSelection(cursorIndex, cursorIndex, selectionTermIndex);
    }
}

// Drops the drawn content so that it is built anew, and the layout as well, because the measured
// size follows the text.
void CtlEditObj::Redraw() {
    if (!FrameIsValid(frame))
        return;
    FrameContentClear(frame);
    FrameInvalidateLayout(frame);
}

// Sends a notification to the parent and tells whether the edit survived it. The codes used here
// are 7 for changed text, 8 and 9 for focus gained and lost, 10 for Enter, 11 for Escape and 12
// for Tab. The frame id is copied first because the parent may destroy the edit, and this object
// with it, during the call. After a false result no member may be touched.
bool CtlEditObj::Notify(uint32_t id) {
    const FrameId f = frame;
    FrameNotifyParent(f, id, 0, 0);
    return FrameIsValid(f) && !FrameIsDestroying(f);
}

// The focus plays no part: an empty edit goes on showing its hint while it has the focus, until a
// character or a composition arrives.
bool CtlEditObj::HintShown() const {
    return Length() == 0 && !composing && hint.HasShown();
}

// Works out what is to be seen, as opposed to what is stored: the text with hint or stars in
// place, the highlighted range, and the points to keep in view. Draw scrolls to secondary and then
// to primary, and puts the caret at primary. The indices count in v.text, which is the hint when
// the hint is shown.
CtlEditVisual CtlEditObj::Visual() const {
    CtlEditVisual v;
    if (HintShown()) {
        v.hintShown = true;
        v.text      = hint.Shown();
    } else if (Has(CTL_EDIT_STYLE_PASSWORD)) {
        // One star for each UTF-16 unit, so that an index into the stars is also an index into
        // m_text.
        v.text.assign(Length(), u'*');
    } else {
        v.text.assign(m_text.data(), Length());
    }
    v.primary = v.secondary = v.cursorIndex = cursorIndex;
    v.selectionIndex                        = selectionTermIndex;
    v.showCaret = !readOnly && cursorIndex == selectionTermIndex;
    // With the focus, the range from 0 to the end of the hint is highlighted as if selected, while
    // the caret stays at 0, where typing will begin.
    if (v.hintShown) {
        v.primary = v.secondary = v.selectionIndex = v.cursorIndex = 0;
        if (FrameHasKeyFocus(frame))
            v.cursorIndex = uint32_t(v.text.size());
        // Here the range is drawn in the blinking layer in place of a caret, so showCaret is off
        // and Draw puts the highlight into layer 7, which the caret otherwise uses.
        v.showCaret = !readOnly;
    } else if (composing && ownTarget) {
        v.cursorIndex    = selectionTermIndex;
        v.selectionIndex = cursorIndex;
        v.primary        = v.cursorIndex;
        v.secondary      = v.selectionIndex;
        v.blinkSelection = true;
        v.showCaret      = false;
    } else if (composing) {
        // Highlights from the first clause with attribute 1 or 3 to the last such clause. With
        // clauses 0-2, 2-5, 5-6 and 6-8 carrying attributes 2, 1, 3 and 2, the range is 2 to 6. If
        // there is none, the plain caret and selection set above remain.
        size_t i = 0;
        while (i < clauses.size() && clauses[i].attribute != 1 && clauses[i].attribute != 3)
            ++i;
        if (i < clauses.size()) {
            v.cursorIndex = clauses[i].first;
            uint32_t term = clauses[i].term;
            for (size_t k = i; k < clauses.size(); ++k)
                if (clauses[k].attribute == 1 || clauses[k].attribute == 3)
                    term = clauses[k].term;
            v.selectionIndex = term;
        }
        v.primary   = v.cursorIndex;
        v.secondary = v.selectionIndex;
    }
    const uint32_t n = uint32_t(v.text.size());
    // From here on each index lies within v.text, so the width measurements in Draw cannot run
    // past its end.
    v.primary        = std::min(v.primary, n);
    v.secondary      = std::min(v.secondary, n);
    v.cursorIndex    = std::min(v.cursorIndex, n);
    v.selectionIndex = std::min(v.selectionIndex, n);
    return v;
}

// Steps back one character, taking a surrogate pair as one so that the caret cannot land inside
// it. A lone half counts as a character of its own. Stops at 0.
uint32_t CtlEditObj::PrevChar(uint32_t i) const {
    if (!i)
        return 0;
    --i;
    if (i && IsLow(m_text[i]) && IsHigh(m_text[i - 1]))
        --i;
    return i;
}

// The counterpart of PrevChar; it stops at Length(), so the result is always a valid caret
// position.
uint32_t CtlEditObj::NextChar(uint32_t i) const {
    const uint32_t n = Length();
    if (i >= n)
        return n;
    ++i;
    if (i < n && IsLow(m_text[i]) && IsHigh(m_text[i - 1]))
        ++i;
    return i;
}

// Goes back over spaces first and then over the word before them. In "foo bar  " from 9 it passes
// the spaces at 8 and 7, then the word, and returns 4, the place of b.
uint32_t CtlEditObj::WordStartBefore(uint32_t i) const {
    if (!i)
        return 0;
    uint32_t p = PrevChar(i);
    while (p && IsSpace(m_text[p]))
        p = PrevChar(p);
    while (p && !IsSpace(m_text[PrevChar(p)]))
        p = PrevChar(p);
    return p;
}

// Goes to the end of the current word and over the spaces behind it: in "foo  bar" from 0 it
// returns 5. A space is a single unit, so the second loop can count up by one.
uint32_t CtlEditObj::WordStartAfter(uint32_t i) const {
    const uint32_t n = Length();
    if (i >= n)
        return n;
    uint32_t p = NextChar(i);
    while (p < n && !IsSpace(m_text[p]))
        p = NextChar(p);
    while (p < n && IsSpace(m_text[p]))
        ++p;
    return p;
}

// Removes the selected range and sets caret and anchor to its lower end. Filtering, redraw and
// notification are left to the caller, which can insert something first.
void CtlEditObj::DeleteSelection() {
    const uint32_t a = std::min(cursorIndex, selectionTermIndex), b = std::max(cursorIndex, selectionTermIndex);
    if (a == b)
        return;
    m_text.erase(m_text.begin() + a, m_text.begin() + b);
    cursorIndex = selectionTermIndex = a;
}

// Inserts at the caret and puts caret and anchor behind the new text. It neither removes a
// selection nor checks the limit; callers do both. Since the caret is at most Length(), the
// closing zero stays last.
void CtlEditObj::Insert(const char16_t text[], uint32_t count) {
    m_text.insert(m_text.begin() + cursorIndex, text, text + count);
    cursorIndex += count;
    selectionTermIndex = cursorIndex;
}

// Checks first, changes afterwards: a character that finds no room or is filtered out leaves text
// and selection as they were. The result is false just when the edit did not survive the
// notification, not when the character was refused.
bool CtlEditObj::TypeChar(char16_t ch) {
    if (readOnly)
        return true;
    if (Has(CTL_EDIT_STYLE_PASSWORD))
        CapsWarningFadeOut();
    const uint32_t sel = cursorIndex > selectionTermIndex ? cursorIndex - selectionTermIndex
                                                          : selectionTermIndex - cursorIndex;
    // Full when the text less its selection already fills the limit, closing zero included. With a
    // limit of 5 and "abcd" the size is 5: without a selection 0 + 5 <= 5 refuses, with one
    // character selected 1 + 5 <= 5 fails and typing replaces it. The sum is 64 bits wide so that
    // a very large limit cannot overflow.
    if (uint64_t(sel) + m_maxCharCount <= m_text.size())
        return true;
    const char16_t prev = cursorIndex ? m_text[cursorIndex - 1] : 0;
    const char16_t next = m_text[cursorIndex];
    ch                  = Filter(ch, prev, next);
    if (!ch)
        return true;
    CompleteCompositionIfActive();
    DeleteSelection();
    Insert(&ch, 1);
    // The new character can change the rule for its neighbour. With CAPITALIZE, a space typed into
    // the middle of "Helloworld" turns the w behind it into W.
    Normalize(false, true);
    Redraw();
    return Notify(7);
}

// While the hint is shown this gives the whole hint, whatever the caret and anchor are, in line
// with the highlight Visual gives it.
void CtlEditObj::SelectionText(std::u16string* out) const {
    out->clear();
    if (HintShown()) {
        out->assign(hint.Shown());
        return;
    }
    const uint32_t a = std::min(cursorIndex, selectionTermIndex), b = std::max(cursorIndex, selectionTermIndex);
    out->assign(m_text.data() + a, b - a);
}

void CtlEditObj::Copy() {
    // The stored text is the real password, not the stars, so copying it would put it on the
    // clipboard in clear. Cut refuses for the same reason.
    if (Has(CTL_EDIT_STYLE_PASSWORD))
        return;
    std::u16string text;
    SelectionText(&text);
    if (!text.empty())
        OsClipboardSetText(text.c_str());
}

// Returns true also when there was nothing to cut; false means that the edit is gone.
bool CtlEditObj::Cut() {
    if (readOnly || Has(CTL_EDIT_STYLE_PASSWORD))
        return true;
    std::u16string text;
    SelectionText(&text);
    if (text.empty())
        return true;
    OsClipboardSetText(text.c_str());
    DeleteSelection();
    Normalize(false, true);
    Redraw();
    return Notify(7);
}

bool CtlEditObj::Paste() {
    if (readOnly || Has(CTL_EDIT_STYLE_NO_PASTE))
        return true;
    CompleteCompositionIfActive();
    const uint32_t sel = cursorIndex > selectionTermIndex ? cursorIndex - selectionTermIndex
                                                          : selectionTermIndex - cursorIndex;
    if (uint64_t(sel) + m_maxCharCount <= m_text.size())
        return true;
    // The number of characters that fit once the selection is replaced. With a limit of 10, "abcd"
    // and two characters selected it is 2 + 10 - 5 = 7: the two that stay, seven new ones and the
    // closing zero make 10. One more is asked for to leave space for the clipboard's own zero.
    const uint32_t   room = uint32_t(sel + m_maxCharCount - m_text.size());
    TArray<char16_t> clip;
    OsClipboardGetText(room + 1, &clip);
    uint32_t n = 0;
    // Stops at the first zero, so nothing behind it gets into the text, and at the end of the
    // array if there is none.
    while (n < clip.Count() && clip[n])
        ++n;
    DeleteSelection();
    // An empty array has no element to point at, so another valid pointer goes with the count of
    // 0.
    Insert(clip.Count() ? &clip[0] : u"", n);
    // The pasted characters have not been through Filter yet, hence the whole pass.
    Normalize(true, true);
    Redraw();
    return Notify(7);
}

// Fades the Caps Lock warning in or out. The child is made when first needed, and message 95, sent
// to the edit itself, asks for its text and an optional subclass procedure. If nobody fills in
// createParam there is no warning. Fading out also destroys the child.
void CtlEditObj::CapsWarning(bool on) {
    FrameId warning = FrameGetChild(frame, CHILD_CAPS);
    if (!on) {
        if (warning)
            FrameFadeOpacity(warning, 1, 0, 0.15f, FRAME_FADE_DESTROY);
        return;
    }
    if (!warning) {
        CtlEditCapsWarning answer{0, nullptr};
        FrameSendMsg(frame, 95, 0, reinterpret_cast<uintptr_t>(&answer));
        if (!FrameIsValid(frame) || !answer.createParam)
            return;
        warning = FrameCreate(frame, CHILD_STYLE, CHILD_CAPS, CtlTextProc, answer.createParam, nullptr);
        if (answer.subclassProc)
            FrameSubclass(warning, answer.subclassProc, 0);
        // Made invisible before the fade begins, or it could show at full strength for a moment.
        FrameSetOpacity(warning, 0);
    }
    FrameFadeOpacity(warning, 0, 1, 0.15f, 0);
}

void CtlEditObj::CapsWarningFadeOut() {
    if (FrameId warning = FrameGetChild(frame, CHILD_CAPS))
        FrameFadeOpacity(warning, 1, 0, 0.15f, FRAME_FADE_DESTROY);
}

// Before the first layout the frame has no rectangle to give the keyboard, so the wish is kept in
// oskPending and Layout calls again. oskShown is set just when the system accepted; the code that
// hides the keyboard goes by it.
void CtlEditObj::OskOpen() {
    if (!s_oskEnabled)
        return;
    if (!laidOut) {
        oskPending = true;
        return;
    }
    const FrameRect r = FrameGetContentRect(frame);
    float           rect[4];
    ToScreenPixels(frame, {0, 0}, {r.right - r.left, r.top - r.bottom}, rect);
    if (OsInputOskShow(rect))
        oskShown = true;
}

// Ends what FocusChanged started. imeOn makes a second call harmless, which matters because both
// focus loss and Destroy come here. With notify false neither the frame is redrawn nor the parent
// told, as suits a frame being destroyed.
void CtlEditObj::ImeTeardown(bool notify) {
    if (!imeOn)
        return;
    if (composing) {
        // The flags are cleared before the request, so anything it sets off already sees no
        // composition. The characters composed so far are not removed here.
        composing = false;
        clauses.clear();
        ImeRequest(5);
    }
    if (FrameId c = FrameGetChild(frame, CHILD_CANDIDATES))
        FrameDestroy(c);
    ImeRequest(2);
    if (FrameId c = FrameGetChild(frame, CHILD_READING))
        FrameDestroy(c);
    imeOn = false;
    ImeRequest(0);
    EvtOsSetImeState(EvtOsImeData{0, imeValue, 0});
    imeActive = 0;
    if (!notify)
        return;
    Redraw();
    Notify(7);
}

bool CtlEditObj::FocusChanged(bool gained) {
    if (gained) {
        // Set before anything else, because IsActiveIme and with it the hand-overs further down
        // depend on it.
        s_activeEdit = frame;
        if (Has(CTL_EDIT_STYLE_PASSWORD))
            CapsWarning(FrameIsKeyToggled(KEY_CAPS));
        // Taking the focus selects everything, with the caret at the end, so that typing replaces
        // the old text.
        if (!readOnly && !Has(CTL_EDIT_STYLE_KEEP_SELECTION)) {
            selectionTermIndex = 0;
            cursorIndex        = Length();
        }
        Redraw();
        // The parent hears of the focus before the input method gets the text, so a text set in
        // answer to this notification is the one handed over.
        if (!Notify(8))
            return false;
        if (Has(CTL_EDIT_STYLE_ENABLE_IME)) {
            // A repeated focus message must not switch the input method on twice, but text and
            // selection are handed over each time.
            if (!imeOn) {
                imeOn = true;
                ImeRequest(1);
                EvtOsSetImeState(EvtOsImeData{0, imeValue, 5});
            }
            HandTextToIme();
            HandSelectionToIme();
        }
        OskOpen();
        return true;
    }
    // Cleared before the teardown, so that its redraw and notification no longer count this edit
    // as active.
    if (s_activeEdit == frame)
        s_activeEdit = 0;
    if (Has(CTL_EDIT_STYLE_PASSWORD))
        CapsWarningFadeOut();
    ImeTeardown(true);
    if (!FrameIsValid(frame))
        return false;
    if (oskShown) {
        oskShown = false;
        OsInputOskHide();
    }
    if (!Has(CTL_EDIT_STYLE_KEEP_SELECTION))
        selectionTermIndex = cursorIndex;
    Redraw();
    return Notify(9);
}

bool CtlEditObj::Composition(const FrameImeComposition& c) {
    // The text input here cannot tell whether an input method is open and
    // reports it closed: an edit that switched the input method on takes its
    // compositions all the same, or their committed text would be lost.
    if (readOnly || (!imeActive && !imeOn))
        return true;
    // The message carries the whole text of the edit, not just the composed part, so it replaces
    // m_text outright.
    m_text.assign(c.text, c.text + c.textLength);
    // A zero inside would end the text early for every reader.
    for (char16_t& ch : m_text)
        if (!ch)
            ch = 32;
    m_text.push_back(0);
    const uint32_t n = Length();
    // state[0] is the caret and state[1] the anchor. Both are clamped, as the sender's indices
    // need not fit the text.
    cursorIndex        = std::min(c.state[0], n);
    selectionTermIndex = std::min(c.state[1], n);
    composing          = c.state[3] != 0;
    ownTarget          = c.state[4] != 0;
    clauses.clear();
    for (uint32_t i = 0; i < c.attributeCount && c.attributes; ++i) {
        uint32_t w[3];
        // Each clause is a 12-byte record of start, end and attribute. Copying it out avoids
        // reading integers from an address that may not be aligned.
        std::memcpy(w, c.attributes + 12 * i, 12);
        // Forces first <= term <= n. With n = 5, a record 3 to 9 becomes 3 to 5, and a reversed 4
        // to 2 becomes the empty 4 to 4, which drawing skips.
        const uint32_t first = std::min(w[0], n), term = std::min(std::max(w[1], first), n);
        clauses.push_back({first, term, std::min(w[2], 6u)});
    }
    // The text has just come from the input method, so it is not sent back unless the filter pass
    // ran or the limit cut it.
    Normalize(false, false);
    Redraw();
    return Notify(7);
}

// rec[0] is the caret, rec[1] and rec[2] are the ends of the range. The anchor is the end where
// the caret is not: {2, 2, 6} gives anchor 6 and {6, 2, 6} gives anchor 2. Nothing is handed back,
// as the input method is the source.
void CtlEditObj::ImeSelection(const uint32_t rec[3]) {
    const uint32_t n   = Length();
    cursorIndex        = std::min(rec[0], n);
    selectionTermIndex = std::min(rec[2] == rec[0] ? rec[1] : rec[2], n);
    Redraw();
}

float CtlEditObj::Width(const char16_t text[], uint32_t n) const {
    if (!n)
        return 0;
    return FrameMeasureText(frame, text, n, {0, 0, kInfinite, FrameGetFontHeight(frame)}, FRAME_TEXT_SINGLE_LINE,
                            FRAME_TEXT_STYLE_DEFAULT, 0, nullptr)
        .width;
}

// Finds the caret position nearest to x, measured from the start of the text. It searches for the
// character under x by the widths of ever closer prefixes, which relies on a longer prefix not
// being narrower.
uint32_t CtlEditObj::IndexAt(const char16_t text[], uint32_t n, float x) const {
    if (x <= 0)
        return 0;
    // The character under x: the last whose left edge is at or left of x.
    uint32_t lo = 0, hi = n;
    // Width(lo) <= x holds throughout. Rounding mid up is needed: with lo = 0 and hi = 1 a mid of
    // 0 would repeat for ever.
    while (lo < hi) {
        const uint32_t mid = (lo + hi + 1) / 2;
        if (Width(text, mid) <= x)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (lo >= n)
        return n;
    uint32_t end = lo + 1;
    if (end < n && IsHigh(text[lo]) && IsLow(text[end]))
        ++end;
    const float left = Width(text, lo), right = Width(text, end);
    // The nearer edge wins, and the left one on a tie. For a character from 10 to 20, x = 14 or 15
    // gives its start and x = 16 its end.
    return (right - x < x - left) ? end : lo;
}

// m.layers has one bit for each layer being rebuilt. Adding a fill to a layer that is not would go
// beyond what was asked, so such calls are dropped. The frame is checked because drawing sends
// messages that can end it.
void CtlEditObj::DrawFill(uint32_t kind, const FrameRect& rect, uint32_t layer, const FrameMsgContentRebuild& m) {
    if ((m.layers & (1u << layer)) && FrameIsValid(frame))
        FrameContentAddFill(frame, kind, 0, rect, layer, nullptr);
}

// Underlays the marks and the composition clauses for one line of text. first and term bound the
// line within v.text, and x0 is where the line starts. All of it goes into layer 4, which is bit
// 0x10.
void CtlEditObj::DrawMarksAndClauses(const CtlEditVisual& v, uint32_t first, uint32_t term, float x0,
                                     const FrameTextLine& line, const FrameMsgContentRebuild& m) {
    if (!(m.layers & 0x10))
        return;
    const char16_t* lineText = v.text.data() + first;
    auto xAt = [&](uint32_t i) { return x0 + Width(lineText, std::min(i, term) - first); };
    // Marks are read only as far as both the marks and the text go.
    const uint32_t markEnd = std::min<uint32_t>(term, uint32_t(std::min(marks.size(), v.text.size())));
    // Neighbouring equal marks become one fill, so no seams show between characters. Marks {1, 1,
    // 0, 4} give one fill over characters 0 and 1 and another over character 3.
    for (uint32_t i = first; i < markEnd;) {
        const CtlEditMark value = marks[i];
        uint32_t          j     = i + 1;
        while (j < markEnd && marks[j] == value)
            ++j;
        // Mark values 1 to 9 map to fill kinds 3 to 11; a mark outside that range draws nothing.
        if (value >= 1 && value <= 9)
            DrawFill(value + 2, {xAt(i), line.rect.bottom - 1, xAt(j), line.rect.top + 1}, 4, m);
        i = j;
    }
    // Each clause is cut to this line, and those that miss it are skipped. Taking one unit off
    // both ends leaves a gap between adjoining clauses.
    for (const CtlEditImeClause& c : clauses) {
        const uint32_t a = std::max(c.first, first), b = std::min(c.term, term);
        if (a >= b)
            continue;
        DrawFill(std::min(c.attribute, 6u) + 5, {xAt(a) + 1, line.rect.bottom - 1, xAt(b) - 1, line.rect.top + 1}, 4,
                 m);
    }
}

// Sets the reading window at the caret and the candidate window to the right of it, both hanging
// below caretY. It uses the caret position saved by the last drawing, so Layout can call it as
// well.
void CtlEditObj::PlaceImeWindows(float contentWidth) {
    float x = caretX;
    for (uint32_t code : {CHILD_READING, CHILD_CANDIDATES}) {
        const FrameId child = FrameGetChild(frame, code);
        if (!child)
            continue;
        const FrameSize s  = FrameGetPreferredSize(child);
        // Keeps the window inside the content: with a width of 200, the caret at 150 and a window
        // of 80 it starts at 120. A window wider than the content starts at 0.
        const float     cx = std::max(0.0f, std::min(x, contentWidth - s.width));
        FrameSetRect(child, {cx, caretY - s.height}, s);
        x = cx + s.width;
    }
    // The system places its own input-method windows by this rectangle, so just the edit in use
    // may report one.
    if (IsActiveIme()) {
        const FrameRect r = FrameGetContentRect(frame);
        float           rect[4];
        ToScreenPixels(frame, {caretX, caretY}, {r.right - r.left, r.top - r.bottom}, rect);
        OsInputImeSetTextRect(int32_t(rect[0]), int32_t(rect[1]), int32_t(rect[2]), int32_t(rect[3]));
    }
}

// ---- One-line behaviour ---------------------------------------------------------------

void CtlEditObj::Destroy() {
    // No notification: the frame is going away and the parent must not be called back into it.
    ImeTeardown(false);
    if (oskShown) {
        oskShown = false;
        OsInputOskHide();
    }
    // The focus-loss message comes after the classes are gone: a later frame
    // with this id must not get the input-method hand-overs.
    if (s_activeEdit == frame)
        s_activeEdit = 0;
}

// Moves the caret to a point and leaves the anchor alone; the mouse handlers decide whether the
// selection grows or collapses.
bool CtlEditObj::HitTest(FramePoint point) {
    if (HintShown()) {
        cursorIndex = 0;
        return true;
    }
    // Measured on the visible text, because stars have other widths than the characters they hide.
    const CtlEditVisual v  = Visual();
    const FrameRect     r  = FrameGetContentRect(frame);
    // scrollX is where the text starts within the content, mostly zero or negative, so subtracting
    // it turns a content position into a text position.
    const float         x  = point.x - scrollX;
    const uint32_t      n  = uint32_t(v.text.size());
    if (x <= 0)
        cursorIndex = 0;
    else if (point.x > r.right - r.left)
        cursorIndex = n;
    else
        cursorIndex = IndexAt(v.text.data(), n, x);
    cursorIndex = std::min(cursorIndex, Length());
    return true;
}

// Replaces the text and puts the caret at its end. The text must not be null. It is filtered and
// cut like pasted text, but the parent gets no notification, so it can set a text while handling
// one.
void CtlEditObj::SetText(const char16_t text[]) {
    ASSERTMSG(text, "text");
    const uint32_t n = StrLen(text);
    m_text.assign(text, text + n);
    m_text.push_back(0);
    cursorIndex = selectionTermIndex = n;
    CompleteCompositionIfActive();
    Normalize(true, true);
    Redraw();
}

void CtlEditObj::Created() {
    // The gamepad-navigation flags (0x39) wait for the frame system's gamepad navigation.
    FrameSetScrollOffset(frame, {0, 0});
}

// Settles the horizontal scroll first, since everything after it is placed relative to scrollX,
// then adds text, selection, caret, input-method box and marks. The scroll and the caret position
// are worked out on each call, whichever layers are being rebuilt.
void CtlEditObj::Draw(const FrameMsgContentRebuild& m) {
    const CtlEditVisual v   = Visual();
    const float         fh  = FrameGetFontHeight(frame);
    const float         wc  = m.width, h = m.height;
    // Room kept free on the left for the input-method box while it is active.
    const float         res = imeActive ? 1.2f * fh : 0;
    const uint32_t      n   = uint32_t(v.text.size());
    const float         w   = Width(v.text.data(), n);
    auto                xAt = [&](uint32_t i) { return Width(v.text.data(), i); };
    if (w >= wc - res) {
        const float s = scrollX + xAt(v.secondary);
        // Scrolling goes in steps of 80, so the text does not creep with every character. With a
        // width of 200 and the point at 210 it shifts by 80, which leaves the point at 130.
        if (s > wc)
            scrollX -= std::ceil((s - wc) / 80) * 80;
        else if (res - s > 0)
            scrollX += std::floor((res - s) / 80) * 80;
        // The caret side comes second: if both ends of a range cannot be in view, this one wins.
        const float p = scrollX + xAt(v.primary);
        if (p > wc)
            scrollX -= std::ceil((p - wc) / 80) * 80;
        else if (res - p > 0)
            scrollX += std::ceil((res - p) / 80) * 80;
        // Leaves no gap behind the end of the text and none before its start beyond the reserved
        // room. The range is valid because this branch requires w >= wc - res.
        scrollX = std::min(std::max(scrollX, wc - w), res);
    } else {
        scrollX = res;
    }
    // The text goes out as message 94 to the edit itself, so a subclass can draw it differently;
    // CtlEditProc holds the default. As others may run here, the frame is checked afterwards.
    if (m.layers & 0x40) {
        const float rect[4] = {scrollX, 0, wc, h};
        FrameSendTextMsg(frame, 94, v.text.c_str(), int32_t(n), rect, 20, 0, 0, 0, 0);
        if (!FrameIsValid(frame))
            return;
    }
    if (v.selectionIndex != v.cursorIndex) {
        const float a = xAt(v.cursorIndex), b = xAt(v.selectionIndex);
        DrawFill(13, {std::max(scrollX + std::min(a, b), 0.0f), 0, std::min(scrollX + std::max(a, b), wc), h},
                 v.blinkSelection ? 7 : 8, m);
    }
    const float px = FrameGetPixelSize();
    if (v.showCaret) {
        // The caret is two pixels wide, centred on its position. At either edge it moves in by one
        // pixel so that both stay visible.
        float x = scrollX + xAt(v.primary);
        if (x - px < 0)
            x += px;
        else if (x + px > wc)
            x -= px;
        DrawFill(1, {x - px, 0, x + px, h}, 7, m);
    }
    if (imeActive) {
        const float     side = std::max(16 * px, fh);
        const FrameRect vis  = FrameGetClipRect(frame);
        (void)vis;
        DrawFill(12, {1, (h - side) / 2, 1 + side, (h + side) / 2}, 9, m);
    }
    // Kept for PlaceImeWindows, which also runs from Layout, where no text is measured.
    caretX = scrollX + xAt(v.primary);
    caretY = 0;
    PlaceImeWindows(wc);
    // Marks need the line's vertical extent, so the text is measured with the same rectangle and
    // flags it was drawn with.
    if ((m.layers & 0x10) && n) {
        std::vector<FrameTextLine> lines;
        FrameTextParams            p{FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &lines, nullptr};
        FrameMeasureText(frame, v.text.c_str(), n, {scrollX, 0, wc, h}, 20, FRAME_TEXT_STYLE_DEFAULT, 0, &p);
        if (!lines.empty())
            DrawMarksAndClauses(v, 0, n, scrollX, lines[0], m);
    }
}

// key[0] is the key and key[2] the modifiers. True lets the class procedure go on to the default
// handling, also for keys used here; false means the edit is gone and nothing may touch it. Alt
// combinations are left to the default handling.
bool CtlEditObj::KeyDown(const uint32_t key[3]) {
    const uint32_t code = key[0], mods = key[2];
    if (mods & MOD_ALT)
        return true;
    const bool     shift = mods & MOD_SHIFT, ctrl = mods & MOD_CTRL;
    const uint32_t oldCaret = cursorIndex, oldAnchor = selectionTermIndex;
    // With Shift the anchor stays, so the selection grows or shrinks; without it the selection
    // collapses onto the new caret.
    auto           moveTo = [&](uint32_t caret) {
        cursorIndex = caret;
        if (!shift)
            selectionTermIndex = caret;
    };
    switch (code) {
        case KEY_CAPS:
            if (Has(CTL_EDIT_STYLE_PASSWORD) && FrameHasKeyFocus(frame))
                CapsWarning(FrameIsKeyToggled(KEY_CAPS));
            return FrameIsValid(frame);
        case KEY_ESCAPE: return Notify(11);
        case KEY_ENTER:
        case KEY_PAD_ENTER: return Notify(10);
        case KEY_TAB: return Notify(12);
        case KEY_BACKSPACE:
        case KEY_DELETE:
            if (readOnly)
                return true;
            // A selection is deleted as a whole by either key. Without one, a whole character
            // goes, so a surrogate pair is not torn apart.
            if (cursorIndex != selectionTermIndex) {
                DeleteSelection();
            } else if (code == KEY_BACKSPACE && cursorIndex) {
                const uint32_t p = PrevChar(cursorIndex);
                m_text.erase(m_text.begin() + p, m_text.begin() + cursorIndex);
                cursorIndex = selectionTermIndex = p;
            } else if (code == KEY_DELETE && cursorIndex < Length()) {
                m_text.erase(m_text.begin() + cursorIndex, m_text.begin() + NextChar(cursorIndex));
            }
            selectionTermIndex = cursorIndex;
            // Deleting brings new neighbours together. With MULTIWORD, removing b from "a b c"
            // leaves two spaces, and the filter pass makes it "a c".
            Normalize(false, true);
            Redraw();
            if (!Notify(7))
                return false;
            break;
        case KEY_END: moveTo(Length()); break;
        case KEY_HOME: moveTo(0); break;
        // Without Shift, a selection collapses to its near end and the caret moves no further: a
        // selection from 2 to 5 gives 2 here and 5 with the right arrow. Ctrl goes by words and
        // ignores this rule.
        case KEY_LEFT:
            if (ctrl)
                moveTo(WordStartBefore(cursorIndex));
            else if (cursorIndex != selectionTermIndex && !shift)
                moveTo(std::min(cursorIndex, selectionTermIndex));
            else
                moveTo(PrevChar(cursorIndex));
            break;
        case KEY_RIGHT:
            if (ctrl)
                moveTo(WordStartAfter(cursorIndex));
            else if (cursorIndex != selectionTermIndex && !shift)
                moveTo(std::max(cursorIndex, selectionTermIndex));
            else
                moveTo(NextChar(cursorIndex));
            break;
        case KEY_A:
            if (!ctrl)
                return true;
            cursorIndex        = Length();
            selectionTermIndex = 0;
            break;
        case KEY_C:
            if (ctrl)
                Copy();
            return true;
        case KEY_V:
            if (!ctrl)
                return true;
            if (!Paste())
                return false;
            break;
        case KEY_X:
            if (!ctrl)
                return true;
            if (!Cut())
                return false;
            break;
        default: return true;
    }
    if (!FrameIsValid(frame))
        return false;
    // Catches the keys that just move the caret, which have neither redrawn nor told the input
    // method.
    if (cursorIndex != oldCaret || selectionTermIndex != oldAnchor) {
        Redraw();
        HandSelectionToIme();
    }
    return true;
}

// During a composition a click does no more than ask for it to be completed; the caret stays,
// since the input method still owns the text.
bool CtlEditObj::ButtonDown(const FrameMouseMsg& m) {
    if (composing) {
        if (imeOn && s_activeEdit == frame)
            ImeRequest(6);
        return true;
    }
    if (m.button != 0)
        return true;
    // Remembered so that a mouse move can be told from a mere click.
    pressX = m.x;
    pressY = m.y;
    // Selects the word at the present caret, not at the mouse. It goes back over spaces and then
    // to the start of the word, and WordStartAfter adds the spaces behind it: in "foo bar" with
    // the caret at 1 the range is 0 to 4.
    if (m.flags & 1) {
        uint32_t a = cursorIndex;
        while (a && IsSpace(m_text[a - 1]))
            a = PrevChar(a);
        while (a && !IsSpace(m_text[PrevChar(a)]))
            a = PrevChar(a);
        selectionTermIndex = a;
        cursorIndex        = WordStartAfter(a);
    } else {
        const uint32_t anchor = selectionTermIndex;
        HitTest({m.x, m.y});
        selectionTermIndex = (m.modifiers & MOD_SHIFT) ? anchor : cursorIndex;
        // Gaining the focus opens the keyboard by itself; this brings it up again for an edit that
        // already has the focus.
        if (FrameHasKeyFocus(frame))
            OskOpen();
    }
    Redraw();
    HandSelectionToIme();
    return true;
}

// ---- The class procedure ----------------------------------------------------------------

namespace {

CtlEditObj* Obj(const FrameMsgHdr* hdr) {
    return CtlInstanceGet<CtlEditObj>(hdr);
}

// Measures what is visible, so an empty edit with a hint asks for the size of the hint. With
// nothing to show it asks for a square of one font height instead of collapsing.
void Measure(CtlEditObj* obj, const FrameMsgMeasure& m) {
    const CtlEditVisual v = obj->Visual();
    if (v.text.empty()) {
        const float fh = FrameGetFontHeight(obj->frame);
        *m.result      = {fh, fh};
        return;
    }
    *m.result = FrameMeasureText(obj->frame, v.text.c_str(), FRAME_TEXT_ALL, {0, 0, m.availWidth, m.availHeight},
                                 FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
}

void Layout(CtlEditObj* obj, const FrameMsgRectApply& m) {
    if (FrameId warning = FrameGetChild(obj->frame, CHILD_CAPS)) {
        const FrameSize s = FrameMeasure(warning, {200, m.contentHeight});
        FrameSetRect(warning, {m.outer.left - s.width - 16, m.outer.bottom - s.height}, s);
    }
    obj->PlaceImeWindows(m.contentWidth);
    // Must come before OskOpen, which would otherwise take the frame as not laid out and put the
    // request off again.
    obj->laidOut = true;
    if (obj->oskPending) {
        obj->oskPending = false;
        obj->OskOpen();
    }
}

// Finds or makes the child for a code. Message 96, sent to the edit itself, lets a subclass
// replace the preset procedures. The answer is 0 if the edit did not survive that message.
FrameId ImeChild(CtlEditObj* obj, uint32_t code) {
    if (FrameId c = FrameGetChild(obj->frame, code))
        return c;
    CtlEditProcs procs{CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
    FrameSendMsg(obj->frame, 96, 0, reinterpret_cast<uintptr_t>(&procs));
    if (!FrameIsValid(obj->frame))
        return 0;
    FrameProc proc = code == CHILD_CANDIDATES ? procs.candidateProc : procs.readingProc;
    return FrameCreate(obj->frame, CHILD_STYLE, code, proc, 0, nullptr);
}

}  // namespace

// The class procedure for both kinds of edit. The first switch takes the messages that come while
// there is no object or that create or end it; the second relies on the object. Cases that break
// go on to CtlDefProc, and those that return 0 are finished. After a call that may have destroyed
// the edit, the case must return without using obj. Messages 85 to 94 are the edit's own, and the
// senders at the end wrap several of them.
int32_t CtlEditProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto*          params = reinterpret_cast<FrameClassCreateParams*>(wparam);
            const uint32_t s      = *params->style;
            // An input method is given the text unmasked, so with both styles a password would be
            // passed on in clear.
            ASSERTMSG(!((s & CTL_EDIT_STYLE_ENABLE_IME) && (s & CTL_EDIT_STYLE_PASSWORD)),
                      "!( (*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & CTL_EDIT_STYLE_PASSWORD) )");
            ASSERTMSG(!((s & CTL_EDIT_STYLE_MULTIWORD) && !(s & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC))),
                      "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && !(*msg.styles & (CTL_EDIT_STYLE_ALPHA | "
                      "CTL_EDIT_STYLE_NUMERIC)) )");
            // Filter tests NO_WHITESPACE first, so with both styles no space could ever separate
            // the words.
            ASSERTMSG(!((s & CTL_EDIT_STYLE_MULTIWORD) && (s & CTL_EDIT_STYLE_NO_WHITESPACE)),
                      "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & CTL_EDIT_STYLE_NO_WHITESPACE) )");
            *params->baseProc = CtlDefProc;
            *params->style |= CTL_STYLE_TAB_STOP;
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_CLASS_INIT:
        case FRAME_MSG_CLASS_TERM: return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_CREATE: {
            ASSERTMSG(hdr->param && !*hdr->param, "!obj");
            // The kind is settled here by the style at creation; from then on both are used
            // through the same base class.
            CtlEditObj* obj = (hdr->style & CTL_EDIT_STYLE_MULTILINE) ? CtlEditMlCreate() : new CtlEditObj();
            obj->frame      = id;
            *hdr->param     = reinterpret_cast<uintptr_t>(obj);
            return CtlDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_DESTROY: {
            ASSERTMSG(hdr->param && *hdr->param, "obj");
            CtlEditObj* obj = Obj(hdr);
            // Runs while the slot still holds the object, so messages caused by the teardown find
            // it. The slot is emptied before the delete, so that it never points to freed memory.
            obj->Destroy();
            *hdr->param = 0;
            delete obj;
            return CtlDefProc(hdr, wparam, lparam);
        }
    }
    ASSERTMSG(hdr->param && *hdr->param, "obj");
    CtlEditObj* obj = Obj(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_ADD_FILL: {
            const auto& f = *reinterpret_cast<const FrameMsgAddFill*>(wparam);
            ASSERTMSG(f.kind != 2, "kind != 2");
            // Read at drawing time: the background differs between a focused edit that can be
            // written to and any other.
            const ColorArgb color = FillColor(f.kind, FrameHasKeyFocus(id) && !obj->readOnly);
            if (color) {
                FrameRect r = f.rect;
                if (f.kind == 0)
                    r = {r.left + 1, r.bottom + 1, r.right - 1, r.top - 1};
                CtlContentAddColor(id, r, color, f.layer, f.outModel);
            }
            return 0;
        }
        case FRAME_MSG_CHAR: {
            const auto* rec = reinterpret_cast<const uint32_t*>(wparam);
            if (!obj->TypeChar(char16_t(rec[0])))
                return 0;
            break;
        }
        case FRAME_MSG_CONTENT_REBUILD:
            obj->Draw(*reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_CREATED: obj->Created(); break;
        case FRAME_MSG_GAMEPAD_ACTION: {
            struct GamepadAction {
                uint32_t  button, action;
                uint32_t* handled;
            };
            const auto& rec = *reinterpret_cast<const GamepadAction*>(wparam);
            // Marked as handled just when the keyboard is up, so that otherwise the button can
            // still serve another purpose.
            if (rec.action == 1) {
                obj->OskOpen();
                if (obj->oskShown && rec.handled)
                    *rec.handled = 1;
            }
            break;
        }
        case FRAME_MSG_GET_INSETS:
            ASSERTMSG(lparam, "param");
            *reinterpret_cast<FrameRect*>(lparam) = {4, 4, 4, 4};
            return 0;
        // A change goes to a candidate window that exists and never makes one; just the open
        // message does. Message 85 here is the child's own and unrelated to the edit's 85 below.
        case FRAME_MSG_IME_CANDIDATE_CHANGE:
            if (FrameId c = FrameGetChild(id, CHILD_CANDIDATES))
                FrameSendMsg(c, 85, wparam, 0);
            break;
        case FRAME_MSG_IME_CANDIDATE_CLOSE:
            if (FrameId c = FrameGetChild(id, CHILD_CANDIDATES))
                FrameDestroy(c);
            break;
        case FRAME_MSG_IME_CANDIDATE_OPEN:
            if (FrameId c = ImeChild(obj, CHILD_CANDIDATES))
                FrameSendMsg(c, 85, wparam, 0);
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_IME_STATE: {
            const auto* rec = reinterpret_cast<const uint32_t*>(wparam);
            // Redrawn on a real change, as imeActive shifts the text to make room for the box.
            if (rec[0] != obj->imeValue || rec[1] != obj->imeActive) {
                obj->imeValue  = rec[0];
                obj->imeActive = rec[1];
                obj->Redraw();
            }
            break;
        }
        case FRAME_MSG_IME_READING_CLOSE:
            if (FrameId c = FrameGetChild(id, CHILD_READING))
                FrameDestroy(c);
            break;
        case FRAME_MSG_IME_READING:
            if (FrameId c = ImeChild(obj, CHILD_READING))
                FrameSendMsg(c, 85, wparam, 0);
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_IME_SELECTION: obj->ImeSelection(reinterpret_cast<const uint32_t*>(wparam)); break;
        case FRAME_MSG_IME_COMPOSITION:
            if (!obj->Composition(*reinterpret_cast<const FrameImeComposition*>(wparam)))
                return 0;
            break;
        case FRAME_MSG_KEY_DOWN:
            if (!obj->KeyDown(reinterpret_cast<const uint32_t*>(wparam)))
                return 0;
            break;
        case FRAME_MSG_KEY_FOCUS:
            if (!obj->FocusChanged(wparam != 0))
                return 0;
            break;
        case FRAME_MSG_MOUSE_DOWN:
            obj->ButtonDown(*reinterpret_cast<const FrameMouseMsg*>(wparam));
            break;
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& m  = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            const float dx = m.x - obj->pressX, dy = m.y - obj->pressY;
            // The move must have left the point of the press. A move message at the same spot is
            // ignored and so cannot undo the word selection made by ButtonDown.
            if (!obj->composing && (m.buttonState & 1) && dx * dx + dy * dy > 1.1920929e-7f) {
                const uint32_t anchor = obj->selectionTermIndex;
                obj->HitTest({m.x, m.y});
                obj->selectionTermIndex = anchor;
                obj->Redraw();
                obj->HandSelectionToIme();
            }
            break;
        }
        case FRAME_MSG_MOUSE_WHEEL:
            // The wheel message carries its amount as a float in the place where other mouse
            // messages have the button, hence the reinterpretation.
            obj->Wheel(*reinterpret_cast<const float*>(&reinterpret_cast<const FrameMouseMsg*>(wparam)->button));
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            obj->ChildNotify(*reinterpret_cast<const FrameNotifyRecord*>(wparam));
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_RECT_APPLY: Layout(obj, *reinterpret_cast<const FrameMsgRectApply*>(wparam)); break;
        case FRAME_MSG_MEASURE: Measure(obj, *reinterpret_cast<const FrameMsgMeasure*>(wparam)); break;
        case FRAME_MSG_TEXT_STYLE: obj->Redraw(); break;
        case FRAME_MSG_DECODED_TEXT: {
            const auto& d = *reinterpret_cast<const FrameMsgDecodedText*>(wparam);
            // Request code 0 is the one the hint is asked for with. A new hint matters on screen
            // just while the text is empty.
            if (d.requestCode == 0 && obj->hint.OnDecoded(d.text) && obj->Length() == 0)
                obj->Redraw();
            break;
        }
        case FRAME_MSG_SCREEN_METRICS:
            obj->hint.Redecode(id, 0);
            if (!FrameIsValid(id))
                return 0;
            break;
        case 85:
            ASSERTMSG(lparam, "readOnly");
            *reinterpret_cast<int32_t*>(lparam) = obj->readOnly;
            return 0;
        case 86: {
            auto* buffer = reinterpret_cast<char16_t*>(lparam);
            ASSERTMSG(buffer, "text");
            // Counts the closing zero, and 0 leaves the buffer untouched. With "ab cd" and a value
            // of 4, three characters and the zero are written.
            const uint32_t maxChars = uint32_t(wparam);
            if (!maxChars)
                return 0;
            uint32_t n = obj->Length();
            // Filter lets a last space stand while the user may still go on to another word;
            // readers get the text without it.
            if (obj->Has(CTL_EDIT_STYLE_MULTIWORD) && n && IsSpace(obj->m_text[n - 1]))
                --n;
            n = std::min(n, maxChars - 1);
            std::copy(obj->m_text.begin(), obj->m_text.begin() + n, buffer);
            buffer[n] = 0;
            return 0;
        }
        case 87: {
            ASSERTMSG(lparam, "textLen");
            ASSERTMSG(!obj->m_text.empty(), "m_text.Count()");
            // Trims like message 86, so a buffer of this length plus one takes the whole text.
            uint32_t n = obj->Length();
            if (obj->Has(CTL_EDIT_STYLE_MULTIWORD) && n && IsSpace(obj->m_text[n - 1]))
                --n;
            *reinterpret_cast<uint32_t*>(lparam) = n;
            return 0;
        }
        case 88: {
            const auto*    rec   = reinterpret_cast<const uintptr_t*>(wparam);
            const uint32_t count = uint32_t(rec[0]);
            const auto*    marks = reinterpret_cast<const CtlEditMark*>(rec[1]);
            // Sending the same list again costs no redraw.
            if (count == obj->marks.size() && (!count || std::equal(marks, marks + count, obj->marks.begin())))
                return 0;
            obj->marks.assign(marks, marks + (marks ? count : 0));
            obj->Redraw();
            return 0;
        }
        case 89: {
            const uint32_t charCount = uint32_t(wparam);
            // The closing zero is counted, so 1 allows just the empty text. A text already too
            // long is cut at once, without a notification to the parent.
            ASSERTMSG(charCount >= 1, "charCount >= 1");
            obj->m_maxCharCount = charCount;
            if (obj->m_text.size() > charCount) {
                obj->Normalize(false, true);
                obj->Redraw();
            }
            return 0;
        }
        case 90:
            obj->readOnly = wparam != 0;
            if (obj->IsActiveIme() && obj->imeOn && obj->composing)
                obj->ImeRequest(6);
            obj->Redraw();
            return 0;
        case 91: {
            const auto* coded = reinterpret_cast<const char16_t*>(wparam);
            if (coded && *coded) {
                // Registered so that a change of screen metrics reaches the edit and the hint is
                // decoded again for it.
                FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
                obj->hint.SetCoded(id, coded, 0);
                if (!FrameIsValid(id))
                    return 0;
            } else {
                obj->hint = CtlTextStore();
                obj->Redraw();
            }
            return 0;
        }
        case 92: {
            const auto* rec = reinterpret_cast<const uint32_t*>(wparam);
            // The size includes the closing zero, so an index equal to the text length, the
            // position behind the last character, is allowed.
            ASSERTMSG(rec[0] < obj->m_text.size(), "selection.cursorIndex < m_text.Count()");
            ASSERTMSG(rec[1] < obj->m_text.size(), "selection.selectionTermIndex < m_text.Count()");
            obj->cursorIndex        = rec[0];
            obj->selectionTermIndex = rec[1];
            obj->Redraw();
            obj->HandSelectionToIme();
            return 0;
        }
        case 93:
            obj->SetText(reinterpret_cast<const char16_t*>(wparam));
            return 0;
        case 94: FrameContentAddTextEx(id, reinterpret_cast<const FrameTextMsgRecord*>(wparam)); return 0;
    }
    return CtlDefProc(hdr, wparam, lparam);
}

// ---- Senders --------------------------------------------------------------------------

void CtlEditGetText(FrameId frameId, uint32_t maxChars, char16_t buffer[]) {
    ASSERTMSG(buffer, "text");
    FrameSendMsg(frameId, 86, maxChars, reinterpret_cast<uintptr_t>(buffer));
}
uint32_t CtlEditGetTextLength(FrameId frameId) {
    // Stays 0 if the frame does not answer the message.
    uint32_t n = 0;
    FrameSendMsg(frameId, 87, 0, reinterpret_cast<uintptr_t>(&n));
    return n;
}
void CtlEditSetCharIndexList(FrameId frameId, uint32_t count, const CtlEditMark marks[]) {
    // The record lives on the stack, which is enough because the handler copies the marks before
    // the call returns.
    const uintptr_t rec[2] = {count, reinterpret_cast<uintptr_t>(marks)};
    FrameSendMsg(frameId, 88, reinterpret_cast<uintptr_t>(rec), 0);
}
void CtlEditSetMaxChars(FrameId frameId, uint32_t charCount) {
    FrameSendMsg(frameId, 89, charCount, 0);
}
void CtlEditSetSelection(FrameId frameId, uint32_t cursorIndex, uint32_t selectionTermIndex) {
    const uint32_t rec[2] = {cursorIndex, selectionTermIndex};
    FrameSendMsg(frameId, 92, reinterpret_cast<uintptr_t>(rec), 0);
}
void CtlEditSetText(FrameId frameId, const char16_t text[]) {
    ASSERTMSG(text, "text");
    FrameSendMsg(frameId, 93, reinterpret_cast<uintptr_t>(text), 0);
}
void CtlEditEnableOnScreenKeyboard(bool enable) {
    // Takes effect the next time an edit wants the keyboard; one already on the screen is not
    // hidden.
    s_oskEnabled = enable;
}
