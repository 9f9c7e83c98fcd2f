/*
 * Drives the sign-in flow as a chain of child dialogs on one frame. ActFrLoginProc passes posted
 * records and child notifications, with the frame's ScreenData, to OnPosted and OnChildNotify; a
 * step either opens a dialog or sends a request and returns, leaving the flow to wait for its
 * answer, or calls the next step directly. After a login the order is validation error,
 * saved-login write or delete, agreement, account link, then Finish, which passes the login record
 * to the parent. Steps that back out go through ReturnToLogin, so the login dialog has to stay
 * alive: it is hidden, not destroyed, while other dialogs are open.
 */
#include "Client/Ui/Account/ActFrLogin.h"

#include <cstring>

#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Const/ConstEula.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcPlatform.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActCtlChangeEmail.h"
#include "Client/Ui/Account/ActCtlLogin.h"
#include "Client/Ui/Account/ActDlgAuthCode.h"
#include "Client/Ui/Account/ActDlgChooseAcct.h"
#include "Client/Ui/Account/ActDlgEula.h"
#include "Client/Ui/Account/ActDlgLogin.h"
#include "Client/Ui/Account/ActDlgLoginPlatformNative.h"
#include "Client/Ui/Account/ActDlgValidationError.h"
#include "Client/Ui/Account/ActMatrixCard.h"
#include "Client/Ui/Account/ActPosted.h"
#include "Client/Ui/Account/ActMotd.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/UiArt.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiGame.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrFont/GrFont.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t PREF_AUTO_HIDE_UI      = 20;
constexpr uint32_t PREF_SAVE_PASSWORD     = 95;
constexpr uint32_t PREF_HIDE_ACCOUNT_NAME = 107;

constexpr uint32_t STR_OPTIONS       = 1345;
// A dialog row with this value as its title is created without setting a title.
constexpr uint32_t STR_NONE          = 100298;
constexpr uint32_t STR_RATING        = 73187;
constexpr uint32_t STR_MAIL_SENT     = 338;
constexpr uint32_t STR_EMAIL_CHANGED = 315;
constexpr uint32_t STR_LITERAL       = 8;
constexpr uint32_t TERRITORY_KOREA   = 1;
constexpr uint32_t COUNTRY_KOREA     = 82;
constexpr uint32_t MOTD_CHANGED      = 51;
constexpr uint32_t TRANSACTIONS_LOGIN = 1;
// A bit number in the rebuild message's layer mask: layer 5 is tested as 1 << 5 = 32.
constexpr uint32_t LOGO_LAYER        = 5;
// The rating notice: the list's image it shows, the share of the images'
// texture its reason shows (167 of 256 texels) and its border's margins.
constexpr int32_t   RATING_IMAGE        = 2;
constexpr float     RATING_REASON_U     = 167.0f / 256.0f;
constexpr FrameRect RATING_REASON_INSETS{9, 10, 9, 3};

// E-mail statuses of the login reply that ask for the validation dialog.
constexpr uint32_t NET_MAIL_VALIDATION_REJECTED = 2;
constexpr uint32_t NET_MAIL_VALIDATION_RETURNED = 3;

// What ActFrLoginCreateDialog needs to build one dialog: its procedure, the frame name given to
// FrameCreate, and the string id of its title.
struct DialogRow {
    FrameProc       proc;
    const char16_t* form;
    uint32_t        title;
};
// Indexed directly by the ACT_FR_LOGIN_DLG_ constants, so a row can only move together with its
// constant. Index 6, for example, must stay the authentication code row, which becomes child 10 +
// 6 = 16.
const DialogRow kDialogs[ACT_FR_LOGIN_DIALOGS] = {
    {ActDlgEulaProc, u"Eula", 292},
    {ActDlgLoginProc, u"Login", 173},
    {ActMatrixCardProc, u"MatrixCard", 58760},
    {ActCtlChangeEmailProc, u"Rename", 311},
    {ActDlgValidationErrorProc, u"ValidationError", 333},
    {ActDlgChooseAcctProc, u"ChooseAccount", 1},
    // Placed by its own row like the other questions: with none it sat
    // clipped in the screen's bottom left corner.
    {ActDlgAuthCodeProc, u"AuthCode", 1},
    {ActDlgPlatformAccountLinkProc, u"PlatformAccountLink", 292},
};

// State that has to outlive a single message, because the steps after a login are spread over
// several notifications and posted records.
struct ScreenData {
    // The territory told by the server, or -1 while it is unknown.
    int32_t       territory        = -1;
    int32_t       defaultTerritory = 0;
    // Finish hands out the address of this member, so the parent's pointer is good only as long as
    // this screen's data exists.
    GcLoginRecord loginRecord{};
    uint32_t      emailStatus = 0;
    // Nonzero makes CheckAccountLink skip the link dialog. It starts from the login result's
    // platform field and is replaced by the link dialog's answer.
    uint32_t      accountLink = 0;
    uint32_t      storeAnswer = 0;  // the saved-login record this screen waits for, 0 for none
};

// Callers also use this as the test for whether a dialog is currently open.
FrameId Dialog(FrameId screen, uint32_t index) {
    return FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + index);
}

// For steps that rely on the login dialog being there. Code that may run without it uses Dialog
// and tests the result instead.
FrameId LoginDialog(FrameId screen) {
    const FrameId login = Dialog(screen, ACT_FR_LOGIN_DLG_LOGIN);
    ASSERTMSG(login, "GetDialog(frame, DLG_LOGIN)");
    return login;
}

// Does nothing when the dialog is not open, so callers such as OnLoginDone need not know whether a
// code was asked for.
void DestroyDialog(FrameId screen, uint32_t index) {
    if (const FrameId dlg = Dialog(screen, index))
        FrameDestroy(dlg);
}

// The server's answer wins over the locale's guess, even when it is 0: a server value of 0 with a
// default of 1 gives 0, while -1 with a default of 1 gives 1.
int32_t Territory(const ScreenData* obj) {
    return obj->territory != -1 ? obj->territory : obj->defaultTerritory;
}

void ShowMotd(FrameId screen, uint32_t show) {
    if (const FrameId motd = FrameGetChild(screen, ACT_FR_LOGIN_MOTD))
        FrameShow(motd, show);
}

// The common way back to the start of the flow. It does not close the dialog that was open;
// callers destroy that one first. The focus message goes last, once the login dialog is shown and
// enabled again.
void ReturnToLogin(FrameId screen) {
    const FrameId login = LoginDialog(screen);
    FrameShow(login, 1);
    FrameEnable(login, 1);
    FrameSendMsg(login, ACT_DLG_LOGIN_MSG_FOCUS, 0, 0);
    ShowMotd(screen, 1);
}

void HideLogin(FrameId screen) {
    FrameShow(LoginDialog(screen), 0);
}

// A step that would open a dialog whose row has no procedure yet logs it and
// goes back to the login dialog.
bool OpenDialog(FrameId screen, uint32_t index, uintptr_t createParam) {
    if (!kDialogs[index].proc) {
        LogMsg(LOG_ERROR, "Login screen: dialog %u is not available", index);
        // Callers hide the login dialog before opening the next one, so without this the screen
        // would be left with no dialog at all.
        ReturnToLogin(screen);
        return false;
    }
    ActFrLoginCreateDialog(screen, index, 0, createParam);
    return true;
}

// End of the flow. The screen is disabled before the parent is told, and the record passed up is
// the copy in ScreenData, not the login dialog's.
void Finish(FrameId screen, ScreenData* obj) {
    LogMsgW(LOG_DEBUG, u"Signed in as %s", obj->loginRecord.accountName);
    FrameEnable(screen, 0);
    FrameNotifyParent(screen, ACT_FR_LOGIN_NOTIFY_DONE, reinterpret_cast<uintptr_t>(&obj->loginRecord), 0);
}

// The platform layer's own login replaces the account login while it runs
// (never on this system, where it does not).
bool PlatformLogin() {
    return FeatureIsEnabled(FEATURE_PLATFORM_NATIVE_LOGIN) && GcPlatformIsActive();
}

// The last step before Finish. If the link dialog opens, the flow stops here and its notification
// 7 calls Finish later; if any of the three conditions fails, Finish runs at once.
void CheckAccountLink(FrameId screen, ScreenData* obj) {
    if (!obj->accountLink && PlatformLogin() && GcPlatformIsAccountLinkRequired()) {
        HideLogin(screen);
        ShowMotd(screen, 0);
        OpenDialog(screen, ACT_FR_LOGIN_DLG_ACCOUNT_LINK, 0);
        return;
    }
    Finish(screen, obj);
}

// Reached from several places: the saved-login answer, a login with nothing to save, the
// validation dialog's go-on and the mail-sent message. If the agreement has to be shown, the flow
// waits for that dialog's notification; otherwise it moves straight on to the account link.
void CheckEula(FrameId screen, ScreenData* obj) {
    uint32_t version = 0;
    const int32_t home = int32_t(GcApiGetHomeTerritory());
    if (ActFrLoginNeedsEula(home, obj->loginRecord.loginByte, &version)) {
        HideLogin(screen);
        ShowMotd(screen, 0);
        OpenDialog(screen, ACT_FR_LOGIN_DLG_EULA, uintptr_t(home));
        return;
    }
    CheckAccountLink(screen, obj);
}

void OnLoginDone(FrameId screen, ScreenData* obj, const ActLoginResult& result) {
    // Copied because later steps run in later messages, when the login dialog's result can no
    // longer be relied on.
    std::memcpy(&obj->loginRecord, result.record, sizeof(obj->loginRecord));
    obj->emailStatus = result.emailStatus;
    obj->accountLink = result.platform;
    DestroyDialog(screen, ACT_FR_LOGIN_DLG_AUTH_CODE);
    // With these two statuses the flow stops before the saved login is written or deleted. It
    // resumes at CheckEula if the validation dialog answers go-on.
    if (obj->emailStatus == NET_MAIL_VALIDATION_REJECTED || obj->emailStatus == NET_MAIL_VALIDATION_RETURNED) {
        HideLogin(screen);
        OpenDialog(screen, ACT_FR_LOGIN_DLG_VALIDATION_ERROR, reinterpret_cast<uintptr_t>(&result));
        return;
    }
    if (!PrefGetFlag(PREF_SAVE_PASSWORD)) {
        // The expected answer is noted before the request is made, so that an answer which comes
        // at once is still matched in OnPosted. CheckEula then runs from OnSavedLoginAnswer, not
        // from here.
        obj->storeAnswer = GC_RECORD_SAVED_LOGIN_DELETE;
        GcPlatformSavedLoginDelete();
        return;
    }
    ActCredentials cred;
    FrameSendMsg(LoginDialog(screen), ACT_DLG_LOGIN_MSG_CREDENTIALS, reinterpret_cast<uintptr_t>(&cred), 0);
    // An empty password leaves nothing to store, so no request is sent and no answer will come.
    const bool write = cred.password[0] != 0;
    if (write) {
        HideLogin(screen);
        obj->storeAnswer = GC_RECORD_SAVED_LOGIN_WRITE;
        GcPlatformSavedLoginWrite(cred.account, cred.password);
    }
    // Runs whether or not the password was written, and has to stay after the write call, which
    // reads the text from this buffer.
    ActWipe(cred.password, ACT_PASSWORD_CHARS);
    // After a write, the posted answer continues the flow. Calling CheckEula here as well would
    // run the remaining steps twice, and the second attempt to open the same dialog would trip the
    // assert in ActFrLoginCreateDialog.
    if (!write)
        CheckEula(screen, obj);
}

// A storage failure does not stop the sign-in: it is logged and the flow goes on to the agreement
// either way.
void OnSavedLoginAnswer(FrameId screen, ScreenData* obj, uint32_t code, uint32_t error) {
    if (error) {
        LogMsg(LOG_ERROR, "Failed to store credentials, resetting save password flag");
        // Only a failed write turns the preference off; a delete is requested only when it is off
        // already.
        if (code == GC_RECORD_SAVED_LOGIN_WRITE)
            PrefSetFlag(PREF_SAVE_PASSWORD, 0);
    }
    CheckEula(screen, obj);
}

// The rating reason's border: the art sliced in thirds around the frame's
// rectangle grown by 3 left, 5 down, 3 right and 12 up, under the picture.
int32_t RatingBorderProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (m.layers & 1) {
                char16_t name[FILE_ID_MAX_PATH];
                FileIdToName(UI_RATING_BORDER_FILE, name);
                // Y grows upwards here. A frame of left 100, bottom 200, right 267, top 328 gives
                // a border of 97, 195, 270, 340.
                const FrameRect& o = m.outer;
                FrameContentAddArtSlicedThirds(hdr->frameId, {o.left - 3, o.bottom - 5, o.right + 3, o.top + 12},
                                               name, {128, 128}, 7, 26, 0, nullptr);
            }
            break;
        }
        case FRAME_MSG_GET_INSETS:
            UiCtlAnswerInsets(lparam, RATING_REASON_INSETS);
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// Rebuilds the rating notice when the territory differs from the one it was built for. A Korean
// locale, for example, builds it from the default 1, and a later server record with 0 removes it
// again.
void UpdateRating(FrameId screen, const ScreenData* obj) {
    const uint32_t territory = uint32_t(Territory(obj));
    const FrameId  rating    = FrameGetChild(screen, ACT_FR_LOGIN_RATING);
    // The notice carries its territory as the frame's user value. Other territories have no
    // notice, so for them this test fails and the code below merely finds nothing to destroy.
    if (rating && FrameGetUserValue(rating) == territory)
        return;
    // The three parts go together, so that their child codes are free before new ones are created.
    for (uint32_t code : {ACT_FR_LOGIN_RATING, ACT_FR_LOGIN_RATING_REASON, ACT_FR_LOGIN_RATING_TEXT}) {
        if (const FrameId child = FrameGetChild(screen, code))
            FrameDestroy(child);
    }
    if (territory == TERRITORY_KOREA) {
        // The controls keep references of their own to the list and the material.
        HFrameImageList images = UiArtImageList(UI_RATING_FILE, {85, 128}, {256, 128}, 3);
        const FrameId   reason = FrameCreate(screen, 0, ACT_FR_LOGIN_RATING_REASON, CtlImgProc, 0, u"RatingKoreaReason");
        FrameSubclass(reason, RatingBorderProc, 0);
        HGrMaterial material = UiArtMaterial(UI_RATING_FILE, 0);
        CtlImgSetImage(reason, material, {167, 128}, {RATING_REASON_U, 1}, {0, 0});
        HandleClose(HandleRecOf(material));
        const FrameId notice = FrameCreate(screen, 0, ACT_FR_LOGIN_RATING, CtlImageListProc, 0, u"RatingKorea");
        CtlImageListSetImage(notice, images, RATING_IMAGE);
        UiArtImageListRelease(&images);
        // Read back by the test at the top to tell that the notice is already right.
        FrameSetUserValue(notice, TERRITORY_KOREA);
        const FrameId text = FrameCreate(screen, 0x4000, ACT_FR_LOGIN_RATING_TEXT, CtlTextProc,
                                         uintptr_t(TextEncodeString(STR_RATING)), u"RatingKoreaTxt");
        CtlTextSetFontFlags(text, GR_FONT_OUTLINE);
        FrameSetTextStyle(text, 7);
    }
    FrameApplyForm(screen, u"ActFrLogin");
}

// The logo of the languages, centred along the top; the content is cleared
// on a language change, so that the next draw takes that language's logo.
void DrawLogo(FrameId screen, const FrameMsgContentRebuild& m) {
    const ActFrLoginLogo logo = ActFrLoginGetLogo(TextGetLanguage(), uint32_t(OsGetUserLanguage()));
    char16_t             name[FILE_ID_MAX_PATH];
    FileIdToName(logo.fileId, name);
    // In a 1024 by 768 frame with offset 33 the logo spans 256 to 768 across and 545 to 801
    // upwards, so its upper 33 units lie above the frame's top edge. Offset 0 puts it flush with
    // that edge, from 512 to 768.
    const float     W = m.width, H = m.height, o = logo.offset;
    const FrameRect rect{W / 2 - 256, o + (H - 256), W / 2 + 256, H + o};
    FrameContentAddArt(screen, rect, name, {512, 256}, {0, 0}, {512, 256}, 7, 18, LOGO_LAYER, nullptr);
}

// Safe to call repeatedly: Create calls it once and OnPosted calls it for each MOTD_CHANGED
// record, but an existing child is kept.
void CreateMotd(FrameId screen) {
    if (FrameGetChild(screen, ACT_FR_LOGIN_MOTD))
        return;
    const FrameId motd = FrameCreate(screen, 0, ACT_FR_LOGIN_MOTD, ActMotdProc, 0, u"Motd");
    FrameApplyForm(screen, u"ActFrLogin");
    // The record can arrive while the code dialog is open. The new child then starts hidden, and
    // ReturnToLogin shows it later.
    if (Dialog(screen, ACT_FR_LOGIN_DLG_AUTH_CODE))
        FrameShow(motd, 0);
}

// The login dialog has to be created before ReturnToLogin is called, since LoginDialog asserts
// that it exists. Both territories have to be set before UpdateRating reads them.
void Create(FrameId screen, ScreenData* obj, uintptr_t createParam) {
    const FrameId hide = FrameCreate(screen, 0, ACT_FR_LOGIN_HIDE_UI, UiCtlHideUiProc, 0, u"HideUi");
    FrameSetLayer(hide, 1);
    CtlBtnSetChecked(hide, int32_t(PrefGetFlag(PREF_AUTO_HIDE_UI)));
    ActFrLoginCreateDialog(screen, ACT_FR_LOGIN_DLG_LOGIN, 0, createParam);
    const FrameId options = FrameCreate(screen, 0x40000, ACT_FR_LOGIN_OPTIONS, UiCtlBtnProc,
                                        uintptr_t(TextEncodeString(STR_OPTIONS)), u"OptionsBtn");
    FrameSetLayer(options, 1);
    const FrameId bar = FrameCreate(screen, 0, ACT_FR_LOGIN_BOTTOM_BAR, FrameDefProc, 0, u"BottomBar");
    FrameSetLayer(bar, -1);
    FrameSetMouseFlags(bar, 0, ~0u);
    obj->territory        = -1;
    obj->defaultTerritory = ActFrLoginDefaultTerritory(OsGetUserCountry());
    FrameRegisterMsg(screen, FRAME_MSG_POSTED);
    // The server's hello may have come before this screen was registered for posted messages, so
    // the stored territory is asked for as well.
    if (GcApiGetServerTerritory() != -1)
        obj->territory = GcApiGetServerTerritory();
    UpdateRating(screen, obj);
    obj->emailStatus = 0;
    obj->accountLink = 0;
    ReturnToLogin(screen);
    CreateMotd(screen);
    FrameApplyForm(screen, u"ActFrLogin");
    FrameRegisterMsg(screen, FRAME_MSG_SCREEN_METRICS);
}

void OnPosted(FrameId screen, ScreenData* obj, const FrameMsgPosted& posted) {
    switch (posted.code) {
        case GC_RECORD_HELLO:
            // Replaces the locale's guess; UpdateRating then swaps the rating notice if the two
            // differ.
            obj->territory = int32_t(ActPostedBody<uint32_t>(posted));
            UpdateRating(screen, obj);
            break;
        case MOTD_CHANGED:
            CreateMotd(screen);
            break;
        case GC_RECORD_SAVED_LOGIN_WRITE:
        case GC_RECORD_SAVED_LOGIN_DELETE:
            // Only the answer to this screen's own request after a login.
            if (obj->storeAnswer == posted.code) {
                // Cleared before going on, so a second record with the same code is ignored and
                // the flow does not advance twice.
                obj->storeAnswer = 0;
                OnSavedLoginAnswer(screen, obj, posted.code, ActPostedBody<uint32_t>(posted));
            }
            break;
        default:
            break;
    }
}

// The parent handles account creation and password reset; the other notifications move this
// screen's own flow along.
void OnLoginNotify(FrameId screen, ScreenData* obj, const FrameNotifyRecord& n) {
    switch (n.notifyId) {
        case ACT_DLG_LOGIN_NOTIFY_DONE:
            OnLoginDone(screen, obj, *reinterpret_cast<const ActLoginResult*>(n.wparam));
            break;
        case ACT_DLG_LOGIN_NOTIFY_CREATE:
            FrameNotifyParent(screen, ACT_FR_LOGIN_NOTIFY_CREATE_ACCOUNT, uintptr_t(Territory(obj)), 0);
            break;
        case 9:
            FrameNotifyParent(screen, ACT_FR_LOGIN_NOTIFY_RESET_PASSWORD, 0, 0);
            break;
        case 10:
        case ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR:
            HideLogin(screen);
            ShowMotd(screen, 0);
            // The code may be asked for again while an earlier code dialog is still open. That one
            // must go first, because ActFrLoginCreateDialog asserts that the child code is free.
            DestroyDialog(screen, ACT_FR_LOGIN_DLG_AUTH_CODE);
            // The notification's parameter is handed on unchanged as the new dialog's create
            // parameter.
            OpenDialog(screen, n.notifyId == 10 ? ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT : ACT_FR_LOGIN_DLG_AUTH_CODE, n.wparam);
            break;
        default:
            break;
    }
}

// In each case the validation dialog is destroyed first. Afterwards the flow goes to the e-mail
// change, back to the login dialog, or on to the agreement.
void OnValidationNotify(FrameId screen, ScreenData* obj, uint32_t notifyId) {
    switch (notifyId) {
        case ACT_VALIDATION_NOTIFY_CHANGE:
            DestroyDialog(screen, ACT_FR_LOGIN_DLG_VALIDATION_ERROR);
            HideLogin(screen);
            OpenDialog(screen, ACT_FR_LOGIN_DLG_CHANGE_EMAIL, 0);
            break;
        case ACT_VALIDATION_NOTIFY_LOG_OUT:
            DestroyDialog(screen, ACT_FR_LOGIN_DLG_VALIDATION_ERROR);
            // The login had already succeeded when this dialog opened, so going back to the login
            // dialog needs a logout.
            GcApiLogout();
            ReturnToLogin(screen);
            break;
        case ACT_VALIDATION_NOTIFY_GO_ON:
            DestroyDialog(screen, ACT_FR_LOGIN_DLG_VALIDATION_ERROR);
            CheckEula(screen, obj);
            break;
        // The login dialog returns without a logout, since the sign-in is only paused:
        // notification 7 from the message resumes it at CheckEula.
        case ACT_VALIDATION_NOTIFY_SENT: {
            DestroyDialog(screen, ACT_FR_LOGIN_DLG_VALIDATION_ERROR);
            ReturnToLogin(screen);
            // With the account name hidden by preference, the message shows eight asterisks in its
            // place.
            const char16_t* name = PrefGetFlag(PREF_HIDE_ACCOUNT_NAME) ? u"********" : obj->loginRecord.accountName;
            UiErrorShowMessage(screen, ACT_FR_LOGIN_MESSAGE, TextEncodeStringParams(STR_MAIL_SENT, 7u, name, 0u), false,
                               false);
            break;
        }
        default:
            break;
    }
}

// Routes by child code. Dialogs are offset by 10, so the login dialog, index 1, arrives as 11,
// while the plain controls keep codes below 10.
void OnChildNotify(FrameId screen, ScreenData* obj, const FrameNotifyRecord& n) {
    const uint32_t code = n.childCode;
    if (code == ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_LOGIN) {
        OnLoginNotify(screen, obj, n);
        return;
    }
    switch (code) {
        case ACT_FR_LOGIN_HIDE_UI:
            // The button's other notifications must not change the stored preference.
            if (n.notifyId == CTL_BTN_NOTIFY_CHECKED || n.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                PrefSetFlag(PREF_AUTO_HIDE_UI, n.notifyId == CTL_BTN_NOTIFY_CHECKED);
            break;
        case ACT_FR_LOGIN_OPTIONS:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                FrameBroadcastMsg(UI_MSG_OPTIONS, 0, 0);
            break;
        case ACT_FR_LOGIN_MESSAGE:
            if (n.notifyId == 7)
                CheckEula(screen, obj);
            break;
        case ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_EULA:
            if (n.notifyId == 7) {
                // Agreement accepted: the low byte of the dialog's parameter is sent to the server
                // before the dialog is destroyed and the flow moves on.
                GcApiSendFlag(uint8_t(n.wparam));
                DestroyDialog(screen, ACT_FR_LOGIN_DLG_EULA);
                CheckAccountLink(screen, obj);
            } else if (n.notifyId == 8) {
                DestroyDialog(screen, ACT_FR_LOGIN_DLG_EULA);
                // Declining after a successful login has to end the session before the login
                // dialog returns.
                GcApiLogout();
                ReturnToLogin(screen);
            }
            break;
        case ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_CHANGE_EMAIL:
            if (n.notifyId == ACT_CHANGE_EMAIL_NOTIFY_CHANGED) {
                // The record lives in the control: the texts are built before it goes.
                const auto&     r    = *reinterpret_cast<const ActChangeEmailResult*>(n.wparam);
                const char16_t* text = TextEncodeStringParams(STR_EMAIL_CHANGED, 7u, r.oldName, 8u, r.newName, 0u);
                DestroyDialog(screen, ACT_FR_LOGIN_DLG_CHANGE_EMAIL);
                GcApiLogout();
                // Sent only after a successful change; cancelling below goes back without clearing
                // the login dialog.
                FrameSendMsg(LoginDialog(screen), ACT_DLG_LOGIN_MSG_CLEAR, 0, 0);
                ReturnToLogin(screen);
                // This message has its own child code because notification 7 from
                // ACT_FR_LOGIN_MESSAGE continues to CheckEula, which must not happen here: the
                // account has just been logged out.
                UiErrorShowMessage(screen, ACT_FR_LOGIN_EMAIL_CHANGED, text, false, false);
            } else if (n.notifyId == ACT_CHANGE_EMAIL_NOTIFY_CANCEL) {
                DestroyDialog(screen, ACT_FR_LOGIN_DLG_CHANGE_EMAIL);
                GcApiLogout();
                ReturnToLogin(screen);
            }
            break;
        case ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_VALIDATION_ERROR:
            OnValidationNotify(screen, obj, n.notifyId);
            break;
        case ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT:
            if (n.notifyId == ACT_CHOOSE_NOTIFY_CHOSEN) {
                // The alias lives in the dialog: the request copies it first.
                GcApiPortalChooseAccount(reinterpret_cast<const char16_t*>(n.wparam));
                DestroyDialog(screen, ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT);
                // The login dialog returns while the request made with the chosen account runs.
                ReturnToLogin(screen);
            } else if (n.notifyId == ACT_CHOOSE_NOTIFY_CANCEL) {
                DestroyDialog(screen, ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT);
                // The login is still in progress at this point, so its transactions are cancelled
                // instead of logging out.
                GcApiCancelTransactions(TRANSACTIONS_LOGIN);
                ReturnToLogin(screen);
            }
            break;
        case ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_AUTH_CODE:
            if (n.notifyId == 7) {
                DestroyDialog(screen, ACT_FR_LOGIN_DLG_AUTH_CODE);
                GcApiCancelTransactions(TRANSACTIONS_LOGIN);
                ReturnToLogin(screen);
            }
            break;
        case ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_ACCOUNT_LINK:
            if (n.notifyId == 7) {
                // The answer is stored and the flow ends here, since the agreement was dealt with
                // before this dialog could open.
                obj->accountLink = uint32_t(n.wparam);
                Finish(screen, obj);
            }
            break;
        default:
            break;
    }
}

}  // namespace

// Either language is enough for a match, and 6 is tested before 7: text language 7 on a system
// with language 6 gets the logo for 6, with offset 0 instead of 26.
ActFrLoginLogo ActFrLoginGetLogo(uint32_t textLanguage, uint32_t systemLanguage) {
    if (textLanguage == 6 || systemLanguage == 6)
        return {UI_LOGIN_LOGO_CHT_FILE, 0.0f};
    if (textLanguage == 7 || systemLanguage == 7)
        return {UI_LOGIN_LOGO_CHS_FILE, 26.0f};
    return {UI_LOGIN_LOGO_FILE, 33.0f};
}

int32_t ActFrLoginDefaultTerritory(int32_t country) {
    return country == int32_t(COUNTRY_KOREA) ? int32_t(TERRITORY_KOREA) : 0;
}

bool ActFrLoginNeedsEula(int32_t homeTerritory, uint8_t acceptedVersion, uint32_t* version) {
    *version = 0;
    // The home territory comes from the server: one outside the table is
    // treated as unknown rather than looked up.
    if (homeTerritory < 0 || uint32_t(homeTerritory) >= CONST_EULAS)
        return false;
    const ConstEulaRow* row = ConstEulaGet(uint32_t(homeTerritory));
    *version                = row->version;
    // Version 0 means the territory has no agreement to show. The test is for a difference, not
    // for an older version: with row version 4, accepted 4 gives false, while accepted 3 or 5
    // gives true.
    return row->version != 0 && row->version != acceptedVersion;
}

// The index must be below 8 and the dialog must not be open yet; both are asserted. Reopening a
// dialog therefore means destroying the old one first.
FrameId ActFrLoginCreateDialog(FrameId frame, uint32_t index, uint32_t parentStyle, uintptr_t createParam) {
    ASSERTMSG(index < ACT_FR_LOGIN_DIALOGS, "dialog < DIALOGS");
    const uint32_t code = ACT_FR_LOGIN_DLG_CHILD + index;
    ASSERTMSG(!FrameGetChild(frame, code), "!FrameGetChild(frame, code)");
    const DialogRow& row  = kDialogs[index];
    // Only the login row has a platform variant; it keeps the same child code and form name, so
    // the rest of the screen treats both alike.
    const FrameProc  proc = index == ACT_FR_LOGIN_DLG_LOGIN && PlatformLogin() ? ActDlgLoginPlatformNativeProc : row.proc;
    const FrameId    dlg  = FrameCreate(frame, parentStyle, code, proc, createParam, row.form);
    FrameSubclass(dlg, UiCtlDlgProc, 0);
    if (row.title != STR_NONE)
        FrameSetTitle(dlg, TextEncodeString(row.title));
    // Applied to the screen, not to the dialog, and only after the dialog exists, so that the
    // form's row can place the new child.
    FrameApplyForm(frame, u"ActFrLogin");
    return dlg;
}

// Only the password is used; the two unnamed parameters are ignored. Without a login dialog the
// call does nothing.
void ActFrLoginSubmit(FrameId screen, const char16_t*, const char16_t* password, const char16_t*) {
    if (const FrameId login = Dialog(screen, ACT_FR_LOGIN_DLG_LOGIN))
        FrameSendMsg(login, ACT_DLG_LOGIN_MSG_SUBMIT, reinterpret_cast<uintptr_t>(password), 0);
}

int32_t ActFrLoginProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    int32_t       result;
    // Class messages are answered before the switch, so none of the cases below sees them.
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The ScreenData is allocated here and fetched again by the posted and notify cases;
            // FRAME_MSG_DESTROY releases it.
            Create(id, CtlInstanceCreate<ScreenData>(hdr), CtlCreateParam(wparam));
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<ScreenData>(hdr);
            break;
        case FRAME_MSG_SHOW:
            // A show message can come when there is no login dialog yet; ReturnToLogin would then
            // hit the assert in LoginDialog.
            if (wparam && Dialog(id, ACT_FR_LOGIN_DLG_LOGIN))
                ReturnToLogin(id);
            break;
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (m.layers & (1u << LOGO_LAYER))
                DrawLogo(id, m);
            break;
        }
        case FRAME_MSG_SCREEN_METRICS:
            FrameContentClear(id);
            break;
        case FRAME_MSG_POSTED:
            OnPosted(id, CtlInstanceGet<ScreenData>(hdr), *reinterpret_cast<const FrameMsgPosted*>(wparam));
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            OnChildNotify(id, CtlInstanceGet<ScreenData>(hdr), *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        default:
            break;
    }
    // The cases above break instead of returning, so the default procedure sees those messages
    // too.
    return FrameDefProc(hdr, wparam, lparam);
}
