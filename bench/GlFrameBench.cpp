// A frame of the GL ES back end on Mesa's llvmpipe without a display, 1280 x
// 720: 2,000 sub-models (small grid patches, each its own geoset and bone)
// under 3 materials and 8 textures, sent as one draw batch through the back
// end; beside it the floor: a plain GL ES 3 loop over the same scene that
// binds each material's program and each run's texture once and draws each
// item with its own uniforms (its bone and colour) from one vertex buffer.
// Goal: the back end within 1.3 times the floor. Both end with glFinish, so
// the frame includes llvmpipe's rasterisation. Each reports its GL calls a
// frame ("gl_calls"; the back end's counted by wrapping its GL table).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/Gles3/GlDraw.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "GlBenchDevice.h"

#include <GLES3/gl32.h>

namespace {

constexpr uint32_t WIDTH = 1280, HEIGHT = 720;
constexpr uint32_t ITEMS = 2000, MATERIALS = 3, TEXTURES = 8;
// COLUMNS x ROWS must equal ITEMS, here 50 x 40 = 2000, for the patches to fill the view once.
// CELLS of 4 gives a patch 25 vertices and 96 indices.
constexpr uint32_t COLUMNS = 50, ROWS = 40, CELLS = 4;  // patches of 4 x 4 cells
constexpr uint32_t NONE    = 0xFFFFFFFF;
// Has to describe Vertex field for field, since GetVertices hands out the raw array under this
// format.
constexpr uint32_t FVF     = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
constexpr uint32_t TEX_SIZE = 64;

struct Vertex {
    float    x, y, z;
    uint32_t argb;
    float    u, v;
};
// The floor's attribute offsets 12 and 16 and its stride rest on this packed layout: 12 bytes of
// position, 4 of colour, 8 of texture coordinates.
static_assert(sizeof(Vertex) == 24);

// The input both benchmarks share. The service callbacks hand out pointers into these vectors, so
// they must not grow or move once BuildScene has returned. Ids start at 1, so each lookup
// subtracts 1.
struct Scene {
    std::vector<std::vector<Vertex>>   vertices;  // by geoset id - 1
    std::vector<uint16_t>              indices;   // the same for every patch
    std::vector<GrMatrix>              bones;     // by model id - 1
    std::vector<std::vector<uint8_t>>  texels;    // by texture id - 1
    std::vector<std::vector<DdiStage>> passes;    // by material id - 1
    // The draw batch as 32-bit words, built once and sent unchanged each frame. GlDdiProc takes
    // bytes, hence the times 4 in Frame.
    std::vector<uint32_t>              stream;
};

Scene& S() {
    static Scene s;
    return s;
}

DdiStage Stage(uint32_t args, uint32_t op, uint32_t layer, uint32_t source) {
    return {args, op, op, 0, layer, source, NONE, {NONE, NONE}};
}
// Ends a material's list: each pass is one Stage followed by one Blend, so GetPass reports two
// entries.
DdiStage Blend(uint32_t mode) {
    return {0, mode, 24, 0, NONE, NONE, NONE, {NONE, NONE}};
}

// Appends to the scene, so it must run exactly once. A second run would double the patches and the
// stream. Device sees to that with a static.
void BuildScene() {
    // The view spans -1 to 1 on both axes, so a cell of the grid is 2 / 50 = 0.04 wide and 2 / 40
    // = 0.05 high.
    Scene& s = S();
    // A patch of 4 x 4 cells around its origin; each sub-model's bone places it.
    float cw = 2.0f / COLUMNS, ch = 2.0f / ROWS;
    for (uint32_t i = 0; i < ITEMS; ++i) {
        std::vector<Vertex> v;
        for (uint32_t y = 0; y <= CELLS; ++y)
            for (uint32_t x = 0; x <= CELLS; ++x) {
                // The product wraps in 32 bits and its low 24 bits become the colour, the top byte
                // staying opaque. Item 1 gives 0xFF3779B1.
                uint32_t shade = 0xFF000000u | (i * 2654435761u & 0x00FFFFFF);
                // Depths run from 1 to 7, so neighbouring patches differ. Frustum's factor of 0.1
                // brings them to 0.1 to 0.7, inside the clip range.
                v.push_back({cw * float(x) / CELLS, ch * float(y) / CELLS, 1.0f + float(i % 7),
                             shade, float(x) / CELLS, float(y) / CELLS});
            }
        s.vertices.push_back(std::move(v));
        GrMatrix m{};
        m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
        // The translation sits in the fourth column of each row, the form in which the floor
        // uploads the rows as three vec4. Item 51 is in column 1, row 1, and lands at (-0.96,
        // -0.95).
        m.m[0][3] = -1 + cw * float(i % COLUMNS);
        m.m[1][3] = -1 + ch * float(i / COLUMNS);
        s.bones.push_back(m);
    }
    for (uint32_t y = 0; y < CELLS; ++y)
        for (uint32_t x = 0; x < CELLS; ++x) {
            // The corners of a cell in a lattice of 5 vertices a row. The first cell has a = 0, b
            // = 1, c = 5, d = 6 and gives the triangles 0 1 5 and 5 1 6.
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
        // The position is kept as a word index and not a pointer, because a later resize may move
        // the storage. Sizes are rounded up to whole words so that the next record starts aligned.
        size_t at = s.stream.size();
        s.stream.resize(at + (sizeof(rec) + 3) / 4);
        std::memcpy(&s.stream[at], &rec, sizeof(rec));
        return at;
    };
    // The last field, the batch's length, is not known yet and stays 0 until the items are in.
    DdiCmdDrawBatch batch{{sizeof(DdiCmdDrawBatch), DDI_CMD_DRAW_BATCH}, 0xFF000000, 0};
    size_t          head = add(batch);
    uint32_t        item = 0;
    for (uint32_t m = 0; m < MATERIALS; ++m)
        for (uint32_t t = 0; t < TEXTURES; ++t) {
            // The material record is repeated for each of the 24 texture runs, though the material
            // changes only three times. The third material takes its colour from the item, not
            // from the vertices.
            DdiCmdBatchMaterial mat{{sizeof(DdiCmdBatchMaterial), DDI_CMD_BATCH_MATERIAL}, m + 1,
                                    m == 2 ? DDI_MATERIAL_COLOR_FACTOR : 0u};
            add(mat);
            DdiCmdBatchTextures tex{{sizeof(DdiCmdBatchTextures), DDI_CMD_BATCH_TEXTURES}, t + 1, 0};
            add(tex);
            // Cumulative bounds spread the division's remainder and end exactly at ITEMS: the
            // first runs stop at 83, 166 and 250. Floor::Draw uses the same formula, so both sides
            // draw the same items under the same state.
            uint32_t end = ITEMS * (m * TEXTURES + t + 1) / (MATERIALS * TEXTURES);
            for (; item < end; ++item) {
                DdiCmdDrawItem d{};
                d.hdr        = {sizeof(DdiCmdDrawItem), DDI_CMD_BATCH_GEOSET};
                // Model and geometry ids are both the item number plus 1, so no two items share a
                // bone or a vertex array and nothing can be merged by id.
                d.modelId    = item + 1;
                d.geometryId = item + 1;
                d.frustumId  = 1;
                d.flags      = DDI_ITEM_NO_FOG;
                // Must stay the same expression as in Floor::Draw. Item 1 gives 0xFF009E37.
                d.color      = 0xFF000000u | (item * 40503u & 0xFFFFFF);
                d.serial     = m;
                add(d);
            }
        }
    // The length counts from the batch record itself, in bytes. It is patched through the index,
    // since the stream has been reallocated since the record was added.
    uint32_t total = uint32_t((s.stream.size() - head) * 4);
    std::memcpy(&s.stream[head + 3], &total, 4);
}

// ---- The graphics core's services for the scene ----

void GetTextures(uint32_t list, uint32_t* count, const uint32_t** ids) {
    // Static because the caller gets a pointer to it; the next call overwrites it. A list here
    // holds one texture whose id equals the list's own, 1 to 8.
    static uint32_t s_ids[TEXTURES];
    s_ids[0] = list;
    *count   = 1;
    *ids     = s_ids;
}
void GetConstants(uint32_t, uint32_t* count, const float** values) {
    *count  = 0;
    *values = nullptr;
}
// The id is ignored: the patches share one topology, and only their vertices differ.
void GetIndices(uint32_t, uint32_t* count, const uint16_t** indices, uint32_t* vertexCount) {
    *count       = uint32_t(S().indices.size());
    *indices     = S().indices.data();
    *vertexCount = (CELLS + 1) * (CELLS + 1);
}
// Ids must lie in 1 to ITEMS; 0 would index before the first array.
void GetVertices(uint32_t id, uint32_t* count, const void** vertices, uint32_t* fvf) {
    *count    = (CELLS + 1) * (CELLS + 1);
    *vertices = S().vertices[id - 1].data();
    *fvf      = FVF;
}
// Each material has a single pass. The stages are copied and the count written before the pass
// number is tested, so the answer for a further pass is told by the false return alone.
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
// Offers one format, as candidate 0, and refuses the rest with 0 bits. BuildScene's texels are
// laid out for it at four bytes each.
bool TextureGetFormat(uint32_t, uint32_t candidate, uint32_t* format, uint32_t* bits) {
    *format = candidate == 0 ? uint32_t(GR_FORMAT_ABGR_8888) : 27u;
    *bits   = candidate == 0 ? 32 : 0;
    return candidate == 0;
}
void TextureBlt(uint32_t id, void* dst, uint32_t, uint32_t pitch, uint32_t) {
    // Copied row by row because the destination's pitch may be wider than the 256 bytes of a
    // source row.
    for (uint32_t y = 0; y < TEX_SIZE; ++y)
        std::memcpy(static_cast<uint8_t*>(dst) + y * pitch, &S().texels[id - 1][y * TEX_SIZE * 4],
                    TEX_SIZE * 4);
}
// An identity view and a projection that only scales depth by 0.1, with w left at 1. The floor's
// vertex shader has the same 0.1 written in, so a change here must be made there too.
void Frustum(uint32_t, float view[16], float projection[16], float eye[3]) {
    std::memset(view, 0, 64);
    std::memset(projection, 0, 64);
    view[0] = view[5] = view[10] = view[15] = 1;
    projection[0] = projection[5] = projection[15] = 1;
    projection[10]                                 = 0.1f;
    eye[0] = eye[1] = eye[2] = 0;
}
// One matrix a model. Not part of the DdiCallbacks table: Device installs it through
// IGlDrawSetBoneSource.
void Bones(uint32_t model, uint32_t, uint32_t* count, const float** matrices) {
    *count    = 1;
    *matrices = &S().bones[model - 1].m[0][0];
}

// Runs inside GlBenchDevice's constructor, after the device's own services are set and before the
// context is created.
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
    // Matches the ids the stream uses, 1 to TEXTURES, which index the texels less 1.
    cb->DdiTextureIsValid        = [](uint32_t id) { return id >= 1 && id <= TEXTURES; };
    cb->GrTransDdiGetFrustumMatrices = Frustum;
}

// ---- The back end's GL calls of one frame, counted ----

uint32_t g_calls;

// Every GL call of the back end goes through its table: each entry is
// wrapped by one that counts and forwards.
template <class F, F GlApi::*Slot>
struct Counted;
// The slot is a template argument, so each table entry gets its own Call with that entry's exact
// signature, and no lookup is needed at run time.
template <class R, class... A, R (*GlApi::*Slot)(A...)>
struct Counted<R (*)(A...), Slot> {
    static R Call(A... a) {
        ++g_calls;
        // Forwards to the linked table and not to g_gl, whose entry is this very function while
        // counting and would recurse without end.
        return (GlApiLinked().*Slot)(a...);
    }
};

// Stays in force until g_gl is assigned GlApiLinked() again.
void CountCalls() {
#define KV_COUNT_GL(name) g_gl.name = &Counted<decltype(GlApi::name), &GlApi::name>::Call;
    GL_API_GLES(KV_COUNT_GL)
#undef KV_COUNT_GL
}

// ---- The floor: a plain GL ES 3 loop over the same scene ----

const char kFloorVertex[] =
    "#version 300 es\n"
    "layout(location = 0) in vec3 a_position;\n"
    "layout(location = 1) in vec4 a_color;\n"
    "layout(location = 2) in vec2 a_uv;\n"
    "uniform vec4 u_bone[3];\n"
    "uniform vec4 u_color;\n"
    "out vec4 v_color;\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "    vec4 p = vec4(a_position, 1.0);\n"
    "    gl_Position = vec4(dot(u_bone[0], p), dot(u_bone[1], p), dot(u_bone[2], p) * 0.1, 1.0);\n"
    "    v_color = FACTOR ? u_color : a_color.zyxw;\n"
    "    v_uv = a_uv;\n"
    "}\n";
// Shared by the three materials: the choice between vertex colour and item colour is made in the
// vertex shader.
const char kFloorFragment[] =
    "#version 300 es\n"
    "precision mediump float;\n"
    "uniform sampler2D u_texture;\n"
    "in vec4 v_color;\n"
    "in vec2 v_uv;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "    fragColor = texture(u_texture, v_uv) * v_color;\n"
    "}\n";

// Needs the device's context current from construction to destruction, so Device() has to be
// called first.
struct Floor {
    GLuint   programs[MATERIALS] = {}, textures[TEXTURES] = {}, array = 0, buffers[2] = {};
    GLint    bone[MATERIALS] = {}, color[MATERIALS] = {};
    // Kept by hand beside the GL calls in Draw, so a call added there must be added here. A frame
    // comes to 6041: 6000 for the items, 24 texture binds and 17 for the rest.
    uint32_t calls = 0;

    Floor() {
        const Scene& s = S();
        for (uint32_t m = 0; m < MATERIALS; ++m) {
            std::string vertex = kFloorVertex;
            // FACTOR is no GLSL name; the source compiles only once it is replaced by a literal.
            // That makes the colour choice a constant in each program.
            vertex.replace(vertex.find("FACTOR"), 6, m == 2 ? "true" : "false");
            const GLuint p = GlBenchProgram(vertex.c_str(), kFloorFragment);
            programs[m]    = p;
            bone[m]     = glGetUniformLocation(p, "u_bone");
            color[m]    = glGetUniformLocation(p, "u_color");
        }
        glGenTextures(TEXTURES, textures);
        for (uint32_t t = 0; t < TEXTURES; ++t) {
            glBindTexture(GL_TEXTURE_2D, textures[t]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, TEX_SIZE, TEX_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         s.texels[t].data());
            // Only level 0 is given, and GL's default minifying filter wants mipmaps. Without this
            // line the texture would be incomplete and sample as black.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        // The patches lie end to end, 25 vertices each, so item n starts at vertex 25 n. Draw
        // counts on this for its base vertex.
        std::vector<Vertex> all;
        for (const std::vector<Vertex>& v : s.vertices)
            all.insert(all.end(), v.begin(), v.end());
        glGenVertexArrays(1, &array);
        glBindVertexArray(array);
        glGenBuffers(2, buffers);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(all.size() * sizeof(Vertex)), all.data(), GL_STATIC_DRAW);
        // The index buffer's binding is recorded in the vertex array, so it must be made while the
        // array is bound; Draw then binds the array alone.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(s.indices.size() * 2), s.indices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        // A little-endian ARGB word lies in memory as blue, green, red, alpha, which the shader's
        // zyxw swizzle puts right. 0xFF3779B1 is read as B1 79 37 FF.
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
        glBindVertexArray(0);
    }
    ~Floor() {
        glDeleteBuffers(2, buffers);
        glDeleteVertexArrays(1, &array);
        glDeleteTextures(TEXTURES, textures);
        for (GLuint p : programs)
            glDeleteProgram(p);
    }

    // The batch's order: by material, then by texture run, then item by item.
    void Draw() {
        const Scene& s = S();
        calls          = 0;
        // The same colour as the 0xFF102030 that Frame clears to.
        glClearColor(16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 1);
        // Clearing depth obeys the depth mask. The last material of a frame leaves writing on, so
        // the next frame's clear takes effect; a blended material drawn last would break that.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glBindVertexArray(array);
        glActiveTexture(GL_TEXTURE0);
        calls += 6;
        uint32_t item = 0;
        for (uint32_t m = 0; m < MATERIALS; ++m) {
            glUseProgram(programs[m]);
            if (m == 1) {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                // Blended patches are tested against depth but do not write it, so they hide
                // nothing drawn after them.
                glDepthMask(GL_FALSE);
                calls += 3;
            } else {
                glDisable(GL_BLEND);
                glDepthMask(GL_TRUE);
                calls += 2;
            }
            ++calls;
            for (uint32_t t = 0; t < TEXTURES; ++t) {
                glBindTexture(GL_TEXTURE_2D, textures[t]);
                ++calls;
                const uint32_t end = ITEMS * (m * TEXTURES + t + 1) / (MATERIALS * TEXTURES);
                for (; item < end; ++item) {
                    const uint32_t argb = 0xFF000000u | (item * 40503u & 0xFFFFFF);
                    // Unpacks ARGB into the RGBA order of the uniform. Alpha is a plain 1 because
                    // the top byte is fixed at 0xFF.
                    const float    c[4] = {(argb >> 16 & 0xFF) / 255.0f, (argb >> 8 & 0xFF) / 255.0f,
                                           (argb & 0xFF) / 255.0f, 1};
                    glUniform4fv(bone[m], 3, &s.bones[item].m[0][0]);
                    // Set for the first two materials as well, whose shader never reads it. If the
                    // compiler dropped the uniform, its location is -1 and GL ignores the call,
                    // which still counts.
                    glUniform4fv(color[m], 1, c);
                    // The base vertex selects the item's patch, so one index list serves them all:
                    // item 3 adds 75 to each index.
                    glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(s.indices.size()), GL_UNSIGNED_SHORT, nullptr,
                                             GLint(item * (CELLS + 1) * (CELLS + 1)));
                    calls += 3;
                }
            }
        }
        glBindVertexArray(0);
        ++calls;
    }
};

// Sends the clear and then the prepared batch, and does not wait for the drawing. The callers end
// the frame with glFinish.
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
    // The scene must exist before the device, whose services read it. Function statics are
    // initialised in the order reached, so this one comes first and only once.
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
    // One frame with its GL calls counted.
    g_calls = 0;
    // Wrapped after the first frame, so that making buffers, textures and programs is not counted,
    // and unwrapped before the loop, so that the timed frames do not pay for the counting.
    CountCalls();
    Frame(c);
    g_gl = GlApiLinked();
    glFinish();
    for (auto _ : state) {
        Frame(c);
        glFinish();
    }
    state.counters["items"]    = ITEMS;
    state.counters["gl_calls"] = g_calls;
}
BENCHMARK(BM_GlFrameBackEnd)->Unit(benchmark::kMillisecond);

void BM_GlFrameFloor(benchmark::State& state) {
    Device();  // the same context, surface and size
    Floor floor;
    // An untimed first frame, as for the back end, so one-time work in the driver stays out of the
    // loop.
    floor.Draw();
    glFinish();
    for (auto _ : state) {
        floor.Draw();
        glFinish();
    }
    state.counters["items"]    = ITEMS;
    // Draw restarts its count each time, so this is the figure for one frame and not the sum over
    // the iterations.
    state.counters["gl_calls"] = floor.calls;
}
BENCHMARK(BM_GlFrameFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
