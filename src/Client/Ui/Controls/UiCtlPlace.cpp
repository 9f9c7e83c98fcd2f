// The placement outline of the window-layout page: one per movable window,
// laid over it, through which the player selects, moves, resizes and nudges
// the window; every change is stored as the window's preference.
#include "Base/Rtl/Assert.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Controls/UiCtlInstance.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Client/Ui/UiApi.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

// Zones 4 to 7 are the corners, 8 to 11 the middles of the edges, and 12 the rest of the window; 0
// means no hit.
constexpr uint32_t  PL_ZONE_WHOLE     = 12;
// Half the side of a handle, so each handle is an 8 by 8 square centred on its point.
constexpr float     PL_HANDLE_HALF    = 4;
constexpr uint32_t  PL_STYLE_KEEP     = 0x800;
// The four codes are consecutive, and the range tests from PL_KEY_DOWN to PL_KEY_UP depend on
// that.
constexpr uint32_t  PL_KEY_DOWN = 28, PL_KEY_LEFT = 29, PL_KEY_RIGHT = 30, PL_KEY_UP = 31;
constexpr ColorArgb PL_FOCUS_COLOUR   = 0xFFFFFF00;
constexpr ColorArgb PL_HOVER_COLOUR   = 0xFFFFFFFF;
constexpr ColorArgb PL_PLAIN_COLOUR   = 0xFFC8C8C8;

struct PlRect {
    float x0, y0, x1, y1;
};

bool PlContains(const PlRect& r, float x, float y) {
    return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
}

PlRect PlHandle(float x, float y) {
    return {x - PL_HANDLE_HALF, y - PL_HANDLE_HALF, x + PL_HANDLE_HALF, y + PL_HANDLE_HALF};
}

// Y grows upward, so y1 is the top edge. For the rectangle {0, 0, 100, 50}, zone 8 is centred on
// (50, 50) and gives {46, 46, 54, 54}. A zone outside 4 to 11 gives the whole rectangle.
PlRect PlZoneBox(const PlRect& r, uint32_t zone) {
    const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    switch (zone) {
        case 4: return PlHandle(r.x0, r.y1);
        case 5: return PlHandle(r.x1, r.y1);
        case 6: return PlHandle(r.x1, r.y0);
        case 7: return PlHandle(r.x0, r.y0);
        case 8: return PlHandle(cx, r.y1);
        case 9: return PlHandle(r.x1, cy);
        case 10: return PlHandle(cx, r.y0);
        case 11: return PlHandle(r.x0, cy);
        default: return r;
    }
}

// The outline is a sibling of its window and finds it by code whenever it needs it. Keys and drags
// go through Place, which moves both frames, and then Store, which writes the preference. In the
// other direction, a changed preference reaches PrefChanged, and Sync lays the outline over the
// window again on a later update.
class UiCtlPlace final : public UiCtlInstance {
public:
    void OnFrameCreate(uintptr_t create) override {
        const auto* p = reinterpret_cast<const UiCtlPlaceCreate*>(CtlCreateParam(create));
        ASSERTMSG(p, "ptr");
        windowCode = p->windowCode;
        windowPref = p->windowPref;
        // Kept for the outline's whole life as the placement that Press can put back.
        PrefGetWindow(windowPref, &startRecord);
        Sync();
        FrameRegisterMsg(m_frameId, UI_MSG_LAYOUT_END);
        FrameRegisterMsg(m_frameId, UI_MSG_LAYOUT_SHOWN);
        FrameRegisterMsg(m_frameId, UI_MSG_PREF_WINDOW);
    }
    void OnFrameDestroy() override {
        // Updates are registered only while waiting, so only then is there something to remove.
        if (m_waitingForClientPosition)
            FrameUnregisterMsg(m_frameId, FRAME_MSG_UPDATE);
    }
    void OnFrameDraw(uintptr_t p) override {
        const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(p);
        if (!(m.layers & 0x2))
            return;
        const FrameId window = Window();
        if (!window)
            return;
        const bool      focus  = FrameHasKeyFocus(m_frameId);
        const ColorArgb colour = focus                        ? PL_FOCUS_COLOUR
                                 : FrameHasMouseFocus(m_frameId) ? PL_HOVER_COLOUR
                                                                 : PL_PLAIN_COLOUR;
        const PlRect    w      = WindowInOutline();
        FrameContentAddPattern(m_frameId, {w.x0, w.y0, w.x1, w.y1}, colour, 0xFFFFFFFF, 1, nullptr);
        // Compares the outline's own size with the window's. A second, broken outline appears when
        // the difference is more than 8 units long: 6 by 6 gives 72 and draws it, 8 by 0 gives 64
        // and does not.
        const float dw = (m.width - (w.x1 - w.x0)), dh = (m.height - (w.y1 - w.y0));
        if (dw * dw + dh * dh > 64)
            FrameContentAddPattern(m_frameId, m.content, colour, 0x0F0F0F0F, 1, nullptr);
        // The handles come from PlZoneBox, as in HitTest, so what is drawn is what can be hit.
        if (focus)
            for (uint32_t zone = 4; zone <= 11; ++zone) {
                const PlRect h = PlZoneBox(w, zone);
                FrameContentAddPattern(m_frameId, {h.x0, h.y0, h.x1, h.y1}, colour, 0xFFFFFFFF, 1, nullptr);
            }
    }
    void OnFrameKeyDown(uintptr_t p) override {
        const uint32_t key = reinterpret_cast<const uint32_t*>(p)[0];
        if (key < PL_KEY_DOWN || key > PL_KEY_UP)
            return;
        const FrameId window = Window();
        if (!window)
            return;
        FramePoint offset{};
        FrameSize  size{};
        FrameGetMetrics(window, &offset, &size, nullptr, nullptr);
        // One key press moves the window by one pixel, expressed in frame units.
        const float px = FrameGetPixelSize();
        if (key == PL_KEY_DOWN)
            offset.y -= px;
        else if (key == PL_KEY_LEFT)
            offset.x -= px;
        else if (key == PL_KEY_RIGHT)
            offset.x += px;
        else
            offset.y += px;
        // Place has to come first, because Store reads the position back from the window.
        Place(window, offset, size);
        Store(window);
    }
    // The key handling above consumes the arrows; other keys go on.
    bool HandlesKey(uint32_t key) const { return key >= PL_KEY_DOWN && key <= PL_KEY_UP; }

    uint32_t HitTest(float x, float y) const {
        const PlRect w = WindowInOutline();
        // The handles are tried before the whole, which they overlap, and the lowest zone wins
        // where they overlap each other: in a 4 by 4 window the point (2, 2) already hits zone 4.
        for (uint32_t zone = 4; zone <= 11; ++zone)
            if (PlContains(PlZoneBox(w, zone), x, y))
                return zone;
        return PlContains(w, x, y) ? PL_ZONE_WHOLE : 0;
    }

    void Press(const uint32_t rec[4]) {
        const uint32_t z = rec[2];
        if (z)
            FrameSetKeyFocus(m_frameId);
        // Puts back the placement from the time the outline was created. The shown flag is taken
        // from the present state instead, so restoring a position neither opens nor closes the
        // window.
        if ((rec[0] & 0x1) && z == PL_ZONE_WHOLE) {
            PrefWindow back = startRecord;
            back.flags      = (back.flags & ~PREF_WINDOW_SHOWN) | (PrefGetWindowShown(windowPref) ? PREF_WINDOW_SHOWN : 0);
            PrefSetWindow(windowPref, back);
        }
        // Remembered for Dragged, which needs to know the edge being pulled.
        zone = z;
        FrameContentClear(m_frameId);
    }

    // The outline was dragged: the window follows, at its measured size.
    void Dragged(const FrameMsgRectChanged& r) {
        // Sync moves the outline as well; the dragging flag keeps rectangle changes outside a drag
        // from moving the window.
        if (m_waitingForClientPosition || !dragging)
            return;
        const FrameId window = Window();
        if (!window)
            return;
        FramePoint old{};
        FrameSize  oldSize{};
        FrameGetMetrics(window, &old, &oldSize, nullptr, nullptr);
        // The window may settle on another size than the outline was dragged to; a side it reports
        // as zero or less takes the outline's.
        FrameSize measured = FrameMeasure(window, {r.width, r.height});
        if (measured.width <= 0)
            measured.width = r.width;
        if (measured.height <= 0)
            measured.height = r.height;
        const bool leftEdge = zone == 4 || zone == 7 || zone == 11;
        const bool topEdge  = zone == 4 || zone == 5 || zone == 8;
        // Pulling a left edge keeps the right edge in place: with x 100 and width 200 the right
        // edge is 300, so a measured width of 150 gives x 150. Otherwise x is the outline's.
        const float x   = leftEdge ? old.x + oldSize.width - measured.width : r.x;
        const float top = topEdge ? r.y + r.height : old.y + oldSize.height;
        Place(window, {x, top - measured.height}, measured);
    }

    void DragBegin() { dragging = true; }
    void DragEnd() {
        // Cleared before Sync, so that the outline's snap back onto the window is not taken for
        // more dragging. The preference is stored here once, not for each step of the drag.
        dragging = false;
        Sync();
        if (const FrameId window = Window())
            Store(window);
    }

    // Runs only between registering for updates and the Sync that finds the window with a size.
    void Update() {
        ASSERTMSG(m_waitingForClientPosition, "m_waitingForClientPosition");
        Sync();
    }

    // Does not sync at once but waits for the next update. If a wait is already on, that one
    // serves, and the message is not registered twice.
    void PrefChanged(uintptr_t pref) {
        if (pref != windowPref || m_waitingForClientPosition)
            return;
        m_waitingForClientPosition = true;
        FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
    }

    // True exactly while FRAME_MSG_UPDATE is registered; code that changes one has to change the
    // other.
    bool m_waitingForClientPosition = false;

private:
    // Looked up afresh on each call and not stored; callers test for 0 before using it.
    FrameId Window() const { return FrameGetChild(FrameGetParent(m_frameId), windowCode); }

    // The window's rectangle in the outline's content coordinates.
    PlRect WindowInOutline() const {
        const FrameId window = Window();
        if (!window)
            return {0, 0, 0, 0};
        FramePoint wo{}, oo{};
        FrameSize  ws{};
        FrameGetMetrics(window, &wo, &ws, nullptr, nullptr);
        FrameGetMetrics(m_frameId, &oo, nullptr, nullptr, nullptr);
        // Both offsets are measured in the shared parent, so their difference is local to the
        // outline: a window at 120 under an outline at 100 starts at 20.
        const float x = wo.x - oo.x, y = wo.y - oo.y;
        return {x, y, x + ws.width, y + ws.height};
    }

    // The anchors are worked out once from the window and its parent's size, then given to both
    // frames, so that they stay together when the parent is resized.
    void Place(FrameId window, FramePoint offset, FrameSize size) {
        FrameSize parent{};
        FrameGetMetrics(window, nullptr, nullptr, &parent, nullptr);
        const float    pos[2] = {offset.x, offset.y}, dims[2] = {size.width, size.height};
        const float    ps[2]  = {parent.width, parent.height};
        const uint32_t anchors = UiComputeAnchorFlags(pos, dims, ps, FrameTestStyles(window, PL_STYLE_KEEP) != 0);
        FrameSetAnchoredRect(window, offset, size, anchors);
        FrameSetAnchoredRect(m_frameId, offset, size, anchors);
        FrameContentClear(m_frameId);
    }

    // Saves what the frame system now holds for the window, anchors included, converted into a
    // preference record.
    void Store(FrameId window) {
        FramePosition pos{};
        FrameGetPosition(window, &pos);
        const PrefPlacement placement{pos.anchorFlags, pos.x0, pos.y0, pos.x1, pos.y1};
        PrefWindow          record{};
        PrefMakeWindowFromPlacement(windowPref, placement, &record);
        PrefSetWindow(windowPref, record);
    }

    void Sync() {
        const FrameId window = Window();
        FramePoint    offset{};
        FrameSize     size{};
        if (window)
            FrameGetMetrics(window, &offset, &size, nullptr, nullptr);
        // One non-zero side is enough to count as laid out. A missing window, or one of 0 by 0,
        // starts the wait, and each update then tries again until this branch ends it.
        if (window && (size.width != 0 || size.height != 0)) {
            FrameSize parent{};
            FrameGetMetrics(window, nullptr, nullptr, &parent, nullptr);
            const float pos[2] = {offset.x, offset.y}, dims[2] = {size.width, size.height};
            const float ps[2]  = {parent.width, parent.height};
            FrameSetAnchoredRect(m_frameId, offset, size,
                                 UiComputeAnchorFlags(pos, dims, ps, FrameTestStyles(window, PL_STYLE_KEEP) != 0));
            FrameContentClear(m_frameId);
            if (m_waitingForClientPosition) {
                m_waitingForClientPosition = false;
                FrameUnregisterMsg(m_frameId, FRAME_MSG_UPDATE);
            }
        } else if (!m_waitingForClientPosition) {
            m_waitingForClientPosition = true;
            FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
        }
    }

    uint32_t   windowCode = 0, windowPref = 0, zone = 0;
    bool       dragging = false;
    PrefWindow startRecord{};
};

}  // namespace

int32_t UiCtlPlaceProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->style |= 0x20;
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_HIT_TEST_CHILD: {
            const auto* t = reinterpret_cast<const FrameMsgHitTest*>(wparam);
            // A hit on no zone leaves the result untouched. The message ends here in either case
            // and does not reach FrameDefProc.
            if (hdr->param && *hdr->param && t && t->result)
                if (const uint32_t zone = UiCtlInstanceGet<UiCtlPlace>(hdr)->HitTest(t->x, t->y))
                    *t->result = zone;
            return 0;
        }
        // Arrow keys are used up here even if the window cannot be found; other keys go straight
        // to the default and skip the instance dispatch.
        case FRAME_MSG_KEY_DOWN:
            if (hdr->param && *hdr->param &&
                UiCtlInstanceGet<UiCtlPlace>(hdr)->HandlesKey(reinterpret_cast<const uint32_t*>(wparam)[0])) {
                UiCtlInstanceGet<UiCtlPlace>(hdr)->OnFrameKeyDown(wparam);
                return 0;
            }
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_KEY_FOCUS:
            // Key focus decides the colour and whether the handles are drawn, so the content has
            // to be rebuilt.
            FrameContentClear(hdr->frameId);
            break;
        case FRAME_MSG_NONCLIENT_STATE:
            // Element 2 is the zone, so Press is called only for a state with a zone in it.
            if (hdr->param && *hdr->param && wparam && reinterpret_cast<const uint32_t*>(wparam)[2])
                UiCtlInstanceGet<UiCtlPlace>(hdr)->Press(reinterpret_cast<const uint32_t*>(wparam));
            break;
        case FRAME_MSG_RECT_CHANGED:
            if (hdr->param && *hdr->param)
                UiCtlInstanceGet<UiCtlPlace>(hdr)->Dragged(*reinterpret_cast<const FrameMsgRectChanged*>(wparam));
            return FrameDefProc(hdr, wparam, lparam);
        // Moving and resizing share one path; the zone saved by Press tells them apart.
        case FRAME_MSG_MOVE_BEGIN:
        case FRAME_MSG_RESIZE_BEGIN:
            if (hdr->param && *hdr->param)
                UiCtlInstanceGet<UiCtlPlace>(hdr)->DragBegin();
            break;
        case FRAME_MSG_MOVE_END:
        case FRAME_MSG_RESIZE_END:
            if (hdr->param && *hdr->param)
                UiCtlInstanceGet<UiCtlPlace>(hdr)->DragEnd();
            break;
        case FRAME_MSG_UPDATE:
            if (hdr->param && *hdr->param)
                UiCtlInstanceGet<UiCtlPlace>(hdr)->Update();
            return FrameDefProc(hdr, wparam, lparam);
        case UI_MSG_LAYOUT_END:
            // The object may be gone after this call, so the case returns without touching it.
            FrameDestroy(hdr->frameId);
            return 0;
        case UI_MSG_LAYOUT_SHOWN:
            FrameShow(hdr->frameId, wparam ? 1 : 0);
            return 0;
        case UI_MSG_PREF_WINDOW:
            if (hdr->param && *hdr->param && wparam)
                UiCtlInstanceGet<UiCtlPlace>(hdr)->PrefChanged(reinterpret_cast<const PrefUiWindowMsg*>(wparam)->pref);
            return 0;
        default:
            break;
    }
    // Creation and destruction get here too, which is where the object is made and deleted; the
    // cases above therefore check the slot first.
    return UiCtlInstanceProc<UiCtlPlace>(hdr, wparam, lparam);
}
