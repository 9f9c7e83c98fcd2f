// The window-layout page: the movable windows add themselves to a collector,
// each gets a placement outline, and the list shows a box per window for
// whether it is shown. Reset returns every window to its default, undo to
// the placements of this opening.
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Controls/UiCtlInstance.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"

namespace {

// The window gets no box in the list.
constexpr uint32_t DC_FLAG_NO_BOX     = 1;
// The window gets no outline and no entry, so reset and undo leave it alone too.
constexpr uint32_t DC_FLAG_NO_OUTLINE = 2;
constexpr uint32_t DC_STYLE_BUTTON    = 0x40100;
constexpr uint32_t DC_STYLE_CHECK     = 0x10300;
// This string takes the window title as its parameter, which lets plain text go where coded text
// is expected.
constexpr uint32_t DC_STR_LITERAL     = 8;

// A window that reset and undo act on; atOpen is its placement when the page opened, which undo
// writes back.
struct DcEntry {
    uint32_t   childCode;
    uint32_t   windowPref;
    PrefWindow atOpen;
};

// The list's create record: the collected windows.
struct DcListCreate {
    // Borrowed: the list reads it while it is being created and keeps no pointer to it.
    const DlgCustomizeCollector* collector;
};

// The collector holds all the windows that answered, and entries the subset with outlines. The box
// list is built from the first; the outlines and both buttons work from the second.
class DlgCustomize final : public UiCtlInstance {
public:
    void OnFrameCreate(uintptr_t) override {
        // Set before the broadcast, so whoever receives the collector finds the first outline code
        // in it.
        collector.firstCode = DLG_CUSTOMIZE_FIRST_OUTLINE;
        // The windows have to add themselves during this call, because the list and the entries
        // below are built from the collector right after it.
        FrameBroadcastMsg(UI_MSG_WINDOW_COLLECT, reinterpret_cast<uintptr_t>(&collector), 0);
        Button(DLG_CUSTOMIZE_CHILD_RESET, 41930);
        Button(DLG_CUSTOMIZE_CHILD_UNDO, 41982);
        // Nothing has changed yet, so there is nothing to undo.
        FrameEnable(Child(DLG_CUSTOMIZE_CHILD_UNDO), 0);
        Text(2, 758, 0);
        Text(3, 760, 0);
        FrameSetTextStyle(Text(DLG_CUSTOMIZE_CHILD_TITLE, 38704, 0), 8);
        // The game's windows outnumber the rows the page shows: the list scrolls.
        const FrameId view =
            FrameCreate(m_frameId, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, DLG_CUSTOMIZE_CHILD_LIST, UiCtlViewProc, 0, nullptr);
        FrameSubclass(view, UiCtlPanelProc, UI_CTL_PANEL_4);
        // A local record is enough, since the list reads it in its create message, within the next
        // call.
        const DcListCreate list{&collector};
        CtlViewSetPage(view, 0, DlgCustomizeListProc, reinterpret_cast<uintptr_t>(&list));

        for (uint32_t i = 0; i < collector.count; ++i) {
            const DlgCustomizeWindow& w = collector.windows[i];
            if (w.flags & DC_FLAG_NO_OUTLINE)
                continue;
            DcEntry e{w.childCode, w.windowPref, {}};
            // Read before any outline exists, so the kept placement is the one from before the
            // player moves anything.
            PrefGetWindow(w.windowPref, &e.atOpen);
            entries.push_back(e);
        }
        // Outlines are children of the windows' parent, not of this page, and are numbered by
        // entry: if the second of three windows has none, the first and third get firstCode and
        // firstCode + 1. Without a parent none are made.
        for (size_t i = 0; i < entries.size() && collector.frame; ++i) {
            const UiCtlPlaceCreate create{entries[i].childCode, entries[i].windowPref};
            FrameCreate(collector.frame, 1, collector.firstCode + uint32_t(i), UiCtlPlaceProc,
                        reinterpret_cast<uintptr_t>(&create), nullptr);
        }
        // Has to follow the filling of entries, since an empty list counts as all default.
        FrameEnable(Child(DLG_CUSTOMIZE_CHILD_RESET), AnyNotDefault());
        FrameRegisterMsg(m_frameId, UI_MSG_PREF_WINDOW);
    }
    // The outlines lie outside this page and do not go with its frame, so the end of the layout is
    // broadcast.
    void OnFrameDestroy() override { FrameBroadcastMsg(UI_MSG_LAYOUT_END, 0, 0); }
    void OnFrameChildNotify(const FrameNotifyRecord* n) override {
        if (n->notifyId != CTL_BTN_NOTIFY_CLICK)
            return;
        if (n->childCode == DLG_CUSTOMIZE_CHILD_RESET) {
            // Counts down from the last entry; testing before the decrement ends the unsigned loop
            // at 0, also for an empty list.
            for (size_t i = entries.size(); i-- > 0;)
                PrefResetWindow(entries[i].windowPref);
            FrameEnable(Child(DLG_CUSTOMIZE_CHILD_RESET), 0);
        } else if (n->childCode == DLG_CUSTOMIZE_CHILD_UNDO) {
            // Writes back the kept placements; entries stay as they are, so later changes can be
            // undone to the same state.
            for (const DcEntry& e : entries)
                PrefSetWindow(e.windowPref, e.atOpen);
            FrameEnable(Child(DLG_CUSTOMIZE_CHILD_UNDO), 0);
        }
    }
    void OnFrameArrange(uintptr_t p) override {
        const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(p);
        // With no room yet there is nothing to lay out.
        if (a.contentWidth <= 0 || a.contentHeight <= 0)
            return;
        const float h       = FrameGetFontHeight(m_frameId);
        FrameRect   margins = {0, 0, a.contentWidth, a.contentHeight};
        // The margins go by pointer so that a placement can change what is left for the next one,
        // which makes the order of the calls matter. Missing children are skipped.
        auto place = [](FrameId child, uint32_t flags, FrameRect* m, FrameMarginsParams params) {
            if (child)
                FramePlaceInMargins(child, flags, m, &params);
        };
        place(Child(DLG_CUSTOMIZE_CHILD_TITLE), 0x130, &margins, {});
        // A copy, so that the texts and buttons of the left column take nothing from the list's
        // space.
        FrameRect column = margins;
        column.right     = column.left + 210;
        place(Child(2), 0x114, &column, {});
        place(Child(3), 0x114, &column, {});
        const FrameMarginsParams w140{FrameMarginsParams::INPUT_WIDTH_FIXED, 140, 0, 0, 0, 0, 0};
        place(Child(DLG_CUSTOMIZE_CHILD_UNDO), 0x112, &column, w140);
        place(Child(DLG_CUSTOMIZE_CHILD_RESET), 0x112, &column, w140);
        // The list starts after the 210 wide column and half a line of text: at a font height of
        // 16, 218 from the left.
        margins.left += 210 + h / 2;
        place(Child(DLG_CUSTOMIZE_CHILD_LIST), 0x60, &margins, {});
    }

    // Sets both buttons after a placement changed, whether here, through an outline or elsewhere.
    // Prefs of windows without an entry are ignored.
    void PrefChanged(uintptr_t pref) {
        bool mine = false;
        for (const DcEntry& e : entries)
            mine |= e.windowPref == pref;
        if (!mine)
            return;
        FrameEnable(Child(DLG_CUSTOMIZE_CHILD_RESET), AnyNotDefault());
        bool changed = false;
        for (const DcEntry& e : entries) {
            PrefWindow now{};
            PrefGetWindow(e.windowPref, &now);
            // Compares with the opening state instead of noting that something moved, so putting a
            // window back by hand disables undo again.
            changed |= !PrefWindowEqual(now, e.atOpen);
        }
        FrameEnable(Child(DLG_CUSTOMIZE_CHILD_UNDO), changed);
    }

    DlgCustomizeCollector collector{};
    std::vector<DcEntry>  entries;

private:
    FrameId Child(uint32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Text(uint32_t code, uint32_t string, uint32_t style) {
        return FrameCreate(m_frameId, style, code, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeString(string)),
                           nullptr);
    }
    void Button(uint32_t code, uint32_t string) {
        FrameCreate(m_frameId, DC_STYLE_BUTTON, code, UiCtlBtnProc, reinterpret_cast<uintptr_t>(TextEncodeString(string)),
                    nullptr);
    }
    bool AnyNotDefault() const {
        for (const DcEntry& e : entries)
            if (!PrefIsWindowDefault(e.windowPref))
                return true;
        return false;
    }
};

// Adds a box for each collected window that exists under the collector's parent and allows one.
// The pref number serves as the box's child code, so the list can go from box to pref and back
// without a table.
int32_t DcListCreateBoxes(FrameId list, const DlgCustomizeCollector& c) {
    for (uint32_t i = 0; i < c.count; ++i) {
        const DlgCustomizeWindow& w = c.windows[i];
        const FrameId window = c.frame ? FrameGetChild(c.frame, w.childCode) : 0;
        if (!window || (w.flags & DC_FLAG_NO_BOX))
            continue;
        // Two windows with one pref would share a child code, and the lookups could not tell their
        // boxes apart.
        ASSERTMSG(!FrameGetChild(list, w.windowPref), "!FrameGetChild(frameId, childCode)");
        // A window without a title gets an empty label instead of a null string.
        const std::u16string title(FrameGetTitle(window) ? FrameGetTitle(window) : u"");
        const FrameId        box =
            CtlFrameListAddItem(list, DC_STYLE_CHECK, w.windowPref, UiCtlBtnProc,
                                reinterpret_cast<uintptr_t>(TextEncodeStringParams(DC_STR_LITERAL, 7u, title.c_str(), 0u)));
        CtlBtnSetChecked(box, PrefGetWindowShown(w.windowPref) != 0);
    }
    return 0;
}

}  // namespace

// The first window's parent becomes the frame for the whole collection; later parents are not
// stored. All windows must therefore be children of the same frame, or their codes will not be
// found.
void DlgCustomizeAddWindow(DlgCustomizeCollector* collector, FrameId parent, uint32_t childCode, uint32_t windowPref,
                           uint32_t flags) {
    ASSERTMSG(collector, "data.createParam");
    ASSERTMSG(collector->count < DLG_CUSTOMIZE_WINDOWS, "index < m_count");
    if (!collector->frame)
        collector->frame = parent;
    collector->windows[collector->count++] = {childCode, windowPref, flags};
}

int32_t DlgCustomizeProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == UI_MSG_PREF_WINDOW) {
        // The broadcast may come while the frame has no object, so the slot is tested before
        // PrefChanged is called.
        if (hdr->param && *hdr->param && wparam)
            UiCtlInstanceGet<DlgCustomize>(hdr)->PrefChanged(reinterpret_cast<const PrefUiWindowMsg*>(wparam)->pref);
        return 0;
    }
    return UiCtlInstanceProc<DlgCustomize>(hdr, wparam, lparam);
}

int32_t DlgCustomizeListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId list = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, CtlFrameListProc);
        case FRAME_MSG_CREATE: {
            // The base list handles its creation before boxes are added to it; its result is what
            // gets returned.
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            const auto*   c = reinterpret_cast<const DcListCreate*>(CtlCreateParam(wparam));
            ASSERTMSG(c && c->collector, "data.createParam");
            DcListCreateBoxes(list, *c->collector);
            FrameRegisterMsg(list, UI_MSG_PREF_WINDOW);
            return r;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n.notifyId == CTL_BTN_NOTIFY_CHECKED || n.notifyId == CTL_BTN_NOTIFY_UNCHECKED) {
                // The child code is the pref itself. Returning 0 ends the message here, so the
                // base list does not get it.
                PrefSetWindowShown(n.childCode, n.notifyId == CTL_BTN_NOTIFY_CHECKED ? 1 : 0);
                return 0;
            }
            break;
        }
        case UI_MSG_PREF_WINDOW:
            if (wparam) {
                const uintptr_t pref = reinterpret_cast<const PrefUiWindowMsg*>(wparam)->pref;
                // Keeps the box right when the window is shown or hidden elsewhere, for example by
                // a reset. Prefs without a box find no child and are skipped.
                if (const FrameId box = FrameGetChild(list, uint32_t(pref)))
                    CtlBtnSetChecked(box, PrefGetWindowShown(uint32_t(pref)) != 0);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
