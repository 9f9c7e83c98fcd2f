// The hide-interface check box (the interface and the cursor go after ten
// seconds without input) and the hover fade of the panel that holds it.
#include "Base/Rtl/Assert.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Pregame/UiCountdown.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Event/Evt.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t TIMER_COUNTDOWN_DELAY = 1;
constexpr uint32_t STRING_HIDE_UI        = 50513;
// Used negated: the countdown is set to -10 and runs up, and Elapsed hides the interface once its
// seconds reach 0.
constexpr int32_t  COUNTDOWN_SECONDS     = 10;
const EvtId        kInputEvents[]        = {EVENT_MOUSE_DOWN, EVENT_MOUSE_MOVE, EVENT_KEY_DOWN, EVENT_PAD_AXIS,
                                            EVENT_PAD_BUTTON_DOWN};

struct HideUiObj {
    FrameId     frame = 0;
    Ui::CLayout layout;
    float       countdown = 0;
    // Starts at 1, with no hide request outstanding, so a first Show(true) sends nothing.
    int32_t     shown     = 1;
    // True while OnInput is registered for kInputEvents, so the handlers are neither added twice
    // nor removed when absent.
    bool        armed     = false;
};

// The live check box, or null. OnInput ignores its arguments and finds its object here.
HideUiObj* s_instance;

void OnInput(const EvtMsg&, const void*);

void SetPlainCaption(const HideUiObj* o) {
    CtlBtnSetText(o->frame, TextEncodeString(STRING_HIDE_UI));
}

void SetCountdownCaption(const HideUiObj* o) {
    const char16_t* text = TextEncodeString(STRING_HIDE_UI);
    text                 = TextAppendStringParams(text, 8, 7, u" ", 0);
    text                 = TextAppendCoded(text, UiCountdownText(o->countdown));
    CtlBtnSetText(o->frame, text);
}

// Both requests are counted by the frame system: each goes out only on a
// change of this button's own flag.
void Show(HideUiObj* o, bool show) {
    if (o->shown == int32_t(show))
        return;
    o->shown = show ? 1 : 0;
    FrameShowHideableFrames(show);
    FrameShowCursor(show);
}

// May be called again while armed: the handlers are registered once, but the timer is set on every
// call.
void Arm(HideUiObj* o) {
    if (!o->armed) {
        for (EvtId e : kInputEvents)
            EvtHandlerRegister(e, OnInput, 1);
        o->armed = true;
    }
    FrameSetTimer(o->frame, TIMER_COUNTDOWN_DELAY, 1.0f);
}

// The timer is left alone; if it fires later, the timer case tests the check mark before it starts
// a countdown.
void Disarm(HideUiObj* o) {
    FrameUnregisterMsg(o->frame, FRAME_MSG_UPDATE);
    SetPlainCaption(o);
    if (o->armed) {
        for (EvtId e : kInputEvents)
            EvtHandlerUnregister(e, OnInput);
        o->armed = false;
    }
}

// Any input brings the interface back and starts the delay again; the
// event goes on to the interface.
void OnInput(const EvtMsg&, const void*) {
    HideUiObj* o = s_instance;
    ASSERTMSG(o, "ptr");
    // Ends a running countdown; otherwise Elapsed would go on counting and hide the interface
    // despite the input.
    FrameUnregisterMsg(o->frame, FRAME_MSG_UPDATE);
    SetPlainCaption(o);
    Show(o, true);
    FrameKillTimer(o->frame, TIMER_COUNTDOWN_DELAY);
    FrameSetTimer(o->frame, TIMER_COUNTDOWN_DELAY, 1.0f);
}

void Elapsed(HideUiObj* o, float seconds) {
    bool changed = false;
    UiCountdownAdvance(&o->countdown, seconds, &changed);
    if (changed)
        SetCountdownCaption(o);
    // At -3 seconds nothing happens yet; at 0 the updates stop, so one countdown hides the
    // interface once. Show comes last, and nothing here touches the object after it.
    if (UiCountdownSeconds(o->countdown) >= 0) {
        FrameUnregisterMsg(o->frame, FRAME_MSG_UPDATE);
        SetPlainCaption(o);
        Show(o, false);
    }
}

int32_t ArrangeOrMeasure(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam, Ui::CLayout* layout) {
    if (hdr->msgId == FRAME_MSG_RECT_APPLY) {
        const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
        layout->Arrange({0, 0, a.contentWidth, a.contentHeight});
        return FrameDefProc(hdr, wparam, lparam);
    }
    // The default answers first, then the layout's size replaces the whole result if either side
    // is positive: {0, 20} is written, {0, 0} leaves the default answer.
    const int32_t r   = FrameDefProc(hdr, wparam, lparam);
    const auto&   m   = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
    FrameSize     own = {0, 0};
    layout->Measure(&own, {m.availWidth, m.availHeight});
    if (own.width > 0 || own.height > 0)
        *m.result = own;
    return r;
}

}  // namespace

int32_t UiCtlHideUiProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        // The class builds on the button procedure; the check style is added to whatever style
        // bits are already set.
        case FRAME_MSG_CLASS_CREATE: {
            auto* params = reinterpret_cast<FrameClassCreateParams*>(wparam);
            *params->baseProc = UiCtlBtnProc;
            *params->style |= CTL_BTN_STYLE_CHECK;
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_CREATE: {
            HideUiObj* obj = CtlInstanceCreate<HideUiObj>(hdr);
            obj->frame     = id;
            obj->layout.SetFrame(id);
            // The old frame has to go before the new object is stored: its destroy case asserts
            // that s_instance is still its own object and then sets it to null.
            if (s_instance)
                FrameDestroy(s_instance->frame);
            s_instance      = obj;
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            SetPlainCaption(obj);
            return r;
        }
    }
    // Without an object in the slot there is nothing to look up, so the message only gets the
    // default handling.
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    HideUiObj* obj = CtlInstanceGet<HideUiObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // A hide request still out is taken back while the object exists; since the requests
            // are counted, the interface and cursor would otherwise stay hidden. The handlers go
            // too, as OnInput needs a non-null s_instance.
            Show(obj, true);
            if (obj->armed)
                for (EvtId e : kInputEvents)
                    EvtHandlerUnregister(e, OnInput);
            ASSERTMSG(s_instance == obj, "s_instance == this");
            s_instance = nullptr;
            CtlInstanceDestroy<HideUiObj>(hdr);
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n->childId == id && n->notifyId == CTL_BTN_NOTIFY_CHECKED)
                Arm(obj);
            else if (n->childId == id && n->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                Disarm(obj);
            break;
        }
        case FRAME_MSG_RECT_APPLY:
        case FRAME_MSG_MEASURE:
            return ArrangeOrMeasure(hdr, wparam, lparam, &obj->layout);
        case FRAME_MSG_TIMER: {
            const auto* t = reinterpret_cast<const FrameMsgTimer*>(wparam);
            ASSERTMSG(t->code == TIMER_COUNTDOWN_DELAY, "msg.code == TIMER_COUNTDOWN_DELAY");
            // The box may have been unchecked since the timer was set; only a checked one starts
            // counting.
            if (CtlBtnIsChecked(id)) {
                UiCountdownSet(&obj->countdown, -COUNTDOWN_SECONDS);
                SetCountdownCaption(obj);
                FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            }
            break;
        }
        case FRAME_MSG_UPDATE:
            Elapsed(obj, *reinterpret_cast<const float*>(wparam));
            // Elapsed may have hidden the interface; if this frame did not survive that, the
            // message must not go on to FrameDefProc.
            if (!FrameIsValid(id))
                return 0;
            break;
        // Arms on a non-zero wparam and disarms on zero, as the check notifications do, but leaves
        // the check mark itself unchanged.
        case FRAME_MSG_EX + 1:
            if (wparam)
                Arm(obj);
            else
                Disarm(obj);
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlFadeOnHoverProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetOpacity(id, 0.7f);
            FrameRegisterMsg(id, FRAME_MSG_MOUSE_FOCUS_CHANGED);
            break;
        case FRAME_MSG_MOUSE_FOCUS_CHANGED: {
            const auto* rec = reinterpret_cast<const FrameId*>(wparam);
            if (!rec)
                break;
            auto within = [id](FrameId f) { return f && (f == id || FrameIsAncestor(id, f)); };
            // The record holds the new focus frame, then the previous one. Moving between two
            // children of the panel makes both tests true, so no fade starts; only crossing the
            // panel's border does.
            const bool now = within(rec[0]), before = within(rec[1]);
            if (now && !before)
                FrameFadeOpacity(id, 0.7f, 1.0f, 0.2f, 0);
            else if (before && !now)
                FrameFadeOpacity(id, 1.0f, 0.7f, 0.2f, 0);
            break;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}
