// The map's cube-map samples: the nearest to a point (the first of equal
// distances), the grey stand-in of a map without samples, the map-wide cube,
// and the map's query of the installed element.
#include <gtest/gtest.h>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"

namespace {

HGrTextureCube Cube(ColorArgb color) {
    return GrBuildColorTextureCube(&color, 0);
}

TEST(CubeMap, NearestSampleAndStandIn) {
    CubeMapSet* set = CubeMapCreate();
    EXPECT_EQ(CubeMapGetGlobal(set, 1), nullptr);
    // No samples: one grey cube, made on the first question and kept.
    const HGrTextureCube grey = CubeMapGetNearest(set, Vec3{0, 0, 0});
    ASSERT_TRUE(grey);
    EXPECT_EQ(CubeMapGetNearest(set, Vec3{5000, 0, 0}), grey);

    const HGrTextureCube a = Cube(0xFFFF0000), b = Cube(0xFF00FF00), c = Cube(0xFF0000FF);
    CubeMapAddSample(set, Vec3{0, 0, 0}, a, 0);
    CubeMapAddSample(set, Vec3{100, 0, 0}, b, CUBEMAP_SAMPLE_GLOBAL);
    CubeMapAddSample(set, Vec3{100, 0, 0}, c, 0);  // as near as b, but later
    const struct {
        Vec3           point;
        HGrTextureCube want;
    } cases[] = {
        {{10, 0, 0}, a},
        {{50, 0, 0}, a},   // half way: the first of equal distances
        {{60, 0, 0}, b},
        {{100, 0, 0}, b},  // b and c both at 0
        {{0, 0, -40}, a},  // height counts
        {{100, 1000, 0}, b},
    };
    for (const auto& k : cases)
        EXPECT_EQ(CubeMapGetNearest(set, k.point), k.want) << k.point.x << "," << k.point.y << "," << k.point.z;
    // Only sample 0 can serve the whole map, and only for kind 1.
    EXPECT_EQ(CubeMapGetGlobal(set, 1), nullptr);
    EXPECT_EQ(CubeMapGetGlobal(nullptr, 1), nullptr);
    CubeMapDestroy(set);

    set = CubeMapCreate();
    CubeMapAddSample(set, Vec3{0, 0, 0}, Cube(0xFFFFFFFF), CUBEMAP_SAMPLE_GLOBAL);
    EXPECT_EQ(CubeMapGetGlobal(set, 0), nullptr);
    HGrTextureCube global = CubeMapGetGlobal(set, 1);
    ASSERT_TRUE(global);
    // A reference of the caller's own, still good after the set is gone.
    CubeMapDestroy(set);
    HandleClose(HandleRecOf(global));
}

TEST(CubeMap, MapQueryForwardsToTheMapsElement) {
    EXPECT_EQ(MapGetCubeMapTexture(Vec3{0, 0, 0}), nullptr) << "no map";
    MsProgress progress;
    CMap*      map = MapDataCreateDefault(MAP_TYPE_CLIENT, {6144, 6144}, &progress);
    MapTestSetMap(map);
    const HGrTextureCube cube = Cube(0xFF102030);
    CubeMapAddSample(map->cubeMap, Vec3{3072, 0, -50}, cube, 0);
    EXPECT_EQ(MapGetCubeMapTexture(Vec3{0, 0, 0}), cube);
    MapTestSetMap(nullptr);
    EXPECT_EQ(MapGetCubeMapTexture(Vec3{0, 0, 0}), nullptr);
}

}  // namespace
