/*
 * Runs the question shown after a login whose e-mail status is 2 or 3. ActDlgValidationErrorProc
 * builds the children from the login result and turns three of the choices into notifications to
 * the parent. Resending is handled here instead: ValResend disables the dialog and starts the
 * request, the reply comes back as a posted message, and ValOnResult either notifies the parent,
 * enables the dialog or opens an error box whose retry leads back to ValResend. No state object is
 * kept; progress and error live as child frames.
 */
#include "Client/Ui/Account/ActDlgValidationError.h"

#include "Base/Rtl/Assert.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActDlgLogin.h"
#include "Client/Ui/Account/ActPosted.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Dialog/DlgSmall.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t VAL_STR_ACCOUNT   = 334;
constexpr uint32_t VAL_STR_CHANGE    = 335;
constexpr uint32_t VAL_STR_RESEND    = 336;
constexpr uint32_t VAL_STR_GO_ON     = 337;
constexpr uint32_t VAL_STR_LOG_OUT   = 24;
constexpr uint32_t VAL_PREF_HIDE     = 107;  // HideAccountName
constexpr uint32_t VAL_TRANSACTIONS  = 4;    // the account transactions
constexpr ColorArgb VAL_TEXT         = 0xFFF0F0F0;
constexpr ColorArgb VAL_HIGHLIGHT    = 0xFFFFF5DF;

// The result is read only while the dialog is being created, and no pointer to it is stored for
// later messages.
void ValCreate(FrameId id, const ActLoginResult& result) {
    ASSERTMSG(result.emailStatus == ACT_MAIL_VALIDATION_REJECTED || result.emailStatus == ACT_MAIL_VALIDATION_RETURNED,
              "emailStatus == NET_MAIL_VALIDATION_REJECTED || emailStatus == NET_MAIL_VALIDATION_RETURNED");
    // With the preference set, the name gives way to a fixed eight stars, so its length does not
    // show either.
    const char16_t* name = PrefGetFlag(VAL_PREF_HIDE) ? u"********" : result.record->accountName;
    FrameCreate(id, 0x20300, ACT_VALIDATION_TXT_ACCOUNT, CtlTextProc,
                uintptr_t(TextEncodeStringParams(VAL_STR_ACCOUNT, 7u, name, 0u)), nullptr);
    const uint32_t strings[] = {VAL_STR_CHANGE, VAL_STR_RESEND, VAL_STR_GO_ON};
    // Relies on the three text codes running in the order of strings: i = 1 gives child 2, the
    // resend text, and VAL_STR_RESEND. Reordering one without the other would put the wrong words
    // on a choice.
    for (uint32_t i = 0; i < 3; ++i) {
        const FrameId text = FrameCreate(id, 0, ACT_VALIDATION_TXT_CHANGE + i, CtlTextMlProc, 0, nullptr);
        CtlTextMlSetTextColor(text, VAL_TEXT);
        // The text colour goes by value but this one by address, so it must not be a local of this
        // function; the namespace constant outlives every dialog.
        CtlTextMlSetHighlightColor(text, reinterpret_cast<uintptr_t>(&VAL_HIGHLIGHT));
        CtlTextMlSetText(text, TextEncodeString(strings[i]));
    }
    FrameCreate(id, 0x442300, ACT_VALIDATION_BTN_LOG_OUT, UiCtlBtnProc, uintptr_t(TextEncodeString(VAL_STR_LOG_OUT)),
                nullptr);
}

// Reached from the resend text and from the error box's retry. Disabling comes first, so no other
// choice can be made while the request runs.
void ValResend(FrameId id) {
    FrameEnable(id, 0);
    // A progress frame left from an earlier try is used again, so the child code is not given to
    // two frames.
    if (!FrameGetChild(id, ACT_VALIDATION_PROGRESS))
        FrameCreate(id, 0, ACT_VALIDATION_PROGRESS, DlgNetCancelProc, 0, nullptr);
    // Listening starts before the request goes out, so the reply cannot arrive unheard.
    FrameRegisterMsg(id, FRAME_MSG_POSTED);
    GcApiAccountResendEmail();
}

// Code 0 hands over to the parent and leaves the dialog disabled; code 1 enables it again without
// a message. Another code, such as 5, opens the error box with the reply's data, and the dialog
// stays disabled until that box answers.
void ValOnResult(FrameId id, const FrameMsgPosted& posted) {
    ActTransactionAnswered(id, ACT_VALIDATION_PROGRESS);
    const uint32_t code = ActPostedBody<uint32_t>(posted);
    if (code == 0)
        FrameNotifyParent(id, ACT_VALIDATION_NOTIFY_SENT, 0, 0);
    else if (code == 1)
        FrameEnable(id, 1);
    else
        UiErrorShowCode(id, ACT_VALIDATION_ERROR, GC_RECORD_RESEND_EMAIL, posted.data, posted.bytes);
}

// Stacked from the top with a font height between, the button below them on
// the right.
void ValLayout(FrameId id, float width, float height) {
    const float f = FrameGetFontHeight(id);
    // y counts up from the bottom edge, so it starts at the full height and falls. With height
    // 300, font height 12 and texts 20 high, the first text sits at 280 and the next at 248; after
    // four texts y is 172, and a button 24 high lands at 148.
    float       y = height;
    for (uint32_t code = ACT_VALIDATION_TXT_ACCOUNT; code <= ACT_VALIDATION_TXT_GO_ON; ++code) {
        const FrameId   child = FrameGetChild(id, code);
        const FrameSize s     = FrameMeasure(child, {width, 0});
        y -= s.height;
        FrameSetAnchoredRect(child, {0, y}, {width, s.height}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        y -= f;
    }
    const FrameId   button = FrameGetChild(id, ACT_VALIDATION_BTN_LOG_OUT);
    const FrameSize b      = FrameMeasure(button, {width, 0});
    FrameSetAnchoredRect(button, {width - b.width, y - b.height}, b, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

}  // namespace

int32_t ActDlgValidationErrorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* result = reinterpret_cast<const ActLoginResult*>(CtlCreateParam(wparam));
            ASSERTMSG(result && result->record, "msg.createParam");
            ValCreate(id, *result);
            break;
        }
        case FRAME_MSG_DESTROY:
            FrameUnregisterMsg(id, FRAME_MSG_POSTED);
            break;
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            ValLayout(id, a.contentWidth, a.contentHeight);
            break;
        }
        case FRAME_MSG_POSTED: {
            const auto& posted = *reinterpret_cast<const FrameMsgPosted*>(wparam);
            // Posted messages carrying other record codes are left to FrameDefProc.
            if (posted.code == GC_RECORD_RESEND_EMAIL)
                ValOnResult(id, posted);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            switch (n.childCode) {
                case ACT_VALIDATION_TXT_CHANGE:
                    if (n.notifyId == 7 || n.notifyId == 8) {
                        FrameNotifyParent(id, ACT_VALIDATION_NOTIFY_CHANGE, 0, 0);
                        // Returns without FrameDefProc, so nothing here uses the frame after the
                        // parent has acted on the choice.
                        return 0;
                    }
                    break;
                case ACT_VALIDATION_TXT_RESEND:
                    if (n.notifyId == 8)
                        ValResend(id);
                    break;
                case ACT_VALIDATION_TXT_GO_ON:
                    if (n.notifyId == 8) {
                        FrameNotifyParent(id, ACT_VALIDATION_NOTIFY_GO_ON, 0, 0);
                        return 0;
                    }
                    break;
                case ACT_VALIDATION_BTN_LOG_OUT:
                    if (n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                        FrameNotifyParent(id, ACT_VALIDATION_NOTIFY_LOG_OUT, 0, 0);
                        return 0;
                    }
                    break;
                case ACT_VALIDATION_ERROR:
                    // The error box's retry sends again; closing it gives the dialog back.
                    if (n.notifyId == 8)
                        ValResend(id);
                    else if (n.notifyId == 7)
                        FrameEnable(id, 1);
                    break;
                case ACT_VALIDATION_PROGRESS:
                    if (n.notifyId == 8) {
                        // Only the progress frame is disabled here, which keeps the cancel from
                        // being sent twice. The dialog is not enabled at this point; that is left
                        // to ValOnResult.
                        FrameEnable(n.childId, 0);
                        GcApiCancelTransactions(VAL_TRANSACTIONS);
                    }
                    break;
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
