/*
 * Implements the login fields as three nested frame procedures: an account edit that shows a
 * domain suffix behind the typed name, a control that joins it with the password edit and the
 * remember boxes, and a host that puts the control on a tab page. Typing makes the control refresh
 * the edit's marks and suffix, drop a held password and tell its parent whether the fields are
 * complete. The host passes login messages down to the page and the page's notifications up, so a
 * caller can talk to either in the same way. A saved password is requested at creation and arrives
 * later as a posted record. It is kept in the control's data while the edit shows asterisks.
 */
#include "Client/Ui/Account/ActCtlLogin.h"

#include <algorithm>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcPlatform.h"
#include "Client/Param/Param.h"
#include "Client/Ui/Account/ActPosted.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/GmName.h"

namespace {

constexpr uint32_t PREF_EMAIL_ADDRESS     = 45;
constexpr uint32_t PREF_SAVE_PASSWORD     = 95;
constexpr uint32_t PREF_HIDE_ACCOUNT_NAME = 107;

constexpr uint32_t STR_LITERAL       = 8;
constexpr uint32_t STR_ACCOUNT       = 171;
constexpr uint32_t STR_PASSWORD      = 172;
constexpr uint32_t STR_REMEMBER      = 175;
constexpr uint32_t STR_REMEMBER_PASS = 79567;
constexpr uint32_t STR_TAB_CAPTION   = 89218;

constexpr uint32_t EDIT_MSG_GET_ACCOUNT = 97;  // {buffer, chars}: text and suffix
constexpr uint32_t EDIT_MSG_TERRITORY   = 98;
constexpr uint32_t EDIT_MSG_REBUILD     = 93;  // the edit's set-text
constexpr uint32_t EDIT_MSG_CHANGED     = 99;  // from the control: the player typed
constexpr uint32_t EDIT_NOTIFY_CHANGED  = 7;
constexpr uint32_t EDIT_NOTIFY_TAB      = 12;
constexpr uint32_t EDIT_CHILD_SUFFIX    = 0;
constexpr ColorArgb SUFFIX_COLOR        = 0x60FFFFFF;
// The host's style bits that are handed on to the login control; its other bits stay with the
// host.
constexpr uint32_t HOST_STYLES_PASSED   = 0x1000 | 0x2000 | 0x4000 | 0x10000;
constexpr int32_t  HOST_PAGE_CODE       = 0;
constexpr uint32_t HOST_CHILD_PAGES     = 0;

// Wraps plain text as the parameter of a coded string, the form in which the text controls here
// get their text.
const char16_t* Literal(const char16_t text[]) {
    return TextEncodeStringParams(STR_LITERAL, 7u, text, 0u);
}

// ---- The account edit ---------------------------------------------------------------

struct AccountEdit {
    // One past the last valid row, so it matches no territory and the suffix follows the language
    // or the server until EDIT_MSG_TERRITORY sets a row.
    uint32_t loginTerritory = ACT_LOGIN_TERRITORIES;  // none
    uint32_t language       = 0;
};

// The size counts the terminator, and the buffer is a valid empty string even if the read writes
// nothing.
void GetEditText(FrameId edit, char16_t buffer[], uint32_t chars) {
    buffer[0] = 0;
    CtlEditGetText(edit, chars, buffer);
}

// Brings the suffix child in line with the typed text, the territory and the language. The code on
// show is stored as the child's user value, where EDIT_MSG_GET_ACCOUNT finds it again; no child
// means no suffix. Typing "abc" can show a suffix, and going on to "abc@" destroys the child. With
// force the text is set again even if the code is the same.
void RebuildSuffix(FrameId edit, AccountEdit* obj, bool force) {
    char16_t text[ACT_ACCOUNT_CHARS];
    GetEditText(edit, text, ACT_ACCOUNT_CHARS);
    const uint32_t code = ActCtlLoginSuffixCode(text, obj->loginTerritory, obj->language, GcApiGetServerTerritory());
    FrameId suffix = FrameGetChild(edit, EDIT_CHILD_SUFFIX);
    if (code == ACT_SUFFIX_NONE) {
        if (suffix)
            FrameDestroy(suffix);
        return;
    }
    // Worked out before the child is created, because a new child needs its text whatever its user
    // value is.
    const bool changed = !suffix || FrameGetUserValue(suffix) != code;
    if (!suffix) {
        suffix = FrameCreate(edit, 0x20100, EDIT_CHILD_SUFFIX, CtlTextProc, 0, nullptr);
        CtlTextSetColor(suffix, SUFFIX_COLOR);
        FrameSetMouseFlags(suffix, 0, ~0u);
    }
    if (changed || force) {
        FrameSetUserValue(suffix, code);
        CtlTextSetText(suffix, Literal(ActCtlLoginSuffixText(code)));
    }
    // The typed text may have changed its width.
    FrameInvalidateLayout(edit);
}

// The suffix reads as the name's continuation: it stands 4 units right of
// the typed text and takes the rest of the field.
void PlaceSuffix(FrameId edit, float width, float height) {
    const FrameId suffix = FrameGetChild(edit, EDIT_CHILD_SUFFIX);
    if (!suffix)
        return;
    char16_t text[ACT_ACCOUNT_CHARS];
    GetEditText(edit, text, ACT_ACCOUNT_CHARS);
    const uint32_t chars = StrLen(text);
    // Measured as a single line in a very wide box, so the width is that of the whole text and not
    // of a wrapped part. Empty text counts as 0 without measuring.
    const float    typed = chars ? FrameMeasureText(edit, text, chars, {0, 0, 1e6f, FrameGetFontHeight(edit)},
                                                    FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr)
                                    .width
                               : 0.0f;
    // In a field 200 wide, typed text of 120 puts the suffix at 124 with a width of 76. Typed text
    // of 198 gives x = 202, and the width is held at 0 instead of going negative.
    const float    x     = typed + 4;
    FrameSetAnchoredRect(suffix, {x, 0}, {std::max(width - x, 0.0f), height}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Hands the edit the positions of the characters an account name may not hold. The marks array is
// as long as the text buffer, so it cannot run out before the text ends. The call is made with a
// count of 0 too, so that marks from an earlier text do not stay.
void MarkChars(FrameId edit) {
    char16_t   text[ACT_ACCOUNT_CHARS];
    CtlEditMark marks[ACT_ACCOUNT_CHARS];
    GetEditText(edit, text, ACT_ACCOUNT_CHARS);
    CtlEditSetCharIndexList(edit, ActCtlLoginMarkChars(text, marks, ACT_ACCOUNT_CHARS), marks);
}

// ---- The control -------------------------------------------------------------------

struct LoginData {
    // Can be 1 while the password is still empty: that is the time between asking the store and
    // its answer. A test for a usable password must therefore look at the text as well.
    int32_t  havePassword = 0;
    char16_t password[ACT_PASSWORD_CHARS]{};
};

FrameId Child(FrameId frame, uint32_t code) {
    return FrameGetChild(frame, code);
}

bool HeldPassword(const LoginData* obj) {
    return obj->havePassword != 0;
}

bool IsComplete(FrameId frame, const LoginData* obj) {
    char16_t account[ACT_ACCOUNT_CHARS];
    char16_t password[ACT_PASSWORD_CHARS];
    GetEditText(Child(frame, ACT_CTL_LOGIN_EDIT_ACCOUNT), account, ACT_ACCOUNT_CHARS);
    GetEditText(Child(frame, ACT_CTL_LOGIN_EDIT_PASSWORD), password, ACT_PASSWORD_CHARS);
    const bool complete = ActCtlLoginIsComplete(account, password, HeldPassword(obj), obj->password);
    // The typed password was copied here only for the test, so the copy is cleared before the
    // return.
    ActWipe(password, ACT_PASSWORD_CHARS);
    return complete;
}

// Sent after each change, also when the answer is the same as before; the parent gets 0 or 1 in
// wparam.
void NotifyComplete(FrameId frame, const LoginData* obj) {
    FrameNotifyParent(frame, ACT_CTL_LOGIN_NOTIFY_COMPLETE, IsComplete(frame, obj), 0);
}

// Drops the held password and the asterisks shown for it, which are not text the player typed. It
// runs on each change in either edit, so the early return is what keeps ordinary typing from being
// erased. The flag is cleared before the edit is set, so a change notification caused by that
// would return at once.
void Forget(FrameId frame, LoginData* obj) {
    if (!obj->havePassword)
        return;
    obj->havePassword = 0;
    ActWipe(obj->password, ACT_PASSWORD_CHARS);
    CtlEditSetText(Child(frame, ACT_CTL_LOGIN_EDIT_PASSWORD), u"");
}

bool EditEmpty(FrameId edit) {
    return CtlEditGetTextLength(edit) == 0;
}

// An empty account edit comes first, unless it is disabled, as a fixed account is. Otherwise the
// password edit gets the focus, but not while a saved password is held, since there is nothing to
// type then.
void Focus(FrameId frame, const LoginData* obj) {
    const FrameId account = Child(frame, ACT_CTL_LOGIN_EDIT_ACCOUNT);
    if (FrameIsEnabled(account) && EditEmpty(account))
        FrameSetKeyFocus(account);
    else if (!HeldPassword(obj))
        FrameSetKeyFocus(Child(frame, ACT_CTL_LOGIN_EDIT_PASSWORD));
}

// Also used by OnPrefFlag to replace the edit, since masking is a style given at creation. Null
// text counts as empty. Setting the text reaches the edit as EDIT_MSG_REBUILD, which renews its
// marks and suffix.
FrameId CreateAccountEdit(FrameId frame, const char16_t text[]) {
    const uint32_t style = PrefGetFlag(PREF_HIDE_ACCOUNT_NAME) ? uint32_t(CTL_EDIT_STYLE_PASSWORD) : 0u;
    const FrameId  edit  = FrameCreate(frame, style, ACT_CTL_LOGIN_EDIT_ACCOUNT, ActCtlLoginAccountEditProc, 0, u"EditAccount");
    CtlEditSetText(edit, text ? text : u"");
    if (FrameTestStyles(frame, ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT))
        FrameEnable(edit, 0);
    return edit;
}

void Create(FrameId frame, LoginData* obj, const ActCtlLoginCreate* param) {
    FrameSetMouseFlags(frame, 0, ~0u);
    const FrameId txtAccount = FrameCreate(frame, 0x20000, ACT_CTL_LOGIN_TXT_ACCOUNT, CtlTextProc,
                                           uintptr_t(TextEncodeString(STR_ACCOUNT)), u"TxtAccount");
    FrameSetTextStyle(txtAccount, 8);
    // Both the parameter and its e-mail may be null; either case gives an empty account edit.
    const char16_t* email = param && param->email ? param->email : u"";
    CreateAccountEdit(frame, email);
    const bool remember = !FrameTestStyles(frame, ACT_CTL_LOGIN_STYLE_NO_REMEMBER);
    if (remember) {
        const FrameId btn = FrameCreate(frame, CTL_BTN_STYLE_CHECK, ACT_CTL_LOGIN_BTN_REMEMBER, UiCtlBtnProc,
                                        uintptr_t(TextEncodeString(STR_REMEMBER)), u"BtnRemember");
        CtlBtnSetChecked(btn, int32_t(PrefGetFlag(PREF_EMAIL_ADDRESS)));
    }
    const FrameId txtPassword = FrameCreate(frame, 0, ACT_CTL_LOGIN_TXT_PASSWORD, CtlTextProc,
                                            uintptr_t(TextEncodeString(STR_PASSWORD)), u"TxtPassword");
    FrameSetTextStyle(txtPassword, 8);
    FrameId rememberPass = 0;
    // The password box depends on the remember box: without that one, or without a saved-login
    // store on the platform, it is not created and rememberPass stays 0.
    if (remember && GcPlatformSavedLoginSupported()) {
        rememberPass = FrameCreate(frame, CTL_BTN_STYLE_CHECK, ACT_CTL_LOGIN_BTN_REMEMBER_PASS, UiCtlBtnProc,
                                   uintptr_t(TextEncodeString(STR_REMEMBER_PASS)), u"BtnRememberPass");
        CtlBtnSetChecked(rememberPass, int32_t(PrefGetFlag(PREF_SAVE_PASSWORD)));
    }
    const FrameId password = FrameCreate(frame, CTL_EDIT_STYLE_PASSWORD, ACT_CTL_LOGIN_EDIT_PASSWORD, UiCtlEditProc,
                                         0, u"EditPassword");
    CtlEditSetMaxChars(password, ACT_PASSWORD_CHARS - 1);
    if (rememberPass && PrefGetFlag(PREF_SAVE_PASSWORD)) {
        // A saved password is expected while the store is asked.
        obj->havePassword = 1;
        // Closed until the store answers, so that the player does not type a password which the
        // answer would replace. OnSavedLogin opens it again.
        FrameEnable(password, 0);
        // Must come before the read is asked for, or the answer could be missed.
        FrameRegisterMsg(frame, FRAME_MSG_POSTED);
        GcPlatformSavedLoginRead();
    } else {
        FrameSetKeyFocus(email[0] ? password : Child(frame, ACT_CTL_LOGIN_EDIT_ACCOUNT));
    }
    FrameApplyForm(frame, u"ActCtlLogin");
    FrameRegisterMsg(frame, UI_MSG_PREF_FLAG);
}

// Takes the saved password only if the read had no error, the record has both an account and a
// password, and its account is the one in the edit now. With "abc" saved and "abd" typed, nothing
// is taken. In both outcomes the password edit is enabled and the parent is told the new state.
void OnSavedLogin(FrameId frame, LoginData* obj, const FrameMsgPosted& posted) {
    GcSavedLoginRecord rec = ActPostedBody<GcSavedLoginRecord>(posted);
    // The record's arrays need not end in zero, so the last unit of each is forced to zero in this
    // local copy before they are used as strings.
    rec.account[GC_SAVED_ACCOUNT_CHARS - 1]   = 0;
    rec.password[GC_SAVED_PASSWORD_CHARS - 1] = 0;
    char16_t account[ACT_ACCOUNT_CHARS];
    GetEditText(Child(frame, ACT_CTL_LOGIN_EDIT_ACCOUNT), account, ACT_ACCOUNT_CHARS);
    // StrCmp gives 0 for equal texts. The comparison uses the edit's own text, without the suffix
    // shown behind it.
    const bool take = !rec.error && rec.account[0] && !StrCmp(rec.account, account) && rec.password[0];
    const FrameId password = Child(frame, ACT_CTL_LOGIN_EDIT_PASSWORD);
    if (take) {
        // Set again and not taken for granted: typing during the wait clears it through Forget.
        obj->havePassword = 1;
        StrCopy(obj->password, rec.password, ACT_PASSWORD_CHARS);
        // Always eight asterisks, so the field does not show how long the password is.
        // FillCredentials must not read this edit while a password is held.
        CtlEditSetText(password, u"********");
    } else {
        obj->havePassword = 0;
        ActWipe(obj->password, ACT_PASSWORD_CHARS);
    }
    ActWipe(rec.password, GC_SAVED_PASSWORD_CHARS);
    FrameEnable(password, 1);
    // The store is asked once, at creation, so listening ends with its answer.
    FrameUnregisterMsg(frame, FRAME_MSG_POSTED);
    // Said in the log, so that a road knows when the fields are filled.
    LogMsg(LOG_DEBUG, "Login: the saved login read, %s", take ? "its password taken" : "nothing taken");
    NotifyComplete(frame, obj);
    // Comes after NotifyComplete, so the parent already knows the fields are complete when it is
    // asked to log in.
    if (take && ParamGetFlag(PARAM_AUTOLOGIN))
        FrameNotifyParent(frame, ACT_CTL_LOGIN_NOTIFY_LOGIN, 0, 0);
}

void OnEnable(FrameId frame, const LoginData* obj, uint32_t enabled) {
    const FrameId account  = Child(frame, ACT_CTL_LOGIN_EDIT_ACCOUNT);
    const FrameId password = Child(frame, ACT_CTL_LOGIN_EDIT_PASSWORD);
    // Enabling the control must not open an account that its style holds fixed.
    FrameEnable(account, enabled && !FrameTestStyles(frame, ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT));
    FrameEnable(password, enabled);
    if (!enabled) {
        // Takes the focus away only if it is inside this control; a focus elsewhere is left alone.
        const FrameId focus = FrameGetKeyFocus();
        if (focus && FrameIsAncestor(frame, focus))
            FrameSetKeyFocus(0);
        return;
    }
    if (EditEmpty(account) || !HeldPassword(obj))
        Focus(frame, obj);
}

// Fills the caller's structure with what is to be sent. It is zeroed first, so the space behind
// each text is zero as well.
void FillCredentials(FrameId frame, const LoginData* obj, ActCredentials* out) {
    std::memset(out, 0, sizeof(*out));
    // The account edit is asked by message because it knows its suffix: "abc" comes back with the
    // suffix text appended, where a plain read would give only "abc".
    const uintptr_t rec[2] = {reinterpret_cast<uintptr_t>(out->account), ACT_ACCOUNT_CHARS};
    FrameSendMsg(Child(frame, ACT_CTL_LOGIN_EDIT_ACCOUNT), EDIT_MSG_GET_ACCOUNT, reinterpret_cast<uintptr_t>(rec), 0);
    // The held password goes first because the edit then shows only asterisks.
    if (HeldPassword(obj))
        StrCopy(out->password, obj->password, ACT_PASSWORD_CHARS);
    else
        GetEditText(Child(frame, ACT_CTL_LOGIN_EDIT_PASSWORD), out->password, ACT_PASSWORD_CHARS);
}

// Keeps the two boxes consistent: the password is saved only together with the address. Clearing
// the address box clears the password box, and ticking the password box ticks the address box. The
// other box may not exist, so it is tested before use.
void OnRemember(FrameId frame, LoginData* obj, uint32_t code, bool checked) {
    const FrameId other = Child(frame, code == ACT_CTL_LOGIN_BTN_REMEMBER ? ACT_CTL_LOGIN_BTN_REMEMBER_PASS
                                                                         : ACT_CTL_LOGIN_BTN_REMEMBER);
    if (code == ACT_CTL_LOGIN_BTN_REMEMBER) {
        PrefSetFlag(PREF_EMAIL_ADDRESS, checked);
        if (!checked) {
            PrefSetFlag(PREF_SAVE_PASSWORD, 0);
            if (other)
                CtlBtnSetChecked(other, 0);
        }
        return;
    }
    PrefSetFlag(PREF_SAVE_PASSWORD, checked);
    if (checked) {
        PrefSetFlag(PREF_EMAIL_ADDRESS, 1);
        if (other)
            CtlBtnSetChecked(other, 1);
    } else if (HeldPassword(obj)) {
        // The held password leaves the fields along with the preference. That can make the login
        // incomplete, so the parent is told afterwards.
        Forget(frame, obj);
        NotifyComplete(frame, obj);
    }
}

void OnChildNotify(FrameId frame, LoginData* obj, const FrameNotifyRecord& n) {
    switch (n.childCode) {
        case ACT_CTL_LOGIN_EDIT_ACCOUNT:
        case ACT_CTL_LOGIN_EDIT_PASSWORD:
            if (n.notifyId == EDIT_NOTIFY_CHANGED) {
                if (n.childCode == ACT_CTL_LOGIN_EDIT_ACCOUNT)
                    FrameSendMsg(n.childId, EDIT_MSG_CHANGED, 0, 0);
                // A held password belongs to the account it was saved with, so a change in either
                // edit drops it. This must come before NotifyComplete, which would otherwise still
                // count it.
                Forget(frame, obj);
                NotifyComplete(frame, obj);
            } else if (n.notifyId == EDIT_NOTIFY_TAB) {
                // Tab switches between the two edits. If the other one is disabled, like a fixed
                // account, the focus stays where it is.
                const uint32_t next = n.childCode == ACT_CTL_LOGIN_EDIT_ACCOUNT ? ACT_CTL_LOGIN_EDIT_PASSWORD
                                                                                : ACT_CTL_LOGIN_EDIT_ACCOUNT;
                const FrameId to = Child(frame, next);
                if (FrameIsEnabled(to))
                    FrameSetKeyFocus(to);
            }
            break;
        case ACT_CTL_LOGIN_BTN_REMEMBER:
        case ACT_CTL_LOGIN_BTN_REMEMBER_PASS:
            if (n.notifyId == CTL_BTN_NOTIFY_CHECKED || n.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                OnRemember(frame, obj, n.childCode, n.notifyId == CTL_BTN_NOTIFY_CHECKED);
            break;
        default:
            break;
    }
}

// Masking cannot be switched on a living edit here, so the edit is replaced. Its text is read
// before it is destroyed, and the old edit goes before the new one is made because both use the
// same child code.
void OnPrefFlag(FrameId frame, const PrefUiMsg& msg) {
    if (msg.pref != PREF_HIDE_ACCOUNT_NAME)
        return;
    const FrameId old = Child(frame, ACT_CTL_LOGIN_EDIT_ACCOUNT);
    char16_t      text[ACT_ACCOUNT_CHARS];
    GetEditText(old, text, ACT_ACCOUNT_CHARS);
    FrameDestroy(old);
    CreateAccountEdit(frame, text);
    // Applied again because the new edit did not exist when the form was first applied.
    FrameApplyForm(frame, u"ActCtlLogin");
}

}  // namespace

void ActWipe(char16_t buffer[], uint32_t chars) {
    // The writes go through a volatile pointer, so the compiler may not drop them even though the
    // buffer is not read again.
    volatile char16_t* p = buffer;
    for (uint32_t i = 0; i < chars; ++i)
        p[i] = 0;
}

// An account is always needed. Beside it one of three things is enough: a typed password, a
// backslash in the account, or a saved password that has really arrived. So "abc" alone is
// incomplete, while an account of the form a\b is complete without a password.
bool ActCtlLoginIsComplete(const char16_t account[], const char16_t password[], bool haveSaved,
                           const char16_t savedPassword[]) {
    if (!account[0])
        return false;
    return password[0] || StrChr(account, u'\\') || (haveSaved && savedPassword[0]);
}

// The first rule that applies decides: an "@" in the text, then the chosen territory, the language
// and the server's territory. With "abc", no territory chosen, language 8 and server territory 1,
// the result is 4, as the language comes before the server. Each code returned here, other than
// ACT_SUFFIX_NONE, must have a text in ActCtlLoginSuffixText, since RebuildSuffix passes that text
// on without a test.
uint32_t ActCtlLoginSuffixCode(const char16_t text[], uint32_t loginTerritory, uint32_t language,
                               int32_t serverTerritory) {
    if (StrChr(text, u'@'))
        return ACT_SUFFIX_NONE;
    if (loginTerritory == 2)
        return 6;
    if (loginTerritory == 1)
        return 5;
    // Language numbers are not suffix codes and are translated: 6 gives 3 and 8 gives 4. Server
    // territories 1, 3 and 4 below serve as codes directly.
    switch (language) {
        case 1: return 1;
        case 6: return 3;
        case 8: return 4;
        default: break;
    }
    if (serverTerritory == 1 || serverTerritory == 3 || serverTerritory == 4)
        return uint32_t(serverTerritory);
    return ACT_SUFFIX_NONE;
}

// A code without a text gives null.
const char16_t* ActCtlLoginSuffixText(uint32_t code) {
    switch (code) {
        case 1: return u"@kr.kestrovane.net";
        case 3: return u"@tw.kestrovane.net";
        case 4: return u"@jp.kestrovane.net";
        case 5: return u"@cn1.kestrovane.net";
        case 6: return u"@cn2.kestrovane.net";
        default: return nullptr;
    }
}

// Writes the index of each refused character in rising order and returns how many there are. If
// only the third character is refused, marks[0] is 2 and the result is 1. Once capacity is
// reached, the rest of the text is not looked at.
uint32_t ActCtlLoginMarkChars(const char16_t text[], CtlEditMark marks[], uint32_t capacity) {
    uint32_t count = 0;
    for (uint32_t i = 0; text[i] && count < capacity; ++i) {
        // Lowered first, so a capital letter is judged like its small form and not marked just for
        // its case.
        if (!GmNameIsEmailChar(StrCharToLower(text[i]), NAME_EMAIL_FLAG_BACKSLASH))
            marks[count++] = i;
    }
    return count;
}

int32_t ActCtlLoginAccountEditProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    int32_t       result;
    // The result is set only when CtlClassMsg has dealt with the message, so it is not used
    // otherwise.
    if (CtlClassMsg(hdr, wparam, lparam, UiCtlEditProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            AccountEdit* obj = CtlInstanceCreate<AccountEdit>(hdr);
            obj->language    = TextGetLanguage();
            // The object is ready before the base edit handles its creation, and only after that
            // are the length limit set and the text read.
            const int32_t r  = FrameDefProc(hdr, wparam, lparam);
            CtlEditSetMaxChars(id, ACT_ACCOUNT_CHARS - 1);
            RebuildSuffix(id, obj, true);
            FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
            return r;
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<AccountEdit>(hdr);
            break;
        case FRAME_MSG_SCREEN_METRICS: {
            AccountEdit* obj = CtlInstanceGet<AccountEdit>(hdr);
            // The language may have changed along with the metrics. If it has not, the suffix is
            // still right and is left alone.
            if (obj->language != TextGetLanguage()) {
                obj->language = TextGetLanguage();
                RebuildSuffix(id, obj, false);
            }
            break;
        }
        case EDIT_MSG_GET_ACCOUNT: {
            // wparam points to two values, the buffer and its size in characters, in the order in
            // which FillCredentials packs them.
            const auto* rec   = reinterpret_cast<const uintptr_t*>(wparam);
            auto*       out   = reinterpret_cast<char16_t*>(rec[0]);
            const auto  chars = uint32_t(rec[1]);
            GetEditText(id, out, chars);
            if (const FrameId suffix = FrameGetChild(id, EDIT_CHILD_SUFFIX)) {
                const unsigned used = StrLen(out);
                // The copy gets only the room that is left, terminator included: with a size of 64
                // and "abc" typed, that is 61. A longer suffix would be cut.
                if (const char16_t* text = ActCtlLoginSuffixText(FrameGetUserValue(suffix)))
                    StrCopy(out + used, text, chars - used);
            }
            return 0;
        }
        case EDIT_MSG_TERRITORY: {
            // From the network list, whose rows are 0..2.
            ASSERTMSG(wparam < ACT_LOGIN_TERRITORIES, "territory < LOGIN_TERRITORIES");
            AccountEdit* obj    = CtlInstanceGet<AccountEdit>(hdr);
            obj->loginTerritory = uint32_t(wparam);
            RebuildSuffix(id, obj, true);
            return 0;
        }
        case EDIT_MSG_REBUILD: {
            // The base edit must store the new text first, because the marks and the suffix are
            // worked out by reading it back.
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            MarkChars(id);
            RebuildSuffix(id, CtlInstanceGet<AccountEdit>(hdr), true);
            return r;
        }
        case EDIT_MSG_CHANGED:
            MarkChars(id);
            // Not forced: the suffix text is set again only when typing changes its code or brings
            // it back, as when an "@" is deleted.
            RebuildSuffix(id, CtlInstanceGet<AccountEdit>(hdr), false);
            return 0;
        case FRAME_MSG_RECT_APPLY: {
            // The base edit handles the new rectangle first; the suffix is then placed by the
            // content size in the same message.
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            const auto&   m = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            PlaceSuffix(id, m.contentWidth, m.contentHeight);
            return r;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t ActCtlLoginProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            LoginData* obj = CtlInstanceCreate<LoginData>(hdr);
            Create(id, obj, reinterpret_cast<const ActCtlLoginCreate*>(CtlCreateParam(wparam)));
            break;
        }
        case FRAME_MSG_DESTROY: {
            // Wiped before the object is destroyed, while its memory still belongs to this
            // control.
            ActWipe(CtlInstanceGet<LoginData>(hdr)->password, ACT_PASSWORD_CHARS);
            CtlInstanceDestroy<LoginData>(hdr);
            break;
        }
        case FRAME_MSG_ENABLE:
            OnEnable(id, CtlInstanceGet<LoginData>(hdr), uint32_t(wparam));
            break;
        case FRAME_MSG_POSTED: {
            const auto& posted = *reinterpret_cast<const FrameMsgPosted*>(wparam);
            if (posted.code == GC_RECORD_SAVED_LOGIN_READ)
                OnSavedLogin(id, CtlInstanceGet<LoginData>(hdr), posted);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            OnChildNotify(id, CtlInstanceGet<LoginData>(hdr), *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        case UI_MSG_PREF_FLAG:
            OnPrefFlag(id, *reinterpret_cast<const PrefUiMsg*>(wparam));
            break;
        case ACT_CTL_LOGIN_MSG_CREDENTIALS:
            FillCredentials(id, CtlInstanceGet<LoginData>(hdr), reinterpret_cast<ActCredentials*>(wparam));
            return 0;
        case ACT_CTL_LOGIN_MSG_CLEAR: {
            // Empties the account but leaves a held password and its asterisks in place. The
            // account is then empty, so the state reported is incomplete.
            LoginData* obj = CtlInstanceGet<LoginData>(hdr);
            CtlEditSetText(Child(id, ACT_CTL_LOGIN_EDIT_ACCOUNT), u"");
            if (!HeldPassword(obj))
                CtlEditSetText(Child(id, ACT_CTL_LOGIN_EDIT_PASSWORD), u"");
            FrameSetKeyFocus(Child(id, ACT_CTL_LOGIN_EDIT_ACCOUNT));
            NotifyComplete(id, obj);
            return 0;
        }
        case ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD: {
            LoginData* obj = CtlInstanceGet<LoginData>(hdr);
            // A held password survives this message, and nothing is reported because nothing has
            // changed.
            if (!HeldPassword(obj)) {
                CtlEditSetText(Child(id, ACT_CTL_LOGIN_EDIT_PASSWORD), u"");
                NotifyComplete(id, obj);
            }
            return 0;
        }
        case ACT_CTL_LOGIN_MSG_IS_COMPLETE:
            *reinterpret_cast<int32_t*>(wparam) = IsComplete(id, CtlInstanceGet<LoginData>(hdr));
            return 0;
        case ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT:
            FrameSetKeyFocus(Child(id, ACT_CTL_LOGIN_EDIT_ACCOUNT));
            return 0;
        case ACT_CTL_LOGIN_MSG_FOCUS:
            Focus(id, CtlInstanceGet<LoginData>(hdr));
            return 0;
        case ACT_CTL_LOGIN_MSG_TERRITORY:
            // The row goes on unchecked; the edit asserts that it is below ACT_LOGIN_TERRITORIES.
            FrameSendMsg(Child(id, ACT_CTL_LOGIN_EDIT_ACCOUNT), EDIT_MSG_TERRITORY, wparam, 0);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- The login panel --------------------------------------------------------------------

int32_t ActCtlLoginHostProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (!id)
        return FrameDefProc(hdr, wparam, lparam);  // the class registry's messages
    // Looked up anew for each message. While there are no pages yet, as during creation, current
    // is -1 and page is 0, so the cases below test page before they use it.
    const FrameId pages   = FrameGetChild(id, HOST_CHILD_PAGES);
    const int32_t current = pages ? CtlPageGetCurrentPage(pages) : -1;
    const FrameId page    = current >= 0 ? CtlPageGetPageFrame(pages, current) : 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            FrameSetMouseFlags(id, 0, ~0u);
            const FrameId tab = FrameCreate(id, FRAME_STYLE_FILL_PARENT, HOST_CHILD_PAGES, UiCtlTabPageProc, 0, nullptr);
            // The page gets the host's own creation parameter, so a caller passes the host the
            // same ActCtlLoginCreate it would give the control.
            const CtlPageItem item{uintptr_t(TextEncodeString(STR_TAB_CAPTION)), hdr->style & HOST_STYLES_PASSED,
                                   HOST_PAGE_CODE, ActCtlLoginProc, CtlCreateParam(wparam)};
            CtlPageAddPage(tab, &item);
            CtlPageSelectPage(tab, HOST_PAGE_CODE);
            break;
        }
        case FRAME_MSG_ENABLE:
            // Passed on to the page, whose OnEnable handles its edits and the focus.
            if (page)
                FrameEnable(page, uint32_t(wparam));
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n.childCode != HOST_CHILD_PAGES)
                break;
            if (n.notifyId == 7 && page) {
                // The page reports a cleared password by itself, but stays silent when it holds a
                // saved one. The state is therefore asked for and sent up in either case.
                FrameSendMsg(page, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, 0, 0);
                int32_t complete = 0;
                FrameSendMsg(page, ACT_CTL_LOGIN_MSG_IS_COMPLETE, reinterpret_cast<uintptr_t>(&complete), 0);
                FrameNotifyParent(id, ACT_CTL_LOGIN_NOTIFY_COMPLETE, uintptr_t(complete), 0);
            } else if (n.notifyId == 8) {
                // An 8 from the tab control wraps a notification from the page. It is unwrapped
                // and sent on under its own number, so the parent sees it as the host's; numbers
                // below FRAME_NOTIFY_EX stop here.
                const auto& fwd = *reinterpret_cast<const CtlPageNotify*>(n.wparam);
                if (fwd.notifyId >= FRAME_NOTIFY_EX)
                    FrameNotifyParent(id, fwd.notifyId, fwd.data, 0);
            }
            break;
        }
        default:
            // Relies on the login messages being numbered in one run from the first to the last
            // named here; a new one outside that run would not reach the page. Without a page the
            // answer is 0 and an output such as the complete flag is not written, so the caller
            // should set it beforehand.
            if (hdr->msgId >= ACT_CTL_LOGIN_MSG_CREDENTIALS && hdr->msgId <= ACT_CTL_LOGIN_MSG_TERRITORY)
                return page ? FrameSendMsg(page, hdr->msgId, wparam, lparam) : 0;
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
