/*
 * Shows a yes or no dialog with an icon and a message, and can hold back the yes button for a
 * countdown. DlgReconnectProc loads the shared icon list when the class is set up, and
 * ReconnectCreate builds the children and stores a ReconnectObj for the frame. With the countdown
 * on, update messages drive ReconnectAdvance until the wait is over, when it unsubscribes from
 * them. A click on either button becomes a notification to the parent, and the dialog itself stays
 * open.
 */
#include "Client/Ui/UiReconnect.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Pregame/UiCountdown.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t RECONNECT_STR_YES  = 25;
constexpr uint32_t RECONNECT_STR_NO   = 26;
constexpr uint32_t RECONNECT_ICON     = 1;
constexpr uint32_t RECONNECT_ICONS    = 4;

struct ReconnectObj {
    FrameId     frame = 0;
    Ui::CLayout layout;
    // Counts up from -3 towards zero while yes is held back, and stays 0 when the dialog was made
    // without a countdown.
    float       timer = 0;
};

// Shared by the dialogs of this class: created at class setup and destroyed at class teardown, so
// it outlives each single dialog.
HFrameImageList s_reconnectImages;

// Needs an empty param slot and a create parameter; both are asserted. The object is stored before
// the children are made, so messages they cause already find it.
void ReconnectCreate(const FrameMsgHdr* hdr, uintptr_t wparam) {
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    ReconnectObj* obj = CtlInstanceCreate<ReconnectObj>(hdr);
    ASSERTMSG(CtlInstanceGet<ReconnectObj>(hdr) == obj, "Ptr(hdr) == ptr");
    const FrameId id = hdr->frameId;
    obj->frame       = id;
    obj->layout.SetFrame(id);
    const auto* param = reinterpret_cast<const DlgReconnectCreate*>(CtlCreateParam(wparam));
    ASSERTMSG(param, "msg.createParam");
    FrameSubclass(id, UiCtlDlgProc, 0);
    FrameCreate(id, 0x444000, DLG_RECONNECT_BTN_YES, UiCtlBtnProc, uintptr_t(TextEncodeString(RECONNECT_STR_YES)),
                u"BtnYes");
    FrameCreate(id, 0x442000, DLG_RECONNECT_BTN_NO, UiCtlBtnProc, uintptr_t(TextEncodeString(RECONNECT_STR_NO)),
                u"BtnNo");
    const FrameId view = FrameCreate(id, 0x20000, DLG_RECONNECT_TXT_MSG, UiCtlViewProc, 0, u"TxtMessage");
    CtlViewSetPage(view, 0, CtlTextMlProc, 0);
    // The message belongs to the text page inside the view, not to the view, so it is set only if
    // the page exists.
    if (const FrameId page = CtlViewGetPageFrame(view))
        CtlTextMlSetText(page, param->message);
    const FrameId icon = FrameCreate(id, 0, DLG_RECONNECT_IMG_ICON, CtlImageListProc, 0, u"ImgIcon");
    CtlImageListSetImage(icon, s_reconnectImages, RECONNECT_ICON);
    // Only this branch creates the timer text and subscribes to updates. Without it yes is enabled
    // from the start and ReconnectAdvance has nothing to drive it.
    if (param->countdown) {
        UiCountdownSet(&obj->timer, -DLG_RECONNECT_WAIT);
        FrameEnable(FrameGetChild(id, DLG_RECONNECT_BTN_YES), 0);
        FrameCreate(id, 0x28000, DLG_RECONNECT_TXT_TIMER, CtlTextProc, uintptr_t(UiCountdownText(obj->timer)),
                    u"TxtTimer");
        FrameRegisterMsg(id, FRAME_MSG_UPDATE);
    }
    // Applied last, when the optional timer text exists too.
    FrameApplyForm(id, u"DlgReconnect");
}

// One long update (a hitch) ends the wait at once.
void ReconnectAdvance(ReconnectObj* obj, float seconds) {
    bool changed = false;
    UiCountdownAdvance(&obj->timer, seconds, &changed);
    // Zero or above means the wait is over: the timer text goes, yes is enabled, and dropping the
    // update message keeps this branch from running again.
    if (UiCountdownSeconds(obj->timer) >= 0) {
        if (const FrameId t = FrameGetChild(obj->frame, DLG_RECONNECT_TXT_TIMER))
            FrameDestroy(t);
        FrameEnable(FrameGetChild(obj->frame, DLG_RECONNECT_BTN_YES), 1);
        FrameUnregisterMsg(obj->frame, FRAME_MSG_UPDATE);
    } else if (changed) {
        // The text is encoded again only when the countdown reports a change, not on each update.
        CtlTextSetText(FrameGetChild(obj->frame, DLG_RECONNECT_TXT_TIMER), UiCountdownText(obj->timer));
    }
}

}  // namespace

// Works in two stages. Class messages and creation come first, because they run without an
// instance; the rest needs the ReconnectObj from the param slot.
int32_t DlgReconnectProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto* params = reinterpret_cast<FrameClassCreateParams*>(wparam);
            *params->style |= 0x10;
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_CLASS_INIT: {
            ASSERTMSG(!s_reconnectImages, "!s_imageList");
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(UI_DIALOG_ICONS_FILE, name);
            s_reconnectImages = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {64, 64}, {256, 64}, name,
                                                            RECONNECT_ICONS);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_CLASS_TERM:
            if (s_reconnectImages)
                FrameImageListDestroy(s_reconnectImages);
            s_reconnectImages = nullptr;
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_CREATE:
            ReconnectCreate(hdr, wparam);
            return FrameDefProc(hdr, wparam, lparam);
        default:
            break;
    }
    // Messages can arrive before creation or after destruction, when there is no object, and then
    // get the default handling alone.
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    ReconnectObj* obj = CtlInstanceGet<ReconnectObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // From here obj is dangling; the default handler after the switch gets only hdr.
            CtlInstanceDestroy<ReconnectObj>(hdr);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK && n.childCode == DLG_RECONNECT_BTN_YES)
                FrameNotifyParent(obj->frame, DLG_RECONNECT_NOTIFY_YES, 0, 0);
            else if (n.notifyId == CTL_BTN_NOTIFY_CLICK && n.childCode == DLG_RECONNECT_BTN_NO)
                FrameNotifyParent(obj->frame, DLG_RECONNECT_NOTIFY_NO, 0, 0);
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            obj->layout.Arrange({0, 0, a.contentWidth, a.contentHeight});
            break;
        }
        case FRAME_MSG_MEASURE: {
            // The default handler measures first, and the form's size replaces its result if
            // either side is positive. An own size of 0 by 0 leaves the default in place.
            const int32_t r   = FrameDefProc(hdr, wparam, lparam);
            const auto&   m   = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            FrameSize     own = {0, 0};
            obj->layout.Measure(&own, {m.availWidth, m.availHeight});
            if (own.width > 0 || own.height > 0)
                *m.result = own;
            return r;
        }
        case FRAME_MSG_UPDATE: {
            ReconnectAdvance(obj, *reinterpret_cast<const float*>(wparam));
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
