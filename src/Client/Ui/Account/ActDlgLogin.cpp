/*
 * Builds the login form, reads the credentials from its panel, sends them to the game client and
 * turns the posted replies into notifications to the parent frame. Messages enter through
 * ActDlgLoginProc: child notifications lead by LogInWithPanel and LogIn to ActDlgLoginStart, and
 * the answers come back as posted records through OnPosted to OnLoginReply. Posted records are
 * heard from ActDlgLoginStart until the login reply, and the presence of the progress child marks
 * a sign-in as running. ActDlgLoginStart and ActDlgLoginRememberAccount also serve the platform
 * login dialog.
 */
#include "Client/Ui/Account/ActDlgLogin.h"

#include <cstring>

#include "Base/Os/Install/Install.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Client/Friend/FriendApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActCtlLogin.h"
#include "Client/Ui/Account/ActPosted.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Dialog/DlgSmall.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Net/DiagLib/Diag.h"
#include "Net/GameLib/GmName.h"

// The row order matters: Create uses the row index as the list's item data, the panel is told the
// network by that index, and row 0 is the fallback of ActDlgLoginNetworkRow.
const ActLoginNetworkRow g_actLoginNetworks[ACT_LOGIN_NETWORK_ROWS] = {{47369, 7}, {47368, 5}, {47759, 6}};

namespace {

constexpr uint32_t PREF_EMAIL_ADDRESS      = 45;
constexpr uint32_t PREF_STRING_EMAIL       = 0;
constexpr uint32_t PREF_STRING_CHARACTER   = 2;
constexpr uint32_t PREF_LAST_LOGIN_METHOD  = 42;
constexpr int32_t  LOGIN_METHOD_EMAIL      = 1;

constexpr uint32_t STR_LOGIN         = 173;
constexpr uint32_t STR_CREATE        = 174;
constexpr uint32_t STR_FORGOT        = 177;
constexpr uint32_t STR_NETWORK       = 47364;
constexpr uint32_t STR_NET_DIAG      = 82770;
constexpr uint32_t STR_BAD_ACCOUNT   = 1276;
constexpr uint32_t STR_RULE_INCOMPLETE     = 100295;
constexpr uint32_t STR_RULE_INVALID_CHARS  = 100296;
constexpr uint32_t STR_RULE_NOT_TERMINATED = 100297;

constexpr uint32_t URL_FORGOT_PASSWORD = 11;
// The URL control's create parameter is a row of its table; row 13 links
// the help centre (URL 17). Looked up as a URL id, 13 matched no row and the
// link fell back to row 0, the account site's "Home page".
constexpr uint32_t URL_ROW_SUPPORT     = 13;
constexpr uint32_t LANGUAGE_CHS        = 7;
// The login errors that OnLoginReply treats apart: 1 gives the form back without a message, 8 logs
// out before its message, and 3039 is shown under another number.
constexpr uint32_t ERROR_CANCELLED     = 1;
constexpr uint32_t ERROR_LOGGED_OUT    = 8;
constexpr uint32_t ERROR_SHOWN_AS_247  = 3039;
constexpr uint32_t TRANSACTIONS_LOGIN  = 1;
constexpr uint32_t SECOND_FACTOR       = 205;
constexpr float    MESSAGE_SIZE        = 500.0f;
constexpr unsigned PATH_CHARS          = 260;  // the user data folder's length
constexpr uint32_t DROP_MSG_SELECT     = 96;  // the drop list's selection, without a notification
constexpr uint32_t LOGIN_LINK_MSG_COLOR     = 90;
constexpr uint32_t LOGIN_LINK_MSG_HIGHLIGHT = 92;
constexpr ColorArgb LOGIN_LINK_COLOR     = 0xFFFFEAB8;
constexpr ColorArgb LOGIN_LINK_HIGHLIGHT = 0xFFFFF5DF;

struct DlgData {
    // Set by a GC_RECORD_ACCOUNT_KIND record and handed on in ActLoginResult. The record has to
    // arrive before the successful login reply to be reported with it; otherwise the 0 from
    // creation goes out.
    uint32_t emailStatus = 0;
};

FrameId Panel(FrameId dlg) {
    return FrameGetChild(dlg, ACT_DLG_LOGIN_PANEL);
}

// There is no flag for a running sign-in. ActDlgLoginStart creates the progress child, and
// OnLoginReply or the second factor step destroys it, so after the handover to the code dialog
// this is false although the sign-in goes on.
bool LoginRunning(FrameId dlg) {
    return FrameGetChild(dlg, ACT_DLG_LOGIN_PROGRESS) != 0;
}

void EnableLoginButton(FrameId dlg) {
    // The panel answers through this pointer. Starting at 0 keeps the button disabled if nothing
    // writes an answer.
    int32_t complete = 0;
    FrameSendMsg(Panel(dlg), ACT_CTL_LOGIN_MSG_IS_COMPLETE, reinterpret_cast<uintptr_t>(&complete), 0);
    FrameEnable(FrameGetChild(dlg, ACT_DLG_LOGIN_BTN_LOGIN), complete != 0);
}

// Undoes what LogIn disabled. The button takes its state from the panel before the password is
// cleared; a later change of completeness reaches it through ACT_CTL_LOGIN_NOTIFY_COMPLETE.
void Reenable(FrameId dlg) {
    FrameEnable(dlg, 1);
    FrameEnable(Panel(dlg), 1);
    EnableLoginButton(dlg);
    FrameSendMsg(Panel(dlg), ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, 0, 0);
    FrameSendMsg(Panel(dlg), ACT_CTL_LOGIN_MSG_FOCUS, 0, 0);
}

// Sets the same row in the list and in the panel. The list's selection message raises no
// notification, so OnChildNotify would not pass the row on and the panel has to be told here.
void UpdateNetwork(FrameId dlg, uint32_t language) {
    const uint32_t row = ActDlgLoginNetworkRow(language, GcApiGetServerTerritory());
    const FrameId  drop = FrameGetChild(dlg, ACT_DLG_LOGIN_DRP_TERRITORY);
    FrameSendMsg(drop, DROP_MSG_SELECT, row, 0);
    FrameSendMsg(Panel(dlg), ACT_CTL_LOGIN_MSG_TERRITORY, row, 0);
    // A process without an installation (a test) has no installed territory.
    const int32_t installed = InstallIsInitialized() ? InstallGetTerritory() : -1;
    // With -1 the list shows only for LANGUAGE_CHS, because -1 is neither 5 nor 6.
    const bool    shown     = ActDlgLoginNetworkShown(installed, language);
    FrameShow(FrameGetChild(dlg, ACT_DLG_LOGIN_TXT_TERRITORY), shown);
    FrameShow(drop, shown);
}

// A link of the dialog's foot, placed by its name in the dialog's form (a
// link made without one stays where the frame system puts new frames, on
// top of the others).
FrameId TextButton(FrameId dlg, uint32_t code, uint32_t stringId, const char16_t name[]) {
    const FrameId   link = FrameCreate(dlg, 0, code, CtlTextBtnProc, uintptr_t(TextEncodeString(stringId)), name);
    // The messages carry the addresses of these locals, which end with the function, so the
    // pointers are good only during the two calls.
    const ColorArgb color = LOGIN_LINK_COLOR, highlight = LOGIN_LINK_HIGHLIGHT;
    FrameSendMsg(link, LOGIN_LINK_MSG_COLOR, reinterpret_cast<uintptr_t>(&color), 0);
    FrameSendMsg(link, LOGIN_LINK_MSG_HIGHLIGHT, reinterpret_cast<uintptr_t>(&highlight), 0);
    return link;
}

void Create(FrameId dlg) {
    const char16_t* email     = u"";
    const char16_t* character = u"";
    // Remembered values come first and start parameters replace them one by one. With a remembered
    // address and only PARAM_CHARACTER given, the address stays and the character comes from the
    // parameter. An empty parameter counts as not given.
    if (PrefGetFlag(PREF_EMAIL_ADDRESS)) {
        email     = PrefGetString(PREF_STRING_EMAIL);
        character = PrefGetString(PREF_STRING_CHARACTER);
    }
    if (ParamGetString(PARAM_EMAIL)[0])
        email = ParamGetString(PARAM_EMAIL);
    if (ParamGetString(PARAM_CHARACTER)[0])
        character = ParamGetString(PARAM_CHARACTER);
    ActCtlLoginCreate param{email, character};
    const FrameId panel = FrameCreate(dlg, 0, ACT_DLG_LOGIN_PANEL, ActCtlLoginHostProc,
                                      reinterpret_cast<uintptr_t>(&param), u"Login");
    FrameSetLayer(panel, -1);
    const FrameId login = FrameCreate(dlg, 0x444002, ACT_DLG_LOGIN_BTN_LOGIN, UiCtlBtnProc,
                                      uintptr_t(TextEncodeString(STR_LOGIN)), u"BtnLogin");
    FrameSetTextStyle(login, 1);
    const FrameId txt = FrameCreate(dlg, 0, ACT_DLG_LOGIN_TXT_TERRITORY, CtlTextProc,
                                    uintptr_t(TextEncodeString(STR_NETWORK)), u"TxtTerritory");
    FrameSetLayer(txt, 1);
    const FrameId drop = FrameCreate(dlg, 0, ACT_DLG_LOGIN_DRP_TERRITORY, UiCtlDropListProc, 0, u"DrpTerritory");
    FrameSetLayer(drop, 1);
    // The row index stored here as item data is what OnChildNotify reads back when the selection
    // changes.
    for (uint32_t row = 0; row < ACT_LOGIN_NETWORK_ROWS; ++row)
        CtlDropListAddItem(drop, TextEncodeString(g_actLoginNetworks[row].stringId), row);
    CtlDropListSetListHeight(drop, 100.0f);
    // Needs the panel, the label and the filled list, since it selects a row and shows or hides
    // the controls.
    UpdateNetwork(dlg, TextGetLanguage());
    TextButton(dlg, ACT_DLG_LOGIN_BTN_CREATE, STR_CREATE, u"BtnCreate");
    TextButton(dlg, ACT_DLG_LOGIN_BTN_FORGOT, STR_FORGOT, u"BtnForgot");
    TextButton(dlg, ACT_DLG_LOGIN_BTN_NET_DIAG, STR_NET_DIAG, u"BtnNetDiag");
    FrameCreate(dlg, 0, ACT_DLG_LOGIN_URL_SUPPORT, UiCtlUrlProc, URL_ROW_SUPPORT, u"UrlSupport");
    // Applied after the children are made, because the form places them by their names.
    FrameApplyForm(dlg, u"ActDlgLogin");
    FrameRegisterMsg(dlg, FRAME_MSG_SCREEN_METRICS);
    // Once, at the end of the first frame that draws the dialog.
    FrameRegisterMsg(dlg, FRAME_MSG_RENDER_END);
    EnableLoginButton(dlg);
}

// The result of ActDlgLoginStart is not needed here. When the account is refused, the form stays
// disabled behind the message box, and dismissing that box as ACT_DLG_LOGIN_MESSAGE leads to
// Reenable.
void LogIn(FrameId dlg, const char16_t account[], const char16_t password[]) {
    FrameEnable(dlg, 0);
    FrameEnable(Panel(dlg), 0);
    ActDlgLoginStart(dlg, ACT_DLG_LOGIN_MESSAGE, ACT_DLG_LOGIN_PROGRESS, account, password);
}

// A null password means the one typed in the panel; otherwise the given password is used with the
// panel's account.
void LogInWithPanel(FrameId dlg, const char16_t* password) {
    ActCredentials cred;
    FrameSendMsg(Panel(dlg), ACT_CTL_LOGIN_MSG_CREDENTIALS, reinterpret_cast<uintptr_t>(&cred), 0);
    if (password)
        StrCopy(cred.password, password, ACT_PASSWORD_CHARS);
    LogIn(dlg, cred.account, cred.password);
    // Wiped only after LogIn returns, because that call still reads the buffer. Whatever LogIn
    // starts must not keep a pointer into cred.
    ActWipe(cred.password, ACT_PASSWORD_CHARS);
}

void OnLoginReply(FrameId dlg, DlgData* obj, const GcLoginRecord& rec) {
    LogMilestone("login reply");
    // From here LoginRunning no longer holds the password back: a hide during one of the
    // notifications below clears it through FRAME_MSG_SHOW.
    if (const FrameId progress = FrameGetChild(dlg, ACT_DLG_LOGIN_PROGRESS))
        FrameDestroy(progress);
    FrameUnregisterMsg(dlg, FRAME_MSG_POSTED);
    if (rec.error)
        LogMsg(LOG_DEBUG, "OnAccountLogin err=%u", rec.error);
    switch (rec.error) {
        case 0: {
            ActDlgLoginRememberAccount(rec);
            // The result lives on the stack and points at the posted record, so the parent has to
            // take what it needs during the notification. Platform 0 marks an account login. The
            // form stays disabled until ACT_DLG_LOGIN_MSG_FOCUS gives it back.
            const ActLoginResult result{&rec, obj->emailStatus, 0};
            FrameNotifyParent(dlg, ACT_DLG_LOGIN_NOTIFY_DONE, reinterpret_cast<uintptr_t>(&result), 0);
            return;
        }
        case ERROR_CANCELLED:
            Reenable(dlg);
            return;
        case ERROR_SHOWN_AS_247: {
            // The record is const, so a copy carries the replaced code. This box is the child
            // ACT_DLG_LOGIN_ERROR, which OnChildNotify does not handle, so the form is given back
            // at once instead of on dismissal.
            GcLoginRecord shown = rec;
            shown.error         = 247;
            UiErrorShowCode(dlg, ACT_DLG_LOGIN_ERROR, GC_RECORD_LOGIN, &shown, sizeof(shown));
            Reenable(dlg);
            return;
        }
        case GC_ERROR_ACCOUNTS:
            // The portal account holds several game accounts: the screen asks
            // which one, and the sign-in goes on to its reply here.
            FrameRegisterMsg(dlg, FRAME_MSG_POSTED);
            FrameNotifyParent(dlg, ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT, 0, 0);
            return;
        case ERROR_LOGGED_OUT:
            GcApiLogout();
            [[fallthrough]];
        default:
            // Shown as ACT_DLG_LOGIN_MESSAGE, so the form stays disabled until the box is
            // dismissed.
            UiErrorShowCode(dlg, ACT_DLG_LOGIN_MESSAGE, GC_RECORD_LOGIN, &rec, sizeof(rec));
            return;
    }
}

void OnPosted(FrameId dlg, DlgData* obj, const FrameMsgPosted& posted) {
    switch (posted.code) {
        case GC_RECORD_LOGIN:
            OnLoginReply(dlg, obj, ActPostedBody<GcLoginRecord>(posted));
            break;
        case GC_RECORD_ACCOUNT_KIND:
            obj->emailStatus = ActPostedBody<uint32_t>(posted);
            break;
        case SECOND_FACTOR:
            // The parent may end this dialog while it handles the notification, so the id is
            // tested before it is used again.
            FrameNotifyParent(dlg, ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR, ActPostedBody<uint32_t>(posted), 0);
            // The code dialog takes the sign-in over with a cancel of its own.
            // The wait dialog, modal though hidden with this dialog, would
            // keep every key but the focused field's from it (Enter and
            // Escape on its buttons). Dropped after the notification, so
            // hiding this dialog keeps the password for the credential step.
            // Its end hands the focus back to what it took it from (none, or
            // the hidden password field): the code field, which took it, keeps it.
            if (FrameIsValid(dlg))
                if (const FrameId progress = FrameGetChild(dlg, ACT_DLG_LOGIN_PROGRESS)) {
                    // Read before the progress dialog goes, because its end moves the focus. If
                    // the focus was on a part of the progress dialog, that frame goes with it, and
                    // the checks keep the focus from being set on a dying frame.
                    const FrameId focus = FrameGetKeyFocus();
                    FrameDestroy(progress);
                    if (focus && FrameIsValid(focus) && !FrameIsDestroying(focus))
                        FrameSetKeyFocus(focus);
                }
            break;
        default:
            break;
    }
}

// Writes to the diagnostic's log name inside the user data folder. If the joined path cannot be
// built in 260 characters, no diagnostic runs, though the sounds have been stopped already.
void RunNetworkDiagnostic() {
    SoundStopAll(100);
    char16_t folder[PATH_CHARS];
    char16_t path[PATH_CHARS];
    InstallGetUserDataPath(folder, PATH_CHARS);
    if (PathCombine(path, folder, DiagGetLogName(), PATH_CHARS))
        DiagRun(path);
}

// Sorted by child first, because a notification number has meaning only together with its sender:
// 7 is acted on from the network list and 8 from the progress dialog.
void OnChildNotify(FrameId dlg, const FrameNotifyRecord& n) {
    switch (n.childCode) {
        case ACT_DLG_LOGIN_PANEL:
            if (n.notifyId == ACT_CTL_LOGIN_NOTIFY_COMPLETE)
                FrameEnable(FrameGetChild(dlg, ACT_DLG_LOGIN_BTN_LOGIN), n.wparam != 0);
            else if (n.notifyId == ACT_CTL_LOGIN_NOTIFY_LOGIN)
                LogInWithPanel(dlg, nullptr);
            break;
        case ACT_DLG_LOGIN_BTN_LOGIN:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                LogInWithPanel(dlg, nullptr);
            break;
        case ACT_DLG_LOGIN_BTN_CREATE:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                FrameNotifyParent(dlg, ACT_DLG_LOGIN_NOTIFY_CREATE, 0, 0);
            break;
        case ACT_DLG_LOGIN_DRP_TERRITORY:
            if (n.notifyId == 7)
                FrameSendMsg(Panel(dlg), ACT_CTL_LOGIN_MSG_TERRITORY,
                             CtlDropListGetItemData(n.childId, uint32_t(n.wparam)), 0);
            break;
        case ACT_DLG_LOGIN_BTN_FORGOT:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                UiLaunchUrl(URL_FORGOT_PASSWORD);
            break;
        case ACT_DLG_LOGIN_BTN_NET_DIAG:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                RunNetworkDiagnostic();
            break;
        case ACT_DLG_LOGIN_PROGRESS:
            if (n.notifyId == 8) {
                // This only asks for the cancel. The progress dialog stays, disabled against a
                // second request, until the login reply arrives and OnLoginReply removes it.
                GcApiCancelTransactions(TRANSACTIONS_LOGIN);
                FrameEnable(n.childId, 0);
            }
            break;
        case ACT_DLG_LOGIN_MESSAGE:
            if (n.notifyId == UI_ERROR_NOTIFY_DISMISSED) {
                // The box may already be closing when it reports its dismissal, so it is destroyed
                // only if it is still whole.
                if (FrameIsValid(n.childId) && !FrameIsDestroying(n.childId))
                    FrameDestroy(n.childId);
                Reenable(dlg);
            }
            break;
        default:
            break;
    }
}

}  // namespace

// The caller disables its own form first and has to give it back when the box errorChild is
// dismissed. On refusal nothing is registered or sent.
bool ActDlgLoginStart(FrameId dlg, uint32_t errorChild, uint32_t progressChild, const char16_t account[],
                      const char16_t password[]) {
    char16_t  checked[ACT_ACCOUNT_CHARS + 1];
    const int result = GmNameValidateEmail(checked, account, ACT_ACCOUNT_CHARS + 1, NAME_EMAIL_FLAG_BACKSLASH);
    if (result != NAME_RESULT_SUCCESS) {
        // The broken rule is nested as text inside the general message: an incomplete address puts
        // string 100295 into string 1276.
        const char16_t* text = TextEncodeStringParams(STR_BAD_ACCOUNT, TEXT_PARAM_CODED1,
                                                      TextEncodeString(ActDlgLoginRuleString(result)), 0u);
        if (const FrameId box = UiErrorShowMessage(dlg, errorChild, text, false, false))
            UiErrorSetMessageSize(box, {MESSAGE_SIZE, MESSAGE_SIZE});
        return false;
    }
    if (!FrameGetChild(dlg, progressChild))
        FrameCreate(dlg, 0, progressChild, DlgNetCancelProc, 0, nullptr);
    // Registered before the request goes out, so that no reply can be posted while the dialog is
    // not listening.
    FrameRegisterMsg(dlg, FRAME_MSG_POSTED);
    FriendClear();
    const char16_t* character = ParamGetString(PARAM_CHARACTER);
    // An empty character parameter is passed as null, not as an empty name.
    GcApiLogin(account, password, character[0] ? character : nullptr);
    return true;
}

void ActDlgLoginRememberAccount(const GcLoginRecord& rec) {
    // With the remember flag off an empty string is stored, which also erases an address kept by
    // an earlier login.
    PrefSetString(PREF_STRING_EMAIL, PrefGetFlag(PREF_EMAIL_ADDRESS) ? rec.accountName : u"");
    PrefSetString(PREF_STRING_CHARACTER, u"");
    // This value makes the platform login dialog open on the account form next time instead of
    // asking the platform for a ticket.
    PrefSetValue(PREF_LAST_LOGIN_METHOD, LOGIN_METHOD_EMAIL);
}

uint32_t ActDlgLoginNetworkRow(uint32_t language, int32_t serverTerritory) {
    // The language outranks the server: LANGUAGE_CHS with server territory 6 gives 5 and so row 1.
    // Other languages follow the server, so 6 gives row 2, and a value such as 3 becomes 7 and
    // gives row 0.
    int32_t territory = language == LANGUAGE_CHS ? 5 : serverTerritory;
    if (territory != 5 && territory != 6)
        territory = 7;
    for (uint32_t row = 0; row < ACT_LOGIN_NETWORK_ROWS; ++row) {
        if (g_actLoginNetworks[row].territory == uint32_t(territory))
            return row;
    }
    return 0;
}

// Installed territory 7 hides the list unless the language is LANGUAGE_CHS; 5 and 6 show it in any
// language.
bool ActDlgLoginNetworkShown(int32_t installedTerritory, uint32_t language) {
    return installedTerritory == 5 || installedTerritory == 6 || language == LANGUAGE_CHS;
}

uint32_t ActDlgLoginRuleString(int result) {
    switch (result) {
        case NAME_RESULT_SUCCESS: return 0;
        case NAME_RESULT_INCOMPLETE: return STR_RULE_INCOMPLETE;
        case NAME_RESULT_NOT_TERMINATED: return STR_RULE_NOT_TERMINATED;
        // Any other failure code is reported as invalid characters, so a new rule result needs its
        // own case to get its own text.
        default: return STR_RULE_INVALID_CHARS;
    }
}

// Frame messages go on to FrameDefProc after their handling, while the dialog's own messages end
// here with 0.
int32_t ActDlgLoginProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The instance data has to exist before messages that fetch it, such as posted
            // records, can be handled.
            CtlInstanceCreate<DlgData>(hdr);
            Create(id);
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<DlgData>(hdr);
            break;
        case FRAME_MSG_SHOW:
            // A hidden dialog drops its password, except while a sign-in runs.
            if (!wparam && !LoginRunning(id))
                FrameSendMsg(Panel(id), ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, 0, 0);
            break;
        case FRAME_MSG_SCREEN_METRICS:
            UpdateNetwork(id, TextGetLanguage());
            break;
        case FRAME_MSG_RENDER_END:
            // Frames drawn while the dialog is hidden leave the message registered, so the
            // milestone waits for the first visible one and is then logged once.
            if (FrameIsVisible(id)) {
                LogMilestone("login screen shown");
                FrameUnregisterMsg(id, FRAME_MSG_RENDER_END);
            }
            break;
        case FRAME_MSG_POSTED:
            OnPosted(id, CtlInstanceGet<DlgData>(hdr), *reinterpret_cast<const FrameMsgPosted*>(wparam));
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            OnChildNotify(id, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        case ACT_DLG_LOGIN_MSG_SUBMIT:
            LogInWithPanel(id, reinterpret_cast<const char16_t*>(wparam));
            return 0;
        case ACT_DLG_LOGIN_MSG_CLEAR:
            FrameSendMsg(Panel(id), ACT_CTL_LOGIN_MSG_CLEAR, 0, 0);
            return 0;
        case ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD:
            FrameSendMsg(Panel(id), ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, 0, 0);
            return 0;
        case ACT_DLG_LOGIN_MSG_CREDENTIALS:
            // The caller's ActCredentials pointer is passed through for the panel to fill, so the
            // caller owns that password copy and its wiping.
            FrameSendMsg(Panel(id), ACT_CTL_LOGIN_MSG_CREDENTIALS, wparam, 0);
            return 0;
        case ACT_DLG_LOGIN_MSG_FOCUS:
            // The screen comes back here after a sign-in went through (an
            // agreement declined, a step logged out): the fields the sign-in
            // disabled are given back, without the password it used.
            if (!LoginRunning(id))
                Reenable(id);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
