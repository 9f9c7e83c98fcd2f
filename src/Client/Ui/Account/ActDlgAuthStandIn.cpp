// The account re-authentication dialog is not built yet: an empty frame
// under its name inside the re-authentication error frame.
#include "Client/Ui/UiStandIns.h"

int32_t ActDlgAuthProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
