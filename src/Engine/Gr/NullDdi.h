// The null back end (interface id 3): renders nothing and answers
// DDI_UNAVAILABLE to every call, so the automatic choice always passes it over
// and a device made on it explicitly never gets a context.
#pragma once
#include <cstdint>

constexpr uint32_t GR_INTERFACE_DX9  = 1;
constexpr uint32_t GR_INTERFACE_GLES = 2;
constexpr uint32_t GR_INTERFACE_NULL = 3;

// Reads neither the count nor the stream and keeps no state.
uint32_t NullDdiProc(uint32_t deviceIndex, uint32_t bytes, const void* stream);
