// The selectable text: one line of a list (a coded or plain text with an
// optional number column) that shows a highlight while selected or under the
// mouse and asks its parent to select (8) or activate (9) it. Its drawing
// goes through hooks 95 (text), 96 (number) and 97 (highlight) that a derived
// class restyles. Also the natural order that sorts lists of such entries.
#include <algorithm>
#include <cstdio>
#include <string>

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

constexpr uint32_t STYLE_ACTIVATE_ON_RELEASE = 0x2000;
constexpr uint32_t STYLE_ONE_LINE            = 0x4000;
constexpr uint32_t STYLE_HOVER_SELECT        = 0x8000;
constexpr uint32_t TEXT_LAYER_MASK           = 0x40;
constexpr uint32_t TEXT_LAYER                = 6;
constexpr uint32_t MSG_DRAW_TEXT = 95, MSG_DRAW_NUMBER = 96, MSG_DRAW_HIGHLIGHT = 97;

// State of one entry, alive from create to destroy. A number of -1 means no number column, and
// numberWidth then goes unused. The selected flag changes only through messages 85 and 86, which
// the parent sends when it accepts notifications 7 and 8.
struct SelObj {
    FrameId      frameId     = 0;
    bool         selected    = false;
    bool         selectable  = true;
    CtlTextStore text;
    uint32_t     textFlags   = 0;
    int32_t      number      = -1;
    float        numberWidth = 0;
};

// The parent's handler may destroy this frame before the call comes back. False means the frame is
// gone or going, so the caller must return without touching obj again.
bool Notify(FrameId id, uint32_t notifyId, uintptr_t value = 0) {
    FrameNotifyParent(id, notifyId, value, 0);
    return FrameIsValid(id) && !FrameIsDestroying(id);
}

// Sends each part to the frame itself as a message, so that a derived class can catch it before
// DrawText or DrawHighlight does the default work. A hook may destroy the frame, hence the
// validity test after each text hook; the caller repeats it after the highlight.
void Draw(FrameId id, const SelObj* obj, const FrameMsgContentRebuild& m) {
    if (m.layers & TEXT_LAYER_MASK) {
        if (obj->number != -1) {
            char     digits[16];
            char16_t wide[16];
            // An int32_t takes at most 11 characters, as in -2147483648, plus the terminator, so
            // 16 are enough. The loop runs to i == n to copy the terminator too, because the hook
            // gets -1 instead of a length.
            const int n = std::snprintf(digits, sizeof(digits), "%i", obj->number);
            for (int i = 0; i <= n; ++i)
                wide[i] = char16_t(digits[i]);
            const float rect[4] = {0, 0, std::min(obj->numberWidth, m.width), m.height};
            FrameSendTextMsg(id, MSG_DRAW_NUMBER, wide, -1, rect, obj->textFlags, 0, 0, 0, 0);
            if (!FrameIsValid(id))
                return;
        }
        if (obj->text.HasShown()) {
            // The text starts behind the number column, as the measure counts it.
            const float left    = obj->number != -1 ? std::min(obj->numberWidth, m.width) : 0;
            const float rect[4] = {left, 0, m.width, m.height};
            FrameSendTextMsg(id, MSG_DRAW_TEXT, obj->text.Shown(), -1, rect, obj->textFlags, 0, 0, 0, 0);
            if (!FrameIsValid(id))
                return;
        }
    }
    FrameSendMsg(id, MSG_DRAW_HIGHLIGHT, reinterpret_cast<uintptr_t>(&m), 0);
}

void DrawText(FrameId id, const FrameTextMsgRecord& rec) {
    const ColorArgb color = FrameIsInputEnabled(id) ? 0 : 0xFF808080;
    FrameContentAddText(id, rec.text, rec.length, {rec.rect[0], rec.rect[1], rec.rect[2], rec.rect[3]},
                        uint32_t(rec.layoutFlags), FRAME_TEXT_STYLE_DEFAULT, 0, color, nullptr, nullptr, TEXT_LAYER);
}

void DrawHighlight(FrameId id, const SelObj* obj, const FrameMsgContentRebuild& m) {
    // Message 97 is sent whatever layers are being rebuilt, so the test for layer 0 belongs here,
    // and a class that replaces the hook needs its own.
    if (!(m.layers & 1) || !obj->selectable)
        return;
    const bool hover = FrameHasMouseFocus(id);
    if (!obj->selected && !hover)
        return;
    const ColorArgb color = obj->selected ? (hover ? 0xFF969696 : 0xFF808080) : 0xFF404040;
    CtlContentAddColor(id, m.content, color, 0, nullptr);
}

// An entry without text has no size unless the one-line style reserves a line's height. A number
// column adds its width and asks for at least one line, both capped by what is available: text 120
// wide and a column of 30 in 140 give 140, not 150.
FrameSize Measure(FrameId id, uint32_t style, const SelObj* obj, const FrameMsgMeasure& m) {
    FrameSize size{0, 0};
    if (obj->text.HasShown())
        size = FrameMeasureText(id, obj->text.Shown(), FRAME_TEXT_ALL, {0, 0, m.availWidth, m.availHeight},
                                obj->textFlags, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    else if (style & STYLE_ONE_LINE)
        size = {0, std::min(FrameGetFontHeight(id), m.availHeight)};
    if (obj->number != -1) {
        size.width  = std::min(size.width + obj->numberWidth, m.availWidth);
        size.height = std::min(std::max(size.height, FrameGetFontHeight(id)), m.availHeight);
    }
    return size;
}

// Neither argument may be null: message 93 deals with null before the call, and message 94 puts an
// empty string in its place.
bool SameText(const char16_t* a, const char16_t* b) {
    return std::u16string_view(a) == std::u16string_view(b);
}

// Reads a digit run as the C library's unsigned 32-bit conversion with base
// detection does: 0x hexadecimal, a leading 0 octal; saturating.
uint32_t ReadNumber(const char16_t* s, size_t* i) {
    uint32_t base = 10;
    size_t   p    = *i;
    auto     hex  = [](char16_t c) {
        return (c >= u'0' && c <= u'9') ? int(c - u'0')
               : (c >= u'a' && c <= u'f') ? int(c - u'a' + 10)
               : (c >= u'A' && c <= u'F') ? int(c - u'A' + 10)
                                            : -1;
    };
    // The prefix counts only if a hex digit follows: "0x1F" reads as 31, while "0xg" takes the
    // octal branch, reads as 0 and stops at the x.
    if (s[p] == u'0' && (s[p + 1] == u'x' || s[p + 1] == u'X') && hex(s[p + 2]) >= 0) {
        base = 16;
        p += 2;
    } else if (s[p] == u'0') {
        // The 0 itself is left for the loop to consume, so the index moves on even here. "010"
        // gives 8; "09" gives 0 and stops at the 9.
        base = 8;
    }
    uint64_t value = 0;
    for (;; ++p) {
        const int d = hex(s[p]);
        if (d < 0 || uint32_t(d) >= base)
            break;
        // Clamping at each digit keeps value below 2^32, so the next multiplication cannot
        // overflow 64 bits however long the run is.
        value = std::min<uint64_t>(value * base + uint64_t(d), 0xFFFFFFFFull);
    }
    *i = p;
    return uint32_t(value);
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

// Walks both strings together, comparing UTF-16 units one by one and digit runs by value. A
// difference between two numbers is held back: differing text after them decides first, and the
// numbers count once the next pair of numbers or the end is reached. So "item2" sorts before
// "item10", but "2b" after "10a".
int32_t CtlTextNaturalCompare(const char16_t str1[], const char16_t str2[]) {
    ASSERTMSG(str1, "str1");
    ASSERTMSG(str2, "str2");
    size_t   i = 0, j = 0;
    uint32_t n1 = 0, n2 = 0;
    for (;;) {
        const char16_t a = str1[i], b = str2[j];
        if (IsDigit(a) && IsDigit(b)) {
            // The numbers read earlier are about to be overwritten, so their difference must be
            // settled here: "1-5" against "2-3" returns -1 without reading 5 and 3.
            if (n1 != n2)
                return n1 > n2 ? 1 : -1;
            n1 = ReadNumber(str1, &i);
            n2 = ReadNumber(str2, &j);
            continue;
        }
        if (a != b)
            return a > b ? 1 : -1;
        if (!a)
            return n1 == n2 ? 0 : n1 > n2 ? 1 : -1;
        ++i;
        ++j;
    }
}

// Gives 1 only if a belongs after b; equal texts give 0, like texts already in order.
int32_t CtlTextSelectableSortHandler(FrameId a, FrameId b) {
    std::u16string ta, tb;
    CtlTextSelectableGetText(a, &ta);
    CtlTextSelectableGetText(b, &tb);
    return CtlTextNaturalCompare(ta.c_str(), tb.c_str()) > 0 ? 1 : 0;
}

int32_t CtlTextSelectableProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId  id    = hdr->frameId;
    const uint32_t style = hdr->style;
    int32_t result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        SelObj* obj    = CtlInstanceCreate<SelObj>(hdr);
        obj->frameId   = id;
        obj->textFlags = (style & STYLE_ONE_LINE) ? 0x10 : 0;
        FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
        if (auto* coded = reinterpret_cast<const char16_t*>(CtlCreateParam(wparam)))
            obj->text.SetCoded(id, coded, 0);
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        CtlInstanceDestroy<SelObj>(hdr);
        return FrameDefProc(hdr, wparam, lparam);
    }
    SelObj* obj   = CtlInstanceGet<SelObj>(hdr);
    bool    alive = true;
    // The text store sees the message before the switch does; if it takes it, the switch is
    // skipped, and alive tells whether the frame outlived the work.
    if (obj->text.HandleTextMsg(hdr, wparam, 10, &alive)) {
        if (!alive)
            return 0;
        return FrameDefProc(hdr, wparam, lparam);
    }
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD:
            Draw(id, obj, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_ENABLE:
            // Only the text's colour depends on the enabled state, so the highlight layer is kept.
            // Disabling a selected entry asks the parent to deselect it; the flag stays set until
            // message 85 arrives.
            FrameContentClearLayers(id, TEXT_LAYER_MASK);
            if (!wparam && obj->selected && !Notify(id, 7))
                return 0;
            break;
        case FRAME_MSG_GET_INSETS:
            if (lparam)
                *reinterpret_cast<FrameRect*>(lparam) = {1, 0, 1, 2};
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            if (m.button != 0 || !obj->selectable)
                break;
            // Selection is asked for before activation, so the parent has handled 8 by the time 9
            // arrives. A press on an entry already selected skips 8 and still activates.
            if (!obj->selected && !Notify(id, 8))
                return 0;
            if (!(style & STYLE_ACTIVATE_ON_RELEASE) && !Notify(id, 9, wparam))
                return 0;
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            if (m.button == 0 && m.value && obj->selectable && (style & STYLE_ACTIVATE_ON_RELEASE) &&
                !Notify(id, 9, wparam))
                return 0;
            break;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            if (obj->selectable)
                FrameContentClear(id);
            break;
        case FRAME_MSG_MOUSE_MOVE:
            if ((style & STYLE_HOVER_SELECT) && obj->selectable && !obj->selected && !Notify(id, 8))
                return 0;
            break;
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = Measure(id, style, obj, m);
            break;
        }
        case FRAME_MSG_TEXT_STYLE:
            FrameContentClear(id);
            break;
        // Messages 85 and 86 are the parent's orders and send no notification back, so the two
        // sides cannot loop. The asserts demand a real change of state each time.
        case 85:
            ASSERTMSG(obj->selected, "m_selected");
            obj->selected = false;
            FrameContentClear(id);
            return 0;
        case 86:
            ASSERTMSG(!obj->selected, "!m_selected");
            ASSERTMSG(obj->selectable, "m_selectable");
            obj->selected = true;
            FrameContentClear(id);
            return 0;
        case 87: {
            ASSERTMSG(lparam, "param");
            auto* out   = reinterpret_cast<CtlTextSelectableNumber*>(lparam);
            out->number = obj->number;
            out->width  = obj->numberWidth;
            return 0;
        }
        case 88:
            ASSERTMSG(lparam, "param");
            *reinterpret_cast<int32_t*>(lparam) = obj->selectable;
            return 0;
        case 89:
            ASSERTMSG(lparam, "param");
            *reinterpret_cast<int32_t*>(lparam) = obj->selected;
            return 0;
        case 90: {
            auto* out = reinterpret_cast<std::u16string*>(lparam);
            ASSERTMSG(out, "unencodedText");
            out->clear();
            out->append(obj->text.Shown());
            return 0;
        }
        case 91: {
            const auto& n = *reinterpret_cast<const CtlTextSelectableNumber*>(wparam);
            if (n.number != obj->number || n.width != obj->numberWidth) {
                obj->number      = n.number;
                obj->numberWidth = n.width;
                FrameContentClear(id);
                FrameInvalidateLayout(id);
            }
            return 0;
        }
        case 92: {
            const bool selectable = wparam != 0;
            // Stored before notification 7 goes out, so a parent that asks with message 88 from
            // its handler already gets the new value.
            obj->selectable       = selectable;
            FrameContentClear(id);
            if (!selectable && obj->selected && !Notify(id, 7))
                return 0;
            return 0;
        }
        case 93: {
            const auto* coded = reinterpret_cast<const char16_t*>(wparam);
            // Null leaves an empty plain text. A code equal to the stored one returns early and
            // spares the redraw and the layout.
            if (!coded) {
                obj->text.SetPlain(u"");
            } else if (!obj->text.IsCoded() || !SameText(obj->text.Stored(), coded)) {
                obj->text.SetCoded(id, coded, 0);
                if (!FrameIsValid(id))
                    return 0;
            } else {
                return 0;
            }
            FrameContentClear(id);
            FrameInvalidateLayout(id);
            return 0;
        }
        case 94: {
            const auto* text = reinterpret_cast<const char16_t*>(wparam);
            // A coded text is replaced even if it shows the same characters, since it has to stop
            // being coded.
            if (obj->text.IsCoded() || !SameText(obj->text.Shown(), text ? text : u"")) {
                obj->text.SetPlain(text ? text : u"");
                FrameContentClear(id);
                FrameInvalidateLayout(id);
            }
            return 0;
        }
        case MSG_DRAW_TEXT:
        case MSG_DRAW_NUMBER:
            DrawText(id, *reinterpret_cast<const FrameTextMsgRecord*>(wparam));
            return 0;
        case MSG_DRAW_HIGHLIGHT:
            DrawHighlight(id, obj, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

bool CtlTextSelectableIsSelectable(FrameId frameId) {
    int32_t v = 0;
    FrameSendMsg(frameId, 88, 0, reinterpret_cast<uintptr_t>(&v));
    return v;
}
bool CtlTextSelectableIsSelected(FrameId frameId) {
    int32_t v = 0;
    FrameSendMsg(frameId, 89, 0, reinterpret_cast<uintptr_t>(&v));
    return v;
}
void CtlTextSelectableGetText(FrameId frameId, std::u16string* text) {
    FrameSendMsg(frameId, 90, 0, reinterpret_cast<uintptr_t>(text));
}
// The record lives on the stack for the length of the call, and message 91 copies both fields out
// of it. A number of -1 removes the column.
void CtlTextSelectableSetNumber(FrameId frameId, int32_t number, float width) {
    const CtlTextSelectableNumber n{number, width};
    FrameSendMsg(frameId, 91, reinterpret_cast<uintptr_t>(&n), 0);
}
void CtlTextSelectableSetSelectable(FrameId frameId, bool selectable) {
    FrameSendMsg(frameId, 92, selectable ? 1 : 0, 0);
}
void CtlTextSelectableSetText(FrameId frameId, const char16_t codedText[]) {
    FrameSendMsg(frameId, 93, reinterpret_cast<uintptr_t>(codedText), 0);
}
void CtlTextSelectableSetUnencodedText(FrameId frameId, const char16_t text[]) {
    FrameSendMsg(frameId, 94, reinterpret_cast<uintptr_t>(text), 0);
}
