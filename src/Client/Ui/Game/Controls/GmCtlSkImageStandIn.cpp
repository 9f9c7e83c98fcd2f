// The skill image is not built yet: a plain frame that takes its messages
// and draws nothing, so that the controls around it can be laid out.
#include "Client/Ui/Game/Controls/GmCtlSkill.h"

int32_t GmCtlSkImageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId <= 102)
        return 0;
    return FrameDefProc(hdr, wparam, lparam);
}
