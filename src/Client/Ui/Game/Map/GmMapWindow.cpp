/*
 * Hands each message unchanged to FrameDefProc and returns its result.
 */
#include "Client/Ui/Game/Map/GmMapWindow.h"

int32_t GmMapWindowProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
