// Shader translation on Mesa's llvmpipe without a display: a generated
// vertex program and the model 2 pixel fixture translated, compiled and
// linked, beside compiling and linking the same finished texts (the floor);
// the translation alone should stay under a tenth of the floor.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "content/ContentDx9s.h"

namespace {

constexpr uint32_t kGrFvf = 0x10D;  // position, normal, colour, one coordinate set

struct Shader {
    std::vector<uint32_t>    tokens;
    std::vector<std::string> names;
    std::vector<uint32_t>    registers;
    std::vector<const char*> namePtrs;
    uint32_t                 fvf = 0;

    GlShaderGlslSource Source() {
        namePtrs.clear();
        for (const std::string& n : names)
            namePtrs.push_back(n.c_str());
        GlShaderGlslSource s;
        s.tokens     = tokens.data();
        s.tokenCount = uint32_t(tokens.size());
        s.constCount = uint32_t(names.size());
        s.names      = namePtrs.data();
        s.registers  = registers.data();
        s.fvf        = fvf;
        return s;
    }
};

// An ES 3 context without a surface on Mesa's surfaceless platform; the
// shader cache is off so that every compilation is a whole one.
struct Context {
    Context() {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (!IGlBindAcquireDisplay())
            std::abort();
        EGLDisplay display  = IGlBindGetDisplay();
        EGLint     attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
        EGLConfig  config;
        EGLint     count = 0;
        EGLint     version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
        if (!eglChooseConfig(display, attribs, &config, 1, &count) || count < 1)
            std::abort();
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
        if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
            std::abort();
    }
    ~Context() {
        EGLDisplay display = IGlBindGetDisplay();
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        IGlBindReleaseDisplay();
    }
    EGLContext context;
};

struct Inputs {
    Inputs() {
        DxConstMap map;
        uint32_t   word = 0x1002C;
        if (!IDxShaderGenerate(&vertex.tokens, &map, DX_KEY_DIFFUSE | 0x9, IDxFvfFromGrFvf(kGrFvf), 1,
                               &word, 20))
            std::abort();
        for (const DxConstPair& pair : map) {
            vertex.names.push_back(IDxShaderBuiltinConstName(pair.id));
            vertex.registers.push_back(pair.reg);
        }
        vertex.fvf = kGrFvf;
        ContentBytes bytes;
        std::string  error;
        Dx9sData     data;
        if (!ContentWriteDx9s(ContentDx9sFixtureText(), &bytes, &error) ||
            !Dx9sParse(bytes.data(), uint32_t(bytes.size()), &data))
            std::abort();
        pixel.tokens    = data.shaders[2].tokens;
        pixel.names     = data.shaders[2].names;
        pixel.registers = data.shaders[2].registers;
    }
    Shader vertex, pixel;
};

Inputs& TheInputs() {
    static Context context;
    static Inputs  inputs;
    return inputs;
}

std::string Translated(Shader& shader) {
    std::string text;
    GLenum      type;
    if (!IGlShaderGlslTranslate(shader.Source(), &text, &type))
        std::abort();
    return text;
}

void CompileLink(const std::string& vertex, const std::string& pixel) {
    uint32_t vs = IGlShaderGlslCompile(GL_VERTEX_SHADER, uint32_t(vertex.size() + 1), vertex.c_str());
    uint32_t fs = IGlShaderGlslCompile(GL_FRAGMENT_SHADER, uint32_t(pixel.size() + 1), pixel.c_str());
    if (!vs || !fs)
        std::abort();
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
        std::abort();
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
}

void BM_GlShaderTranslate(benchmark::State& state) {
    Inputs& in = TheInputs();
    for (auto _ : state) {
        std::string v = Translated(in.vertex), p = Translated(in.pixel);
        benchmark::DoNotOptimize(v.data());
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_GlShaderTranslate);

void BM_GlShaderTranslateCompileLink(benchmark::State& state) {
    Inputs& in = TheInputs();
    for (auto _ : state)
        CompileLink(Translated(in.vertex), Translated(in.pixel));
}
BENCHMARK(BM_GlShaderTranslateCompileLink)->Unit(benchmark::kMillisecond);

// The floor: the same texts compiled and linked alone.
void BM_GlShaderCompileLinkFloor(benchmark::State& state) {
    Inputs&     in = TheInputs();
    std::string v = Translated(in.vertex), p = Translated(in.pixel);
    for (auto _ : state)
        CompileLink(v, p);
}
BENCHMARK(BM_GlShaderCompileLinkFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
