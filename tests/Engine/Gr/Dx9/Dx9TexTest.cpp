// Textures of the Direct3D 9 back end on the recording device: format choice
// and the placeholder, pools and uploads, detail offsets, cube level counts,
// binding without repeats, render-target surfaces and their read-back,
// region updates, the memory budget and destroying the current target.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Frame.h"
#include "Engine/Gr/Dx9/Dx9Tex.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/Dx9Rig.h"

namespace {

// rig.fake holds the source textures, which the code under test reads by id, and rig.rec logs the
// device calls. Calls made while the rig starts are dropped before the test body runs.
class Dx9TexTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_TRUE(rig.Start());
        c = rig.Context();
        rig.rec.Take();
    }
    // A 32-bit texture whose texel bytes count up from `seed`.
    GrDdiFakeTexture& Texture(uint32_t id, uint32_t width, uint32_t height, uint32_t levels = 1,
                              uint32_t flags = 0, uint8_t seed = 1) {
        // This refers to the fake's own record, so a test can still change the format, type or
        // texels before the texture is created.
        GrDdiFakeTexture& t = rig.fake.textures[id];
        t.format            = GR_FORMAT_ARGB_8888;
        t.bitsPerPixel      = 32;
        t.width             = width;
        t.height            = height;
        t.levels            = levels;
        t.flags             = flags;
        // An id may be filled twice; without this the old levels would stay in front of the new
        // ones.
        t.texels.clear();
        for (uint32_t l = 0; l < levels; ++l) {
            // Each level halves both sides but stops at 1: 4 x 2 is followed by 2 x 1, which makes
            // 32 and 8 bytes.
            uint32_t w = std::max(width >> l, 1u), h = std::max(height >> l, 1u);
            std::vector<uint8_t> level(size_t(w) * h * 4);
            for (size_t i = 0; i < level.size(); ++i)
                level[i] = uint8_t(seed + i);
            t.texels.push_back(level);
        }
        return t;
    }

    Dx9Rig      rig;
    Dx9Context* c = nullptr;
};

// The memory figure is an estimate, not the sum of the levels: 32 x 4 / 3 is cut to 42, while the
// two levels hold 32 + 8 = 40 bytes.
TEST_F(Dx9TexTest, ManagedTexturesAreUploadedLevelByLevel) {
    Texture(3, 4, 2, 2);
    DxTexture* t = IDxTexCreate(c, 3);
    ASSERT_NE(t->texture, nullptr);
    EXPECT_EQ(t->pool, D3DPOOL_MANAGED);
    EXPECT_EQ(t->m_format, uint32_t(GR_FORMAT_ARGB_8888));
    for (uint32_t level = 0; level < 2; ++level) {
        const std::vector<uint8_t>& want = rig.fake.textures[3].texels[level];
        const std::vector<uint8_t>& got  = Dx9RecorderTextureBits(t->texture, level);
        ASSERT_GE(got.size(), want.size());
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + long(want.size())), want);
    }
    // 4 x 2 x 4 bytes, times 4/3 for its second level.
    EXPECT_EQ(t->memory, 42u);
    EXPECT_EQ(rig.fake.created.back(), (std::array<uint32_t, 3>{0, DDI_ID_TEXTURE, 3}));
}

// The support bits are set by hand to show that they do not decide: the request for a 64 x 64
// render target still ends as a plain 4 x 4 texture.
TEST_F(Dx9TexTest, AFormatWithoutADeviceFormatGetsThePlaceholder) {
    GrDdiFakeTexture& t = Texture(4, 64, 64, 1, DDI_TEXTURE_RENDER_TARGET);
    t.format            = GR_FORMAT_DXTA;
    c->texSupportedRenderTargets |= 1u << GR_FORMAT_DXTA;  // even when the probe says yes
    c->texSupportedFormats |= 1u << GR_FORMAT_DXTA;
    DxTexture* r = IDxTexCreate(c, 4);
    EXPECT_EQ(r->width, 4u);
    EXPECT_EQ(r->height, 4u);
    EXPECT_EQ(r->levels, 1u);
    EXPECT_FALSE(r->flags & DDI_TEXTURE_RENDER_TARGET);
    EXPECT_EQ(rig.rec.Only({"CreateTexture"}), (std::vector<std::string>{"CreateTexture(4, 4, 1, 0x0, 26, 1)"}));
    // Never a render target: no surface to draw into.
    uint32_t    format, size[2];
    Dx9Surface* surface = nullptr;
    EXPECT_EQ(IDxTexGetRenderSurface(c, 4, true, &format, size, &surface), uint32_t(DDI_UNAVAILABLE));
    EXPECT_EQ(surface, nullptr);
}

TEST_F(Dx9TexTest, DetailOffsetsAndCubeLevels) {
    IDxTexSetDetail(c, 2);
    // lod is the offset expected under detail setting 2. The first case has 3 levels, so the cap
    // would allow 2, and its 0 comes from the small size. In the last case 2 levels cut the offset
    // from 2 to 1.
    struct Case {
        uint32_t id, width, levels, flags;
        uint32_t lod;
    } cases[] = {
        {10, 4, 3, 0, 0},                   // 4 x 4 keeps its detail
        {11, 256, 9, DX_TEX_DETAIL_LESS, 1},  // one level less reduction
        {12, 256, 9, 0, 2},
        {13, 256, 9, DX_TEX_KEEP_DETAIL, 0},
        {14, 256, 2, 0, 1},                 // at most levels - 1
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        Texture(k.id, k.width, k.width, k.levels, k.flags);
        EXPECT_EQ(IDxTexCreate(c, k.id)->lod, k.lod);
    }
    // A cube on a device without mipmapped cubes: one level, no 4/3.
    c->adapter.devCaps &= ~DEVCAPS_CUBE_MIPMAP;
    // The helper fills one chain of levels, but a cube needs six. They are built again face by
    // face, four levels each, 24 in all.
    GrDdiFakeTexture& cube = Texture(20, 8, 8, 4);
    cube.type              = DDI_TEXTURE_CUBE;
    cube.texels.clear();
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t l = 0; l < 4; ++l)
            cube.texels.push_back(std::vector<uint8_t>(size_t(std::max(8u >> l, 1u)) * std::max(8u >> l, 1u) * 4,
                                                       uint8_t(face)));
    IDxTexSetDetail(c, 0);
    rig.rec.Take();
    DxTexture* t = IDxTexCreate(c, 20);
    EXPECT_EQ(t->levels, 1u);
    // 256 bytes: the figure covers a single 8 x 8 face.
    EXPECT_EQ(t->memory, 8u * 8 * 4);
    EXPECT_EQ(rig.rec.Only({"CreateCubeTexture"}),
              (std::vector<std::string>{"CreateCubeTexture(8, 1, 0x0, 21, 1)"}));
    EXPECT_EQ(rig.rec.Only({"LockRect"}).size(), 6u);
}

TEST_F(Dx9TexTest, BindingTheSameIdsTwiceSetsNothing) {
    Texture(1, 4, 4);
    Texture(2, 4, 4);
    uint32_t first[3]  = {1, 2, DDI_INVALID_ID};
    uint32_t second[1] = {2};
    IDxTexBind(c, 3, first, 5.0f);
    rig.rec.Take();
    IDxTexBind(c, 3, first, 5.0f);
    EXPECT_TRUE(rig.rec.Only({"SetTexture"}).empty());
    // Stage 0 changes from texture 1 to 2 and stage 1 is cleared. Stage 2 was already empty, so
    // two calls are enough.
    IDxTexBind(c, 1, second, 5.0f);
    std::vector<std::string> calls = rig.rec.Only({"SetTexture"});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "SetTexture(1, t0)");  // above the count: unbound, highest first
    EXPECT_EQ(calls[1].rfind("SetTexture(0, t", 0), 0u);
    // Each texture's memory counts once per frame; the key is the nearest.
    EXPECT_EQ(IDxTexFind(c, 2)->priority, 5.0f);
    IDxTexUnbindAll(c);
    EXPECT_EQ(c->boundTextureCount, 0u);
}

TEST_F(Dx9TexTest, RenderTargetsLiveInTheDefaultPoolAndAreReadThroughAStagingCopy) {
    Texture(7, 16, 8, 1, DDI_TEXTURE_RENDER_TARGET);
    rig.rec.fillByte = 0x5A;
    uint32_t    format = 0, size[2] = {};
    Dx9Surface* surface = nullptr;
    ASSERT_EQ(IDxTexGetRenderSurface(c, 7, true, &format, size, &surface), uint32_t(DDI_OK));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(size[0], 16u);
    EXPECT_EQ(size[1], 8u);
    // Usage 0x1 with pool 0 is a render target in the default pool, which cannot be locked. A
    // second texture in pool 2, system memory, therefore receives the pixels through
    // GetRenderTargetData.
    std::vector<std::string> made = rig.rec.Only({"CreateTexture", "GetRenderTargetData"});
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0], "CreateTexture(16, 8, 1, 0x1, 21, 0)");
    EXPECT_EQ(made[1], "CreateTexture(16, 8, 1, 0x0, 21, 2)");
    EXPECT_EQ(Dx9RecorderSurfaceBits(surface)[0], 0x5A);
    // The caller owns a reference and must give it back. The variable still holds the old address,
    // so the null checks below show that a failed call overwrites it.
    surface->Release();

    struct Case {
        Dx9Result failure;
        uint32_t  result;
    } cases[] = {{D3DERR_DEVICELOST, DDI_DEVICE_LOST},
                 {D3DERR_NOTAVAILABLE, DDI_UNAVAILABLE},
                 {D3DERR_DRIVERINTERNALERROR, DDI_NOT_READY}};
    // Each device error has its own result code, so a caller can tell a lost device from a missing
    // feature or a read that is not ready.
    for (const Case& k : cases) {
        rig.rec.Script("GetRenderTargetData", {k.failure});
        EXPECT_EQ(IDxTexGetRenderSurface(c, 7, true, &format, size, &surface), k.result);
        EXPECT_EQ(surface, nullptr);
    }
    EXPECT_EQ(c->resetPending, 1u);
    // A texture that is not a render target is not read.
    Texture(8, 4, 4);
    EXPECT_EQ(IDxTexGetRenderSurface(c, 8, true, &format, size, &surface), uint32_t(DDI_UNAVAILABLE));
}

// Destroying the texture drawn into returns drawing to the back buffer
// first, so the device lets go of it.
TEST_F(Dx9TexTest, DestroyingTheCurrentRenderTargetBindsTheBackBufferFirst) {
    Texture(9, 32, 32, 1, DDI_TEXTURE_RENDER_TARGET);
    DdiCmdRenderTarget rt{};
    rt.hdr      = {sizeof(rt), DDI_CMD_RENDER_TARGET};
    rt.colorId  = 9;
    rt.depthId  = DDI_INVALID_ID;
    rt.useDepth = 1;
    ASSERT_EQ(IDxDeviceSetRenderTarget(c, &rt.hdr), uint32_t(DDI_OK));
    // Texture 9 must be the current target here, or destroying it would have nothing to unbind.
    EXPECT_EQ(c->devRenderTarget, 9u);
    rig.rec.Take();
    IDxTexDestroy(c, 9);
    EXPECT_EQ(c->devRenderTarget, DDI_INVALID_ID);
    EXPECT_EQ(IDxTexFind(c, 9), nullptr);
    std::vector<std::string> calls = rig.rec.Only({"SetRenderTarget"});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("SetRenderTarget(0, s"), std::string::npos);
}

TEST_F(Dx9TexTest, RegionUpdatesAreClippedAndMarkedDirty) {
    Texture(5, 8, 8, 2);
    DxTexture* t = IDxTexCreate(c, 5);
    // The source changes after the first upload, so 0xEE marks the texels that the region update
    // copied.
    rig.fake.textures[5].texels[0].assign(8 * 8 * 4, 0xEE);
    rig.fake.textures[5].texels[1].assign(4 * 4 * 4, 0xEE);
    rig.rec.Take();
    DdiCmdTextureUpdate u{};
    u.hdr       = {sizeof(u), DDI_CMD_TEXTURE_UPDATE};
    u.textureId = 5;
    // Left, top, right, bottom: the right edge of 100 is cut to the width 8, which leaves 6, 0, 8,
    // 2.
    const uint32_t region[4] = {6, 0, 100, 2};
    std::memcpy(u.region, region, sizeof(region));
    IDxTexUpdateRegion(c, &u);
    std::vector<std::string> calls = rig.rec.Only({"LockRect", "AddDirtyRect"});
    ASSERT_EQ(calls.size(), 3u);
    // 0x8000 is D3DLOCK_NO_DIRTY_UPDATE. Such a lock does not mark the managed texture as changed,
    // so the changed area has to be reported by AddDirtyRect.
    EXPECT_NE(calls[0].find(", 0, 0x8000)"), std::string::npos) << calls[0];
    EXPECT_NE(calls[2].find("6 0 8 2"), std::string::npos) << calls[2];
    const std::vector<uint8_t>& level0 = Dx9RecorderTextureBits(t->texture, 0);
    EXPECT_EQ(level0[6 * 4], 0xEE);  // (6, 0)
    // Byte 20 still holds the value of the first upload, 1 + 20 = 21.
    EXPECT_NE(level0[5 * 4], 0xEE);  // (5, 0) is outside
}

TEST_F(Dx9TexTest, TheBudgetLowersDetailAtMostFourTexturesAFrame) {
    // 1 MiB, against six textures of 256 x 256 x 4 x 4 / 3 = 349525 bytes each, about 2 MiB
    // together.
    c->videoMemoryTotal = 1 << 20;
    for (uint32_t id = 30; id < 36; ++id) {
        Texture(id, 256, 256, 9);
        uint32_t ids[1] = {id};
        IDxTexBind(c, 1, ids, float(id));
    }
    // Records count from the frame after their creation: use them in a new frame.
    ++c->frameCounter;
    // The test advances the frame counter itself, so it also clears the byte count by hand to keep
    // the first loop out of the sum.
    c->textureBytesThisFrame = 0;
    for (uint32_t id = 30; id < 36; ++id) {
        uint32_t ids[1] = {id};
        IDxTexBind(c, 1, ids, float(id));
        IDxTexUnbindAll(c);
    }
    // Below the budget nothing would need lowering, and the checks that follow would prove
    // nothing.
    ASSERT_GT(c->textureBytesThisFrame, c->videoMemoryTotal);
    rig.rec.Take();
    IDxTexBalanceMemory(c, 0);
    std::vector<std::string> lowered = rig.rec.Only({"SetLOD"});
    EXPECT_EQ(lowered.size(), 4u);
    // The nearest (smallest key) go first.
    EXPECT_EQ(IDxTexFind(c, 30)->lod, 1u);
    // The keys equal the ids, so 35 is the furthest, falls outside the four and keeps full detail.
    EXPECT_EQ(IDxTexFind(c, 35)->lod, 0u);
}

}  // namespace
