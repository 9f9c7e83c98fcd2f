/*
 * Adds no handling: FrameDefProc gets the message and supplies the result.
 */
#include "Client/Ui/Game/Party/ObservedPartiesHud.h"

int32_t ObservedPartiesHudProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
