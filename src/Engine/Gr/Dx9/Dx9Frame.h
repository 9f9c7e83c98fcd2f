// Frame commands of the Direct3D 9 back end: clears, render targets,
// viewport, clip planes, cursor, fog and haze, gamma, copy and read-back,
// and the small device queries; plus the apply steps a device update runs.
#pragma once
#include <cstdint>

#include "Engine/Gr/Dx9/Dx9Context.h"

uint32_t IDxDeviceClear(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceSetClipPlanes(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceDestroyWindow(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceCopyToTexture(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceSetCursor(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceDisableCaps(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceGetAdapterName(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceGetWindow(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceSetFog(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceSetHaze(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceImeControl(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDevicePerfHud(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceReadPixels(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceSetRenderTarget(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceSetViewport(Dx9Context* context, const DdiCommand* cmd);

// Apply steps of a device update. `matrix`: null, or 16 floats the planes are moved by.
uint32_t IDxDeviceApplyClipPlanes(Dx9Context* context, const float* matrix);
void     IDxDeviceApplyCursor(Dx9Context* context);
void     IDxDeviceApplyGamma(Dx9Context* context);
uint32_t IDxDeviceApplyViewport(Dx9Context* context);
// The draw loop keeps the planes in the clip space of the frustum it draws:
// `matrix` (16 floats) moves them there; without one the id must be invalid.
void     IDxDeviceSetClipFrustum(Dx9Context* context, const float* matrix, uint32_t frustumId);
uint32_t IDxDeviceGetClipFrustum(const Dx9Context* context);
// The texture id of the current render target, DDI_INVALID_ID for the back buffer.
uint32_t IDxDeviceGetRenderTarget(const Dx9Context* context);
