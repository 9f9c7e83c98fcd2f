// The drop menu: a button that opens a list of entries below it, its entries
// and the toggle button it usually takes.
#include <algorithm>

#include "Base/Rtl/Assert.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Controls/UiCtlInstance.h"
#include "Client/Ui/UiArtHighlight.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

// Child codes inside the menu frame. ChildNotify tells the button from the list by them, and at
// most one list exists at a time.
constexpr uint32_t CHILD_BUTTON = 0, CTL_LIST_ENTRIES = 1;
constexpr uint32_t ENTRY_CHILD_ICON = 0, ENTRY_CHILD_LABEL = 1;

// Bits of m_state in the toggle. Highlighted follows the hover or a message, pressed lasts while
// the left button is held, and checked flips with each completed toggle.
enum : uint32_t { TOGGLE_HIGHLIGHTED = 0x1, TOGGLE_PRESSED = 0x2, TOGGLE_CHECKED = 0x4 };

FrameId Button(FrameId menu) {
    return FrameGetChild(menu, CHILD_BUTTON);
}

// Asserts that the list is open. Entries and separators can therefore be added only between the
// list's creation and its destruction, normally while the parent handles notification 7.
FrameId OpenList(FrameId menu) {
    const FrameId list = FrameGetChild(menu, CTL_LIST_ENTRIES);
    ASSERTMSG(list, "listFrame");
    return list;
}

void AddEntry(FrameId menu, const UiCtlDropMenuEntry* entry, bool enabled) {
    const FrameId list = OpenList(menu);
    ASSERTMSG(entry, "entry");
    uint32_t code = 0;
    // Probes codes from 0 up to the first one without an item. With items at 0, 1 and 2, the new
    // one gets 3.
    while (CtlFrameListGetItemFrameId(list, code))
        ++code;
    const FrameProc proc = entry->proc ? entry->proc : UiCtlDropMenuEntryProc;
    // The create parameter is the address of the record's proc field, not of the record.
    // UiCtlDropMenuEntryProc reads the words after it by index, so the order of the fields from
    // proc on must stay as it is.
    const FrameId   item = CtlFrameListAddItem(list, 0, code, proc, reinterpret_cast<uintptr_t>(&entry->proc));
    // This value identifies the entry to the owner: ChildNotify reads it back from the chosen item
    // and sends it with notification 8.
    FrameSetUserValue(item, entry->userValue);
    if (!enabled)
        FrameEnable(item, 0);
}

// The open list takes the size of its entries once the parent has added
// them, hanging below the menu: at the menu's own corner it lay over the
// button, so the button could not be clicked to close it.
void SizeList(FrameId menu) {
    // The list is looked up afresh because the parent's handler for notification 7 runs before
    // this and may have closed it.
    const FrameId list = FrameGetChild(menu, CTL_LIST_ENTRIES);
    if (list) {
        const FrameSize size = FrameMeasure(list, {0, 0});
        // Heights grow upwards, so a list measured at 120 by 80 gets the offset (0, -80).
        FrameSetAnchoredRect(list, {0, -size.height}, size, 0x12);
    }
}

// Runs on the button's notification 8. The steps depend on each other: the list is created empty,
// the parent fills it during notification 7, and only then can it be measured.
void OpenMenu(FrameId menu, const FrameNotifyRecord* n) {
    const FrameId button = Button(menu);
    // The button's user value is the mark that ChildNotify sets when the list goes away and
    // FRAME_MSG_RENDER_BEGIN resets. A toggle button has already checked itself by now, so the
    // message below unchecks it; that path sends no notification back.
    if (FrameGetUserValue(button) == 1) {
        // The list closed in this tick: the press that closed it does not reopen it.
        FrameSendMsg(button, FRAME_MSG_EX + 2, 0, 0);
        return;
    }
    ASSERTMSG(!FrameGetChild(menu, CTL_LIST_ENTRIES), "!FrameGetChild(thisFrame, CTL_LIST_ENTRIES)");
    const FrameId list = FrameCreate(menu, 0x4028, CTL_LIST_ENTRIES, CtlFrameListProc, 0, nullptr);
    FrameSubclass(list, UiCtlTipProc, 0);
    FrameSetAnchoredRect(list, {0, 0}, {0, 0}, 0x12);
    // Asks the parent to add its entries. The list has to exist first, because the messages that
    // add entries assert on it.
    FrameNotifyParent(menu, 7, 0, 0);
    SizeList(menu);
    const auto* press = reinterpret_cast<const FrameMouseMsg*>(n->wparam);
    // The parent's handler may have destroyed the list, hence the validity test. The press record
    // is whatever the button passed as its first notification argument, and it may be null.
    if (FrameIsValid(list) && press && (press->modifiers & 0x2)) {
        FrameSetGamepadFlags(list, 8, 0);
        FrameGamepadAddTarget(list);
    }
}

// Handles both children. The button's 7 closes the list and its 8 opens one, while the list
// reports its own destruction and the choice of an item.
void ChildNotify(FrameId menu, const FrameNotifyRecord* n) {
    if (n->childCode == CHILD_BUTTON) {
        if (n->notifyId == 7) {
            if (FrameId list = FrameGetChild(menu, CTL_LIST_ENTRIES))
                FrameDestroy(list);
        } else if (n->notifyId == 8) {
            OpenMenu(menu, n);
        }
        return;
    }
    if (n->childCode != CTL_LIST_ENTRIES)
        return;
    // Reached whichever way the list is closed. The mark stays on the button until the next render
    // begins, which is why the menu registers for that message here.
    if (n->notifyId == FRAME_NOTIFY_DESTROYING) {
        FrameSetUserValue(Button(menu), 1);
        FrameRegisterMsg(menu, FRAME_MSG_RENDER_BEGIN);
    } else if (n->notifyId == 7) {
        const auto* item = reinterpret_cast<const CtlFrameListItemNotify*>(n->wparam);
        // The list wraps an item's notification in its own, so two ids are checked: the outer one
        // above and the item's 7 here, which an entry sends when it is clicked.
        if (!item || item->notifyId != 7)
            return;
        // The value is read before the list is destroyed, since the item belongs to that list. The
        // parent hears of the choice last, when the list has already been told to go.
        const uint32_t value = FrameGetUserValue(item->itemFrame);
        FrameDestroy(n->childId);
        FrameNotifyParent(menu, 8, value, 0);
    }
}

// ---- Entry ---------------------------------------------------------------------------------

void Recolor(FrameId id) {
    // Disabled wins over hover: a disabled entry under the mouse stays grey at 0xFFA0A0A0, and its
    // icon gets 0 instead of 1.
    const bool enabled = FrameIsInputEnabled(id), hover = FrameHasMouseFocus(id);
    if (FrameId label = FrameGetChild(id, ENTRY_CHILD_LABEL)) {
        const ColorArgb color = !enabled ? 0xFFA0A0A0 : hover ? 0xFFFFEAB8 : 0xFFF0F0F0;
        FrameSendMsg(label, 89, reinterpret_cast<uintptr_t>(&color), 0);
    }
    if (FrameId icon = FrameGetChild(id, ENTRY_CHILD_ICON))
        FrameSendMsg(icon, FRAME_MSG_EX, hover && enabled ? 1 : 0, 0);
    // The hover highlight is drawn during the content rebuild, so the content is dropped to have
    // it drawn anew or left out.
    FrameContentClear(id);
}

// Steps of arranging and measuring an entry: 2 units off the sides, the icon
// at the left, 4 more units, then the label.
FrameSize LayEntry(FrameId id, float w, float h, bool place) {
    // With w = 100 the children get the span from 2 to 98. The same steps serve measuring and
    // placing, so a change to one branch needs its match in the other.
    FrameRect margins{2, 0, w - 2, h};
    FrameSize used{0, 0};
    if (FrameId icon = FrameGetChild(id, ENTRY_CHILD_ICON)) {
        if (place) {
            FrameMarginsParams p{};
            FramePlaceInMargins(icon, 0x86, &margins, &p);
        } else {
            FrameMeasureInMargins(icon, 0x86, &margins, &used, nullptr);
        }
        // The gap belongs to the icon: without one, the label starts right at the left margin.
        if (place)
            FrameShrinkMargins(4, FRAME_MARGIN_LEFT, &margins);
        else
            FrameShrinkMarginsMeasure(4, FRAME_MARGIN_LEFT, &margins, &used);
    }
    if (FrameId label = FrameGetChild(id, ENTRY_CHILD_LABEL)) {
        if (place) {
            FrameMarginsParams p{};
            FramePlaceInMargins(label, 0x60, &margins, &p);
        } else {
            // Measured at its own size: filling would answer the whole offered
            // room, and with no limit an entry measured as tall as the screen.
            FrameMeasureInMargins(label, FRAME_MARGIN_LEFT | FRAME_MARGIN_TOP, &margins, &used, nullptr);
        }
    }
    // Adds back the 2 units on each side, so children using 60 units give a width of 64. When
    // placing, used is never filled in and the result carries no meaning; the FRAME_MSG_RECT_APPLY
    // case ignores it.
    return {used.width + 4, used.height};
}

// ---- Toggle ---------------------------------------------------------------------------------

class UiCtlToggle final : public UiCtlInstance {
public:
    // m_state holds the TOGGLE_ bits. m_fill comes from the create parameter, can be replaced by
    // FRAME_MSG_EX + 1, and is passed to the fill of the second layer.
    uint32_t m_state = 0, m_fill = 0;
    // Set by a press with modifier bit 0x4, which puts off the toggling until the button is
    // released over the frame.
    bool     m_waitForRelease = false;

    // Redraws only on a real change: setting 0x2 on state 0x1 gives 0x3 and clears the content,
    // and setting it again does nothing. The parent is not notified.
    void SetBit(uint32_t bit, bool on) {
        const uint32_t next = on ? (m_state | bit) : (m_state & ~bit);
        if (next != m_state) {
            m_state = next;
            FrameContentClear(m_frameId);
        }
    }
    // Flips the checked bit and reports the new state: 8 for checked, 7 for unchecked. A drop menu
    // opens and closes its list on these, and OpenMenu reads the modifiers from the mouse record
    // passed along. The state is already updated when the parent hears of it.
    void Toggle(uintptr_t mouse) {
        m_state ^= TOGGLE_CHECKED;
        FrameContentClear(m_frameId);
        FrameNotifyParent(m_frameId, (m_state & TOGGLE_CHECKED) ? 8 : 7, mouse, 0);
    }
    void OnFrameCreate(uintptr_t create) override {
        m_fill = uint32_t(CtlCreateParam(create));
        // With style 0x1000 the toggle gives up the mouse, and OnFrameDraw leaves out its bottom
        // fill.
        if (FrameTestStyles(m_frameId, 0x1000))
            FrameSetMouseFlags(m_frameId, 0, ~0u);
        else
            FrameSetGamepadFlags(m_frameId, 48, 0);
    }
    void OnFrameDraw(uintptr_t draw) override {
        const auto&    m = *reinterpret_cast<const FrameMsgContentRebuild*>(draw);
        // Pressed and checked look the same. They select fills 1 and 4, the resting state selects
        // 2 and 5, and the highlight fill 3 appears only at rest.
        const uint32_t s = (m_state & (TOGGLE_PRESSED | TOGGLE_CHECKED)) ? 1 : 0;
        if ((m.layers & 0x1) && !FrameTestStyles(m_frameId, 0x1000))
            FrameContentAddFill(m_frameId, 2 - s, 0, m.outer, 0, nullptr);
        if (m.layers & 0x2)
            FrameContentAddFill(m_frameId, 5 - s, m_fill, m.outer, 1, nullptr);
        if ((m.layers & 0x4) && !s && ((m_state & TOGGLE_HIGHLIGHTED) || FrameHasMouseFocus(m_frameId)))
            FrameContentAddFill(m_frameId, 3, 0, m.outer, 2, nullptr);
    }
    void OnFrameMouseDown(uintptr_t mouse) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(mouse);
        if (!m || m->button != 0)
            return;
        // The pressed bit is set before Toggle, so the parent is notified with the button already
        // in its pressed state.
        SetBit(TOGGLE_PRESSED, true);
        if (m->modifiers & 0x4)
            m_waitForRelease = true;
        else
            Toggle(mouse);
    }
    void OnFrameMouseUp(uintptr_t mouse) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(mouse);
        if (!m || m->button != 0)
            return;
        SetBit(TOGGLE_PRESSED, false);
        // The flag is taken and cleared before Toggle runs, so one press cannot toggle twice. The
        // pressed bit goes even if the release is outside.
        const bool waiting = m_waitForRelease;
        m_waitForRelease   = false;
        FramePoint o{};
        FrameSize  size{}, parent{};
        uint32_t   anchors = 0;
        FrameGetMetrics(m_frameId, &o, &size, &parent, &anchors);
        const FrameRect c = FrameGetContentRect(m_frameId);
        // The far edges are excluded: on a content width of 24, x = 0 counts as over and x = 24
        // does not.
        const bool over = m->x >= 0 && m->y >= 0 && m->x < c.right - c.left && m->y < c.top - c.bottom;
        if (waiting && over)
            Toggle(mouse);
    }
    void OnFrameMouseHover(uintptr_t entered) override { SetBit(TOGGLE_HIGHLIGHTED, entered != 0); }
    void OnFrameMeasure(uintptr_t measure) override {
        const auto& m    = *reinterpret_cast<const FrameMsgMeasure*>(measure);
        // Keeps the toggle square and at most 24 units a side; an offer of 40 by 18 gives 18 by
        // 18.
        const float side = std::min(std::min(m.availWidth, m.availHeight), 24.0f);
        *m.result        = {side, side};
    }
};

}  // namespace

// The owner talks to the menu through FRAME_MSG_EX to FRAME_MSG_EX + 5 and hears back by
// notification: 7 asks for entries, 8 carries the user value of the chosen one.
int32_t UiCtlDropMenuProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* create = reinterpret_cast<const UiCtlDropMenuCreate*>(CtlCreateParam(wparam));
            ASSERTMSG(create, "msg.createParam");
            // The caller chooses the button's proc. It has to send 7 and 8 as the toggle does for
            // the list to close and open.
            FrameCreate(id, 0x80, CHILD_BUTTON, create->proc, create->createParam, nullptr);
            break;
        }
        case FRAME_MSG_ENABLE:
            // A menu being disabled closes its open list first, so no entry can be chosen from it
            // afterwards.
            if (!wparam)
                if (FrameId list = FrameGetChild(id, CTL_LIST_ENTRIES))
                    FrameDestroy(list);
            FrameEnable(Button(id), uint32_t(wparam));
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            ChildNotify(id, reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = FrameMeasure(Button(id), {m.availWidth, m.availHeight});
            return 0;
        }
        case FRAME_MSG_RENDER_BEGIN:
            // Ends the time in which a press does not reopen the list. The registration is dropped
            // at once, and the next closing makes a new one.
            FrameSetUserValue(Button(id), 0);
            FrameUnregisterMsg(id, FRAME_MSG_RENDER_BEGIN);
            break;
        case FRAME_MSG_EX:
        case FRAME_MSG_EX + 1:
            AddEntry(id, reinterpret_cast<const UiCtlDropMenuEntry*>(wparam), hdr->msgId == FRAME_MSG_EX);
            return 0;
        case FRAME_MSG_EX + 2: {
            const FrameId list = OpenList(id);
            uint32_t      code = 0;
            while (CtlFrameListGetItemFrameId(list, code))
                ++code;
            // The caller may supply its own separator proc in lparam; zero means the standard one.
            // Separators take item codes from the same sequence as entries.
            const FrameProc proc = lparam ? reinterpret_cast<FrameProc>(lparam) : UiCtlSeparatorProc;
            CtlFrameListAddItem(list, 0, code, proc, 0);
            return 0;
        }
        case FRAME_MSG_EX + 3:
            ASSERTMSG(lparam, "buttonFrameId");
            *reinterpret_cast<FrameId*>(lparam) = Button(id);
            return 0;
        case FRAME_MSG_EX + 4:
            // Refills an open list: the old entries go, the parent is asked again with 7, and the
            // list is sized to the new ones. A closed list needs nothing, as opening it asks the
            // parent anyway.
            if (FrameId list = FrameGetChild(id, CTL_LIST_ENTRIES)) {
                CtlFrameListClear(list);
                FrameNotifyParent(id, 7, 0, 0);
                SizeList(id);
            }
            return 0;
        case FRAME_MSG_EX + 5:
            // For a toggle button this replaces m_fill.
            FrameSendMsg(Button(id), FRAME_MSG_EX + 1, wparam, 0);
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if ((m.layers & 0x1) && FrameHasMouseFocus(id))
                UiArtDrawHighlight(id, m.content, 0, false, true, nullptr);
            break;
        }
        case FRAME_MSG_CREATE: {
            // The create parameter is the entry record from its second word on.
            const auto* rec = reinterpret_cast<const uintptr_t*>(CtlCreateParam(wparam));
            ASSERTMSG(rec, "msg.createParam");
            // Word 0 is the entry's own proc, 1 the icon's proc, 2 the icon's create parameter and
            // 3 the label's text. A zero icon proc or text leaves that child out.
            const auto iconProc = reinterpret_cast<FrameProc>(rec[1]);
            // The entry takes the pointer for its children, so a click anywhere on it chooses it.
            if (iconProc)
                FrameSetMouseFlags(FrameCreate(id, 0x1300, ENTRY_CHILD_ICON, iconProc, rec[2], nullptr), 0, ~0u);
            if (rec[3]) {
                const FrameId label = FrameCreate(id, 0xA0200, ENTRY_CHILD_LABEL, CtlTextProc, rec[3], nullptr);
                FrameSendMsg(label, 90, 64, 0);
                FrameSetMouseFlags(label, 0, ~0u);
            }
            FrameSetGamepadFlags(id, 48, 0);
            // Comes after the children are created, because Recolor finds them by their child
            // codes.
            Recolor(id);
            break;
        }
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_FOCUS:
            Recolor(id);
            break;
        case FRAME_MSG_GET_INSETS:
            if (lparam)
                *reinterpret_cast<FrameRect*>(lparam) = {0, 2, 0, 2};
            return 0;
        case FRAME_MSG_MOUSE_UP: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
            // The choice is made on release, and only while the entry still has the mouse, so
            // dragging off before letting go chooses nothing.
            if (m && m->button == 0 && FrameHasMouseFocus(id) && FrameIsInputEnabled(id))
                FrameNotifyParent(id, 7, 0, 0);
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            LayEntry(id, a.contentWidth, a.contentHeight, true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = LayEntry(id, m.availWidth, m.availHeight, false);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlToggleProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    // The instance pointer is empty until the object has been created. Until then every message
    // goes straight to UiCtlInstanceProc.
    if (hdr->param && *hdr->param) {
        auto* obj = UiCtlInstanceGet<UiCtlToggle>(hdr);
        switch (hdr->msgId) {
            case FRAME_MSG_EX: obj->SetBit(TOGGLE_HIGHLIGHTED, wparam != 0); return 0;
            case FRAME_MSG_EX + 1:
                if (obj->m_fill != uint32_t(wparam)) {
                    obj->m_fill = uint32_t(wparam);
                    FrameContentClear(hdr->frameId);
                }
                return 0;
            // Sets the check from outside without notifying the parent, unlike a click. OpenMenu
            // relies on this to uncheck the button without closing or opening anything.
            case FRAME_MSG_EX + 2: obj->SetBit(TOGGLE_CHECKED, wparam != 0); return 0;
            case FRAME_MSG_MEASURE: obj->OnFrameMeasure(wparam); return 0;
        }
    }
    return UiCtlInstanceProc<UiCtlToggle>(hdr, wparam, lparam);
}
