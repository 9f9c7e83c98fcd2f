// The props' frame on the content set's map: 20,000 props of the sample
// figure (animated, on the recording back end) standing on the set's
// terrain, the camera on a walk round the map with the map's own visibility
// bits of each of its stops (MapSetView, taken once before the timing).
// Timed: PropsSetView and the main pass (PropsUpdate: models stepped, their
// graphics models collected, the fade's test) beside the floor, a
// hand-written loop that walks every prop, tests its cell's bit in the same
// bits directly and steps and collects the same models. The view lists alone
// are timed beside the same walk without the models. Goal: within 2 times
// the floor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "../tests/Engine/Model/ModelMemoryArchive.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Vis/MapVis.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/ModelRecord.h"
#include "BenchSetMap.h"
#include "content/ContentModelExpanded.h"
#include "content/ContentProps.h"

namespace {

constexpr uint32_t kPpProps = 20000;
constexpr uint32_t kPpFile  = 0x5A89;
constexpr uint32_t kPpStops = 16;
constexpr float    kPpCell  = 1536;  // a level-3 visibility cell
constexpr float    kPpStep  = 0.016f;

// One stop of the camera: where it stands and looks, and the map's
// visibility there (level 3: 50 rows of 2 words, rows from the window's
// north edge at worldY, columns from its west edge at worldX).
struct PpStop {
    Vec3                  eye, target;
    std::vector<uint32_t> view, reflection;
    float                 worldX = 0, worldY = 0;
};

struct PpWorld {
    PropContext*        context = nullptr;
    HGrDevice           device  = nullptr;
    ModelMemoryArchive  archive;
    CProps*             props = nullptr;
    std::vector<PpStop> stops;

    PpWorld() {
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        device = GrDeviceCreate(0, 0, nullptr);
        ContentExpFile file;
        ContentExpFigure(&file, u"");
        ContentBytes bytes;
        ContentExpWrite(file, &bytes);
        archive.streams[{kPpFile, MODEL_STREAM_EXPANDED}] = bytes;
        BenchLoadSetMap();
        CMap* map = MapGetCurrent();
        if (!map || !map->terrain) {
            std::fprintf(stderr, "the set's map did not load\n");
            std::exit(1);
        }
        MapRect r{};
        MapGetRect(&r);
        std::mt19937                          rng(0x89);
        std::uniform_real_distribution<float> u(0, 1);
        ContentPropsBloated                   chunk;
        for (uint32_t i = 0; i < kPpProps; ++i) {
            ContentPropBloated p;
            const float x = r.x0 + 20 + u(rng) * (r.x1 - r.x0 - 40), y = r.y0 + 20 + u(rng) * (r.y1 - r.y0 - 40);
            p.position    = {x, y, MapGetTerrainAltitude({x, y, 0})};
            Vec3 forward, up;
            PropsBloatAngles(0, 0, uint8_t(rng()), &forward, &up);
            p.forward = {forward.x, forward.y, forward.z};
            p.up      = {up.x, up.y, up.z};
            p.scale   = PropsBloatScale(uint8_t(96 + rng() % 64));
            p.radius  = 30;
            chunk.props.push_back(p);
        }
        ContentBytes c;
        ContentPropsWriteBloated(chunk, &c);
        char16_t name[FILE_ID_MAX_PATH + 2] = {};
        FileIdToName(kPpFile, name);
        uint32_t chars = 0;
        while (name[chars])
            ++chars;
        chars += 2;  // the name's end and the list's
        props = PropsImport({r.x0, r.y0, r.x1, r.y1}, uint32_t(c.size()), c.data(), name, chars, false);
        if (!props) {
            std::fprintf(stderr, "the props did not load\n");
            std::exit(1);
        }
        PropsDestroy(map->props);
        map->props = nullptr;  // the map's own view pass leaves these alone

        // The walk: round the map's middle, looking across it.
        GrTransResetStacks();
        const float half = 20000 * std::tan(3.14159265f / 6);
        const Rect  window = {-half, -half * 0.75f, half, half * 0.75f};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 20000);
        const Vec3 middle = {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 0}, up = {0, 0, -1};
        // The shore reads its pictures from an archive this process has not
        // got; it goes back to the map for the map's end.
        CShore* shore = map->shore;
        map->shore    = nullptr;
        for (uint32_t k = 0; k < kPpStops; ++k) {
            const float a = 6.2831853f * float(k) / kPpStops;
            PpStop      s;
            s.target = {middle.x + std::cos(a) * 1500, middle.y + std::sin(a) * 1000, 0};
            s.target.z = MapGetTerrainAltitude(s.target);
            s.eye    = {middle.x - std::cos(a) * 3000, middle.y - std::sin(a) * 2000, s.target.z - 1800};
            Vec3 direction{};
            for (int i = 0; i < 3; ++i) {
                GrTransIdentity(GR_TRANSFORM_VIEW);
                GrTransLookAt(GR_TRANSFORM_VIEW, &s.eye, &s.target, &up);
                MapSetView(0, s.eye, s.target, up, &direction);
            }
            const uint32_t* v = MapGetVisBits(MAP_VIS_VIEW, 3, nullptr);
            const uint32_t* w = MapGetVisBits(MAP_VIS_WATER, 3, nullptr);
            s.view.assign(v, v + 100);
            s.reflection.assign(w, w + 100);
            MapVisWindow win{};
            MapVisGetWindow(&win);
            s.worldX = win.worldX;
            s.worldY = win.worldY;
            stops.push_back(s);
        }
        map->shore = shore;
        // Every prop the walk sees gets its model before the timing, so that
        // both loops step the same models.
        TArray<HGrModel> list;
        for (uint32_t k = 0; k < kPpStops; ++k)
            Frame(k, k + 1, &list);
    }
    ~PpWorld() {
        PropsDestroy(props);
        MapTestSetMap(nullptr);
        ModelPurgeUnused();
        GrDeviceClose(device);
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }

    void SetView(uint32_t stop) {
        const PpStop& s = stops[stop];
        PropsSetView(props, s.eye, s.target, 21504, s.view.data(), s.reflection.data());
    }
    void Frame(uint32_t stop, uint32_t counter, TArray<HGrModel>* list) {
        SetView(stop);
        list->SetCount(0);
        PropsUpdate(props, false, kPpStep, counter, list, nullptr);
    }

    // Whether the prop's cell is seen from the stop, read from the bits.
    bool Seen(const PpStop& s, const IProps::Prop* p) const {
        const int col = int((p->position.x - s.worldX) / kPpCell), row = int((s.worldY - p->position.y) / kPpCell);
        if (col < 0 || col >= 50 || row < 0 || row >= 50)
            return false;
        return s.view[size_t(row) * 2 + size_t(col) / 32] >> (col % 32) & 1;
    }
};

PpWorld& World() {
    static PpWorld w;
    return w;
}

void BM_PropsSetViewOnTheSetsMap(benchmark::State& state) {
    PpWorld& w    = World();
    uint32_t stop = 0;
    for (auto _ : state) {
        w.SetView(stop++ % kPpStops);
        benchmark::DoNotOptimize(w.props->viewList.Count());
    }
    state.counters["listed"] = double(w.props->viewList.Count());
}
BENCHMARK(BM_PropsSetViewOnTheSetsMap);

void BM_PropsViewListsFloor(benchmark::State& state) {
    PpWorld&                   w    = World();
    uint32_t                   stop = 0;
    std::vector<IProps::Prop*> seen;
    for (auto _ : state) {
        const PpStop& s = w.stops[stop++ % kPpStops];
        seen.clear();
        for (IProps::Prop* p : w.props->propArray)
            if (w.Seen(s, p))
                seen.push_back(p);
        benchmark::DoNotOptimize(seen.data());
    }
    state.counters["listed"] = double(seen.size());
}
BENCHMARK(BM_PropsViewListsFloor);

void BM_PropsMainPass(benchmark::State& state) {
    PpWorld&         w = World();
    TArray<HGrModel> list;
    uint32_t         frame = kPpStops + 1;
    for (auto _ : state) {
        w.Frame(frame % kPpStops, frame, &list);
        ++frame;
        benchmark::DoNotOptimize(list.Ptr());
    }
    state.counters["drawn"] = double(list.Count());
}
BENCHMARK(BM_PropsMainPass)->Unit(benchmark::kMillisecond);

// The same bits tested prop by prop, and the same models stepped into a list.
void BM_PropsMainPassFloor(benchmark::State& state) {
    PpWorld&         w = World();
    TArray<HGrModel> list;
    uint32_t         frame = kPpStops + 1;
    for (auto _ : state) {
        const PpStop& s = w.stops[frame++ % kPpStops];
        list.SetCount(0);
        for (IProps::Prop* p : w.props->propArray)
            if (p->model && w.Seen(s, p))
                ModelUpdate(p->model, kPpStep, &list, 0);
        benchmark::DoNotOptimize(list.Ptr());
    }
    state.counters["drawn"] = double(list.Count());
}
BENCHMARK(BM_PropsMainPassFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
