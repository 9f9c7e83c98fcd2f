// The entry of the OpenGL ES 3 back end (interface 2).
#pragma once
#include <cstdint>

uint32_t GlDdiProc(uint32_t deviceIndex, uint32_t bytes, const void* stream);
