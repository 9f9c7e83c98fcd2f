// The device half of the GL ES back end: the EGL context, the render window
// and its surface (a window surface, or a pbuffer of the client size when the
// display has no windows), state updates from the graphics core's metrics,
// frames, pixel reads, render targets and viewports, and the per-device
// values the draw code turns into uniforms (clip planes, fog, haze, lights,
// cursor). Handlers take the shape of the dispatcher's table.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gles3/GlContext.h"

// The capability word of this back end (published as GR_METRIC_CAPS), and the
// video memory it reports for every mode.
constexpr uint32_t GL_DEVICE_CAPS         = 0x07B3C1F1;
constexpr uint32_t GL_DEVICE_VIDEO_MEMORY = 0x4000000;

// Command 12, after the dispatcher made the context; 5 without a display, 4
// for another adapter than 0 or when no window, config or EGL context can be made.
uint32_t IGlDeviceCreate(GlContext* context, const DdiCmdCreateContext* cmd);
// Command 5, before the dispatcher frees the context.
uint32_t IGlDeviceDestroy(GlContext* context);

uint32_t IGlDeviceClear(GlContext* context, const DdiCommand* cmd);
uint32_t IGlDeviceSetClipPlanes(GlContext* context, const DdiCommand* cmd);
uint32_t IGlDeviceDestroyWindow(GlContext* context, const DdiCommand* cmd);
uint32_t IGlDeviceCopyToTexture(GlContext* context, const DdiCommand* cmd);
uint32_t IGlDeviceSetCursor(GlContext* context, const DdiCommand* cmd);
uint32_t IGlDeviceGetWindow(GlContext* context, const DdiCommand* cmd);
uint32_t IGlDeviceSetFog(GlContext* context, const DdiCommand* cmd);
uint32_t IGlDeviceSetHaze(GlContext* context, const DdiCommand* cmd);
uint32_t IGlDeviceIme(GlContext* context, const DdiCommand* cmd);
uint32_t IGlDeviceReset(GlContext* context, const DdiCommand* cmd);
uint32_t IGlDeviceEndFrame(GlContext* context, const DdiCommand* cmd);
uint32_t IGlDeviceReadPixels(GlContext* context, const DdiCommand* cmd);
uint32_t IGlDeviceUpdate(GlContext* context, const DdiCommand* cmd);
uint32_t IGlDeviceSetRenderTarget(GlContext* context, const DdiCommand* cmd);
uint32_t IGlDeviceSetViewport(GlContext* context, const DdiCommand* cmd);
uint32_t IGlDeviceSetLight(GlContext* context, const DdiCommand* cmd);
// Command 26: needs no context.
uint32_t IGlDeviceGetAdapterInfo(GlContext* context, const DdiCommand* cmd);
// The modes of the device window's monitor (the first monitor before a window exists).
uint32_t IGlDeviceGetDisplayMode(GlContext* context, const DdiCommand* cmd);

// The texture id of the current render target, DDI_INVALID_ID for the window.
uint32_t IGlDeviceGetRenderTarget(const GlContext* context);
