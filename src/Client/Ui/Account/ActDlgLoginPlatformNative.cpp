/*
 * Drives the platform login dialog as a state machine, and a second dialog that offers to link a
 * game account to the platform. SetState swaps one child frame per state; the choice, account and
 * name frames report only a first or second answer, and OnStateFrame reads that answer by the
 * current state. Ticket and login replies arrive as posted records, which are heard only between a
 * request and its reply, so each request has to register for them again. A login made through the
 * platform's tie may be held in DlgData until the user chooses to go on with it. The link dialog
 * keeps no instance data and reports 1 or 0 to its parent.
 */
#include "Client/Ui/Account/ActDlgLoginPlatformNative.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcPlatform.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActCtlLogin.h"
#include "Client/Ui/Account/ActDlgLogin.h"
#include "Client/Ui/Account/ActPosted.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Dialog/DlgSmall.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/Text.h"

namespace act_platform_native {

constexpr uint32_t PREF_STRING_EMAIL      = 0;
constexpr uint32_t PREF_STRING_CHARACTER  = 2;
constexpr uint32_t PREF_LAST_LOGIN_METHOD = 42;
constexpr uint32_t PREF_EMAIL_ADDRESS     = 45;
constexpr uint32_t PREF_SUPPRESS_UNLINKED = 96;
constexpr uint32_t PREF_PLATFORM_AUTO     = 104;
// The method of the last login, read by Create: 1 opens the account form, while 0 and 2 start with
// a platform ticket if the platform is active.
constexpr int32_t  METHOD_NONE            = 0;
constexpr int32_t  METHOD_EMAIL           = 1;
constexpr int32_t  METHOD_PLATFORM        = 2;

constexpr uint32_t STR_HEADER           = 79559;
constexpr uint32_t STR_LOGIN_EXISTING   = 79560;
constexpr uint32_t STR_DONT_LINK        = 79561;
constexpr uint32_t STR_NAME_HEADER      = 79562;
constexpr uint32_t STR_NAME_DESCRIPTION = 79563;
constexpr uint32_t STR_CREATE           = 79564;
constexpr uint32_t STR_LOGGING_IN       = 79566;
constexpr uint32_t STR_DONT_ASK         = 79558;
constexpr uint32_t STR_SUBMIT           = 31;
constexpr uint32_t STR_OK               = 32;
constexpr uint32_t STR_CANCEL_BUTTON    = 24;
constexpr uint32_t STR_CANCEL           = 345;
constexpr uint32_t STR_LOGIN            = 173;
constexpr uint32_t STR_FORGOT           = 177;

constexpr uint32_t PLATFORM_TEXT_WAITING          = 1;
constexpr uint32_t PLATFORM_TEXT_CREATE           = 2;
constexpr uint32_t PLATFORM_TEXT_CONFIRM          = 3;
constexpr uint32_t PLATFORM_TEXT_LINK             = 5;
constexpr uint32_t PLATFORM_TEXT_LINK_DESCRIPTION = 6;
constexpr uint32_t PLATFORM_TEXT_DONT_LINK        = 7;
constexpr uint32_t PLATFORM_TEXT_UNLINKED         = 8;
constexpr uint32_t PLATFORM_TEXT_CONTINUE         = 9;

constexpr uint32_t  URL_FORGOT_PASSWORD = 11;
constexpr uint32_t  URL_ROW_SUPPORT     = 13;
constexpr uint32_t  SECOND_FACTOR       = 205;
constexpr uint32_t  ERROR_CANCELLED     = 1;
constexpr uint32_t  ERROR_LOGGED_OUT    = 8;
constexpr uint32_t  ERROR_NOT_TIED      = 11;
constexpr uint32_t  ERROR_SHOWN_AS_247  = 3039;
constexpr uint32_t  TRANSACTIONS_LOGIN  = 1;
// The modes of GcApiLoginSteam used here: 0 goes with a null name, 1 with the display name for the
// new account.
constexpr uint32_t  MODE_EXISTING_TIE   = 0;
constexpr uint32_t  MODE_CREATE_TIED    = 1;
constexpr uint32_t  NAME_MIN_CHARS      = 3;
constexpr uint32_t  NAME_MAX_CHARS      = 27;
// The notification by which the message boxes here report the confirming answer. Other answers
// have no case, so the dialog below stays as it was.
constexpr uint32_t  ANSWER_BUTTON_5     = 11;
constexpr ColorArgb LINK_COLOR          = 0xFFFFEAB8;
constexpr ColorArgb LINK_HIGHLIGHT      = 0xFFFFF5DF;

const char16_t* PlatformText(uint32_t kind) {
    // Two steps: the platform layer turns the kind into a string id, and that id is encoded as
    // text.
    return TextEncodeString(GcPlatformGetText(kind));
}

// The platform's icon as an image list of one 32 x 32 image, made once for
// each class that shows it.
HFrameImageList IconList() {
    // Kind 0 is a file id rather than a string id, so it goes through FileIdToName and not through
    // PlatformText. The caller owns the returned list and has to destroy it.
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(GcPlatformGetText(0), name);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 7, 0, {32, 32}, {32, 32}, name, 1);
}

// A button that, once asked (message 96), shows the platform's icon left of its text.
constexpr uint32_t PLATFORM_BTN_MSG_ICON = 96;
// One list shared by the buttons of this class, held from class init to class term and null
// outside that time.
HFrameImageList    s_buttonIcons         = nullptr;

// Builds on the normal button: class creation names UiCtlBtnProc as the base procedure and adds
// style bits to those already set, and only the icon message is handled here.
int32_t PlatformButtonProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto* params      = reinterpret_cast<FrameClassCreateParams*>(wparam);
            *params->baseProc = UiCtlBtnProc;
            *params->style |= 0x640000;
            break;
        }
        case FRAME_MSG_CLASS_INIT:
            s_buttonIcons = IconList();
            break;
        case FRAME_MSG_CLASS_TERM:
            FrameImageListDestroy(s_buttonIcons);
            s_buttonIcons = nullptr;
            break;
        case PLATFORM_BTN_MSG_ICON:
            // Sent after creation, so the class list already exists. Buttons that are not sent the
            // message stay without an icon, as the existing-account button does.
            CtlBtnSetImage(hdr->frameId, s_buttonIcons, 0);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The main flag picks text style 1, which the Login, Submit and Link buttons use.
FrameId Button(FrameId parent, uint32_t style, uint32_t code, const char16_t coded[], const char16_t name[],
               bool main) {
    const FrameId b = FrameCreate(parent, style, code, UiCtlBtnProc, uintptr_t(coded), name);
    if (main)
        FrameSetTextStyle(b, 1);
    return b;
}

// ---- the choice between an existing game account and the platform's
// ----------------

struct ChooseData {
    // Follows the box while it is open and reaches the preference only when the warning is
    // confirmed.
    bool dontAsk = false;  // the unlinked warning's check box
};

// The record changes just the platform button's label: continue when a platform login is being
// held, create when there is none. What the click then does is decided in OnStateFrame from the
// same flag.
void ChooseCreate(FrameId id, bool haveRecord) {
    FrameCreate(id, 0, ACT_PLATFORM_CHOOSE_BTN_EXISTING, PlatformButtonProc,
                uintptr_t(TextEncodeString(STR_LOGIN_EXISTING)), u"BtnLoginExisting");
    const FrameId platform =
        FrameCreate(id, 0, ACT_PLATFORM_CHOOSE_BTN_PLATFORM, PlatformButtonProc,
                    uintptr_t(PlatformText(haveRecord ? PLATFORM_TEXT_CONTINUE : PLATFORM_TEXT_CREATE)),
                    u"BtnCreatePlatform");
    FrameSendMsg(platform, PLATFORM_BTN_MSG_ICON, 0, 0);
    FrameApplyForm(id, u"ActDlgLoginPlatformNative-ChooseLoginType");
}

// Reports the existing account as the first answer and the platform as the second, with a
// confirmation in between where one is needed.
void ChooseOnChild(FrameId id, ChooseData* obj, const FrameNotifyRecord& n) {
    switch (n.childCode) {
        case ACT_PLATFORM_CHOOSE_BTN_EXISTING:
            if (n.notifyId != CTL_BTN_NOTIFY_CLICK)
                break;
            // The warning about staying unlinked is skipped when the platform requires a link or
            // when the user has asked not to see it again.
            if (GcPlatformIsAccountLinkRequired() || PrefGetFlag(PREF_SUPPRESS_UNLINKED)) {
                FrameNotifyParent(id, ACT_PLATFORM_NOTIFY_FIRST, 0, 0);
            } else {
                // Reset for each new box, so a tick made in a box that was then cancelled does not
                // count for the next one.
                obj->dontAsk      = false;
                const FrameId box = UiDlgMsgCreate(id, ACT_PLATFORM_CHOOSE_CONFIRM_UNLINKED, 0x8b030,
                                                   PlatformText(PLATFORM_TEXT_UNLINKED), STR_OK, STR_CANCEL_BUTTON);
                DlgMsgSetCheckText(box, TextEncodeString(STR_DONT_ASK));
            }
            break;
        case ACT_PLATFORM_CHOOSE_BTN_PLATFORM:
            if (n.notifyId != CTL_BTN_NOTIFY_CLICK)
                break;
            // The reverse of the other button: here it is the required link that brings up a
            // confirmation, and without it the answer goes straight to the parent.
            if (GcPlatformIsAccountLinkRequired())
                UiDlgMsgCreate(id, ACT_PLATFORM_CHOOSE_CONFIRM_CREATE, 0x89030, PlatformText(PLATFORM_TEXT_CONFIRM),
                               STR_CREATE, STR_CANCEL_BUTTON);
            else
                FrameNotifyParent(id, ACT_PLATFORM_NOTIFY_SECOND, 0, 0);
            break;
        case ACT_PLATFORM_CHOOSE_CONFIRM_CREATE:
            if (n.notifyId == ANSWER_BUTTON_5)
                FrameNotifyParent(id, ACT_PLATFORM_NOTIFY_SECOND, 0, 0);
            break;
        case ACT_PLATFORM_CHOOSE_CONFIRM_UNLINKED:
            // The check box reports its state before any answer, so it is only noted here.
            // Cancelling the warning leaves the preference as it was.
            if (n.notifyId == 9) {
                obj->dontAsk = n.wparam != 0;
            } else if (n.notifyId == ANSWER_BUTTON_5) {
                if (obj->dontAsk)
                    PrefSetFlag(PREF_SUPPRESS_UNLINKED, 1);
                FrameNotifyParent(id, ACT_PLATFORM_NOTIFY_FIRST, 0, 0);
            }
            break;
        default:
            break;
    }
}

int32_t ChooseProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CtlInstanceCreate<ChooseData>(hdr);
            // SetState passes 1 or 0 as the create parameter, according to whether a login record
            // is held.
            ChooseCreate(hdr->frameId, CtlCreateParam(wparam) != 0);
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<ChooseData>(hdr);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            ChooseOnChild(hdr->frameId, CtlInstanceGet<ChooseData>(hdr),
                          *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        case ACT_PLATFORM_MSG_ENABLE:
            FrameEnable(hdr->frameId, uint32_t(wparam));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- an existing game account: account and password
// ---------------------------

FrameId ExistingPanel(FrameId id) {
    return FrameGetChild(id, ACT_PLATFORM_EXISTING_PANEL);
}

// Asks the panel through an out pointer; the starting 0 means not complete if nothing is written.
bool ExistingComplete(FrameId id) {
    int32_t complete = 0;
    FrameSendMsg(ExistingPanel(id), ACT_CTL_LOGIN_MSG_IS_COMPLETE, reinterpret_cast<uintptr_t>(&complete), 0);
    return complete != 0;
}

void ExistingCreate(FrameId id) {
    // Only the remembered values fill this form. Start parameters do not replace them here, unlike
    // in the plain login dialog, and without the remember flag both fields start empty.
    const bool        remembered = PrefGetFlag(PREF_EMAIL_ADDRESS) != 0;
    ActCtlLoginCreate param{remembered ? PrefGetString(PREF_STRING_EMAIL) : u"",
                            remembered ? PrefGetString(PREF_STRING_CHARACTER) : u""};
    FrameCreate(id, 0, ACT_PLATFORM_EXISTING_PANEL, ActCtlLoginHostProc, reinterpret_cast<uintptr_t>(&param), u"Login");
    Button(id, 0x440000, ACT_PLATFORM_EXISTING_BTN_CANCEL, TextEncodeString(STR_CANCEL), u"ButtonCancel", false);
    Button(id, 0x444002, ACT_PLATFORM_EXISTING_BTN_LOGIN, TextEncodeString(STR_LOGIN), u"ButtonLogin", true);
    const FrameId   forgot = FrameCreate(id, 0, ACT_PLATFORM_EXISTING_BTN_FORGOT, CtlTextBtnProc,
                                         uintptr_t(TextEncodeString(STR_FORGOT)), u"ButtonForgot");
    const ColorArgb color = LINK_COLOR, highlight = LINK_HIGHLIGHT;
    // Messages 90 and 92 set the link's normal and highlighted colours, as in the plain login
    // dialog. They point at locals, so the addresses hold only during the calls.
    FrameSendMsg(forgot, 90, reinterpret_cast<uintptr_t>(&color), 0);
    FrameSendMsg(forgot, 92, reinterpret_cast<uintptr_t>(&highlight), 0);
    FrameCreate(id, 0, ACT_PLATFORM_EXISTING_URL, UiCtlUrlProc, URL_ROW_SUPPORT, u"UrlSupport");
    FrameApplyForm(id, u"ActDlgLoginPlatformNative-LoginExisting");
    // Asked once by hand, so that the button is right before the panel sends its first
    // completeness notification.
    FrameEnable(FrameGetChild(id, ACT_PLATFORM_EXISTING_BTN_LOGIN), ExistingComplete(id));
}

// Used to lock the form during a sign-in and to give it back afterwards. Cancel follows the flag
// alone, but Login also needs complete fields: enabling with an empty password field leaves Login
// off and the focus where it was.
void ExistingEnable(FrameId id, bool enabled) {
    FrameEnable(id, enabled);
    FrameEnable(ExistingPanel(id), enabled);
    FrameEnable(FrameGetChild(id, ACT_PLATFORM_EXISTING_BTN_CANCEL), enabled);
    const bool complete = enabled && ExistingComplete(id);
    FrameEnable(FrameGetChild(id, ACT_PLATFORM_EXISTING_BTN_LOGIN), complete);
    if (complete)
        FrameSendMsg(ExistingPanel(id), ACT_CTL_LOGIN_MSG_FOCUS, 0, 0);
}

// The parent gets a pointer to this local copy and has to use it during the notification, since
// the password is wiped right after. OnStateFrame does so by starting the login before it returns.
void ExistingLogIn(FrameId id) {
    ActCredentials cred;
    FrameSendMsg(ExistingPanel(id), ACT_CTL_LOGIN_MSG_CREDENTIALS, reinterpret_cast<uintptr_t>(&cred), 0);
    FrameNotifyParent(id, ACT_PLATFORM_NOTIFY_SECOND, reinterpret_cast<uintptr_t>(&cred), 0);
    ActWipe(cred.password, ACT_PASSWORD_CHARS);
}

void ExistingOnChild(FrameId id, const FrameNotifyRecord& n) {
    switch (n.childCode) {
        case ACT_PLATFORM_EXISTING_PANEL:
            if (n.notifyId == ACT_CTL_LOGIN_NOTIFY_COMPLETE)
                FrameEnable(FrameGetChild(id, ACT_PLATFORM_EXISTING_BTN_LOGIN), n.wparam != 0);
            break;
        case ACT_PLATFORM_EXISTING_BTN_CANCEL:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                FrameNotifyParent(id, ACT_PLATFORM_NOTIFY_FIRST, 0, 0);
            break;
        case ACT_PLATFORM_EXISTING_BTN_LOGIN:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                ExistingLogIn(id);
            break;
        case ACT_PLATFORM_EXISTING_BTN_FORGOT:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                UiLaunchUrl(URL_FORGOT_PASSWORD);
            break;
        default:
            break;
    }
}

int32_t ExistingProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ExistingCreate(hdr->frameId);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            ExistingOnChild(hdr->frameId, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        case ACT_PLATFORM_MSG_ENABLE:
            ExistingEnable(hdr->frameId, wparam != 0);
            return 0;
        case ACT_PLATFORM_MSG_CREDENTIALS:
            // Passed down so that the panel writes straight into the caller's structure.
            FrameSendMsg(ExistingPanel(hdr->frameId), ACT_CTL_LOGIN_MSG_CREDENTIALS, wparam, 0);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- the display name of a new game account tied to the platform
// ---------------

void NameRead(FrameId id, char16_t name[ACT_PLATFORM_NAME_CHARS + 1]) {
    // The extra element is for the terminator; the edit field is limited to the same
    // ACT_PLATFORM_NAME_CHARS.
    CtlEditGetText(FrameGetChild(id, ACT_PLATFORM_NAME_EDIT), ACT_PLATFORM_NAME_CHARS + 1, name);
}

// Reads the field anew on each call instead of keeping the name, so the button depends on the
// current text and on the caller's flag together.
void NameEnableSubmit(FrameId id, bool enabled) {
    char16_t name[ACT_PLATFORM_NAME_CHARS + 1];
    NameRead(id, name);
    FrameEnable(FrameGetChild(id, ACT_PLATFORM_NAME_BTN_SUBMIT), enabled && ActPlatformNameIsValid(name));
}

void NameCreate(FrameId id) {
    const FrameId header = FrameCreate(id, 0, ACT_PLATFORM_NAME_HEADER, CtlTextProc,
                                       uintptr_t(TextEncodeString(STR_NAME_HEADER)), u"Header");
    FrameSetTextStyle(header, 8);
    const FrameId edit = FrameCreate(id, 0x122000, ACT_PLATFORM_NAME_EDIT, UiCtlEditProc, 0, u"NameEdit");
    CtlEditSetMaxChars(edit, ACT_PLATFORM_NAME_CHARS);
    FrameCreate(id, 0, ACT_PLATFORM_NAME_DESCRIPTION, CtlTextProc, uintptr_t(TextEncodeString(STR_NAME_DESCRIPTION)),
                u"Description");
    Button(id, 0x440000, ACT_PLATFORM_NAME_BTN_CANCEL, TextEncodeString(STR_CANCEL), u"ButtonCancel", false);
    Button(id, 0x444002, ACT_PLATFORM_NAME_BTN_SUBMIT, TextEncodeString(STR_SUBMIT), u"ButtonSubmit", true);
    FrameApplyForm(id, u"ActDlgLoginPlatformNative-DisplayName");
    // An empty name has length 0, below the minimum of 3, so Submit starts disabled.
    NameEnableSubmit(id, true);
    FrameSetKeyFocus(edit);
}

void NameOnChild(FrameId id, const FrameNotifyRecord& n) {
    switch (n.childCode) {
        case ACT_PLATFORM_NAME_EDIT:
            if (n.notifyId == 7)
                NameEnableSubmit(id, FrameIsEnabled(id));
            break;
        case ACT_PLATFORM_NAME_BTN_CANCEL:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                FrameNotifyParent(id, ACT_PLATFORM_NOTIFY_FIRST, 0, 0);
            break;
        case ACT_PLATFORM_NAME_BTN_SUBMIT:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                char16_t name[ACT_PLATFORM_NAME_CHARS + 1];
                NameRead(id, name);
                // Checked again at the click, so the name is valid whatever state the button was
                // in. It lives on this stack, and the parent may use the pointer only during the
                // notification.
                if (ActPlatformNameIsValid(name))
                    FrameNotifyParent(id, ACT_PLATFORM_NOTIFY_SECOND, reinterpret_cast<uintptr_t>(name), 0);
            }
            break;
        default:
            break;
    }
}

int32_t NameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            NameCreate(hdr->frameId);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            NameOnChild(hdr->frameId, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        case ACT_PLATFORM_MSG_ENABLE:
            FrameEnable(hdr->frameId, uint32_t(wparam));
            // The edit field and both buttons are switched one by one, and Submit comes back only
            // if the name still passes.
            FrameEnable(FrameGetChild(hdr->frameId, ACT_PLATFORM_NAME_EDIT), uint32_t(wparam));
            FrameEnable(FrameGetChild(hdr->frameId, ACT_PLATFORM_NAME_BTN_CANCEL), uint32_t(wparam));
            NameEnableSubmit(hdr->frameId, wparam != 0);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- the dialog
// ---------------------------------------------------------------------

struct DlgData {
    // Changed only by SetState, and it decides how answers, errors and a cancel are read.
    int32_t       state         = ACT_PLATFORM_STATE_EXISTING;
    uint32_t      emailStatus   = 0;
    // Set just before a platform login is requested, and cleared by a failed reply or by leaving a
    // held login for an existing account. It decides which login method is remembered and the
    // platform value in ActLoginResult.
    bool          platformLogin = false;
    // True only while a platform login has succeeded and waits for the user's choice; record has
    // meaning only then.
    bool          haveRecord    = false;
    // A copy, because the login is finished later, from a button click, when the posted record is
    // no longer at hand.
    GcLoginRecord record{};
};

FrameId StateFrame(FrameId dlg) {
    return FrameGetChild(dlg, ACT_PLATFORM_STATE);
}

// Needed before each platform request, since DropProgress stops the listening after each reply. An
// account login registers through ActDlgLoginStart instead.
void Listen(FrameId dlg) {
    FrameRegisterMsg(dlg, FRAME_MSG_POSTED);
}

// Ends a request: stops the posted records and removes the progress dialog if there is one. The
// platform login and the name step run without one, so its absence is normal.
void DropProgress(FrameId dlg) {
    FrameUnregisterMsg(dlg, FRAME_MSG_POSTED);
    if (const FrameId progress = FrameGetChild(dlg, ACT_PLATFORM_PROGRESS))
        FrameDestroy(progress);
}

void ShowProgress(FrameId dlg) {
    // Creates the dialog only if the child is missing, so no second one is stacked under the same
    // code.
    if (!FrameGetChild(dlg, ACT_PLATFORM_PROGRESS))
        FrameCreate(dlg, 0, ACT_PLATFORM_PROGRESS, DlgNetCancelProc, 0, nullptr);
}

void CloseError(FrameId box) {
    if (FrameIsValid(box) && !FrameIsDestroying(box))
        FrameDestroy(box);
}

void Done(FrameId dlg, DlgData* obj, const GcLoginRecord& rec) {
    // The structure and the record it points at are lent for the notification only. A null
    // platform flag gives 0, an active one gives 1.
    const ActLoginResult result{&rec, obj->emailStatus, obj->platformLogin ? 1u : 0u};
    FrameNotifyParent(dlg, ACT_DLG_LOGIN_NOTIFY_DONE, reinterpret_cast<uintptr_t>(&result), 0);
}

// The single way to change state. Called from OnStateFrame it destroys the very frame that sent
// the notification, so a caller must not use that frame's id afterwards.
void SetState(FrameId dlg, DlgData* obj, int32_t state) {
    ASSERT(state == ACT_PLATFORM_STATE_TICKET
           || (state >= ACT_PLATFORM_STATE_SAVED && state <= ACT_PLATFORM_STATE_EXISTING)
           || state == ACT_PLATFORM_STATE_NAME);
    obj->state = state;
    // The states share one child code and one form name, so the old frame has to go before the new
    // one is made; StateFrame then finds the new one.
    if (const FrameId old = StateFrame(dlg))
        FrameDestroy(old);
    FrameShow(FrameGetChild(dlg, ACT_PLATFORM_HEADER), state != ACT_PLATFORM_STATE_EXISTING);
    switch (state) {
        case ACT_PLATFORM_STATE_TICKET:
        case ACT_PLATFORM_STATE_PLATFORM:
            FrameCreate(dlg, 0, ACT_PLATFORM_STATE, CtlTextProc, uintptr_t(PlatformText(PLATFORM_TEXT_WAITING)),
                        u"StateContainer");
            break;
        case ACT_PLATFORM_STATE_SAVED:
            FrameCreate(dlg, 0, ACT_PLATFORM_STATE, CtlTextProc, uintptr_t(TextEncodeString(STR_LOGGING_IN)),
                        u"StateContainer");
            break;
        case ACT_PLATFORM_STATE_CHOOSE:
            // The flag is read at creation, so haveRecord has to be set or cleared before the
            // choice state is entered.
            FrameCreate(dlg, 0, ACT_PLATFORM_STATE, ChooseProc, obj->haveRecord ? 1 : 0, u"StateContainer");
            break;
        case ACT_PLATFORM_STATE_EXISTING:
            FrameCreate(dlg, 0, ACT_PLATFORM_STATE, ExistingProc, 0, u"StateContainer");
            break;
        case ACT_PLATFORM_STATE_NAME:
            FrameCreate(dlg, 0, ACT_PLATFORM_STATE, NameProc, 0, u"StateContainer");
            break;
        default:
            LogMsg(LOG_ERROR, "No valid case for switch variable 'state' (%d)", state);
            return;
    }
    // The form is applied again on each change, to place the new state frame by its name.
    FrameApplyForm(dlg, u"ActDlgLoginPlatformNative");
    switch (state) {
        case ACT_PLATFORM_STATE_TICKET:
            // Listening starts before the request, so that a quick reply is not lost. Only the
            // ticket and platform states start a request by themselves; the others wait for the
            // user.
            ShowProgress(dlg);
            Listen(dlg);
            GcPlatformRequestTicket();
            break;
        case ACT_PLATFORM_STATE_PLATFORM:
            Listen(dlg);
            // Set before the request, so that its reply is remembered as a platform login and not
            // as an account login.
            obj->platformLogin = true;
            GcApiLoginSteam(MODE_EXISTING_TIE, nullptr);
            break;
        default:
            break;
    }
}

void Create(FrameId dlg, DlgData* obj) {
    const FrameId header =
        FrameCreate(dlg, 0x4000, ACT_PLATFORM_HEADER, CtlTextProc, uintptr_t(TextEncodeString(STR_HEADER)), u"Header");
    FrameSetTextStyle(header, 8);
    // The saved-credential state is entered only by an automatic login that
    // nothing in this program requests.
    const bool platform = GcPlatformIsActive() && PrefGetValue(PREF_LAST_LOGIN_METHOD) != METHOD_EMAIL;
    SetState(dlg, obj, platform ? ACT_PLATFORM_STATE_TICKET : ACT_PLATFORM_STATE_EXISTING);
}

void OnTicket(FrameId dlg, DlgData* obj, const FrameMsgPosted& posted) {
    // A ticket may still arrive after a cancel has moved on to the account form and a login there
    // listens again. Acting on it would throw the user out of that form.
    if (obj->state != ACT_PLATFORM_STATE_TICKET)
        return;
    // Has to come before SetState, because the platform state registers for posted records again
    // and a later drop would undo that.
    DropProgress(dlg);
    const uint32_t error = ActPostedBody<uint32_t>(posted);
    if (error) {
        // The box is a child of the dialog and not of the state frame, so it outlives the change
        // of state below. Its dismissal then finds the account state and just enables the form.
        UiErrorShowCode(dlg, ACT_PLATFORM_ERROR, GC_RECORD_STEAM_TICKET, posted.data, posted.bytes);
        SetState(dlg, obj, ACT_PLATFORM_STATE_EXISTING);
    } else {
        SetState(dlg, obj, ACT_PLATFORM_STATE_PLATFORM);
    }
}

// Handles replies to account and platform logins alike, telling them apart by the state and the
// platformLogin flag.
void OnLoginReply(FrameId dlg, DlgData* obj, const GcLoginRecord& rec) {
    DropProgress(dlg);
    obj->haveRecord = false;
    if (rec.error) {
        // Cleared on failure, so that a following account login is not remembered as a platform
        // one.
        obj->platformLogin = false;
        LogMsg(LOG_DEBUG, "PlatformNative OnAccountLogin err=%u", rec.error);
        if (rec.error == ERROR_CANCELLED) {
            // A cancel needs no message; the state frame, locked when the login was sent, is given
            // back with its entries.
            FrameSendMsg(StateFrame(dlg), ACT_PLATFORM_MSG_ENABLE, 1, 0);
            return;
        }
        // The platform account has no game account yet. This is an expected answer in the platform
        // state, so it leads to the choice, which offers to create one since no record is held. In
        // another state the same code is shown as an error.
        if (obj->state == ACT_PLATFORM_STATE_PLATFORM && rec.error == ERROR_NOT_TIED) {
            SetState(dlg, obj, ACT_PLATFORM_STATE_CHOOSE);
            return;
        }
        if (rec.error == ERROR_LOGGED_OUT)
            GcApiLogout();
        // A copy is shown, so that the code can be replaced without touching the posted record.
        GcLoginRecord shown = rec;
        if (rec.error == ERROR_SHOWN_AS_247)
            shown.error = 247;
        // The state frame stays locked until the box closes; OnErrorBox then decides where to go.
        UiErrorShowCode(dlg, ACT_PLATFORM_ERROR, GC_RECORD_LOGIN, &shown, sizeof(shown));
        return;
    }
    // The choice is shown until the user has once gone on with the platform, which sets this flag;
    // later starts then pass straight through. A login from the name step is in another state and
    // so is not asked about either.
    if (obj->state == ACT_PLATFORM_STATE_PLATFORM && !PrefGetFlag(PREF_PLATFORM_AUTO)) {
        // Signed in through the platform's tie: the choice offers to go on with it.
        obj->record     = rec;
        obj->haveRecord = true;
        SetState(dlg, obj, ACT_PLATFORM_STATE_CHOOSE);
        return;
    }
    if (obj->platformLogin) {
        PrefSetValue(PREF_LAST_LOGIN_METHOD, METHOD_PLATFORM);
        PrefSetFlag(PREF_PLATFORM_AUTO, 1);
    } else {
        // Also sets the last login method to the account, so the next start opens the account
        // form.
        ActDlgLoginRememberAccount(rec);
    }
    Done(dlg, obj, rec);
}

void OnPosted(FrameId dlg, DlgData* obj, const FrameMsgPosted& posted) {
    switch (posted.code) {
        case GC_RECORD_STEAM_TICKET:
            OnTicket(dlg, obj, posted);
            break;
        case GC_RECORD_LOGIN:
            OnLoginReply(dlg, obj, ActPostedBody<GcLoginRecord>(posted));
            break;
        case GC_RECORD_ACCOUNT_KIND:
            // Kept beside the login record, because a held login is reported only after the user's
            // choice and still needs this value then.
            obj->emailStatus = ActPostedBody<uint32_t>(posted);
            break;
        case SECOND_FACTOR:
            FrameNotifyParent(dlg, ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR, ActPostedBody<uint32_t>(posted), 0);
            break;
        default:
            break;
    }
}

// The same two answers have a different meaning in each state, so the state has to be the one
// whose frame sent them.
void OnStateFrame(FrameId dlg, DlgData* obj, const FrameNotifyRecord& n) {
    const bool first = n.notifyId == ACT_PLATFORM_NOTIFY_FIRST, second = n.notifyId == ACT_PLATFORM_NOTIFY_SECOND;
    switch (obj->state) {
        case ACT_PLATFORM_STATE_CHOOSE:
            if (first) {
                if (obj->haveRecord) {
                    // The platform login has already succeeded, so it is ended before another
                    // account can sign in. Clearing platformLogin makes the next success count as
                    // an account login.
                    GcApiLogout();
                    obj->haveRecord    = false;
                    obj->platformLogin = false;
                }
                SetState(dlg, obj, ACT_PLATFORM_STATE_EXISTING);
            } else if (second) {
                if (obj->haveRecord) {
                    PrefSetValue(PREF_LAST_LOGIN_METHOD, METHOD_PLATFORM);
                    PrefSetFlag(PREF_PLATFORM_AUTO, 1);
                    // No new request is needed; the stored record completes the login that was
                    // held.
                    Done(dlg, obj, obj->record);
                } else {
                    // Without a record there is no game account to go on with, so a display name
                    // for a new one is asked first.
                    SetState(dlg, obj, ACT_PLATFORM_STATE_NAME);
                }
            }
            break;
        case ACT_PLATFORM_STATE_EXISTING:
            if (first) {
                // Overwrites a remembered account login, so that the next start tries the platform
                // again too.
                PrefSetValue(PREF_LAST_LOGIN_METHOD, METHOD_NONE);
                SetState(dlg, obj, ACT_PLATFORM_STATE_TICKET);
            } else if (second) {
                const auto* cred = reinterpret_cast<const ActCredentials*>(n.wparam);
                // Locked before the start. If the account is refused at once, the message box is
                // ACT_PLATFORM_ERROR, and its dismissal gives the form back just as after a failed
                // reply.
                FrameSendMsg(n.childId, ACT_PLATFORM_MSG_ENABLE, 0, 0);
                ActDlgLoginStart(dlg, ACT_PLATFORM_ERROR, ACT_PLATFORM_PROGRESS, cred->account, cred->password);
            }
            break;
        case ACT_PLATFORM_STATE_NAME:
            if (first) {
                // The name step is entered only without a held record, so the choice comes back
                // with its create label.
                SetState(dlg, obj, ACT_PLATFORM_STATE_CHOOSE);
            } else if (second) {
                FrameSendMsg(n.childId, ACT_PLATFORM_MSG_ENABLE, 0, 0);
                // Same order as in SetState: listen, mark as a platform login, then request. The
                // name pointer belongs to the name frame's click handler and is good only during
                // this call.
                Listen(dlg);
                obj->platformLogin = true;
                GcApiLoginSteam(MODE_CREATE_TIED, reinterpret_cast<const char16_t*>(n.wparam));
            }
            break;
        default:
            break;
    }
}

// What follows an error depends on the state behind the box: a failed platform login falls back to
// the choice, while the account and name forms are kept and only enabled again, so what was typed
// is not lost.
void OnErrorBox(FrameId dlg, DlgData* obj, const FrameNotifyRecord& n) {
    if (n.notifyId != UI_ERROR_NOTIFY_DISMISSED && n.notifyId != UI_ERROR_NOTIFY_ACCEPTED)
        return;
    // The id comes from the notification, and the box may already be closing, which CloseError
    // checks.
    CloseError(n.childId);
    switch (obj->state) {
        case ACT_PLATFORM_STATE_TICKET:
        case ACT_PLATFORM_STATE_SAVED:
            SetState(dlg, obj, ACT_PLATFORM_STATE_EXISTING);
            break;
        case ACT_PLATFORM_STATE_PLATFORM:
            SetState(dlg, obj, ACT_PLATFORM_STATE_CHOOSE);
            break;
        case ACT_PLATFORM_STATE_EXISTING:
        case ACT_PLATFORM_STATE_NAME:
            FrameSendMsg(StateFrame(dlg), ACT_PLATFORM_MSG_ENABLE, 1, 0);
            break;
        default:
            break;
    }
}

void OnProgress(FrameId dlg, DlgData* obj, const FrameNotifyRecord& n) {
    if (n.notifyId != 8)
        return;
    // A ticket request is given up here at once, without waiting for a reply, and the account form
    // takes over.
    if (obj->state == ACT_PLATFORM_STATE_TICKET) {
        GcPlatformCancelTicket();
        DropProgress(dlg);
        SetState(dlg, obj, ACT_PLATFORM_STATE_EXISTING);
    } else if (obj->state == ACT_PLATFORM_STATE_EXISTING) {
        // An account login is only asked to stop. The progress dialog stays, disabled, until the
        // reply comes to OnLoginReply, which removes it and unlocks the form.
        GcApiCancelTransactions(TRANSACTIONS_LOGIN);
        FrameEnable(n.childId, 0);
    }
}

void OnChildNotify(FrameId dlg, DlgData* obj, const FrameNotifyRecord& n) {
    switch (n.childCode) {
        case ACT_PLATFORM_STATE:
            OnStateFrame(dlg, obj, n);
            break;
        case ACT_PLATFORM_ERROR:
            OnErrorBox(dlg, obj, n);
            break;
        case ACT_PLATFORM_PROGRESS:
            OnProgress(dlg, obj, n);
            break;
        default:
            break;
    }
}

}  // namespace act_platform_native

bool ActPlatformNameIsValid(const char16_t name[]) {
    // Judges the length alone, with both limits included: 2 characters fail, 3 and 27 pass, 28
    // fail.
    const uint32_t length = StrLen(name);
    return length >= act_platform_native::NAME_MIN_CHARS && length <= act_platform_native::NAME_MAX_CHARS;
}

int32_t ActDlgLoginPlatformNativeProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The data is created first, because Create enters the first state right away and
            // SetState writes to it.
            act_platform_native::Create(id, CtlInstanceCreate<act_platform_native::DlgData>(hdr));
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<act_platform_native::DlgData>(hdr);
            break;
        case FRAME_MSG_POSTED:
            act_platform_native::OnPosted(id, CtlInstanceGet<act_platform_native::DlgData>(hdr),
                                          *reinterpret_cast<const FrameMsgPosted*>(wparam));
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            act_platform_native::OnChildNotify(id, CtlInstanceGet<act_platform_native::DlgData>(hdr),
                                               *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        case ACT_PLATFORM_MSG_CREDENTIALS:
            // Only the account state has a credentials panel. In other states the caller's
            // structure is left untouched, and the result is 0 either way, so it does not tell
            // whether the structure was filled.
            if (CtlInstanceGet<act_platform_native::DlgData>(hdr)->state == ACT_PLATFORM_STATE_EXISTING)
                FrameSendMsg(act_platform_native::StateFrame(id), ACT_PLATFORM_MSG_CREDENTIALS, wparam, 0);
            return 0;
        case ACT_PLATFORM_MSG_GET_STATE:
            return CtlInstanceGet<act_platform_native::DlgData>(hdr)->state;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- the link dialog
// ------------------------------------------------------------------

namespace act_platform_native {

// Separate from the button's list, so that each class destroys its own icons without affecting the
// other.
HFrameImageList s_linkIcons = nullptr;

void LinkCreate(FrameId id) {
    const FrameId header = FrameCreate(id, 0x4000, ACT_PLATFORM_LINK_HEADER, CtlTextProc,
                                       uintptr_t(PlatformText(PLATFORM_TEXT_LINK)), u"Header");
    FrameSetTextStyle(header, 8);
    const FrameId icon = FrameCreate(id, 0x300, ACT_PLATFORM_LINK_ICON, CtlImageListProc, 0, u"PlatformIcon");
    // The list is made at class init and is therefore ready when a dialog of this class is
    // created.
    CtlImageListSetImage(icon, s_linkIcons, 0);
    FrameCreate(id, 0x42000, ACT_PLATFORM_LINK_DESCRIPTION, CtlTextProc,
                uintptr_t(PlatformText(PLATFORM_TEXT_LINK_DESCRIPTION)), u"Description");
    Button(id, 0x444000, ACT_PLATFORM_LINK_BTN_LINK, PlatformText(PLATFORM_TEXT_LINK), u"ButtonLink", true);
    Button(id, 0x440000, ACT_PLATFORM_LINK_BTN_DONT_LINK, TextEncodeString(STR_DONT_LINK), u"ButtonDoNotLink", false);
    FrameApplyForm(id, u"ActDlgPlatformAccountLink");
}

// The dialog's only report to its parent: notification 7, with 1 for linked and 0 for declined or
// failed.
void LinkDone(FrameId id, uint32_t linked) {
    FrameNotifyParent(id, 7, linked, 0);
}

void LinkOnChild(FrameId id, const FrameNotifyRecord& n) {
    switch (n.childCode) {
        case ACT_PLATFORM_LINK_BTN_LINK:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                // Both buttons are locked before the request, so it cannot be sent twice or
                // declined while it runs. They are not enabled again, because either outcome ends
                // in LinkDone.
                FrameEnable(FrameGetChild(id, ACT_PLATFORM_LINK_BTN_LINK), 0);
                FrameEnable(FrameGetChild(id, ACT_PLATFORM_LINK_BTN_DONT_LINK), 0);
                FrameRegisterMsg(id, FRAME_MSG_POSTED);
                GcApiSteamLinkRequest();
            }
            break;
        case ACT_PLATFORM_LINK_BTN_DONT_LINK:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                // Declining is confirmed first. Only the confirming answer ends the dialog with 0;
                // cancelling returns to the open buttons.
                UiDlgMsgCreate(id, ACT_PLATFORM_LINK_CONFIRM, 0x89030, PlatformText(PLATFORM_TEXT_DONT_LINK),
                               STR_DONT_LINK, STR_CANCEL_BUTTON);
            }
            break;
        case ACT_PLATFORM_LINK_CONFIRM:
            if (n.notifyId == ANSWER_BUTTON_5)
                LinkDone(id, 0);
            break;
        case ACT_PLATFORM_LINK_ERROR:
            if (n.notifyId == UI_ERROR_NOTIFY_DISMISSED || n.notifyId == UI_ERROR_NOTIFY_ACCEPTED) {
                CloseError(n.childId);
                // A failed link is not tried again from here: closing its message ends the dialog
                // as not linked.
                LinkDone(id, 0);
            }
            break;
        default:
            break;
    }
}

void LinkOnPosted(FrameId id, const FrameMsgPosted& posted) {
    // Other records are passed over while the dialog keeps listening, so only the link's own reply
    // ends the wait.
    if (posted.code != GC_RECORD_STEAM_LINK)
        return;
    FrameUnregisterMsg(id, FRAME_MSG_POSTED);
    // The record's first value is an error code: 0 reports the link as made, anything else shows
    // the error, and the report waits until that box is closed.
    if (ActPostedBody<uint32_t>(posted))
        UiErrorShowCode(id, ACT_PLATFORM_LINK_ERROR, GC_RECORD_STEAM_LINK, posted.data, posted.bytes);
    else
        LinkDone(id, 1);
}

}  // namespace act_platform_native

int32_t ActDlgPlatformAccountLinkProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            // Loaded once for the class and not for each dialog, then released when the class
            // ends.
            act_platform_native::s_linkIcons = act_platform_native::IconList();
            break;
        case FRAME_MSG_CLASS_TERM:
            FrameImageListDestroy(act_platform_native::s_linkIcons);
            act_platform_native::s_linkIcons = nullptr;
            break;
        case FRAME_MSG_CREATE:
            act_platform_native::LinkCreate(hdr->frameId);
            break;
        case FRAME_MSG_POSTED:
            act_platform_native::LinkOnPosted(hdr->frameId, *reinterpret_cast<const FrameMsgPosted*>(wparam));
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            act_platform_native::LinkOnChild(hdr->frameId, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
