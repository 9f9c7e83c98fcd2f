/*
 * Drives the account editing wizard as a numbered state machine. ActEditProc keeps an EditObj per
 * frame and picks the first state from the frame's style, the login kind and the account type;
 * EdUpdate then brings children, title and form in line with that state. A type button only marks
 * the next state, and the next button acts on the mark through EdNext, which opens the account web
 * page for states 2 to 11 and otherwise moves the wizard on. After each change of the current or
 * next state, EdUpdate has to run, as nothing else redraws the page.
 */
#include "Client/Ui/Account/ActEdit.h"

#include <initializer_list>

#include "Base/Rtl/Assert.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Ui/Account/ActWizard.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Store/UiCtlBtnNav.h"
#include "Client/Ui/UiInterfaceState.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t ED_LINK_CLICKED  = 8;
constexpr uint32_t ED_WEB_TITLE     = 97913;

// One per wizard frame, made on create and freed on destroy. The state object holds both the
// current state and the marked next one, checked against ACT_EDIT_STATES.
struct EditObj {
    FrameId          frame = 0;
    UiInterfaceState state{ACT_EDIT_STATES};
};

// Turns state numbers into a mask with one bit per state: Bits({13, 14}) is 0x6000. States must
// stay below 32, or the shift is undefined.
constexpr uint32_t Bits(std::initializer_list<uint32_t> states) {
    uint32_t mask = 0;
    for (uint32_t s : states)
        mask |= 1u << s;
    return mask;
}
constexpr uint32_t ED_ALL   = 0xFFFFFFFF;
// State 21 is left out, so the password and address buttons do not belong to that page, though its
// explaining texts and the next button do.
constexpr uint32_t ED_TYPES = Bits({15, 17, 18, 19, 20, 22});

// Each row ties a child code to its form name, its proc and the mask of states it belongs to. A
// new state needs its bit in these masks as well as a case in EdTitle and EdForm, which otherwise
// fall back to title 149 and the base form.
const ActWizardChild kEditChildren[] = {
    {ACT_EDIT_BOTTOM_BAR, u"BottomBar", FrameDefProc, 0, ED_ALL, -1, false, false, 0},
    {ACT_EDIT_BTN_NEXT, u"BtnNext", UiCtlBtnNext, 0, Bits({1, 14, 15, 16, 17, 18, 19, 20, 21, 22}), 1, false, true, 0},
    // A way out on every page: the pages by themselves close only from the
    // reset page, which left a player on the type choice with no exit.
    {ACT_EDIT_BTN_CANCEL, u"BtnCancel", UiCtlBtnProc, 0x442000, ED_ALL, 1, false, false, 24},
    {ACT_EDIT_BTN_RESET, u"BtnReset", UiCtlBtnProc, 0x4000, Bits({13}), 1, false, true, 31},
    {ACT_EDIT_TITLE, u"TopBarText", CtlTextProc, 0, ED_ALL, 1, false, false, 0},
    {ACT_EDIT_PASSWORD_RESET, u"PasswordReset", ActEditWebProc, 0, Bits({13, 14}), 0, false, false, 0},
    {ACT_EDIT_TYPE_EXPLAIN, u"TypeExplainText", CtlTextProc, 0, Bits({15, 17, 18, 19, 20, 21, 22}), -1, false, false, 136},
    {ACT_EDIT_TYPE_ACCOUNT_NAME, u"TypeAccountNameBtn", UiCtlBtnProc, 0x80000, Bits({15, 17}), 0, false, false, 137},
    {ACT_EDIT_TYPE_PASSWORD, u"TypePasswordBtn", UiCtlBtnProc, 0x80000, ED_TYPES, 0, false, false, 140},
    {ACT_EDIT_TYPE_ADDRESS, u"TypeAddressBtn", UiCtlBtnProc, 0x80000, ED_TYPES, 0, false, false, 138},
    {ACT_EDIT_PORTAL_EXPLAIN, u"PortalExplain", CtlTextMlProc, 0, Bits({15, 17, 18, 19, 20, 21, 22}), 1, false,
     false, 41047},
};

// States 13 and 14 share the reset title; 15, 17 and 21 take the default one.
uint32_t EdTitle(uint32_t state) {
    switch (state) {
        case 13:
        case 14: return 339;
        case 18: return 151;
        case 19: return 150;
        case 20: return 152;
        case 22: return 153;
        default: return 149;
    }
}

// The form names the layout for the state's set of children, so it has to agree with the masks in
// kEditChildren. States 13 and 14 have no form of their own and use the base.
const char16_t* EdForm(uint32_t state) {
    switch (state) {
        case 15:
        case 17: return u"ActEdit-TypeDefault";
        case 18: return u"ActEdit-TypeAccount9";
        case 19: return u"ActEdit-TypeAccount4";
        case 20: return u"ActEdit-TypeAccount20";
        case 21: return u"ActEdit-TypePlatformNative";
        case 22: return u"ActEdit-TypeAccount8";
        default: return u"ActEdit-Base";
    }
}

void EdUpdate(EditObj* obj) {
    const uint32_t state = obj->state.GetState();
    ASSERTMSG(obj->state.ValidateState(state), "m_state.ValidateState(state)");
    const FrameId id = obj->frame;
    // Has to come before the title is set, since the title text is itself one of the children this
    // call provides. The flag tells it whether a next state is marked, which is why marking one
    // also calls for an update.
    ActWizardShow(id, kEditChildren, state, obj->state.GetNextState() != UI_INTERFACE_STATE_NONE, 0);
    CtlTextSetText(FrameGetChild(id, ACT_EDIT_TITLE), TextEncodeString(EdTitle(state)));
    FrameApplyForm(id, EdForm(state));
}


// The next state each type button marks, by the state it is pressed in.
uint32_t EdTypeTarget(uint32_t button, uint32_t state) {
    // In state 15 the account name, password and address buttons give 11, 3 and 2. In 18 and 19
    // password and address share one target, 7 or 6, while in 20 they part into 9 and 8. Each
    // result lies between 2 and 11, the range EdNext sends to the web page.
    switch (button) {
        case ACT_EDIT_TYPE_ACCOUNT_NAME:
            return state == 17 ? 5 : 11;
        case ACT_EDIT_TYPE_PASSWORD:
            return state == 16 ? 4 : state == 18 ? 7 : state == 19 ? 6 : state == 20 ? 9 : 3;
        default:
            return state == 16 ? 4 : state == 18 ? 7 : state == 19 ? 6 : state == 20 ? 8 : state == 22 ? 10 : 2;
    }
}

// The forms behind states 2 to 11 live on the account web page: a step there
// opens it and the wizard stays.
void EdNext(EditObj* obj) {
    const uint32_t next = obj->state.GetNextState();
    // Tested before ValidateState, so these states never become current and EdUpdate never has to
    // draw them. The mark is not cleared, so pressing next again opens the page again.
    if (next >= 2 && next <= 11) {
        UiLaunchUrl(ACT_EDIT_URL_ACCOUNT);
        return;
    }
    // A next state that the table does not accept leaves the page as it is.
    if (!obj->state.ValidateState(next))
        return;
    // GoNext must precede EdUpdate, which reads the current state to choose what to show.
    obj->state.GoNext();
    EdUpdate(obj);
}

void EdOnNotify(EditObj* obj, const FrameNotifyRecord& n) {
    switch (n.childCode) {
        case ACT_EDIT_TYPE_ACCOUNT_NAME:
        case ACT_EDIT_TYPE_PASSWORD:
        case ACT_EDIT_TYPE_ADDRESS:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                // Only marks the choice: the current state stays, so another type can still be
                // picked before next is pressed.
                obj->state.SetNextState(EdTypeTarget(n.childCode, obj->state.GetState()));
                EdUpdate(obj);
            }
            break;
        case ACT_EDIT_BTN_NEXT:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                EdNext(obj);
            break;
        case ACT_EDIT_PORTAL_EXPLAIN:
            // Of the links in this text, only the one reported as 1 opens the portal.
            if (n.notifyId == ED_LINK_CLICKED && n.wparam == 1)
                UiLaunchUrl(ACT_EDIT_URL_PORTAL);
            break;
        case ACT_EDIT_PASSWORD_RESET:
            // The reset page also sends ACT_EDIT_WEB_NOTIFY_STATE when it is created; that one is
            // passed over here.
            if (n.notifyId == ACT_EDIT_WEB_NOTIFY_CLOSE)
                ActWizardClose(obj->frame);
            break;
        case ACT_EDIT_BTN_CANCEL:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                ActWizardClose(obj->frame);
            break;
        default:
            break;
    }
}

}  // namespace

// The checks run in order of precedence: the reset style wins over the login kind, and the login
// kind over the account kind. With login kind 2, account kind 9 still gives the platform page;
// with another login kind it gives ACT_EDIT_STATE_TYPE_ACCOUNT_9.
uint32_t ActEditInitialState(uint32_t style, uint32_t loginKind, uint32_t accountKind) {
    if (style & ACT_EDIT_STYLE_RESET)
        return ACT_EDIT_STATE_RESET;
    if (loginKind == 2)
        return ACT_EDIT_STATE_TYPE_PLATFORM;
    switch (accountKind) {
        case 4:
        case 13: return ACT_EDIT_STATE_TYPE_ACCOUNT_4;
        case 8: return ACT_EDIT_STATE_TYPE_ACCOUNT_8;
        case 9: return ACT_EDIT_STATE_TYPE_ACCOUNT_9;
        default: return ACT_EDIT_STATE_TYPE_DEFAULT;
    }
}

// The proc of the wizard's password reset child. It keeps no instance data and passes notification
// 7 of its child 1 up as a close, which EdOnNotify answers by closing the whole wizard.
int32_t ActEditWebProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameNotifyParent(id, ACT_EDIT_WEB_NOTIFY_STATE, 0, 0);
        FrameCreate(id, 0x24000, 0, CtlTextProc, uintptr_t(TextEncodeString(ED_WEB_TITLE)), u"Title");
        FrameApplyForm(id, u"ActEditWeb");
    } else if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (n.childCode == 1 && n.notifyId == 7)
            FrameNotifyParent(id, ACT_EDIT_WEB_NOTIFY_CLOSE, 0, 0);
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t ActEditProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        EditObj* obj = CtlInstanceCreate<EditObj>(hdr);
        // Frame and state must be filled in before EdUpdate, which uses both and creates children
        // that may notify this proc at once.
        obj->frame   = id;
        obj->state.SetCurrentState(
            ActEditInitialState(FrameTestStyles(id, ACT_EDIT_STYLE_RESET), GcApiGetLoginProviderKind(), GcApiGetAccountType()));
        EdUpdate(obj);
        return FrameDefProc(hdr, wparam, lparam);
    }
    // Without an instance, before create or after destroy, there is no EditObj to work on, so the
    // message goes straight to the default proc.
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    EditObj* obj = CtlInstanceGet<EditObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // obj is dangling from here on; the default proc below gets only the message.
            CtlInstanceDestroy<EditObj>(hdr);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            EdOnNotify(obj, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
