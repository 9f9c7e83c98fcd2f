// The adapter list from the recording platform: which adapters qualify, the
// capability word in its checks, video memory from DXGI then DirectDraw, the
// multisample and non-maskable probes, the primary adapter's system record,
// and the adapter-information and display-mode commands.
#include "Engine/Gr/Dx9/Dx9Enum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Os/OsSysInfo.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "support/Dx9Recorder.h"

namespace {

using Calls = std::vector<std::string>;

// Casts each UTF-16 unit to a char, so it suits ASCII text alone. The input must end in a zero
// unit, because the loop has no length to stop at.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += char(*text);
    return out;
}

// Loads the binding over the recorder (enumerating its adapters) and unloads it after.
class Dx9EnumTest : public ::testing::Test {
protected:
    // Unloads the binding while rec is still alive. The recorder is a member of the fixture and is
    // destroyed after TearDown, so a binding left loaded would keep a platform that no longer
    // exists.
    void TearDown() override { IDxBindSetPlatform(nullptr); }

    // The adapter list is built during this call, so a test must script its adapters before it.
    // The ASSERT leaves Load itself and not the calling test, which goes on after a failed load.
    void Load() {
        IDxBindSetPlatform(rec.Platform());
        ASSERT_NE(IDxBindGetD3d(), nullptr);
    }
    // The index counts entries of the enumerated list, not adapter ordinals; the two differ once
    // an adapter has been left out. A failed lookup is reported but the record is still returned,
    // so later checks may fail with it.
    DxEnumDevice Device(uint32_t index = 0) {
        DxEnumDevice d;
        EXPECT_TRUE(IDxEnumGetDevice(index, &d));
        return d;
    }
    Dx9ScriptAdapter& Adapter(uint32_t i = 0) { return rec.adapters[i]; }

    Dx9Recorder rec;
};

}  // namespace

TEST_F(Dx9EnumTest, RecordOfAHardwareAdapter) {
    Load();
    ASSERT_EQ(IDxEnumCount(), 1u);
    DxEnumDevice d = Device();
    EXPECT_EQ(d.adapter, 0u);
    EXPECT_EQ(d.deviceType, D3DDEVTYPE_HAL);
    // Enumerated, HAL, hardware rasterisation and transform, gamma, anisotropy
    // 4 to 16, trilinear, cube mipmaps, pixel shaders 1.1 and 1.4, vertex
    // shaders, non-power-of-two textures (no POW2 cap), 2 and 4 samples.
    EXPECT_EQ(d.devCaps, 0xB01D5FFu) << std::hex << d.devCaps;
    EXPECT_EQ(d.compatFlags, 0x1400001u) << std::hex << d.compatFlags;
    EXPECT_EQ(d.vertexShaderConsts, 256u);
    EXPECT_EQ(d.secondShaderLimit, 128u);
    EXPECT_EQ(d.textureStages, 8u);
    EXPECT_EQ(d.userClipPlanes, 6u);
    // 256 << 20 bytes is 256 MB, the same figure the system record gives below in whole megabytes
    // as 256.
    EXPECT_EQ(d.videoMemory, 256u << 20);
    EXPECT_EQ(d.vendorId, 0x10DEu);
    EXPECT_EQ(d.deviceId, 0x0040u);
    EXPECT_EQ(Narrow(d.vendorName), "NVIDIA");
    EXPECT_EQ(Narrow(d.description), "Recorded Adapter");
    EXPECT_EQ(Narrow(d.driverVersion), "6.14.10.6000");
    EXPECT_EQ(d.nonMaskable, 0u);
    // With one adapter listed, index 1 is the first one past the end and has to be refused.
    EXPECT_FALSE(IDxEnumGetDevice(1, &d));

    // The primary adapter's identity reaches the system record, measured size included.
    OsSystemInfo info{};
    OsGetSystemInfo(&info);
    // The two adapter words carry the vendor and device identifiers, equal to the values read from
    // the record above.
    EXPECT_EQ(info.adapterWord1, 0x10DEu);
    EXPECT_EQ(info.adapterWord2, 0x0040u);
    EXPECT_EQ(info.videoMemoryMb, 256u);
    EXPECT_STREQ(info.adapterDescription, "Recorded Adapter");
}

TEST_F(Dx9EnumTest, AdapterWithoutHardwareRasterisationIsLeftOut) {
    // Copied before the capability bit is cleared, so the second adapter still has hardware
    // rasterisation and is the one that qualifies.
    Dx9ScriptAdapter second = Adapter();
    Adapter().caps.devCaps &= ~D3DDEVCAPS_HWRASTERIZATION;
    rec.adapters.push_back(second);
    Load();
    ASSERT_EQ(IDxEnumCount(), 1u);
    EXPECT_EQ(Device(0).adapter, 1u);  // list index 0, ordinal 1

    // A failed caps query leaves an adapter out as well.
    IDxBindSetPlatform(nullptr);
    // The roles are swapped: adapter 0 qualifies again and adapter 1 fails its caps query. The
    // count stays 1, so the ordinal is what tells the two situations apart.
    Adapter().caps.devCaps |= D3DDEVCAPS_HWRASTERIZATION;
    Adapter(1).capsResult = D3DERR_NOTAVAILABLE;
    Load();
    ASSERT_EQ(IDxEnumCount(), 1u);
    EXPECT_EQ(Device(0).adapter, 0u);
}

TEST_F(Dx9EnumTest, VideoMemoryFromDxgiThenDirectDraw) {
    // One row scripts both memory sources, and expect is the byte count the record must hold. The
    // dxgi flag belongs to the adapter, unlike the recorder's own hasDxgi, which is switched off
    // after the loop.
    struct Case {
        const char* name;
        bool        dxgi;
        uint64_t    dedicated, shared;
        bool        directDraw;
        uint32_t    directDrawMemory;
        Dx9Result   directDrawResult;
        uint32_t    expect;
    };
    // DXGI's dedicated and shared memory are added: 0x40000000 + 0x20000000 gives 0x60000000. A
    // sum of 4 GB is capped at 0xDFFFFFFF, one byte below 3.5 GB, and DirectDraw's answer has the
    // same cap. A DXGI sum of 0 counts as no answer and passes on to DirectDraw. If that fails,
    // reports 0 or is absent, 0x20000000 (512 MB) is assumed.
    const Case cases[] = {
        {"DXGI sum", true, 1ull << 30, 512ull << 20, true, 0, DX9_OK, 0x60000000},
        {"DXGI past 3.5 GB", true, 3ull << 30, 1ull << 30, true, 0, DX9_OK, 0xDFFFFFFF},
        {"DXGI terms that would wrap", true, ~0ull, ~0ull, true, 0, DX9_OK, 0xDFFFFFFF},
        {"DXGI reports 0", true, 0, 0, true, 128u << 20, DX9_OK, 128u << 20},
        {"DirectDraw", false, 0, 0, true, 64u << 20, DX9_OK, 64u << 20},
        {"DirectDraw past the limit", false, 0, 0, true, 0xF0000000, DX9_OK, 0xDFFFFFFF},
        {"DirectDraw reports 0", false, 0, 0, true, 0, DX9_OK, 0x20000000},
        {"DirectDraw fails", false, 0, 0, true, 64u << 20, DX9_FAIL, 0x20000000},
        {"neither", false, 0, 0, false, 0, DX9_OK, 0x20000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter().hasDxgi                       = c.dxgi;
        Adapter().dxgiDesc.dedicatedVideoMemory = c.dedicated;
        Adapter().dxgiDesc.sharedSystemMemory   = c.shared;
        rec.hasDirectDraw                       = c.directDraw;
        rec.directDrawMemory                    = c.directDrawMemory;
        rec.directDrawResult                    = c.directDrawResult;
        // Memory is measured during enumeration, so each row needs its own load, and the unload at
        // the end of the loop body lets the next row start afresh.
        Load();
        EXPECT_EQ(Device().videoMemory, c.expect);
        IDxBindSetPlatform(nullptr);
    }
    // Without a factory at all, DirectDraw is asked with local 3D-device memory.
    rec.hasDxgi          = false;
    rec.hasDirectDraw    = true;
    rec.directDrawMemory = 32u << 20;
    // Empties the record of the loads in the loop, so the calls compared below come from the next
    // load alone.
    rec.Take();
    Load();
    // EnumAdapters is in the filter so that its absence counts: one GetAvailableVidMem call and
    // nothing else shows that DXGI was not asked.
    EXPECT_EQ(rec.Only({"EnumAdapters", "GetAvailableVidMem"}),
              (Calls{"GetAvailableVidMem(0x10002000)"}));
}

// Vendor and device identifiers select the driver table's entry, whose memory figure replaces the
// measured one. In the second row it also supplies shader abilities that the caps deny.
TEST_F(Dx9EnumTest, DriverTableOverridesMemoryAndShaderCapabilities) {
    struct Case {
        const char* name;
        uint32_t    vendor, device;
        uint32_t    vertexShaderVersion;
        uint32_t    memory, vsBits;
    };
    const Case cases[] = {
        // Intel class 26: 16 MB assumed.
        {"16 MB", 0x8086, 0x7800, 0xFFFE0101, 0x1000000, DEVCAPS_VS_1_1 | DEVCAPS_VERTEX_SHADERS},
        // Intel class 30: 64 MB, and vertex shaders 1.1 in software whatever the caps.
        {"forced vertex shaders", 0x8086, 0x2582, 0, 0x4000000,
         DEVCAPS_VS_1_1 | DEVCAPS_VERTEX_SHADERS | DEVCAPS_HW_TRANSFORM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter().identifier.vendorId        = c.vendor;
        Adapter().identifier.deviceId        = c.device;
        Adapter().caps.vertexShaderVersion   = c.vertexShaderVersion;
        // The hardware transform bit is cleared for both rows, so where DEVCAPS_HW_TRANSFORM is
        // expected it comes from the driver table and not from the reported caps.
        Adapter().caps.devCaps              &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
        Load();
        DxEnumDevice d = Device();
        EXPECT_EQ(d.videoMemory, c.memory);
        EXPECT_EQ(d.devCaps & (DEVCAPS_VS_1_1 | DEVCAPS_VERTEX_SHADERS | DEVCAPS_HW_TRANSFORM),
                  c.vsBits);
        // Holds for both rows, although the second reports version 0: forcing vertex shaders also
        // replaces the version with 1.1.
        EXPECT_EQ(d.vertexShaderVersion, 0xFFFE0101u);
        IDxBindSetPlatform(nullptr);
    }
}

// Shader bits accumulate: pixel 3.0 brings the bits of 1.1, 1.4 and 2.0 too, while 1.1 brings its
// own alone. The constant count is held between 96 and 256, so 8192 becomes 256 and 64 becomes 96.
// It is 0 when vertex shaders are missing, or dropped because the pixel version is 1.0.
TEST_F(Dx9EnumTest, ShaderVersionsAndConstantLimits) {
    struct Case {
        const char* name;
        uint32_t    ps, vs, constants;
        uint32_t    bits, expectConstants;
    };
    const uint32_t ps = DEVCAPS_PS_1_1 | DEVCAPS_PS_1_4 | DEVCAPS_PS_2_0 | DEVCAPS_PS_3_0;
    const uint32_t vs = DEVCAPS_VS_1_1 | DEVCAPS_VERTEX_SHADERS;
    const Case     cases[] = {
        {"pixel 1.0 drops vertex shaders", 0xFFFF0100, 0xFFFE0101, 256, 0, 0},
        {"pixel 3.0", 0xFFFF0300, 0xFFFE0300, 8192, ps | vs, 256},
        {"few constants", 0xFFFF0200, 0xFFFE0200, 64, DEVCAPS_PS_1_1 | DEVCAPS_PS_1_4 |
                                                          DEVCAPS_PS_2_0 | vs, 96},
        {"no vertex shaders", 0xFFFF0101, 0, 256, DEVCAPS_PS_1_1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter().caps.pixelShaderVersion   = c.ps;
        Adapter().caps.vertexShaderVersion  = c.vs;
        Adapter().caps.maxVertexShaderConst = c.constants;
        Load();
        DxEnumDevice d = Device();
        // The mask covers every shader bit named above, so a row also fails if a bit it does not
        // list is set.
        EXPECT_EQ(d.devCaps & (ps | vs), c.bits) << std::hex << d.devCaps;
        EXPECT_EQ(d.vertexShaderConsts, c.expectConstants);
        // This limit does not follow the constant count: it is 128 whenever vertex shaders are
        // kept and 0 otherwise.
        EXPECT_EQ(d.secondShaderLimit, c.expectConstants ? 128u : 0u);
        IDxBindSetPlatform(nullptr);
    }
}

TEST_F(Dx9EnumTest, MultisampleAndNonMaskableProbes) {
    const uint32_t ms = DEVCAPS_MULTISAMPLE_2 | DEVCAPS_MULTISAMPLE_3 | DEVCAPS_MULTISAMPLE_4 |
                        DEVCAPS_MULTISAMPLE_8;
    // samples lists the multisample types the adapter accepts, and levels is its answer to the
    // non-maskable probe, with -1 for a refusal. quality3 is the expected entry 3 of the quality
    // table.
    struct Case {
        const char*           name;
        uint32_t              vendor;
        std::vector<uint32_t> samples;
        int32_t               levels;
        uint32_t              bits, nonMaskable, quality3;
    };
    // When 2 and 4 samples are accepted, the two non-maskable levels go unused. Otherwise the
    // level count and the vendor decide: one level gives 2 and 3 samples for vendor 0x10DE, but 2
    // and 4 for 0x1234. Zero levels still give 2 samples; a refusal gives none.
    const Case cases[] = {
        {"2 and 4", 0x10DE, {2, 4}, 2, DEVCAPS_MULTISAMPLE_2 | DEVCAPS_MULTISAMPLE_4, 0, 0},
        {"8 alone is still probed", 0x10DE, {8}, 2, ms, 1, 2},
        {"NVIDIA one level", 0x10DE, {}, 1, DEVCAPS_MULTISAMPLE_2 | DEVCAPS_MULTISAMPLE_3, 1, 2},
        {"other vendor", 0x1234, {}, 1, DEVCAPS_MULTISAMPLE_2 | DEVCAPS_MULTISAMPLE_4, 1, 1},
        {"other vendor no level", 0x1234, {}, 0, DEVCAPS_MULTISAMPLE_2, 1, 1},
        {"refused", 0x1234, {}, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter().identifier.vendorId = c.vendor;
        Adapter().multisample         = c.samples;
        Adapter().nonMaskableLevels   = c.levels;
        Load();
        DxEnumDevice d = Device();
        EXPECT_EQ(d.devCaps & ms, c.bits);
        EXPECT_EQ(d.nonMaskable, c.nonMaskable);
        // Rows without non-maskable multisampling hold 0 in quality3 as a filler, so the table is
        // not compared for them.
        if (c.nonMaskable) {
            EXPECT_EQ(d.qualityTable[3], c.quality3);
        }
        IDxBindSetPlatform(nullptr);
    }
    // The driver table's no-multisample flag skips every probe.
    Adapter().identifier.vendorId      = 0x10DE;
    // Four 16-bit words, highest first: 0x0006, 0x000E, 0x000A and 0x1620 are 6, 14, 10 and 5664.
    Adapter().identifier.driverVersion = 0x0006000E000A1620ull;  // 6.14.10.5664
    rec.Take();
    Load();
    EXPECT_EQ(Device().compatFlags & COMPAT_NO_MULTISAMPLE, COMPAT_NO_MULTISAMPLE);
    EXPECT_EQ(Device().devCaps & ms, 0u);
    // The last row left the adapter refusing every type, so zero bits alone would prove little.
    // The empty call list is what shows that the probes were skipped.
    EXPECT_TRUE(rec.Only({"CheckDeviceMultiSampleType"}).empty());
}

TEST_F(Dx9EnumTest, AdapterInformationAndDisplayModes) {
    // The identifier's own description, not DXGI's.
    std::snprintf(Adapter().identifier.description, 512, "Direct Description");
    Adapter().modes.push_back({800, 600, 85, D3DFMT_R5G6B5});
    uint32_t          caps = 0, memory = 0;
    // Eight units hold seven characters and the terminator, which is why the name is cut after
    // "Direct" and its space.
    char16_t          name[8];
    DdiCmdAdapterInfo info{};
    info.capacity    = 8;
    info.name        = name;
    info.caps        = &caps;
    info.videoMemory = &memory;
    // Asked before Load, when no platform is set; the same request succeeds once the adapters are
    // enumerated.
    EXPECT_EQ(IDxEnumGetAdapterInfo(&info), DDI_NO_PLATFORM);
    Load();
    EXPECT_EQ(IDxEnumGetAdapterInfo(&info), DDI_OK);
    EXPECT_EQ(Narrow(name), "Direct ");  // truncated to the capacity
    EXPECT_EQ(caps, Device().devCaps);
    EXPECT_EQ(memory, 256u << 20);
    info.adapter = 1;
    EXPECT_EQ(IDxEnumGetAdapterInfo(&info), DDI_NO_DEVICE);

    // The 7s match no expected value, so the first row proves that all four outputs are written.
    uint32_t          w = 7, h = 7, bits = 7, hz = 7;
    DdiCmdDisplayMode mode{};
    mode.width     = &w;
    mode.height    = &h;
    mode.colorBits = &bits;
    mode.refresh   = &hz;
    // The rows run in order and share the output variables. Row 3 therefore expects the values row
    // 2 left behind. Index 2 is the mode added above, whose R5G6B5 format counts as 16 bits.
    const struct {
        uint32_t index, result, w, h, bits, hz;
    } modes[] = {
        {0, DDI_OK, 640, 480, 24, 60},
        {2, DDI_OK, 800, 600, 16, 85},
        {3, DDI_NO_MODE, 800, 600, 16, 85},  // past the count: nothing written
    };
    for (const auto& m : modes) {
        mode.mode = m.index;
        EXPECT_EQ(IDxEnumGetDisplayMode(&mode), m.result) << m.index;
        EXPECT_EQ(w, m.w);
        EXPECT_EQ(h, m.h);
        EXPECT_EQ(bits, m.bits);
        EXPECT_EQ(hz, m.hz);
    }
    mode.adapter = 1;
    EXPECT_EQ(IDxEnumGetDisplayMode(&mode), DDI_NO_DEVICE);
}
