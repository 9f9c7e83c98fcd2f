// The adapter list of the Direct3D 9 back end: one record per display adapter
// whose hardware device rasterises in hardware, built when the binding loads,
// and the adapter-information and display-mode commands (26, 27).
#pragma once
#include <cstdint>

#include "Engine/Gr/Dx9/Dx9Context.h"

// Rebuilds the list (the binding's loader). `factory` may be null.
void IDxEnumAdapters(Dx9Direct3D* d3d, Dx9DxgiFactory* factory);
// Appends one record when the device qualifies.
void IDxEnumAddDevice(Dx9Direct3D* d3d, Dx9DxgiFactory* factory, uint32_t adapter,
                      uint32_t deviceType);
void IDxEnumFree();
uint32_t IDxEnumCount();
// False when the index is past the list.
bool IDxEnumGetDevice(uint32_t index, DxEnumDevice* device);

uint32_t IDxEnumGetAdapterInfo(const DdiCmdAdapterInfo* cmd);
uint32_t IDxEnumGetDisplayMode(const DdiCmdDisplayMode* cmd);
