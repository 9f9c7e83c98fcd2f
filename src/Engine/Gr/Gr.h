// The graphics core as the rest of the program reaches it: the device (its
// handle, modes and frames). The core's other modules have their own headers.
#pragma once
#include "Engine/Gr/GrDevice.h"
