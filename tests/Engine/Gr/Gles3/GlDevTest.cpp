// The GL ES device without a display, on Mesa's llvmpipe: the first state
// update makes a pbuffer of the window's client size; clears read back as
// exact bytes, top row first; viewports, render targets, copies to textures,
// resets and a failed surface behave as the graphics core expects; fog, haze
// and light values land where the draw code reads them.
#include "Engine/Gr/Gles3/GlDev.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "Base/Os/OsWnd.h"
#include "Engine/Gr/Gles3/GlTex.h"
#include "Engine/Gr/Window/Win32Window.h"
#include "support/GlCalls.h"
#include "support/LogCapture.h"
#include "support/OsInputDrain.h"
#include "support/GlRig.h"

namespace {

// Bottom `rows` rows (in GL's upward rows) are cleared to `argb` through the
// device, with a scissor set directly on its context.
void ClearBottomRows(GlRig& gl, uint32_t width, uint32_t rows, uint32_t argb) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, GLsizei(width), GLsizei(rows));
    EXPECT_EQ(gl.Clear(argb), DDI_OK);
    glDisable(GL_SCISSOR_TEST);
}

uint32_t Count(const std::vector<uint32_t>& pixels, uint32_t value) {
    uint32_t n = 0;
    for (uint32_t p : pixels)
        n += p == value;
    return n;
}

}  // namespace

TEST(GlDev, HeadlessSurfaceKeepsTheSizeAskedForPastTheOffscreenMonitor) {
    // The offscreen driver's monitor is 1024 x 768; no monitor is there to fit into.
    const uint32_t sizes[][2] = {{1280, 720}, {1100, 900}};
    for (const auto& size : sizes) {
        GlRig gl(size[0], size[1]);
        ASSERT_EQ(gl.Create(), DDI_OK);
        ASSERT_EQ(gl.Apply(), DDI_OK);
        EXPECT_EQ(gl.Context()->surfaceWidth, size[0]);
        EXPECT_EQ(gl.Context()->surfaceHeight, size[1]);
        EXPECT_EQ(gl.fake.devices[0].metrics[GR_MODE_WINDOWED][GR_METRIC_WIDTH], size[0]);
    }
}

TEST(GlDev, FirstUpdateMakesTheSurfaceAndClearsReadBack) {
    GlRig gl;
    GlCalls    calls;
    ASSERT_EQ(gl.Create(), DDI_OK);
    // No surface before the first update: drawing answers "no device".
    EXPECT_EQ(gl.Clear(0xFF000000), DDI_NO_DEVICE);
    ASSERT_EQ(gl.Apply(), DDI_OK);
    EXPECT_EQ(calls.Named("eglCreatePbufferSurface"),
              std::vector<std::string>{"eglCreatePbufferSurface 64 32"});
    GlContext* c = gl.Context();
    EXPECT_EQ(c->surfaceWidth, 64u);
    EXPECT_EQ(c->surfaceHeight, 32u);
    const GrDdiFakeDevice& d = gl.fake.devices[0];
    for (uint32_t mode = 0; mode < GR_MODES; ++mode)
        EXPECT_EQ(d.metrics[mode][GR_METRIC_VIDEO_MEMORY], GL_DEVICE_VIDEO_MEMORY) << mode;
    EXPECT_EQ(d.metrics[GR_MODE_WINDOWED][GR_METRIC_CAPS], 0x07B3C1F1u);
    EXPECT_EQ(d.metrics[GR_MODE_WINDOWED][GR_METRIC_WIDTH], 64u);
    EXPECT_EQ(d.metrics[GR_MODE_WINDOWED][GR_METRIC_WINDOW_X], 10u);

    for (uint32_t argb : {0xFF102030u, 0xFFFFFFFFu, 0xFF000000u, 0xFF7F80FEu}) {
        ASSERT_EQ(gl.Clear(argb), DDI_OK);
        std::vector<uint32_t> pixels = gl.Read(64, 32);
        EXPECT_EQ(Count(pixels, argb), 64u * 32u) << std::hex << argb << " " << pixels[0];
    }
    // Rows come top first: GL's bottom rows are the picture's last.
    ClearBottomRows(gl, 64, 4, 0xFF0000FF);
    std::vector<uint32_t> pixels = gl.Read(64, 32);
    EXPECT_EQ(pixels[0], 0xFF7F80FEu);
    EXPECT_EQ(pixels[27 * 64], 0xFF7F80FEu);
    EXPECT_EQ(pixels[28 * 64], 0xFF0000FFu);
    EXPECT_EQ(pixels[31 * 64 + 63], 0xFF0000FFu);
}

// Mesa offers deeper colour first without a display; the back buffer takes 8
// bits a channel and no alpha, as an X window's on a 24-bit screen does, so
// that frames drawn headless are the window's to the last bit.
TEST(GlDev, TheBackBufferHasEightBitsAChannelLikeAWindow) {
    GlRig gl;
    ASSERT_TRUE(gl.Start());
    const GLenum sizes[] = {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                            GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE};
    GLint        bits[4] = {-1, -1, -1, -1};
    for (int i = 0; i < 4; ++i)
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK, sizes[i], &bits[i]);
    EXPECT_EQ(bits[0], 8);
    EXPECT_EQ(bits[1], 8);
    EXPECT_EQ(bits[2], 8);
    EXPECT_EQ(bits[3], 0);
}

TEST(GlDev, ViewportFractionsBecomeRectangles) {
    GlRig gl;
    ASSERT_TRUE(gl.Start());
    struct Case {
        float       rect[4];
        const char* expect;
    } cases[] = {
        {{0, 0, 1, 1}, "glViewport 0 0 64 32"},
        {{0.25f, 0.5f, 0.75f, 1}, "glViewport 16 16 32 16"},
        {{0.1f, 0.1f, 0.3f, 0.3f}, "glViewport 6 3 13 7"},     // 6.4, 3.2, 19.2, 9.6
        {{0.5f / 64, 0, 1.5f / 64, 0.5f / 32}, "glViewport 1 0 1 1"},  // halves round up
    };
    for (const Case& k : cases) {
        GlCalls        calls;
        GrDdiStream    s;
        DdiCmdViewport v{};
        v.x0 = k.rect[0], v.y0 = k.rect[1], v.x1 = k.rect[2], v.y1 = k.rect[3];
        v.apply = 1;
        s.Add(DDI_CMD_VIEWPORT, v);
        v.apply = 0;  // stored only
        s.Add(DDI_CMD_VIEWPORT, v);
        EXPECT_EQ(gl.Run(s), DDI_OK);
        EXPECT_EQ(calls.Named("glViewport"), std::vector<std::string>{k.expect});
    }
    // On a texture target the fractions apply to the texture's size.
    gl.AddTexture(7, 16, 8);
    ASSERT_EQ(gl.RenderTarget(7), DDI_OK);
    GlCalls        calls;
    GrDdiStream    s;
    DdiCmdViewport v{};
    v.x0 = 0.5f, v.y0 = 0, v.x1 = 1, v.y1 = 0.5f, v.apply = 1;
    s.Add(DDI_CMD_VIEWPORT, v);
    EXPECT_EQ(gl.Run(s), DDI_OK);
    EXPECT_EQ(calls.Named("glViewport"), std::vector<std::string>{"glViewport 8 0 8 4"});
}

// A clear covers the viewport only (the core clears regions of one texture
// one at a time), on the window and on a texture target alike.
TEST(GlDev, ClearCoversTheViewportOnly) {
    GlRig gl;
    ASSERT_TRUE(gl.Start());
    gl.AddTexture(7, 16, 8);
    auto viewport = [&](float x0, float y0, float x1, float y1) {
        GrDdiStream    s;
        DdiCmdViewport v{};
        v.x0 = x0, v.y0 = y0, v.x1 = x1, v.y1 = y1, v.apply = 1;
        s.Add(DDI_CMD_VIEWPORT, v);
        EXPECT_EQ(gl.Run(s), DDI_OK);
    };
    for (uint32_t target : {DDI_INVALID_ID, 7u}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(gl.RenderTarget(target, 1), DDI_OK);
        const uint32_t w = target == 7 ? 16 : 64, h = target == 7 ? 8 : 32;
        viewport(0, 0, 1, 1);
        ASSERT_EQ(gl.Clear(0xFF203040, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH), DDI_OK);
        // GL's upper half (the picture's top rows), the middle two quarters across.
        viewport(0.25f, 0.5f, 0.75f, 1);
        ASSERT_EQ(gl.Clear(0xFFFF0000, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH), DDI_OK);
        std::vector<uint32_t> pixels = gl.Read(w, h);
        EXPECT_EQ(Count(pixels, 0xFFFF0000), w / 2 * h / 2);
        EXPECT_EQ(pixels[w / 4], 0xFFFF0000u);
        EXPECT_EQ(pixels[(h / 2 - 1) * w + w * 3 / 4 - 1], 0xFFFF0000u);
        EXPECT_EQ(pixels[w / 4 - 1], 0xFF203040u);
        EXPECT_EQ(pixels[h / 2 * w + w / 4], 0xFF203040u);
        // The whole viewport again: everything.
        viewport(0, 0, 1, 1);
        ASSERT_EQ(gl.Clear(0xFF00FF00), DDI_OK);
        EXPECT_EQ(Count(gl.Read(w, h), 0xFF00FF00), w * h);
    }
}

TEST(GlDev, TextureRenderTargetReadsAtItsSizeTopDown) {
    GlRig gl;
    ASSERT_TRUE(gl.Start());
    ASSERT_EQ(gl.Clear(0xFF203040), DDI_OK);
    gl.AddTexture(7, 16, 8);
    GlCalls calls;
    ASSERT_EQ(gl.RenderTarget(7, 1), DDI_OK);
    EXPECT_EQ(calls.Named("glViewport"), std::vector<std::string>{"glViewport 0 0 16 8"});
    EXPECT_EQ(gl.Clear(0xFFFF0000, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH | DDI_CLEAR_STENCIL),
              DDI_OK);
    ClearBottomRows(gl, 16, 2, 0xFF00FF00);
    // Asked for more than the target holds: the target's 16 x 8 arrive.
    std::vector<uint32_t> pixels = gl.Read(64, 32);
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(pixels[5 * 64 + 15], 0xFFFF0000u);
    EXPECT_EQ(pixels[6 * 64], 0xFF00FF00u);
    EXPECT_EQ(pixels[7 * 64 + 15], 0xFF00FF00u);
    EXPECT_EQ(pixels[16], 0xDEADBEEFu);      // beyond the target's width
    EXPECT_EQ(pixels[8 * 64], 0xDEADBEEFu);  // and below its height
    EXPECT_EQ(gl.Context()->depthTextureWidth, 16u);

    // Back on the window, its own colour and size.
    ASSERT_EQ(gl.RenderTarget(DDI_INVALID_ID), DDI_OK);
    pixels = gl.Read(64, 32);
    EXPECT_EQ(Count(pixels, 0xFF203040), 64u * 32u);
    // A texture the core does not know is no target.
    EXPECT_EQ(gl.RenderTarget(99), DDI_UNAVAILABLE);
}

TEST(GlDev, CopyToTextureOfTheFrameSizeOnly) {
    GlRig gl;
    ASSERT_TRUE(gl.Start());
    ASSERT_EQ(gl.Clear(0xFF405060), DDI_OK);
    ClearBottomRows(gl, 64, 1, 0xFF010203);
    gl.AddTexture(8, 64, 32);
    gl.AddTexture(9, 32, 32);
    GlCalls     calls;
    GrDdiStream same, other;
    DdiCmdCopyToTexture copy{};
    copy.textureId = 8;
    same.Add(DDI_CMD_COPY_TO_TEXTURE, copy);
    copy.textureId = 9;
    other.Add(DDI_CMD_COPY_TO_TEXTURE, copy);
    EXPECT_EQ(gl.Run(same), DDI_OK);
    EXPECT_EQ(gl.Run(other), DDI_UNAVAILABLE);
    EXPECT_EQ(calls.Named("glBlitFramebuffer"),
              std::vector<std::string>{"glBlitFramebuffer 0 0 64 32 0 0 64 32"});

    // The texture holds the frame, the right way up.
    ASSERT_EQ(gl.Clear(0xFF000000), DDI_OK);
    ASSERT_EQ(gl.RenderTarget(8), DDI_OK);
    std::vector<uint32_t> pixels = gl.Read(64, 32);
    EXPECT_EQ(Count(pixels, 0xFF405060), 64u * 31u);
    EXPECT_EQ(pixels[31 * 64], 0xFF010203u);
}

TEST(GlDev, ResetKeepsTexturesAndDropsBuffers) {
    GlRig gl;
    ASSERT_TRUE(gl.Start());
    gl.AddTexture(7, 16, 8);
    ASSERT_EQ(gl.RenderTarget(7), DDI_OK);
    ASSERT_EQ(gl.Clear(0xFF00C000), DDI_OK);
    ASSERT_EQ(gl.RenderTarget(DDI_INVALID_ID), DDI_OK);
    uint32_t buffersBefore = gl.Context()->bufferGeneration;

    GlCalls     calls;
    GrDdiStream reset;
    reset.Add(DDI_CMD_RESET_DEVICE, DdiCmdEmpty{});
    EXPECT_EQ(gl.Run(reset), DDI_OK);
    EXPECT_EQ(calls.Named("eglCreatePbufferSurface").size(), 1u);
    EXPECT_TRUE(calls.Named("glDeleteTextures").empty());
    EXPECT_GT(gl.Context()->bufferGeneration, buffersBefore);

    ASSERT_EQ(gl.RenderTarget(7), DDI_OK);
    std::vector<uint32_t> pixels = gl.Read(16, 8);
    EXPECT_EQ(Count(pixels, 0xFF00C000), 16u * 8u);
}

TEST(GlDev, FailedSurfaceAnswersUntilAnUpdateMakesOne) {
    GlRig gl;
    GlCalls    calls;
    ASSERT_EQ(gl.Create(), DDI_OK);
    calls.failSurfaces = 1;
    EXPECT_EQ(gl.Apply(), DDI_STATE_NOT_APPLIED);

    EXPECT_EQ(gl.Clear(0xFF112233), DDI_NO_DEVICE);
    GrDdiStream frame;
    frame.Add(DDI_CMD_END_FRAME, DdiCmdEndFrame{});
    EXPECT_EQ(gl.Run(frame), DDI_NO_DEVICE);
    GrDdiStream    view;
    DdiCmdViewport v{};
    v.x1 = v.y1 = 1;
    v.apply     = 1;
    view.Add(DDI_CMD_VIEWPORT, v);
    EXPECT_EQ(gl.Run(view), DDI_NO_DEVICE);
    EXPECT_EQ(gl.RenderTarget(DDI_INVALID_ID), DDI_NO_DEVICE);
    uint32_t              result = 0;
    std::vector<uint32_t> pixels = gl.Read(4, 4, &result);
    EXPECT_EQ(result, DDI_NO_DEVICE);
    EXPECT_EQ(Count(pixels, 0), 16u);  // the destination is zero-filled, not left as it was

    // Any later update tries again, whatever its bits.
    EXPECT_EQ(gl.Apply(GR_DIRTY_TITLE), DDI_OK);
    EXPECT_EQ(gl.Clear(0xFF112233), DDI_OK);
    EXPECT_EQ(Count(gl.Read(64, 32), 0xFF112233), 64u * 32u);
    EXPECT_EQ(gl.Run(frame), DDI_OK);
}

TEST(GlDev, FogAndHazeTerms) {
    GlRig gl;
    ASSERT_EQ(gl.Create(), DDI_OK);
    GlContext* c = gl.Context();
    struct FogCase {
        float start, end;
        bool  on;
    } fogs[] = {{10, 0, false}, {10, 5, false}, {10, 10, true}, {10, 30, true}};
    for (const FogCase& f : fogs) {
        GrDdiStream s;
        DdiCmdFog   fog{};
        fog.color = 0x00FF8000;
        fog.start = f.start;
        fog.end   = f.end;
        s.Add(DDI_CMD_FOG, fog);
        c->fogEnabled = 7;
        EXPECT_EQ(gl.Run(s), DDI_OK);
        EXPECT_EQ(c->fogEnabled, f.on ? 1u : 0u) << f.start << " " << f.end;
    }
    // The last case, start 10 and end 30: range terms of 20.
    EXPECT_EQ(c->fogParams[0], 10.0f);
    EXPECT_EQ(c->fogParams[1], 30.0f);
    EXPECT_EQ(c->fogParams[2], 1.0f / 20);
    EXPECT_EQ(c->fogParams[3], 30.0f / 20);
    EXPECT_EQ(c->fogColor[0], 1.0f);
    EXPECT_EQ(c->fogColor[1], 128.0f / 255);
    EXPECT_EQ(c->fogColor[3], 1.0f);
    EXPECT_EQ(c->fogColorArgb, 0x00FF8000u);
    // End equal to start: on, with infinite range terms.
    {
        GrDdiStream s;
        DdiCmdFog   fog{};
        fog.start = fog.end = 10;
        s.Add(DDI_CMD_FOG, fog);
        gl.Run(s);
        EXPECT_TRUE(std::isinf(c->fogParams[2]));
    }

    struct HazeCase {
        float start, end;
        bool  on;
    } hazes[] = {{5, 5, false}, {5, 4, false}, {5, 0, false}, {2, 10, true}};
    for (const HazeCase& h : hazes) {
        GrDdiStream s;
        DdiCmdHaze  haze{};
        haze.start = h.start;
        haze.end   = h.end;
        s.Add(DDI_CMD_HAZE, haze);
        EXPECT_EQ(gl.Run(s), DDI_OK);
        EXPECT_EQ(c->hazeEnabled, h.on ? 1u : 0u) << h.start << " " << h.end;
    }
    EXPECT_EQ(c->hazeParams[0], 2.0f);
    EXPECT_EQ(c->hazeParams[1], 1.0f / 16);
    EXPECT_EQ(c->hazeParams[2], 1.0f / 8);
    EXPECT_EQ(c->hazeParams[3], 10.0f / 8);
}

TEST(GlDev, LightsTakeRedFromTheLastColourWord) {
    GlRig gl;
    ASSERT_EQ(gl.Create(), DDI_OK);
    struct Case {
        uint32_t slot;
        float    range, rangeInv32, kept;
    } cases[] = {{0, 4, 8, 4}, {31, 1e30f, 3.2e-29f, 1e19f}};
    for (const Case& k : cases) {
        GrDdiStream    s;
        DdiCmdSetLight l{};
        l.slot        = k.slot;
        l.type        = GR_LIGHT_OMNI;
        l.diffuse[0]  = 0.25f, l.diffuse[1] = 0.5f, l.diffuse[2] = 0.75f;  // blue, green, red
        l.ambient[0]  = 0.1f, l.ambient[1] = 0.2f, l.ambient[2] = 0.3f;
        l.vector[0]   = 1, l.vector[1] = 2, l.vector[2] = 3;
        l.farDistance = k.range;
        s.Add(DDI_CMD_SET_LIGHT, l);
        EXPECT_EQ(gl.Run(s), DDI_OK);
        const GlLight& light = gl.Context()->lights[k.slot];
        EXPECT_EQ(light.type, GR_LIGHT_OMNI);
        EXPECT_EQ(light.diffuse[0], 0.75f);
        EXPECT_EQ(light.diffuse[2], 0.25f);
        EXPECT_EQ(light.diffuse[3], 0.0f);
        EXPECT_EQ(light.ambient[0], 0.3f);
        EXPECT_EQ(light.vector[2], 3.0f);
        EXPECT_FLOAT_EQ(light.rangeInv32, k.rangeInv32);
        EXPECT_EQ(light.range, k.kept);
    }
}

TEST(GlDev, StreamsAndContextsOfTheDispatcher) {
    GlRig gl;
    EXPECT_EQ(gl.Create(1), DDI_NO_DEVICE);  // only adapter 0
    EXPECT_EQ(gl.Context(), nullptr);
    ASSERT_TRUE(gl.Start());

    // An unimplemented command between two clears: both clears run, and the
    // stream answers the last one's result.
    GlCalls       calls;
    GrDdiStream   s;
    DdiCmdClear   clear{};
    clear.flags = DDI_CLEAR_COLOR;
    s.Add(DDI_CMD_CLEAR, clear);
    s.Add(DDI_CMD_DISABLE_CAPS, DdiCmdDisableCaps{});
    s.Add(DDI_CMD_CLEAR, clear);
    EXPECT_EQ(gl.Run(s), DDI_OK);
    EXPECT_EQ(calls.Named("glClear").size(), 2u);

    // The window handle and the command that destroys the window.
    void*           window = nullptr;
    GrDdiStream     get;
    DdiCmdGetWindow g{};
    g.window = &window;
    get.Add(DDI_CMD_GET_WINDOW, g);
    EXPECT_EQ(gl.Run(get), DDI_OK);
    EXPECT_NE(window, nullptr);
    GrDdiStream gone;
    gone.Add(DDI_CMD_DESTROY_WINDOW, DdiCmdEmpty{});
    gone.Add(DDI_CMD_GET_WINDOW, g);
    EXPECT_EQ(gl.Run(gone), DDI_OK);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(gl.Context()->devMode, GR_MODE_HIDDEN);
    // Its surface went with it: no more drawing, and frames end without a present.
    EXPECT_EQ(gl.Clear(0xFF000000), DDI_NO_DEVICE);
    GrDdiStream frame;
    frame.Add(DDI_CMD_END_FRAME, DdiCmdEndFrame{});
    EXPECT_EQ(gl.Run(frame), DDI_OK);
    EXPECT_EQ(calls.swaps, 0u);

    // Destroying the context empties the table: another thread may take over.
    GrDdiStream end;
    end.Add(DDI_CMD_DESTROY_CONTEXT, DdiCmdEmpty{});
    EXPECT_EQ(gl.Run(end), DDI_OK);
    EXPECT_EQ(gl.Context(), nullptr);
    EXPECT_EQ(IGlBindUsers(), 0u);
    uint32_t          fromThread = 99, caps = 0;
    DdiCmdAdapterInfo info{};
    info.caps = &caps;
    GrDdiStream ask;
    ask.Add(DDI_CMD_ADAPTER_INFO, info);
    std::thread([&] { fromThread = GlDdiProc(0, ask.Bytes(), ask.Data()); }).join();
    EXPECT_EQ(fromThread, DDI_OK);
}

TEST(GlDev, DisplayChangeDuringAnUpdateWaitsForTheNext) {
    GlRig gl;
    ASSERT_TRUE(gl.Start());
    // The display changes while an update runs: it is noted, not run inside it.
    static OsWindow window;
    window                = gl.Context()->devWindow->GetHandle();
    g_gl.eglQuerySurface = [](EGLDisplay d, EGLSurface s, EGLint attribute, EGLint* value) {
        OsWndSend(window, WM_DISPLAYCHANGE, 24, 0);
        return GlApiLinked().eglQuerySurface(d, s, attribute, value);
    };
    EXPECT_EQ(gl.Apply(GR_DIRTY_SIZE), DDI_OK);
    g_gl = GlApiLinked();
    EXPECT_EQ(gl.Context()->pendingUpdate, 0x2005u);

    // The next update, whatever its bits, handles those too: a new surface.
    GlCalls calls;
    EXPECT_EQ(gl.Apply(GR_DIRTY_TITLE), DDI_OK);
    EXPECT_EQ(gl.Context()->pendingUpdate, 0u);
    EXPECT_EQ(calls.Named("eglCreatePbufferSurface").size(), 1u);
    // Outside an update a display change runs one at once.
    calls.Clear();
    OsWndSend(window, WM_DISPLAYCHANGE, 24, 0);
    EXPECT_EQ(calls.Named("eglCreatePbufferSurface").size(), 1u);
    EXPECT_EQ(calls.Named("glViewport").size(), 1u);
}

TEST(GlDev, ImeCommandsReachTheInputMethod) {
    GlRig gl;
    ASSERT_EQ(gl.Create(), DDI_OK);
    DrainOsInput();
    GrDdiStream s;
    DdiCmdIme   ime{};
    ime.operation = 1;  // enable: the input method reports its state
    s.Add(DDI_CMD_IME, ime);
    EXPECT_EQ(gl.Run(s), DDI_OK);
    bool state = false;
    for (const OsMsg& m : DrainOsInput())
        state = state || m.type == OS_MSG_IME_STATE;
    EXPECT_TRUE(state);
}

TEST(GlDev, CursorTextureLargerThanTheImageIsRefused) {
    GlRig gl;
    ASSERT_TRUE(gl.Start());
    gl.AddTexture(5, 64, 64);  // would run past the 32 x 32 planes
    LogCapture      log;
    GrDdiStream     s;
    DdiCmdSetCursor cursor{};
    cursor.textureId = 5;
    s.Add(DDI_CMD_SET_CURSOR, cursor);
    EXPECT_EQ(gl.Run(s), DDI_OK);
    EXPECT_TRUE(log.Has(u"Cursor texture 5 of 64 x 64 is not a 32 x 32 image"));
    EXPECT_EQ(gl.Context()->cursorTexture, 5u);
}
