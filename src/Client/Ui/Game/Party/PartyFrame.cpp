/*
 * Leaves all message handling to FrameDefProc and returns its answer.
 */
#include "Client/Ui/Game/Party/PartyFrame.h"

int32_t PartyFrameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
