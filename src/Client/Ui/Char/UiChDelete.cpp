// The delete confirmation dialog.
#include "Client/Ui/Char/UiChDelete.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Ui/Char/UiChDialogLayout.h"
#include "Client/Ui/Char/UiChRenameRules.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr uint32_t STR_DELETE_PROMPT = 469;
constexpr uint32_t STR_DELETE        = 448;
constexpr uint32_t STR_CANCEL        = 24;
constexpr uint32_t TEXT_STYLE_DIALOG = 8;
constexpr uint32_t TYPED_CHARS       = 64;
constexpr float    DELETE_MIN_WIDTH  = 300;
constexpr float    DELETE_BUTTON_W   = 120;

// The state behind the frame's param, made on create and freed on destroy. The name is a copy, so
// the creator's string need not outlive the create message.
struct DeleteDialog {
    char16_t    name[GC_CHARACTER_NAME_CHARS];
    Ui::CLayout layout;
};

// Null before the create message has stored the state and again after destroy has cleared it;
// callers test for that.
DeleteDialog* Instance(const FrameMsgHdr* hdr) {
    return hdr->param ? reinterpret_cast<DeleteDialog*>(*hdr->param) : nullptr;
}

// Delete starts disabled because nothing has been typed yet; TypedChanged is what enables it. The
// name is woven into the prompt as its string parameter.
void CreateChildren(FrameId frame, const char16_t name[]) {
    FrameCreate(frame, 768, UI_CH_DELETE_TEXT, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeStringParams(STR_DELETE_PROMPT, TEXT_PARAM_STR1, name, 0u)),
                nullptr);
    const FrameId edit = FrameCreate(frame, 0x2C300, UI_CH_DELETE_EDIT, UiCtlEditProc, 0, nullptr);
    const FrameId ok   = FrameCreate(frame, 0x44300, UI_CH_DELETE_OK, UiCtlBtnProc,
                                     reinterpret_cast<uintptr_t>(TextEncodeString(STR_DELETE)), nullptr);
    FrameCreate(frame, 0x42300, UI_CH_DELETE_CANCEL, UiCtlBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeString(STR_CANCEL)), nullptr);
    FrameEnable(ok, 0);
    FrameSetKeyFocus(edit);
}

// The prompt, the edit box, then Cancel and Delete side by side.
void BuildLayout(FrameId frame, DeleteDialog* dialog) {
    Ui::CLayout* layout = &dialog->layout;
    UiChDialogBegin(layout, frame);
    UiChDialogLine(layout, frame, UI_CH_DELETE_TEXT);
    UiChDialogLine(layout, frame, UI_CH_DELETE_EDIT);
    UiChDialogButtons(layout, UI_CH_DELETE_CANCEL, UI_CH_DELETE_OK, DELETE_BUTTON_W);
}

// Runs on each notification from the edit box and sets the button both ways, so a name that
// matched and was then changed disables Delete again.
void TypedChanged(FrameId frame, const DeleteDialog& dialog) {
    char16_t typed[TYPED_CHARS];
    CtlEditGetText(FrameGetChild(frame, UI_CH_DELETE_EDIT), TYPED_CHARS, typed);
    FrameEnable(FrameGetChild(frame, UI_CH_DELETE_OK), UiChTypedNameMatches(typed, dialog.name) ? 1 : 0);
}

// The notification may already have destroyed the dialog.
void NotifyAndClose(FrameId frame, uint32_t notifyId, uintptr_t value) {
    // The parent runs its handler inside this call, so a value pointing into the dialog's state is
    // still good here. Afterwards only the frame id may be used, since the state may have gone
    // with the frame.
    FrameNotifyParent(frame, notifyId, value, 0);
    if (FrameIsValid(frame) && !FrameIsDestroying(frame))
        FrameDestroy(frame);
}

}  // namespace

// Handles the dialog's whole life: create builds state, children and layout, the edit box's
// notifications gate Delete, and either button notifies the parent and closes. Cases that break go
// on to the default procedure; those that return do not.
int32_t UiChDeleteProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = CtlDefDlgProc;
            break;
        case FRAME_MSG_CREATE: {
            const uintptr_t param = wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0;
            // The name is required: it fills the prompt and is what the typed text is compared
            // with.
            ASSERTMSG(param, "msg.createParam");
            auto* dialog = new DeleteDialog{};
            StrCopy(dialog->name, reinterpret_cast<const char16_t*>(param), GC_CHARACTER_NAME_CHARS);
            *hdr->param = reinterpret_cast<uintptr_t>(dialog);
            // Set before the layout is built, because the gaps between its rows are taken from
            // this frame's font height at that moment.
            FrameSetTextStyle(frame, TEXT_STYLE_DIALOG);
            CreateChildren(frame, dialog->name);
            BuildLayout(frame, dialog);
            break;
        }
        case FRAME_MSG_SHOW:
            // Focus reaches only a visible frame; the dialog is shown after its creation.
            if (wparam)
                FrameSetKeyFocus(FrameGetChild(frame, UI_CH_DELETE_EDIT));
            break;
        // Clearing the param after the delete makes Instance return null for messages that still
        // arrive, instead of a freed pointer.
        case FRAME_MSG_DESTROY:
            delete Instance(hdr);
            *hdr->param = 0;
            break;
        case FRAME_MSG_RECT_APPLY:
        case FRAME_MSG_MEASURE:
            // A measure or rectangle message without state falls through to the default procedure.
            // With state, the dialog is at least 300 wide and has no upper limit.
            if (DeleteDialog* dialog = Instance(hdr)) {
                int32_t result = 0;
                UiChDialogLayoutMsg(&dialog->layout, hdr, wparam, lparam, DELETE_MIN_WIDTH, 0, &result);
                return result;
            }
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n      = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            DeleteDialog* dialog = Instance(hdr);
            if (!dialog || n->notifyId != FRAME_NOTIFY_EX)
                break;
            if (n->childCode == UI_CH_DELETE_EDIT) {
                TypedChanged(frame, *dialog);
            } else if (n->childCode == UI_CH_DELETE_OK) {
                // The parent gets a pointer to the dialog's own copy of the name. It dies with the
                // dialog, so a handler that needs the name later must copy it.
                NotifyAndClose(frame, FRAME_NOTIFY_EX, reinterpret_cast<uintptr_t>(dialog->name));
                // Returns without the default procedure, since the frame and its state may be
                // destroyed by now.
                return 0;
            } else if (n->childCode == UI_CH_DELETE_CANCEL) {
                // Cancel is told apart from Delete by the notification id alone, one above
                // FRAME_NOTIFY_EX, and carries no value.
                NotifyAndClose(frame, FRAME_NOTIFY_EX + 1, 0);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
