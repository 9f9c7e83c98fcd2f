// User clip planes for the draws that follow.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDevice.h"

// World-space planes (a x + b y + c z + d >= 0 is kept); 0 planes ends the
// clipping. A null device is the default one.
void GrDeviceSetClipPlanes(HGrDevice device, uint32_t count, const Plane planes[]);
