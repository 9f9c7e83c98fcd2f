#pragma once

#include <embree3/rtcore.h>

#include <cstdint>
#include <vector>

#include "Base/Rtl/TileGrid.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/TrnQuery.h"

// The current map's terrain as Embree triangles, one vertex per grid point
// (x east, y north from the map's top edge, z the stored height, growing
// down). Each cell's two triangles share the diagonal from its top right to
// its bottom left, as the terrain splits it.
struct MapTerrainEmbree {
    explicit MapTerrainEmbree(const char* deviceConfig = nullptr) {
        MapRect r;
        MapGetRect(&r);
        TerrainVertexRect vr{};
        MapGetTerrainVertexRect(&vr);
        cols = vr.x1, rows = vr.y1;
        vertices.resize(3 * cols * rows);
        TTileGridIter<float> it;
        for (MapGetTerrainIterator(&it, {0, 0, cols, rows}); !it.Done(); TileGridIterNext(&it)) {
            float* v = &vertices[3 * (it.y * cols + it.x)];
            v[0]     = r.x0 + 96.0f * float(it.x);
            v[1]     = r.y1 - 96.0f * float(it.y);
            v[2]     = *it.cell;
        }
        for (uint32_t y = 0; y + 1 < rows; ++y)
            for (uint32_t x = 0; x + 1 < cols; ++x) {
                const uint32_t tl = y * cols + x, tr = tl + 1, bl = tl + cols, br = bl + 1;
                indices.insert(indices.end(), {tl, tr, bl, tr, br, bl});
            }
        device           = rtcNewDevice(deviceConfig);
        scene            = rtcNewScene(device);
        RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices.data(), 0,
                                   3 * sizeof(float), cols * rows);
        rtcSetSharedGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, indices.data(), 0,
                                   3 * sizeof(uint32_t), indices.size() / 3);
        rtcCommitGeometry(mesh);
        rtcAttachGeometry(scene, mesh);
        rtcReleaseGeometry(mesh);
        rtcCommitScene(scene);
        rtcInitIntersectContext(&context);
    }
    ~MapTerrainEmbree() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    MapTerrainEmbree(const MapTerrainEmbree&)            = delete;
    MapTerrainEmbree& operator=(const MapTerrainEmbree&) = delete;

    float Height(uint32_t x, uint32_t y) const { return vertices[3 * (y * cols + x) + 2]; }

    uint32_t              cols = 0, rows = 0;
    std::vector<float>    vertices;
    std::vector<uint32_t> indices;
    RTCDevice             device = nullptr;
    RTCScene              scene  = nullptr;
    RTCIntersectContext   context;
};
