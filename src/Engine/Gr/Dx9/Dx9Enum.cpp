/*
 * Builds the list of usable Direct3D 9 adapters and answers commands from it. IDxEnumAdapters
 * empties s_devices and passes each adapter to IDxEnumAddDevice, which reads the caps, applies the
 * driver flags, measures video memory, works out the capability word and appends a record. The two
 * command functions then take an index into that list, so they need an earlier enumeration and a
 * loaded Direct3D object, which Loaded checks. The order of steps in IDxEnumAddDevice matters,
 * because later ones correct the bits set by earlier ones.
 */
#include "Engine/Gr/Dx9/Dx9Enum.h"

#include <cstring>

#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"

namespace {

// Just under 3.5 GB: a larger size is reported as this value, so it still fits 32 bits.
constexpr uint32_t kVideoMemoryLimit   = 0xDFFFFFFF;
constexpr uint32_t kVideoMemoryDefault = 0x20000000;  // 512 MB when nothing can be measured
constexpr uint32_t kNvidia             = 0x10DE;

// Non-maskable quality by antialiasing level (none, 2, 3, 4, 8 samples).
const uint32_t kQualityNvidia[5] = {0, 0, 1, 2, 2};
const uint32_t kQualityOther[5]  = {0, 0, 0, 1, 1};

// The index here is not the adapter number: with adapters 0, 1 and 2 where 1 does not qualify,
// index 1 holds adapter 2. The record's adapter field keeps the number Direct3D expects.
TArray<DxEnumDevice> s_devices{8};

// Clamps before narrowing: 6 GB (0x180000000) cast directly would turn into 2 GB.
uint32_t Limit(uint64_t bytes) {
    return bytes > kVideoMemoryLimit ? kVideoMemoryLimit : uint32_t(bytes);
}

// Leaves videoMemory as it was on failure, which is how IDxEnumAddDevice knows to fall back to
// DirectDraw. The Direct3D adapter number is used directly as the DXGI index.
void MemoryFromDxgi(DxEnumDevice* d, Dx9DxgiFactory* factory) {
    if (!factory)
        return;
    Dx9DxgiAdapter* adapter = nullptr;
    if (Dx9Failed(factory->EnumAdapters(d->adapter, &adapter)) || !adapter)
        return;
    Dx9DxgiAdapterDesc desc{};
    if (!Dx9Failed(adapter->GetDesc(&desc))) {
        // Each term alone may pass the limit; the sum must not wrap.
        uint64_t dedicated = desc.dedicatedVideoMemory, shared = desc.sharedSystemMemory;
        d->videoMemory = dedicated >= kVideoMemoryLimit || shared >= kVideoMemoryLimit
                             ? kVideoMemoryLimit
                             : Limit(dedicated + shared);
        std::memcpy(d->description, desc.description, sizeof(d->description));
        d->description[127] = 0;
    }
    adapter->Release();
}

// The primary display driver's local video memory, whatever the adapter.
uint32_t MemoryFromDirectDraw() {
    Dx9DirectDraw* ddraw = nullptr;
    if (Dx9Failed(IDxBindGetPlatform()->DirectDrawCreate(&ddraw)) || !ddraw)
        return kVideoMemoryDefault;
    uint32_t total = 0, free = 0;
    Dx9Result result = ddraw->GetAvailableVidMem(DDSCAPS_3DDEVICE | DDSCAPS_LOCALVIDMEM, &total, &free);
    // Released before the result is looked at, so the failure path needs no release of its own.
    ddraw->Release();
    if (Dx9Failed(result) || !total)
        return kVideoMemoryDefault;
    return Limit(total);
}

// Hands the first adapter's data to the system information. Both loops stop one short of the
// buffer and info starts zeroed, so the strings stay terminated; description characters from 0x80
// up become '?'.
void ReportPrimary(const DxEnumDevice& d) {
    OsAdapterInfo info{};
    info.word1         = d.vendorId;
    info.word2         = d.deviceId;
    info.videoMemoryMb = d.videoMemory >> 20;
    for (uint32_t i = 0; i + 1 < sizeof(info.description) && d.description[i]; ++i)
        info.description[i] = d.description[i] < 0x80 ? char(d.description[i]) : '?';
    for (uint32_t i = 0; i + 1 < sizeof(info.driver) && d.driverVersion[i]; ++i)
        info.driver[i] = char(d.driverVersion[i]);
    OsSetAdapterInfo(&info);
}

// Translates the caps into DEVCAPS bits. It reads compatFlags, so IDxCompatEvaluate must have run.
// Levels add up: a maximum anisotropy of 8 sets the bits for 4 and 8 but not 16.
uint32_t CapsWord(const DxEnumDevice& d, const Dx9Caps& caps) {
    uint32_t bits = DEVCAPS_DX9_ENUMERATED;
    if (d.deviceType == D3DDEVTYPE_HAL) {
        bits |= DEVCAPS_HAL;
        if (caps.devCaps & D3DDEVCAPS_HWRASTERIZATION)
            bits |= DEVCAPS_HW_RASTERIZATION;
        if (caps.devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
            bits |= DEVCAPS_HW_TRANSFORM;
    } else if (d.deviceType == D3DDEVTYPE_REF) {
        bits |= DEVCAPS_REFERENCE;
    }
    if (caps.caps2 & D3DCAPS2_FULLSCREENGAMMA)
        bits |= DEVCAPS_FULLSCREEN_GAMMA;
    if ((caps.textureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) &&
        !(d.compatFlags & COMPAT_NO_ANISOTROPY)) {
        if (caps.maxAnisotropy >= 4)
            bits |= DEVCAPS_ANISOTROPY_4;
        if (caps.maxAnisotropy >= 8)
            bits |= DEVCAPS_ANISOTROPY_8;
        if (caps.maxAnisotropy >= 16)
            bits |= DEVCAPS_ANISOTROPY_16;
    }
    if (caps.textureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR)
        bits |= DEVCAPS_TRILINEAR;
    if (caps.cubeTextureFilterCaps & D3DPTFILTERCAPS_MIPFPOINT)
        bits |= DEVCAPS_CUBE_MIPMAP;
    // Shader versions carry a type in the high word and major and minor in the low bytes, so
    // 0xFFFF0200 is pixel shader 2.0. Plain comparison works within one type, and a 3.0 device
    // sets all four bits.
    if (d.pixelShaderVersion >= 0xFFFF0101)
        bits |= DEVCAPS_PS_1_1;
    if (d.pixelShaderVersion >= 0xFFFF0104)
        bits |= DEVCAPS_PS_1_4;
    if (d.pixelShaderVersion >= 0xFFFF0200)
        bits |= DEVCAPS_PS_2_0;
    if (d.pixelShaderVersion >= 0xFFFF0300)
        bits |= DEVCAPS_PS_3_0;
    if (d.vertexShaderVersion >= 0xFFFE0101)
        bits |= DEVCAPS_VS_1_1;
    // Without the POW2 bit there is no size restriction at all; with the conditional bit other
    // sizes work under limits. Either case counts as support.
    if ((caps.textureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) ||
        !(caps.textureCaps & D3DPTEXTURECAPS_POW2))
        bits |= DEVCAPS_NONPOW2_TEXTURES;
    return bits;
}

// Adds the multisample bits to devCaps, so it must come after CapsWord has assigned that word.
// Fixed sample counts are tried first, and the non-maskable type only when 2, 3 and 4 samples all
// fail.
void ProbeMultisample(Dx9Direct3D* d3d, DxEnumDevice* d) {
    static const struct {
        uint32_t samples, bit;
    } kProbes[] = {{2, DEVCAPS_MULTISAMPLE_2}, {3, DEVCAPS_MULTISAMPLE_3},
                   {4, DEVCAPS_MULTISAMPLE_4}, {8, DEVCAPS_MULTISAMPLE_8}};
    for (const auto& p : kProbes)
        if (!Dx9Failed(d3d->CheckDeviceMultiSampleType(d->adapter, d->deviceType, D3DFMT_X8R8G8B8,
                                                       0, p.samples, nullptr)))
            d->devCaps |= p.bit;
    // Eight samples alone do not count: those adapters may still offer quality levels.
    if (d->devCaps & (DEVCAPS_MULTISAMPLE_2 | DEVCAPS_MULTISAMPLE_3 | DEVCAPS_MULTISAMPLE_4))
        return;
    uint32_t levels = 0;
    if (Dx9Failed(d3d->CheckDeviceMultiSampleType(d->adapter, d->deviceType, D3DFMT_X8R8G8B8, 0,
                                                  D3DMULTISAMPLE_NONMASKABLE, &levels)))
        return;
    d->nonMaskable = 1;
    d->devCaps |= DEVCAPS_MULTISAMPLE_2;
    if (d->vendorId == kNvidia) {
        d->qualityTable = kQualityNvidia;
        if (levels >= 1)
            d->devCaps |= DEVCAPS_MULTISAMPLE_3;
        if (levels >= 2)
            d->devCaps |= DEVCAPS_MULTISAMPLE_4;
    } else {
        d->qualityTable = kQualityOther;
        if (levels >= 1)
            d->devCaps |= DEVCAPS_MULTISAMPLE_4;
    }
}

// Writes result only when it returns false. The platform is tested before the index, so an
// unloaded binding gives DDI_NO_PLATFORM even though the list may be empty too.
bool Loaded(uint32_t listIndex, uint32_t* result) {
    if (!IDxBindGetD3d()) {
        *result = DDI_NO_PLATFORM;
        return false;
    }
    if (listIndex >= s_devices.Count()) {
        *result = DDI_NO_DEVICE;
        return false;
    }
    return true;
}

}  // namespace

void IDxEnumAdapters(Dx9Direct3D* d3d, Dx9DxgiFactory* factory) {
    ASSERTMSG(d3d, "d3d");
    // Emptied first, so a repeated enumeration replaces the records instead of appending
    // duplicates.
    s_devices.SetCount(0);
    uint32_t count = d3d->GetAdapterCount();
    for (uint32_t adapter = 0; adapter < count; ++adapter)
        IDxEnumAddDevice(d3d, factory, adapter, D3DDEVTYPE_HAL);
}

void IDxEnumAddDevice(Dx9Direct3D* d3d, Dx9DxgiFactory* factory, uint32_t adapter,
                      uint32_t deviceType) {
    Dx9Caps caps{};
    if (Dx9Failed(d3d->GetDeviceCaps(adapter, deviceType, &caps)))
        return;
    // A hardware device must rasterise in hardware; any other type must not.
    if ((deviceType == D3DDEVTYPE_HAL) != ((caps.devCaps & D3DDEVCAPS_HWRASTERIZATION) != 0))
        return;
    DxEnumDevice d;
    d.adapter             = adapter;
    d.deviceType          = deviceType;
    d.userClipPlanes      = caps.maxUserClipPlanes;
    d.pixelShaderVersion  = caps.pixelShaderVersion;
    // The smaller of the two limits counts: 8 blend stages with 4 simultaneous textures give 4.
    d.textureStages       = caps.maxTextureBlendStages < caps.maxSimultaneousTextures
                                ? caps.maxTextureBlendStages
                                : caps.maxSimultaneousTextures;
    d.vertexShaderVersion = caps.vertexShaderVersion;
    // Must precede the rest, since the memory override, CapsWord and the multisample probe all
    // depend on compatFlags.
    IDxCompatEvaluate(&d);
    MemoryFromDxgi(&d, factory);
    if (!d.videoMemory)
        d.videoMemory = MemoryFromDirectDraw();
    // The report keeps the measured size, before the driver table's override.
    if (adapter == 0)
        ReportPrimary(d);
    // An adapter without clip planes is treated like one flagged for it, so
    // IDxDeviceApplyClipPlanes makes no device calls there.
    if (!d.userClipPlanes)
        d.compatFlags |= COMPAT_NO_USER_CLIP_PLANES;
    // The 16 MB flag wins when both are set.
    if (d.compatFlags & COMPAT_VIDMEM_16MB)
        d.videoMemory = 0x1000000;
    else if (d.compatFlags & COMPAT_VIDMEM_64MB)
        d.videoMemory = 0x4000000;

    d.devCaps = CapsWord(d, caps);
    // Claims vertex shader 1.1 and hardware transform whatever the caps say. This has to follow
    // CapsWord, whose assignment would otherwise discard the added bits.
    if (d.compatFlags & COMPAT_FORCE_VS_1_1) {
        ASSERTMSG(d.compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING,
                  "device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING");
        d.vertexShaderVersion = 0xFFFE0101;
        d.devCaps |= DEVCAPS_VS_1_1 | DEVCAPS_HW_TRANSFORM;
    }
    // Vertex shaders count only together with pixel shaders. The test stands before
    // COMPAT_NO_PS_1_1 takes effect, so an adapter that loses pixel shaders through that flag
    // keeps its vertex shader bit.
    if ((d.devCaps & DEVCAPS_VS_1_1) && !(d.devCaps & DEVCAPS_PS_1_1))
        d.devCaps &= ~DEVCAPS_VS_1_1;
    if (d.compatFlags & COMPAT_NO_PS_1_1)
        d.devCaps &= ~DEVCAPS_PS_1_1;
    if (d.compatFlags & COMPAT_NO_VERTEX_SHADERS)
        d.devCaps &= ~DEVCAPS_VS_1_1;
    // Decided last, after the corrections above have settled the VS 1.1 bit. The constant count is
    // held within 96 to 256: 0 becomes 96, 200 stays and 1024 becomes 256.
    if (d.devCaps & DEVCAPS_VS_1_1) {
        d.devCaps |= DEVCAPS_VERTEX_SHADERS;
        d.secondShaderLimit  = 128;
        uint32_t constants   = caps.maxVertexShaderConst;
        d.vertexShaderConsts = constants < 96 ? 96 : constants > 256 ? 256 : constants;
    }
    if (!(d.compatFlags & COMPAT_NO_MULTISAMPLE))
        ProbeMultisample(d3d, &d);
    s_devices.Add(d);
}

void IDxEnumFree() {
    s_devices.Clear();
}

uint32_t IDxEnumCount() {
    return s_devices.Count();
}

// The record is copied out, so later changes to the caller's copy do not reach the list; on false
// the caller's record is untouched.
bool IDxEnumGetDevice(uint32_t index, DxEnumDevice* device) {
    if (index >= s_devices.Count())
        return false;
    *device = s_devices[index];
    return true;
}

// Caps and memory come from the stored record, while the name is asked from Direct3D on each call.
// Each output may be null and is then skipped.
uint32_t IDxEnumGetAdapterInfo(const DdiCmdAdapterInfo* cmd) {
    uint32_t result;
    if (!Loaded(cmd->adapter, &result))
        return result;
    const DxEnumDevice&  d = s_devices[cmd->adapter];
    Dx9AdapterIdentifier id{};
    DX9_CHECK(IDxBindGetD3d()->GetAdapterIdentifier(d.adapter, 0, &id));
    if (cmd->name && cmd->capacity) {
        id.description[sizeof(id.description) - 1] = 0;
        uint32_t i = 0;
        // Leaves room for the terminator: a capacity of 8 takes at most 7 characters. The cast
        // through uint8_t keeps a byte such as 0xE9 at 0x00E9 where a signed char would be
        // extended to 0xFFE9.
        for (; i + 1 < cmd->capacity && id.description[i]; ++i)
            cmd->name[i] = char16_t(uint8_t(id.description[i]));
        cmd->name[i] = 0;
    }
    if (cmd->caps)
        *cmd->caps = d.devCaps;
    if (cmd->videoMemory)
        *cmd->videoMemory = d.videoMemory;
    return DDI_OK;
}

// Modes are counted and numbered within X8R8G8B8 only. DDI_NO_MODE marks the end, so a caller can
// count mode up from 0 until it appears. Unlike the adapter command, the outputs are written
// without a null test.
uint32_t IDxEnumGetDisplayMode(const DdiCmdDisplayMode* cmd) {
    uint32_t result;
    if (!Loaded(cmd->adapter, &result))
        return result;
    const DxEnumDevice& d   = s_devices[cmd->adapter];
    Dx9Direct3D*        d3d = IDxBindGetD3d();
    if (cmd->mode >= d3d->GetAdapterModeCount(d.adapter, D3DFMT_X8R8G8B8))
        return DDI_NO_MODE;
    Dx9DisplayMode mode{};
    DX9_CHECK(d3d->EnumAdapterModes(d.adapter, D3DFMT_X8R8G8B8, cmd->mode, &mode));
    *cmd->width     = mode.width;
    *cmd->height    = mode.height;
    *cmd->colorBits = mode.format == D3DFMT_R8G8B8 || mode.format == D3DFMT_A8R8G8B8 ||
                              mode.format == D3DFMT_X8R8G8B8
                          ? 24
                          : 16;
    *cmd->refresh = mode.refreshRate;
    return DDI_OK;
}
