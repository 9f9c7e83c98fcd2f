// The page control: child pages of codes c >= 0, each with a tab button of
// code ~c in a row along the top. Tabs narrow together to fit the row (the
// widest first), or wrap into more rows; selecting a tab shows its page and
// hides the one shown before.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

// The control sends this to itself to learn its look, so a procedure that sees the message before
// CtlPageProc can supply another one. wparam is 1 while the single tab is hidden.
constexpr uint32_t MSG_LOOK = 93;

// current is the selected page's code, or -1 before the first page is added; page codes are 0 or
// more, so the two cannot clash.
struct PageObj {
    FrameId frame   = 0;
    int32_t current = -1;
};

// The complement maps each code from 0 up to a negative one and back: page 0 has button -1, page 5
// has button -6. The sign alone therefore tells the two kinds of children apart.
bool IsBtnCode(int32_t code) {
    return code < 0;
}

// The children of one kind in child order.
std::vector<FrameId> Children(FrameId id, bool buttons) {
    std::vector<FrameId> out;
    for (FrameId c = FrameGetRelative(id, FRAME_REL_FIRST_CHILD, 0); c; c = FrameGetRelative(id, FRAME_REL_NEXT_CHILD, c))
        if (IsBtnCode(int32_t(FrameGetCode(c))) == buttons)
            out.push_back(c);
    return out;
}

// Counts hidden buttons too, so hiding the only tab does not affect the answer. A control without
// pages also counts as single.
bool IsSinglePage(FrameId id) {
    return FrameTestStyles(id, CTL_PAGE_STYLE_HIDE_SINGLE_TAB) && Children(id, true).size() < 2;
}

CtlPageLook Look(FrameId id) {
    CtlPageLook look{};
    FrameSendMsg(id, MSG_LOOK, IsSinglePage(id) ? 1 : 0, reinterpret_cast<uintptr_t>(&look));
    return look;
}

FrameId Button(FrameId id, int32_t pageCode) {
    return FrameGetChild(id, uint32_t(~pageCode));
}

// A frame's subclass from the look: the class index is kept in its user
// value (0: none).
void SetSubclass(FrameId frame, FrameProc proc) {
    // Covers four cases: replace, remove, add, or nothing when there is neither an old nor a new
    // procedure.
    const uint32_t index = FrameGetUserValue(frame);
    if (index && proc) {
        FrameReplaceSubclass(frame, index, proc, 0);
    } else if (index) {
        FrameUnsubclass(frame, index);
        // Back to 0, so that a later call adds a subclass instead of replacing one that is gone.
        FrameSetUserValue(frame, 0);
    } else if (proc) {
        FrameSetUserValue(frame, FrameSubclass(frame, proc, 0));
    }
}

// Switches the shown page and the checked tab. Selecting the current page again does nothing and
// sends no notification.
void Select(PageObj* o, int32_t code, bool notify) {
    const FrameId id = o->frame;
    if (code == o->current)
        return;
    if (o->current >= 0) {
        if (FrameId old = FrameGetChild(id, uint32_t(o->current)))
            FrameShow(old, 0);
        if (FrameId btn = Button(id, o->current)) {
            CtlBtnSetChecked(btn, 0);
            FrameSetLayer(btn, -1);
        }
    }
    // A code without a page is tolerated: the old page is still hidden and the code becomes
    // current, but nothing is shown in its place.
    const FrameId page = FrameGetChild(id, uint32_t(code));
    if (page)
        FrameShow(page, 1);
    if (FrameId btn = Button(id, code)) {
        CtlBtnSetChecked(btn, 1);
        FrameSetLayer(btn, 1);
    }
    FrameContentClear(id);
    FrameInvalidateLayout(id);
    if (FrameTestStyles(id, CTL_PAGE_STYLE_FIT_PAGE_HEIGHT | CTL_PAGE_STYLE_FIT_PAGE_WIDTH))
        FrameUpdateLayout(id);
    o->current = code;
    // Activates the nearest popup that contains the page, starting with the page itself.
    for (FrameId f = page; f; f = FrameGetParent(f)) {
        if (FrameTestStyles(f, FRAME_STYLE_POPUP)) {
            FrameActivatePopup(f);
            break;
        }
    }
    // Comes last because the parent may destroy the control in response. Nothing may touch the
    // object after this, and the caller has to check that the frame is still valid.
    if (notify)
        FrameNotifyParent(id, 7, uintptr_t(uint32_t(code)), 0);
}

// Creates the page and its tab and returns the page's frame. The first page added becomes the
// current one without notifying the parent.
FrameId AddPage(PageObj* o, uint32_t style, const CtlPageItem& item) {
    const FrameId id = o->frame;
    ASSERTMSG(!IsBtnCode(item.code), "!IsBtnCode(item.code)");
    const FrameId page = FrameCreate(id, item.style | FRAME_STYLE_PARENT_UPDATE, uint32_t(item.code), item.proc,
                                     item.createParam, nullptr);
    // Stays hidden until Select shows it; only the first page is selected right here.
    FrameShow(page, 0);
    const FrameId btn = FrameCreate(id, 0x20100, uint32_t(~item.code), CtlBtnProc, item.btnParam, nullptr);
    FrameSetLayer(btn, -1);
    // Asked after the button exists, because IsSinglePage counts buttons and the answer may change
    // with this page.
    const CtlPageLook look = Look(id);
    SetSubclass(btn, look.btnProc);
    SetSubclass(page, look.pageProc);
    const bool first = o->current < 0;
    if (first) {
        Select(o, item.code, false);
        // One tab offers no choice, so it stays hidden until a second page arrives.
        if (style & CTL_PAGE_STYLE_HIDE_SINGLE_TAB)
            FrameShow(btn, 0);
    } else if (style & CTL_PAGE_STYLE_HIDE_SINGLE_TAB) {
        // With a second page the control is no longer single, so the look may differ: the tabs are
        // shown and the older tabs and pages get the procedures of the new look as well.
        for (FrameId b : Children(id, true)) {
            SetSubclass(b, look.btnProc);
            FrameShow(b, 1);
        }
        for (FrameId p : Children(id, false))
            SetSubclass(p, look.pageProc);
    }
    FrameContentClear(id);
    FrameInvalidateLayout(id);
    return page;
}

std::vector<float> Preferred(const std::vector<FrameId>& buttons, float height) {
    std::vector<float> out;
    for (FrameId b : buttons)
        out.push_back(FrameMeasure(b, {0, height}).width);
    return out;
}

// The widest a tab may be so that one row fits the room.
float TabCap(const std::vector<float>& pref, float room, float gap) {
    // Lowers the cap from one preferred width to the next until the row fits or an equal share is
    // wider than the remaining narrower tabs. Widths 100, 60 and 40 with room 150 and no gap: caps
    // of 100 and 60 still need 200 and 160, then the share of 50 exceeds 40 and is returned.
    float cap = std::numeric_limits<float>::infinity();
    if (pref.empty())
        return cap;
    for (;;) {
        float sum = 0;
        for (float p : pref)
            sum += std::min(p, cap) + gap;
        if (sum <= room)
            return cap;
        // Stays -1 when no tab is narrower than the cap. The share is at least 0 for the clamped
        // room, so the loop then ends.
        float narrower = -1;
        for (float p : pref)
            if (p < cap)
                narrower = std::max(narrower, p);
        const float share = room / float(pref.size());
        if (share > narrower)
            return share;
        cap = narrower;
    }
}

// The tabs' rects (y from the bottom of a control of height h); the y of the
// last row.
float PlaceTabs(const std::vector<float>& pref, const CtlPageLook& look, float w, float h, bool multiRow,
                std::vector<FrameRect>* rects) {
    // Rects are added in the order of pref. Wrapping tabs keep their preferred width, so no cap is
    // needed for them.
    const float cap = multiRow ? std::numeric_limits<float>::infinity()
                               : TabCap(pref, std::max(0.0f, w - look.leftMargin), look.tabGap);
    float x = look.leftMargin, y = h - look.tabHeight;
    for (float p : pref) {
        // The minimum wins over the cap, so a single row with many tabs can run past the control's
        // right edge.
        const float width = std::max(std::min(p, cap), look.minTabWidth);
        // The first tab of a row is placed even if it is too wide, which avoids empty rows. At
        // width 200 without margin or gap, tabs of 120, 100 and 60 give one row with the first and
        // a second with the other two.
        if (multiRow && x > look.leftMargin && x + width + look.tabGap > w) {
            x = look.leftMargin;
            y -= look.tabHeight;
        }
        rects->push_back({x, y, x + width, y + look.tabHeight});
        x += width + look.tabGap;
    }
    return y;
}

std::vector<FrameId> ShownButtons(FrameId id) {
    std::vector<FrameId> out;
    for (FrameId b : Children(id, true))
        if (FrameIsShown(b))
            out.push_back(b);
    return out;
}

// Places the tabs along the top and gives each page the same rect below them, hidden pages
// included. A single page without a tab row fills the whole control.
void Layout(PageObj* o, float w, float h) {
    const FrameId        id    = o->frame;
    const std::vector<FrameId> pages = Children(id, false);
    if (IsSinglePage(id)) {
        for (FrameId p : pages)
            FrameSetAnchoredRect(p, {0, 0}, {w, h}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return;
    }
    const CtlPageLook          look    = Look(id);
    const std::vector<FrameId> buttons = ShownButtons(id);
    std::vector<FrameRect>     rects;
    const float y = PlaceTabs(Preferred(buttons, look.tabHeight), look, w, h,
                              FrameTestStyles(id, CTL_PAGE_STYLE_MULTI_ROW) != 0, &rects);
    // buttons, the preferred widths and rects share one order, so index i means the same tab in
    // each.
    for (size_t i = 0; i < buttons.size(); ++i)
        FrameSetAnchoredRect(buttons[i], {rects[i].left, rects[i].bottom},
                             {rects[i].right - rects[i].left, rects[i].top - rects[i].bottom},
                             FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    // The pages end one gap below the lowest row. With a height of 100, one row of 20 and a gap of
    // 4, they are 76 high; the clamp keeps a very low control from giving a negative height.
    const float pageHeight = std::max(0.0f, (buttons.empty() ? h : y) - look.pageGap);
    // Wrapped tabs change the control's height: its parent learns it page by
    // page, and may destroy the control when told.
    const bool multiRow = FrameTestStyles(id, CTL_PAGE_STYLE_MULTI_ROW) != 0;
    for (FrameId p : pages) {
        FrameSetAnchoredRect(p, {0, 0}, {w, pageHeight}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        if (multiRow) {
            FrameUpdateLayout(id);
            // Once the control is gone its object is gone too, so the loop must not go on to the
            // next page.
            if (!FrameIsValid(id))
                return;
        }
    }
}

// Takes the largest width and height over all pages, so that switching pages does not resize the
// control unless a fit style asks for it.
FrameSize ContentSize(PageObj* o, const FrameMsgMeasure& m) {
    const FrameId id = o->frame;
    FrameSize     size{0, 0};
    for (FrameId p : Children(id, false)) {
        const FrameSize s = FrameMeasure(p, {m.availWidth, m.availHeight});
        size.width        = std::max(size.width, s.width);
        size.height       = std::max(size.height, s.height);
    }
    // Each fit style replaces its own axis with the current page's size; the other axis keeps the
    // maximum.
    if (FrameId cur = o->current >= 0 ? FrameGetChild(id, uint32_t(o->current)) : 0) {
        const FrameSize s = FrameMeasure(cur, {m.availWidth, m.availHeight});
        if (FrameTestStyles(id, CTL_PAGE_STYLE_FIT_PAGE_WIDTH))
            size.width = s.width;
        if (FrameTestStyles(id, CTL_PAGE_STYLE_FIT_PAGE_HEIGHT))
            size.height = s.height;
    }
    if (IsSinglePage(id))
        return size;
    const CtlPageLook look = Look(id);
    if (FrameTestStyles(id, CTL_PAGE_STYLE_MULTI_ROW)) {
        std::vector<FrameRect> rects;
        // Without an available width the tabs wrap at the width the pages need.
        const float            w = m.availWidth > 0 ? m.availWidth : size.width;
        const float            y = PlaceTabs(Preferred(ShownButtons(id), look.tabHeight), look, w, 0, true, &rects);
        // Adds the rows beyond the first. With height 0 the last of n rows lies at -n times the
        // tab height: three rows of 20 give -60, so 60 / 20 - 1 = 2 extra rows. Rounding absorbs
        // float error, and the test avoids dividing by zero.
        if (look.tabHeight > 0)
            size.height += look.tabHeight * std::round(-y / look.tabHeight - 1);
    }
    // The first row, which both the single-row and the wrapped layout have.
    size.height += look.tabHeight;
    return size;
}

}  // namespace

// Runs the shared class handling first, then creates or frees the PageObj, and only then handles
// messages that need it. Cases that break fall through to the default procedure, while those that
// return are finished here.
int32_t CtlPageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id     = hdr->frameId;
    int32_t       result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(hdr->param && !*hdr->param, "!obj");
        PageObj* obj = CtlInstanceCreate<PageObj>(hdr);
        obj->frame   = id;
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        ASSERTMSG(hdr->param && *hdr->param, "obj");
        CtlInstanceDestroy<PageObj>(hdr);
        return FrameDefProc(hdr, wparam, lparam);
    }
    PageObj* obj = CtlInstanceGet<PageObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto&   n    = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            const int32_t code = int32_t(n.childCode);
            // Lets through just the extended notifications of direct children; others go to the
            // default procedure.
            if (n.notifyId < FRAME_NOTIFY_EX || FrameGetParent(n.childId) != id)
                break;
            if (!IsBtnCode(code)) {
                // The record lives on the stack, so the parent may read it during the notification
                // but must not keep the pointer.
                CtlPageNotify fwd{code, n.notifyId, n.wparam};
                FrameNotifyParent(id, 8, reinterpret_cast<uintptr_t>(&fwd), 0);
                // The parent may have destroyed the control, in which case the default procedure
                // must not run for it.
                if (!FrameIsValid(id))
                    return 0;
            } else if (n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                Select(obj, ~code, true);
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& r = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            Layout(obj, r.contentWidth, r.contentHeight);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = ContentSize(obj, m);
            break;
        }
        case 85:
            ASSERTMSG(wparam, "item");
            // The page's frame id travels back as the message result, and CtlPageAddPage converts
            // it again.
            return int32_t(AddPage(obj, hdr->style, *reinterpret_cast<const CtlPageItem*>(wparam)));
        case 86:
        case 87: {
            const int32_t code = int32_t(wparam);
            ASSERTMSG(!IsBtnCode(code), "!IsBtnCode(pageCode)");
            // Affects the tab alone: a disabled page that is already shown stays shown, and it can
            // still be selected by message 92.
            if (FrameId btn = Button(id, code))
                FrameEnable(btn, hdr->msgId == 87 ? 1 : 0);
            return 0;
        }
        case 88:
            ASSERTMSG(lparam, "code");
            *reinterpret_cast<int32_t*>(lparam) = obj->current;
            return 0;
        case 89: {
            const int32_t code = int32_t(wparam);
            ASSERTMSG(!IsBtnCode(code), "!IsBtnCode(pageCode)");
            ASSERTMSG(lparam, "itemFrame");
            *reinterpret_cast<FrameId*>(lparam) = FrameGetChild(id, uint32_t(code));
            return 0;
        }
        case 90: {
            // Plain arithmetic on the code, so it answers even when no such button exists.
            const int32_t code = int32_t(wparam);
            ASSERTMSG(IsBtnCode(code), "IsBtnCode(btnCode)");
            ASSERTMSG(lparam, "pageCode");
            *reinterpret_cast<int32_t*>(lparam) = ~code;
            return 0;
        }
        case 91: {
            const int32_t code = int32_t(wparam);
            ASSERTMSG(!IsBtnCode(code), "!IsBtnCode(pageCode)");
            const FrameId btn = Button(id, code);
            ASSERTMSG(btn, "btnFrame");
            ASSERTMSG(lparam, "isEnabled");
            *reinterpret_cast<int32_t*>(lparam) = FrameIsEnabled(btn) ? 1 : 0;
            return 0;
        }
        case 92: {
            const int32_t code = int32_t(wparam);
            ASSERTMSG(!IsBtnCode(code), "!IsBtnCode(code)");
            // Selection from code does not notify the parent; a click on a tab does.
            Select(obj, code, false);
            return 0;
        }
        // The default look. Its null procedures make SetSubclass add nothing and remove a subclass
        // set earlier.
        case MSG_LOOK:
            ASSERTMSG(lparam, "look");
            *reinterpret_cast<CtlPageLook*>(lparam) = {nullptr, nullptr, 0, 1.0f, 0, 20.0f, 0};
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

FrameId CtlPageAddPage(FrameId frameId, const CtlPageItem* item) {
    ASSERTMSG(item, "item");
    return FrameId(FrameSendMsg(frameId, 85, reinterpret_cast<uintptr_t>(item), 0));
}
FrameId CtlPageGetPageFrame(FrameId frameId, int32_t pageCode) {
    return CtlSendGet<FrameId>(frameId, 89, uintptr_t(uint32_t(pageCode)), 0);
}
int32_t CtlPageGetPageCode(FrameId frameId, int32_t btnCode) {
    return CtlSendGet<int32_t>(frameId, 90, uintptr_t(uint32_t(btnCode)), 0);
}
// The page must exist, as the control asserts on a missing tab; CtlPageEnablePage ignores one.
bool CtlPageIsPageEnabled(FrameId frameId, int32_t pageCode) {
    return CtlSendGet<int32_t>(frameId, 91, uintptr_t(uint32_t(pageCode)), 0) != 0;
}
void CtlPageEnablePage(FrameId frameId, int32_t pageCode, bool enable) {
    FrameSendMsg(frameId, enable ? 87 : 86, uintptr_t(uint32_t(pageCode)), 0);
}
// Gives -1 while no page has been added.
int32_t CtlPageGetCurrentPage(FrameId frameId) {
    return CtlSendGet<int32_t>(frameId, 88, 0, -1);
}
void CtlPageSelectPage(FrameId frameId, int32_t pageCode) {
    FrameSendMsg(frameId, 92, uintptr_t(uint32_t(pageCode)), 0);
}
