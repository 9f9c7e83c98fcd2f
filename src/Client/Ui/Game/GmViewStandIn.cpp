// The game view is not built yet: a frame under its name, so that the
// in-game state exists. It takes over the root's render tick as the game
// view will, and hands it back when the game is left.
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/UiStandIns.h"

int32_t GmViewProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_RENDER_BEGIN);
            FrameRegisterMsg(hdr->frameId, UI_MSG_GAME_LEAVE);
            break;
        case FRAME_MSG_RENDER_BEGIN:
            UiRootRenderTick(reinterpret_cast<const FrameMsgRenderBegin*>(wparam));
            return 0;
        case UI_MSG_GAME_LEAVE:
            FrameUnregisterMsg(hdr->frameId, FRAME_MSG_RENDER_BEGIN);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
