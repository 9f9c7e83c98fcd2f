// The required rename dialog.
#include "Client/Ui/Char/UiChRename.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Ui/Char/UiChRenameRules.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Dialog/DlgSmall.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr uint32_t STR_CANCEL = 444;
constexpr uint32_t STR_ACCEPT = 445;
constexpr uint32_t STR_PROMPT = 446;

struct RenameDialog {
    char16_t oldName[GC_CHARACTER_NAME_CHARS];
    bool     waiting;  // a rename transaction runs
};

RenameDialog* Instance(const FrameMsgHdr* hdr) {
    return hdr->param ? reinterpret_cast<RenameDialog*>(*hdr->param) : nullptr;
}

void ReadNewName(FrameId frame, char16_t name[GC_CHARACTER_NAME_CHARS]) {
    name[0] = 0;
    FrameSendMsg(FrameGetChild(frame, UI_CH_RENAME_NAME), UI_NAME_CREATOR_MSG_GET_NAME, GC_CHARACTER_NAME_CHARS,
                 reinterpret_cast<uintptr_t>(name));
    name[GC_CHARACTER_NAME_CHARS - 1] = 0;
}

void UpdateButtons(FrameId frame, const RenameDialog& dialog) {
    const bool enabled = FrameIsEnabled(frame);
    FrameEnable(FrameGetChild(frame, UI_CH_RENAME_CANCEL), enabled ? 1 : 0);
    char16_t newName[GC_CHARACTER_NAME_CHARS];
    ReadNewName(frame, newName);
    const bool hasText = FrameSendMsg(FrameGetChild(frame, UI_CH_RENAME_NAME), UI_NAME_CREATOR_MSG_HAS_TEXT, 0, 0) != 0;
    FrameEnable(FrameGetChild(frame, UI_CH_RENAME_ACCEPT),
                hasText && UiChRenameCanAccept(enabled, newName, dialog.oldName) ? 1 : 0);
}

void CreateChildren(FrameId frame, const RenameDialog& dialog) {
    FrameCreate(frame, 0x442300, UI_CH_RENAME_CANCEL, UiCtlBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeString(STR_CANCEL)), nullptr);
    FrameCreate(frame, 0x444300, UI_CH_RENAME_ACCEPT, UiCtlBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeString(STR_ACCEPT)), nullptr);
    const FrameId name = FrameCreate(frame, 768, UI_CH_RENAME_NAME, UiNameCreatorProc, 0, nullptr);
    FrameCreate(frame, 768, UI_CH_RENAME_TEXT, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeStringParams(STR_PROMPT, TEXT_PARAM_STR1, dialog.oldName, 0u)),
                nullptr);
    FrameSetKeyFocus(name);
}

void Accept(FrameId frame, RenameDialog* dialog) {
    char16_t newName[GC_CHARACTER_NAME_CHARS];
    ReadNewName(frame, newName);
    FrameEnable(frame, 0);
    FrameCreate(frame, 0, UI_CH_RENAME_WAIT, DlgNetCancelProc, 0, nullptr);
    dialog->waiting = true;
    GcApiCharacterRename(dialog->oldName, newName);
}

// Event 37. Only one rename runs at a time, so a result whose names differ
// from this dialog's is still its own: logged, not fatal.
void Finish(FrameId frame, RenameDialog* dialog, const FrameMsgPosted& posted) {
    GcCharacterRenameRecord rec{};
    std::memcpy(&rec, posted.data, posted.bytes < sizeof(rec) ? posted.bytes : sizeof(rec));
    rec.oldName[GC_CHARACTER_NAME_CHARS - 1] = rec.newName[GC_CHARACTER_NAME_CHARS - 1] = 0;
    UiChRenameResult result{};
    StrCopy(result.oldName, dialog->oldName, GC_CHARACTER_NAME_CHARS);
    ReadNewName(frame, result.newName);
    if (StrCmp(result.oldName, rec.oldName) || StrCmp(result.newName, rec.newName))
        LogMsgW(LOG_ERROR, u"Rename: the result names %s -> %s, the dialog %s -> %s", rec.oldName, rec.newName,
                result.oldName, result.newName);

    dialog->waiting = false;
    if (FrameId wait = FrameGetChild(frame, UI_CH_RENAME_WAIT))
        FrameDestroy(wait);
    FrameEnable(frame, 1);
    if (rec.error == 0) {
        FrameNotifyParent(frame, FRAME_NOTIFY_EX, reinterpret_cast<uintptr_t>(&result), 0);
        if (FrameIsValid(frame) && !FrameIsDestroying(frame))
            FrameDestroy(frame);
    } else if (rec.error != 1) {
        UiErrorShowCode(frame, UI_CH_RENAME_ERROR, GC_RECORD_CHARACTER_RENAME, &rec, sizeof(rec));
    }
}

}  // namespace

int32_t UiChRenameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = CtlDefDlgProc;
            break;
        case FRAME_MSG_CREATE: {
            const uintptr_t param = wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0;
            ASSERTMSG(param, "msg.createParam");
            auto* dialog = new RenameDialog{};
            StrCopy(dialog->oldName, reinterpret_cast<const char16_t*>(param), GC_CHARACTER_NAME_CHARS);
            *hdr->param = reinterpret_cast<uintptr_t>(dialog);
            CreateChildren(frame, *dialog);
            UpdateButtons(frame, *dialog);
            FrameRegisterMsg(frame, FRAME_MSG_POSTED);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete Instance(hdr);
            *hdr->param = 0;
            break;
        case FRAME_MSG_ENABLE:
            if (RenameDialog* dialog = Instance(hdr)) {
                FrameEnable(FrameGetChild(frame, UI_CH_RENAME_NAME), uint32_t(wparam));
                UpdateButtons(frame, *dialog);
            }
            break;
        case FRAME_MSG_POSTED: {
            const auto*   posted = reinterpret_cast<const FrameMsgPosted*>(wparam);
            RenameDialog* dialog = Instance(hdr);
            if (dialog && dialog->waiting && posted && posted->code == GC_RECORD_CHARACTER_RENAME && posted->data) {
                Finish(frame, dialog, *posted);
                return 0;
            }
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto*   n      = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            RenameDialog* dialog = Instance(hdr);
            if (!dialog || n->notifyId != FRAME_NOTIFY_EX)
                break;
            if (n->childCode == UI_CH_RENAME_NAME) {
                UpdateButtons(frame, *dialog);
            } else if (n->childCode == UI_CH_RENAME_CANCEL) {
                FrameNotifyParent(frame, FRAME_NOTIFY_EX + 1, 0, 0);
                if (FrameIsValid(frame) && !FrameIsDestroying(frame))
                    FrameDestroy(frame);
                return 0;
            } else if (n->childCode == UI_CH_RENAME_ACCEPT) {
                Accept(frame, dialog);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
