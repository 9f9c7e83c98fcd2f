// Shaders of the GL ES back end on Mesa's llvmpipe without a display.
//
// Translation: a generated vertex program and the model 2 pixel fixture
// translated, compiled and linked, beside compiling and linking the same
// finished texts (the floor); the translation alone should stay under a
// tenth of the floor.
//
// Generation: a vertex program generated and translated and a stage fragment
// shader written, then compiled and linked, beside the same texts compiled
// and linked alone (goal: generation and translation under 10% of it).
//
// States: the render-state blocks of one material drawn again and again and
// of two drawn in turn, applied through the state cache, beside sending
// every state of each block to GL; GL calls per block are counted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/Dx9/Dx9Api.h"
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "Engine/Gr/Gles3/GlShaderGen.h"
#include "Engine/Gr/GrFvf.h"
#include "GlBenchDevice.h"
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

// A lit, textured, fogged program of two sets, and a two-stage pass.
constexpr uint32_t kKey = 0x80 | 0x100 | (2 << 3) | 1;
constexpr uint32_t kFvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2);
const uint32_t     kTexGen[2] = {0, 1};
const uint32_t     kStages[]  = {0x7E, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                                 D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
                                 0x7E, D3DTOP_BLENDCURRENTALPHA, D3DTA_TEXTURE, D3DTA_CURRENT,
                                 D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT, 0};

bool VertexText(std::string* text) {
    Shader     vertex;
    DxConstMap map;
    if (!IGlShaderGenVertexBuild(&vertex.tokens, &map, kKey, kFvf, 2, kTexGen, 67))
        return false;
    for (const DxConstPair& pair : map) {
        vertex.names.push_back(IDxShaderBuiltinConstName(pair.id));
        vertex.registers.push_back(pair.reg);
    }
    vertex.fvf = kFvf;
    GLenum type;
    return IGlShaderGlslTranslate(vertex.Source(), text, &type);
}

std::string StageText() {
    return IGlShaderGenTssText(0, 0, 1, 0, uint32_t(std::size(kStages)), kStages);
}

void BM_GlShaderGenerateTranslate(benchmark::State& state) {
    TheInputs();
    std::string vertex;
    for (auto _ : state) {
        if (!VertexText(&vertex)) {
            state.SkipWithError("the vertex program does not translate");
            break;
        }
        std::string fragment = StageText();
        benchmark::DoNotOptimize(fragment.data());
    }
}
BENCHMARK(BM_GlShaderGenerateTranslate)->Unit(benchmark::kMicrosecond);

void BM_GlShaderGenerateCompileLink(benchmark::State& state) {
    TheInputs();
    std::string vertex;
    for (auto _ : state) {
        if (!VertexText(&vertex)) {
            state.SkipWithError("the vertex program does not translate");
            break;
        }
        CompileLink(vertex, StageText());
    }
}
BENCHMARK(BM_GlShaderGenerateCompileLink)->Unit(benchmark::kMillisecond);

// The floor: the same texts, compiled and linked.
void BM_GlShaderGenerateFloor(benchmark::State& state) {
    TheInputs();
    std::string vertex;
    if (!VertexText(&vertex)) {
        state.SkipWithError("the vertex program does not translate");
        return;
    }
    std::string fragment = StageText();
    for (auto _ : state)
        CompileLink(vertex, fragment);
}
BENCHMARK(BM_GlShaderGenerateFloor)->Unit(benchmark::kMillisecond);

// ---- States ----------------------------------------------------------------------------

uint64_t s_calls;

#define COUNTED(name, ret, params, args)            \
    ret Counted_##name params {                     \
        ++s_calls;                                  \
        return GlApiLinked().name args;             \
    }
COUNTED(glEnable, void, (GLenum c), (c))
COUNTED(glDisable, void, (GLenum c), (c))
COUNTED(glCullFace, void, (GLenum m), (m))
COUNTED(glBlendFunc, void, (GLenum s, GLenum d), (s, d))
COUNTED(glStencilOp, void, (GLenum a, GLenum b, GLenum c), (a, b, c))
COUNTED(glStencilFunc, void, (GLenum f, GLint r, GLuint m), (f, r, m))
COUNTED(glBufferData, void, (GLenum t, GLsizeiptr s, const void* d, GLenum u), (t, s, d, u))
COUNTED(glBindBuffer, void, (GLenum t, GLuint b), (t, b))
#undef COUNTED

struct Counting {
    Counting() {
        g_gl.glEnable      = Counted_glEnable;
        g_gl.glDisable     = Counted_glDisable;
        g_gl.glCullFace    = Counted_glCullFace;
        g_gl.glBlendFunc   = Counted_glBlendFunc;
        g_gl.glStencilOp   = Counted_glStencilOp;
        g_gl.glStencilFunc = Counted_glStencilFunc;
        g_gl.glBufferData  = Counted_glBufferData;
        g_gl.glBindBuffer  = Counted_glBindBuffer;
        s_calls            = 0;
    }
    ~Counting() { g_gl = GlApiLinked(); }
};

// Two materials' passes: an alpha-tested, blended one without culling and an
// opaque one with stencil counting; both keep the default fill and stencil function.
const uint32_t kBlended[] = {1u << D3DRS_ALPHATESTENABLE | 1u << D3DRS_SRCBLEND |
                                 1u << D3DRS_DESTBLEND | 1u << D3DRS_CULLMODE |
                                 1u << D3DRS_ALPHAREF | 1u << D3DRS_ALPHAFUNC |
                                 1u << D3DRS_ALPHABLENDENABLE,
                             1u << (D3DRS_STENCILPASS - 32),
                             1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DCULL_NONE, 0x80,
                             D3DCMP_GREATEREQUAL, 1, D3DSTENCILOP_REPLACE};
const uint32_t kOpaque[]  = {0, 1u << (D3DRS_STENCILPASS - 32), D3DSTENCILOP_INCRSAT};

// The device's own context, current for the state benchmarks.
GlContext* DeviceContext() {
    static GlBenchDevice device(64, 64);
    GlContext*           c = device.Context();
    g_gl.eglMakeCurrent(IGlBindGetDisplay(), c->devSurface, c->devSurface, c->devContext);
    return c;
}

void BM_GlShaderStateBlocksCached(benchmark::State& state) {
    GlContext* c = DeviceContext();
    Counting   counting;
    // Argument 1: one material drawn again and again; 2: two in turn.
    bool turn = state.range(0) == 2;
    for (auto _ : state) {
        IGlShaderApplyRenderStates(c, uint32_t(std::size(kBlended)), kBlended);
        if (turn)
            IGlShaderApplyRenderStates(c, uint32_t(std::size(kOpaque)), kOpaque);
        else
            IGlShaderApplyRenderStates(c, uint32_t(std::size(kBlended)), kBlended);
    }
    state.counters["calls/block"] = double(s_calls) / double(2 * state.iterations());
}
BENCHMARK(BM_GlShaderStateBlocksCached)->Arg(1)->Arg(2);

// Every state of a block sent as it stands: the GL states and the uniform block.
void SendAll(GlContext* c, bool blended, uint32_t stencilPass) {
    if (blended)
        g_gl.glEnable(GL_BLEND);
    else
        g_gl.glDisable(GL_BLEND);
    g_gl.glBlendFunc(blended ? GL_SRC_ALPHA : GL_ONE, blended ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO);
    if (blended) {
        g_gl.glDisable(GL_CULL_FACE);
    } else {
        g_gl.glEnable(GL_CULL_FACE);
        g_gl.glCullFace(GL_FRONT);
    }
    g_gl.glStencilOp(GL_KEEP, GL_KEEP, stencilPass);
    g_gl.glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFF);
    c->fragmentState.discardSettings[0] = blended ? 1.0f : 0.0f;
    g_gl.glBindBuffer(GL_UNIFORM_BUFFER, c->uniformBuffer);
    g_gl.glBufferData(GL_UNIFORM_BUFFER, sizeof(c->fragmentState), &c->fragmentState,
                      GL_DYNAMIC_DRAW);
}

void BM_GlShaderStateBlocksSendAll(benchmark::State& state) {
    GlContext* c = DeviceContext();
    Counting   counting;
    bool       turn = state.range(0) == 2;
    for (auto _ : state) {
        SendAll(c, true, GL_REPLACE);
        if (turn)
            SendAll(c, false, GL_INCR);
        else
            SendAll(c, true, GL_REPLACE);
    }
    state.counters["calls/block"] = double(s_calls) / double(2 * state.iterations());
}
BENCHMARK(BM_GlShaderStateBlocksSendAll)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
