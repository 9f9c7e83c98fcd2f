// The loading screen is not built yet: an empty frame under its name, so
// that the loading state exists.
#include "Client/Ui/UiStandIns.h"

int32_t LdFrameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
