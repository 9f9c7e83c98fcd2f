// Self-update of the executable.
#pragma once
#include <cstdint>

// Moves the new image into place over target and starts it; 0 when it could not.
uint32_t OsPatchApply(const void* image, uint32_t bytes, const char16_t target[], uint32_t imageFlag);
