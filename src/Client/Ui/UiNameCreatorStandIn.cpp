// Until the name creator is built: a frame holding one game edit box (its
// child 0), answering the name creator's two questions with the text as
// typed and passing the edit box's change notification on.
#include "Client/Ui/UiNameCreator.h"

#include "Client/Ui/Controls/UiCtlControls.h"
#include "Engine/Controls/Ctl.h"

int32_t UiNameCreatorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameCreate(frame, 0x2C300, UI_NAME_CREATOR_EDIT, UiCtlEditProc, 0, nullptr);
            break;
        case UI_NAME_CREATOR_MSG_GET_NAME:
            if (wparam && lparam)
                CtlEditGetText(FrameGetChild(frame, UI_NAME_CREATOR_EDIT), uint32_t(wparam),
                               reinterpret_cast<char16_t*>(lparam));
            return 0;
        case UI_NAME_CREATOR_MSG_HAS_TEXT:
            return CtlEditGetTextLength(FrameGetChild(frame, UI_NAME_CREATOR_EDIT)) ? 1 : 0;
        case FRAME_MSG_ENABLE:
            FrameEnable(FrameGetChild(frame, UI_NAME_CREATOR_EDIT), uint32_t(wparam));
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n->childCode == UI_NAME_CREATOR_EDIT && n->notifyId == FRAME_NOTIFY_EX)
                return FrameNotifyParent(frame, FRAME_NOTIFY_EX, 0, 0);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
