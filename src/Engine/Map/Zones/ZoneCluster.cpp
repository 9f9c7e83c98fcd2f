// Clusters: every 4 x 4 block of finest cells drawn as one merged model of
// its instances' small geosets over the shared atlas, lit by the terrain
// light block that holds it and faded out as a whole with distance.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Zones/ZonesPriv.h"

namespace IZones {

namespace {

// Rounds down to a multiple of 32, below zero too.
int32_t Floor32(int32_t v) {
    return v >= 0 ? v & ~31 : -((-v + 31) & ~31);
}

} // namespace

uint8_t ZoneClusterFade(uint32_t detail, float distance) {
    const uint32_t maxDist   = (detail * (detail < 2 ? 1920u : 3840u) / 96u + 3u) * 96u;
    const float    fadeStart = float(maxDist) - 768.0f;
    if (!(distance <= float(maxDist)))
        return 0;
    if (distance <= fadeStart)
        return 255;
    const float f = std::max(0.0f, 1.0f - (distance - fadeStart) / (float(maxDist) - fadeStart));
    return uint8_t(std::lround(255.0f * f));
}

void ZoneClusterLightOffset(const IntRect& mapCells, int32_t x0, int32_t y1, float* offsetX, float* offsetY) {
    *offsetX = -96.0f * float(Floor32(x0 - mapCells.x0) + mapCells.x0);
    *offsetY = -96.0f * float(mapCells.y1 - Floor32(mapCells.y1 - y1) - 32);
}

void ZoneClusterRows(const Prop& prop, float x[4], float y[4], float z[4]) {
    const Vec3& f = prop.forward;
    const Vec3& u = prop.up;
    const Vec3  r{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    const float rows[3][4] = {{-r.x, r.y, -r.z, prop.position.x},
                              {-f.x, f.y, -f.z, prop.position.y},
                              {-u.x, u.y, -u.z, prop.position.z}};
    std::copy_n(rows[0], 4, x);
    std::copy_n(rows[1], 4, y);
    std::copy_n(rows[2], 4, z);
}

namespace {

// The material every device can draw: the atlas alone.
HGrMaterial OneLayerMaterial(CZoneMap* m, Cluster* cluster) {
    cluster->flags &= uint8_t(~CLUSTER_FLAG_MULTITEXTURED);
    const uint32_t op = 7, texFlags = 18;
    return GrMaterialCreate(1, &m->atlas, &op, &texFlags, nullptr, nullptr, 0x10080, 10);
}

} // namespace

void ZoneBuildCluster(CZones* zones, int32_t x0, int32_t y0, Cluster* cluster) {
    CZoneMap&                 m    = zones->map;
    const MapLevel&           lv   = m.levels[0];
    std::vector<const Prop*>& list = m.clusterScratch;
    list.clear();
    *cluster = Cluster{};
    float sumZ = 0;
    for (int32_t y = y0; y < y0 + 4; ++y) {
        for (int32_t x = x0; x < x0 + 4; ++x) {
            const uint32_t word = *ZoneMapCellWord(&m, 0, x, y);
            if (!word)
                continue;
            const Prop* props = ZoneMapBlock(&m, word);
            for (uint32_t i = 0; i < word >> 29; ++i) {
                sumZ += props[i].position.z;
                if (props[i].modelNumber)
                    list.push_back(&props[i]);
            }
        }
    }
    cluster->centreX = m.mapRect.x0 + float(x0) * 96.0f + 192.0f;
    cluster->centreY = m.mapRect.y0 + float(y0) * 96.0f + 192.0f;
    if (list.empty() || !m.atlas)
        return;
    cluster->meanZ = sumZ / float(list.size());
    ZoneClusterLightOffset(lv.mapCells, x0, y0 + 4, &cluster->lightOffsetX, &cluster->lightOffsetY);

    // The chunk's finest list numbers the instances, the definitions give
    // the records: damaged data can number past them.
    const size_t           records = m.clusterTextures.size();
    std::vector<HGrGeoset> geosets;
    std::vector<float>     xw, yw, zw, xt, yt;
    uint32_t               flags = 0;
    for (const Prop* p : list) {
        if (p->modelNumber >= records) {
            if (!m.clusterRangeLogged)
                LogMsg(LOG_ERROR, "Zones: instance model %u is past the %zu cluster records; left out",
                       p->modelNumber, records ? records - 1 : 0);
            m.clusterRangeLogged = true;
            continue;
        }
        const ClusterPart& part = m.clusterTextures[p->modelNumber];
        float              x[4], y[4], z[4];
        ZoneClusterRows(*p, x, y, z);
        geosets.push_back(part.geoset);
        xw.insert(xw.end(), x, x + 4);
        yw.insert(yw.end(), y, y + 4);
        zw.insert(zw.end(), z, z + 4);
        xt.insert(xt.end(), part.xTextureTransform, part.xTextureTransform + 3);
        yt.insert(yt.end(), part.yTextureTransform, part.yTextureTransform + 3);
        flags |= part.flags;
    }
    list.clear();
    if (geosets.empty())
        return;
    cluster->flags     = 0;
    HGrMaterial material = OneLayerMaterial(&m, cluster);
    cluster->opacity   = 255;
    cluster->model     = GrModelCreateMerged(uint32_t(geosets.size()), geosets.data(), material, xw.data(), yw.data(),
                                             zw.data(), xt.data(), yt.data(), 0);
    HandleCloseOpt(HandleRecOf(material));
    if (!cluster->model)
        return;
    const ColorArgb white = 0xFFFFFFFF;
    GrModelSetSubmodelColor(cluster->model, 0, &white);
    GrModelSetRenderGroup(cluster->model, 8);
    (void)flags;  // the wind program reads them once built-in programs exist
}

void ZoneReleaseCluster(Cluster* cluster) {
    if (cluster->model)
        GrModelClose(cluster->model);
    *cluster = Cluster{};
}

} // namespace IZones
