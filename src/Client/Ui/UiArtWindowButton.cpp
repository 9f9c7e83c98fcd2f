// The window buttons (exit, restore, minimize) until their art is built: a
// game button without a face of its own, which notifies 7 on a click.
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/UiStandIns.h"

int32_t UiArtWindowButtonProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = UiCtlBtnProc;
        return FrameDefProc(hdr, wparam, lparam);
    }
    return FrameDefProc(hdr, wparam, lparam);
}
