// Stand-in for the PvP/PvM choice page that starts character creation.
#include "Client/Ui/Pregame/UiPregameChildren.h"

int32_t UiChCreatePvpProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
