/*
 * Runs the life of the Direct3D 9 device behind one context, from window and creation through
 * settings, resets and presents to destruction. IDxDeviceCreate takes only the adapter record and
 * the window; the device itself is first made when IDxDeviceUpdate reaches IDxDeviceReset. An
 * update ends the scene, takes the mode from the core, places the window, resets if needed and
 * then re-applies the state groups its bits name. A failure leaves devLost set, and
 * IDxDeviceBeginScene or a later update tries again. Window events can start updates too, so the
 * file-wide s_updating marks work in progress.
 */
#include "Engine/Gr/Dx9/Dx9Dev.h"

#include <cstdio>
#include <cstring>

#include "Base/Os/ErrDump.h"
#include "Base/Os/OsCalendar.h"
#include "Base/Os/OsIme.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsSync.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9Enum.h"
#include "Engine/Gr/Dx9/Dx9Frame.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"
#include "Engine/Gr/Dx9/Dx9Tex.h"
#include "Engine/Gr/GrBackEnd.h"
#include "Engine/Gr/Window/Win32Window.h"

namespace {

// State bits of command 17 that re-place the window and reset the device,
// and the groups re-applied after it.
constexpr uint32_t kResetBits     = 0x2B8D;
// The clip, cursor, gamma and viewport groups share 0x2080, and both of those bits are in
// kResetBits, so either one resets the device and re-applies all four. The bits left over, 0x2,
// 0x20 and 0x40000, each re-apply one group and ask for no reset themselves.
constexpr uint32_t kClipBits      = 0x2082;
constexpr uint32_t kCursorBits    = 0x2080;
constexpr uint32_t kGammaBits     = 0x20A0;
constexpr uint32_t kViewportBits  = 0x42080;
constexpr uint32_t kShaderBits    = 0x24000;
// All three bits lie in kResetBits, so a display change leads to a reset unless the window is
// minimised.
constexpr uint32_t kDisplayChange = 0x2005;

// Window messages handed to the input layer after a reset and after a
// driver failure's frame.
constexpr uint32_t kMsgDeviceReset   = 0x8001;
constexpr uint32_t kMsgResetPending  = 0x8000;

// Indexed by the multisample setting, 0 to 4; setting 3 asks for four samples.
const uint32_t kMultisampleTypes[5] = {0, 2, 3, 4, 8};

// Set while an update, a reset or a destruction runs: window events raised by
// that work must not start another one.
uint32_t s_updating;
// Shared by all contexts: the device section is written once per run, for the first device made.
bool     s_deviceInfoWritten;

// Microseconds times ten give the 100 ns units that lastFrameTime is kept in.
uint64_t SystemNow(void*) {
    return OsCounterToUs(OsCounterGet()) * 10;
}

void SystemSleep(void*, uint32_t ms) {
    OsSleep(ms);
}

Dx9DeviceClock s_clock = {SystemNow, SystemSleep, nullptr};

const DdiCallbacks& Core() {
    return Dx9Callbacks();
}

uint32_t MetricOr(const Dx9Context* c, uint32_t metric, uint32_t fallback) {
    uint32_t value;
    return Core().GrDeviceGetModeParam(c->deviceIndex, metric, &value) ? value : fallback;
}

bool MetricSet(const Dx9Context* c, uint32_t metric, uint32_t* value) {
    return Core().GrDeviceGetModeParam(c->deviceIndex, metric, value);
}

// Files the value under the context's current mode, so devMode must be settled before the call.
void Publish(const Dx9Context* c, uint32_t metric, uint32_t value, uint32_t markDirty) {
    Core().GrDeviceReportMetric(c->deviceIndex, c->devMode, metric, value, markDirty);
}

// Callers take false to mean a 16-bit format: it gives 2 bytes per pixel, a 16-bit colour default
// and dithering on.
bool EightBitsPerChannel(uint32_t format) {
    return format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// Nulls the pointer after the release, so a second call does nothing and a getter knows to fetch
// again.
template <class T>
void ReleaseObject(T** object) {
    if (*object) {
        (*object)->Release();
        *object = nullptr;
    }
}

void ReadDesktopMode(Dx9Context* c, CWin32Window* window) {
    Dx9Direct3D* d3d = IDxBindGetD3d();
    ASSERTMSG(d3d, "d3d");
    Dx9Result result = d3d->GetAdapterDisplayMode(c->adapter.adapter, &c->displayMode);
    if (result == D3DERR_DEVICELOST)
        c->displayMode = {1024, 768, 0, D3DFMT_X8R8G8B8};
    else
        DX9_CHECK(result);
    if (window)
        window->SetScreenSize(int32_t(c->displayMode.width), int32_t(c->displayMode.height));
    Publish(c, GR_METRIC_DISPLAY_REFRESH, c->displayMode.refreshRate, 0);
}

// The rectangle and the monitor go as pointers into the context, so what the window helpers write
// there is kept. Mode and window are copies, hence a new record for each call.
GrBackEndWindow DeviceWindow(Dx9Context* c) {
    return {c->deviceIndex, c->devMode, c->devWindow, c->windowRect, &c->devMonitor};
}

void PlaceWindow(Dx9Context* c, uint32_t bits) {
    GrBackEndPlaceWindow(Core(), DeviceWindow(c), bits);
}

void ApplyWindowRect(Dx9Context* c) {
    GrBackEndApplyWindowRect(Core(), DeviceWindow(c));
}

void WriteDeviceInfo(Dx9Context* c, Dx9Direct3D* d3d) {
    if (s_deviceInfoWritten)
        return;
    s_deviceInfoWritten = true;
    Dx9AdapterIdentifier id{};
    DX9_CHECK(d3d->GetAdapterIdentifier(c->adapter.adapter, 0, &id));
    char text[768];
    IDxDeviceInfoText(id, c->adapter.compatFlags, c->adapter.videoMemory, text, sizeof(text));
    ErrPrintSection("DirectX Device Info", text);
}

// The behaviour flags a creation tries, in order; the last is pure software.
uint32_t BehaviourFlags(const Dx9Context* c, uint32_t flags[3]) {
    uint32_t n = 0;
    // A hardware adapter with vertex shader 1.1 gives pure hardware, hardware, then software. Any
    // other device type gives just the one software entry. The array needs room for three.
    if (c->adapter.deviceType == D3DDEVTYPE_HAL) {
        bool software = (c->adapter.compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING) ||
                        !(c->adapter.devCaps & DEVCAPS_VS_1_1);
        if (software) {
            flags[n++] = D3DCREATE_PUREDEVICE | D3DCREATE_SOFTWARE_VERTEXPROCESSING;
            flags[n++] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        } else {
            flags[n++] = D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING;
            flags[n++] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        }
    }
    flags[n++] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    return n;
}

// The depth format is the outer loop, so D24S8 with software processing is tried before D16 with
// hardware: two formats and three flag sets make up to six attempts. The format that worked stays
// in pp, where IDxDeviceReset reads it.
bool CreateDevice(Dx9Context* c, Dx9Direct3D* d3d, Dx9PresentParameters* pp,
                  const uint32_t* depthFormats, uint32_t depthCount) {
    uint32_t flags[3];
    uint32_t flagCount = BehaviourFlags(c, flags);
    for (uint32_t d = 0; d < depthCount; ++d) {
        pp->autoDepthStencilFormat = depthFormats[d];
        for (uint32_t f = 0; f < flagCount; ++f) {
            Dx9Device* device = nullptr;
            uintptr_t  window = uintptr_t(c->devWindow->GetHandle());
            if (Dx9Failed(d3d->CreateDevice(c->adapter.adapter, c->adapter.deviceType, window,
                                            flags[f], pp, &device)) ||
                !device)
                continue;
            c->device                   = device;
            c->softwareVertexProcessing = f + 1 == flagCount;
            // These values belong to the adapter and not to a mode, so they are filed under every
            // mode.
            for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
                uint32_t index = c->deviceIndex;
                Core().GrDeviceReportMetric(index, mode, GR_METRIC_VIDEO_MEMORY, c->adapter.videoMemory, 0);
                Core().GrDeviceReportMetric(index, mode, GR_METRIC_FIRST_RATING, c->adapter.firstRating, 0);
                Core().GrDeviceReportMetric(index, mode, GR_METRIC_SECOND_RATING, c->adapter.secondRating, 0);
                Core().GrDeviceReportMetric(index, mode, GR_METRIC_DEVICE_ID, c->adapter.deviceId, 0);
                Core().GrDeviceReportMetric(index, mode, GR_METRIC_VENDOR_ID, c->adapter.vendorId, 0);
            }
            WriteDeviceInfo(c, d3d);
            return true;
        }
    }
    return false;
}

// Direct3D 9 refuses a reset while back buffer references or default-pool resources are held.
// IDxDeviceReset has already released the resources; the surfaces go here. The device is kept even
// when every format fails.
bool ResetExisting(Dx9Context* c, Dx9PresentParameters* pp, const uint32_t* depthFormats,
                   uint32_t depthCount) {
    IDxDeviceReleaseObjects(c, false);
    for (uint32_t d = 0; d < depthCount; ++d) {
        pp->autoDepthStencilFormat = depthFormats[d];
        c->device->TestCooperativeLevel();
        if (!Dx9Failed(c->device->Reset(pp)))
            return true;
    }
    return false;
}

// The back buffer and its depth surface, fetched when not held.
Dx9Surface* BackBuffer(Dx9Context* c) {
    // The getter adds a reference that the context then holds, so IDxDeviceReleaseObjects must
    // drop it before a reset.
    if (!c->backBuffer)
        DX9_CHECK(c->device->GetBackBuffer(0, 0, &c->backBuffer));
    return c->backBuffer;
}

Dx9Surface* BackBufferDepth(Dx9Context* c) {
    if (!c->backBufferDepth)
        DX9_CHECK(c->device->GetDepthStencilSurface(&c->backBufferDepth));
    return c->backBufferDepth;
}

// Null counts as 0 bytes, so the shared target depth can be passed before it is made.
uint32_t SurfaceBytes(Dx9Surface* surface) {
    if (!surface)
        return 0;
    Dx9SurfaceDesc desc{};
    DX9_CHECK(surface->GetDesc(&desc));
    return IDxTexSurfaceBytes(desc);
}

// The full-screen and windowed requests of the render window.
void RequestMode(Dx9Context* c, uint32_t mode) {
    // Kept so that a failed switch can go back. The last update's result is not looked at; if its
    // reset fails, devLost stays set and the next scene start tries again.
    uint32_t previous = c->devMode;
    Core().GrDeviceReportMode(c->deviceIndex, mode, 0);
    if (IDxDeviceUpdate(c, GR_DIRTY_WINDOW))
        return;
    if (mode == GR_MODE_FULLSCREEN) {
        // An adapter that cannot switch at the chosen refresh rate may at its default.
        uint32_t refresh = 0;
        // With a chosen rate of 75 that fails, the second try runs at 0. If that works the rate
        // stays 0; if not, 75 is put back before the old mode returns.
        bool     wasSet  = MetricSet(c, GR_METRIC_REFRESH_RATE, &refresh);
        Core().GrDeviceReportMetric(c->deviceIndex, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 0, 0);
        if (IDxDeviceUpdate(c, GR_DIRTY_WINDOW))
            return;
        if (wasSet)
            Core().GrDeviceReportMetric(c->deviceIndex, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE,
                                        refresh, 0);
    }
    Core().GrDeviceReportMode(c->deviceIndex, previous, 0);
    IDxDeviceUpdate(c, GR_DIRTY_WINDOW);
}

}  // namespace

void IDxDeviceInfoText(const Dx9AdapterIdentifier& id, uint32_t compatFlags, uint32_t videoMemory,
                       char* out, size_t capacity) {
    // Copied and ended by hand, because the driver's text may fill the whole array without a
    // terminator.
    char description[sizeof(id.description)];
    std::memcpy(description, id.description, sizeof(description));
    description[sizeof(description) - 1] = 0;
    // The version is four 16-bit parts, highest first: 0x0006000E000A1234 prints as
    // 6.14.0010.4660. Memory is in whole megabytes, so 268435456 prints as 256.
    std::snprintf(out, capacity,
                  "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
                  "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
                  id.vendorId, id.deviceId, uint32_t(id.driverVersion >> 48),
                  uint32_t(id.driverVersion >> 32 & 0xFFFF), uint32_t(id.driverVersion >> 16 & 0xFFFF),
                  uint32_t(id.driverVersion & 0xFFFF), description, compatFlags, videoMemory >> 20);
}

// Null brings the system clock back. The clock is shared by all contexts.
void IDxDeviceSetClock(const Dx9DeviceClock* clock) {
    s_clock = clock ? *clock : Dx9DeviceClock{SystemNow, SystemSleep, nullptr};
}

Dx9Surface* IDxDeviceBackBuffer(Dx9Context* context) {
    return BackBuffer(context);
}

Dx9Surface* IDxDeviceBackBufferDepth(Dx9Context* context) {
    return BackBufferDepth(context);
}

uint32_t IDxDeviceGetFormat(const Dx9Context* context) {
    return context->deviceMode.format;
}

// Only raises the flag. IDxDeviceEndFrame clears it and posts a window message; until then,
// batches inside an open scene are dropped.
void IDxDeviceRequestReset(Dx9Context* context) {
    context->resetPending = 1;
}

// Every failure gives the binding back here, since Dx9CreateContext then deletes the context
// without calling IDxDeviceDestroy. The device pointer is still null on success.
uint32_t IDxDeviceCreate(Dx9Context* c, const DdiCmdCreateContext* cmd) {
    c->devMode = GR_MODE_HIDDEN;
    // The context goes with a failure, so the binding's count must go with it.
    if (!IDxBindAcquire()) {
        IDxBindRelease();
        return DDI_NO_PLATFORM;
    }
    if (!IDxEnumGetDevice(cmd->adapter, &c->adapter)) {
        IDxBindRelease();
        return DDI_NO_DEVICE;
    }
    uint32_t flags = (c->adapter.compatFlags & COMPAT_OWN_CURSOR) ? GR_WINDOW_FLAG_OWN_CURSOR : 0;
    // The adapter record must be filled by now: the create event reads the desktop mode of its
    // ordinal. It also publishes under devMode, which is why that was set to hidden first.
    c->devWindow = Win32WindowCreate(Core().GrDeviceGetName(c->deviceIndex), flags,
                                     IDxDeviceWindowEvent, c);
    if (!c->devWindow) {
        IDxBindRelease();
        return DDI_NO_DEVICE;
    }
    c->viewport[0] = c->viewport[1] = 0;
    c->viewport[2] = c->viewport[3] = 1;
    c->frameCounter    = 1;
    c->clipFrustum     = DDI_INVALID_ID;
    c->cursorTexture   = DDI_INVALID_ID;
    c->devRenderTarget = DDI_INVALID_ID;
    c->devMode         = GR_MODE_WINDOWED;
    c->maxBones        = IDxDeviceBoneLimit(c->adapter.devCaps, c->adapter.vertexShaderConsts);
    return DDI_OK;
}

uint32_t IDxDeviceBoneLimit(uint32_t devCaps, uint32_t constants) {
    // Fewer constants than the fixed ones would wrap the unsigned subtraction below.
    if (!(devCaps & DEVCAPS_VS_1_1) || constants < SHADER_MAX_VS_CONST)
        return 0;
    // A bone takes three registers after the 53 fixed ones: 96 constants leave room for 14 bones,
    // 256 for 67.
    return (constants - SHADER_MAX_VS_CONST) / 3;
}

// Makes the device, or resets the one there is, from devMode, displayMode and windowRect, which
// must all be current. On failure it returns false with devLost set and leaves an existing device
// in place for the next try.
bool IDxDeviceReset(Dx9Context* c) {
    IDxDeviceReleaseResources(c, false);
    Dx9Direct3D* d3d = IDxBindGetD3d();
    ASSERTMSG(d3d, "d3d");
    bool fullscreen = c->devMode == GR_MODE_FULLSCREEN;

    // A windowed back buffer uses the desktop's format; the colour setting counts only in full
    // screen.
    uint32_t format  = c->displayMode.format;
    uint32_t refresh = 0;
    if (fullscreen) {
        uint32_t bits;
        if (!MetricSet(c, GR_METRIC_COLOR_BITS, &bits))
            bits = EightBitsPerChannel(c->displayMode.format) ? 32 : 16;
        // Rounds to what is offered, so 8 becomes 16 and 24 becomes 32, and the result is
        // published so the core holds the value in use.
        bits = bits <= 16 ? 16 : 32;
        Publish(c, GR_METRIC_COLOR_BITS, bits, 0);
        format  = bits == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
        refresh = MetricOr(c, GR_METRIC_REFRESH_RATE, 0);
    }
    uint32_t vsync;
    // An unset metric leaves the interval to the driver, 0 presents at once and anything else
    // waits for the vertical blank.
    uint32_t interval = !MetricSet(c, GR_METRIC_VSYNC, &vsync) ? D3DPRESENT_INTERVAL_DEFAULT
                        : vsync                                 ? D3DPRESENT_INTERVAL_ONE
                                                                : D3DPRESENT_INTERVAL_IMMEDIATE;
    uint32_t msType = D3DMULTISAMPLE_NONE, msQuality = 0;
    if (!(c->adapter.compatFlags & COMPAT_NO_MULTISAMPLE)) {
        uint32_t level = MetricOr(c, GR_METRIC_MULTISAMPLE, 0);
        level          = level > 4 ? 4 : level;  // the table's end
        // A driver with non-maskable quality levels gets the level through its own table;
        // otherwise the level picks a sample count. Level 0 means no multisampling either way.
        if (level && c->adapter.nonMaskable && c->adapter.qualityTable) {
            msType    = D3DMULTISAMPLE_NONMASKABLE;
            msQuality = c->adapter.qualityTable[level];
        } else {
            msType = kMultisampleTypes[level];
        }
    }
    uint32_t lockable = MetricOr(c, GR_METRIC_LOCKABLE_BACK_BUFFER, 0);
    ImeSetUiLess(fullscreen);

    int32_t              width  = c->windowRect[2] - c->windowRect[0];
    int32_t              height = c->windowRect[3] - c->windowRect[1];
    Dx9PresentParameters pp{};
    // An empty or inverted rectangle becomes 1 x 1, because Direct3D 9 reads a 0 as "take the
    // window's size" when windowed.
    pp.backBufferWidth        = width > 1 ? uint32_t(width) : 1;
    pp.backBufferHeight       = height > 1 ? uint32_t(height) : 1;
    pp.backBufferFormat       = format;
    pp.backBufferCount        = 0;
    pp.multiSampleType        = msType;
    pp.multiSampleQuality     = msQuality;
    // Direct3D 9 allows multisampling with the discard swap effect only.
    pp.swapEffect             = D3DSWAPEFFECT_DISCARD;
    pp.deviceWindow           = uintptr_t(c->devWindow->GetHandle());
    pp.windowed               = !fullscreen;
    pp.enableAutoDepthStencil = 1;
    pp.flags                  = lockable ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    // Direct3D 9 demands 0 here for a windowed device.
    pp.fullScreenRefreshRate  = fullscreen ? refresh : 0;
    pp.presentationInterval   = interval;

    // D24S8 comes first for its stencil bits; D16 is the fallback and has none.
    static const uint32_t kDepthBoth[2] = {D3DFMT_D24S8, D3DFMT_D16};
    static const uint32_t kDepthD16[1]  = {D3DFMT_D16};
    bool            d16Only     = !fullscreen && (c->adapter.compatFlags & COMPAT_WINDOWED_D16);
    const uint32_t* depthFormats = d16Only ? kDepthD16 : kDepthBoth;
    uint32_t        depthCount   = d16Only ? 1 : 2;

    // Noted before the call, since CreateDevice fills the pointer. It decides at the end whether
    // this counts as a reset.
    bool existing = c->device != nullptr;
    bool ok       = existing ? ResetExisting(c, &pp, depthFormats, depthCount)
                             : CreateDevice(c, d3d, &pp, depthFormats, depthCount);
    if (!ok) {
        c->devLost = 1;
        return false;
    }

    // pp still holds the depth format that was accepted.
    c->hasStencil = pp.autoDepthStencilFormat == D3DFMT_D24S8;
    c->devLost    = 0;
    // Dialog boxes over a full-screen device need a lockable back buffer, so one setting drives
    // both.
    if (fullscreen)
        DX9_CHECK(c->device->SetDialogBoxMode(lockable));
    DX9_CHECK(c->device->GetDisplayMode(0, &c->deviceMode));
    c->depthFormat        = pp.autoDepthStencilFormat;
    c->multisampleType    = msType;
    c->multisampleQuality = msQuality;
    c->videoMemoryTotal   = c->adapter.videoMemory;
    // A reset puts the device's states back to their defaults, so these are set after each one,
    // and the caches below are cleared to match.
    DX9_CHECK(c->device->SetRenderState(D3DRS_NORMALIZENORMALS,
                                        (c->adapter.devCaps & DEVCAPS_HW_TRANSFORM) ? 1 : 0));
    DX9_CHECK(c->device->SetRenderState(D3DRS_DITHERENABLE, EightBitsPerChannel(format) ? 0 : 1));
    DX9_CHECK(c->device->SetRenderState(D3DRS_LOCALVIEWER, 0));
    const Dx9Material material = {{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};
    DX9_CHECK(c->device->SetMaterial(&material));
    IDxDrawResetCache(c);
    IDxShaderResetStates(c);
    IDxTexRecreateAll(c);
    IDxDeviceApplyGamma(c);
    // The stencil bit is added here and not in the adapter record, because it depends on the depth
    // format just accepted.
    Publish(c, GR_METRIC_CAPS, c->adapter.devCaps | (c->hasStencil ? DEVCAPS_STENCIL : 0), 0);
    // A first creation is no reset: the message and the core's note are for a device that existed
    // before.
    if (existing) {
        OsInputPostWindowMsg(c->devWindow->GetHandle(), kMsgDeviceReset, 0, 0);
        Core().GrDeviceNoteReset(c->deviceIndex);
    }
    return true;
}

// Shaders go only with all set; a plain reset keeps them. The size is zeroed along with the shared
// depth surface it describes.
void IDxDeviceReleaseResources(Dx9Context* c, bool all) {
    if (all)
        IDxShaderDestroyAll(c);
    IDxFvfDestroyDecls(c);
    IDxBufferDestroyAllocator(c);
    IDxTexReleaseAll(c, all);
    ReleaseObject(&c->targetDepth);
    c->targetDepthSize[0] = c->targetDepthSize[1] = 0;
}

// Without all, this gives up just the surfaces a reset would trip over. With it, the overlay goes
// before the device it draws with.
void IDxDeviceReleaseObjects(Dx9Context* c, bool all) {
    ReleaseObject(&c->backBuffer);
    ReleaseObject(&c->backBufferDepth);
    ReleaseObject(&c->resolveSurface);
    if (!all)
        return;
    if (c->perfHud) {
        IDxPerfHudDestroy(c->perfHud);
        c->perfHud = nullptr;
    }
    ReleaseObject(&c->device);
}

void IDxDeviceEndScene(Dx9Context* c) {
    if (!c->inScene)
        return;
    // Cleared even without a device, so the flag cannot outlive it.
    c->inScene = 0;
    if (c->device)
        c->device->EndScene();
}

// Calling it within an open scene is harmless and answers DDI_OK. On a lost device it first runs a
// whole update, which may reset the device.
uint32_t IDxDeviceBeginScene(Dx9Context* c) {
    if (c->inScene)
        return DDI_OK;
    if (c->devLost && !IDxDeviceUpdate(c, GR_DIRTY_WINDOW))
        return DDI_DEVICE_LOST;
    // Still lost (a minimised window does not reset), or never made.
    if (c->devLost || !c->device)
        return DDI_DEVICE_LOST;
    if (Dx9Failed(c->device->BeginScene()))
        return DDI_DEVICE_LOST;
    c->inScene = 1;
    return DDI_OK;
}

// Returns false without a window or when the reset fails. True does not promise a device: with a
// minimised window the reset is left out, so callers still test device and devLost.
bool IDxDeviceUpdate(Dx9Context* c, uint32_t bits) {
    if (!c->devWindow)
        return false;
    // Adds what a display change left behind during an earlier update. It is cleared before the
    // work starts, so a change raised by this update waits for the next one.
    bits |= c->pendingUpdate;
    c->pendingUpdate = 0;
    IDxDeviceEndScene(c);
    ASSERTMSG(!s_updating, "!s_updating");
    s_updating = 1;

    uint32_t mode = c->devMode;
    Core().GrDeviceGetModeIndex(c->deviceIndex, &mode);
    // The replaced mode is reported back before any metric is read, so the core and devMode agree
    // on the mode.
    if ((c->adapter.compatFlags & COMPAT_FORCE_FULLSCREEN) && mode == GR_MODE_WINDOWED)
        mode = GR_MODE_FULLSCREEN;
    Core().GrDeviceReportMode(c->deviceIndex, mode, 0);
    c->devMode = mode;

    // Windowed buffers take the desktop's format, so it is read anew on each windowed update.
    if (c->devMode == GR_MODE_WINDOWED || (bits & (GR_DIRTY_PRESENT | GR_DIRTY_WINDOW)))
        ReadDesktopMode(c, c->devWindow);
    if (bits & GR_DIRTY_SHADER_QUALITY)
        IDxShaderDestroyAll(c);
    if (bits & GR_DIRTY_TITLE)
        c->devWindow->SetTitle(Core().GrDeviceGetName(c->deviceIndex));
    if (bits & GR_DIRTY_FRAME_RATE_CAP) {
        uint32_t rate   = MetricOr(c, GR_METRIC_FRAME_RATE_CAP, 0);
        // Whole milliseconds, rounded down: a cap of 60 gives 16. A cap above 1000 gives 0, which
        // means no cap.
        c->frameTimeMin = rate ? 1000 / rate : 0;
    }

    // A device that was never made, or whose creation failed, is tried again
    // by every update.
    if ((bits & kResetBits) || !c->device) {
        // A minimised window is placed at most. The device is left alone, so a lost one stays
        // lost.
        if (c->devWindow->IsMinimized()) {
            if (bits & GR_DIRTY_WINDOW_PLACE) {
                PlaceWindow(c, bits);
                ApplyWindowRect(c);
            }
            if ((bits & GR_DIRTY_SHADER_QUALITY) && c->device)
                IDxShaderResetStates(c);
        } else {
            // The order matters: style, then place, then reset, which takes the back buffer's size
            // from windowRect. The window is shown only once the device works.
            c->devWindow->SetMode(c->devMode, MetricOr(c, GR_METRIC_WINDOW_FRAME, 0),
                                  Core().GrDeviceGetBackEndWord(c->deviceIndex));
            PlaceWindow(c, bits);
            bool ok = IDxDeviceReset(c);
            // The published size is read from the real back buffer, not from the request. Without
            // a working device the stored size is 0 x 0.
            if (c->device && !c->devLost) {
                DX9_CHECK(BackBuffer(c)->GetDesc(&c->backBufferDesc));
                Publish(c, GR_METRIC_WIDTH, c->backBufferDesc.width, 0);
                Publish(c, GR_METRIC_HEIGHT, c->backBufferDesc.height, 0);
            } else {
                c->backBufferDesc.width = c->backBufferDesc.height = 0;
            }
            if (!ok) {
                ASSERTMSG(c->devLost, "context->devLost");
                // This early exit must clear the mark too, or the next update would fail its
                // assertion.
                s_updating = 0;
                return false;
            }
            ApplyWindowRect(c);
            c->devWindow->Show();
        }
    } else {
        if (bits & GR_DIRTY_WINDOW_PLACE) {
            PlaceWindow(c, bits);
            ApplyWindowRect(c);
        }
        if (bits & GR_DIRTY_SHADER_QUALITY)
            IDxShaderResetStates(c);
    }

    // These groups talk to the device, so they wait until after a reset and are skipped while it
    // is lost.
    if (c->device && !c->devLost) {
        if (bits & kClipBits)
            IDxDeviceApplyClipPlanes(c, nullptr);
        if (bits & kCursorBits)
            IDxDeviceApplyCursor(c);
        if (bits & kGammaBits)
            IDxDeviceApplyGamma(c);
        if (bits & kViewportBits)
            IDxDeviceApplyViewport(c);
    }
    if (bits & kShaderBits) {
        // Needs both the setting and the adapter's ability. It is set before the shaders are
        // dropped, so those made later see the new flag.
        c->metric14Flag = MetricOr(c, GR_METRIC_TRILINEAR, 0) && (c->adapter.devCaps & DEVCAPS_TRILINEAR);
        IDxShaderDestroyAll(c);
        if (c->device)
            IDxShaderResetStates(c);
    }
    if (bits & GR_DIRTY_SHADER_QUALITY)
        c->shaderQuality = MetricOr(c, GR_METRIC_SHADER_QUALITY, 3);
    if (bits & GR_DIRTY_TEXTURE_DETAIL)
        IDxTexSetDetail(c, MetricOr(c, GR_METRIC_TEXTURE_DETAIL, 0));
    s_updating = 0;
    return true;
}

// Without a window there is nothing to apply, and that counts as success.
uint32_t IDxDeviceApplyState(Dx9Context* c, const DdiCommand* cmd) {
    ASSERTMSG(IDxBindGetD3d(), "d3d");
    if (!c->devWindow)
        return DDI_OK;
    uint32_t bits = reinterpret_cast<const DdiCmdApplyState*>(cmd)->bits;
    return IDxDeviceUpdate(c, bits) ? DDI_OK : DDI_STATE_NOT_APPLIED;
}

uint32_t IDxDeviceResetDevice(Dx9Context* c, const DdiCommand*) {
    if (!c->device)
        return DDI_DEVICE_LOST;
    IDxDeviceEndScene(c);
    // A reset that fails still answers DDI_OK; it shows in devLost alone. A device already lost is
    // left to the next update.
    if (!c->devLost && !(c->adapter.compatFlags & COMPAT_RESET_ENDS_SCENE_ONLY))
        IDxDeviceReset(c);
    return DDI_OK;
}

// Ends the scene, counts video memory, draws the overlay, presents, waits for the frame cap and
// then steps the per-frame bookkeeping. The device must exist, which the dispatcher's EndFrame
// checks, but it may be lost.
uint32_t IDxDeviceEndFrame(Dx9Context* c, const DdiCommand* cmd) {
    ASSERTMSG(c->device, "context->device");
    if (!c->devWindow)
        return DDI_OK;
    IDxDeviceEndScene(c);

    uint32_t perPixel   = EightBitsPerChannel(c->deviceMode.format) ? 4 : 2;
    // Counts one screen-sized buffer from the display mode, 1920 x 1080 x 4 = 8294400 bytes, then
    // adds the back buffer, its depth and the shared depth. The first two are not fetched from a
    // lost device.
    uint32_t frameBytes = c->deviceMode.width * c->deviceMode.height * perPixel;
    if (!c->devLost) {
        frameBytes += SurfaceBytes(BackBuffer(c));
        frameBytes += SurfaceBytes(BackBufferDepth(c));
    }
    frameBytes += SurfaceBytes(c->targetDepth);
    Core().GrPerfAddCounter(GR_COUNTER_VIDMEM_RESOURCES, c->textureBytesThisFrame);
    Core().GrPerfAddCounter(GR_COUNTER_VIDMEM_TOTAL, frameBytes + c->textureBytesThisFrame);
    // Cheap to fetch again; not held across a present.
    ReleaseObject(&c->backBuffer);
    ReleaseObject(&c->backBufferDepth);

    if (c->perfHud && !c->devLost) {
        IDxShaderSetOverlayStates(c);
        IDxPerfHudDraw(c->perfHud, c->device);
        // The overlay draws past the state cache, so the next batch must not believe its shader is
        // still set.
        IDxDrawForgetShader(c);
        c->fvf = 0;  // the overlay set its own vertex formats
    }
    if (!reinterpret_cast<const DdiCmdEndFrame*>(cmd)->skipPresent) {
        // Only a loss is noted here; the next scene start then tries to bring the device back.
        if (c->device->Present() == D3DERR_DEVICELOST)
            c->devLost = 1;
        if (c->frameTimeMin) {
            // Measured from the last capped frame's start of sleeping, so the
            // sleeps themselves add no drift.
            uint64_t now     = s_clock.now(s_clock.user);
            // 10000 units of 100 ns make a millisecond, so a difference of 50000 is 5 ms, and a 16
            // ms cap then sleeps 11.
            uint32_t elapsed = uint32_t((now - c->lastFrameTime) / 10000);
            if (elapsed < c->frameTimeMin)
                s_clock.sleep(s_clock.user, c->frameTimeMin - elapsed);
            c->lastFrameTime = now;
        }
    }
    IDxBufferFrameStep(c);
    IDxTexBalanceMemory(c, frameBytes);
    // Steps from 0xFFFFFFFF to 1, so no frame is ever numbered 0.
    if (!++c->frameCounter)
        c->frameCounter = 1;
    // Zeroed after the counters and the memory balancing, so both run with this frame's sum in
    // place.
    c->textureBytesThisFrame = 0;
    OsInputTrimQueue(c->devWindow->GetHandle());
    if (c->resetPending) {
        // Clearing the flag lets the next frame draw again; the message goes out once per frame
        // that had a failure.
        c->resetPending = 0;
        OsInputPostWindowMsg(c->devWindow->GetHandle(), kMsgResetPending, 0, 0);
        Core().MemNop();
    }
    return DDI_OK;
}

// The mark keeps move and size events of the teardown from being published. The destroy event
// clears devWindow, which the assertion relies on. The binding goes last, after the objects made
// through it.
uint32_t IDxDeviceDestroy(Dx9Context* c, const DdiCommand*) {
    ASSERTMSG(!s_updating, "!s_updating");
    s_updating = 1;
    IDxDeviceReleaseResources(c, true);
    IDxDeviceReleaseObjects(c, true);
    if (c->devWindow) {
        c->devWindow->Destroy();
        ASSERTMSG(!c->devWindow, "!context->devWindow");
    } else {
        ASSERTMSG(c->devMode == GR_MODE_HIDDEN, "context->devMode == GR_MODE_HIDDEN");
    }
    s_updating = 0;
    IDxBindRelease();
    return DDI_OK;
}

void IDxDeviceWindowEvent(const GrWindowEvent* event, void* userData) {
    auto* c = static_cast<Dx9Context*>(userData);
    switch (event->code) {
        case GR_WINDOW_EVENT_CREATE:
            // Uses the event's window, because devWindow is set only when Win32WindowCreate
            // returns.
            ReadDesktopMode(c, event->window);
            break;
        case GR_WINDOW_EVENT_DESTROY:
            // The window is gone for good here: a null devWindow makes later updates return false
            // and end-of-frame work stop early.
            c->devWindow  = nullptr;
            c->devMonitor = 0;
            c->devMode    = GR_MODE_HIDDEN;
            break;
        case GR_WINDOW_EVENT_MOVE:
            // Moves made by an update are its own doing and not the user's, so they are not
            // published. A minimised window's position is ignored as well, while its size events
            // still pass.
            if (s_updating || !c->devWindow || c->devWindow->IsMinimized())
                break;
            GrBackEndPublishWindowChange(Core(), DeviceWindow(c), event);
            break;
        case GR_WINDOW_EVENT_SIZE:
            if (s_updating || !c->devWindow)
                break;
            GrBackEndPublishWindowChange(Core(), DeviceWindow(c), event);
            break;
        case GR_WINDOW_EVENT_DISPLAY_CHANGE:
            if (c->devMode == GR_MODE_FULLSCREEN)
                ReadDesktopMode(c, c->devWindow);
            else if (c->devMode == GR_MODE_WINDOWED) {
                // An update cannot start inside another, so the bits are left for the next one.
                // Plain assignment loses nothing, as no other value is stored there.
                if (s_updating)
                    c->pendingUpdate = kDisplayChange;
                else
                    IDxDeviceUpdate(c, kDisplayChange);
            }
            break;
        case GR_WINDOW_EVENT_REQUEST_FULLSCREEN:
            // Runs updates at once, so this request must not arrive while one is running:
            // IDxDeviceUpdate asserts that.
            RequestMode(c, GR_MODE_FULLSCREEN);
            break;
        case GR_WINDOW_EVENT_REQUEST_WINDOWED:
            RequestMode(c, GR_MODE_WINDOWED);
            break;
        case GR_WINDOW_EVENT_TAB:
            if (c->perfHud)
                IDxPerfHudCycle(c->perfHud, event->word[0] != 0);
            break;
        case GR_WINDOW_EVENT_SYSCHAR:
            if (c->perfHud)
                IDxPerfHudToggleKey(c->perfHud, uint32_t(event->word[0]));
            if (event->word[0] == 't')
                Core().MemNop();
            break;
        default:
            break;
    }
}
