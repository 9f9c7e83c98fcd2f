// The account creation and editing wizards are not built yet: frames under
// their names that exist for one pass, so that the game frame's account
// state is reached, then say they are done (7) and go, so that the login
// screen they hid comes back instead of leaving an empty screen.
#include "Client/Ui/UiStandIns.h"

namespace {

int32_t ActStandInProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetTimer(hdr->frameId, 0, 0.0f);
            break;
        case FRAME_MSG_TIMER:
            FrameKillTimer(hdr->frameId, 0);
            FrameNotifyParent(hdr->frameId, 7, 0, 0);
            FrameDestroy(hdr->frameId);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

}  // namespace

int32_t ActCreateProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return ActStandInProc(hdr, wparam, lparam);
}

int32_t ActEditProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return ActStandInProc(hdr, wparam, lparam);
}
