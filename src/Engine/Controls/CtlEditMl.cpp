// The multi-line edit: the edit's text wrapped into lines, shown from a first
// line that keys, the wheel and a vertical scroll bar child choose among
// ranges the last drawing computed; line feeds are characters.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlEditInt.h"

namespace {

// Wraps the whole display text into lines at each drawing and keeps the view as a range of
// characters, not as a scroll offset. Draw is the centre: it lays out the text, picks the first
// line, and stores the ranges that a step of one line or one page would show, with the caret's
// line and its neighbours. Keys, the wheel and the scroll bar work from these stored results
// between drawings, then ask for a redraw. The lines and ranges therefore describe the last
// drawing, and text indexes taken from them are clamped to the present length. Y grows upward, so
// a line's top exceeds its bottom.
constexpr uint32_t KEY_ENTER = 20, KEY_END = 23, KEY_HOME = 24, KEY_PAGE_DOWN = 26, KEY_PAGE_UP = 27,
                   KEY_DOWN = 28, KEY_UP = 31, KEY_PAD_ENTER = 105;
constexpr uint32_t MOD_ALT = 1, MOD_CTRL = 2, MOD_SHIFT = 4;
constexpr uint32_t CHILD_SCROLL = 0;
// Tall enough for any text and still below the layout's line-count cap.
constexpr float kTall = 4194303;

// Half-open span of character indexes: term is one past the last character. The caret tests below
// still accept an index equal to term, since a caret may stand after the last character.
struct Range {
    uint32_t first = 0, term = 0;
};

struct Line {
    uint32_t  first, count;  // count takes the break characters after it too
    // Characters without the break after them. Caret placement uses this count, so a click or End
    // stops before a line feed and not behind it.
    uint32_t  drawn;
    // LayOut measures this from a top of 0; Draw then shifts it into frame coordinates, which
    // HitTest relies on.
    FrameRect rect;
};

class CtlEditMlObj final : public CtlEditObj {
public:
    bool HitTest(FramePoint point) override;
    void SetText(const char16_t text[]) override;
    void Draw(const FrameMsgContentRebuild& m) override;
    void Created() override;
    bool KeyDown(const uint32_t key[3]) override;
    void Wheel(float delta) override;
    void ChildNotify(const FrameNotifyRecord& n) override;

private:
    FrameId ScrollBar() const { return FrameGetChild(frame, CHILD_SCROLL); }
    // The line that holds character c (the last line starting at or before it).
    uint32_t LineOf(uint32_t c) const;
    // The range shown from line k downward within the height.
    Range    ShownFrom(uint32_t k) const;
    uint32_t LineTerm(uint32_t k) const { return lines[k].first + lines[k].count; }
    Range    CaretPageFor(uint32_t caret) const;
    // Display = r when it differs; true when it changed.
    bool     Show(const Range& r);
    void     FollowCaret();
    void     MoveVertical(const Range& target, bool withinCaretLine);
    void     LayOut(const CtlEditVisual& v);

    // Apart from m_displayedChars, these change only in Draw and SetText. At either end of the
    // text a step range equals the displayed one, so Show reports no change and no redraw follows.
    Range    m_displayedChars, lineUp, lineDown, pageUp, pageDown, caretPage, caretLine, lineAbove, lineBelow;
    // A line index asked for by the scroll bar, held until a Draw whose text is taller than the
    // frame takes it; -1 means none.
    int32_t  requestedFirstLine = -1;
    // The column that Up and Down aim for, measured from textRect.left. Vertical moves leave it
    // alone, so passing through a short line does not lose the column.
    float    desiredX           = 0;
    // Asks the next Draw to measure desiredX again from the caret, because the caret's x is known
    // only after the new layout.
    bool     resyncDesiredX     = false;
    FrameRect    textRect{0, 0, 0, 0};
    CtlStepAccum wheel{};
    // The last drawing's lines of the whole display text and its height.
    std::vector<Line> lines;
    float             height = 0;
};

// Binary search that keeps lines[lo].first <= c. With lines starting at 0, 5 and 9, c = 5 gives
// mid 1, which is taken, then mid 2, which is refused, so the result is 1. With no lines it
// returns 0, so callers must check for that before indexing.
uint32_t CtlEditMlObj::LineOf(uint32_t c) const {
    uint32_t lo = 0, hi = uint32_t(lines.size());
    while (hi - lo > 1) {
        const uint32_t mid = (lo + hi) / 2;
        if (lines[mid].first <= c)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

Range CtlEditMlObj::ShownFrom(uint32_t k) const {
    if (lines.empty())
        return {0, 0};
    uint32_t last = k;
    while (last + 1 < lines.size() && lines[k].rect.top - lines[last + 1].rect.bottom <= height)
        ++last;
    return {lines[k].first, LineTerm(last)};
}

Range CtlEditMlObj::CaretPageFor(uint32_t caret) const {
    if (lines.empty())
        return {0, 0};
    const uint32_t c   = LineOf(caret);
    uint32_t       top = c, bottom = c;
    for (;;) {
        const uint32_t nt = top ? top - 1 : top, nb = bottom + 1 < lines.size() ? bottom + 1 : bottom;
        if ((nt == top && nb == bottom) || lines[nt].rect.top - lines[nb].rect.bottom > height)
            break;
        top    = nt;
        bottom = nb;
    }
    return ShownFrom(top);
}

// Changes only the stored range; the caller must ask for the redraw. A second identical step
// before the next Draw finds its range already displayed and returns false.
bool CtlEditMlObj::Show(const Range& r) {
    if (r.first == m_displayedChars.first && r.term == m_displayedChars.term)
        return false;
    m_displayedChars = r;
    return true;
}

void CtlEditMlObj::FollowCaret() {
    if (cursorIndex >= m_displayedChars.first && cursorIndex <= m_displayedChars.term) {
        resyncDesiredX = true;
        return;
    }
    // Tried before the centred page, so a caret that has just passed the bottom scrolls the view
    // by one line instead of making it jump.
    if (cursorIndex >= lineDown.first && cursorIndex <= lineDown.term)
        Show(lineDown);
    else
        Show(CaretPageFor(cursorIndex));
}

// Puts the caret on the target line at the index nearest to desiredX, then scrolls only if that
// index is out of view. The target must be the member lineAbove or lineBelow itself and not a
// copy, because its address decides the scroll direction.
void CtlEditMlObj::MoveVertical(const Range& target, bool withinCaretLine) {
    if (lines.empty())
        return;
    const Line&         l = lines[LineOf(withinCaretLine ? caretLine.first : target.first)];
    const CtlEditVisual v = Visual();
    // The text may have become shorter since the lines were laid out, so both ends are held within
    // the present display text.
    const uint32_t      a = std::min<uint32_t>(l.first, uint32_t(v.text.size()));
    const uint32_t      n = std::min<uint32_t>(a + l.drawn, uint32_t(v.text.size()));
    cursorIndex           = std::min(a + IndexAt(v.text.data() + a, n - a, desiredX), Length());
    if (cursorIndex >= m_displayedChars.first && cursorIndex <= m_displayedChars.term)
        return;
    const Range& scroll = &target == &lineBelow ? lineDown : lineUp;
    if (cursorIndex >= scroll.first && cursorIndex <= scroll.term)
        Show(scroll);
    else
        Show(CaretPageFor(cursorIndex));
}

// Fills lines from the text's full measurement and leaves at least one entry, which Draw needs for
// front() and back(). Line starts come from pointer differences, so the measured buffer must be
// v's own text.
void CtlEditMlObj::LayOut(const CtlEditVisual& v) {
    lines.clear();
    std::vector<FrameTextLine> records;
    FrameTextParams            p{FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &records, nullptr};
    if (!v.text.empty())
        FrameMeasureText(frame, v.text.c_str(), uint32_t(v.text.size()),
                         {textRect.left, -kTall, textRect.right, 0}, 0, FRAME_TEXT_STYLE_DEFAULT, 0, &p);
    const float fh = FrameGetFontHeight(frame), gap = 2 * FrameGetPixelSize();
    for (const FrameTextLine& r : records)
        lines.push_back({uint32_t(r.start - v.text.data()), r.consumed, r.drawn, r.rect});
    // A caret after a final line feed, or in an empty text, stands on a line of its own.
    if (lines.empty() || v.text.back() == u'\n') {
        // For "ab\n" the measured line covers characters 0 to 2, and this adds an empty line
        // starting at 3, where LineOf(3) finds the caret.
        const float top = lines.empty() ? 0 : lines.back().rect.bottom - gap;
        lines.push_back({uint32_t(v.text.size()), 0, 0, {textRect.left, top - fh, textRect.left, top}});
    }
}

// Moves only the caret; the anchor is left to the caller. While the hint is shown its characters
// are not real text, so the caret goes to 0.
bool CtlEditMlObj::HitTest(FramePoint point) {
    if (HintShown()) {
        cursorIndex = 0;
        return true;
    }
    if (lines.empty())
        return true;
    for (uint32_t k = LineOf(m_displayedChars.first); k < lines.size(); ++k) {
        if (k > LineOf(m_displayedChars.first) && lines[k].first >= m_displayedChars.term)
            break;
        // Lines run downward, so the first one whose bottom is not above the point wins. A point
        // above the first shown line therefore picks that line.
        if (lines[k].rect.bottom > point.y)
            continue;
        const CtlEditVisual v = Visual();
        const uint32_t      a = std::min<uint32_t>(lines[k].first, uint32_t(v.text.size()));
        const uint32_t      n = std::min<uint32_t>(a + lines[k].drawn, uint32_t(v.text.size()));
        cursorIndex    = std::min(a + IndexAt(v.text.data() + a, n - a, point.x - textRect.left), Length());
        resyncDesiredX = true;
        return true;
    }
    return true;
}

void CtlEditMlObj::SetText(const char16_t text[]) {
    ASSERTMSG(text, "text");
    desiredX = 0;
    m_displayedChars = lineUp = lineDown = pageUp = pageDown = caretPage = caretLine = lineAbove = lineBelow = {};
    requestedFirstLine = -1;
    const uint32_t n   = StrLen(text);
    m_text.assign(text, text + n);
    // Length() is the vector's size less one, so the terminator must be put back after the
    // assignment.
    m_text.push_back(0);
    cursorIndex = selectionTermIndex = 0;
    CompleteCompositionIfActive();
    Normalize(true, true);
    Redraw();
}

void CtlEditMlObj::Created() {
    CtlStepAccumInit(&wheel, 120, 1);
    // The defaults are filled in before the message goes out by pointer, so a receiver may replace
    // them; the bar is created from whatever scrollBarProc holds afterwards.
    CtlEditProcs procs{CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
    FrameSendMsg(frame, 96, 0, reinterpret_cast<uintptr_t>(&procs));
    if (!FrameIsValid(frame))
        return;
    const FrameId bar = FrameCreate(frame, 0, CHILD_SCROLL, procs.scrollBarProc, 0, nullptr);
    // The bar is hidden and not left out, because Draw asserts that the child exists and sends it
    // the page size and range either way.
    if (Has(CTL_EDIT_STYLE_NO_SCROLL_BAR))
        FrameShow(bar, 0);
    FrameAddLayoutItem(frame, CHILD_SCROLL, FRAME_ITEM_CONTENT | FRAME_ITEM_RIGHT, FRAME_ITEM_PREVIOUS);
    FrameSetMouseFlags(frame, FRAME_MOUSE_WHEEL, 0);
    FrameSetScrollOffset(frame, {0, 0});
}

void CtlEditMlObj::Draw(const FrameMsgContentRebuild& m) {
    const FrameId bar = ScrollBar();
    ASSERTMSG(bar, "scrollFrameId");
    const CtlEditVisual v  = Visual();
    const float         fh = FrameGetFontHeight(frame);
    const float         W = m.width, H = m.height;
    // Keeps a strip on the left for the square drawn at the end while imeActive is set.
    const float         res = imeActive ? 1.2f * fh : 0;
    height                  = H;
    textRect                = {std::min(res, W), 0, W, H};
    if (FrameIsShown(bar))
        textRect.right = std::max(textRect.left,
                                  std::max(textRect.left, W - FrameGetPreferredSize(bar).width) - 0.25f * fh);
    // The lines run downward from the top edge of the text rectangle.
    LayOut(v);
    const uint32_t count = uint32_t(lines.size());
    const float    total = lines.front().rect.top - lines.back().rect.bottom;
    const uint32_t len   = uint32_t(v.text.size());
    uint32_t       firstLine;
    if (total <= H) {
        CtlScrollSetPageSize(bar, int32_t(count));
        CtlScrollSetRange(bar, 0, int32_t(count ? count - 1 : 0));
        firstLine = 0;
    } else {
        uint32_t maxFirst = count - 1;
        while (maxFirst && lines[maxFirst - 1].rect.top - lines.back().rect.bottom <= H)
            --maxFirst;
        CtlScrollSetPageSize(bar, 1);
        CtlScrollSetRange(bar, 0, int32_t(maxFirst));
        if (requestedFirstLine >= 0) {
            firstLine          = std::min(uint32_t(requestedFirstLine), count - 1);
            requestedFirstLine = -1;
        } else {
            // Going by character keeps the same text at the top when a new width or an edit has
            // changed the line breaks.
            firstLine = LineOf(m_displayedChars.first);
        }
        firstLine = std::min(firstLine, maxFirst);
    }
    // The calls to the bar can end the frame, so nothing further may be touched before this check.
    if (!FrameIsValid(frame))
        return;
    // Placed as the shown text is drawn: its first line at the top edge.
    const float shift = H - (lines[firstLine].rect.top - lines[0].rect.top);
    for (Line& l : lines) {
        l.rect.bottom += shift;
        l.rect.top += shift;
    }
    FrameSendMsg93(bar, int32_t(firstLine));
    if (!FrameIsValid(frame))
        return;
    const Range shown = ShownFrom(firstLine);
    // The last shown line is the one holding character term - 1. An empty range, as for an empty
    // text, has no such character and falls back to the first line.
    uint32_t    lastLine = LineOf(shown.term ? shown.term - 1 : 0);
    if (lastLine < firstLine || shown.term == shown.first)
        lastLine = firstLine;
    m_displayedChars = shown;
    if (total <= H) {
        // Everything is visible, so each step range is the whole text and scrolling changes
        // nothing.
        lineUp = lineDown = pageUp = pageDown = caretPage = {0, len};
    } else {
        lineUp   = firstLine ? ShownFrom(firstLine - 1) : shown;
        lineDown = lastLine + 1 < count ? ShownFrom(firstLine + 1) : shown;
        uint32_t up = firstLine;
        while (up && lines[up - 1].rect.top - lines[firstLine].rect.bottom <= H)
            --up;
        pageUp    = firstLine ? ShownFrom(up) : shown;
        pageDown  = lastLine + 1 < count ? ShownFrom(lastLine + 1) : shown;
        caretPage = CaretPageFor(v.cursorIndex);
    }
    // The caret's line among the shown ones, and its neighbours.
    uint32_t c = LineOf(v.cursorIndex);
    // When the caret is out of view, Up, Down, Home and End work from the last shown line.
    if (c < firstLine || c > lastLine)
        c = lastLine;
    caretLine = {lines[c].first, LineTerm(c)};
    // A neighbour may lie just outside the shown range, which is how Up and Down come to scroll.
    lineAbove = c ? Range{lines[c - 1].first, LineTerm(c - 1)} : caretLine;
    lineBelow = c + 1 < count ? Range{lines[c + 1].first, LineTerm(c + 1)} : caretLine;

    if (m.layers & 0x40) {
        const float rect[4] = {textRect.left, textRect.bottom, textRect.right, textRect.top};
        FrameSendTextMsg(frame, 94, v.text.c_str() + shown.first, int32_t(shown.term - shown.first), rect, 0, 0, 0, 0,
                         0);
        if (!FrameIsValid(frame))
            return;
    }
    // The x of character i on line k. The index is cut at the line's end, but i must not be below
    // the line's first character, as the unsigned subtraction would wrap.
    auto xIn = [&](uint32_t k, uint32_t i) {
        return lines[k].rect.left + Width(v.text.data() + lines[k].first, std::min(i, LineTerm(k)) - lines[k].first);
    };
    const uint32_t selA = std::min(v.cursorIndex, v.selectionIndex), selB = std::max(v.cursorIndex, v.selectionIndex);
    for (uint32_t k = firstLine; k <= lastLine; ++k) {
        if (selA != selB) {
            // Clips the selection to this line. A selection of 3 to 12 over lines starting at 0, 5
            // and 10 is filled as 3 to 5, 5 to 10 and 10 to 12.
            const uint32_t a = std::max(selA, lines[k].first), b = std::min(selB, LineTerm(k));
            if (a < b || (a == b && a > lines[k].first && selA < lines[k].first))
                DrawFill(13, {xIn(k, a), lines[k].rect.bottom, xIn(k, b), lines[k].rect.top},
                         v.blinkSelection ? 7 : 8, m);
        }
        if (lines[k].count) {
            FrameTextLine rec{v.text.data() + lines[k].first, lines[k].count, lines[k].count, lines[k].rect};
            DrawMarksAndClauses(v, lines[k].first, LineTerm(k), lines[k].rect.left, rec, m);
        }
    }
    const bool caretShown = v.showCaret && v.cursorIndex >= shown.first && v.cursorIndex <= shown.term;
    const uint32_t pk     = LineOf(v.primary);
    const float    offset = xIn(pk, v.primary) - textRect.left;
    if (caretShown) {
        const float x = textRect.left + offset;
        DrawFill(1, {x - 1, lines[pk].rect.bottom, x + 1, lines[pk].rect.top}, 7, m);
    }
    if (imeActive) {
        const float side = std::max(16 * FrameGetPixelSize(), fh);
        DrawFill(12, {0, H - side, side, H}, 9, m);
    }
    caretX = textRect.left + offset;
    caretY = caretShown ? lines[pk].rect.bottom : 0;
    PlaceImeWindows(W);
    if (resyncDesiredX) {
        desiredX       = xIn(LineOf(v.cursorIndex), v.cursorIndex) - textRect.left;
        resyncDesiredX = false;
    }
}

// Handles keys that depend on wrapped lines and passes the rest, with Ctrl+Home and Ctrl+End, to
// the base edit. Keys with Alt are consumed without effect. False means the frame is gone, so the
// caller must not use the object.
bool CtlEditMlObj::KeyDown(const uint32_t key[3]) {
    const uint32_t code = key[0], mods = key[2];
    if (mods & MOD_ALT)
        return true;
    const bool     shift = mods & MOD_SHIFT, ctrl = mods & MOD_CTRL;
    const uint32_t oldCaret = cursorIndex, oldAnchor = selectionTermIndex;
    const Range    oldShown = m_displayedChars;
    // Must run after the caret has moved: without Shift it collapses the selection onto the new
    // position, and with Shift the old anchor stays and the selection extends.
    auto           anchor   = [&]() {
        if (!shift)
            selectionTermIndex = cursorIndex;
    };
    switch (code) {
        case KEY_ENTER:
        case KEY_PAD_ENTER:
            if (!TypeChar(u'\n'))
                return false;
            if (!Notify(10))
                return false;
            Redraw();
            return true;
        case KEY_HOME:
            if (ctrl)
                break;
            desiredX    = 0;
            cursorIndex = caretLine.first;
            anchor();
            Redraw();
            HandSelectionToIme();
            return true;
        case KEY_END: {
            if (ctrl)
                break;
            // Aims at the right edge, so later Up and Down moves land at the ends of their lines.
            desiredX     = textRect.right - textRect.left;
            cursorIndex = lines.empty() ? Length()
                                        : std::min(caretLine.first + lines[LineOf(caretLine.first)].drawn, Length());
            anchor();
            Redraw();
            HandSelectionToIme();
            return true;
        }
        case KEY_PAGE_DOWN:
            if (cursorIndex < Length()) {
                cursorIndex = std::min(pageDown.first, Length());
                // The caret goes to the page's first character. If it is already there, as when no
                // further page exists, it goes to the end of the text; Page Up does the same
                // toward 0.
                if (cursorIndex == oldCaret)
                    cursorIndex = Length();
                Show(pageDown);
                anchor();
                Redraw();
                HandSelectionToIme();
            }
            return true;
        case KEY_PAGE_UP:
            if (cursorIndex) {
                cursorIndex = std::min(pageUp.first, Length());
                if (cursorIndex == oldCaret)
                    cursorIndex = 0;
                Show(pageUp);
                anchor();
                Redraw();
                HandSelectionToIme();
            }
            return true;
        case KEY_DOWN: {
            const bool last = caretLine.first == lineBelow.first;
            MoveVertical(lineBelow, last);
            anchor();
            Redraw();
            HandSelectionToIme();
            return true;
        }
        case KEY_UP:
            // At 0 the caret is on the first line, whatever the last drawing saw.
            if (cursorIndex == 0)
                return true;
            MoveVertical(lineAbove, false);
            anchor();
            Redraw();
            HandSelectionToIme();
            return true;
    }
    if (!CtlEditObj::KeyDown(key))
        return false;
    // A key that changed neither caret, anchor nor first shown character must not pull a scrolled
    // view back to the caret.
    if (cursorIndex != oldCaret || selectionTermIndex != oldAnchor || m_displayedChars.first != oldShown.first)
        FollowCaret();
    return true;
}

// Only the sign of the accumulated result counts, so one call scrolls by at most one line, and a
// delta that yields no step does nothing. The caret stays where it is, even out of view.
void CtlEditMlObj::Wheel(float delta) {
    const float steps = CtlStepAccumAdd(&wheel, delta);
    bool        changed = false;
    if (steps < 0)
        changed = Show(lineDown);
    else if (steps > 0)
        changed = Show(lineUp);
    if (changed)
        Redraw();
}

void CtlEditMlObj::ChildNotify(const FrameNotifyRecord& n) {
    if (n.childCode != CHILD_SCROLL || n.childId != ScrollBar())
        return;
    bool changed = false;
    switch (n.notifyId) {
        case 7: changed = Show(lineDown); break;
        case 8: changed = Show(lineUp); break;
        case 9: changed = Show(pageDown); break;
        case 10: changed = Show(pageUp); break;
        case 11:
            ASSERTMSG(0 <= int32_t(n.wparam), "0<=(int)msg.notifyData");
            // The bar names an absolute line, which is left for Draw to clamp against the new
            // layout and turn into a character range.
            requestedFirstLine = int32_t(n.wparam);
            changed            = true;
            break;
    }
    if (changed)
        Redraw();
}

}  // namespace

// The caller owns the result, which can be deleted through the base pointer thanks to the virtual
// destructor. Its frame is still 0 and must be set before Created attaches the scroll bar to it.
CtlEditObj* CtlEditMlCreate() {
    return new CtlEditMlObj();
}
