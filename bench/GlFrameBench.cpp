// A frame of the GL ES back end on Mesa's llvmpipe without a display, 1280 x
// 720: 2,000 sub-models (small grid patches, each its own geoset and bone)
// under 3 materials and 8 textures, sent as one draw batch through the back
// end; beside the floor, the same GL calls the back end made for that frame
// (the same buffers, programs, textures and uniform values) replayed as a
// plain list, with no item list, caches or state rules in between. Goal: the
// back end within 1.3 times the floor. Both end with glFinish, so the frame
// includes llvmpipe's rasterisation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/Gles3/GlDraw.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "GlBenchDevice.h"

namespace {

constexpr uint32_t WIDTH = 1280, HEIGHT = 720;
constexpr uint32_t ITEMS = 2000, MATERIALS = 3, TEXTURES = 8;
constexpr uint32_t COLUMNS = 50, ROWS = 40, CELLS = 4;  // patches of 4 x 4 cells
constexpr uint32_t NONE    = 0xFFFFFFFF;
constexpr uint32_t FVF     = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
constexpr uint32_t TEX_SIZE = 64;

struct Vertex {
    float    x, y, z;
    uint32_t argb;
    float    u, v;
};
static_assert(sizeof(Vertex) == 24);

struct Scene {
    std::vector<std::vector<Vertex>>   vertices;  // by geoset id - 1
    std::vector<uint16_t>              indices;   // the same for every patch
    std::vector<GrMatrix>              bones;     // by model id - 1
    std::vector<std::vector<uint8_t>>  texels;    // by texture id - 1
    std::vector<std::vector<DdiStage>> passes;    // by material id - 1
    std::vector<uint32_t>              stream;
};

Scene& S() {
    static Scene s;
    return s;
}

DdiStage Stage(uint32_t args, uint32_t op, uint32_t layer, uint32_t source) {
    return {args, op, op, 0, layer, source, NONE, {NONE, NONE}};
}
DdiStage Blend(uint32_t mode) {
    return {0, mode, 24, 0, NONE, NONE, NONE, {NONE, NONE}};
}

void BuildScene() {
    Scene& s = S();
    // A patch of 4 x 4 cells around its origin; each sub-model's bone places it.
    float cw = 2.0f / COLUMNS, ch = 2.0f / ROWS;
    for (uint32_t i = 0; i < ITEMS; ++i) {
        std::vector<Vertex> v;
        for (uint32_t y = 0; y <= CELLS; ++y)
            for (uint32_t x = 0; x <= CELLS; ++x) {
                uint32_t shade = 0xFF000000u | (i * 2654435761u & 0x00FFFFFF);
                v.push_back({cw * float(x) / CELLS, ch * float(y) / CELLS, 1.0f + float(i % 7),
                             shade, float(x) / CELLS, float(y) / CELLS});
            }
        s.vertices.push_back(std::move(v));
        GrMatrix m{};
        m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
        m.m[0][3] = -1 + cw * float(i % COLUMNS);
        m.m[1][3] = -1 + ch * float(i / COLUMNS);
        s.bones.push_back(m);
    }
    for (uint32_t y = 0; y < CELLS; ++y)
        for (uint32_t x = 0; x < CELLS; ++x) {
            uint16_t a = uint16_t(y * (CELLS + 1) + x), b = uint16_t(a + 1);
            uint16_t c = uint16_t(a + CELLS + 1), d = uint16_t(c + 1);
            s.indices.insert(s.indices.end(), {a, b, c, c, b, d});
        }
    for (uint32_t t = 0; t < TEXTURES; ++t) {
        std::vector<uint8_t> texels(TEX_SIZE * TEX_SIZE * 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = uint8_t(i * 7 + t * 31);
        s.texels.push_back(std::move(texels));
    }
    // Texture x colour opaque, the same blended, texture x texture factor.
    s.passes = {{Stage(0x33, 13, 0, 0), Blend(0)},
                {Stage(0x33, 13, 0, 0), Blend(7)},
                {Stage(0x103, 13, 0, 0), Blend(0)}};

    // One batch as the graphics core sorts it: by material, then texture list.
    auto add = [&s](const auto& rec) {
        size_t at = s.stream.size();
        s.stream.resize(at + (sizeof(rec) + 3) / 4);
        std::memcpy(&s.stream[at], &rec, sizeof(rec));
        return at;
    };
    DdiCmdDrawBatch batch{{sizeof(DdiCmdDrawBatch), DDI_CMD_DRAW_BATCH}, 0xFF000000, 0};
    size_t          head = add(batch);
    uint32_t        item = 0;
    for (uint32_t m = 0; m < MATERIALS; ++m)
        for (uint32_t t = 0; t < TEXTURES; ++t) {
            DdiCmdBatchMaterial mat{{sizeof(DdiCmdBatchMaterial), DDI_CMD_BATCH_MATERIAL}, m + 1,
                                    m == 2 ? DDI_MATERIAL_COLOR_FACTOR : 0u};
            add(mat);
            DdiCmdBatchTextures tex{{sizeof(DdiCmdBatchTextures), DDI_CMD_BATCH_TEXTURES}, t + 1, 0};
            add(tex);
            uint32_t end = ITEMS * (m * TEXTURES + t + 1) / (MATERIALS * TEXTURES);
            for (; item < end; ++item) {
                DdiCmdDrawItem d{};
                d.hdr        = {sizeof(DdiCmdDrawItem), DDI_CMD_BATCH_GEOSET};
                d.modelId    = item + 1;
                d.geometryId = item + 1;
                d.frustumId  = 1;
                d.flags      = DDI_ITEM_NO_FOG;
                d.color      = 0xFF000000u | (item * 40503u & 0xFFFFFF);
                d.serial     = m;
                add(d);
            }
        }
    uint32_t total = uint32_t((s.stream.size() - head) * 4);
    std::memcpy(&s.stream[head + 3], &total, 4);
}

// ---- The graphics core's services for the scene ----

void GetTextures(uint32_t list, uint32_t* count, const uint32_t** ids) {
    static uint32_t s_ids[TEXTURES];
    s_ids[0] = list;
    *count   = 1;
    *ids     = s_ids;
}
void GetConstants(uint32_t, uint32_t* count, const float** values) {
    *count  = 0;
    *values = nullptr;
}
void GetIndices(uint32_t, uint32_t* count, const uint16_t** indices, uint32_t* vertexCount) {
    *count       = uint32_t(S().indices.size());
    *indices     = S().indices.data();
    *vertexCount = (CELLS + 1) * (CELLS + 1);
}
void GetVertices(uint32_t id, uint32_t* count, const void** vertices, uint32_t* fvf) {
    *count    = (CELLS + 1) * (CELLS + 1);
    *vertices = S().vertices[id - 1].data();
    *fvf      = FVF;
}
bool GetPass(uint32_t material, uint32_t pass, uint32_t* counts, DdiStage* stages,
             uint32_t* flags, uint32_t* layerMask, uint32_t* isLast) {
    const std::vector<DdiStage>& p = S().passes[material - 1];
    std::memcpy(stages, p.data(), p.size() * sizeof(DdiStage));
    counts[pass] = uint32_t(p.size());
    *flags       = 0;
    *layerMask   = 0;
    *isLast      = 1;
    return pass == 0;
}
void TextureGetInfo(uint32_t, uint32_t dims[2], uint32_t* levels, uint32_t* flags) {
    dims[0] = dims[1] = TEX_SIZE;
    *levels           = 1;
    *flags            = 0;
}
bool TextureGetFormat(uint32_t, uint32_t candidate, uint32_t* format, uint32_t* bits) {
    *format = candidate == 0 ? uint32_t(GR_FORMAT_ABGR_8888) : 27u;
    *bits   = candidate == 0 ? 32 : 0;
    return candidate == 0;
}
void TextureBlt(uint32_t id, void* dst, uint32_t, uint32_t pitch, uint32_t) {
    for (uint32_t y = 0; y < TEX_SIZE; ++y)
        std::memcpy(static_cast<uint8_t*>(dst) + y * pitch, &S().texels[id - 1][y * TEX_SIZE * 4],
                    TEX_SIZE * 4);
}
void Frustum(uint32_t, float view[16], float projection[16], float eye[3]) {
    std::memset(view, 0, 64);
    std::memset(projection, 0, 64);
    view[0] = view[5] = view[10] = view[15] = 1;
    projection[0] = projection[5] = projection[15] = 1;
    projection[10]                                 = 0.1f;
    eye[0] = eye[1] = eye[2] = 0;
}
void Bones(uint32_t model, uint32_t, uint32_t* count, const float** matrices) {
    *count    = 1;
    *matrices = &S().bones[model - 1].m[0][0];
}

void Fill(DdiCallbacks* cb) {
    cb->GrMaterialDdiGetTextures = GetTextures;
    cb->GrDeviceGetConstants     = GetConstants;
    cb->GrDeviceNoteReset        = [](uint32_t) {};
    cb->GrFvfComputeDepths       = GrFvfComputeDepths;
    cb->GrFvfConvertVertices     = GrFvfConvertVertices;
    cb->GrGeosetDdiGetIndices    = GetIndices;
    cb->GrGeosetDdiGetVertices   = GetVertices;
    cb->GrIdMarkCreated          = [](uint32_t, uint32_t, uint32_t) {};
    cb->GrPerfAddCounter         = [](uint32_t, uint32_t) {};
    cb->GrMaterialDdiGetPass     = GetPass;
    cb->GrMatConstRegister       = GrMatConstRegister;
    cb->DdiMatConstGetName       = DdiMatConstGetName;
    cb->GrMaterialDdiIsBinary    = [](uint32_t) -> uint32_t { return 0; };
    cb->DdiTextureUploaded       = [](uint32_t) {};
    cb->DdiTextureBlt            = TextureBlt;
    cb->DdiTextureGetInfo        = TextureGetInfo;
    cb->DdiTextureGetFormat      = TextureGetFormat;
    cb->DdiTextureGetType        = [](uint32_t) -> uint32_t { return DDI_TEXTURE_2D; };
    cb->DdiTextureIsValid        = [](uint32_t id) { return id >= 1 && id <= TEXTURES; };
    cb->GrTransDdiGetFrustumMatrices = Frustum;
}

// ---- The floor: the back end's GL calls of one frame, written down and replayed ----

std::vector<std::function<void()>>* g_record;

template <class F>
void Note(F&& call) {
    call();
    g_record->push_back(std::forward<F>(call));
}

void Wrap() {
    const GlApi& gl = GlApiLinked();
    g_gl.glUseProgram      = [](GLuint p) { Note([=] { GlApiLinked().glUseProgram(p); }); };
    g_gl.glBindVertexArray = [](GLuint a) { Note([=] { GlApiLinked().glBindVertexArray(a); }); };
    g_gl.glBindBuffer = [](GLenum t, GLuint b) { Note([=] { GlApiLinked().glBindBuffer(t, b); }); };
    g_gl.glActiveTexture = [](GLenum u) { Note([=] { GlApiLinked().glActiveTexture(u); }); };
    g_gl.glBindTexture   = [](GLenum t, GLuint n) { Note([=] { GlApiLinked().glBindTexture(t, n); }); };
    g_gl.glEnable        = [](GLenum c) { Note([=] { GlApiLinked().glEnable(c); }); };
    g_gl.glDisable       = [](GLenum c) { Note([=] { GlApiLinked().glDisable(c); }); };
    g_gl.glBlendFunc = [](GLenum a, GLenum b) { Note([=] { GlApiLinked().glBlendFunc(a, b); }); };
    g_gl.glDepthFunc = [](GLenum f) { Note([=] { GlApiLinked().glDepthFunc(f); }); };
    g_gl.glDepthMask = [](GLboolean m) { Note([=] { GlApiLinked().glDepthMask(m); }); };
    g_gl.glColorMask = [](GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
        Note([=] { GlApiLinked().glColorMask(r, g, b, a); });
    };
    g_gl.glCullFace = [](GLenum m) { Note([=] { GlApiLinked().glCullFace(m); }); };
    g_gl.glUniform4fv = [](GLint l, GLsizei n, const GLfloat* v) {
        std::vector<float> copy(v, v + 4 * n);
        Note([=] { GlApiLinked().glUniform4fv(l, n, copy.data()); });
    };
    g_gl.glBufferData = [](GLenum t, GLsizeiptr n, const void* d, GLenum u) {
        std::vector<uint8_t> copy;
        if (d)
            copy.assign(static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + n);
        Note([=] { GlApiLinked().glBufferData(t, n, copy.empty() ? nullptr : copy.data(), u); });
    };
    g_gl.glVertexAttribPointer = [](GLuint i, GLint n, GLenum t, GLboolean m, GLsizei s,
                                    const void* p) {
        Note([=] { GlApiLinked().glVertexAttribPointer(i, n, t, m, s, p); });
    };
    g_gl.glSamplerParameteri = [](GLuint s, GLenum n, GLint v) {
        Note([=] { GlApiLinked().glSamplerParameteri(s, n, v); });
    };
    g_gl.glDrawElements = [](GLenum m, GLsizei n, GLenum t, const void* o) {
        Note([=] { GlApiLinked().glDrawElements(m, n, t, o); });
    };
    (void)gl;
}

void Frame(GlContext* c) {
    DdiCmdClear clear{{sizeof(DdiCmdClear), DDI_CMD_CLEAR}, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH,
                      0xFF102030};
    GlDdiProc(0, sizeof(clear), &clear);
    const std::vector<uint32_t>& stream = S().stream;
    if (GlDdiProc(0, uint32_t(stream.size() * 4), stream.data()) != DDI_OK)
        std::abort();
    (void)c;
}

GlBenchDevice& Device() {
    static bool once = (BuildScene(), true);
    (void)once;
    static GlBenchDevice device(WIDTH, HEIGHT, Fill);
    IGlDrawSetBoneSource(Bones);
    return device;
}

void BM_GlFrameBackEnd(benchmark::State& state) {
    GlContext* c = Device().Context();
    Frame(c);  // buffers, textures and programs made
    glFinish();
    for (auto _ : state) {
        Frame(c);
        glFinish();
    }
    state.counters["items"] = ITEMS;
}
BENCHMARK(BM_GlFrameBackEnd)->Unit(benchmark::kMillisecond);

void BM_GlFrameFloor(benchmark::State& state) {
    GlContext* c = Device().Context();
    Frame(c);
    glFinish();
    std::vector<std::function<void()>> calls;
    g_record = &calls;
    Wrap();
    Frame(c);
    g_gl = GlApiLinked();
    glFinish();
    for (auto _ : state) {
        glClearColor(16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (const auto& call : calls)
            call();
        glFinish();
    }
    state.counters["calls"] = double(calls.size());
}
BENCHMARK(BM_GlFrameFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
