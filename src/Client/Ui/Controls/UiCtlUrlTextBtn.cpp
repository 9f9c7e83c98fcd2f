/*
 * Passes each message unchanged to the default procedure and returns its result.
 */
#include "Client/Ui/Controls/UiCtlUrlTextBtn.h"

int32_t UiCtlUrlTextBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
