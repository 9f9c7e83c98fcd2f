// The entry of the Direct3D 9 back end (interface 1). Direct3D 9 does not
// exist on Linux: the entry answers DDI_NO_PLATFORM to context creation and to
// the adapter and display-mode questions, so the choice of back end passes it
// over and a device made on it explicitly is refused; with no context, every
// other record answers DDI_NO_DEVICE.
#pragma once
#include <cstdint>

uint32_t Dx9DdiProc(uint32_t deviceIndex, uint32_t bytes, const void* stream);
