/*
 * Does nothing of its own: the default procedure answers each message.
 */
#include "Client/Ui/Controls/UiPlacementContainer.h"

int32_t UiPlacementContainerProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
