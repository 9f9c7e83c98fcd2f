/*
 * Turns a frame message into a call of the matching virtual operation and then passes the same
 * message to the default procedure. UiCtlInstanceProc calls it on the object in the frame's slot.
 * The operations return nothing, so they answer through the pointers they are given, and the
 * result is that of FrameDefProc.
 */
#include "Client/Ui/Controls/UiCtlInstance.h"

template <class R>
static R* Rec(uintptr_t p) {
    return reinterpret_cast<R*>(p);
}

int32_t UiCtlInstance::UiCtlInstanceDispatch(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_ADD_FILL: OnFrameFill(p1); break;
        case FRAME_MSG_CHAR: OnFrameChar(p1); break;
        case FRAME_MSG_CLOSE_QUERY: OnFrameClose(Rec<uint32_t>(p2)); break;
        case FRAME_MSG_CONTENT_REBUILD: OnFrameDraw(p1); break;
        // The one message with two operations: OnFrameCreate runs first, so OnFrameCreated can
        // rely on what it set up.
        case FRAME_MSG_CREATE:
            OnFrameCreate(p1);
            OnFrameCreated(p1, hdr->flags);
            break;
        // The object is still whole here; UiCtlInstanceProc deletes it after this function
        // returns.
        case FRAME_MSG_DESTROY: OnFrameDestroy(); break;
        case FRAME_MSG_ENABLE: OnFrameEnable(p1); break;
        case FRAME_MSG_GAMEPAD_ACTION: OnFrameGamepad(p1, Rec<uint32_t>(p2)); break;
        case FRAME_MSG_GAMEPAD_ANCHOR: OnFrameGamepadPoint(p1, p2); break;
        case FRAME_MSG_GET_INSETS: OnFrameInsets(Rec<FrameRect>(p2)); break;
        case FRAME_MSG_KEY_DOWN: OnFrameKeyDown(p1); break;
        case FRAME_MSG_MOUSE_DOWN: OnFrameMouseDown(p1); break;
        case FRAME_MSG_MOUSE_FOCUS: OnFrameMouseHover(p1); break;
        case FRAME_MSG_MOUSE_MOVE: OnFrameMouseMove(p1); break;
        case FRAME_MSG_MOUSE_UP: OnFrameMouseUp(p1); break;
        // The wheel message goes to OnFrameWheelSecond, and the scroll message below to
        // OnFrameWheel.
        case FRAME_MSG_MOUSE_WHEEL: OnFrameWheelSecond(p1); break;
        case FRAME_MSG_MOUSE_SCROLL: OnFrameWheel(p1); break;
        case FRAME_MSG_CHILD_NOTIFY: OnFrameChildNotify(Rec<const FrameNotifyRecord>(p1)); break;
        case FRAME_MSG_NOTIFY: OnFrameNotify(Rec<const FrameNotifyRecord>(p1), Rec<uint32_t>(p2)); break;
        case FRAME_MSG_RECT_CHANGED: OnFrameRect(p1); break;
        case FRAME_MSG_RENDER_3D: OnFrameRender3d(p1); break;
        case FRAME_MSG_SHOW: OnFrameShow(p1); break;
        case FRAME_MSG_RECT_APPLY: OnFrameArrange(p1); break;
        case FRAME_MSG_MEASURE: OnFrameMeasure(p1); break;
        case FRAME_MSG_DECODED_TEXT: OnFrameDecodedText(Rec<const FrameMsgDecodedText>(p1)); break;
        case FRAME_MSG_TIMER: OnFrameTimer(Rec<const FrameMsgTimer>(p1)); break;
        case FRAME_MSG_RENDER_BEGIN: OnFrameRenderTick(p1); break;
        case FRAME_MSG_UPDATE: OnFrameUpdate(Rec<const float>(p1)); break;
        case FRAME_MSG_KEY_MAP_CHANGED: OnFrameKeyMap(); break;
        case FRAME_MSG_SCREEN_METRICS: OnFrameLanguage(p1); break;
        case FRAME_MSG_POSTED: OnFrameNet(p1); break;
        case FRAME_MSG_PREPARE: OnFramePrepare(p1); break;
        default: break;
    }
    // Reached for handled and unhandled messages alike; a class that must keep a message from the
    // default has to return before calling UiCtlInstanceProc.
    return FrameDefProc(hdr, p1, p2);
}
