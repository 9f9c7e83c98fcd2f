// ZonesSetView after a jump on the set's map, over its own zones (the meadow,
// the thicket and the scree: every pattern, every level), every window
// released and filled again, beside a floor written by hand: the same cells'
// generator seeding, draws and noise lookups alone, with no polygon,
// spacing, terrain or model work. The instances' models are made when they
// are first drawn: the jump followed by one frame that draws every instance
// of levels 1 to 4 within its distance shows what that adds.
#include <benchmark/benchmark.h>

#include <vector>

#include "Engine/Map/Zones/ZonesPriv.h"
#include "Engine/Model/Model.h"
#include "../tests/support/ZonesSample.h"

using namespace IZones;

namespace {

// Beside the far corner's barrel, and in the thicket east of the lake.
const Vec3 ZSB_FOCUS[2] = {{1500, 1500, 0}, {7700, 4100, 0}};

struct ZsbCell {
    uint32_t level;
    int32_t  x, y;
    uint8_t  seed;
    uint32_t pattern;
};

struct ZsbFixture {
    CZones*              zones = nullptr;
    std::vector<ZsbCell> cells[2];  // what each focus's windows hold

    ZsbFixture() {
        const ContentMap m       = ZonesSetMap();
        const float      rect[4] = {m.x0, m.y0, m.x1, m.y1};
        zones                    = ZonesImportContent(m.zones, rect, 0);
        for (uint32_t f = 0; f < 2; ++f) {
            ZonesSetView(zones, ZSB_FOCUS[f], {ZSB_FOCUS[f].x, ZSB_FOCUS[f].y - 500, -800});
            for (uint32_t l = ZONE_LEVEL_COUNT; l-- > 0;) {
                const IntRect a = zones->map.levels[l].active;
                for (int32_t y = a.y0; y < a.y1; ++y)
                    for (int32_t x = a.x0; x < a.x1; ++x)
                        for (const Zone* z : zones->pop.zones)
                            if (z->def && zones->pop.Coverage(z, l, x, y))
                                for (const ZoneLayer& layer : z->def->layers)
                                    if (layer.level == l)
                                        cells[f].push_back({l, x, y, z->seed, layer.pattern});
            }
        }
    }
};

ZsbFixture& Get() {
    static ZsbFixture fixture;
    return fixture;
}

void BM_ZonesSetViewJump(benchmark::State& state) {
    ZsbFixture& f = Get();
    uint32_t    i = 0;
    for (auto _ : state) {
        const Vec3& focus = ZSB_FOCUS[i++ & 1];
        ZonesSetView(f.zones, focus, {focus.x, focus.y - 500, -800});
    }
    state.counters["cells"] = double(f.cells[0].size() + f.cells[1].size()) / 2;
}
BENCHMARK(BM_ZonesSetViewJump)->Unit(benchmark::kMicrosecond);

void BM_ZonesSetViewJumpAndFirstDraw(benchmark::State& state) {
    ZsbFixture&      f = Get();
    uint32_t         i = 0, frame = 0;
    TArray<HGrModel> list;
    uint32_t         made = 0;
    for (auto _ : state) {
        const Vec3& focus = ZSB_FOCUS[i++ & 1];
        ZonesSetView(f.zones, focus, {focus.x, focus.y - 500, -800});
        // Without the map's visibility bits: every instance counts as seen.
        CZoneMap& m = f.zones->map;
        m.visibleProps[0].clear();
        for (uint32_t l = 1; l < ZONE_LEVEL_COUNT; ++l) {
            const IntRect a = m.levels[l].active;
            for (int32_t y = a.y0; y < a.y1; ++y)
                for (int32_t x = a.x0; x < a.x1; ++x)
                    if (const uint32_t word = *ZoneMapCellWord(&m, l, x, y))
                        for (uint32_t k = 0; k < word >> 29; ++k)
                            m.visibleProps[0].push_back(ZoneMapBlock(&m, word) + k);
        }
        list.SetCount(0);
        ZonesRender(f.zones, 0, 0.016f, 0, ++frame, &list);
        made = list.Count();
    }
    f.zones->map.visibleProps[0].clear();
    state.counters["drawn"] = double(made);
}
BENCHMARK(BM_ZonesSetViewJumpAndFirstDraw)->Unit(benchmark::kMicrosecond);

// The draws of every slot of every layer of the same cells: the pattern's
// value, the density draw, two offsets, the model, the heading and a scale.
void BM_ZonesSetViewFloor(benchmark::State& state) {
    ZsbFixture& f = Get();
    uint32_t    i = 0;
    for (auto _ : state) {
        float sum = 0;
        for (const ZsbCell& c : f.cells[i++ & 1]) {
            RandomLcg lcg;
            RandomLcgInit(&lcg, int32_t(ZoneSeed(c.x, c.y, c.level, c.seed)));
            const int32_t a = c.x ^ c.seed, b = c.y ^ c.seed;
            for (uint32_t s = 0; s < SLOTS_PER_CHUNK; ++s) {
                float value = 1;
                if (c.pattern == 0)
                    value = RandomLcgFloat(&lcg);
                else if (c.pattern == 1)
                    value = ZoneNoise(a, b, 0.5f) + ZoneNoise(a, b, 0.125f);
                else if (c.pattern != 4)
                    value = ZoneNoise(a, b, 0.5f);
                for (uint32_t d = 0; d < 6; ++d)
                    value += RandomLcgFloat(&lcg);
                sum += value;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ZonesSetViewFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
