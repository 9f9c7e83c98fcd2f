// The device of the Direct3D 9 back end: the render window and the platform
// device, presentation parameters from the device metrics, state updates of
// command 17, lost devices and their reset, frames (present, frame-rate cap,
// video-memory counters), and the commands that create, rebuild and destroy
// the device (12, 13, 5).
#pragma once
#include <cstddef>
#include <cstdint>

#include "Engine/Gr/Dx9/Dx9Context.h"

struct GrWindowEvent;

// Command 12, after the dispatcher made the context: 5 without the library,
// 4 for an adapter past the list or when no window can be made. The platform
// device is made by the first command 17.
uint32_t IDxDeviceCreate(Dx9Context* context, const DdiCmdCreateContext* cmd);
// Command 5, before the dispatcher frees the context.
uint32_t IDxDeviceDestroy(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceResetDevice(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceEndFrame(Dx9Context* context, const DdiCommand* cmd);
uint32_t IDxDeviceApplyState(Dx9Context* context, const DdiCommand* cmd);

// DDI_OK with a scene open afterwards; DDI_DEVICE_LOST when the device stays
// lost or the scene does not open.
uint32_t IDxDeviceBeginScene(Dx9Context* context);
// Ends an open scene (before presenting, reading back, copying, updating).
void IDxDeviceEndScene(Dx9Context* context);
// Applies state bits; false when the device is lost afterwards.
bool IDxDeviceUpdate(Dx9Context* context, uint32_t bits);
// Creates or resets the platform device from the metrics; false when it stayed lost.
bool IDxDeviceReset(Dx9Context* context);
void IDxDeviceReleaseResources(Dx9Context* context, bool all);
void IDxDeviceReleaseObjects(Dx9Context* context, bool all);
// The render window's callback.
void IDxDeviceWindowEvent(const GrWindowEvent* event, void* userData);
// The back buffer and its depth surface, fetched when not held.
Dx9Surface* IDxDeviceBackBuffer(Dx9Context* context);
Dx9Surface* IDxDeviceBackBufferDepth(Dx9Context* context);
// The back buffer's format (the device mode's).
uint32_t IDxDeviceGetFormat(const Dx9Context* context);
// Bone matrices a vertex shader takes beside the 53 built-in constants: 0
// without hardware vertex shaders or with fewer constants than those.
uint32_t IDxDeviceBoneLimit(uint32_t devCaps, uint32_t constants);
// A driver internal error: batches answer 3 until the end of the frame.
void IDxDeviceRequestReset(Dx9Context* context);

// The crash log's "DirectX Device Info" text, written once per process at the
// first successful creation.
void IDxDeviceInfoText(const Dx9AdapterIdentifier& id, uint32_t compatFlags, uint32_t videoMemory,
                       char* out, size_t capacity);

// The frame-rate cap's clock (100 ns units, monotonic) and sleep; tests
// replace them, null restores the system's.
struct Dx9DeviceClock {
    uint64_t (*now)(void* user);
    void (*sleep)(void* user, uint32_t ms);
    void* user;
};
void IDxDeviceSetClock(const Dx9DeviceClock* clock);
