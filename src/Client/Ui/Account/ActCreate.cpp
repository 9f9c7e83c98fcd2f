/*
 * Runs a two-page wizard that creates an account: a choice page, then a form that takes the e-mail
 * and the password twice each. ActCreateProc keeps one CreateObj per dialog and passes child
 * notifications to CrOnNotify, which moves the page state and has CrUpdate show it. The form
 * checks itself after each edit and reports one verdict upward; on submit the wizard reads the
 * fields back by message. The children stay disabled from then until CrOnResult gets the posted
 * answer: a cancel unlocks them at once, an error after its message is closed, and success ends in
 * leaving the wizard.
 */
#include "Client/Ui/Account/ActCreate.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Ui/Account/ActPosted.h"
#include "Client/Ui/Account/ActWizard.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Dialog/DlgSmall.h"
#include "Client/Ui/Store/UiCtlBtnNav.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiInterfaceState.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/GmAccount.h"
#include "Net/GameLib/GmName.h"

namespace {

constexpr uint32_t CR_STR_CREATE_BTN   = 447;
constexpr uint32_t CR_STR_TITLE_CHOICE = 78;
constexpr uint32_t CR_STR_TITLE_EMAIL  = 76;
constexpr uint32_t CR_STR_HEADER       = 160;
constexpr uint32_t CR_STR_NEW_ACCOUNT  = 162;
constexpr uint32_t CR_STR_CREATED      = 298;
constexpr uint32_t CR_STR_CANCEL       = 24;
constexpr uint32_t CR_NEXT_MARK        = 7;  // "every field is valid": a next step that is no state
constexpr uint32_t CR_TRANSACTIONS     = 0;
constexpr uint32_t CR_FORM_ALL_VALID   = 7;
constexpr uint32_t CR_FORM_NOT_VALID   = 8;
constexpr uint32_t CR_TEXT_CLICKED     = 5;
constexpr uint32_t CR_EDIT_CHANGED     = 7;

// One per wizard frame, created in FRAME_MSG_CREATE and destroyed in FRAME_MSG_DESTROY. It starts
// on the choice page with no next step chosen by the player.
struct CreateObj {
    FrameId          frame     = 0;
    bool             createNew = false;
    uint32_t         territory = 0;
    UiInterfaceState state{ACT_CREATE_STATES, ACT_CREATE_STATE_CHOICE};
};

constexpr uint32_t CR_ALL    = 0xFFFFFFFF;
// One bit per state number, so a row of kCreateChildren can name several pages in one mask; CR_ALL
// has every bit set.
constexpr uint32_t CR_CHOICE = 1u << ACT_CREATE_STATE_CHOICE;
constexpr uint32_t CR_EMAIL  = 1u << ACT_CREATE_STATE_EMAIL;

// Declared ahead because the table below needs its address.
int32_t CrChoiceProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// Both ActWizardShow and CrEnableChildren work from this table, so a child added here is also
// locked during a request. The progress, message and error frames are left out on purpose of that
// lock: they must answer while the rest is disabled.
const ActWizardChild kCreateChildren[] = {
    {ACT_CREATE_BOTTOM_BAR, u"BottomBar", FrameDefProc, 0, CR_ALL, -1, false, false, 0},
    {ACT_CREATE_EMAIL, u"Email", ActCrEmailProc, 0, CR_EMAIL, 0, true, false, 0},
    {ACT_CREATE_BTN_CANCEL, u"BtnCancel", UiCtlBtnProc, 0, CR_CHOICE, 1, false, false, CR_STR_CANCEL},
    {ACT_CREATE_BTN_CREATE, u"BtnCreate", UiCtlBtnProc, 0, CR_EMAIL, 1, false, true, CR_STR_CREATE_BTN},
    {ACT_CREATE_CHOICE, u"Login", CrChoiceProc, 0, CR_CHOICE, 0, false, false, 0},
    // The shared navigation buttons: their classes hold their texts.
    {ACT_CREATE_BTN_NEXT, u"BtnNext", UiCtlBtnNext, 0, CR_CHOICE, 1, false, true, 0},
    {ACT_CREATE_BTN_PREV, u"BtnPrev", UiCtlBtnBack, 0, CR_EMAIL, 1, false, false, 0},
    {ACT_CREATE_TITLE, u"TopBarText", CtlTextProc, 0, CR_ALL, 1, false, false, 0},
};

// ---- The choice page -------------------------------------------------------------------

int32_t CrChoiceProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameCreate(id, 0, 6, CtlTextProc, uintptr_t(TextEncodeString(CR_STR_HEADER)), u"Header");
        FrameSetLayer(FrameCreate(id, 0, 4, CtlImgProc, 0, u"ImgBanner"), 1);
        // The border lies under the button (the form places it around it).
        FrameSetLayer(FrameCreate(id, 0, 1, FrameDefProc, 0, u"BorderCreate"), -1);
        FrameCreate(id, 0x80000, ACT_CREATE_CHOICE_BTN_CREATE, UiCtlBtnProc,
                    uintptr_t(TextEncodeString(CR_STR_NEW_ACCOUNT)), u"BtnCreate");
        // Applied after the children exist, as the form places them.
        FrameApplyForm(id, u"ActCreate-CreateLogin");
    } else if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // The click is passed up as the page's own, so the wizard sees it come from
        // ACT_CREATE_CHOICE and needs to know nothing of the button inside.
        if (n.childCode == ACT_CREATE_CHOICE_BTN_CREATE && n.notifyId == CTL_BTN_NOTIFY_CLICK)
            FrameNotifyParent(id, CTL_BTN_NOTIFY_CLICK, 0, 0);
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- The wizard ------------------------------------------------------------------------

void CrUpdate(CreateObj* obj) {
    // Must run after each change of the page or of the next step, since nothing else brings the
    // children in line with the state. Any next state other than UI_INTERFACE_STATE_NONE counts as
    // "can go on", even one that names no page.
    const uint32_t state = obj->state.GetState();
    ASSERTMSG(obj->state.ValidateState(state), "m_state.ValidateState(state)");
    const FrameId id = obj->frame;
    ActWizardShow(id, kCreateChildren, state, obj->state.GetNextState() != UI_INTERFACE_STATE_NONE,
                  ACT_CR_EMAIL_EDIT);
    CtlTextSetText(FrameGetChild(id, ACT_CREATE_TITLE),
                   TextEncodeString(state == ACT_CREATE_STATE_CHOICE ? CR_STR_TITLE_CHOICE : CR_STR_TITLE_EMAIL));
    FrameApplyForm(id, u"ActCreate-Base");
}

void CrEnableChildren(FrameId id, bool enable) {
    // A row whose child does not exist gives frame 0 and is skipped, so the caller need not know
    // which page is up.
    for (const ActWizardChild& row : kCreateChildren)
        if (const FrameId child = FrameGetChild(id, row.code))
            FrameEnable(child, enable);
}

// The shared way out for the cancel button and for the message after a success; both end in a
// logout.
void CrClose(FrameId id) {
    ActWizardClose(id);
    GcApiLogout();
}

// Locks the children first so that a second click cannot send a second request, then puts up the
// progress frame with its cancel. The answer arrives later as a posted message, handled in
// CrOnResult.
void CrSubmit(CreateObj* obj) {
    const FrameId id = obj->frame;
    CrEnableChildren(id, false);
    FrameCreate(id, 0, ACT_CREATE_PROGRESS, DlgNetCancelProc, 0, nullptr);
    ActCrCredentials cred{};
    // The form fills `cred` before this call returns, which the request below relies on.
    FrameSendMsg(FrameGetChild(id, ACT_CREATE_EMAIL), ACT_CR_MSG_READ, reinterpret_cast<uintptr_t>(&cred), 0);
    // Registered before the request goes out, so that its answer cannot arrive with nobody
    // listening.
    FrameRegisterMsg(id, FRAME_MSG_POSTED);
    GcApiCreateAccount(cred.email, cred.password);
    // The password has been handed over, so this stack copy is cleared.
    std::memset(cred.password, 0, sizeof(cred.password));
}

// Success and errors leave the children disabled, because the message frame now decides what
// follows: CrOnNotify closes the wizard or unlocks it when that frame reports. A cancel was the
// player's own wish, so it shows no message and unlocks at once.
void CrOnResult(CreateObj* obj, const FrameMsgPosted& posted) {
    const FrameId id = obj->frame;
    ActTransactionAnswered(id, ACT_CREATE_PROGRESS);
    const uint32_t code = ActPostedBody<uint32_t>(posted);
    if (code == 0)
        UiErrorShowMessage(id, ACT_CREATE_MESSAGE, TextEncodeString(CR_STR_CREATED), false, false);
    else if (code == GC_ERROR_CANCELLED)
        CrEnableChildren(id, true);
    else
        UiErrorShowCode(id, ACT_CREATE_ERROR, GC_RECORD_CREATE_ACCOUNT, posted.data, posted.bytes);
}

void CrOnNotify(CreateObj* obj, const FrameNotifyRecord& n) {
    const FrameId id = obj->frame;
    switch (n.childCode) {
        case ACT_CREATE_CHOICE:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                obj->createNew = true;
                // The click only picks the next page and lets CrUpdate offer the next button; the
                // move itself waits for ACT_CREATE_BTN_NEXT.
                obj->state.SetNextState(ACT_CREATE_STATE_EMAIL);
                CrUpdate(obj);
            }
            break;
        case ACT_CREATE_BTN_NEXT:
            // The next state is tested too, so the button does nothing before the player has made
            // a choice.
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK && obj->state.GetNextState() == ACT_CREATE_STATE_EMAIL) {
                obj->state.GoNext();
                CrUpdate(obj);
            }
            break;
        case ACT_CREATE_EMAIL:
            if (n.notifyId == CR_FORM_ALL_VALID || n.notifyId == CR_FORM_NOT_VALID) {
                // On this page the next state serves as a yes or no: the mark says that all checks
                // passed, and none takes it back. GoNext is not called from here, so the mark does
                // not become a page.
                obj->state.SetNextState(n.notifyId == CR_FORM_ALL_VALID ? CR_NEXT_MARK : UI_INTERFACE_STATE_NONE);
                CrUpdate(obj);
            }
            break;
        case ACT_CREATE_BTN_CREATE:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                CrSubmit(obj);
            break;
        case ACT_CREATE_BTN_PREV:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                obj->state.GoBack();
                CrUpdate(obj);
            }
            break;
        case ACT_CREATE_BTN_CANCEL:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                CrClose(id);
            break;
        case ACT_CREATE_MESSAGE:
            if (n.notifyId == 7) {
                // The account exists by now, so there is no page to return to: the message goes
                // and the wizard closes.
                FrameDestroy(n.childId);
                CrClose(id);
            }
            break;
        case ACT_CREATE_ERROR:
            if (n.notifyId == 7) {
                FrameDestroy(n.childId);
                // The page and what was typed remain for another try. Enabling treats all rows
                // alike, so CrUpdate follows to show the page as its state demands.
                CrEnableChildren(id, true);
                CrUpdate(obj);
            }
            break;
        case ACT_CREATE_PROGRESS:
            if (n.notifyId == 8) {
                // Disabled so that one cancel is asked for, not several. The children stay locked
                // until the cancelled answer reaches CrOnResult.
                FrameEnable(n.childId, 0);
                GcApiCancelTransactions(CR_TRANSACTIONS);
            }
            break;
        default:
            break;
    }
}

// ---- The e-mail and password form -------------------------------------------------------

struct CrField {
    // The child code within the form. It shares one range with the border's 11 and the check
    // frames from ACT_CR_ERROR_FIRST and ACT_CR_IMAGE_FIRST, so these must not collide.
    uint32_t        code;
    const char16_t* name;
    uint32_t        chars;  // 0 for a label
    // The string id of a label; edits leave it 0 and it is not read for them.
    uint32_t        text;
    bool            masked;
};

// In creation order. A row with a character count becomes an edit, one without becomes a label.
const CrField kCrFields[] = {
    {1, u"EmailPolicyText", 0, 54, false},     {2, u"EmailAgeText", 0, 79267, false},
    {0, u"EmailExplain", 0, 31429, false},     {3, u"EmailText", 0, 55, false},
    {ACT_CR_EMAIL_EDIT, u"EmailEdit", ACT_CR_EMAIL_CHARS, 0, false},
    {5, u"EmailVerifyText", 0, 56, false},
    {ACT_CR_EMAIL_VERIFY_EDIT, u"EmailVerifyEdit", ACT_CR_EMAIL_CHARS, 0, false},
    {7, u"PasswordText", 0, 172, false},
    {ACT_CR_PASSWORD_EDIT, u"PasswordEdit", ACT_CR_PASSWORD_CHARS, 0, true},
    {9, u"PasswordVerifyText", 0, 57, false},
    {ACT_CR_PASSWORD_VERIFY_EDIT, u"PasswordVerifyEdit", ACT_CR_PASSWORD_CHARS, 0, true},
};

// What the form shows for one check: a clickable error text and an image for its result.
struct CrCheck {
    const char16_t* errorName;
    const char16_t* imageName;
    uint32_t        text;
    uint32_t        edit;  // focused when the error text is clicked
};

// The row number is the bit number in the result of ActCrEmailChecks: row 2, the password, belongs
// to bit 1 << 2. Reordering the rows would put results on the wrong images and would also break
// the test for row 2 in CrEmailCreate.
const CrCheck kCrChecks[ACT_CR_CHECKS] = {
    {u"ErrorEmail", u"ErrorEmailImg", 52, ACT_CR_EMAIL_EDIT},
    {u"ErrorEmailVerify", u"ErrorEmailVerifyImg", 129, ACT_CR_EMAIL_VERIFY_EDIT},
    {u"ErrorPassword", u"ErrorPasswordImg", 297, ACT_CR_PASSWORD_EDIT},
    {u"ErrorPasswordVerify", u"ErrorPasswordVerifyImg", 53, ACT_CR_PASSWORD_VERIFY_EDIT},
};

// Goes into the error text only. GmPasswordIsValid makes the decision, so the two have to be kept
// in step by hand.
constexpr uint32_t CR_PASSWORD_LEAST = 7;

// The status images' list, shared by every form. The data archive has no
// status art of its own yet: the message dialogs' four icons stand in, so
// that each check's image still differs by its state.
HFrameImageList s_crStatusImages;
constexpr uint32_t CR_STATUS_IMAGES = 4;

void CrRead(FrameId form, uint32_t code, char16_t* out, uint32_t chars) {
    // Leaves an empty string if the edit writes nothing.
    out[0] = 0;
    CtlEditGetText(FrameGetChild(form, code), chars, out);
}

void CrEmailCreate(FrameId id) {
    for (const CrField& f : kCrFields) {
        if (f.chars) {
            const FrameId edit = FrameCreate(id, f.masked ? uint32_t(CTL_EDIT_STYLE_PASSWORD) : 0u, f.code,
                                             UiCtlEditProc, 0, f.name);
            CtlEditSetMaxChars(edit, f.chars + 1);  // the edit counts its terminator
        } else {
            FrameCreate(id, 0, f.code, CtlTextProc, uintptr_t(TextEncodeString(f.text)), f.name);
        }
    }
    FrameSetLayer(FrameCreate(id, 0, 11, FrameDefProc, 0, u"Border"), -1);
    for (uint32_t i = 0; i < ACT_CR_CHECKS; ++i) {
        // The password's text, row 2, takes the least length as a number; the other three are
        // plain strings.
        const CrCheck&  c    = kCrChecks[i];
        const char16_t* text = i == 2 ? TextEncodeStringParams(c.text, TEXT_PARAM_NUM1, CR_PASSWORD_LEAST, 0u)
                                      : TextEncodeString(c.text);
        FrameCreate(id, 0x2000, ACT_CR_ERROR_FIRST + i, CtlTextProc, uintptr_t(text), c.errorName);
        const FrameId image = FrameCreate(id, 0, ACT_CR_IMAGE_FIRST + i, CtlImageListProc, 0, c.imageName);
        // An untouched form is invalid, and validation first runs when an edit changes, so each
        // image starts as failed.
        CtlImageListSetImage(image, s_crStatusImages, ACT_CR_IMAGE_FAIL);
    }
    FrameApplyForm(id, u"ActCrEmail");
}

// Reads all four edits anew on each change and keeps no result between calls, since a change to
// one field can alter the check of its twin.
void CrEmailValidate(FrameId id) {
    char16_t email[ACT_CR_EMAIL_CHARS + 1], emailVerify[ACT_CR_EMAIL_CHARS + 1];
    char16_t password[ACT_CR_PASSWORD_CHARS + 1], passwordVerify[ACT_CR_PASSWORD_CHARS + 1];
    CrRead(id, ACT_CR_EMAIL_EDIT, email, ACT_CR_EMAIL_CHARS + 1);
    CrRead(id, ACT_CR_EMAIL_VERIFY_EDIT, emailVerify, ACT_CR_EMAIL_CHARS + 1);
    CrRead(id, ACT_CR_PASSWORD_EDIT, password, ACT_CR_PASSWORD_CHARS + 1);
    CrRead(id, ACT_CR_PASSWORD_VERIFY_EDIT, passwordVerify, ACT_CR_PASSWORD_CHARS + 1);
    const uint32_t passed = ActCrEmailChecks(email, emailVerify, password, passwordVerify);
    // Both password copies have served their purpose once the bits are known, so they are cleared
    // before the frames are updated.
    std::memset(password, 0, sizeof(password));
    std::memset(passwordVerify, 0, sizeof(passwordVerify));
    // With a good e-mail and password but neither repeated correctly, `passed` is 1 | 4 = 5:
    // images 0 and 2 show a pass, 1 and 3 a failure.
    for (uint32_t i = 0; i < ACT_CR_CHECKS; ++i)
        CtlImageListSetIndex(FrameGetChild(id, ACT_CR_IMAGE_FIRST + i),
                             passed & (1u << i) ? ACT_CR_IMAGE_PASS : ACT_CR_IMAGE_FAIL);
    // Four checks give 15, so a result of 5 reports CR_FORM_NOT_VALID and the wizard withdraws its
    // next step.
    const uint32_t all = (1u << ACT_CR_CHECKS) - 1;
    FrameNotifyParent(id, passed == all ? CR_FORM_ALL_VALID : CR_FORM_NOT_VALID, 0, 0);
}

}  // namespace

// Returns one bit per passed check: e-mail, its repeat, password, its repeat. A repeat passes only
// if the first entry is valid, so two equal but invalid entries fail both checks. Valid e-mails
// that differ, with a valid password repeated correctly, give 1 | 4 | 8 = 13.
uint32_t ActCrEmailChecks(const char16_t email[], const char16_t emailVerify[], const char16_t password[],
                          const char16_t passwordVerify[]) {
    char16_t  checked[ACT_CR_EMAIL_CHARS + 1];
    // The validator needs a buffer to write to, but only its verdict is used; the comparison below
    // takes the text as typed.
    const bool emailOk    = GmNameValidateEmail(checked, email, ACT_CR_EMAIL_CHARS + 1, 0) == NAME_RESULT_SUCCESS;
    const bool passwordOk = GmPasswordIsValid(password);
    uint32_t   passed     = 0;
    if (emailOk)
        passed |= 1u << 0;
    if (emailOk && StrCmp(email, emailVerify) == 0)
        passed |= 1u << 1;
    if (passwordOk)
        passed |= 1u << 2;
    if (passwordOk && StrCmp(password, passwordVerify) == 0)
        passed |= 1u << 3;
    return passed;
}

int32_t ActCrEmailProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            // The list belongs to the class and not to one form, so it is loaded once, before any
            // form hands it to its images.
            if (!s_crStatusImages) {
                char16_t name[FILE_ID_MAX_PATH];
                FileIdToName(UI_DIALOG_ICONS_FILE, name);
                // The sheet of 256 by 64 holds four images of 64 by 64, which is CR_STATUS_IMAGES.
                s_crStatusImages = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {64, 64}, {256, 64}, name,
                                                               CR_STATUS_IMAGES);
            }
            break;
        case FRAME_MSG_CLASS_TERM:
            if (s_crStatusImages)
                FrameImageListDestroy(s_crStatusImages);
            // Cleared so that a later class init loads the list again instead of using a destroyed
            // one.
            s_crStatusImages = nullptr;
            break;
        case FRAME_MSG_CREATE:
            CrEmailCreate(id);
            break;
        // The sender owns the record and gets it filled in place. The 1 is returned directly,
        // without passing the message to FrameDefProc.
        case ACT_CR_MSG_READ: {
            auto* out = reinterpret_cast<ActCrCredentials*>(wparam);
            CrRead(id, ACT_CR_EMAIL_EDIT, out->email, ACT_CR_EMAIL_CHARS);
            CrRead(id, ACT_CR_PASSWORD_EDIT, out->password, ACT_CR_PASSWORD_CHARS);
            return 1;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // The error texts have consecutive codes, so the distance from the first is the row in
            // kCrChecks: ACT_CR_ERROR_FIRST + 1 moves the focus to the edit that repeats the
            // e-mail.
            if (n.childCode >= ACT_CR_ERROR_FIRST && n.childCode < ACT_CR_ERROR_FIRST + ACT_CR_CHECKS) {
                if (n.notifyId == CR_TEXT_CLICKED)
                    FrameSetKeyFocus(FrameGetChild(id, kCrChecks[n.childCode - ACT_CR_ERROR_FIRST].edit));
            } else if (n.notifyId == CR_EDIT_CHANGED &&
                       (n.childCode == ACT_CR_EMAIL_EDIT || n.childCode == ACT_CR_EMAIL_VERIFY_EDIT ||
                        n.childCode == ACT_CR_PASSWORD_EDIT || n.childCode == ACT_CR_PASSWORD_VERIFY_EDIT)) {
                CrEmailValidate(id);
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t ActCreateProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    // Handled ahead of the instance test below, as this message does not need a CreateObj.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        auto* params = reinterpret_cast<FrameClassCreateParams*>(wparam);
        *params->style |= 0x80;
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CreateObj* obj = CtlInstanceCreate<CreateObj>(hdr);
        // Set before CrUpdate, which finds the children through it.
        obj->frame     = id;
        const auto territory = int32_t(CtlCreateParam(wparam));
        obj->territory = territory < 0 ? 0u : uint32_t(territory);
        CrUpdate(obj);
        return FrameDefProc(hdr, wparam, lparam);
    }
    // Messages that come before the object is created or after it is destroyed get the default
    // handling.
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    CreateObj* obj = CtlInstanceGet<CreateObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // Ends what CrSubmit registered before the object goes, so that a late answer is not
            // delivered to a wizard without one.
            FrameUnregisterMsg(id, FRAME_MSG_POSTED);
            CtlInstanceDestroy<CreateObj>(hdr);
            break;
        case FRAME_MSG_POSTED: {
            const auto& posted = *reinterpret_cast<const FrameMsgPosted*>(wparam);
            // Other records can be posted under the same message id, so the code is tested before
            // the body is read as an answer to this request.
            if (posted.code == GC_RECORD_CREATE_ACCOUNT)
                CrOnResult(obj, posted);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            CrOnNotify(obj, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
