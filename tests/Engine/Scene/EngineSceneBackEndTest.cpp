// The engine scene sent to each back end: GL ES on llvmpipe, Direct3D 9 on
// the recording device and the null back end. At every draw call the state
// of each of the first two is read: the item, what its geoset and its
// textures held when the back end took them from the core, and the world,
// view-projection and light constants its vertex program received. The two
// must receive the same draws. The null back end answers every command
// "unavailable": no device is made on it and nothing draws.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrPerf.h"
#include "support/BackEndContent.h"
#include "support/BackEndDraws.h"
#include "support/EngineSceneSuite.h"
#include "support/GlCalls.h"
#include "support/LogCapture.h"

namespace {

struct SceneDraws {
    std::vector<BackEndDraw> draws;
    uint32_t                 counted = 0;  // the back end's own count of its draw calls
};

class EngineSceneBackEnds : public EngineSceneSuite {
protected:

    // One frame of the scene on GL ES or Direct3D 9, watched draw by draw.
    static SceneDraws DrawOn(EngineSceneBackEnd backEnd) {
        SceneDraws       seen;
        BackEndContent   content(backEnd == EngineSceneBackEnd::Gles3 ? GR_INTERFACE_GLES : GR_INTERFACE_DX9);
        EngineSceneSetup setup;
        setup.backEnd = backEnd;
        EngineScene scene(*s_archive, setup);
        EXPECT_TRUE(scene.Ready()) << scene.Error();
        if (!scene.Ready())
            return seen;
        const uint32_t device = IGrDeviceFromHandle(scene.Device())->m_id;
        if (backEnd == EngineSceneBackEnd::Gles3) {
            GlCalls calls;
            calls.onDraw = WatchGlDraws(device, &seen.draws, BackEndDrawConstantIds(), &content);
            scene.Draw();
        } else {
            Dx9Recorder& rec = *scene.Recorder();
            rec.onCall       = WatchDx9Draws(rec, device, &seen.draws, BackEndDrawConstantIds(), &content);
            scene.Draw();
            rec.onCall = nullptr;
        }
        seen.counted = GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_FRAME);
        return seen;
    }

};

TEST_F(EngineSceneBackEnds, TheDirect3D9BackEndReceivesTheSameDrawsAsGlEs) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const SceneDraws gl = DrawOn(EngineSceneBackEnd::Gles3);
    const SceneDraws dx = DrawOn(EngineSceneBackEnd::Dx9);
    EXPECT_EQ(gl.counted, gl.draws.size());
    EXPECT_EQ(dx.counted, dx.draws.size());
    // Something to compare: the terrain's chunks, the figure, the prop and
    // the text, each placed by its matrices, each geoset and every texture
    // bound known by what it held (the tile's layers, the chunks' light maps,
    // the figure's and the prop's skins, the font's page).
    ASSERT_GE(gl.draws.size(), 4u);
    std::set<std::string> geosets, textures;
    uint32_t              placed = 0;
    for (const BackEndDraw& d : gl.draws) {
        placed += d.constants.count(DX_CONST_WORLD_VIEW_PROJ) || d.constants.count(DX_CONST_VIEW_PROJ);
        EXPECT_FALSE(d.geometryKey.empty()) << "a geoset drawn that the back end never took";
        geosets.insert(d.geometryKey);
        EXPECT_FALSE(d.textureKeys.empty());
        for (const std::string& key : d.textureKeys) {
            EXPECT_FALSE(key.empty()) << "a texture bound that the back end never took";
            textures.insert(key);
        }
    }
    EXPECT_EQ(placed, gl.draws.size());
    EXPECT_EQ(geosets.size(), gl.draws.size());
    EXPECT_GE(textures.size(), 5u) << testing::PrintToString(textures);
    ExpectSameDraws(gl.draws, dx.draws);
}

// As the program's start-up would meet it: the null back end refuses the
// context, so no device is made and the scene has nothing to draw on; that
// is its "unavailable" answer, not a failure: nothing is logged or asserted,
// and no device is left behind.
TEST_F(EngineSceneBackEnds, TheNullBackEndDrawsNothingAndReportsNoError) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const uint32_t devices = IGrDeviceGetCount();
    LogCapture     log;
    {
        EngineSceneSetup setup;
        setup.backEnd = EngineSceneBackEnd::Null;
        EngineScene scene(*s_archive, setup);
        EXPECT_FALSE(scene.Ready());
        EXPECT_EQ(scene.Device(), nullptr);
        EXPECT_EQ(scene.Recorder(), nullptr);
        EXPECT_TRUE(scene.Models().empty());
        EXPECT_TRUE(scene.Draw().empty());
        EXPECT_EQ(IGrDeviceGetCount(), devices);
    }
    EXPECT_EQ(IGrDeviceGetCount(), devices);
    EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
}

}  // namespace
