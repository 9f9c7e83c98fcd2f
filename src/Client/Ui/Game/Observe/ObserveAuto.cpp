/*
 * Forwards its messages untouched to FrameDefProc, with no state kept.
 */
#include "Client/Ui/Game/Observe/ObserveAuto.h"

int32_t ObserveAutoProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
