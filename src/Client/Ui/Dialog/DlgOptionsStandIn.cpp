// The options dialog's pages are not built yet: the game dialog it is made
// with (title string 1345) stays empty.
#include "Client/Ui/UiStandIns.h"

int32_t DlgOptionsProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
