// The interface's start-up on Mesa's llvmpipe without a display, 1280 x 720:
// from UiInit to the end of the first frame the frame system presents, on
// the tests' hand-driven executive, with the content set's start-manifest
// files in the archive (forms, input tuning, fonts, art). Each iteration is
// a whole start, and the shutdown after it outside the timing.
//
// The floor beside it: the least a start can do on the same machine, written
// by hand: SDL's offscreen window, an ES 3 context with a 1280 x 720 pbuffer
// on Mesa's surfaceless EGL display, one shader program compiled and linked,
// one cleared frame swapped and finished. Each start row runs a floor start
// after each of its own, outside its timing: its "x_floor_wall" counter is
// its time over the floor's under the same load. Goal: within 2 times.
//
// The start-up's steps (UiInitStepTimes) are reported as counters in ms,
// with "first_frame_ms" for the passes from UiInit's return to the frame.
#include <SDL.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchProcess.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiStartupRig.h"
#include "Engine/Frame/Frame.h"
#include "content/Content.h"
#include "support/ArchiveFiles.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "UiStartupBench: %s\n", what);
    std::abort();
}

// The archive with the start manifest's files, and the preferences of a
// 1280 x 720 window, kept for the process.
struct Environment {
    Environment() {
        // Headless as the program is without a display: the device picks SDL's offscreen window itself.
        unsetenv("DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        archive = ArchiveOpenDefault(folder.PathW("Kv.dat"), nullptr);
        if (!archive)
            Fail("no archive");
        uint32_t        count = 0;
        const uint32_t* ids   = ConstManifestGet(0, &count);
        for (uint32_t i = 0; i < count; ++i) {
            const ContentFile* row = ContentFind(ids[i]);
            if (!row)
                continue;
            ContentBytes bytes;
            ContentWriteFile(*row, 1, &bytes);
            HFile file = FileOpenId(ids[i], FILE_OPEN_WRITE, nullptr);
            if (!file)
                Fail("an archive file cannot be written");
            FileWrite(file, bytes.data(), uint32_t(bytes.size()));
            HandleClose(HandleRecOf(file));
            ++files;
        }
        g_prefHost = PrefFakeHost{};
        PrefSetHostForTest(&kPrefFakeHost);
        PrefInit();
        PrefSetFlag(46, 1);
        PrefSetValue(29, 0);
        PrefSetValue(30, 0);
        PrefSetValue(31, int32_t(kWidth));
        PrefSetValue(32, int32_t(kHeight));
    }
    ~Environment() {
        PrefShutdownForTest();
        PrefSetHostForTest(nullptr);
        ArchiveCloseDefault(archive, nullptr);
    }
    TempFolder folder;
    HArchive   archive = nullptr;
    uint32_t   files   = 0;
};

Environment& Env() {
    static Environment env;
    return env;
}

bool s_presented = false;

int32_t UsbProbeProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_RENDER_END)
        s_presented = true;
    return FrameDefProc(hdr, w, l);
}

struct StartTimes {
    double   total = 0, firstFrame = 0;
    uint64_t stepUs[UI_INIT_STEPS] = {};
};

StartTimes StartOnce() {
    StartTimes t;
    LogCapture log;
    StartupRig rig;

    bool       ok = false;
    double     start = 0, initEnd = 0;
    s_presented      = false;
    bool ran = false;
    rig.Run([&] {
        ran     = true;
        start   = BenchNow();
        ok      = UiInit(nullptr, ClientSettings{});
        initEnd = BenchNow();
        if (ok)
            FrameRegisterMsg(FrameCreate(0, 0, 1, UsbProbeProc, 0, nullptr), FRAME_MSG_RENDER_END);
    });
    if (!ran)
        Fail("the executive gave no tick");
    if (!ok) {
        for (const std::u16string& line : log.lines)
            std::fprintf(stderr, "%s\n", std::string(line.begin(), line.end()).c_str());
        Fail("UiInit failed");
    }
    for (int i = 0; i < 1000 && !s_presented; ++i)
        rig.Pass();
    const double end = BenchNow();
    if (!s_presented)
        Fail("no frame presented");
    for (uint32_t s = 0; s < UI_INIT_STEPS; ++s)
        t.stepUs[s] = UiInitStepTimes()[s];
    t.total      = end - start;
    t.firstFrame = end - initEnd;
    rig.Run([] { UiShutdown(); });
    return t;
}

// ---- The floor ------------------------------------------------------------------------------

const char* const kFloorVertex = "#version 300 es\n"
                                 "in vec4 p;\n"
                                 "void main() { gl_Position = p; }\n";
const char* const kFloorFragment = "#version 300 es\n"
                                   "precision mediump float;\n"
                                   "out vec4 c;\n"
                                   "void main() { c = vec4(0.25, 0.5, 0.75, 1.0); }\n";

GLuint FloorShader(GLenum kind, const char* text) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
        Fail("the floor's shader does not compile");
    return shader;
}

double FloorOnce() {
    const double start = BenchNow();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        Fail("no SDL video");
    SDL_Window* window = SDL_CreateWindow("floor", 0, 0, int(kWidth), int(kHeight), SDL_WINDOW_HIDDEN);
    if (!window)
        Fail("no SDL window");
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API))
        Fail("no EGL display");
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                              EGL_RED_SIZE,        8,                   EGL_GREEN_SIZE,   8,
                              EGL_BLUE_SIZE,       8,                   EGL_NONE};
    EGLConfig    config = nullptr;
    EGLint       count  = 0;
    if (!eglChooseConfig(display, attribs, &config, 1, &count) || count < 1)
        Fail("no EGL config");
    const EGLint size[]    = {EGL_WIDTH, EGLint(kWidth), EGL_HEIGHT, EGLint(kHeight), EGL_NONE};
    const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLSurface   surface   = eglCreatePbufferSurface(display, config, size);
    EGLContext   context   = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context))
        Fail("no EGL context");
    const GLuint program = glCreateProgram();
    const GLuint vertex = FloorShader(GL_VERTEX_SHADER, kFloorVertex);
    const GLuint pixel  = FloorShader(GL_FRAGMENT_SHADER, kFloorFragment);
    glAttachShader(program, vertex);
    glAttachShader(program, pixel);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
        Fail("the floor's program does not link");
    glUseProgram(program);
    glViewport(0, 0, GLsizei(kWidth), GLsizei(kHeight));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    eglSwapBuffers(display, surface);
    glFinish();
    const double end = BenchNow();
    glDeleteShader(vertex);
    glDeleteShader(pixel);
    glDeleteProgram(program);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, surface);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return end - start;
}

void BM_UiStartup(benchmark::State& state) {
    Environment& env = Env();
    StartOnce();  // the libraries' first loads and the archive's cache, as in a warm program start
    FloorOnce();
    double     floor = 0, total = 0, firstFrame = 0;
    double     steps[UI_INIT_STEPS] = {};
    for (auto _ : state) {
        const StartTimes t = StartOnce();
        state.SetIterationTime(t.total);
        total += t.total;
        firstFrame += t.firstFrame;
        for (uint32_t s = 0; s < UI_INIT_STEPS; ++s)
            steps[s] += double(t.stepUs[s]) / 1000;
        floor += FloorOnce();
    }
    const double n = double(state.iterations());
    for (uint32_t s = 0; s < UI_INIT_STEPS; ++s)
        state.counters[std::string(UiInitStepName(s)) + "_ms"] = steps[s] / n;
    state.counters["first_frame_ms"] = firstFrame / n * 1000;
    state.counters["floor_ms"]       = floor / n * 1000;
    state.counters["x_floor_wall"]   = total / floor;
    state.counters["archive_files"]  = env.files;
}
BENCHMARK(BM_UiStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_UiStartupFloor(benchmark::State& state) {
    FloorOnce();
    for (auto _ : state)
        state.SetIterationTime(FloorOnce());
}
BENCHMARK(BM_UiStartupFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
