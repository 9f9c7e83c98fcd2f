// The controls' base classes (focus on click, Tab inside dialogs, dialogs
// passing enabling on) and the generic senders several controls answer.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrBuild.h"

namespace {

// Moves the keyboard focus through the frame tree and supplies the default procedures for controls
// and dialogs. CtlDefProc turns Tab inside a dialog into a CtlFocusWalk, while CtlDefDlgProc
// brings the focus to its first tab stop; both pass CtlFocusTakeIfTabStop, which ends the walk by
// returning nonzero. The walks store nothing and read the tree as they go. The senders pass one
// value in a numbered message whose meaning depends on the receiving class: 86 sets a button's
// check but asks a text for its colour.
constexpr uint32_t KEY_TAB   = 22;
constexpr uint32_t MOD_SHIFT = 4;

bool IsDialog(FrameId frameId) {
    return frameId && FrameHasClass(frameId, CtlDefDlgProc);
}

FrameId NearestDialog(FrameId frameId) {
    // The search starts at the parent, so a frame that is itself a dialog does not count as its
    // own.
    for (FrameId f = FrameGetParent(frameId); f; f = FrameGetParent(f))
        if (IsDialog(f))
            return f;
    return 0;
}

bool Offerable(FrameId frameId) {
    // Dialogs are not offered themselves, since CtlDefDlgProc builds on FrameBaseProc and not on
    // CtlDefProc; their children still are.
    return FrameHasClass(frameId, CtlDefProc) && FrameIsInputEnabled(frameId) && FrameIsVisible(frameId);
}

int32_t WalkChildren(FrameId frameId, FrameId stopAt, uint32_t childRel, uint32_t siblingRel,
                     CtlFocusVisitor visitor, void* userData) {
    // The next sibling is looked up from c after c's subtree was visited, so a visitor that
    // returns 0 must leave the frame in place.
    for (FrameId c = FrameGetRelative(frameId, childRel, 0); c; c = FrameGetRelative(frameId, siblingRel, c))
        if (int32_t r = CtlFocusWalkSubtree(c, stopAt, childRel, siblingRel, visitor, userData))
            return r;
    return 0;
}

void FocusFirstTabStop(FrameId dialog) {
    // The walk includes the first child itself. If no frame takes the focus, it goes round the
    // dialog's children once and ends back at the first.
    if (FrameId first = FrameGetRelative(dialog, FRAME_REL_FIRST_CHILD, 0))
        CtlFocusWalk(first, 0, CtlFocusTakeIfTabStop, nullptr);
}

int32_t SendValue(FrameId frameId, uint32_t msgId, uintptr_t value) {
    return FrameSendMsg(frameId, msgId, value, 0);
}

int32_t ReadValue(FrameId frameId, uint32_t msgId) {
    // Starting from 0 makes a frame that does not answer read as 0.
    int32_t value = 0;
    FrameSendMsg(frameId, msgId, 0, reinterpret_cast<uintptr_t>(&value));
    return value;
}

}  // namespace

// ---- Focus walks ---------------------------------------------------------------------

int32_t CtlFocusWalkSubtree(FrameId frameId, FrameId stopAt, uint32_t childRel, uint32_t siblingRel,
                            CtlFocusVisitor visitor, void* userData) {
    // Meeting stopAt ends the whole walk with 1, without calling the visitor, so callers cannot
    // tell this from a visitor that returned 1.
    if (stopAt && frameId == stopAt)
        return 1;
    // Children are offered before their parent, in both directions.
    if (int32_t r = WalkChildren(frameId, stopAt, childRel, siblingRel, visitor, userData))
        return r;
    if (Offerable(frameId))
        return visitor(frameId, userData);
    return 0;
}

int32_t CtlFocusWalk(FrameId start, uint32_t flags, CtlFocusVisitor visitor, void* userData) {
    ASSERTMSG(start, "frameId");
    const bool     backward   = flags & CTL_FOCUS_BACKWARD;
    const uint32_t childRel   = backward ? FRAME_REL_LAST_CHILD : FRAME_REL_FIRST_CHILD;
    const uint32_t siblingRel = backward ? FRAME_REL_PREV_CHILD : FRAME_REL_NEXT_CHILD;
    // Here stopAt is 0, because passing start would end the walk on its very first frame.
    if (!(flags & CTL_FOCUS_SKIP_SELF))
        if (int32_t r = CtlFocusWalkSubtree(start, 0, childRel, siblingRel, visitor, userData))
            return r;
    FrameId current = start;
    for (;;) {
        FrameId parent = FrameGetParent(current);
        if (!parent)
            return 0;
        FrameId next = FrameGetRelative(parent, siblingRel, current);
        if (!next) {
            // Leaving a plain container goes on with the container's siblings and does not offer
            // the container itself. A dialog keeps the walk inside: with children A, B and C, Tab
            // from C finds no next sibling and wraps to A, and Shift+Tab from A wraps to C.
            if (!IsDialog(parent)) {
                current = parent;
                continue;
            }
            next = FrameGetRelative(parent, childRel, 0);
            ASSERTMSG(next, "child");
        }
        // Back at the start after a full round: the result is the start's id, not a visitor's
        // answer. A start nested deeper is caught by the stopAt passed to WalkChildren below.
        if (next == start)
            return int32_t(start);
        if (int32_t r = WalkChildren(next, start, childRel, siblingRel, visitor, userData))
            return r;
        if (Offerable(next))
            if (int32_t r = visitor(next, userData))
                return r;
        current = next;
    }
}

int32_t CtlFocusTakeIfTabStop(FrameId frameId, void*) {
    if (!FrameTestStyles(frameId, CTL_STYLE_TAB_STOP))
        return 0;
    FrameSetKeyFocus(frameId);
    return 1;
}

void CtlDlgEnableChildren(FrameId frameId, uint32_t enabled) {
    for (FrameId c = FrameGetRelative(frameId, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(frameId, FRAME_REL_NEXT_CHILD, c)) {
        // A popup is skipped with everything below it, so it keeps its own enabled state.
        if (FrameTestStyles(c, FRAME_STYLE_POPUP))
            continue;
        FrameEnable(c, enabled);
        CtlDlgEnableChildren(c, enabled);
    }
}

// ---- Base classes ------------------------------------------------------------------

int32_t CtlDefProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_ADD_FILL:
            // Controls draw no default background quad.
            if (!reinterpret_cast<const FrameMsgAddFill*>(wparam)->kind)
                return 0;
            break;
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = FrameBaseProc;
            break;
        case FRAME_MSG_CREATE:
            ASSERTMSG(FrameHasClass(hdr->frameId, CtlDefProc), "FrameHasClass(frameId, CtlDefProc)");
            break;
        case FRAME_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const uint32_t*>(wparam);
            // key[0] is the key and key[2] the modifiers. Just plain Tab and Shift+Tab count; Tab
            // with other modifiers, or outside a dialog, goes to the default untouched.
            if (key[0] != KEY_TAB || (key[2] != 0 && key[2] != MOD_SHIFT) || !NearestDialog(hdr->frameId))
                break;
            const uint32_t flags = CTL_FOCUS_SKIP_SELF | (key[2] == MOD_SHIFT ? uint32_t(CTL_FOCUS_BACKWARD) : 0u);
            CtlFocusWalk(hdr->frameId, flags, CtlFocusTakeIfTabStop, nullptr);
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (reinterpret_cast<const FrameMouseMsg*>(wparam)->button == 0 &&
                FrameTestStyles(hdr->frameId, CTL_STYLE_TAB_STOP))
                FrameSetKeyFocus(hdr->frameId);
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t CtlDefDlgProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = FrameBaseProc;
            break;
        case FRAME_MSG_CREATE:
            ASSERTMSG(FrameHasClass(id, CtlDefDlgProc), "FrameHasClass(frameId, CtlDefDlgProc)");
            break;
        case FRAME_MSG_POPUP_ACTIVE:
            // A zero wparam moves no focus; any other value is treated like a click in the dialog.
            if (!wparam)
                break;
            [[fallthrough]];
        case FRAME_MSG_MOUSE_DOWN: {
            FrameId focus = FrameGetKeyFocus();
            // A focus already inside the dialog is left alone, so clicking the background does not
            // throw the user back to the first control.
            if (!focus || !FrameIsAncestor(id, focus))
                FocusFirstTabStop(id);
            break;
        }
        case FRAME_MSG_ENABLE:
            CtlDlgEnableChildren(id, uint32_t(wparam));
            break;
        case FRAME_MSG_KEY_FOCUS:
            if (wparam == 1) {
                FocusFirstTabStop(id);
                // If no tab stop took the focus, the dialog would still hold it, so it is cleared.
                // Moving the focus runs other handlers, hence the validity check first.
                if (FrameIsValid(id) && FrameGetKeyFocus() == id)
                    FrameSetKeyFocus(0);
            }
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- Generic senders -------------------------------------------------------------------

void CtlBtnSetChecked(FrameId frameId, int32_t checked) {
    SendValue(frameId, 86, uintptr_t(checked));
}
int32_t CtlBtnIsChecked(FrameId frameId) {
    return ReadValue(frameId, 87);
}
int32_t CtlBtnIsPushed(FrameId frameId) {
    return ReadValue(frameId, 88);
}
int32_t CtlTextGetColor(FrameId frameId) {
    return ReadValue(frameId, 86);
}
void CtlTextMlSetHighlightColor(FrameId frameId, uintptr_t value) {
    SendValue(frameId, 92, value);
}
void CtlTextMlEnableRefresh(FrameId frameId, uintptr_t value) {
    SendValue(frameId, 94, value);
}
void CtlFrameListResortItem(FrameId frameId, int32_t value) {
    SendValue(frameId, 96, uintptr_t(value));
}
void FrameSendMsg87NoArg(FrameId frameId) {
    FrameSendMsg(frameId, 87, 0, 0);
}
void FrameSendMsg87(FrameId frameId, int32_t value) {
    SendValue(frameId, 87, uintptr_t(value));
}
void FrameSendMsg90(FrameId frameId, uintptr_t value) {
    SendValue(frameId, 90, value);
}
void FrameSendMsg91(FrameId frameId, uintptr_t value) {
    SendValue(frameId, 91, value);
}
void FrameSendMsg93(FrameId frameId, int32_t value) {
    SendValue(frameId, 93, uintptr_t(value));
}
void CtlFrameListSetSizeHandler(FrameId frameId, const void* handler) {
    SendValue(frameId, 97, reinterpret_cast<uintptr_t>(handler));
}

// ---- Flat colour quads --------------------------------------------------------------------

void CtlContentAddColor(FrameId frameId, const FrameRect& rect, ColorArgb color, uint32_t layer, HGrModel* outModel) {
    HGrTexture  texture  = GrBuildColorTextureEx(&color, 0);
    uint32_t    op = 7, flags = 0x12;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x20003E0, 0);
    // Each local handle is closed once the next object has been built from it, so the caller has
    // no texture or material to free.
    HandleClose(HandleRecOf(texture));
    FrameContentAddMaterial(frameId, rect, material, {1, 1}, {0, 0}, layer, outModel);
    HandleClose(HandleRecOf(material));
}
