// The water frame on the downloaded map: a frame draws the water, its
// reflection and the shores (and is cleared to the fog colour) only when the
// map's visibility sees water. The set's map is rewritten with a hollow whose
// rim stands between its floor and the lake; Embree's rays over the loaded
// map's own triangles say where the lake's surface can be seen from.
#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <cmath>

#include "Base/Rtl/TileGrid.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "support/MapHollow.h"
#include "support/MapTerrainEmbree.h"
#include "support/WorldSceneSuite.h"

namespace {

class WorldSceneWater : public WorldSceneSuite {};

// The points of the water's surface over sunken ground (one a terrain
// vertex) that a ray from the eye reaches.
uint32_t WaterReached(const MapTerrainEmbree& ground, const Vec3& eye, float waterZ) {
    MapRect r;
    MapGetRect(&r);
    uint32_t reached = 0;
    for (uint32_t y = 0; y < ground.rows; ++y)
        for (uint32_t x = 0; x < ground.cols; ++x) {
            if (ground.Height(x, y) <= waterZ)
                continue;  // dry
            const float dx = r.x0 + 96.0f * float(x) - eye.x, dy = r.y1 - 96.0f * float(y) - eye.y, dz = waterZ - eye.z;
            const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
            RTCRay      ray{};
            ray.org_x = eye.x, ray.org_y = eye.y, ray.org_z = eye.z;
            ray.dir_x = dx / len, ray.dir_y = dy / len, ray.dir_z = dz / len;
            ray.tnear = 0, ray.tfar = len * 0.999f, ray.mask = ~0u;
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            rtcOccluded1(ground.scene, &context, &ray);
            reached += ray.tfar >= 0;  // -inf when the ground was hit
        }
    return reached;
}

TEST_F(WorldSceneWater, TheFrameDrawsWaterOnlyWhereTheLakeIsSeen) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    WorldSceneSetup setup;
    setup.ringRadius = 0;
    setup.edit       = MapCarveHollow;
    WorldScene scene(*s_archive, setup);
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    ASSERT_NE(scene.Map()->environment, nullptr);
    const float            waterZ = -EnvGetWaterLevel(scene.Map()->environment);
    const MapTerrainEmbree ground("threads=1");
    const Vec3             lake{4608, 3072, waterZ};
    // On the floor the eye stands far below the rim; over it, far above.
    const struct {
        const char* where;
        float       z;
        bool        water;
    } cases[] = {
        {"on the hollow's floor", MapHollow::floor - 150, false},
        {"over the rim", MapHollow::rim - 1500, true},
    };
    for (const auto& c : cases) {
        const Vec3 eye{MapHollow::x, MapHollow::y, c.z};
        // The visibility's answer may be wider than the rays' (its eye and
        // the cells' tops are raised), never narrower: where the water must
        // not show, not even an eye 400 units higher reaches it.
        const Vec3 raised{eye.x, eye.y, eye.z - (c.water ? 0 : 400)};
        EXPECT_EQ(WaterReached(ground, raised, waterZ) > 0, c.water) << c.where;
        scene.SetCamera(eye, lake);
        for (int i = 0; i < 3; ++i)
            scene.Frame(false);
        EXPECT_EQ(scene.Cleared(), c.water) << c.where;
    }
}

}  // namespace
