// The benchmarks' floor (support/GlSceneFloor) draws what the back end drew:
// the skinned, textured figure is drawn through the whole graphics core on
// llvmpipe while its draws are written down, then drawn again by the floor's
// plain GL program. The same pixels are covered (the figure turned and its
// chest scaled, so a wrong bone, matrix or index shows), and the back end's
// pixels are the floor's times the submodel colour (a wrong texture or
// texture coordinate shows).
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTex2d.h"
#include "support/GlSceneFloor.h"
#include "support/ModelGlScene.h"

namespace {

constexpr uint32_t kFloorFigure = 0x7102;
constexpr uint32_t kFloorClear  = 0xFF000000;

uint32_t Texel(uint32_t x, uint32_t y) {
    return x < 8 ? (y < 8 ? 0xFFFF8040 : 0xFF40FF80) : (y < 8 ? 0xFF8040FF : 0xFFF0F0F0);
}

// The textured figure, turned and its chest scaled.
HModel PosedFigure(ModelGlScene& scene) {
    ContentExpFile file;
    ModelGlScene::TexturedFigure(&file, scene.Texture("skin.dds", 16, 16, Texel), -24, -30, 24, 30);
    scene.Put(kFloorFigure, file);
    HModel h = scene.Create(kFloorFigure, {5, -6, 150});
    if (ModelIsLoaded(h))
        ModelGlScene::Pose(h, 1, 0.025f);
    return h;
}

// The frame as ARGB words, top row first.
std::vector<uint32_t> ReadFrame(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint32_t> out(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(size_t(height - 1 - y) * width + x) * 4];
            out[size_t(y) * width + x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    return out;
}

// A texture's level 0 as the frame's words (read through a framebuffer of
// its own), or the texture and the surface filled with `argb` and a depth of
// 0, in which nothing passes: the surface is bound after.
std::vector<uint32_t> ReadTexture(GLuint texture, uint32_t width, uint32_t height) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<uint32_t> out = ReadFrame(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return out;
}

void Spoil(GLuint texture, uint32_t argb) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(float(argb >> 16 & 0xFF) / 255, float(argb >> 8 & 0xFF) / 255, float(argb & 0xFF) / 255, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDepthMask(GL_TRUE);
    glClearDepthf(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearDepthf(1);
}

// Pixels covered (not `clear`) in `frame`, and those where `other` differs in that.
std::pair<uint32_t, uint32_t> Coverage(const std::vector<uint32_t>& frame, const std::vector<uint32_t>& other,
                                       uint32_t clear) {
    uint32_t covered = 0, differ = 0;
    for (size_t i = 0; i < frame.size() && i < other.size(); ++i) {
        covered += frame[i] != clear;
        differ += (frame[i] != clear) != (other[i] != clear);
    }
    return {covered, differ};
}

}  // namespace

TEST(MdlFloorPixel, TheFloorCoversTheBackEndsPixelsWithTheSameTexels) {
    ModelGlScene scene;
    ASSERT_TRUE(scene.Ready());
    HModel h = PosedFigure(scene);
    ASSERT_TRUE(ModelIsLoaded(h));

    std::vector<GlFloorDraw> draws;
    uint32_t                 unplaced = 0;
    std::vector<uint32_t>    engine;
    {
        GlSceneCapture capture(IGrDeviceFromHandle(scene.device)->m_id);
        engine   = scene.Draw({h}, kFloorClear);
        draws    = capture.draws;
        unplaced = capture.unplaced;
    }
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(unplaced, 0u);
    EXPECT_EQ(draws[0].textureCount, 1u);
    EXPECT_EQ(draws[0].indices.size(), 6u);

    GlSceneFloor floor(draws);
    floor.Draw(kFloorClear);
    const std::vector<uint32_t> drawn = ReadFrame(scene.width, scene.height);
    EXPECT_EQ(floor.Triangles(), 2u);
    EXPECT_EQ(floor.Programs(), 1u);

    // Coverage: equal but for pixels on an edge; colour: the back end's is the
    // floor's texel times the submodel colour a build gives, 255 x (0.4, 0.4,
    // 0.5) truncated (blue, green, red), within the rounding of either.
    const int colour[3] = {127, 102, 102};
    uint32_t  covered = 0, differ = 0, matched = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const bool a = engine[i] != kFloorClear, b = drawn[i] != kFloorClear;
        covered += a;
        differ += a != b;
        if (!a || !b)
            continue;
        bool same = true;
        for (int k = 0; k < 3; ++k) {
            const double want = double((drawn[i] >> (8 * k)) & 0xFF) * colour[k] / 255;
            same = same && std::abs(double((engine[i] >> (8 * k)) & 0xFF) - want) <= 1.5;
        }
        matched += same;
    }
    EXPECT_GT(covered, 500u);
    EXPECT_LE(differ, covered / 100);
    EXPECT_GE(matched, covered * 98 / 100);
}

// A pass drawn into a texture and then one on the surface, as the map draws
// the water's reflection before the world: the floor draws each into the
// target the frame drew it into, after the clears the frame made there. The
// first pass's figure is nearer than the second's and covers it: drawn over
// the surface, its pixels (and its depth, in the way of the second figure)
// would show in the floor's frame. Both are spoilt before the floor draws
// (another colour, a depth nothing passes): a target or clear left out shows.
TEST(MdlFloorPixel, EachPassIsDrawnIntoItsOwnTargetAfterItsClears) {
    const uint32_t inTarget = 0xFF406080, spoilt = 0xFFFFFFFF;
    ModelGlScene scene;
    ASSERT_TRUE(scene.Ready());
    HModel near = PosedFigure(scene);
    HModel far  = scene.Create(kFloorFigure, {5, -6, 300});
    ASSERT_TRUE(ModelIsLoaded(near) && ModelIsLoaded(far));
    ModelGlScene::Pose(far, 1, 0.025f);
    HGrTexture target = GrTextureCreateRenderTarget({scene.width, scene.height}, true);
    ASSERT_NE(target, nullptr);

    std::vector<GlFloorDraw> draws;
    std::vector<uint32_t>    engine;
    {
        GlSceneCapture capture(IGrDeviceFromHandle(scene.device)->m_id);
        GrDeviceSetRenderTarget(scene.device, target, true, nullptr);
        GrDeviceClear(scene.device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &inTarget);
        TArray<HGrModel> list;
        ModelUpdate(near, 0, &list, 0);
        for (uint32_t i = 0; i < list.Count(); ++i)
            GrModelSetFrustum(list[i]);
        GrDeviceDrawModels(scene.device, list.Count(), list.Ptr(), 0);
        ASSERT_TRUE(GrDeviceFlush(scene.device));
        GrDeviceSetRenderTarget(scene.device, nullptr, true, nullptr);
        engine = scene.Draw({far}, kFloorClear);
        draws  = capture.draws;
    }
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_FALSE(draws[0].target.surface);
    EXPECT_TRUE(draws[1].target.surface);
    // The target's clear, then the surface's depth, which a target of its
    // size drawn with depth shares.
    ASSERT_EQ(draws[0].clears.size(), 2u);
    EXPECT_FALSE(draws[0].clears[0].target.surface);
    EXPECT_TRUE(draws[0].clears[1].target.surface);
    EXPECT_EQ(draws[0].clears[1].mask, GLbitfield(GL_DEPTH_BUFFER_BIT));
    ASSERT_EQ(draws[1].clears.size(), 1u);
    EXPECT_TRUE(draws[1].clears[0].target.surface);

    const GLuint                texture  = draws[0].target.color;
    const std::vector<uint32_t> engineIn = ReadTexture(texture, scene.width, scene.height);

    GlSceneFloor floor(draws);
    Spoil(texture, spoilt);
    floor.Draw(spoilt);
    const std::vector<uint32_t> drawn   = ReadFrame(scene.width, scene.height);
    const std::vector<uint32_t> drawnIn = ReadTexture(texture, scene.width, scene.height);
    const auto [covered, differ]       = Coverage(engine, drawn, kFloorClear);
    const auto [coveredIn, differIn]   = Coverage(engineIn, drawnIn, inTarget);
    // The near figure covers more than the far one.
    EXPECT_GT(covered, 100u);
    EXPECT_GT(coveredIn, covered * 2);
    EXPECT_LE(differ, covered / 50);
    EXPECT_LE(differIn, coveredIn / 50);
    HandleClose(HandleRecOf(target));
}

// The floor shares the back end's context, and the back end keeps what it
// bound (its sampler object on every unit, its vertex arrays, its program):
// after the floor was made and drew, the back end's own objects are bound
// again and its next frame is the same as before the floor.
TEST(MdlFloorPixel, TheBackEndsNextFrameIsTheSameAfterTheFloor) {
    ModelGlScene scene;
    ASSERT_TRUE(scene.Ready());
    HModel h = PosedFigure(scene);
    ASSERT_TRUE(ModelIsLoaded(h));

    std::vector<GlFloorDraw> draws;
    {
        GlSceneCapture capture(IGrDeviceFromHandle(scene.device)->m_id);
        scene.Draw({h}, kFloorClear);
        draws = capture.draws;
    }
    const std::vector<uint32_t> before = scene.Draw({h}, kFloorClear);
    // The sampler objects bound on each unit; the active unit is put back.
    auto samplers = [] {
        std::vector<GLint> bound(8);
        GLint              active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        for (GLint u = 0; u < 8; ++u) {
            glActiveTexture(GLenum(GL_TEXTURE0 + u));
            glGetIntegerv(GL_SAMPLER_BINDING, &bound[size_t(u)]);
        }
        glActiveTexture(GLenum(active));
        return bound;
    };
    const std::vector<GLint> kept = samplers();
    {
        GlSceneFloor floor(draws);
        floor.Draw(0xFF204060);
        EXPECT_EQ(samplers(), kept);
        const std::vector<uint32_t> after = scene.Draw({h}, kFloorClear);
        ASSERT_EQ(after.size(), before.size());
        size_t covered = 0, differ = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            covered += before[i] != kFloorClear;
            differ += after[i] != before[i];
        }
        EXPECT_GT(covered, 500u);
        EXPECT_EQ(differ, 0u);
    }
}

// A model skinned on the CPU for one frame (as the capture makes it) and on
// the GPU after: the later frames cover the same pixels.
TEST(MdlFloorPixel, AFrameSkinnedOnTheCpuLeavesTheNextGpuFramesWhole) {
    for (const bool captured : {false, true}) {
        SCOPED_TRACE(captured ? "written down" : "bone limit 0");
        ModelGlScene scene;
        ASSERT_TRUE(scene.Ready());
        HModel h = PosedFigure(scene);
        ASSERT_TRUE(ModelIsLoaded(h));

        const uint32_t device = IGrDeviceFromHandle(scene.device)->m_id;
        GlContext*     c      = GlDdiGetContext(device);
        std::vector<uint32_t> cpu;
        if (captured) {
            GlSceneCapture capture(device);
            cpu = scene.Draw({h}, kFloorClear);
        } else {
            const uint32_t limit = c->boneLimit;
            c->boneLimit         = 0;
            cpu                  = scene.Draw({h}, kFloorClear);
            c->boneLimit         = limit;
        }
        for (int frame = 0; frame < 2; ++frame) {
            const std::vector<uint32_t> gpu = scene.Draw({h}, kFloorClear);
            ASSERT_EQ(gpu.size(), cpu.size());
            uint32_t covered = 0, differ = 0;
            for (size_t i = 0; i < gpu.size(); ++i) {
                covered += cpu[i] != kFloorClear;
                differ += (cpu[i] != kFloorClear) != (gpu[i] != kFloorClear);
            }
            EXPECT_GT(covered, 500u) << "frame " << frame;
            EXPECT_LE(differ, covered / 100) << "frame " << frame;
        }
    }
}
