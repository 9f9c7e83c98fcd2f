/*
 * Keeps nothing between messages; FrameDefProc answers each of them.
 */
#include "Client/Ui/Game/Quest/TaskTracker.h"

int32_t TaskTrackerProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
