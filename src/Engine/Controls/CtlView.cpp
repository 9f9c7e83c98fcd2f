// The scroll view: a page in a container that scrolls it, with scroll bars
// that the layout creates, shows, hides and destroys as the page's size asks,
// the wheel, and an optional header above. Its own operations count down from
// 0x7FFFFFFF so that every other control message goes on to the page: a view
// around a frame list answers like the list. A touch that swipes along a
// scrolling axis drags the page and stops acting as the mouse.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

// Child codes under the view, by which FrameGetChild finds each part; no handles are stored, so a
// destroyed bar leaves no stale one behind.
constexpr uint32_t CODE_CONTAINER = 0, CODE_HEADER = 1, CODE_HBAR = 2, CODE_VBAR = 3;
constexpr uint32_t STYLE_PAGE_AT_BOTTOM = 0x2000;
constexpr uint32_t STYLE_PAGE_AT_RIGHT  = 0x4000;
constexpr uint32_t STYLE_BARS_ALWAYS    = 0x80000;
constexpr uint32_t STYLE_CHILD          = FRAME_STYLE_PARENT_QUEUE | FRAME_STYLE_PARENT_UPDATE;
constexpr float    BAR_GAP              = 4;
// A page that exceeds the view by no more than this raises no bar, so rounding in the measured
// sizes does not make one appear: 300.05 in 300 still fits.
constexpr float    FIT_TOLERANCE        = 0.1f;

// State of one view. The scroll positions are not here: the bars hold them, and a view without a
// bar counts as standing at 0. With overlayBars set, bars lie over the page and take no room from
// it. A touchId of -1 means that no touch is being followed.
struct ViewObj {
    int32_t         scrollStep     = 32;
    FrameId         frameId        = 0;
    int32_t         showScrollBars = 1;
    int32_t         overlayBars    = 0;
    CtlStepAccum    wheel{};
    CtlSwipeTracker swipe{};
    int32_t         touchId = -1;
};

// Module-wide, as the interface's start-up hands it over; the first view
// class to register fills it with defaults when nothing did.
CtlSwipeUnitConfig s_swipeConfig{};
// Smallest share of a swipe's unit direction that counts as along an axis. An exact diagonal has
// 0.707 on both and so passes for either.
constexpr float    SWIPE_AXIS_SHARE = 0.7f;

// The page is the container's child with code 0. Returns 0 while there is no container or no page,
// which callers have to expect.
FrameId Page(FrameId id) {
    const FrameId container = FrameGetChild(id, CODE_CONTAINER);
    return container ? FrameGetChild(container, 0) : 0;
}

// Collects a bar's state by asking it with three messages. Without a bar everything stays zero, so
// callers may pass the result of a failed FrameGetChild.
CtlViewScrollData ScrollData(FrameId bar) {
    CtlViewScrollData d{};
    if (!bar)
        return d;
    FrameSendMsg(bar, 87, 0, reinterpret_cast<uintptr_t>(&d.pageSize));
    FrameSendMsg(bar, 89, 0, reinterpret_cast<uintptr_t>(&d.rangeMin));
    FrameSendMsg(bar, 88, 0, reinterpret_cast<uintptr_t>(&d.position));
    return d;
}

int32_t BarPosition(FrameId bar) {
    return bar ? ScrollData(bar).position : 0;
}

// Turns the bars' positions into the container's offset. Position 50 on the horizontal bar gives
// -50 and shifts the page left; 30 on the vertical gives +30 and shifts it up, because y grows
// upward. A missing bar counts as 0, which brings the page back to its start on that axis.
void MovePage(FrameId id) {
    const FrameId container = FrameGetChild(id, CODE_CONTAINER);
    if (!container)
        return;
    FrameSetScrollOffset(container, {-float(BarPosition(FrameGetChild(id, CODE_HBAR))),
                                     float(BarPosition(FrameGetChild(id, CODE_VBAR)))});
}

// The bar of code exists or not as needed; its thickness is taken off rect's side.
FrameId PlaceBar(FrameId id, ViewObj* obj, uint32_t code, bool needed, bool low, FrameRect* rect, FrameProc extra) {
    FrameId bar = FrameGetChild(id, code);
    // Destroying the bar also drops its scroll position; a bar created later does not take it
    // over.
    if (!needed) {
        if (bar)
            FrameDestroy(bar);
        return 0;
    }
    const bool vertical = code == CODE_VBAR;
    if (!bar) {
        bar = FrameCreate(id, vertical ? 0x100 : 0x2100, code, CtlScrollProc, 0, nullptr);
        // Applied at creation only, so a bar that already exists keeps the procedure it was made
        // with.
        if (extra)
            FrameSubclass(bar, extra, 0);
    }
    // A bar that is switched off still exists, keeps its position and is measured as before, so it
    // takes its room even while hidden.
    FrameShow(bar, obj->showScrollBars ? 1 : 0);
    const FrameSize pref = FrameGetPreferredSize(bar);
    if (vertical) {
        const float w = pref.width;
        const float x = low ? rect->left : rect->right - w;
        FrameSetAnchoredRect(bar, {x, rect->bottom}, {w, rect->top - rect->bottom},
                             FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        if (!obj->overlayBars) {
            // The clamp keeps left from passing right when the view is narrower than the bar. On
            // the other side, a bar 16 wide in 0 to 200 stands at 184 and leaves 0 to 180 for the
            // page, with BAR_GAP between them.
            if (low)
                rect->left = std::min(rect->right, rect->left + w + BAR_GAP);
            else
                rect->right = std::max(rect->left, rect->right - w - BAR_GAP);
        }
    } else {
        const float h = pref.height;
        const float y = low ? rect->bottom : rect->top - h;
        FrameSetAnchoredRect(bar, {rect->left, y}, {rect->right - rect->left, h},
                             FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        if (!obj->overlayBars) {
            if (low)
                rect->bottom = std::min(rect->top, rect->bottom + h + BAR_GAP);
            else
                rect->top = std::max(rect->bottom, rect->top - h - BAR_GAP);
        }
    }
    return bar;
}

// Takes the header off the top, measures the page, places the bars, measures again if they took
// room, then sets the bars' ranges and positions container and page. The order matters, since each
// step works on the rectangle the one before has left. Without a page nothing is laid out.
void Layout(FrameId id, uint32_t style, ViewObj* obj, FrameSize size) {
    const FrameId page = Page(id);
    if (!page)
        return;
    const bool vScroll = style & (CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    const bool hScroll = style & (CTL_VIEW_STYLE_SCROLL_ON_BOTTOM | CTL_VIEW_STYLE_SCROLL_ON_TOP);
    FrameRect     rect{0, 0, size.width, size.height};
    const FrameId header = FrameGetChild(id, CODE_HEADER);
    float         headerHeight = 0;
    if (header && FrameIsShown(header)) {
        headerHeight = FrameMeasure(header, {size.width, size.height}).height;
        rect.top     = std::max(rect.bottom, rect.top - headerHeight);
    }
    // On an axis that may scroll, 0 is passed instead of the view's size, because the page's own
    // extent is wanted there to compare with the view.
    auto measurePage = [&](FrameSize view) {
        return FrameMeasure(page, {hScroll ? 0 : view.width, vScroll ? 0 : view.height});
    };
    FrameSize       view{rect.right - rect.left, rect.top - rect.bottom};
    FrameSize       pageSize = measurePage(view);
    const FrameRect pageRect = FrameGetContentRect(page);
    const FrameSize oldPage{pageRect.right - pageRect.left, pageRect.top - pageRect.bottom};
    // Read before PlaceBar, which may destroy the bars, as the size notification at the end
    // reports the old state as well as the new.
    const CtlViewScrollData oldH = ScrollData(FrameGetChild(id, CODE_HBAR));
    const CtlViewScrollData oldV = ScrollData(FrameGetChild(id, CODE_VBAR));
    FrameProc               extra = nullptr;
    // Asks for a procedure to put on top of new bars. CtlViewProc has no case for this message, so
    // it is for a derived class to answer; otherwise extra stays null and the bars are plain. The
    // handler may destroy the view, hence the test that follows.
    FrameSendMsg(id, 0x7FFFFFFD, 0, reinterpret_cast<uintptr_t>(&extra));
    if (!FrameIsValid(id))
        return;
    const bool always = style & STYLE_BARS_ALWAYS;
    // The vertical bar goes first and shrinks rect, so the horizontal one spans only the width
    // left beside it. Both tests use the view's size from before either bar took room.
    const FrameId vbar = PlaceBar(id, obj, CODE_VBAR,
                                  vScroll && (always || pageSize.height > view.height + FIT_TOLERANCE),
                                  style & CTL_VIEW_STYLE_SCROLL_ON_LEFT, &rect, extra);
    const FrameId hbar = PlaceBar(id, obj, CODE_HBAR,
                                  hScroll && (always || pageSize.width > view.width + FIT_TOLERANCE),
                                  style & CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, &rect, extra);
    if (header && FrameIsShown(header))
        FrameSetAnchoredRect(header, {0, size.height - headerHeight}, {size.width, headerHeight},
                             FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    const FrameSize now{rect.right - rect.left, rect.top - rect.bottom};
    // Now only an axis that really got a bar is measured freely. A page 195 wide in a view of 200
    // needs no horizontal bar; if the vertical bar then leaves 180, the page is measured again
    // with 180 as its width. Overlay bars leave rect as it was and skip this.
    if (now.width != view.width || now.height != view.height) {
        view     = now;
        pageSize = FrameMeasure(page, {hbar ? 0 : view.width, vbar ? 0 : view.height});
    }
    if (vbar) {
        CtlScrollSetPageSize(vbar, int32_t(std::lround(view.height)));
        // The range is rounded up so that the last fraction of the page can be reached: a height
        // of 500.3 gives 501.
        CtlScrollSetRange(vbar, 0, int32_t(std::ceil(pageSize.height)));
    }
    if (hbar) {
        CtlScrollSetPageSize(hbar, int32_t(std::lround(view.width)));
        CtlScrollSetRange(hbar, 0, int32_t(std::ceil(pageSize.width)));
    }
    const FrameId container = FrameGetChild(id, CODE_CONTAINER);
    FrameSetAnchoredRect(container, {rect.left, rect.bottom}, view, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    const float x = ((style & STYLE_PAGE_AT_RIGHT) && pageSize.width < view.width) ? view.width - pageSize.width : 0;
    // y is measured from the bottom. A page of 500 in a view of 300 gets -200, which lines up the
    // tops and lets the rest hang below; a page of 100 gets 200, or 0 with the bottom style.
    const float y = ((style & STYLE_PAGE_AT_BOTTOM) && pageSize.height < view.height) ? 0
                                                                                        : view.height - pageSize.height;
    FrameSetAnchoredRect(page, {x, y}, pageSize, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    MovePage(id);
    const bool shown = obj->showScrollBars && (vbar || hbar);
    // The second argument sets flags and the third clears them: the view asks for the wheel only
    // while it has a bar and bars are shown.
    FrameSetMouseFlags(id, shown ? uint32_t(FRAME_MOUSE_WHEEL) : 0u, shown ? 0u : uint32_t(FRAME_MOUSE_WHEEL));
    // Sent last, because the parent's handler may destroy the view; the FRAME_MSG_RECT_APPLY case
    // tests for that afterwards. The record is on the stack and must not be kept by the parent.
    if (oldPage.width != pageSize.width || oldPage.height != pageSize.height) {
        CtlViewPageSizeChange change{oldPage, oldH, oldV, pageSize, ScrollData(hbar), ScrollData(vbar)};
        FrameNotifyParent(id, 0x7FFFFFFF, reinterpret_cast<uintptr_t>(&change), 0);
    }
}

// Turns a bar's requests into motion. Steps move by scrollStep; pages move by one step less than a
// full page, so a strip stays in view: a page of 300 and a step of 32 give 268. These cases leave
// the page where it is; it follows when the bar reports a position with 11.
void OnBarNotify(FrameId id, ViewObj* obj, const FrameNotifyRecord& n) {
    const FrameId bar  = n.childId;
    const int32_t page = ScrollData(bar).pageSize;
    switch (n.notifyId) {
        case 7: CtlScrollSmoothBy(bar, obj->scrollStep); break;
        case 8: CtlScrollSmoothBy(bar, -obj->scrollStep); break;
        case 9: CtlScrollSmoothBy(bar, page - obj->scrollStep); break;
        case 10: CtlScrollSmoothBy(bar, obj->scrollStep - page); break;
        case 11:
            FrameSendMsg93(bar, int32_t(n.wparam));
            MovePage(id);
            break;
    }
}

// Does nothing without a bar, as there is nowhere to scroll, or if the bar already stands at pos.
// The page is moved here directly, without waiting for the bar's notification.
void SetPos(FrameId id, uint32_t code, int32_t pos) {
    const FrameId bar = FrameGetChild(id, code);
    if (!bar || BarPosition(bar) == pos)
        return;
    FrameSendMsg93(bar, pos);
    MovePage(id);
}

void EndTouch(ViewObj* obj) {
    obj->touchId = -1;
    CtlSwipeReset(&obj->swipe);
}

// A swipe along an axis that scrolls takes its touch from the mouse; any
// other swipe is left to the mouse.
void OnTouchMove(FrameId id, ViewObj* obj, const FrameTouchMsg& t) {
    // The sign is tested before the cast, since -1 would turn into 0xFFFFFFFF and could be taken
    // for an index.
    if (obj->touchId < 0 || uint32_t(obj->touchId) != t.index)
        return;
    const FrameId hbar = FrameGetChild(id, CODE_HBAR), vbar = FrameGetChild(id, CODE_VBAR);
    if (CtlSwipeMove(&obj->swipe, &s_swipeConfig, {t.x, t.y})) {
        const CtlPoint d   = obj->swipe.lastDelta;
        const float    len = std::sqrt(d.x * d.x + d.y * d.y);
        // Scaled to length 1 so that the test looks at direction alone: a move of 3, 4 gives 0.6,
        // 0.8, which is vertical. A zero move stays 0, 0 and matches no axis, which also avoids
        // dividing by zero.
        const CtlPoint n   = len > 0 ? CtlPoint{d.x / len, d.y / len} : CtlPoint{0, 0};
        if (!((std::fabs(n.y) > SWIPE_AXIS_SHARE && vbar) || (std::fabs(n.x) > SWIPE_AXIS_SHARE && hbar))) {
            EndTouch(obj);
            return;
        }
        FrameTouchEndMouse(t.index);
    }
    if (obj->swipe.state != 2)
        return;
    // The signs make the page follow the finger. Moving 10 to the right lowers the horizontal
    // position by 10; moving 10 up raises the vertical one by 10, as positions count down from the
    // top.
    const int32_t dx = -int32_t(std::lround(obj->swipe.lastDelta.x));
    const int32_t dy = int32_t(std::lround(obj->swipe.lastDelta.y));
    if (hbar && dx)
        CtlScrollSmoothBy(hbar, dx);
    if (vbar && dy)
        CtlScrollSmoothBy(vbar, dy);
}

// The container passes its children's notifications up as its own and names
// no base: with one, it would answer the content's fill with the opaque quad
// of layer 0 and hide whatever stands behind the view.
int32_t ContainerProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Lower ids stop here. Those passed on reach the view under the container's code, and the
        // view sends them to its own parent in turn.
        if (n.notifyId >= FRAME_NOTIFY_EX)
            FrameNotifyParent(hdr->frameId, n.notifyId, n.wparam, n.lparam);
        return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

}  // namespace

int32_t CtlViewProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId  id    = hdr->frameId;
    const uint32_t style = hdr->style;
    int32_t result = 0;
    // Has to come before CtlClassMsg, which may end the call. The configured flag keeps a setting
    // made earlier through CtlViewSetSwipeUnitConfig from being overwritten.
    if (hdr->msgId == FRAME_MSG_CLASS_INIT && !s_swipeConfig.configured)
        s_swipeConfig = {1, 3, 0.1f, 6, 0.2f, 1};
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // PlaceBar takes one side per axis, so the styles for opposite sides exclude each other.
        ASSERTMSG(!((style & CTL_VIEW_STYLE_SCROLL_ON_LEFT) && (style & CTL_VIEW_STYLE_SCROLL_ON_RIGHT)),
                  "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_LEFT) && FrameTestStyles(m_frame, "
                  "CTL_VIEW_STYLE_SCROLL_ON_RIGHT))");
        ASSERTMSG(!((style & CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && (style & CTL_VIEW_STYLE_SCROLL_ON_TOP)),
                  "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && FrameTestStyles(m_frame, "
                  "CTL_VIEW_STYLE_SCROLL_ON_TOP))");
        ViewObj* obj     = CtlInstanceCreate<ViewObj>(hdr);
        obj->frameId     = id;
        obj->overlayBars = int32_t(hdr->flags & 1);
        CtlStepAccumInit(&obj->wheel, 120, 1);
        FrameSetTouchFlags(id, FRAME_TOUCH_DOWN, 0);
        const FrameId container = FrameCreate(id, STYLE_CHILD, CODE_CONTAINER, ContainerProc, 0, nullptr);
        FrameSetScrollOffset(container, {0, 0});
        FrameSetMouseFlags(container, 0, ~0u);
        // The page is optional at creation; CtlViewSetPage can supply one later, and until then
        // Layout returns early.
        if (auto* page = reinterpret_cast<const CtlViewPageParams*>(CtlCreateParam(wparam)))
            FrameCreate(container, page->style | STYLE_CHILD, 0, page->proc, page->createData, nullptr);
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        CtlInstanceDestroy<ViewObj>(hdr);
        return FrameDefProc(hdr, wparam, lparam);
    }
    ViewObj* obj = CtlInstanceGet<ViewObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_RECT_APPLY: {
            const auto& r = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            Layout(id, style, obj, {r.contentWidth, r.contentHeight});
            if (!FrameIsValid(id))
                return 0;
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto&   m    = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            const FrameId page = Page(id);
            if (page) {
                // The view asks for no more than it is offered: a page of 500 with 300 available
                // gives 300, and the rest is left to scrolling.
                const FrameSize s = FrameMeasure(page, {m.availWidth, m.availHeight});
                *m.result         = {std::min(s.width, m.availWidth), std::min(s.height, m.availHeight)};
            }
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // Bars are served here and the container's control notifications go up as the view's
            // own. Those of the header match neither branch and are left to the default procedure.
            if (n.childCode == CODE_HBAR || n.childCode == CODE_VBAR)
                OnBarNotify(id, obj, n);
            else if (n.childCode == CODE_CONTAINER && n.notifyId >= FRAME_NOTIFY_EX)
                FrameNotifyParent(id, n.notifyId, n.wparam, n.lparam);
            if (!FrameIsValid(id))
                return 0;
            break;
        }
        case FRAME_MSG_MOUSE_WHEEL: {
            // The wheel's amount is a float in the button word.
            float delta = 0;
            std::memcpy(&delta, &reinterpret_cast<const FrameMouseMsg*>(wparam)->button, sizeof(delta));
            // Small wheel amounts add up until they make a step. Only the sign of the result is
            // used, so one message scrolls by one scrollStep at most; a positive amount moves
            // towards the start.
            const float steps = CtlStepAccumAdd(&obj->wheel, delta);
            if (steps != 0) {
                FrameId bar = FrameGetChild(id, CODE_VBAR);
                if (!bar)
                    bar = FrameGetChild(id, CODE_HBAR);
                if (bar)
                    CtlScrollSmoothBy(bar, steps > 0 ? -obj->scrollStep : obj->scrollStep);
            }
            break;
        }
        case FRAME_MSG_TOUCH_DOWN: {
            const auto& t = *reinterpret_cast<const FrameTouchMsg*>(wparam);
            // One touch is followed at a time; a second finger is ignored until EndTouch frees the
            // slot.
            if (obj->touchId < 0 && t.value) {
                obj->touchId = int32_t(t.index);
                CtlSwipeBegin(&obj->swipe, {t.x, t.y});
                if (lparam)
                    *reinterpret_cast<uint32_t*>(lparam) = t.ancestor == 0 ? 1 : 0;
            }
            break;
        }
        case FRAME_MSG_TOUCH_MOVE:
            OnTouchMove(id, obj, *reinterpret_cast<const FrameTouchMsg*>(wparam));
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_TOUCH_UP:
        case FRAME_MSG_TOUCH_CANCEL:
            if (obj->touchId >= 0 && uint32_t(obj->touchId) == reinterpret_cast<const FrameTouchMsg*>(wparam)->index)
                EndTouch(obj);
            break;
        case FRAME_MSG_GAMEPAD_ANCHOR:
            // The navigation query: asked as a parent, the view offers its
            // bar; otherwise its page answers.
            if (auto* a = reinterpret_cast<FrameGamepadAnchor*>(lparam)) {
                FrameId bar = FrameGetChild(id, CODE_VBAR);
                if (!bar)
                    bar = FrameGetChild(id, CODE_HBAR);
                if ((a->ancestorQuery & 1) && bar) {
                    a->frameId = bar;
                    a->accepted |= 1;
                } else {
                    a->frameId = Page(id);
                }
            }
            break;
        // Layout uses the same number as a notification to the parent; this one is a message to
        // the view, so the two do not meet.
        case 0x7FFFFFFF:
            ASSERTMSG(lparam, "headerId");
            *reinterpret_cast<FrameId*>(lparam) = FrameGetChild(id, CODE_HEADER);
            return 0;
        case 0x7FFFFFFE:
            ASSERTMSG(lparam, "scrollData");
            *reinterpret_cast<CtlViewScrollData*>(lparam) = ScrollData(FrameGetChild(id, CODE_HBAR));
            return 0;
        case 0x7FFFFFFC:
            ASSERTMSG(lparam, "pageId");
            *reinterpret_cast<FrameId*>(lparam) = Page(id);
            return 0;
        case 0x7FFFFFFB:
            ASSERTMSG(lparam, "scrollData");
            *reinterpret_cast<CtlViewScrollData*>(lparam) = ScrollData(FrameGetChild(id, CODE_VBAR));
            return 0;
        case 0x7FFFFFFA:
            // Takes effect in the next layout, which shows or hides the bars and switches the
            // wheel to match.
            obj->showScrollBars = int32_t(wparam);
            FrameInvalidateLayout(id);
            return 0;
        case 0x7FFFFFF9: {
            const auto* r = reinterpret_cast<const FrameRect*>(wparam);
            ASSERTMSG(r && r->left <= r->right && r->bottom <= r->top, "MathRectIsValid(data)");
            // Rounding outward makes sure that the whole rectangle comes into view. An axis
            // without a bar needs nothing.
            if (const FrameId h = FrameGetChild(id, CODE_HBAR))
                CtlScrollMakeVisible(h, int32_t(std::floor(r->left)), int32_t(std::ceil(r->right)));
            if (const FrameId v = FrameGetChild(id, CODE_VBAR)) {
                // Positions count down from the page's top; y grows upward.
                const int32_t max = ScrollData(v).rangeMax;
                // With a maximum of 500, a rectangle from 380.5 up to 400 becomes positions 100 to
                // 120.
                CtlScrollMakeVisible(v, max - int32_t(std::ceil(r->top)), max - int32_t(std::floor(r->bottom)));
            }
            return 0;
        }
        case 0x7FFFFFF8: {
            const auto* p = reinterpret_cast<const CtlViewPageParams*>(wparam);
            // The old header goes first, so that CODE_HEADER stands for a single child.
            if (const FrameId old = FrameGetChild(id, CODE_HEADER))
                FrameDestroy(old);
            FrameCreate(id, p->style | STYLE_CHILD, CODE_HEADER, p->proc, p->createData, nullptr);
            FrameInvalidateLayout(id);
            return 0;
        }
        case 0x7FFFFFF7:
            SetPos(id, CODE_HBAR, int32_t(wparam));
            return 0;
        case 0x7FFFFFF6:
            obj->scrollStep = int32_t(wparam);
            return 0;
        case 0x7FFFFFF5: {
            const auto*   p         = reinterpret_cast<const CtlViewPageParams*>(wparam);
            const FrameId container = FrameGetChild(id, CODE_CONTAINER);
            // The container itself stays, and with it the scroll offset; nothing here resets the
            // bars, so their positions carry over into the layout that follows.
            FrameDestroyChildren(container);
            FrameCreate(container, p->style | STYLE_CHILD, 0, p->proc, p->createData, nullptr);
            FrameInvalidateLayout(id);
            return 0;
        }
        case 0x7FFFFFF4:
            SetPos(id, CODE_VBAR, int32_t(wparam));
            return 0;
        case 0x7FFFFFF3: {
            const FrameId header = FrameGetChild(id, CODE_HEADER);
            ASSERTMSG(header, "headerId");
            FrameShow(header, uint32_t(wparam));
            // Layout gives a hidden header no height, so the page takes over its room.
            FrameInvalidateLayout(id);
            return 0;
        }
        default:
            // Control messages without a case above go to the page, and its answer is returned;
            // the default procedure still runs, but its result is dropped. Key focus is passed on
            // as well, yet there the default procedure's result counts. Without a page both fall
            // through to the default.
            if (hdr->msgId >= FRAME_MSG_EX || hdr->msgId == FRAME_MSG_KEY_FOCUS)
                if (const FrameId page = Page(id)) {
                    result = FrameSendMsg(page, hdr->msgId, wparam, lparam);
                    if (hdr->msgId >= FRAME_MSG_EX) {
                        FrameDefProc(hdr, wparam, lparam);
                        return result;
                    }
                }
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// Returns 0 if the view has no header, as FrameGetChild finds none.
FrameId CtlViewGetHeaderFrame(FrameId view) {
    FrameId f = 0;
    FrameSendMsg(view, 0x7FFFFFFF, 0, reinterpret_cast<uintptr_t>(&f));
    return f;
}
void CtlViewGetHorizontalScrollData(FrameId view, CtlViewScrollData* data) {
    FrameSendMsg(view, 0x7FFFFFFE, 0, reinterpret_cast<uintptr_t>(data));
}
FrameId CtlViewGetPageFrame(FrameId view) {
    FrameId f = 0;
    FrameSendMsg(view, 0x7FFFFFFC, 0, reinterpret_cast<uintptr_t>(&f));
    return f;
}
void CtlViewGetVerticalScrollData(FrameId view, CtlViewScrollData* data) {
    FrameSendMsg(view, 0x7FFFFFFB, 0, reinterpret_cast<uintptr_t>(data));
}
void CtlViewShowScrollBars(FrameId view, int32_t show) {
    FrameSendMsg(view, 0x7FFFFFFA, uintptr_t(show), 0);
}
void CtlViewEnsureVisible(FrameId view, const FrameRect* rect) {
    FrameSendMsg(view, 0x7FFFFFF9, reinterpret_cast<uintptr_t>(rect), 0);
}
// The parameters live on the stack for the length of the call, which is enough because the handler
// creates the header before it returns.
void CtlViewSetHeader(FrameId view, uint32_t style, FrameProc proc, uintptr_t createData) {
    const CtlViewPageParams p{style, proc, createData};
    FrameSendMsg(view, 0x7FFFFFF8, reinterpret_cast<uintptr_t>(&p), 0);
}
// A negative position survives the trip through uintptr_t, since the handler casts it back to
// int32_t.
void CtlViewSetHorizontalScrollPos(FrameId view, int32_t position) {
    FrameSendMsg(view, 0x7FFFFFF7, uintptr_t(position), 0);
}
void CtlViewSetScrollStep(FrameId view, int32_t step) {
    FrameSendMsg(view, 0x7FFFFFF6, uintptr_t(step), 0);
}
void CtlViewSetPage(FrameId view, uint32_t style, FrameProc proc, uintptr_t createData) {
    const CtlViewPageParams p{style, proc, createData};
    FrameSendMsg(view, 0x7FFFFFF5, reinterpret_cast<uintptr_t>(&p), 0);
}
void CtlViewSetVerticalScrollPos(FrameId view, int32_t position) {
    FrameSendMsg(view, 0x7FFFFFF4, uintptr_t(position), 0);
}
void CtlViewSetSwipeUnitConfig(const CtlSwipeUnitConfig* config) {
    ASSERTMSG(config, "config");
    s_swipeConfig            = *config;
    // Set after the copy, so the caller need not fill in the flag. The setting is shared by all
    // views, including those that already exist.
    s_swipeConfig.configured = 1;
}
// A header must have been set before, or the handler's assert fires.
void CtlViewShowHeader(FrameId view, int32_t show) {
    FrameSendMsg(view, 0x7FFFFFF3, uintptr_t(show), 0);
}
