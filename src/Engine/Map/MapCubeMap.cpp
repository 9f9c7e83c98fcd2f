// The map's cube-map query, until the world map brings its elements: it
// forwards to the installed cube-map element, and without one answers as no
// map loaded.
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Map.h"

namespace {

CubeMapSet* s_cubeMaps = nullptr;

}  // namespace

void MapSetCubeMaps(CubeMapSet* cubeMaps) {
    s_cubeMaps = cubeMaps;
}

HGrTexture MapGetCubeMapTexture(const Vec3& point) {
    return s_cubeMaps ? CubeMapGetNearest(s_cubeMaps, point) : nullptr;
}
