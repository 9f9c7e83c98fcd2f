/*
 * Signs the current account in again through a small dialog built around the shared login panel.
 * The panel's completeness notices switch the login button; a click reads the credentials,
 * disables the dialog and starts the login. The answer arrives later as a posted login record,
 * which ends in a notice to the parent, a re-enabled dialog, or an error box whose closing
 * re-enables it. No state is kept beside the frames themselves, so the steps find their children
 * by code.
 */
#include "Client/Ui/Account/ActDlgAuth.h"

#include "Base/Rtl/Log.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActCtlLogin.h"
#include "Client/Ui/Account/ActPosted.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Dialog/DlgSmall.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t AU_STR_TITLE        = 343;
constexpr uint32_t AU_STR_LOGIN        = 344;
constexpr uint32_t AU_STR_CANCEL       = 345;
constexpr uint32_t AU_PREF_CHARACTER   = 2;  // SecurityCharacterName
// Length without the terminator; the buffer in AuCreate adds one, making 21.
constexpr uint32_t AU_CHARACTER_CHARS  = 20;
constexpr uint32_t AU_TRANSACTIONS     = 1;
// Both values hold ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT (0x1000) and ACT_CTL_LOGIN_STYLE_NO_REMEMBER
// (0x4000); the one for a player's own name adds 0x2000.
constexpr uint32_t AU_STYLE_PLAYER     = 0x7000;
constexpr uint32_t AU_STYLE_STORED     = 0x5000;
constexpr uint32_t AU_ERROR_CANCELLED  = 1;
constexpr uint32_t AU_ERROR_LOGGED_OUT = 8;
constexpr uint32_t AU_ERROR_NO_ACCOUNT = 11;
// Answered with code 3039 but shown as 247, in an error child of its own.
constexpr uint32_t AU_ERROR_AS_247     = 3039;

FrameId AuPanel(FrameId dlg) {
    return FrameGetChild(dlg, ACT_DLG_AUTH_LOGIN);
}

// Asks the panel instead of reading the fields here. The flag starts at 0, so the button stays
// disabled if the panel writes nothing.
void AuEnableLogin(FrameId dlg) {
    int32_t complete = 0;
    FrameSendMsg(AuPanel(dlg), ACT_CTL_LOGIN_MSG_IS_COMPLETE, reinterpret_cast<uintptr_t>(&complete), 0);
    FrameEnable(FrameGetChild(dlg, ACT_DLG_AUTH_BTN_LOGIN), complete != 0);
}

void AuCreate(FrameId dlg) {
    FrameCreate(dlg, 0, ACT_DLG_AUTH_TXT_TITLE, CtlTextProc, uintptr_t(TextEncodeString(AU_STR_TITLE)),
                u"TxtTitle");
    char16_t account[ACT_ACCOUNT_CHARS] = {};
    GcApiGetAccountName(account, ACT_ACCOUNT_CHARS);
    // The character name: the player's own when there is one, else the stored one.
    char16_t        character[AU_CHARACTER_CHARS + 1] = {};
    const char16_t* acctName = CharCliPlayerGetAcctName(MissionCliGetPlayerId());
    if (acctName && acctName[0])
        ChatCopyNameBase(character, acctName, AU_CHARACTER_CHARS + 1);
    // Tested on the copied name, not on the source pointer, so a missing name, an empty one and
    // one whose copy came out empty all fall back to the stored preference.
    const bool            fromPlayer = character[0] != 0;
    const ActCtlLoginCreate param{account, fromPlayer ? character : PrefGetString(AU_PREF_CHARACTER)};
    FrameCreate(dlg, fromPlayer ? AU_STYLE_PLAYER : AU_STYLE_STORED, ACT_DLG_AUTH_LOGIN, ActCtlLoginHostProc,
                reinterpret_cast<uintptr_t>(&param), u"CtlLogin");
    FrameCreate(dlg, 0x444002, ACT_DLG_AUTH_BTN_LOGIN, UiCtlBtnProc, uintptr_t(TextEncodeString(AU_STR_LOGIN)),
                u"BtnLogin");
    FrameCreate(dlg, 0x442000, ACT_DLG_AUTH_BTN_CANCEL, UiCtlBtnProc, uintptr_t(TextEncodeString(AU_STR_CANCEL)),
                u"BtnCancel");
    // Sets the button's first state. It has to follow the button's creation, because a
    // completeness notice raised while the panel was being built would have found no button to
    // switch.
    AuEnableLogin(dlg);
    FrameApplyForm(dlg, u"ActDlgAuth");
}

void AuLogIn(FrameId dlg) {
    ActCredentials cred;
    FrameSendMsg(AuPanel(dlg), ACT_CTL_LOGIN_MSG_CREDENTIALS, reinterpret_cast<uintptr_t>(&cred), 0);
    FrameCreate(dlg, 0, ACT_DLG_AUTH_PROGRESS, DlgNetCancelProc, 0, nullptr);
    // Registered before GcApiLogin starts the request, so the posted answer has a receiver.
    FrameRegisterMsg(dlg, FRAME_MSG_POSTED);
    FrameEnable(dlg, 0);
    GcApiLogin(cred.account, cred.password, nullptr);
    // The login call is given pointers into this stack record, so the wipe may only come after it
    // returns.
    ActWipe(cred.password, ACT_PASSWORD_CHARS);
}

void AuOnReply(FrameId dlg, const FrameMsgPosted& posted) {
    ActTransactionAnswered(dlg, ACT_DLG_AUTH_PROGRESS);
    // A local copy, which lets the 3039 case rewrite the code before the record goes to the error
    // box.
    GcLoginRecord rec = ActPostedBody<GcLoginRecord>(posted);
    switch (rec.error) {
        case 0:
            FrameNotifyParent(dlg, ACT_DLG_AUTH_NOTIFY_DONE, 0, 0);
            return;
        case AU_ERROR_CANCELLED:
            // A cancelled attempt needs no message. The other failures leave the dialog disabled
            // until their error box is closed.
            FrameEnable(dlg, 1);
            return;
        case AU_ERROR_NO_ACCOUNT:
            UiErrorShowCode(dlg, ACT_DLG_AUTH_ERROR_11, GC_RECORD_LOGIN, &rec, sizeof(rec));
            return;
        case AU_ERROR_AS_247:
            rec.error = 247;
            UiErrorShowCode(dlg, ACT_DLG_AUTH_ERROR_247, GC_RECORD_LOGIN, &rec, sizeof(rec));
            return;
        case AU_ERROR_LOGGED_OUT:
            // Logs out first, then reports the error like any unlisted code.
            GcApiLogout();
            [[fallthrough]];
        default:
            LogMsg(LOG_DEBUG, "Re-authentication refused: error %u", rec.error);
            UiErrorShowCode(dlg, ACT_DLG_AUTH_ERROR, GC_RECORD_LOGIN, &rec, sizeof(rec));
            return;
    }
}

void AuOnNotify(FrameId dlg, const FrameNotifyRecord& n) {
    switch (n.childCode) {
        case ACT_DLG_AUTH_LOGIN:
            if (n.notifyId == ACT_CTL_LOGIN_NOTIFY_COMPLETE)
                AuEnableLogin(dlg);
            break;
        case ACT_DLG_AUTH_BTN_LOGIN:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                AuLogIn(dlg);
            break;
        case ACT_DLG_AUTH_BTN_CANCEL:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                FrameNotifyParent(dlg, ACT_DLG_AUTH_NOTIFY_CANCEL, 0, 0);
            break;
        case ACT_DLG_AUTH_PROGRESS:
            if (n.notifyId == 8) {
                GcApiCancelTransactions(AU_TRANSACTIONS);
                // Stops a second cancel request. The dialog itself stays disabled, since it is the
                // posted answer that ends the attempt in AuOnReply.
                FrameEnable(n.childId, 0);
            }
            break;
        case ACT_DLG_AUTH_ERROR_11:
        case ACT_DLG_AUTH_ERROR_247:
        case ACT_DLG_AUTH_ERROR:
            if (n.notifyId == 7) {
                FrameDestroy(n.childId);
                // Undoes the disabling done in AuLogIn, before the panel is asked to take focus.
                // Error 11 uses the general focus message, the other two boxes the one for the
                // account field.
                FrameEnable(dlg, 1);
                FrameSendMsg(AuPanel(dlg),
                             n.childCode == ACT_DLG_AUTH_ERROR_11 ? ACT_CTL_LOGIN_MSG_FOCUS
                                                                  : ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT,
                             0, 0);
            }
            break;
        default:
            break;
    }
}

}  // namespace

int32_t ActDlgAuthProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto* params = reinterpret_cast<FrameClassCreateParams*>(wparam);
            *params->style |= 0x30;
            break;
        }
        case FRAME_MSG_CREATE:
            AuCreate(id);
            break;
        case FRAME_MSG_DESTROY:
            // Pairs with the registration in AuLogIn, not with anything done at creation.
            FrameUnregisterMsg(id, FRAME_MSG_POSTED);
            break;
        case FRAME_MSG_POSTED: {
            const auto& posted = *reinterpret_cast<const FrameMsgPosted*>(wparam);
            if (posted.code == GC_RECORD_LOGIN)
                AuOnReply(id, posted);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            AuOnNotify(id, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
