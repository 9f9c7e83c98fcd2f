// One frame's view lists of 20,000 props spread over a 24576-unit map (the
// set's map is smaller than the largest maps; the partition cells are the
// same) while the camera walks across it: PropsSetView (the partition's
// visible-cell query, each cell's props stamped once per list, and the
// always-drawn list) beside the floor, a hand-written loop that walks every
// prop and tests its cell's bit in both sets directly. The view set holds the
// cells of a 90-degree wedge ahead of the camera, the reflection set every
// fourth of them. Goal: PropsSetView within 2 times the floor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "Engine/Map/Props/Props.h"
#include "content/ContentProps.h"

namespace {

constexpr uint32_t kProps = 20000;
constexpr float    kHalf  = 12288;
const char16_t     kNames[]    = u"rock.mdl\0";
constexpr uint32_t kNameChars  = sizeof(kNames) / sizeof(char16_t);

struct BenchWorld {
    CProps*               props = nullptr;
    std::vector<uint32_t> view, reflection;  // 50 rows of 2 words
    BenchWorld() {
        std::mt19937                          rng(7);
        std::uniform_real_distribution<float> at(-kHalf + 50, kHalf - 50), radius(20, 300);
        ContentPropsBloated                   b;
        for (uint32_t i = 0; i < kProps; ++i) {
            ContentPropBloated p;
            p.position = {at(rng), at(rng), 0};
            p.radius   = radius(rng);
            b.props.push_back(p);
        }
        ContentBytes c;
        ContentPropsWriteBloated(b, &c);
        props = PropsImport({-kHalf, -kHalf, kHalf, kHalf}, uint32_t(c.size()), c.data(), kNames, kNameChars, false);
        view.assign(100, 0);
        reflection.assign(100, 0);
        // The camera's cell is bit (24 or 25, 24 or 25): a wedge toward +x (south-east rows).
        for (int r = 0; r < 50; ++r)
            for (int col = 24; col < 50; ++col)
                if (std::abs(r - 24) <= col - 24) {
                    view[r * 2 + col / 32] |= 1u << (col % 32);
                    if ((r + col) % 4 == 0)
                        reflection[r * 2 + col / 32] |= 1u << (col % 32);
                }
    }
    ~BenchWorld() { PropsDestroy(props); }
};

BenchWorld& World() {
    static BenchWorld w;
    return w;
}

Vec3 Camera(uint32_t frame) {
    const float x = -kHalf + 100 + float(frame % 2000) * 12;
    return {x, std::sin(float(frame) * 0.01f) * 4000, -200};
}

void BM_PropsSetView(benchmark::State& state) {
    BenchWorld& w     = World();
    uint32_t    frame = 0;
    for (auto _ : state) {
        const Vec3 c = Camera(frame++);
        PropsSetView(w.props, c, {c.x + 400, c.y, 0}, 21504, w.view.data(), w.reflection.data());
        benchmark::DoNotOptimize(w.props->viewList.Count());
    }
}
BENCHMARK(BM_PropsSetView);

// Every prop's own cell and the camera's window, tested bit by bit.
void BM_PropsViewFloor(benchmark::State& state) {
    BenchWorld&                w = World();
    std::vector<IProps::Prop*> viewList, reflectList;
    uint32_t                   frame = 0;
    for (auto _ : state) {
        const Vec3    c  = Camera(frame++);
        const int32_t tx = int32_t(std::floor((c.x + kHalf) / 96)), ty = int32_t(std::floor((kHalf - c.y) / 96));
        const int32_t colBase = ((tx >> 5) - 12) * 2, rowBase = ((ty >> 5) - 12) * 2;
        const int32_t cx = tx >> 4, cy = ty >> 4;
        viewList.clear();
        reflectList.clear();
        for (IProps::Prop* p : w.props->propArray) {
            const int32_t px = int32_t((p->position.x + kHalf) / 1536), py = int32_t((kHalf - p->position.y) / 1536);
            if (std::abs(px - cx) > 14 || std::abs(py - cy) > 14)
                continue;
            const int32_t col = px - colBase, row = py - rowBase;
            if (col < 0 || col >= 50 || row < 0 || row >= 50)
                continue;
            const uint32_t word = uint32_t(row * 2 + col / 32), bit = 1u << (col % 32);
            if (w.view[word] & bit)
                viewList.push_back(p);
            if (w.reflection[word] & bit)
                reflectList.push_back(p);
        }
        benchmark::DoNotOptimize(viewList.size());
    }
}
BENCHMARK(BM_PropsViewFloor);

}  // namespace

BENCHMARK_MAIN();
