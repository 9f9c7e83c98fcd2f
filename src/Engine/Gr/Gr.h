// The graphics core as the program's activation handler reaches it.
#pragma once
#include <cstdint>

constexpr uint32_t GR_DEVICE_MODE_NONE = 3;

// The device's mode 0..2, or 3 when there is no device.
uint32_t GrDeviceGetMode(void* device);
