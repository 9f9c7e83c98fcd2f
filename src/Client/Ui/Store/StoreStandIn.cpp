// The in-game store is not built yet: an empty frame under its name.
#include "Client/Ui/UiStandIns.h"

int32_t StoreProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
