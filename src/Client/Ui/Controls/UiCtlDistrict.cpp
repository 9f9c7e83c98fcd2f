#include "Client/Ui/Controls/UiCtlDistrict.h"

int32_t UiCtlDistrictProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
