// A frame of the finest ground cover drawn as clusters on GL ES (llvmpipe,
// headless), beside the floor (support/GlSceneFloor: the same frame's draws
// written down once and drawn again by plain GL ES 3) and beside the same
// instances drawn as one model each. The cover is the content set's map's
// meadow of tufts and pebbles (its finest models are white quads here),
// every cluster of the level-0 window in view of an oblique camera.
// Goals: within 1.3 times the floor; faster than one model an instance.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Zones/ZonesPriv.h"
#include "content/ContentZones.h"
#include "support/GlSceneFloor.h"
#include "support/GrGlDevice.h"
#include "support/ZonesSample.h"

using namespace IZones;

namespace {

struct ZcbScene {
    GrGlDevice            gl;
    CZones*               zones = nullptr;
    std::vector<HGrModel> clusters, single;
    uint32_t              instances = 0;

    ZcbScene() : gl(640, 480) {
        if (!gl.Ready()) {
            std::fprintf(stderr, "no GL ES device\n");
            std::exit(1);
        }
        zones = ZonesImportSetMap();
        const Vec3 focus{4600, 3000, 0}, eye{4600, 1000, -4500}, up{0, 0, -1};
        ZonesSetView(zones, focus, eye);
        GrTransResetStacks();
        const float halfWidth = 20000 * std::tan(3.14159265f / 6);
        const Rect  window    = {-halfWidth, -halfWidth * 0.75f, halfWidth, halfWidth * 0.75f};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 20000);
        GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &focus, &up);
        CZoneMap& m = zones->map;
        for (Cluster& c : m.clusters)
            if (c.model) {
                ZoneUpdateCluster(&m, &c);
                if (c.opacity)
                    clusters.push_back(c.model);
            }
        // The same instances, one merged model of one geoset each.
        const uint32_t op = 7, texFlags = 18;
        HGrMaterial    material = GrMaterialCreate(1, &m.atlas, &op, &texFlags, nullptr, nullptr, 0x10080, 10);
        const IntRect  a        = m.levels[0].active;
        for (int32_t y = a.y0; y < a.y1; ++y)
            for (int32_t x = a.x0; x < a.x1; ++x) {
                const uint32_t word = *ZoneMapCellWord(&m, 0, x, y);
                if (!word)
                    continue;
                const Prop* props = ZoneMapBlock(&m, word);
                for (uint32_t i = 0; i < word >> 29; ++i) {
                    const Prop& p = props[i];
                    if (!p.modelNumber || p.modelNumber >= m.clusterTextures.size())
                        continue;
                    const ClusterPart& part = m.clusterTextures[p.modelNumber];
                    float              rx[4], ry[4], rz[4];
                    ZoneClusterRows(p, rx, ry, rz);
                    HGrModel model = GrModelCreateMerged(1, &part.geoset, material, rx, ry, rz,
                                                         part.xTextureTransform, part.yTextureTransform, 0);
                    if (model)
                        single.push_back(model);
                }
            }
        HandleCloseOpt(HandleRecOf(material));
        for (HGrModel h : clusters)
            GrModelSetFrustum(h);
        for (HGrModel h : single)
            GrModelSetFrustum(h);
        instances = uint32_t(single.size());
    }
    ~ZcbScene() {
        for (HGrModel h : single)
            GrModelClose(h);
        ZonesDestroy(zones);
    }

    void Draw(const std::vector<HGrModel>& models) {
        const uint32_t clear = 0xFF000000;
        GrDeviceClear(gl.device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
        GrDeviceDrawModels(gl.device, uint32_t(models.size()), models.data(), 0);
        GrDeviceEndFrame(gl.device);
        glFinish();
    }
};

ZcbScene& Scene() {
    static ZcbScene scene;
    return scene;
}

void BM_ZonesClusterFrame(benchmark::State& state) {
    ZcbScene& s = Scene();
    for (auto _ : state)
        s.Draw(s.clusters);
    state.counters["clusters"]  = double(s.clusters.size());
    state.counters["instances"] = double(s.instances);
}

void BM_ZonesClusterFloor(benchmark::State& state) {
    ZcbScene&                s = Scene();
    std::vector<GlFloorDraw> draws;
    {
        GlSceneCapture capture(IGrDeviceFromHandle(s.gl.device)->m_id);
        s.Draw(s.clusters);
        draws = capture.draws;
    }
    GlSceneFloor floor(draws);
    for (auto _ : state) {
        floor.Draw(0xFF000000);
        glFinish();
    }
    state.counters["draws"]     = double(draws.size());
    state.counters["triangles"] = double(floor.Triangles());
}

void BM_ZonesInstanceModels(benchmark::State& state) {
    ZcbScene& s = Scene();
    for (auto _ : state)
        s.Draw(s.single);
    state.counters["models"] = double(s.single.size());
}

} // namespace

BENCHMARK(BM_ZonesClusterFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZonesClusterFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZonesInstanceModels)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
