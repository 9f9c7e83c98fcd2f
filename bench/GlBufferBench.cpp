// Buffers of the GL ES back end on Mesa's llvmpipe without a display.
//
// Sort: 10,000 triangles ordered by depth (largest first, ties by their
// indices) with the back end's sort, beside std::sort with the same
// comparator on the same triangles (goal: within 1.2 times).
//
// Pool: 10,000 small dynamic allocations filled and uploaded, then the frame
// end, beside one glBufferSubData per allocation into one plain buffer (the
// floor; goal: no slower). A pool buffer gathers its uploads and gives GL one
// range before the first draw that reads it, or at the frame end as here, so
// the bytes reach GL in both and the pool makes a handful of calls a frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Gr/GrBackEnd.h"
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlBuffer.h"
#include "GlBenchDevice.h"

namespace {

constexpr uint32_t kTriangles   = 10000;
constexpr uint32_t kVertices    = 6000;
constexpr uint32_t kAllocations = 10000;
constexpr uint32_t kStride      = 32;
constexpr uint32_t kCount       = 4;  // 128 bytes each

struct Scene {
    std::vector<float>    depths;
    std::vector<uint16_t> indices;
    Scene() {
        std::mt19937                           random(11);
        std::uniform_real_distribution<float>  depth(1.0f, 500.0f);
        std::uniform_int_distribution<uint32_t> pick(0, kVertices - 1);
        depths.resize(kVertices);
        for (float& d : depths)
            d = depth(random);
        indices.resize(3 * kTriangles);
        for (uint16_t& i : indices)
            i = uint16_t(pick(random));
    }
};

const Scene& TheScene() {
    static Scene s;
    return s;
}

void BM_SortTriangles(benchmark::State& state) {
    const Scene&          s = TheScene();
    std::vector<uint16_t> work(s.indices.size());
    for (auto _ : state) {
        std::memcpy(work.data(), s.indices.data(), work.size() * 2);
        GrSortTrianglesByDepth(work.data(), uint32_t(work.size()), s.depths.data(), DDI_ITEM_SORT_MAX);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
}
BENCHMARK(BM_SortTriangles);

// The reference: the same triangles and keys through std::sort.
void BM_SortTrianglesStd(benchmark::State& state) {
    const Scene& s = TheScene();
    struct Triangle {
        float    key;
        uint16_t i[3];
    };
    std::vector<Triangle> work(kTriangles);
    std::vector<uint16_t> out(s.indices.size());
    for (auto _ : state) {
        for (uint32_t t = 0; t < kTriangles; ++t) {
            const uint16_t* i = &s.indices[3 * t];
            work[t].key = std::max(std::max(s.depths[i[0]], s.depths[i[1]]), s.depths[i[2]]);
            std::memcpy(work[t].i, i, 6);
        }
        std::sort(work.begin(), work.end(), [](const Triangle& x, const Triangle& y) {
            if (x.key != y.key)
                return x.key > y.key;
            return std::lexicographical_compare(x.i, x.i + 3, y.i, y.i + 3);
        });
        for (uint32_t t = 0; t < kTriangles; ++t)
            std::memcpy(&out[3 * t], work[t].i, 6);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
}
BENCHMARK(BM_SortTrianglesStd);

struct PoolRig {
    GlBenchDevice device{64, 64};
    GLuint        array = 0;
    PoolRig() {
        glGenVertexArrays(1, &array);
        glBindVertexArray(array);
        device.Context()->bufferActiveArray = array;
    }
};

void BM_PoolAllocations(benchmark::State& state) {
    PoolRig            rig;
    GlContext*         c = rig.device.Context();
    c->bufferAllocator   = new GlBufferAllocator(c);
    GlBufferAllocator* a = c->bufferAllocator;
    uint8_t            vertex[kStride * kCount] = {};
    for (auto _ : state) {
        for (uint32_t i = 0; i < kAllocations; ++i) {
            GlBufferAlloc* alloc = IGlBufferAlloc(a, c, true, kStride, kCount, true);
            vertex[0]            = uint8_t(i);
            std::memcpy(IGlBufferMemory(alloc), vertex, sizeof(vertex));
            IGlBufferUpload(a, alloc);
            IGlBufferTouch(a, alloc);
        }
        IGlBufferEndFrame(c);
    }
    glFinish();
    state.SetItemsProcessed(int64_t(state.iterations()) * kAllocations);
    c->bufferActiveArray = rig.array;
    IGlBufferDestroyAll(c);
}
BENCHMARK(BM_PoolAllocations)->Unit(benchmark::kMicrosecond);

// The floor: the same bytes, one glBufferSubData each, into one buffer.
void BM_PoolAllocationsSubData(benchmark::State& state) {
    PoolRig rig;
    GLuint  buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, kAllocations * sizeof(uint8_t[kStride * kCount]), nullptr,
                 GL_DYNAMIC_DRAW);
    uint8_t vertex[kStride * kCount] = {};
    for (auto _ : state) {
        for (uint32_t i = 0; i < kAllocations; ++i) {
            vertex[0] = uint8_t(i);
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(i * sizeof(vertex)), sizeof(vertex), vertex);
        }
    }
    glFinish();
    state.SetItemsProcessed(int64_t(state.iterations()) * kAllocations);
    glDeleteBuffers(1, &buffer);
}
BENCHMARK(BM_PoolAllocationsSubData)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
