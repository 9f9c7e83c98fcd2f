/*
 * Hands compass messages unchanged to the default frame procedure, adding no behaviour.
 */
#include "Client/Ui/Game/Compass/Compass.h"

int32_t CompassProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
