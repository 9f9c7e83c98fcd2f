/*
 * Runs a form that changes the account name, with two address edits, a password edit, a submit and
 * a cancel button. A change in an edit refreshes the submit button. A click on submit checks the
 * addresses, disables the form, puts up a progress child and starts the transaction. The answer
 * arrives later as a posted record and either goes to the parent, quietly re-enables the form, or
 * puts up an error message whose closing re-enables it. The form holds no state of its own: each
 * submit, also one repeated from the message, reads the edits afresh.
 */
#include "Client/Ui/Account/ActCtlChangeEmail.h"

#include <cstring>

#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActDlgLogin.h"
#include "Client/Ui/Account/ActPosted.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Dialog/DlgSmall.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/GmName.h"

namespace {

constexpr uint32_t CE_STR_TITLE     = 310;
constexpr uint32_t CE_STR_EMAIL_1   = 312;
constexpr uint32_t CE_STR_EMAIL_2   = 313;
constexpr uint32_t CE_STR_PASSWORD  = 172;
constexpr uint32_t CE_STR_SUBMIT    = 33;
constexpr uint32_t CE_STR_CANCEL    = 24;
constexpr uint32_t CE_STR_BAD_NAME  = 1276;
constexpr uint32_t CE_STR_DIFFERS   = 316;
constexpr uint32_t CE_STR_SAME      = 317;
constexpr uint32_t CE_PREF_HIDE     = 107;  // HideAccountName
constexpr uint32_t CE_TRANSACTIONS  = 2;    // the account name change
constexpr ColorArgb CE_LABEL_COLOUR = 0xFFFFEAB8;

void CeText(FrameId id, uint32_t code, uint32_t style, const char16_t* coded, const char16_t* form) {
    const FrameId text = FrameCreate(id, style, code, CtlTextProc, uintptr_t(coded), form);
    CtlTextSetColor(text, CE_LABEL_COLOUR);
}

FrameId CeEdit(FrameId id, uint32_t code, uint32_t style, uint32_t chars, const char16_t* form) {
    const FrameId edit = FrameCreate(id, style, code, UiCtlEditProc, 0, form);
    CtlEditSetMaxChars(edit, chars + 1);  // the edit counts its terminator
    return edit;
}

void CeCreate(FrameId id) {
    // Zeroed and one unit longer than the size passed on, so the name is terminated even if it
    // fills its 64 units.
    char16_t current[ACT_CHANGE_EMAIL_CHARS + 1] = {};
    GcApiGetAccountName(current, ACT_CHANGE_EMAIL_CHARS);
    FrameCreate(id, 0x40000, ACT_CHANGE_EMAIL_TXT_TITLE, CtlTextProc,
                uintptr_t(TextEncodeStringParams(CE_STR_TITLE, 7u, current, 0u)), u"TxtTitle");
    // The preference is read once, here; a form that is already open does not follow a later
    // change.
    const uint32_t masked = PrefGetFlag(CE_PREF_HIDE) ? uint32_t(CTL_EDIT_STYLE_PASSWORD) : 0u;
    CeEdit(id, ACT_CHANGE_EMAIL_EDIT_1, masked, ACT_CHANGE_EMAIL_CHARS, u"EditEmail1");
    CeEdit(id, ACT_CHANGE_EMAIL_EDIT_2, masked, ACT_CHANGE_EMAIL_CHARS, u"EditEmail2");
    CeEdit(id, ACT_CHANGE_EMAIL_EDIT_PASS, CTL_EDIT_STYLE_PASSWORD, ACT_CHANGE_EMAIL_PASS_CHARS, u"EditPass");
    CeText(id, ACT_CHANGE_EMAIL_TXT_1, 0, TextEncodeString(CE_STR_EMAIL_1), u"TxtEmail1");
    CeText(id, ACT_CHANGE_EMAIL_TXT_2, 0, TextEncodeString(CE_STR_EMAIL_2), u"TxtEmail2");
    CeText(id, ACT_CHANGE_EMAIL_TXT_PASS, 0, TextEncodeString(CE_STR_PASSWORD), u"TxtPass");
    const FrameId submit = FrameCreate(id, 0x444002, ACT_CHANGE_EMAIL_BTN_SUBMIT, UiCtlBtnProc,
                                       uintptr_t(TextEncodeString(CE_STR_SUBMIT)), u"BtnSubmit");
    // The edits start empty, so the button starts disabled. CeUpdateSubmit enables it once the
    // three edits hold text.
    FrameEnable(submit, 0);
    FrameCreate(id, 0x442000, ACT_CHANGE_EMAIL_BTN_CANCEL, UiCtlBtnProc, uintptr_t(TextEncodeString(CE_STR_CANCEL)),
                u"BtnCancel");
    FrameApplyForm(id, u"ActCtlChangeEmail");
}

// The size counts the terminator. The buffer is made an empty string first, so a read that writes
// nothing still leaves valid text.
void CeRead(FrameId id, uint32_t code, char16_t* out, uint32_t chars) {
    out[0] = 0;
    CtlEditGetText(FrameGetChild(id, code), chars, out);
}

// Tests only that the three edits are not empty; two different addresses still enable the button
// and are caught by CeSubmit.
void CeUpdateSubmit(FrameId id) {
    bool all = true;
    for (uint32_t code : {ACT_CHANGE_EMAIL_EDIT_1, ACT_CHANGE_EMAIL_EDIT_2, ACT_CHANGE_EMAIL_EDIT_PASS})
        all = all && CtlEditGetTextLength(FrameGetChild(id, code)) != 0;
    FrameEnable(FrameGetChild(id, ACT_CHANGE_EMAIL_BTN_SUBMIT), all);
}

// An earlier message goes first, because both would carry the same child code and FrameGetChild
// looks children up by that code.
void CeShow(FrameId id, const char16_t* coded) {
    if (const FrameId old = FrameGetChild(id, ACT_CHANGE_EMAIL_MESSAGE))
        FrameDestroy(old);
    UiErrorShowMessage(id, ACT_CHANGE_EMAIL_MESSAGE, coded, false, false);
}

// Every check runs before any transaction: a refused address sends nothing.
void CeSubmit(FrameId id) {
    char16_t first[ACT_CHANGE_EMAIL_CHARS + 1], second[ACT_CHANGE_EMAIL_CHARS + 1];
    char16_t password[ACT_CHANGE_EMAIL_PASS_CHARS + 1];
    char16_t current[ACT_CHANGE_EMAIL_CHARS + 1] = {};
    CeRead(id, ACT_CHANGE_EMAIL_EDIT_1, first, ACT_CHANGE_EMAIL_CHARS + 1);
    CeRead(id, ACT_CHANGE_EMAIL_EDIT_2, second, ACT_CHANGE_EMAIL_CHARS + 1);
    GcApiGetAccountName(current, ACT_CHANGE_EMAIL_CHARS);
    char16_t  checked[ACT_CHANGE_EMAIL_CHARS + 1];
    // Only the first address goes through the name rules. The second must equal it further down,
    // so it needs no test of its own.
    const int rule = GmNameValidateEmail(checked, first, ACT_CHANGE_EMAIL_CHARS + 1, NAME_EMAIL_FLAG_BACKSLASH);
    if (rule != NAME_RESULT_SUCCESS) {
        // The text of the broken rule is nested as a coded parameter inside the outer message.
        CeShow(id, TextEncodeStringParams(CE_STR_BAD_NAME, TEXT_PARAM_CODED1,
                                          TextEncodeString(ActDlgLoginRuleString(rule)), 0u));
        return;
    }
    // Tested before the two edits are compared: the current address in the first edit and another
    // in the second reports "same", not "differs".
    if (StrCmp(first, current) == 0) {
        CeShow(id, TextEncodeString(CE_STR_SAME));
        return;
    }
    if (StrCmp(first, second) != 0) {
        CeShow(id, TextEncodeString(CE_STR_DIFFERS));
        return;
    }
    // Read only after the address checks, so the early returns above never hold a copy of the
    // password.
    CeRead(id, ACT_CHANGE_EMAIL_EDIT_PASS, password, ACT_CHANGE_EMAIL_PASS_CHARS + 1);
    // Blocks a second submit while the transaction runs. CeOnResult or the closing of the message
    // enables the form again.
    FrameEnable(id, 0);
    FrameCreate(id, 0, ACT_CHANGE_EMAIL_PROGRESS, DlgNetCancelProc, 0, nullptr);
    // Registered before the request goes out, so the answer cannot come while the form is not
    // listening.
    FrameRegisterMsg(id, FRAME_MSG_POSTED);
    GcApiAccountChangeName(first, password);
    std::memset(password, 0, sizeof(password));
}

// Result 0 tells the parent, 1 re-enables the form without a message, and other values show an
// error. In that last case the form is not enabled here but when the message closes.
void CeOnResult(FrameId id, const FrameMsgPosted& posted) {
    ActTransactionAnswered(id, ACT_CHANGE_EMAIL_PROGRESS);
    // A local copy, so that the last unit of each name, index 63, can be forced to zero. A name
    // that fills its array is then still a terminated string.
    ActChangeEmailResult result = ActPostedBody<ActChangeEmailResult>(posted);
    result.oldName[ACT_CHANGE_EMAIL_CHARS - 1] = 0;
    result.newName[ACT_CHANGE_EMAIL_CHARS - 1] = 0;
    // The parent gets a pointer to this stack copy, so it must copy whatever it wants to keep
    // before it returns.
    if (result.result == 0)
        FrameNotifyParent(id, ACT_CHANGE_EMAIL_NOTIFY_CHANGED, reinterpret_cast<uintptr_t>(&result), 0);
    else if (result.result == 1)
        FrameEnable(id, 1);
    else
        UiErrorShowCode(id, ACT_CHANGE_EMAIL_MESSAGE, GC_RECORD_ACCOUNT_NAME, posted.data, posted.bytes);
}

}  // namespace

int32_t ActCtlChangeEmailProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CeCreate(id);
            break;
        case FRAME_MSG_DESTROY:
            // Done whether or not a submit ever registered the message.
            FrameUnregisterMsg(id, FRAME_MSG_POSTED);
            break;
        case FRAME_MSG_POSTED: {
            const auto& posted = *reinterpret_cast<const FrameMsgPosted*>(wparam);
            if (posted.code == GC_RECORD_ACCOUNT_NAME)
                CeOnResult(id, posted);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // The notification numbers depend on the child: 7 is a text change from an edit but a
            // close from the message.
            switch (n.childCode) {
                case ACT_CHANGE_EMAIL_EDIT_1:
                case ACT_CHANGE_EMAIL_EDIT_2:
                case ACT_CHANGE_EMAIL_EDIT_PASS:
                    if (n.notifyId == 7)
                        CeUpdateSubmit(id);
                    break;
                case ACT_CHANGE_EMAIL_BTN_SUBMIT:
                    if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                        CeSubmit(id);
                    break;
                case ACT_CHANGE_EMAIL_BTN_CANCEL:
                    if (n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                        FrameNotifyParent(id, ACT_CHANGE_EMAIL_NOTIFY_CANCEL, 0, 0);
                        // Leaves at once, so nothing here touches the form again if the parent
                        // destroys it in answer.
                        return 0;
                    }
                    break;
                case ACT_CHANGE_EMAIL_MESSAGE:
                    if (n.notifyId == 7) {
                        // The message closed: the password is typed again.
                        CtlEditSetText(FrameGetChild(id, ACT_CHANGE_EMAIL_EDIT_PASS), u"");
                        FrameDestroy(n.childId);
                        FrameEnable(id, 1);
                        FrameSetKeyFocus(FrameGetChild(id, ACT_CHANGE_EMAIL_EDIT_PASS));
                    } else if (n.notifyId == 8) {
                        // Tries again with what the edits hold now, and the address checks run
                        // again too.
                        CeSubmit(id);
                    }
                    break;
                case ACT_CHANGE_EMAIL_PROGRESS:
                    if (n.notifyId == 8) {
                        // The progress child is disabled so that cancel is not asked for twice. It
                        // is not removed here: the form keeps waiting for the posted answer, and
                        // CeOnResult does the clean-up.
                        FrameEnable(n.childId, 0);
                        GcApiCancelTransactions(CE_TRANSACTIONS);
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
