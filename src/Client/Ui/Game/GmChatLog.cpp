#include "Client/Ui/Game/GmChatLog.h"

#include "Client/Ui/Controls/UiCtl.h"

// Until the log is built its frames draw nothing and pass everything on.
int32_t GmChatLogProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t GmChatBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t GmChatPageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

uint32_t GmChatGetLineColor(uint32_t) {
    return 0xFFE0E0E0u;
}

uint32_t GmChatGetLineAccentColor(uint32_t) {
    return 0xFFE0E0E0u;
}
