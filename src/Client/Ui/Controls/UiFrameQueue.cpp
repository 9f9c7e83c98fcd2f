/*
 * Leaves each message to the default procedure and returns its answer.
 */
#include "Client/Ui/Controls/UiFrameQueue.h"

int32_t UiFrameQueueProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
