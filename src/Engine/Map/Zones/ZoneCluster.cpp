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

} // namespace IZones
