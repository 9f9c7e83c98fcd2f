// Frame commands of the Direct3D 9 back end sent as streams to the recording
// device: clears, viewports, clip planes, render targets with the shared
// target depth, copies and read-backs with their failures, gamma ramps and
// capability switches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Frame.h"
#include "Engine/Gr/Dx9/Dx9Tex.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/Dx9Rig.h"

namespace {

// What the read-back's copy routine was handed.
struct CopySeen {
    uint32_t             calls = 0;
    bool                 source = false;
    uint32_t             srcFormat = 0, srcSize[2] = {}, pitch = 0;
    std::vector<uint8_t> first;
};
// Global because Copy is a plain function and ignores the pointer arguments it receives. SetUp
// resets it, so no test sees another's calls.
CopySeen g_copy;

// Stands in for the routine that moves the pixels: it records its arguments and leaves the
// destination untouched. A null src is a legal call, the sign of a failed read, so the bytes are
// read only when a source is given.
void Copy(void*, uint32_t, const uint32_t*, const void* src, uint32_t srcFormat,
          const uint32_t srcSize[2], int32_t pitch) {
    ++g_copy.calls;
    g_copy.source     = src != nullptr;
    g_copy.srcFormat  = srcFormat;
    g_copy.srcSize[0] = srcSize[0];
    g_copy.srcSize[1] = srcSize[1];
    g_copy.pitch      = pitch;
    if (src)
        g_copy.first.assign(static_cast<const uint8_t*>(src), static_cast<const uint8_t*>(src) + 4);
}

class Dx9FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The threadsafe style runs a death test's statement in a freshly started process instead
        // of straight after a fork, at the cost of repeating the test up to that point.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        g_copy = CopySeen{};
    }
    // The size metrics are set before the rig starts, because the back buffer takes its size from
    // them. Dropping the start-up calls at the end leaves each test with a record of its own
    // calls.
    void Start(uint32_t width = 1024, uint32_t height = 768) {
        rig.fake.devices[0].SetMetric(GR_METRIC_WIDTH, width);
        rig.fake.devices[0].SetMetric(GR_METRIC_HEIGHT, height);
        ASSERT_TRUE(rig.Start());
        c = rig.Context();
        // The driver table's answer for the recorder's adapter aside.
        c->adapter.compatFlags = 0;
        rig.rec.Take();
    }
    // Takes fractions of the target, with y measured from the bottom, and sends the command
    // through the stream.
    uint32_t Viewport(float x0, float y0, float x1, float y1) {
        DdiCmdViewport v{};
        v.x0 = x0, v.y0 = y0, v.x1 = x1, v.y1 = y1;
        v.apply = 1;
        return rig.Send(DDI_CMD_VIEWPORT, v);
    }
    // Calls the device function directly, so the test gets that function's own result. By default
    // depth is wanted but no depth texture is named, which leaves the choice of surface to the
    // device.
    uint32_t Target(uint32_t colorId, uint32_t useDepth = 1, uint32_t depthId = DDI_INVALID_ID) {
        DdiCmdRenderTarget r{};
        r.colorId  = colorId;
        r.depthId  = depthId;
        r.useDepth = useDepth;
        return IDxDeviceSetRenderTarget(c, &r.hdr);
    }
    // Asks for 2 x 2 pixels of four bytes each, which is exactly the 16 bytes of dst. The
    // requested size is separate from the source size that Copy is told.
    uint32_t Read() {
        static uint8_t     dst[16];
        DdiCmdReadPixels r{};
        r.hdr    = {sizeof(r), DDI_CMD_READ_PIXELS};
        r.copy   = Copy;
        r.format = GR_FORMAT_ARGB_8888;
        r.width = r.height = 2;
        r.bits   = dst;
        return IDxDeviceReadPixels(c, &r.hdr);
    }
    // Describes the texture to the fake front end only. The device's own texture is created when
    // the target is first bound, which is where a test can script a failure.
    void RenderTexture(uint32_t id, uint32_t width, uint32_t height) {
        GrDdiFakeTexture& t = rig.fake.textures[id];
        t.format            = GR_FORMAT_ARGB_8888;
        t.bitsPerPixel      = 32;
        t.width             = width;
        t.height            = height;
        t.flags             = DDI_TEXTURE_RENDER_TARGET;
    }

    Dx9Rig      rig;
    // Null until Start has run, so every test calls Start before using it or a helper that passes
    // it on.
    Dx9Context* c = nullptr;
};

TEST_F(Dx9FrameTest, ViewportsRoundToThePixelsOfTheTarget) {
    Start();
    // Device rows count from the top, so y is flipped. For 0 to 0.5 on a 768 high target the top
    // is (1 - 0.5) * 768 = 384 and the height 384. For 0.5 to 1 the top is 0. Across, 0.25 to 0.75
    // of 1024 starts at 256 and is 512 wide.
    struct Case {
        float       x0, y0, x1, y1;
        const char* want;
    } cases[] = {
        {0, 0, 1, 1, "SetViewport(0, 0, 1024, 768, 0, 1)"},
        {0, 0, 0.5f, 0.5f, "SetViewport(0, 384, 512, 384, 0, 1)"},
        {0.25f, 0.5f, 0.75f, 1, "SetViewport(256, 0, 512, 384, 0, 1)"},
    };
    for (const Case& k : cases) {
        rig.rec.Take();
        ASSERT_EQ(Viewport(k.x0, k.y0, k.x1, k.y1), uint32_t(DDI_OK));
        EXPECT_EQ(rig.rec.Only({"SetViewport"}), std::vector<std::string>{k.want});
    }
}

TEST_F(Dx9FrameTest, ClearsTakeStencilOnlyWithAStencil) {
    Start();
    // In Direct3D's clear mask 1 is colour, 2 depth and 4 stencil. A stencil request is dropped
    // without a stencil buffer, leaving 0x2, and kept with one, giving 0x6. The compatibility flag
    // adds colour to a depth clear, giving 0x3.
    struct Case {
        uint32_t    flags, hasStencil, compat;
        std::string mask;
    } cases[] = {
        {DDI_CLEAR_DEPTH | DDI_CLEAR_STENCIL, 0, 0, "0x2"},
        {DDI_CLEAR_DEPTH | DDI_CLEAR_STENCIL, 1, 0, "0x6"},
        {DDI_CLEAR_DEPTH, 0, COMPAT_CLEAR_ALWAYS_COLOR, "0x3"},
    };
    for (const Case& k : cases) {
        // Written straight into the context on every pass, so no row inherits the stencil or the
        // flags of the one before.
        c->hasStencil          = k.hasStencil;
        c->adapter.compatFlags = k.compat;
        rig.rec.Take();
        ASSERT_EQ(rig.Clear(0xFF102030, k.flags), uint32_t(DDI_OK));
        std::vector<std::string> clears = rig.rec.Only({"Clear"});
        ASSERT_EQ(clears.size(), 1u);
        EXPECT_EQ(clears[0], "Clear(0, " + k.mask + ", 0xff102030, 1, 0)");
    }
}

TEST_F(Dx9FrameTest, ClipPlanesAreSentAndEnabled) {
    Start();
    GrDdiStream s;
    float       planes[8] = {1, 0, 0, 0, 0, 1, 0, -2};
    uint32_t    words[8];
    // The stream carries 32-bit words, so the floats are copied bit for bit; a conversion would
    // turn 1.0f into the integer 1.
    std::memcpy(words, planes, sizeof(words));
    // The size is in bytes and includes the header: 8 for size and command, 8 for the next two
    // words, and 32 for two planes of four floats.
    s.AddWords({8 + 8 + 32, DDI_CMD_CLIP_PLANES, 1, 2, words[0], words[1], words[2], words[3],
                words[4], words[5], words[6], words[7]});
    ASSERT_EQ(rig.Run(s), uint32_t(DDI_OK));
    // Render state 152 is the clip plane enable mask, where 3 sets bits 0 and 1 for the two
    // planes.
    std::vector<std::string> want = {"SetClipPlane(0, 1 0 0 0)", "SetClipPlane(1, 0 1 0 -2)",
                                     "SetRenderState(152, 3)"};
    EXPECT_EQ(rig.rec.Only({"SetClipPlane", "SetRenderState"}), want);
    EXPECT_EQ(c->clipPlanes, 2u);
    EXPECT_EQ(c->clipFrustum, DDI_INVALID_ID);
    // Moved into a frustum's clip space: the row vector times the matrix.
    float scale[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    rig.rec.Take();
    // The planes stored by the command are sent again without a new command: (1, 0, 0, 0) times a
    // matrix that doubles x gives (2, 0, 0, 0). The id 7 is kept with them in place of
    // DDI_INVALID_ID.
    IDxDeviceSetClipFrustum(c, scale, 7);
    EXPECT_EQ(rig.rec.Only({"SetClipPlane"})[0], "SetClipPlane(0, 2 0 0 0)");
    EXPECT_EQ(IDxDeviceGetClipFrustum(c), 7u);
}

// With a multisampled back buffer every texture target takes the shared
// depth surface, which only grows: 512 x 256 after 256 x 512 makes 512 x 512.
TEST_F(Dx9FrameTest, TheSharedTargetDepthOnlyGrows) {
    Start();
    c->multisampleType = 2;
    RenderTexture(40, 256, 512);
    RenderTexture(41, 512, 256);
    RenderTexture(42, 128, 128);
    // The first target creates 256 x 512. The second needs a width of 512 but keeps the height
    // already reached, and the third fits inside, so two surfaces are created for three targets.
    ASSERT_EQ(Target(40), uint32_t(DDI_OK));
    ASSERT_EQ(Target(41), uint32_t(DDI_OK));
    ASSERT_EQ(Target(42), uint32_t(DDI_OK));
    std::vector<std::string> want = {"CreateDepthStencilSurface(256, 512, 75, 0, 0, 1)",
                                     "CreateDepthStencilSurface(512, 512, 75, 0, 0, 1)"};
    EXPECT_EQ(rig.rec.Only({"CreateDepthStencilSurface"}), want);
    EXPECT_EQ(c->targetDepthSize[0], 512u);
    EXPECT_EQ(c->targetDepthSize[1], 512u);
    // Without multisampling a target within the back buffer takes its depth.
    c->multisampleType = 0;
    rig.rec.Take();
    ASSERT_EQ(Target(42), uint32_t(DDI_OK));
    EXPECT_TRUE(rig.rec.Only({"CreateDepthStencilSurface"}).empty());
    // Out of video memory: answered 8, the target bound without depth.
    c->multisampleType = 2;
    // 1024 x 1024 exceeds the shared 512 x 512 surface, so a larger one must be created, and that
    // is the call scripted to fail.
    RenderTexture(43, 1024, 1024);
    rig.rec.Script("CreateDepthStencilSurface", {D3DERR_OUTOFVIDEOMEMORY});
    rig.rec.Take();
    EXPECT_EQ(Target(43), uint32_t(DDI_OUT_OF_VIDEO_MEMORY));
    EXPECT_EQ(rig.rec.Only({"SetDepthStencilSurface"}), std::vector<std::string>{"SetDepthStencilSurface(-)"});
    // The error does not undo the binding: the colour target is current even though the command
    // reported a failure.
    EXPECT_EQ(c->devRenderTarget, 43u);
}

// A texture without a surface (not a render target) leaves the targets as
// they were; a driver failure asks for a reset.
TEST_F(Dx9FrameTest, ATargetWithoutASurfaceChangesNothing) {
    Start();
    RenderTexture(50, 64, 64);
    GrDdiFakeTexture& plain = rig.fake.textures[51];
    plain.format = GR_FORMAT_ARGB_8888, plain.bitsPerPixel = 32, plain.width = plain.height = 4;
    plain.texels = {std::vector<uint8_t>(64)};
    ASSERT_EQ(Target(50), uint32_t(DDI_OK));
    // The device refuses the target's texture: no surface, nothing changes.
    rig.fake.textures[52] = rig.fake.textures[50];
    // Take empties the call record but leaves scripted results waiting, so these failures still
    // meet the next bind. The plain DX9_FAIL comes back as DDI_OUT_OF_VIDEO_MEMORY.
    rig.rec.Script("CreateTexture", {DX9_FAIL, DX9_FAIL});
    rig.rec.Take();
    EXPECT_EQ(Target(52), uint32_t(DDI_OUT_OF_VIDEO_MEMORY));
    EXPECT_EQ(c->devRenderTarget, 50u);
    EXPECT_TRUE(rig.rec.Only({"SetRenderTarget", "SetDepthStencilSurface"}).empty());

    rig.rec.Take();
    rig.rec.Script("SetRenderTarget", {D3DERR_DRIVERINTERNALERROR});
    // Target 50 is already current, yet binding it again still reaches the driver. Colour is set
    // before depth, so a failure there ends the command with the depth surface untouched.
    EXPECT_EQ(Target(50), uint32_t(DDI_NOT_READY));
    EXPECT_EQ(c->resetPending, 1u);
    EXPECT_TRUE(rig.rec.Only({"SetDepthStencilSurface"}).empty());
}

TEST_F(Dx9FrameTest, ReadPixelsFromTheBackBuffer) {
    Start(4, 2);
    rig.rec.fillByte = 0x33;
    ASSERT_EQ(Read(), uint32_t(DDI_OK));
    EXPECT_EQ(g_copy.calls, 1u);
    EXPECT_TRUE(g_copy.source);
    EXPECT_EQ(g_copy.srcFormat, uint32_t(GR_FORMAT_ARGB_8888));
    EXPECT_EQ(g_copy.srcSize[0], 4u);
    // Four pixels of four bytes make a row of 16 bytes.
    EXPECT_EQ(g_copy.pitch, 16u);
    // The resolve surface lives from one read to the next.
    rig.rec.Take();
    ASSERT_EQ(Read(), uint32_t(DDI_OK));
    EXPECT_TRUE(rig.rec.Only({"CreateOffscreenPlainSurface"}).empty());

    // A failed read hands the copy no source (it zero-fills) rather than the
    // resolve surface's older frame.
    struct Case {
        Dx9Result failure;
        uint32_t  result;
    } cases[] = {{D3DERR_DEVICELOST, DDI_DEVICE_LOST},
                 {D3DERR_NOTAVAILABLE, DDI_UNAVAILABLE},
                 {DX9_FAIL, DDI_NOT_SUPPORTED}};
    for (const Case& k : cases) {
        // Reset on every pass, so the count of 1 shows that this failed read still called the copy
        // routine once.
        g_copy = CopySeen{};
        rig.rec.Script("GetRenderTargetData", {k.failure});
        EXPECT_EQ(Read(), k.result);
        EXPECT_EQ(g_copy.calls, 1u);
        EXPECT_FALSE(g_copy.source);
    }
}

TEST_F(Dx9FrameTest, AMultisampledBackBufferIsResolvedOrReadAsItIs) {
    Start(4, 2);
    c->multisampleType = 2;
    ASSERT_EQ(Read(), uint32_t(DDI_OK));
    // Direct3D 9 cannot read a multisampled surface back directly, so the order is to create a
    // single-sampled target of the same size, stretch the back buffer into it, and then read that.
    std::vector<std::string> calls = rig.rec.Only({"CreateRenderTarget", "StretchRect", "GetRenderTargetData"});
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "CreateRenderTarget(4, 2, 22, 0, 0, 0)");
    EXPECT_NE(calls[1].find(", 1)"), std::string::npos);  // point filter
    // Without a temporary target (twice refused) the back buffer is read unresolved.
    rig.rec.Take();
    rig.rec.Script("CreateRenderTarget", {DX9_FAIL, DX9_FAIL});
    ASSERT_EQ(Read(), uint32_t(DDI_OK));
    // The four calls are a refused creation, the eviction, a second refusal and the read, with no
    // StretchRect among them. The creation happens again on this second read, so the temporary
    // target is not kept as the resolve surface is.
    calls = rig.rec.Only({"CreateRenderTarget", "EvictManagedResources", "StretchRect", "GetRenderTargetData"});
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1], "EvictManagedResources()");
    EXPECT_EQ(calls[3].rfind("GetRenderTargetData(s", 0), 0u);
}

TEST_F(Dx9FrameTest, AZeroSizedBackBufferReadsNothing) {
    Start(4, 2);
    // An empty source is no error: the read succeeds and returns without calling the copy routine.
    c->backBufferDesc.width = 0;
    EXPECT_EQ(Read(), uint32_t(DDI_OK));
    EXPECT_EQ(g_copy.calls, 0u);
}

TEST_F(Dx9FrameTest, ReadPixelsFromATextureTarget) {
    Start();
    RenderTexture(60, 8, 4);
    ASSERT_EQ(Target(60), uint32_t(DDI_OK));
    ASSERT_EQ(Read(), uint32_t(DDI_OK));
    EXPECT_EQ(g_copy.calls, 1u);
    // The source size follows the bound texture, 8 x 4, and not the 1024 x 768 back buffer.
    EXPECT_EQ(g_copy.srcSize[0], 8u);
    EXPECT_EQ(g_copy.srcSize[1], 4u);
    EXPECT_EQ(g_copy.srcFormat, uint32_t(GR_FORMAT_ARGB_8888));
}

TEST_F(Dx9FrameTest, CopyToTextureNeedsTheBackBufferSize) {
    Start(64, 32);
    RenderTexture(70, 64, 32);
    // Matches the 64 x 32 back buffer in height but not in width, which is enough for the copy to
    // be refused.
    RenderTexture(71, 32, 32);
    DdiCmdCopyToTexture copy{};
    copy.textureId = 70;
    EXPECT_EQ(rig.Send(DDI_CMD_COPY_TO_TEXTURE, copy), uint32_t(DDI_OK));
    EXPECT_EQ(rig.rec.Only({"StretchRect"}).size(), 1u);
    copy.textureId = 71;
    EXPECT_EQ(IDxDeviceCopyToTexture(c, &copy.hdr), uint32_t(DDI_UNAVAILABLE));
    copy.textureId = 70;
    rig.rec.Script("StretchRect", {D3DERR_DEVICELOST});
    EXPECT_EQ(IDxDeviceCopyToTexture(c, &copy.hdr), uint32_t(DDI_DEVICE_LOST));
}

// An equal ramp flips bit 0 of the last entry of each channel, so that the
// ramp is set again.
TEST_F(Dx9FrameTest, GammaRampsFollowTheMetricAndFlipWhenEqual) {
    Start();
    c->adapter.devCaps |= DEVCAPS_FULLSCREEN_GAMMA;
    // The metric is 16.16 fixed point, so 2 << 16 is a gamma of 2.0 and the ramp's exponent is 1 /
    // 2. Entry 64 is 65535 * sqrt(64 / 255), rounded down to 32831.
    rig.fake.devices[0].SetMetric(GR_METRIC_GAMMA, 2 << 16);
    IDxDeviceApplyGamma(c);
    const Dx9GammaRamp& r = rig.rec.gammaRamp;
    EXPECT_EQ(r.channel[0][0], 0);
    EXPECT_EQ(r.channel[1][64], uint16_t(std::floor(65535.0 * std::pow(64 / 255.0, 0.5))));
    EXPECT_EQ(r.channel[2][255], 65535);
    IDxDeviceApplyGamma(c);
    // 65535 with bit 0 flipped is 65534, so the second ramp differs from the first by the smallest
    // step.
    EXPECT_EQ(rig.rec.gammaRamp.channel[0][255], 65534);
    EXPECT_EQ(rig.rec.gammaRamp.channel[2][254], r.channel[2][254]);
}

TEST_F(Dx9FrameTest, DisablingCapsNeedsASwitchableBit) {
    Start();
    // The bits are switched on first so that their removal can be seen. Disabling VS_1_1 also
    // takes away the general vertex shader bit, while the pixel shader bit stays.
    c->adapter.devCaps |= DEVCAPS_VS_1_1 | DEVCAPS_VERTEX_SHADERS | DEVCAPS_PS_1_1;
    DdiCmdDisableCaps d{};
    d.disabledDevCaps = DEVCAPS_VS_1_1;
    EXPECT_EQ(rig.Send(DDI_CMD_DISABLE_CAPS, d), uint32_t(DDI_OK));
    EXPECT_FALSE(c->adapter.devCaps & (DEVCAPS_VS_1_1 | DEVCAPS_VERTEX_SHADERS));
    EXPECT_TRUE(c->adapter.devCaps & DEVCAPS_PS_1_1);
    d.disabledDevCaps = 0x10;
    // Bit 0x10 is outside the set that may be disabled, so an assertion ends the process; the
    // match is on the text of its condition.
    EXPECT_DEATH(IDxDeviceDisableCaps(c, &d.hdr), "cmd.disabledDevCaps & allowDisable");
}

TEST_F(Dx9FrameTest, FogAndHazeTerms) {
    Start();
    DdiCmdFog fog{};
    fog.color = 0x336699;
    fog.start = 10;
    fog.end   = 30;
    rig.Send(DDI_CMD_FOG, fog);
    EXPECT_EQ(c->fogEnabled, 1u);
    // The terms are 1 / (30 - 10) = 0.05 and 30 / (30 - 10) = 1.5. The second minus distance times
    // the first gives 1 at the start and 0 at the end.
    EXPECT_EQ(c->fogParams[2], 0.05f);
    EXPECT_EQ(c->fogParams[3], 1.5f);
    EXPECT_EQ(c->fogColor[0], 0x33 / 255.0f);
    // With the start still at 10, an end of 0 leaves no range to fade over, and fog is switched
    // off.
    fog.end = 0;
    rig.Send(DDI_CMD_FOG, fog);
    EXPECT_EQ(c->fogEnabled, 0u);
    DdiCmdHaze haze{};
    haze.start = 4;
    haze.end   = 8;
    // The same haze command is sent twice, and the compatibility flag alone decides whether it
    // takes effect.
    c->adapter.compatFlags = COMPAT_NO_HAZE;
    rig.Send(DDI_CMD_HAZE, haze);
    EXPECT_EQ(c->hazeEnabled, 0u);
    c->adapter.compatFlags = 0;
    rig.Send(DDI_CMD_HAZE, haze);
    EXPECT_EQ(c->hazeEnabled, 1u);
    // 0.125 is 1 / 8, the reciprocal of the end distance; the range from 4 to 8 would give 0.25.
    EXPECT_EQ(c->hazeParams[1], 0.125f);
}

}  // namespace
