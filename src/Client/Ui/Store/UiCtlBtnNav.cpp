/*
 * Sets up the two button classes by filling in the creation parameters behind wparam; other
 * messages go straight to the default handling.
 */
#include "Client/Ui/Store/UiCtlBtnNav.h"

#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Text/Text.h"

void UiCtlBtnClassCreate(uintptr_t wparam, uint32_t style, uint32_t stringId) {
    auto* params      = reinterpret_cast<FrameClassCreateParams*>(wparam);
    *params->baseProc = UiCtlBtnProc;
    *params->style |= style;
    *params->baseParam = reinterpret_cast<uintptr_t>(TextEncodeString(stringId));
}

int32_t UiCtlBtnNext(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        UiCtlBtnClassCreate(wparam, UI_CTL_BTN_NEXT_STYLE, UI_CTL_BTN_NEXT_STRING);
    // The creation message is passed on as well, after its parameters have been changed.
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlBtnBack(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        UiCtlBtnClassCreate(wparam, UI_CTL_BTN_BACK_STYLE, UI_CTL_BTN_BACK_STRING);
    return FrameDefProc(hdr, wparam, lparam);
}
