// No graphics device exists yet.
#include "Engine/Gr/Gr.h"

uint32_t GrDeviceGetMode(void*) {
    return GR_DEVICE_MODE_NONE;
}
