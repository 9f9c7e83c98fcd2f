// One frame of bloom and colour at 1280 x 720 on Mesa's llvmpipe without a
// display: PostProcRender through the graphics core and the GL ES back end
// (scene surface cleared, downsample to a quarter, horizontal and vertical
// blur twice, the saturation combine into the back buffer), beside the floor:
// the same passes written by hand in GLES3 (the same sizes, taps and
// blending, one program each, no core or back end in between). Goal: within
// 1.3 times the floor. Both end with glFinish.
//
// Both sides work at the size the surface got (the "width" and "height"
// counters): 1280 x 720 headless.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/NullDdi.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Services/PostProc/PostProcManager.h"
#include "GlBenchDevice.h"

namespace {

constexpr uint32_t WIDTH = 1280, HEIGHT = 720;

void BM_PostProcRender(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES, 0, nullptr);
    if (!device)
        std::abort();
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, WIDTH);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, HEIGHT);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrTransResetStacks();
    state.counters["width"]  = double(GrDeviceGetMetric(device, GR_METRIC_WIDTH));
    state.counters["height"] = double(GrDeviceGetMetric(device, GR_METRIC_HEIGHT));
    PostProcStartup(0x1D);
    if (state.range(0) == 0) {
        PostProcSetBloom(0.5f, 0);
        PostProcSetColorBase(0, 0xFFFFFFFF, 0.5f);
    }
    PostProcUpdate(0.016f);
    TArray<HGrModel> models;
    // Surfaces, pass models and programs made.
    PostProcRender(models, nullptr, true, 0xFF102030);
    glFinish();
    for (auto _ : state) {
        PostProcUpdate(0.016f);
        PostProcRender(models, nullptr, true, 0xFF102030);
        glFinish();
    }
    PostProcShutdown();
    GrDeviceClose(device);
}
// 0: bloom and colour; 1: no effect (the plain path: clear and flush).
BENCHMARK(BM_PostProcRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- The floor ----

const char* const kVertex = R"(#version 300 es
layout(location = 0) in vec2 a_pos;
out vec2 v_uv;
void main() {
    gl_Position = vec4(a_pos * 2.0 - 1.0, 0.0, 1.0);
    v_uv = a_pos;
})";

const char* const kDownsample = R"(#version 300 es
precision highp float;
uniform sampler2D u_src;
uniform vec2 u_texel;
in vec2 v_uv;
out vec4 o;
void main() {
    o = 0.25 * (texture(u_src, v_uv + u_texel) + texture(u_src, v_uv - u_texel) +
                texture(u_src, v_uv + vec2(u_texel.x, -u_texel.y)) +
                texture(u_src, v_uv + vec2(-u_texel.x, u_texel.y)));
})";

const char* const kBlur = R"(#version 300 es
precision highp float;
uniform sampler2D u_src;
uniform vec2 u_step;
in vec2 v_uv;
out vec4 o;
void main() {
    o = 0.22702703 * texture(u_src, v_uv) +
        0.31621622 * (texture(u_src, v_uv + 1.3846154 * u_step) + texture(u_src, v_uv - 1.3846154 * u_step)) +
        0.07027027 * (texture(u_src, v_uv + 3.2307692 * u_step) + texture(u_src, v_uv - 3.2307692 * u_step));
})";

const char* const kCombine = R"(#version 300 es
precision highp float;
uniform sampler2D u_scene;
uniform sampler2D u_bloom;
uniform float u_amount;
uniform float u_saturation;
in vec2 v_uv;
out vec4 o;
void main() {
    vec3 c = texture(u_scene, v_uv).rgb + texture(u_bloom, v_uv).rgb * u_amount;
    float grey = dot(c, vec3(0.299, 0.587, 0.114));
    o = vec4(mix(vec3(grey), c, u_saturation), 1.0);
})";

GLuint Program(const char* fragment) {
    return GlBenchProgram(kVertex, fragment);
}

struct Target {
    GLuint texture = 0, framebuffer = 0;
    GLsizei width = 0, height = 0;
};

Target MakeTarget(GLsizei width, GLsizei height) {
    Target t{0, 0, width, height};
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    return t;
}

void Pass(GLuint program, const Target& dest, GLuint source) {
    glBindFramebuffer(GL_FRAMEBUFFER, dest.framebuffer);
    glViewport(0, 0, dest.width, dest.height);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void BM_PostProcFloor(benchmark::State& state) {
    GlBenchDevice device(WIDTH, HEIGHT);
    const GLsizei width  = GLsizei(device.Context()->surfaceWidth);
    const GLsizei height = GLsizei(device.Context()->surfaceHeight);
    state.counters["width"]  = double(width);
    state.counters["height"] = double(height);
    const Target back{0, 0, width, height};
    const Target scene = MakeTarget(width, height);
    const Target a = MakeTarget(width / 4, height / 4), b = MakeTarget(width / 4, height / 4);
    const GLuint down = Program(kDownsample), blur = Program(kBlur), combine = Program(kCombine);
    const float  quad[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    GLuint       vao = 0, buffer = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    // The device's context binds its units' sampler objects (point filtering
    // by default); the floor samples with its textures' own linear filtering,
    // as the passes it stands beside do.
    for (GLuint unit : {0u, 1u})
        glBindSampler(unit, 0);
    glUseProgram(down);
    glUniform2f(glGetUniformLocation(down, "u_texel"), 1.0f / float(width), 1.0f / float(height));
    glUseProgram(combine);
    glUniform1i(glGetUniformLocation(combine, "u_bloom"), 1);
    glUniform1f(glGetUniformLocation(combine, "u_amount"), 0.5f);
    glUniform1f(glGetUniformLocation(combine, "u_saturation"), 0.5f);
    const GLint step = glGetUniformLocation(blur, "u_step");
    auto frame = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, scene.framebuffer);
        glViewport(0, 0, width, height);
        glClearColor(16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        Pass(down, a, scene.texture);
        for (int round = 0; round < 2; ++round) {
            glUseProgram(blur);
            glUniform2f(step, 4.0f / float(width), 0);
            Pass(blur, b, a.texture);
            glUniform2f(step, 0, 4.0f / float(height));
            Pass(blur, a, b.texture);
        }
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, a.texture);
        Pass(combine, back, scene.texture);
        glFinish();
    };
    frame();
    for (auto _ : state)
        frame();
    for (const Target* t : {&scene, &a, &b}) {
        glDeleteFramebuffers(1, &t->framebuffer);
        glDeleteTextures(1, &t->texture);
    }
    for (GLuint p : {down, blur, combine})
        glDeleteProgram(p);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
BENCHMARK(BM_PostProcFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
