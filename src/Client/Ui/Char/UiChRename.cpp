// The required and paid rename dialogs: one procedure body for both, the
// paid one adding the typed confirmation, the renames left and a last
// confirmation before the transaction.
#include "Client/Ui/Char/UiChRename.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Ui/Char/UiChDialogLayout.h"
#include "Client/Ui/Char/UiChRenameRules.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Dialog/DlgSmall.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Ids of the dialogs' strings, turned into coded text by TextEncodeString or
// TextEncodeStringParams.
constexpr uint32_t STR_CANCEL          = 444;
constexpr uint32_t STR_ACCEPT          = 445;
constexpr uint32_t STR_REQUIRED_PROMPT = 446;
constexpr uint32_t STR_PAID_PROMPT     = 87530;
constexpr uint32_t STR_TYPE_NAME       = 87531;
constexpr uint32_t STR_NEW_NAME        = 87532;
// These four form two pairs, none left or some left and no match or match; SetCondition shows one
// string of a pair at a time.
constexpr uint32_t STR_NONE_LEFT       = 87733;
constexpr uint32_t STR_SOME_LEFT       = 87734;
constexpr uint32_t STR_NO_MATCH        = 87735;
constexpr uint32_t STR_MATCH           = 87736;
constexpr uint32_t STR_CONFIRM         = 87755;
constexpr uint32_t STR_YES             = 25;
constexpr uint32_t STR_NO              = 26;
// Wider than a stored name, which has 20 units (UiChRenameResult holds two names in 80 bytes).
// Overlong typed text is thus compared with its excess and fails, where a buffer of 20 could cut
// it down to a match.
constexpr uint32_t TYPED_CHARS         = 64;

constexpr FileId   ART_CONDITIONS = 157942;  // four 32 x 32 images of 64 x 64
// One list shared by the paid dialogs. RenameProc creates it in the paid class's init and destroys
// it in its term, so SetCondition may run only between the two.
HFrameImageList    sm_imageList;

constexpr float RENAME_MAX_WIDTH = 450;
constexpr float RENAME_BUTTON_W  = 100;
constexpr float TYPED_WIDTH      = 250;

// The state of one dialog, allocated in FRAME_MSG_CREATE, reached through hdr->param and deleted
// in FRAME_MSG_DESTROY.
struct RenameDialog {
    // A copy, because the caller's buffer may change while the dialog is open; the selection
    // screen passes its own selection buffer.
    char16_t    oldName[GC_CHARACTER_NAME_CHARS];
    bool        paid;
    bool        waiting;  // a rename transaction runs
    // Filled once by BuildLayout, then used for both measuring and placing the children.
    Ui::CLayout layout;
};

// The name creator's child code differs by kind: 4 in the required dialog and 5 in the paid one,
// where 4 is the typed confirmation. Code shared by both kinds must ask here instead of naming a
// code.
uint32_t NameCode(const RenameDialog& d) {
    return d.paid ? uint32_t(UI_CH_PAID_RENAME_NAME) : uint32_t(UI_CH_RENAME_NAME);
}

// Null once FRAME_MSG_DESTROY has cleared the slot, which is why the message cases test the result
// before using it.
RenameDialog* Instance(const FrameMsgHdr* hdr) {
    return hdr->param ? reinterpret_cast<RenameDialog*>(*hdr->param) : nullptr;
}

// The name creator writes its text straight into the caller's buffer, which must hold
// GC_CHARACTER_NAME_CHARS units.
void ReadNewName(FrameId frame, const RenameDialog& d, char16_t name[GC_CHARACTER_NAME_CHARS]) {
    // Emptied first, so a control that writes nothing yields an empty name, and that is refused by
    // UiChRenameCanAccept.
    name[0] = 0;
    FrameSendMsg(FrameGetChild(frame, NameCode(d)), NAME_CREATOR_MSG_GET_NAME, GC_CHARACTER_NAME_CHARS,
                 reinterpret_cast<uintptr_t>(name));
    // The last unit is forced to zero, so the string ends even if the control filled the whole
    // buffer.
    name[GC_CHARACTER_NAME_CHARS - 1] = 0;
}

// Read afresh from the client at each call. With 3 renames on the account and 1 used it gives 2;
// with 3 and 4 it gives -1, which the tests for more than 0 refuse.
int64_t RenamesAvailable() {
    return UiChRenamesAvailable(GcApiGetAccountCount(UI_CH_RENAME_ITEM), GcApiGetServerCounter());
}

FrameId Button(FrameId frame, uint32_t style, uint32_t code, uint32_t stringId) {
    return FrameCreate(frame, style, code, UiCtlBtnProc, reinterpret_cast<uintptr_t>(TextEncodeString(stringId)),
                       nullptr);
}

// Takes text that is already coded rather than a string id, so prompts with parameters can use it
// too.
FrameId Text(FrameId frame, uint32_t style, uint32_t code, const char16_t coded[]) {
    return FrameCreate(frame, style, code, CtlTextProc, reinterpret_cast<uintptr_t>(coded), nullptr);
}

// Sets the image and the text from the same flag, so the two cannot disagree. The sm_imageList
// image is number 1 when met and 3 when not.
void SetCondition(FrameId frame, uint32_t imageCode, uint32_t textCode, bool met, uint32_t metText, uint32_t unmetText) {
    CtlImageListSetImage(FrameGetChild(frame, imageCode), sm_imageList, met ? UI_CH_IMAGE_MET : UI_CH_IMAGE_UNMET);
    CtlTextSetText(FrameGetChild(frame, textCode), TextEncodeString(met ? metText : unmetText));
}

// The typed text is normalised before the comparison, so different capitals or stray blanks still
// confirm the name.
bool TypedMatches(FrameId frame, const RenameDialog& d) {
    char16_t typed[TYPED_CHARS];
    CtlEditGetText(FrameGetChild(frame, UI_CH_PAID_RENAME_TYPED), TYPED_CHARS, typed);
    return UiChTypedNameMatches(typed, d.oldName);
}

// Weighs Cancel, Accept and the match line anew from the current state of the controls. It runs
// after creation, after an edit in a name field and when the dialog is enabled or disabled; it
// keeps no state between calls.
void UpdateButtons(FrameId frame, const RenameDialog& d) {
    const bool enabled = FrameIsEnabled(frame);
    FrameEnable(FrameGetChild(frame, UI_CH_RENAME_CANCEL), enabled ? 1 : 0);
    char16_t newName[GC_CHARACTER_NAME_CHARS];
    ReadNewName(frame, d, newName);
    // Starts at 0, so a name creator that gives no answer counts as holding an invalid name.
    uint32_t valid = 0;
    FrameSendMsg(FrameGetChild(frame, NameCode(d)), NAME_CREATOR_MSG_IS_VALID, 0, reinterpret_cast<uintptr_t>(&valid));
    // Two separate tests: the name creator judges the name itself, while the rule demands an
    // enabled dialog and a name unlike the old one.
    bool accept = valid && UiChRenameCanAccept(enabled, newName, d.oldName);
    // While the dialog is disabled the match line keeps its last state; accept is already false
    // then, because the rule was given enabled as false.
    if (d.paid && enabled) {
        const bool matches = TypedMatches(frame, d);
        SetCondition(frame, UI_CH_PAID_RENAME_MATCH_IMAGE, UI_CH_PAID_RENAME_MATCH_TEXT, matches, STR_MATCH,
                     STR_NO_MATCH);
        // The renames left are read again here, so Accept follows the present count and not the
        // one found when the dialog opened.
        accept = accept && UiChPaidRenameCanAccept(enabled, newName, d.oldName, matches, RenamesAvailable());
    }
    FrameEnable(FrameGetChild(frame, UI_CH_RENAME_ACCEPT), accept ? 1 : 0);
}

// The prompt names the character's old name, and the keyboard starts in the name creator, the one
// field to fill in.
void CreateRequiredChildren(FrameId frame, const RenameDialog& d) {
    Button(frame, 0x442300, UI_CH_RENAME_CANCEL, STR_CANCEL);
    Button(frame, 0x444300, UI_CH_RENAME_ACCEPT, STR_ACCEPT);
    const FrameId name = FrameCreate(frame, 768, UI_CH_RENAME_NAME, UiNameCreatorProc, 0, nullptr);
    // Parameters are passed as pairs of key and value, and the closing 0u ends the list.
    Text(frame, 768, UI_CH_RENAME_TEXT, TextEncodeStringParams(STR_REQUIRED_PROMPT, TEXT_PARAM_STR1, d.oldName, 0u));
    FrameSetKeyFocus(name);
}

// Creates the paid dialog's children. The keyboard starts in the confirmation field, so the player
// types the current name before choosing a new one.
void CreatePaidChildren(FrameId frame, const RenameDialog& d) {
    Button(frame, 0x442300, UI_CH_RENAME_CANCEL, STR_CANCEL);
    Button(frame, 0x444300, UI_CH_RENAME_ACCEPT, STR_ACCEPT);
    Text(frame, 768, UI_CH_PAID_RENAME_TYPED_LABEL, TextEncodeString(STR_TYPE_NAME));
    const FrameId typed = FrameCreate(frame, 0x2C300, UI_CH_PAID_RENAME_TYPED, UiCtlEditProc, 0, nullptr);
    Text(frame, 768, UI_CH_PAID_RENAME_NAME_LABEL, TextEncodeString(STR_NEW_NAME));
    FrameCreate(frame, 768, UI_CH_PAID_RENAME_NAME, UiNameCreatorProc, 0, nullptr);
    // The clamped count, for display: 2 renames with 3 used shows 0, while the signed count would
    // be -1.
    const uint32_t shown = UiChRenamesShown(GcApiGetAccountCount(UI_CH_RENAME_ITEM), GcApiGetServerCounter());
    FrameCreate(frame, 768, UI_CH_PAID_RENAME_TEXT, CtlTextMlProc,
                reinterpret_cast<uintptr_t>(
                    TextEncodeStringParams(STR_PAID_PROMPT, TEXT_PARAM_STR1, d.oldName, 1u, shown, 0u)),
                nullptr);
    const bool left = RenamesAvailable() > 0;
    for (uint32_t code : {uint32_t(UI_CH_PAID_RENAME_LEFT_IMAGE), uint32_t(UI_CH_PAID_RENAME_MATCH_IMAGE)})
        FrameCreate(frame, 768, code, CtlImageListProc, 0, nullptr);
    // Both condition texts start as unmet. The match line gets its image and true state from the
    // UpdateButtons call that follows in FRAME_MSG_CREATE.
    Text(frame, 0x20300, UI_CH_PAID_RENAME_LEFT_TEXT, TextEncodeString(STR_NONE_LEFT));
    Text(frame, 0x20300, UI_CH_PAID_RENAME_MATCH_TEXT, TextEncodeString(STR_NO_MATCH));
    // Set once, at creation; later changes of the count reach Accept through UpdateButtons but not
    // this line.
    SetCondition(frame, UI_CH_PAID_RENAME_LEFT_IMAGE, UI_CH_PAID_RENAME_LEFT_TEXT, left, STR_SOME_LEFT, STR_NONE_LEFT);
    FrameSetKeyFocus(typed);
}

// Required: the prompt, the name creator, Cancel and Accept. Paid: the
// prompt, the renames left, the typed current name and whether it matches,
// the name creator, Cancel and Accept.
void BuildLayout(FrameId frame, RenameDialog* d) {
    Ui::CLayout* layout = &d->layout;
    UiChDialogBegin(layout, frame);
    if (d->paid) {
        UiChDialogLine(layout, frame, UI_CH_PAID_RENAME_TEXT);
        UiChDialogCondition(layout, frame, UI_CH_PAID_RENAME_LEFT_IMAGE, UI_CH_PAID_RENAME_LEFT_TEXT);
        UiChDialogLine(layout, frame, UI_CH_PAID_RENAME_TYPED_LABEL);
        UiChDialogLineAt(layout, frame, UI_CH_PAID_RENAME_TYPED, TYPED_WIDTH);
        UiChDialogCondition(layout, frame, UI_CH_PAID_RENAME_MATCH_IMAGE, UI_CH_PAID_RENAME_MATCH_TEXT);
        // Added last in this branch so that it comes directly before the name creator, which both
        // kinds add next.
        UiChDialogLine(layout, frame, UI_CH_PAID_RENAME_NAME_LABEL);
    } else {
        UiChDialogLine(layout, frame, UI_CH_RENAME_TEXT);
    }
    UiChDialogLine(layout, frame, NameCode(*d));
    UiChDialogButtons(layout, UI_CH_RENAME_CANCEL, UI_CH_RENAME_ACCEPT, RENAME_BUTTON_W);
}

// Reads the new name, locks the dialog behind a wait dialog and sends the request. The answer
// comes back as a posted event, which RenameProc hands to Finish.
void StartRename(FrameId frame, RenameDialog* d) {
    char16_t newName[GC_CHARACTER_NAME_CHARS];
    ReadNewName(frame, *d, newName);
    // Disabling also reaches FRAME_MSG_ENABLE, which turns off the name creator, Cancel and
    // Accept.
    FrameEnable(frame, 0);
    FrameCreate(frame, 0, UI_CH_RENAME_WAIT, DlgNetCancelProc, 0, nullptr);
    // Set before the request is sent, because RenameProc drops a rename event that arrives while
    // this is false.
    d->waiting = true;
    if (d->paid)
        GcApiCharacterPaidRename(d->oldName, newName);
    else
        GcApiCharacterRename(d->oldName, newName);
}

// Asks once more before a paid rename. The answer arrives as a child notification from
// UI_CH_PAID_RENAME_CONFIRM, and only UI_CH_CONFIRM_ACCEPT leads on to StartRename.
void Confirm(FrameId frame) {
    DlgMsgCreate create{TextEncodeString(STR_CONFIRM)};
    const FrameId confirm =
        FrameCreate(frame, 0x254000, UI_CH_PAID_RENAME_CONFIRM, DlgMsgProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    FrameSubclass(confirm, UiCtlDlgProc, 0);
    DlgMsgSetButtonText(confirm, DLG_MSG_CODE_BTN_6, TextEncodeString(STR_YES));
    DlgMsgSetButtonText(confirm, DLG_MSG_CODE_BTN_2, TextEncodeString(STR_NO));
}

// Notifies the parent before destroying the frame, while the value, which may point into the
// caller's stack, is still alive. The parent may itself destroy the dialog in answer, hence the
// checks before FrameDestroy.
void Close(FrameId frame, uint32_t notifyId, uintptr_t value) {
    FrameNotifyParent(frame, notifyId, value, 0);
    if (FrameIsValid(frame) && !FrameIsDestroying(frame))
        FrameDestroy(frame);
}

// Events 37 and 203. Only one rename runs at a time, so a result whose names
// differ from this dialog's is still its own: logged, not fatal.
void Finish(FrameId frame, RenameDialog* d, const FrameMsgPosted& posted) {
    GcCharacterRenameRecord rec{};
    // Copies no more than the event carries: a shorter record leaves the remaining fields zero, a
    // longer one is cut.
    std::memcpy(&rec, posted.data, posted.bytes < sizeof(rec) ? posted.bytes : sizeof(rec));
    rec.oldName[GC_CHARACTER_NAME_CHARS - 1] = rec.newName[GC_CHARACTER_NAME_CHARS - 1] = 0;
    // The parent is given the names held by the dialog, not those in the record.
    UiChRenameResult result{};
    StrCopy(result.oldName, d->oldName, GC_CHARACTER_NAME_CHARS);
    ReadNewName(frame, *d, result.newName);
    if (StrCmp(result.oldName, rec.oldName) || StrCmp(result.newName, rec.newName))
        LogMsgW(LOG_ERROR, u"Rename: the result names %s -> %s, the dialog %s -> %s", rec.oldName, rec.newName,
                result.oldName, result.newName);

    // Cleared before anything is shown or notified, so a second event of the same kind is not
    // taken for this rename's answer.
    d->waiting = false;
    if (FrameId wait = FrameGetChild(frame, UI_CH_RENAME_WAIT))
        FrameDestroy(wait);
    FrameEnable(frame, 1);
    // Error 0 closes the dialog with the result. Error 1 ends quietly with the dialog usable
    // again, and other codes are logged and shown over the dialog, which stays open for another
    // try.
    if (rec.error == 0) {
        // Done before the parent hears of the success, so a count it reads in answer comes after
        // this step.
        if (d->paid)
            GcApiIncServerCounter();
        Close(frame, FRAME_NOTIFY_EX, reinterpret_cast<uintptr_t>(&result));
    } else if (rec.error != 1) {
        // Said in the log, so that a road knows the refusal has come.
        LogMsgW(LOG_DEBUG, u"Rename: %s to %s refused (%u)", result.oldName, result.newName, rec.error);
        UiErrorShowCode(frame, UI_CH_RENAME_ERROR, posted.code, &rec, sizeof(rec));
    }
}

// The message body of both dialogs. The paid flag is fixed by the wrapper that calls it; cases
// that break go on to FrameDefProc, and those that return keep the message from it.
int32_t RenameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam, bool paid) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = CtlDefDlgProc;
            break;
        case FRAME_MSG_CLASS_INIT:
            // The required dialog shows no conditions, so its class neither creates nor frees the
            // image list.
            if (paid) {
                ASSERTMSG(!sm_imageList, "!sm_imageList");
                char16_t name[FILE_ID_MAX_PATH];
                FileIdToName(ART_CONDITIONS, name);
                sm_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {32, 32}, {64, 64}, name, 4);
            }
            break;
        case FRAME_MSG_CLASS_TERM:
            if (paid) {
                ASSERTMSG(sm_imageList, "sm_imageList");
                FrameImageListDestroy(sm_imageList);
                sm_imageList = nullptr;
            }
            break;
        case FRAME_MSG_CREATE: {
            // wparam points to the creation parameter, and that value is itself the address of the
            // old name. A missing name asserts, since neither the prompt nor the request can do
            // without it.
            const uintptr_t param = wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0;
            ASSERTMSG(param, "msg.createParam");
            auto* d = new RenameDialog{};
            StrCopy(d->oldName, reinterpret_cast<const char16_t*>(param), GC_CHARACTER_NAME_CHARS);
            d->paid     = paid;
            *hdr->param = reinterpret_cast<uintptr_t>(d);
            // The instance is already stored in hdr->param at this point, so a message raised
            // while the children are created can find it.
            if (paid)
                CreatePaidChildren(frame, *d);
            else
                CreateRequiredChildren(frame, *d);
            BuildLayout(frame, d);
            // Comes after the children exist, because it reads their contents to set the first
            // state of Accept.
            UpdateButtons(frame, *d);
            // Without this registration the rename result would not reach the FRAME_MSG_POSTED
            // case.
            FrameRegisterMsg(frame, FRAME_MSG_POSTED);
            break;
        }
        case FRAME_MSG_RECT_APPLY:
        case FRAME_MSG_MEASURE:
            if (RenameDialog* d = Instance(hdr)) {
                int32_t result = 0;
                UiChDialogLayoutMsg(&d->layout, hdr, wparam, lparam, 0, RENAME_MAX_WIDTH, &result);
                return result;
            }
            break;
        case FRAME_MSG_DESTROY:
            // The slot is cleared along with the delete, so Instance returns null for a later
            // message instead of a dangling pointer.
            delete Instance(hdr);
            *hdr->param = 0;
            break;
        case FRAME_MSG_ENABLE:
            if (RenameDialog* d = Instance(hdr)) {
                // The name creator follows the dialog's state first; UpdateButtons then weighs the
                // buttons with that state in place.
                FrameEnable(FrameGetChild(frame, NameCode(*d)), uint32_t(wparam));
                UpdateButtons(frame, *d);
            }
            break;
        case FRAME_MSG_POSTED: {
            const auto*    posted = reinterpret_cast<const FrameMsgPosted*>(wparam);
            RenameDialog*  d      = Instance(hdr);
            const uint32_t event  = paid ? GC_RECORD_CHARACTER_PAID_RENAME : GC_RECORD_CHARACTER_RENAME;
            // Taken only while this dialog's own request runs and only for the event of its kind;
            // other posted events fall through to FrameDefProc.
            if (d && d->waiting && posted && posted->code == event && posted->data) {
                Finish(frame, d, *posted);
                return 0;
            }
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto*   n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            RenameDialog* d = Instance(hdr);
            if (!d)
                break;
            // Notifications of the confirmation end here whatever their id, so answering No starts
            // nothing and leaves the dialog open.
            if (n->childCode == UI_CH_PAID_RENAME_CONFIRM && paid) {
                if (n->notifyId == UI_CH_CONFIRM_ACCEPT)
                    StartRename(frame, d);
                return 0;
            }
            if (n->notifyId != FRAME_NOTIFY_EX)
                break;
            // An edit in either name field can change what Accept allows, so the buttons are
            // weighed again.
            if (n->childCode == NameCode(*d) || (paid && n->childCode == UI_CH_PAID_RENAME_TYPED)) {
                UpdateButtons(frame, *d);
            } else if (n->childCode == UI_CH_RENAME_CANCEL) {
                // One above the success notification: 8 for cancel against 7 for success.
                Close(frame, FRAME_NOTIFY_EX + 1, 0);
                return 0;
            } else if (n->childCode == UI_CH_RENAME_ACCEPT) {
                // A paid rename passes through the confirmation first, whereas the required one
                // starts at once.
                if (paid)
                    Confirm(frame);
                else
                    StartRename(frame, d);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

}  // namespace

// The required rename: no confirmation, no condition lines and no count of renames.
int32_t UiChRenameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return RenameProc(hdr, wparam, lparam, false);
}

// The paid rename, whose class also owns the condition images.
int32_t UiChPaidRenameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return RenameProc(hdr, wparam, lparam, true);
}
