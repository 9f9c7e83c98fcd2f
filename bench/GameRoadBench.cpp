// The road into the world as a person takes it, timed on the built program
// (tests/support/KvRoad: a private Xvfb, the loopback peers playing the whole
// game, kv from this build started as tools/run starts it, xdotool typing):
//
//   cold / warm: start to the login screen, the sign-in reply to the
//       selection, Play to standing in the world, from the program's own
//       milestone lines (the fixture's typing and waits left out); cold with
//       an empty Kv.dat (the content set downloaded first), warm on the
//       filled one. Goals: warm start to standing within 6 s, Play to
//       standing within 2 s.
//   frames: the frame lines (KV_FRAME_LOG) over ten seconds standing and ten
//       walking, the road's screen and so the window 1280 x 720: frames a
//       second and the mean pass and swap per frame, beside the floor of the
//       same view (support/GameViewFloor: the agent scene drawn in this
//       process from kv's standing camera at 1280 x 720, its draws drawn
//       again by plain GL ES 3, each frame ended with glFinish). Goal: the
//       pass without the swap within 1.5 times the floor. On llvmpipe the
//       swap draws what the pass handed over, so "x_floor" is the pass and
//       the swap together over the floor.
//   present: the swap alone, on the same X server once kv has ended: a
//       1280 x 720 SDL window on the X11 EGL display with kv's configuration,
//       each frame cleared and finished before its swap is timed, so the
//       swap's time is the presentation alone (a copy of the whole back
//       buffer, whatever it holds); "empty_ms" swaps with nothing drawn
//       between them. The window's middle is read back from the server
//       after the timed swaps and must hold the cleared colour. Set beside the frame lines' swap ("present_ms" in the
//       frame rows), it tells how much of kv's swap is the presentation and
//       how much llvmpipe's drawing of what the pass handed over. Both time
//       the call alone: what the server does after it returns is in neither.
//
//   Measured at 1280 x 720 beside the floor of the same view (Release, 15
//   cores at a load average of 5): cold 3.5 s to standing (start to the
//   login screen 1.91 s, the sign-in reply to the selection 29 ms, Play to
//   standing 1.59 s), warm 1.1 s (0.30 s, 22 ms, 0.78 s): both goals met;
//   standing 17.1 frames a second, pass 23.9 ms and swap 32.7 ms, walking
//   14.4 frames a second, pass 24.0 ms and swap 44.8 ms, beside a floor of
//   53.1 ms: the whole frame 1.07 and 1.30 times the floor, the goal of 1.5
//   met. The swap alone (Release, 15 cores, four runs, the first two at a
//   load average of 26 to 28, the last two at 18 to 22): 2.18, 2.22, 1.62
//   and 1.56 ms a frame presented (2.02, 1.87, 1.78 and 1.40 ms with nothing
//   drawn) beside the frame lines' swap of 37.6, 41.2, 39.7 and 37.8 ms
//   standing, 51.1, 40.7, 46.2 and 43.1 ms walking: 4 to 6 % of kv's swap is
//   the presentation, the rest llvmpipe drawing what the pass handed over.
//
//   Measured when first written (the window at 1280 x 1024, beside the
//   world scene's mission-camera floor row; Release, 8 shared cores at a
//   load average of 12 to 14): cold 3.9 s to standing (start to the login
//   screen 1.95 s, the sign-in reply to the selection 62 ms, Play to
//   standing 1.89 s), warm
//   2.2 s (0.75 s, 36 ms, 1.44 s): both goals met; standing 12 frames a
//   second, pass 28.8 ms and swap 51.8 ms; walking 8 frames a second, pass
//   42.1 ms and swap 85.5 ms; the floor 69.2 ms (pass 0.42 and 0.61 times
//   it). The swap is the larger part of a frame; the swap alone (above)
//   shows it is llvmpipe's drawing, not Xvfb's copy.
//
// llvmpipe runs on one thread (LP_NUM_THREADS=0 unless set) in both, as in the
// scene benchmarks.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "peer/PeerWholeGame.h"
#include "support/GameViewFloor.h"
#include "RoadBench.h"
// Last: it brings Xlib's macros (None, Bool) the test headers above would meet.
#include <SDL_syswm.h>
#include <X11/Xutil.h>

namespace {

constexpr double WARM_TO_STANDING_GOAL_MS = 6000, PLAY_TO_STANDING_GOAL_MS = 2000, PASS_GOAL_X_FLOOR = 1.5;
constexpr uint32_t FRAME_SECONDS = 10;

struct RoadTimes {
    double startToLogin = 0, signInToList = 0, playToStanding = 0;
    double Total() const { return startToLogin + signInToList + playToStanding; }
};

// The mean of the frame lines written after `from` bytes of the log.
struct FrameMeans {
    double framesPerSecond = 0, passMs = 0, swapMs = 0;
};

// The swap alone: milliseconds a frame, the mean over PRESENT_FRAMES.
struct PresentCost {
    double drawnMs = 0, emptyMs = 0;
};

struct Measured {
    RoadTimes   cold, warm;
    FrameMeans  standing, walking;
    double      floorMs = 0;
    PresentCost present;
};

constexpr uint32_t PRESENT_WIDTH = 1280, PRESENT_HEIGHT = 720, PRESENT_FRAMES = 120;



RoadTimes TimesOf(const KvRoad& road) {
    return {RoadBenchBetween(road, "process start", "login screen shown"), RoadBenchBetween(road, "login reply", "selection listed"),
            RoadBenchBetween(road, "game play record", "Standing in the world")};
}

FrameMeans FramesSince(const KvRoad& road, size_t from) {
    const KvFrameRate rate = road.FrameRateSince(from);
    return {rate.perSecond, rate.passMs, rate.swapMs};
}

// A window of kv's size on the X server DISPLAY names, drawn through EGL's
// X11 platform with the configuration kv asks for. The mean is taken (not
// the median) as the frame lines take theirs.
PresentCost MeasurePresent() {
    // The scene rigs this process runs may name the offscreen driver.
    const char*       was   = std::getenv("SDL_VIDEODRIVER");
    const std::string named = was ? was : "";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        RoadBenchFail(std::string("SDL video on X11: ") + SDL_GetError());
    if (was)
        setenv("SDL_VIDEODRIVER", named.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    SDL_Window* window = SDL_CreateWindow("present", 0, 0, int(PRESENT_WIDTH), int(PRESENT_HEIGHT), SDL_WINDOW_SHOWN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        RoadBenchFail(std::string("an X11 window: ") + SDL_GetError());
    // The display kv's back end opens; never terminated, as there: the
    // floor's device in this process shares it.
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API))
        RoadBenchFail("no X11 EGL display");
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER,
                              EGL_RED_SIZE,        8,                   EGL_GREEN_SIZE,        8,
                              EGL_BLUE_SIZE,       8,                   EGL_DEPTH_SIZE,        24,
                              EGL_STENCIL_SIZE,    8,                   EGL_SURFACE_TYPE,      EGL_WINDOW_BIT,
                              EGL_NONE};
    EGLConfig    config   = nullptr;
    EGLint       count    = 0;
    if (!eglChooseConfig(display, attribs, &config, 1, &count) || count < 1)
        RoadBenchFail("no EGL configuration as kv's");
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    EGLSurface   surface =
        eglCreateWindowSurface(display, config, EGLNativeWindowType(info.info.x11.window), nullptr);
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context))
        RoadBenchFail("no EGL window surface or context");
    EGLint width = 0, height = 0;
    eglQuerySurface(display, surface, EGL_WIDTH, &width);
    eglQuerySurface(display, surface, EGL_HEIGHT, &height);
    if (width != EGLint(PRESENT_WIDTH) || height != EGLint(PRESENT_HEIGHT))
        RoadBenchFail("the window's surface is " + std::to_string(width) + " x " + std::to_string(height));

    glViewport(0, 0, GLsizei(width), GLsizei(height));
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    // The first frames make the server's and the driver's buffers: left out.
    auto swaps = [&](bool drawn) {
        double total = 0;
        for (uint32_t i = 0; i < PRESENT_FRAMES + 4; ++i) {
            if (drawn) {
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                glFinish();
            }
            const double start = KvNowMs();
            if (!eglSwapBuffers(display, surface))
                RoadBenchFail("eglSwapBuffers failed");
            if (i >= 4)
                total += KvNowMs() - start;
        }
        return total / PRESENT_FRAMES;
    };
    PresentCost cost;
    cost.drawnMs = swaps(true);
    // Timed swaps that never reach the screen would time nothing: the
    // window's middle, read back from the server, holds the cleared colour.
    XImage* middle = XGetImage(info.info.x11.display, info.info.x11.window, int(PRESENT_WIDTH / 2),
                               int(PRESENT_HEIGHT / 2), 1, 1, AllPlanes, ZPixmap);
    const unsigned long pixel = middle ? XGetPixel(middle, 0, 0) : 0;
    if (middle)
        XDestroyImage(middle);
    auto near = [pixel](int shift, int want) { return std::abs(int(pixel >> shift & 0xFF) - want) <= 1; };
    if (!near(16, 64) || !near(8, 128) || !near(0, 191))
        RoadBenchFail("the presented frame is not on the screen (pixel " + std::to_string(pixel) + ")");
    cost.emptyMs = swaps(false);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, surface);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return cost;
}

void Hold(uint32_t seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

void RunRoad(Measured* out) {
    KvRoad road;
    road.SetScreenSize(1280, 720);
    if (!road.Start("--travel " + std::to_string(PEER_SCENARIO_WHOLE_GAME)))
        RoadBenchFail("X server, content set or peers");
    if (!road.StartKv() || !road.AnswerInstallSplash() || !road.FindGameWindow() ||
        !road.WaitForMilestone("login screen shown") || !road.SignInAndPlayToStanding())
        RoadBenchFail("the cold road did not reach the world", &road);
    out->cold = TimesOf(road);
    road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y);
    size_t from = road.Log().size();
    Hold(FRAME_SECONDS);
    out->standing = FramesSince(road, from);
    if (!road.KeyDown("w"))
        RoadBenchFail("the forward key", &road);
    from = road.Log().size();
    Hold(FRAME_SECONDS);
    out->walking = FramesSince(road, from);
    road.KeyUp("w");
    const std::string log = road.Log();
    if (road.Terminate() != 0)
        RoadBenchFail("kv did not end with 0", &road);
    // On the road's own X server, with kv gone.
    out->present = MeasurePresent();
    size_t      draws = 0;
    std::string why;
    out->floorMs = KvStandingViewFloorMs(log, 1280, 720, &draws, &why);
    if (out->floorMs <= 0)
        RoadBenchFail("the floor: " + why, &road);

    // The window first found may be the start-up splash: found again once
    // the login screen shows.
    if (!road.StartKv() || !road.FindGameWindow() || !road.WaitForMilestone("login screen shown") ||
        !road.FindGameWindow() || !road.SignInAndPlayToStanding())
        RoadBenchFail("the warm road did not reach the world", &road);
    out->warm = TimesOf(road);
    if (road.Terminate() != 0)
        RoadBenchFail("kv did not end with 0 (warm)", &road);
}



void TimesRow(const char name[], const RoadTimes& t) {
    RoadBenchRow(name, t.Total(), [t](benchmark::State& state) {
        state.counters["start_to_login_ms"]   = t.startToLogin;
        state.counters["signin_to_list_ms"]   = t.signInToList;
        state.counters["play_to_standing_ms"] = t.playToStanding;
        state.counters["goal_ms"]             = WARM_TO_STANDING_GOAL_MS;
        state.counters["play_goal_ms"]        = PLAY_TO_STANDING_GOAL_MS;
    });
}

void FramesRow(const char name[], const FrameMeans& f, double floorMs, double presentMs) {
    RoadBenchRow(name, f.passMs, [f, floorMs, presentMs](benchmark::State& state) {
        state.counters["frames_per_s"] = f.framesPerSecond;
        state.counters["swap_ms"]      = f.swapMs;
        state.counters["present_ms"]   = presentMs;
        state.counters["floor_ms"]     = floorMs;
        state.counters["x_floor"]      = floorMs > 0 ? (f.passMs + f.swapMs) / floorMs : 0;
        state.counters["goal_x"]       = PASS_GOAL_X_FLOOR;
    });
}

}  // namespace

int main(int argc, char** argv) {
    RoadBenchInit(&argc, argv);
    Measured m;
    RunRoad(&m);
    TimesRow("GameRoad/cold", m.cold);
    TimesRow("GameRoad/warm", m.warm);
    FramesRow("GameRoad/standing_pass", m.standing, m.floorMs, m.present.drawnMs);
    FramesRow("GameRoad/walking_pass", m.walking, m.floorMs, m.present.drawnMs);
    const PresentCost present = m.present;
    RoadBenchRow("GameRoad/present", present.drawnMs, [present](benchmark::State& state) {
        state.counters["empty_ms"] = present.emptyMs;
    });
    return RoadBenchRun();
}
