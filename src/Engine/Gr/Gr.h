// The graphics core as the program's activation handler and the event system
// reach it.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"

constexpr uint32_t GR_DEVICE_MODE_NONE = 3;

// A graphics device, as the frame system hands it to the event system.
DECLARE_HANDLE(HGrDevice);
constexpr uint32_t GR_DEVICE_ACCESS_KEY = HandleKey("grdv");

// The device's mode 0..2, or 3 when there is no device.
uint32_t GrDeviceGetMode(void* device);
// True when the handle names a live graphics device.
bool     GrDeviceValidate(HGrDevice device);
