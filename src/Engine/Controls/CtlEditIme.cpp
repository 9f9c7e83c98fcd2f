// The input method's candidate window (the candidates of a page, numbered,
// with paging buttons or a scroll bar) and reading window (up to 20 reading
// strings), children 1 and 2 of the focused edit. Their records come from the
// input-method layer and from replayed recordings: counts and indices are
// read only as far as the record's own bytes and ten entries go.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "Base/Os/OsInput.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlEditInt.h"
#include "Engine/Frame/FrameInt.h"

namespace {

// Entry k of a page is child 2 + k. Code 12 is the end of the range and not an entry, so loops run
// over 2 to 11.
constexpr uint32_t CHILD_NEXT = 0, CHILD_PREV = 1, CHILD_CANDIDATE_FIRST = 2, CHILD_CANDIDATE_TERM = 12,
                   CHILD_SCROLL = 13, CHILD_PAGE_TEXT = 14;
constexpr uint32_t kPageMax     = CHILD_CANDIDATE_TERM - CHILD_CANDIDATE_FIRST;
constexpr uint32_t kReadingMax  = 20;

// The frame system's records of messages 24/26 and 29.
struct CandRecord {
    // As CandUpdate reads it: 0 is the vertical flag, 1 the count of all candidates, 2 the number
    // of the first entry, 3 the selected index, 4 the index where the page starts, 5 the page
    // size, 6 the entries on this page, and 7 the length of data in bytes.
    uint32_t       header[8];
    const uint8_t* data;
};
struct ReadingRecord {
    // As the reading window reads it: 0 is the side-by-side flag, 1 the claimed count, 2 the
    // selected string, and 3 the length of text in bytes.
    uint32_t       header[4];
    const uint8_t* text;
};

// Message 86 of the candidate window, asked of itself.
struct CandMetrics {
    // Metrics fills this record by position, so a field moved here must be moved there too.
    FrameProc nextProc, prevProc, entryProc, scrollProc, pageTextProc;
    float     gapPrev, gapScroll, gapPageText, numberWidth, minWidthVertical, numberWidthVertical;
};

// The zero-ended strings of a record, read within its bytes.
std::vector<std::u16string> Strings(const uint8_t* data, uint32_t bytes, uint32_t count) {
    std::vector<std::u16string> out;
    uint32_t                    at = 0;
    // Both bytes of a character must lie within the record, so a last odd byte is ignored. Null
    // data gives no strings.
    while (out.size() < count && data && at + 1 < bytes) {
        std::u16string s;
        for (; at + 1 < bytes; at += 2) {
            // Built from single bytes, low byte first, so the data needs no alignment.
            const char16_t c = char16_t(data[at] | data[at + 1] << 8);
            if (!c) {
                at += 2;
                break;
            }
            s.push_back(c);
        }
        // Empty strings are kept so that later ones hold their index, and a last string without
        // its zero is kept too. The result can be shorter than count: six bytes holding "A", a
        // zero and "B" give two strings even if three were asked for.
        out.push_back(std::move(s));
    }
    return out;
}


// ---- Candidate window ------------------------------------------------------------------

struct CandObj {
    // Index of the page's first entry within all the candidates. CandNotify adds it to an entry's
    // place to get the index it requests.
    uint32_t pageStart   = 0;
    // Place of the highlighted entry on the page, 0 to 9, or -1 when there is none.
    int32_t  highlighted = -1;
    bool     vertical    = false;
};

// Starts from defaults and lets message 86 overwrite them. Updates, measuring and layout each ask
// anew, so changed sizes apply without being stored.
CandMetrics Metrics(FrameId id) {
    CandMetrics m{CtlBtnProc, CtlBtnProc, CtlTextSelectableProc, CtlScrollProc, CtlTextProc, 2.0f, 0.0f, 6.0f,
                  16.0f,      60.0f,      24.0f};
    FrameSendMsg(id, 86, 0, reinterpret_cast<uintptr_t>(&m));
    return m;
}

// Creates all ten entries once; later updates only show, hide and refill them. The procs are taken
// from the metrics here alone, so a later change of them does not reach children that already
// exist.
void CandCreateChildren(FrameId id) {
    const CandMetrics m    = Metrics(id);
    const FrameId     next = FrameCreate(id, CTL_BTN_STYLE_PUSH_LOOK, CHILD_NEXT, m.nextProc, 0, nullptr);
    CtlBtnSetUnencodedText(next, u">");
    const FrameId prev = FrameCreate(id, CTL_BTN_STYLE_PUSH_LOOK, CHILD_PREV, m.prevProc, 0, nullptr);
    CtlBtnSetUnencodedText(prev, u"<");
    for (uint32_t i = CHILD_CANDIDATE_FIRST; i < CHILD_CANDIDATE_TERM; ++i)
        FrameCreate(id, 0x4300, i, m.entryProc, 0, nullptr);
    FrameCreate(id, 0, CHILD_SCROLL, m.scrollProc, 0, nullptr);
    FrameCreate(id, 0x90000, CHILD_PAGE_TEXT, m.pageTextProc, 0, nullptr);
}

// Brings the children in line with a new record. The old highlight and direction in obj are needed
// for comparison, so each is overwritten only after its use.
void CandUpdate(FrameId id, CandObj* obj, const CandRecord& rec) {
    const bool     vertical  = rec.header[0] != 0;
    const uint32_t count     = rec.header[1];
    const uint32_t label     = rec.header[2];
    // A selection of -1 means none. The entries then cannot be selected, and the paging buttons
    // and the scroll bar are hidden.
    const int32_t  selection = int32_t(rec.header[3]);
    const uint32_t pageStart = rec.header[4];
    // Ten entries are all there are, whatever the record claims.
    const uint32_t pageSize    = std::min(rec.header[5], kPageMax);
    const uint32_t curPageSize = std::min(rec.header[6], kPageMax);
    const std::vector<std::u16string> strings = Strings(rec.data, rec.header[7], curPageSize);
    const CandMetrics                 m       = Metrics(id);
    const bool                        any     = selection != -1;
    for (uint32_t i = CHILD_CANDIDATE_FIRST; i < CHILD_CANDIDATE_TERM; ++i) {
        const FrameId  e = FrameGetChild(id, i);
        const uint32_t k = i - CHILD_CANDIDATE_FIRST;
        if (!e)
            continue;
        // With a page size of 9 and 4 entries on this page, places 0 to 3 are enabled, 4 to 8 stay
        // visible but disabled and blank, and 9 is hidden. A short last page so keeps its number
        // of places.
        FrameShow(e, k < pageSize);
        if (k >= pageSize)
            continue;
        FrameEnable(e, k < curPageSize);
        // The mark is taken off before the entry becomes unselectable, so none is left behind when
        // the selection goes away.
        if (!any && CtlTextSelectableIsSelected(e))
            FrameSendMsg(e, 85, 0, 0);
        CtlTextSelectableSetSelectable(e, any);
        const uint32_t number = label + k;
        // The tenth number is shown as 0: label 1 with k = 9 gives 10.
        CtlTextSelectableSetNumber(e, number == 10 ? 0 : int32_t(number),
                                   vertical ? m.numberWidthVertical : m.numberWidth);
        // The record's bytes can run out before its claimed entries do, and the rest are then
        // blank.
        CtlTextSelectableSetUnencodedText(e, k < strings.size() ? strings[k].c_str() : u"");
    }
    const FrameId next = FrameGetChild(id, CHILD_NEXT), prev = FrameGetChild(id, CHILD_PREV);
    const FrameId bar = FrameGetChild(id, CHILD_SCROLL), page = FrameGetChild(id, CHILD_PAGE_TEXT);
    if (page) {
        FrameShow(page, !vertical);
        char16_t text[32] = u"";
        // With a selection the text is its position: index 3 of 23 gives "4/23". Without one it is
        // the page: start 9, size 9 and count 23 give "2/3". A page size of 0 leaves it blank and
        // avoids the division, and the 64-bit sum keeps a huge count from wrapping.
        if (!vertical) {
            char digits[32] = "";
            if (any)
                std::snprintf(digits, sizeof(digits), "%u/%u", uint32_t(selection) + 1, count);
            else if (pageSize)
                std::snprintf(digits, sizeof(digits), "%u/%u", pageStart / pageSize + 1,
                              uint32_t((uint64_t(count) + pageSize - 1) / pageSize));
            for (uint32_t i = 0; i < sizeof(digits) && (text[i] = char16_t(digits[i])); ++i) {
            }
        }
        CtlTextSetUnencodedText(page, text);
    }
    // Buttons page the horizontal window and the scroll bar pages the vertical one, so the two are
    // not shown together.
    for (FrameId b : {next, prev})
        if (b)
            FrameShow(b, !vertical && any);
    // Added in 64 bits so that a huge start cannot wrap and look small. A start of 18 with 5
    // entries out of 23 is the last page, so the button is disabled.
    if (next)
        FrameEnable(next, uint64_t(pageStart) + curPageSize < count);
    if (prev)
        FrameEnable(prev, pageStart != 0);
    if (bar) {
        FrameShow(bar, vertical && any);
        if (vertical && any) {
            // A count past what a 32-bit position holds is held at its end.
            CtlScrollSetRange(bar, 0, int32_t(std::clamp<int64_t>(int64_t(count) - 1, 0, INT32_MAX)));
            // An empty page still counts as size 1, and the position below is capped so that it
            // stays positive as a signed value.
            CtlScrollSetPageSize(bar, int32_t(std::max<uint32_t>(pageSize, 1)));
            FrameSendMsg93(bar, int32_t(std::min<uint32_t>(pageStart, 0x7FFFFFFF)));
        }
    }
    // Turns the index among all candidates into a place on the page: selection 11 with start 9 is
    // place 2. The signed 64-bit difference makes a selection before the page negative, and one
    // outside the page gives -1.
    const int64_t on     = int64_t(selection) - int64_t(pageStart);
    const int32_t entry  = any && on >= 0 && on < int64_t(pageSize) ? int32_t(on) : -1;
    // The old mark is taken off before the new one is set, and nothing is sent when the place is
    // unchanged.
    if (entry != obj->highlighted) {
        if (obj->highlighted >= 0)
            if (FrameId e = FrameGetChild(id, CHILD_CANDIDATE_FIRST + uint32_t(obj->highlighted)))
                if (CtlTextSelectableIsSelected(e))
                    FrameSendMsg(e, 85, 0, 0);
        // This must follow the loop above, which decides whether the entry can be selected.
        if (entry >= 0)
            if (FrameId e = FrameGetChild(id, CHILD_CANDIDATE_FIRST + uint32_t(entry)))
                if (!CtlTextSelectableIsSelected(e) && CtlTextSelectableIsSelectable(e))
                    FrameSendMsg(e, 86, 0, 0);
        obj->highlighted = entry;
    }
    // The children are placed differently in each direction, so a change of direction needs a new
    // layout.
    if (vertical != obj->vertical)
        FrameInvalidateLayout(id);
    obj->pageStart = pageStart;
    obj->vertical  = vertical;
}

// Moves the bar to p, reads its position back, and requests that one, so the request carries what
// the bar holds rather than what was asked. pageStart is left alone; it changes when the next
// record arrives.
void CandScrollTo(FrameId id, int64_t p) {
    const FrameId bar = FrameGetChild(id, CHILD_SCROLL);
    if (!bar)
        return;
    FrameSendMsg93(bar, int32_t(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX)));
    int32_t pos = 0;
    FrameSendMsg(bar, 88, 0, reinterpret_cast<uintptr_t>(&pos));
    CtlEditImeRequest(4, 0, uint32_t(pos));
}

// Turns clicks and scrolling into calls on the input method. The entries are not changed here;
// they follow from the records that come back.
void CandNotify(FrameId id, CandObj* obj, const FrameNotifyRecord& n) {
    const uint32_t child = n.childCode;
    if (child == CHILD_NEXT && n.notifyId == 7) {
        OsInputImePageDown();
    } else if (child == CHILD_PREV && n.notifyId == 7) {
        OsInputImePageUp();
    } else if (child >= CHILD_CANDIDATE_FIRST && child < CHILD_CANDIDATE_TERM && n.notifyId == 9) {
        // A click on child 4 with the page starting at 9 requests index 11. Request 2 goes after
        // it and carries no index.
        CtlEditImeRequest(3, 0, obj->pageStart + (child - CHILD_CANDIDATE_FIRST));
        CtlEditImeRequest(2, 0, 0);
    } else if (child == CHILD_SCROLL) {
        // Stays 1 if the bar is missing or leaves the value unwritten.
        int32_t page = 1;
        if (FrameId bar = FrameGetChild(id, CHILD_SCROLL))
            FrameSendMsg(bar, 87, 0, reinterpret_cast<uintptr_t>(&page));
        // Held in 64 bits so that one step back from 0 gives -1, which CandScrollTo can clamp, and
        // not a huge unsigned value.
        const int64_t start = obj->pageStart;
        switch (n.notifyId) {
            case 7: CandScrollTo(id, start + 1); break;
            case 8: CandScrollTo(id, start - 1); break;
            // A page step moves by one less than the page, so one entry stays in view: from 9 with
            // a page of 9, forward goes to 17 and back goes to 1.
            case 9: CandScrollTo(id, start + (page - 1)); break;
            case 10: CandScrollTo(id, start - page + 1); break;
            // Here the notification brings the position itself, so the stored start is not used.
            case 11: CandScrollTo(id, int32_t(n.wparam)); break;
        }
    }
}

// A missing child counts as hidden, so layout and measuring skip both in the same way.
bool Shown(FrameId c) {
    return c && FrameIsShown(c);
}

// Places the trailing children from the right edge inward first, then gives the entries the width
// that is left.
void CandLayout(FrameId id, CandObj* obj, const FrameMsgRectApply& r) {
    const CandMetrics m    = Metrics(id);
    float             right = r.contentWidth;
    const uint32_t    trailing[4] = {CHILD_PAGE_TEXT, CHILD_NEXT, CHILD_PREV, CHILD_SCROLL};
    const float       gaps[4]     = {m.gapPageText, 0, m.gapPrev, m.gapScroll};
    for (uint32_t t = 0; t < 4; ++t) {
        const FrameId c = FrameGetChild(id, trailing[t]);
        if (!Shown(c))
            continue;
        const FrameSize s = FrameMeasure(c, {right, r.contentHeight});
        FrameSetRect(c, {right - s.width, 0}, {s.width, r.contentHeight});
        // Hidden children take neither width nor gap. From a width of 200, a page text 30 wide
        // with a gap of 6 leaves 164 for the next one.
        right -= s.width + gaps[t];
    }
    // Heights grow upward, so vertical rows start at the top and move down. Horizontal entries
    // start at the left and take the full height.
    float x = 0, top = r.contentHeight;
    for (uint32_t i = CHILD_CANDIDATE_FIRST; i < CHILD_CANDIDATE_TERM; ++i) {
        const FrameId e = FrameGetChild(id, i);
        if (!Shown(e))
            continue;
        // Held at 0, as a narrow window can leave less than nothing once the trailing children are
        // placed.
        const FrameSize s = FrameMeasure(e, {std::max(0.0f, right - x), r.contentHeight});
        if (obj->vertical) {
            FrameSetRect(e, {0, top - s.height}, {std::max(0.0f, right), s.height});
            top -= s.height;
        } else {
            FrameSetRect(e, {x, 0}, {s.width, r.contentHeight});
            x += s.width;
        }
    }
}

// Adds up the size that CandLayout will fill. Both must skip the same children and use the same
// gaps, or the entries will not fit the measured window.
FrameSize CandMeasure(FrameId id, const CandObj* obj, const FrameMsgMeasure& a) {
    const CandMetrics m = Metrics(id);
    FrameSize         size{0, 0};
    for (uint32_t i = CHILD_CANDIDATE_FIRST; i < CHILD_CANDIDATE_TERM; ++i) {
        const FrameId e = FrameGetChild(id, i);
        if (!Shown(e))
            continue;
        const FrameSize s = FrameMeasure(e, {a.availWidth, a.availHeight});
        if (obj->vertical) {
            size.width = std::max(size.width, s.width);
            size.height += s.height;
        } else {
            size.width += s.width;
            size.height = std::max(size.height, s.height);
        }
    }
    // The minimum covers the entries alone and is applied before the trailing children: with a
    // minimum of 60 and a bar 16 wide, the window is at least 76.
    if (obj->vertical)
        size.width = std::max(size.width, m.minWidthVertical);
    // Each gap belongs to the child at the same place in the other array, and both arrays must
    // agree with those in CandLayout.
    const uint32_t trailing[4] = {CHILD_PAGE_TEXT, CHILD_NEXT, CHILD_PREV, CHILD_SCROLL};
    const float    gaps[4]     = {m.gapPageText, 0, m.gapPrev, m.gapScroll};
    for (uint32_t t = 0; t < 4; ++t) {
        const FrameId c = FrameGetChild(id, trailing[t]);
        if (!Shown(c))
            continue;
        const FrameSize s = FrameMeasure(c, {a.availWidth, a.availHeight});
        size.width += s.width + gaps[t];
        size.height = std::max(size.height, s.height);
    }
    return size;
}

// ---- Reading window ---------------------------------------------------------------------

struct ReadingObj {
    std::u16string strings[kReadingMax];
    // A nonzero flag sets the strings side by side; zero stacks them, one to a line. A selected
    // value outside the count highlights nothing.
    uint32_t       flag = 0, count = 0, selected = 0;
};

// One size for each string in use, measured in a box so large that it sets no limit. Empty strings
// are not measured and give 0 by 0; callers raise line heights to the font height. The flags must
// be those used for drawing.
std::vector<FrameSize> ReadingSizes(FrameId id, const ReadingObj* obj, uint32_t flags) {
    std::vector<FrameSize> sizes;
    for (uint32_t i = 0; i < obj->count; ++i)
        sizes.push_back(obj->strings[i].empty()
                            ? FrameSize{0, 0}
                            : FrameMeasureText(id, obj->strings[i].c_str(), FRAME_TEXT_ALL, {0, 0, 1e30f, 1e30f},
                                               flags, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr));
    return sizes;
}

// Draws by sending messages to the window itself, so fills and texts come back through
// CtlImeReadingProc and its handlers. It does nothing unless the rebuild includes layer bit 0x40.
void ReadingDraw(FrameId id, const ReadingObj* obj, const FrameMsgContentRebuild& m) {
    if (!(m.layers & 0x40))
        return;
    const float                  lh    = FrameGetFontHeight(id);
    const uint32_t               flags = obj->flag ? 20 : 16;
    const std::vector<FrameSize> sizes = ReadingSizes(id, obj, flags);
    float                        x = 0, top = m.height;
    for (uint32_t i = 0; i < obj->count; ++i) {
        const float h = std::max(sizes[i].height, lh);
        if (obj->flag) {
            // Each string gets the full height and its own width, and the next starts 3 further
            // right.
            const float rect[4] = {x, 0, x + sizes[i].width, m.height};
            FrameSendTextMsg(id, 86, obj->strings[i].c_str(), -1, rect, flags, 0, 0, 0, 0);
            x += sizes[i].width + 3;
        } else {
            // Lines go downward from the top: with a height of 50 and lines of 14, the first
            // covers 36 to 50 and the second 20 to 34, leaving 2 between them.
            const FrameRect line{0, top - h, m.width, top};
            // Only stacked strings get a highlight, and only when the rebuild includes that layer.
            // The fill has the whole line's width, not just the text's.
            if (i == obj->selected && (m.layers & 0x10))
                FrameContentAddFill(id, 1, 0, line, 4, nullptr);
            const float rect[4] = {line.left, line.bottom, line.right, line.top};
            FrameSendTextMsg(id, 86, obj->strings[i].c_str(), -1, rect, flags, 0, 0, 0, 0);
            top -= h + 2;
        }
        // Each send can end with the window destroyed, so this is checked after each string and
        // not just at the end.
        if (!FrameIsValid(id))
            return;
    }
}

// Must use the same gaps as ReadingDraw, 3 between strings side by side and 2 between lines, or
// the text will not fit.
FrameSize ReadingMeasure(FrameId id, const ReadingObj* obj) {
    const float                  lh    = FrameGetFontHeight(id);
    const std::vector<FrameSize> sizes = ReadingSizes(id, obj, obj->flag ? 20 : 16);
    FrameSize                    size{0, 0};
    for (const FrameSize& s : sizes) {
        if (obj->flag) {
            size.width += s.width;
            size.height = std::max(size.height, s.height);
        } else {
            size.width = std::max(size.width, s.width);
            size.height += std::max(s.height, lh);
        }
    }
    // There is one gap fewer than there are strings. Zero strings are handled apart, as the
    // unsigned subtraction would wrap.
    const float gaps = obj->count ? float(obj->count - 1) : 0;
    if (obj->flag) {
        size.width += 3 * gaps;
        size.height = std::max(size.height, lh);
    } else {
        size.width = std::max(size.width, lh);
        size.height += 2 * gaps;
        // A stacked window keeps room for at least four lines: two strings with a font height of
        // 14 need 28 + 2, and the two missing lines add 28, which makes 58.
        for (uint32_t i = obj->count; i < 4; ++i)
            size.height += lh;
    }
    return size;
}

}  // namespace

int32_t CtlImeCandProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id     = hdr->frameId;
    int32_t       result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: CtlInstanceCreate<CandObj>(hdr); return CtlDefProc(hdr, wparam, lparam);
        case FRAME_MSG_DESTROY: CtlInstanceDestroy<CandObj>(hdr); return CtlDefProc(hdr, wparam, lparam);
    }
    // The instance exists from the create message on, and the create and destroy messages have
    // returned above, so obj is used only between the two.
    CandObj* obj = CtlInstanceGet<CandObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATED: CandCreateChildren(id); break;
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (m.layers & 1)
                CtlContentAddColor(id, m.content, 0x80000000, 0, nullptr);
            break;
        }
        // The record is read in full during this message, and no pointer into it is kept in the
        // instance.
        case 85: CandUpdate(id, obj, *reinterpret_cast<const CandRecord*>(wparam)); return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            CandNotify(id, obj, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            // The requests made for a click can end with this window destroyed, so the default
            // handling is skipped in that case.
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_RECT_APPLY: CandLayout(id, obj, *reinterpret_cast<const FrameMsgRectApply*>(wparam)); break;
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = CandMeasure(id, obj, m);
            break;
        }
    }
    return CtlDefProc(hdr, wparam, lparam);
}

int32_t CtlImeReadingProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id     = hdr->frameId;
    int32_t       result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: CtlInstanceCreate<ReadingObj>(hdr); return CtlDefProc(hdr, wparam, lparam);
        case FRAME_MSG_DESTROY: CtlInstanceDestroy<ReadingObj>(hdr); return CtlDefProc(hdr, wparam, lparam);
    }
    ReadingObj* obj = CtlInstanceGet<ReadingObj>(hdr);
    switch (hdr->msgId) {
        case 85: {
            const auto&                 rec     = *reinterpret_cast<const ReadingRecord*>(wparam);
            const uint32_t              count   = std::min(rec.header[1], kReadingMax);
            std::vector<std::u16string> strings = Strings(rec.text, rec.header[3], count);
            obj->flag                           = rec.header[0];
            // The count is the number of strings actually read. A record that claims 5 but has
            // bytes for 3 gives 3, so drawing and measuring do not run past the filled ones.
            obj->count                          = uint32_t(strings.size());
            obj->selected                       = rec.header[2];
            // Places past the new strings are emptied, so nothing remains from a longer record
            // before.
            for (uint32_t i = 0; i < kReadingMax; ++i)
                obj->strings[i] = i < strings.size() ? strings[i] : std::u16string();
            // New strings change both what is drawn and how large the window is, so both the
            // content and the layout are renewed.
            FrameContentClear(id);
            FrameInvalidateLayout(id);
            return 0;
        }
        // Receives the texts sent by ReadingDraw and adds them to the window's content.
        case 86: FrameContentAddTextEx(id, reinterpret_cast<const FrameTextMsgRecord*>(wparam)); return 0;
        // Kinds 0 and 1 each have a colour here; other kinds add nothing but still count as
        // handled.
        case FRAME_MSG_ADD_FILL: {
            const auto& f = *reinterpret_cast<const FrameMsgAddFill*>(wparam);
            if (f.kind == 0)
                CtlContentAddColor(id, f.rect, 0x80000000, f.layer, f.outModel);
            else if (f.kind == 1)
                CtlContentAddColor(id, f.rect, 0xC8C83232, f.layer, f.outModel);
            return 0;
        }
        case FRAME_MSG_GET_INSETS:
            ASSERTMSG(lparam, "clientBorder");
            *reinterpret_cast<FrameRect*>(lparam) = {3, 2, 3, 2};
            return 0;
        case FRAME_MSG_CONTENT_REBUILD:
            ReadingDraw(id, obj, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            // ReadingDraw may have stopped early because the window is gone, and the default
            // handling must not run then.
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = ReadingMeasure(id, obj);
            break;
        }
        // The text sizes depend on the style, so the drawn content and the measured size are both
        // out of date. The default handling still follows.
        case FRAME_MSG_TEXT_STYLE:
            FrameContentClear(id);
            FrameInvalidateLayout(id);
            break;
    }
    return CtlDefProc(hdr, wparam, lparam);
}
