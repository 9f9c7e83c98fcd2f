// No graphics device exists yet; a handle is a device's when it carries the
// device's key and a live object.
#include "Engine/Gr/Gr.h"

uint32_t GrDeviceGetMode(void*) {
    return GR_DEVICE_MODE_NONE;
}

bool GrDeviceValidate(HGrDevice device) {
    const HandleRec* rec = HandleRecOf(device);
    return rec && rec->object && rec->accessKey == GR_DEVICE_ACCESS_KEY;
}
