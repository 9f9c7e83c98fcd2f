// A GL ES back-end device for benchmarks, without a display (Mesa's
// surfaceless EGL on llvmpipe): device index 0 in one windowed mode of the
// given size, with the few services of the graphics core that making the
// device and its surface use.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/GrDevice.h"

class GlBenchDevice {
public:
    // `fill` may set further services of the graphics core before the
    // device is made.
    GlBenchDevice(uint32_t width, uint32_t height, void (*fill)(DdiCallbacks*) = nullptr) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ReportMetric(0, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width, 0);
        ReportMetric(0, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height, 0);
        ReportMetric(0, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, 0, 0);
        ReportMetric(0, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, 0, 0);
        m_callbacks.GrDeviceGetModeParam   = GetModeParam;
        m_callbacks.GrDeviceGetModeIndex   = GetModeIndex;
        m_callbacks.GrDeviceGetBackEndWord = GetBackEndWord;
        m_callbacks.GrDeviceGetName        = GetName;
        m_callbacks.GrDeviceReportMetric   = ReportMetric;
        m_callbacks.GrDeviceReportMode     = ReportMode;
        if (fill)
            fill(&m_callbacks);
        DdiCmdCreateContext create{{sizeof(create), DDI_CMD_CREATE_CONTEXT}, 0, &m_callbacks};
        Send(create);
        DdiCmdApplyState apply{{sizeof(apply), DDI_CMD_APPLY_STATE}, GR_DIRTY_MODE_CHANGE};
        Send(apply);
    }
    ~GlBenchDevice() {
        DdiCmdEmpty destroy{{sizeof(destroy), DDI_CMD_DESTROY_CONTEXT}};
        Send(destroy);
    }
    GlContext* Context() const { return GlDdiGetContext(0); }

private:
    template <class T>
    static void Send(const T& record) {
        if (GlDdiProc(0, sizeof(T), &record) != DDI_OK)
            std::abort();
    }
    static inline uint32_t s_metrics[GR_MODES][GR_METRICS];
    static inline uint32_t s_set[GR_MODES];

    static bool GetModeParam(uint32_t, uint32_t metric, uint32_t* value) {
        if (!(s_set[GR_MODE_WINDOWED] >> metric & 1))
            return false;
        *value = s_metrics[GR_MODE_WINDOWED][metric];
        return true;
    }
    static bool GetModeIndex(uint32_t, uint32_t* mode) {
        *mode = GR_MODE_WINDOWED;
        return true;
    }
    static uintptr_t   GetBackEndWord(uint32_t) { return 0; }
    static const char* GetName(uint32_t) { return "KvBench"; }
    static void ReportMetric(uint32_t, uint32_t mode, uint32_t metric, uint32_t value, uint32_t) {
        s_metrics[mode][metric] = value;
        s_set[mode] |= 1u << metric;
    }
    static void ReportMode(uint32_t, uint32_t, uint32_t) {}

    DdiCallbacks m_callbacks{};
};

// A program of the two GLSL ES sources on the current context; a source that
// does not compile ends the benchmark.
inline GLuint GlBenchProgram(const char* vertex, const char* fragment) {
    GLuint program = glCreateProgram();
    for (auto [type, text] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok)
            std::abort();
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}
