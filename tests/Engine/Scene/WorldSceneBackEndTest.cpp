// The set's map drawn as the game draws it, sent to each back end: GL ES on
// llvmpipe, Direct3D 9 on the recording device and the null back end. The
// frame after the fixed steps is watched draw by draw (the reflection pass
// and the world): the item, what its geoset and
// its textures held when the back end took them, and the world and
// view-projection constants. The two must receive the same draws. The null
// back end makes no device: the scene is not ready and nothing is logged.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Map/Water/MapWater.h"
#include "support/BackEndContent.h"
#include "support/BackEndDraws.h"
#include "support/GlCalls.h"
#include "support/LogCapture.h"
#include "support/WorldSceneSuite.h"

namespace {

// The matrices each draw received: world, view-projection and their
// product. (The light constants of the environment's models follow the sun,
// whose course each scene's clock advances on its own.)
std::vector<uint32_t> WorldDrawConstantIds() {
    return {DX_CONST_WORLD, DX_CONST_VIEW_PROJ, DX_CONST_WORLD_VIEW_PROJ};
}

struct WorldDraws {
    std::vector<BackEndDraw> draws;
    uint32_t                 counted = 0;  // the back end's own count of its draw calls
};

class WorldSceneBackEnds : public WorldSceneSuite {
protected:
    // The steps, then one frame watched on GL ES or Direct3D 9.
    static WorldDraws DrawOn(EngineSceneBackEnd backEnd) {
        WorldDraws      seen;
        BackEndContent  content(backEnd == EngineSceneBackEnd::Gles3 ? GR_INTERFACE_GLES : GR_INTERFACE_DX9);
        WorldSceneSetup setup;
        setup.backEnd = backEnd;
        // The effects each device admits differ by its capabilities: the
        // world straight into the back buffer on both.
        setup.postEffects = 0;
        WorldScene scene(*s_archive, setup);
        EXPECT_TRUE(scene.Ready()) << scene.Error();
        if (!scene.Ready())
            return seen;
        for (uint32_t i = 0; i < setup.steps; ++i)
            scene.Frame(false);
        const uint32_t device = IGrDeviceFromHandle(scene.Device())->m_id;
        if (backEnd == EngineSceneBackEnd::Gles3) {
            GlCalls calls;
            calls.onDraw = WatchGlDraws(device, &seen.draws, WorldDrawConstantIds(), &content);
            scene.Frame(false);
        } else {
            Dx9Recorder& rec = *scene.Recorder();
            rec.onCall       = WatchDx9Draws(rec, device, &seen.draws, WorldDrawConstantIds(), &content);
            scene.Frame(false);
            rec.onCall = nullptr;
        }
        seen.counted = GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_FRAME);
        return seen;
    }
};

// On the recorder's default adapter (shader models 1.1 and 1.4) the ground
// cover's clusters and the sky dome are not drawn and the water takes two
// passes: the scene's adapter offers shader model 3.0, as GL ES runs the
// world's programs. The water's program reads three rows of its world
// matrix: GL ES holds those three, Direct3D 9 its four registers.
TEST_F(WorldSceneBackEnds, TheDirect3D9BackEndReceivesTheSameDrawsAsGlEs) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const WorldDraws gl = DrawOn(EngineSceneBackEnd::Gles3);
    const WorldDraws dx = DrawOn(EngineSceneBackEnd::Dx9);
    EXPECT_EQ(gl.counted, gl.draws.size());
    EXPECT_EQ(dx.counted, dx.draws.size());
    EXPECT_EQ(dx.draws.size(), gl.draws.size());

    // Something to compare: the terrain's chunks, the water, the shores, the
    // sky, the props and the ground cover, each geoset and every texture
    // bound known by what it held.
    ASSERT_GE(gl.draws.size(), 10u);
    std::set<std::string> geosets, textures;
    for (const BackEndDraw& d : gl.draws) {
        EXPECT_FALSE(d.geometryKey.empty()) << "a geoset drawn that the back end never took";
        geosets.insert(d.geometryKey);
        for (const std::string& key : d.textureKeys)
            if (!key.empty())
                textures.insert(key);
    }
    EXPECT_GE(geosets.size(), 5u);
    EXPECT_GE(textures.size(), 5u) << testing::PrintToString(textures);
    // The water's reflection: drawn into a render target of its own
    // under one clip plane, one unit below the water disc's surface drawn
    // in the same frame (heights grow downward), which takes the plane's
    // distance from the disc's world matrix.
    const std::string disc = std::to_string(WATER_DISK_VERTICES) + " vertices";
    float             waterZ = std::nanf("");
    uint32_t          reflected = 0;
    for (const BackEndDraw& d : gl.draws) {
        if (d.target == "back buffer" && d.geometryKey.rfind(disc, 0) == 0 && d.constants.count(DX_CONST_WORLD))
            waterZ = d.constants.at(DX_CONST_WORLD)[11];
    }
    ASSERT_FALSE(std::isnan(waterZ)) << "no water disc drawn with its world matrix";
    for (const BackEndDraw& d : gl.draws) {
        if (d.target == "back buffer") {
            EXPECT_TRUE(d.clipPlanes.empty()) << d.geometryKey;
            continue;
        }
        ++reflected;
        ASSERT_EQ(d.clipPlanes.size(), 4u) << d.geometryKey;
        EXPECT_EQ(d.clipPlanes[0], 0.0f);
        EXPECT_EQ(d.clipPlanes[1], 0.0f);
        EXPECT_EQ(d.clipPlanes[2], -1.0f);
        EXPECT_NEAR(d.clipPlanes[3], waterZ + 1, 1e-4f);
    }
    EXPECT_GE(reflected, 1u);
    ExpectSameDraws(gl.draws, dx.draws);
}

// As the program's start-up would meet it: the null back end refuses the
// context, so no device is made and the scene has nothing to draw on; that
// is its "unavailable" answer, not a failure: nothing is logged and no
// device is left behind.
TEST_F(WorldSceneBackEnds, TheNullBackEndMakesNoDeviceAndLogsNoError) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const uint32_t devices = IGrDeviceGetCount();
    LogCapture     log;
    {
        WorldSceneSetup setup;
        setup.backEnd = EngineSceneBackEnd::Null;
        WorldScene scene(*s_archive, setup);
        EXPECT_FALSE(scene.Ready());
        EXPECT_EQ(scene.Device(), nullptr);
        EXPECT_EQ(scene.Recorder(), nullptr);
        EXPECT_TRUE(scene.Draw().empty());
        EXPECT_EQ(IGrDeviceGetCount(), devices);
    }
    EXPECT_EQ(IGrDeviceGetCount(), devices);
    EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
}

}  // namespace
