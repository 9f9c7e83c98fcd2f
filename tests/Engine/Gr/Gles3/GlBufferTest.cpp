// Buffers of the GL ES back end on a headless llvmpipe device: the pool and
// own-size allocator, frame ends (release, idle buffers, compaction of static
// pool buffers), geoset and dynaset items from the fake graphics core drawn
// with a plain program and read back, and the triangle depth sort against
// std::sort with the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Gr/GrBackEnd.h"
#include "Engine/Gr/Gles3/GlBuffer.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/GrFvf.h"
#include "support/GlRig.h"
#include "support/LogCapture.h"

namespace {

constexpr uint32_t SIZE = 16;

const char kVertex[] =
    "#version 300 es\nlayout(location = 0) in vec3 position;\n"
    "void main() {\n    gl_Position = vec4(position, 1.0);\n}\n";
const char kFragment[] =
    "#version 300 es\nprecision highp float;\nout vec4 fragColor;\n"
    "void main() {\n    fragColor = vec4(1.0, 0.0, 0.0, 1.0);\n}\n";

class GlBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Start());
        c = gl.Context();
        Model(1);
    }
    void TearDown() override {
        if (m_program)
            glDeleteProgram(m_program);
    }
    GlBufferAllocator* Allocator() {
        // Buffer creation needs a vertex array object bound, as a draw item has.
        if (!c->bufferAllocator) {
            DdiCmdDrawItem item = Item(DDI_CMD_BATCH_DYNASET, 0);
            gl.fake.dynasets[0].geometry.vertexCount = 0;
            GlBufferPrepared out;
            IGlBufferPrepareDynaset(c, &item, &out);
        }
        return c->bufferAllocator;
    }
    static DdiCmdDrawItem Item(uint32_t type, uint32_t id, uint32_t flags = 0) {
        DdiCmdDrawItem item{};
        item.hdr.type   = type;
        item.hdr.bytes  = sizeof(item);
        item.geometryId = id;
        item.modelId    = 1;
        item.frustumId  = 1;
        item.flags      = flags;
        return item;
    }
    // A geoset whose vertices carry the group words given (or none).
    GrDdiFakeGeoset& Geoset(uint32_t id, const std::vector<float>& xyz,
                            const std::vector<uint16_t>& indices,
                            const std::vector<uint32_t>& groups = {}) {
        GrDdiFakeGeoset& g = gl.fake.geosets[id];
        g.fvf              = GR_FVF_POSITION | (groups.empty() ? 0 : GR_FVF_GROUP);
        g.vertexCount      = uint32_t(xyz.size() / 3);
        g.vertices.clear();
        for (uint32_t v = 0; v < g.vertexCount; ++v) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&xyz[3 * v]);
            g.vertices.insert(g.vertices.end(), p, p + 12);
            if (!groups.empty()) {
                const uint8_t* w = reinterpret_cast<const uint8_t*>(&groups[v]);
                g.vertices.insert(g.vertices.end(), w, w + 4);
            }
        }
        g.indices = indices;
        return g;
    }
    void Model(uint32_t bones) {
        GrDdiFakeModel& m = gl.fake.models[1];
        m.palette.resize(bones);
        for (GrMatrix& b : m.palette)
            GrMatrixIdentity(&b);
        GrDdiFakeFrustum& f = gl.fake.frustums[1];
        f.depthPlanes.assign(4 * (bones ? bones : 1), 0.0f);
        for (uint32_t i = 0; i < (bones ? bones : 1); ++i)
            f.depthPlanes[4 * i + 2] = 1.0f;  // depth = z
    }
    // Prepares, binds and draws the item in red on black; the red pixels.
    uint32_t Draw(const DdiCmdDrawItem& item, GlBufferPrepared* out) {
        if (!m_program) {
            GLuint v   = IGlShaderGlslCompile(GL_VERTEX_SHADER, sizeof(kVertex), kVertex);
            GLuint f   = IGlShaderGlslCompile(GL_FRAGMENT_SHADER, sizeof(kFragment), kFragment);
            m_program  = IGlShaderLinkProgram(v, f);
            EXPECT_NE(m_program, 0u);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_CULL_FACE);
        }
        if (item.hdr.type == DDI_CMD_BATCH_GEOSET)
            IGlBufferPrepareGeoset(c, 0, &item, out);
        else
            IGlBufferPrepareDynaset(c, &item, out);
        gl.Clear(0xFF000000);
        if (!out->vertex)
            return 0;
        IGlBufferBindForDraw(c, &item, out->vertex, out->index);
        glUseProgram(m_program);
        if (out->index) {
            uint32_t first, count;
            IGlBufferGetRange(out->index, &first, &count);
            glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(uintptr_t(first) * 2));
        } else {
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(out->vertexCount));
        }
        uint32_t red = 0;
        for (uint32_t p : gl.Read(SIZE, SIZE))
            red += p == 0xFFFF0000;
        return red;
    }

    GlRig      gl{SIZE, SIZE};
    GlContext* c         = nullptr;
    GLuint     m_program = 0;
};

// The left half of the target as two triangles.
const std::vector<float>    kLeftHalf = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
const std::vector<uint16_t> kQuad     = {0, 1, 2, 0, 2, 3};

TEST_F(GlBufferTest, RequestsSharePoolBuffersBelowTwoThirdsAndAlignToTheirStride) {
    GlBufferAllocator* a = Allocator();
    struct Case {
        uint32_t bytes;
        uint32_t bufferSize;
    } cases[] = {{174761, GR_BUFFER_POOL_SIZE}, {174762, 174762}};
    for (const Case& k : cases) {
        GlBufferAlloc* alloc = IGlBufferAlloc(a, c, true, 1, k.bytes, false);
        ASSERT_NE(alloc, nullptr);
        ASSERT_NE(alloc->buffer, nullptr);
        EXPECT_EQ(alloc->buffer->size, k.bufferSize) << k.bytes;
        EXPECT_EQ(alloc->offset, 0u);
    }
    // 100 bytes used; a 24-byte stride starts at 120 and takes the gap.
    GlBufferAlloc* first = IGlBufferAlloc(a, c, false, 1, 100, false);
    GlBufferAlloc* next  = IGlBufferAlloc(a, c, false, 24, 10, false);
    ASSERT_EQ(first->buffer, next->buffer);
    EXPECT_EQ(next->offset, 120u);
    EXPECT_EQ(next->span, 260u);
    EXPECT_EQ(next->buffer->fill, 360u);
    uint32_t start, count;
    IGlBufferGetRange(next, &start, &count);
    EXPECT_EQ(start, 5u);
    EXPECT_EQ(count, 10u);
    // Dynamic requests never share a static buffer.
    GlBufferAlloc* dynamic = IGlBufferAlloc(a, c, false, 2, 10, true);
    EXPECT_NE(dynamic->buffer, first->buffer);
    // Sizes are counted in 64 bits: 65536 x 65536 does not wrap to nothing.
    LogCapture log;
    EXPECT_EQ(IGlBufferAlloc(a, c, true, 0x10000, 0x10000, false), nullptr);
    EXPECT_TRUE(log.Has(u"too large"));
}

TEST_F(GlBufferTest, FrameEndsFreeReleasedAllocationsAndIdleBuffers) {
    GlBufferAllocator* a = Allocator();
    // An own-size buffer goes with its allocation.
    GlBufferAlloc* own = IGlBufferAlloc(a, c, true, 4, 50000, false);
    GLuint         name = own->buffer->name;
    IGlBufferRelease(a, own);
    EXPECT_EQ(own->guardValue, GR_BUFFER_GUARD_VALUE);  // valid until the frame ends
    IGlBufferEndFrame(c);
    EXPECT_FALSE(glIsBuffer(name));

    // Drawn from in one frame, then idle for 600 or 601 frames.
    for (uint32_t idle : {600u, 601u}) {
        GlBufferAlloc* alloc = IGlBufferAlloc(a, c, true, 4, 1000, false);
        IGlBufferTouch(a, alloc);
        for (uint32_t f = 0; f <= idle; ++f)
            IGlBufferEndFrame(c);
        EXPECT_EQ(alloc->buffer != nullptr, idle == 600) << idle;
        if (alloc->buffer)
            IGlBufferRelease(a, alloc);
        IGlBufferEndFrame(c);
    }
}

TEST_F(GlBufferTest, StaticPoolBuffersAreEmptiedPastThreeQuartersFilledWithUnderAQuarterLive) {
    GlBufferAllocator* a = Allocator();
    struct Case {
        uint32_t blocks, kept;  // of 50,000 bytes each
        bool     emptied;
    } cases[] = {
        {4, 1, true},    // 200,000 used, 50,000 live
        {4, 2, false},   // 100,000 live
        {3, 0, false},   // 150,000 used: not three quarters
    };
    for (const Case& k : cases) {
        std::vector<GlBufferAlloc*> allocs;
        for (uint32_t i = 0; i < k.blocks; ++i)
            allocs.push_back(IGlBufferAlloc(a, c, true, 8, 6250, false));
        GlBufferBlock* buffer = allocs[0]->buffer;
        for (uint32_t i = k.kept; i < k.blocks; ++i)
            IGlBufferRelease(a, allocs[i]);
        IGlBufferTouch(a, allocs[0]);
        IGlBufferEndFrame(c);
        if (k.emptied) {
            EXPECT_EQ(allocs[0]->buffer, nullptr);
            EXPECT_EQ(buffer->fill, 0u);
            EXPECT_EQ(buffer->memory, nullptr);
        } else {
            if (k.kept) {
                EXPECT_EQ(allocs[0]->buffer, buffer);
            }
            EXPECT_EQ(buffer->fill, 50000u * k.blocks);
        }
        for (uint32_t i = 0; i < k.kept; ++i)
            IGlBufferRelease(a, allocs[i]);
        // Every buffer goes, so that the next case starts a fresh one.
        IGlBufferDestroyAll(c);
        a = Allocator();
    }
}

TEST_F(GlBufferTest, GeosetIsCachedAndUploadsAgainAfterItsBufferWasEmptied) {
    Geoset(3, kLeftHalf, kQuad);
    DdiCmdDrawItem   item = Item(DDI_CMD_BATCH_GEOSET, 3);
    GlBufferPrepared out;
    EXPECT_EQ(Draw(item, &out), SIZE * SIZE / 2);
    GlBufferAlloc*       vertex = out.vertex;
    GlVertexArrayRecord& r      = c->geosetArrays[3];
    EXPECT_EQ(r.cachedVertex, vertex);
    EXPECT_EQ(r.cachedIndex, out.index);
    EXPECT_EQ(gl.fake.counters[GR_COUNTER_VERTICES_HARDWARE_TRANSFORM], 4u);
    ASSERT_EQ(gl.fake.created.size(), 1u);
    EXPECT_EQ(gl.fake.created[0][1], uint32_t(DDI_ID_GEOSET));

    // A second draw reuses both.
    EXPECT_EQ(Draw(item, &out), SIZE * SIZE / 2);
    EXPECT_EQ(out.vertex, vertex);
    EXPECT_EQ(gl.fake.created.size(), 1u);

    // Fill the geoset's static pool past three quarters with data that dies.
    GlBufferAllocator* a = c->bufferAllocator;
    for (uint32_t i = 0; i < 4; ++i) {
        GlBufferAlloc* filler = IGlBufferAlloc(a, c, true, 12, 4200, false);
        ASSERT_EQ(filler->buffer, vertex->buffer);
        IGlBufferRelease(a, filler);
    }
    IGlBufferEndFrame(c);
    EXPECT_EQ(vertex->buffer, nullptr);  // orphaned

    EXPECT_EQ(Draw(item, &out), SIZE * SIZE / 2);
    EXPECT_NE(r.cachedVertex, nullptr);
    EXPECT_NE(r.cachedVertex->buffer, nullptr);
    EXPECT_EQ(gl.fake.created.size(), 2u);
}

TEST_F(GlBufferTest, HighestGroupOfAnyVertexDecidesCpuSkinning) {
    const std::vector<float> xyz = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
    struct Case {
        const char*           name;
        std::vector<uint32_t> groups;
        uint32_t              bones;
        bool                  onCpu;
    } cases[] = {
        {"last vertex 66", {0, 0, 0, 66}, 80, false},
        {"last vertex 67", {0, 0, 0, 67}, 80, true},
        {"67 first, last vertex 0", {67, 0, 0, 0}, 80, true},
        {"group past the model's bones", {0, 5, 0, 0}, 5, true},
    };
    uint32_t id = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Model(k.bones);
        Geoset(id, xyz, kQuad, k.groups);
        DdiCmdDrawItem   item = Item(DDI_CMD_BATCH_GEOSET, id++);
        uint32_t         soft = gl.fake.counters[GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM];
        GlBufferPrepared out;
        EXPECT_EQ(Draw(item, &out), SIZE * SIZE / 2);
        EXPECT_EQ(out.cpuTransformed, uint32_t(k.onCpu));
        EXPECT_EQ((out.fvf & GR_FVF_GROUP) == 0, k.onCpu);
        EXPECT_EQ(out.vertex->buffer->transient, uint32_t(k.onCpu));
        EXPECT_EQ(gl.fake.counters[GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM] - soft,
                  k.onCpu ? 4u : 0u);
        // Skinned on the CPU: new dynamic room every draw, nothing cached.
        GlBufferAlloc* first = out.vertex;
        Draw(item, &out);
        EXPECT_EQ(out.vertex == first, !k.onCpu);
        EXPECT_EQ(c->geosetArrays[item.geometryId].cachedVertex == nullptr, k.onCpu);
    }
}

TEST_F(GlBufferTest, SortedGeosetNeverCachesItsIndices) {
    Model(1);
    // Two triangles, the nearer (smaller z) listed first: the far one goes first.
    Geoset(4, {-1, -1, 0.1f, 1, -1, 0.1f, -1, 1, 0.1f, -1, -1, 0.9f, 1, -1, 0.9f, 1, 1, 0.9f},
           {0, 1, 2, 3, 4, 5});
    DdiCmdDrawItem   item = Item(DDI_CMD_BATCH_GEOSET, 4, DDI_ITEM_SORT_MAX);
    GlBufferPrepared out;
    Draw(item, &out);
    GlVertexArrayRecord& r = c->geosetArrays[4];
    EXPECT_EQ(r.cachedIndex, nullptr);
    EXPECT_NE(r.cachedVertex, nullptr);
    ASSERT_NE(out.index, nullptr);
    EXPECT_TRUE(out.index->buffer->transient);
    const uint16_t* sorted = reinterpret_cast<const uint16_t*>(IGlBufferMemory(out.index));
    EXPECT_EQ(std::vector<uint16_t>(sorted, sorted + 6), (std::vector<uint16_t>{3, 4, 5, 0, 1, 2}));
    GlBufferAlloc* first = out.index;
    Draw(item, &out);
    EXPECT_NE(out.index, first);

    // A model without bones has no depth rows: the triangles keep their order.
    Model(0);
    Draw(item, &out);
    sorted = reinterpret_cast<const uint16_t*>(IGlBufferMemory(out.index));
    EXPECT_EQ(std::vector<uint16_t>(sorted, sorted + 6), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(GlBufferTest, OutsideDataThatWouldRunPastTheBuffersIsNotDrawn) {
    LogCapture log;
    // An index naming a vertex the geoset does not have: the sort would read
    // its depth past the array, GL past the buffer.
    Geoset(5, kLeftHalf, {0, 1, 2, 0, 2, 4});
    GlBufferPrepared out;
    EXPECT_EQ(Draw(Item(DDI_CMD_BATCH_GEOSET, 5, DDI_ITEM_SORT_MIN), &out), 0u);
    EXPECT_EQ(out.vertex, nullptr);
    EXPECT_EQ(log.Count(u"not drawn"), 1u);
    Draw(Item(DDI_CMD_BATCH_GEOSET, 5), &out);
    EXPECT_EQ(log.Count(u"not drawn"), 1u);  // checked once

    // Destroyed and made again under the same id, valid this time.
    IGlBufferDestroyGeoset(c, 5);
    Geoset(5, kLeftHalf, kQuad);
    EXPECT_EQ(Draw(Item(DDI_CMD_BATCH_GEOSET, 5), &out), SIZE * SIZE / 2);

    // A dynaset with indices and more vertices than 16 bits can name.
    GrDdiFakeDynaset& d    = gl.fake.dynasets[6];
    d.geometry.vertexCount = 0x10001;
    d.geometry.indices     = kQuad;
    Draw(Item(DDI_CMD_BATCH_DYNASET, 6), &out);
    EXPECT_EQ(out.vertex, nullptr);
    EXPECT_EQ(d.outputs, 0u);
    EXPECT_TRUE(log.Has(u"16-bit"));

    // A vertex format the device cannot take (bone groups without positions),
    // in a geoset and in a dynaset.
    Geoset(7, kLeftHalf, kQuad);
    gl.fake.geosets[7].fvf = GR_FVF_GROUP | GR_FVF_NORMAL;
    EXPECT_EQ(Draw(Item(DDI_CMD_BATCH_GEOSET, 7), &out), 0u);
    EXPECT_EQ(out.vertex, nullptr);
    EXPECT_TRUE(log.Has(u"Geoset 7: vertex format 0x"));
    GrDdiFakeDynaset& bad = gl.fake.dynasets[8];
    bad.geometry          = gl.fake.geosets[7];
    Draw(Item(DDI_CMD_BATCH_DYNASET, 8), &out);
    EXPECT_EQ(out.vertex, nullptr);
    EXPECT_EQ(bad.outputs, 0u);
    EXPECT_TRUE(log.Has(u"Dynaset 8: vertex format 0x"));
}

TEST_F(GlBufferTest, DynasetsFillDynamicRoomEveryFrameAndDrawIt) {
    Model(1);
    Geoset(99, kLeftHalf, kQuad);
    GrDdiFakeDynaset& d = gl.fake.dynasets[2];
    d.geometry          = gl.fake.geosets[99];
    d.softwareTransformed = 1;
    for (uint32_t frame = 0; frame < 2; ++frame) {
        // Another dynaset takes the front of the dynamic pool in the second frame.
        if (frame == 1) {
            gl.fake.dynasets[3].geometry = d.geometry;
            DdiCmdDrawItem   other       = Item(DDI_CMD_BATCH_DYNASET, 3);
            GlBufferPrepared unused;
            IGlBufferPrepareDynaset(c, &other, &unused);
        }
        GlBufferPrepared out;
        EXPECT_EQ(Draw(Item(DDI_CMD_BATCH_DYNASET, 2, 0x100), &out), SIZE * SIZE / 2) << frame;
        EXPECT_TRUE(out.vertex->buffer->transient);
        EXPECT_EQ(out.vertex->offset, frame ? 48u : 0u);
        EXPECT_EQ(out.cpuTransformed, 1u);
        EXPECT_EQ(d.outputs, frame + 1);
        EXPECT_EQ(d.lastItemFlags, 0x100u);
        IGlBufferEndFrame(c);
    }
}

// A pool buffer's uploads reach GL together: whatever order the items were
// filled and drawn in, each draw sees its own data, and what was uploaded and
// not drawn is in GL after the frame end, read back through a mapping.
TEST_F(GlBufferTest, GatheredUploadsReachGlBeforeTheDrawAndAtTheFrameEnd) {
    const std::vector<float> rightHalf = {0, -1, 0, 1, -1, 0, 1, 1, 0, 0, 1, 0};
    Geoset(98, rightHalf, kQuad);
    Geoset(99, kLeftHalf, kQuad);
    gl.fake.dynasets[4].geometry = gl.fake.geosets[98];
    gl.fake.dynasets[5].geometry = gl.fake.geosets[99];
    // Both filled before either draws, as a batch does; drawn in the other order.
    GlBufferPrepared right, left;
    DdiCmdDrawItem   rightItem = Item(DDI_CMD_BATCH_DYNASET, 4), leftItem = Item(DDI_CMD_BATCH_DYNASET, 5);
    IGlBufferPrepareDynaset(c, &rightItem, &right);
    ASSERT_EQ(Draw(leftItem, &left), SIZE * SIZE / 2);
    ASSERT_EQ(right.vertex->buffer, left.vertex->buffer);
    IGlBufferBindForDraw(c, &rightItem, right.vertex, right.index);
    uint32_t first, count;
    IGlBufferGetRange(right.index, &first, &count);
    gl.Clear(0xFF000000);
    glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(uintptr_t(first) * 2));
    std::vector<uint32_t> pixels = gl.Read(SIZE, SIZE);
    EXPECT_EQ(pixels[SIZE / 2 * SIZE + SIZE - 1], 0xFFFF0000u);  // the right half, not the left
    EXPECT_EQ(pixels[SIZE / 2 * SIZE], 0xFF000000u);
    IGlBufferEndFrame(c);

    // Static allocations with gaps between them, never drawn.
    GlBufferAllocator*          a = c->bufferAllocator;
    std::vector<GlBufferAlloc*> allocs;
    for (uint32_t i = 0; i < 5; ++i) {
        allocs.push_back(IGlBufferAlloc(a, c, true, 12 + 4 * i, 7 + i, false));
        std::memset(IGlBufferMemory(allocs[i]), int(0x11 * (i + 1)), allocs[i]->used);
    }
    for (uint32_t i : {3u, 0u, 4u})  // 1 and 2 are filled but uploaded only below
        IGlBufferUpload(a, allocs[i]);
    IGlBufferEndFrame(c);
    for (uint32_t i : {1u, 2u}) {
        std::memset(IGlBufferMemory(allocs[i]), int(0xA0 + i), allocs[i]->used);
        IGlBufferUpload(a, allocs[i]);
    }
    IGlBufferEndFrame(c);
    GlBufferBlock* buffer = allocs[0]->buffer;
    glBindBuffer(GL_COPY_READ_BUFFER, buffer->name);
    auto* mapped = static_cast<const uint8_t*>(glMapBufferRange(GL_COPY_READ_BUFFER, 0, buffer->fill, GL_MAP_READ_BIT));
    ASSERT_NE(mapped, nullptr);
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_EQ(allocs[i]->buffer, buffer);
        uint8_t want = uint8_t(i == 1 || i == 2 ? 0xA0 + i : 0x11 * (i + 1));
        for (uint32_t b = 0; b < allocs[i]->used; ++b)
            ASSERT_EQ(mapped[allocs[i]->offset + b], want) << i << " " << b;
    }
    glUnmapBuffer(GL_COPY_READ_BUFFER);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    for (GlBufferAlloc* alloc : allocs)
        IGlBufferRelease(a, alloc);
}

// ---- Triangle sort ------------------------------------------------------------------------

struct Triangle {
    uint16_t i[3];
};

float Key(const Triangle& t, const std::vector<float>& d, uint32_t flag) {
    float a = d[t.i[0]], b = d[t.i[1]], c = d[t.i[2]];
    if (flag == DDI_ITEM_SORT_MIN)
        return std::min(std::min(a, b), c);
    if (flag == DDI_ITEM_SORT_SUM)
        return a + b + c;
    return std::max(std::max(a, b), c);
}

TEST(GlBufferSort, SameOrderAsStdSortWithTheSameComparator) {
    std::mt19937 random(7);
    for (uint32_t flag : {DDI_ITEM_SORT_MIN, DDI_ITEM_SORT_SUM, DDI_ITEM_SORT_MAX}) {
        for (uint32_t triangles : {2u, 3u, 17u, 1000u, 20000u}) {
            for (uint32_t spread : {4u, 1000000u}) {  // few depths (many ties), or many
                uint32_t                               vertices = std::min(triangles, 3000u);
                std::uniform_int_distribution<uint32_t> pick(0, vertices - 1), depth(0, spread);
                std::vector<float>                     d(vertices);
                for (float& x : d)
                    x = float(depth(random)) * 0.25f - float(spread) / 8;
                std::vector<Triangle> tris(triangles);
                for (Triangle& t : tris)
                    for (uint16_t& i : t.i)
                        i = uint16_t(pick(random));
                if (spread == 4)
                    tris[1] = tris[0];  // the same triangle twice
                std::vector<Triangle> expected = tris;
                std::sort(expected.begin(), expected.end(),
                          [&](const Triangle& x, const Triangle& y) {
                              float kx = Key(x, d, flag), ky = Key(y, d, flag);
                              if (kx != ky)
                                  return kx > ky;
                              return std::lexicographical_compare(x.i, x.i + 3, y.i, y.i + 3);
                          });
                std::vector<uint16_t> indices(3 * triangles);
                std::memcpy(indices.data(), tris.data(), indices.size() * 2);
                GrSortTrianglesByDepth(indices.data(), uint32_t(indices.size()), d.data(), flag);
                ASSERT_EQ(std::memcmp(indices.data(), expected.data(), indices.size() * 2), 0)
                    << "flag " << flag << ", " << triangles << " triangles, spread " << spread;
            }
        }
    }
}

TEST(GlBufferSort, OneTriangleAndPresortedOrNanInputsStayWhole) {
    std::vector<float>    d = {3, 1, 2, NAN, -0.0f, 0.0f};
    std::vector<uint16_t> one = {1, 2, 0, 0, 0};
    GrSortTrianglesByDepth(one.data(), 5, d.data(), DDI_ITEM_SORT_MIN);
    EXPECT_EQ(one, (std::vector<uint16_t>{1, 2, 0, 0, 0}));

    // Already in order, reversed, and with a NaN depth: a permutation comes back.
    std::vector<uint16_t> many;
    for (uint32_t t = 0; t < 30000; ++t) {
        uint16_t v = uint16_t(t % 6);
        many.insert(many.end(), {v, v, v});
    }
    std::vector<uint16_t> copy = many;
    GrSortTrianglesByDepth(many.data(), uint32_t(many.size()), d.data(), DDI_ITEM_SORT_SUM);
    std::sort(copy.begin(), copy.end());
    std::vector<uint16_t> sortedCopy = many;
    std::sort(sortedCopy.begin(), sortedCopy.end());
    EXPECT_EQ(sortedCopy, copy);
    // -0 and +0 are one key: ties broken by the indices.
    std::vector<uint16_t> zeros = {5, 5, 5, 4, 4, 4};
    GrSortTrianglesByDepth(zeros.data(), 6, d.data(), DDI_ITEM_SORT_MAX);
    EXPECT_EQ(zeros, (std::vector<uint16_t>{4, 4, 4, 5, 5, 5}));
}

}  // namespace
