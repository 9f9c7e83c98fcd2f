// The agent scene (support/AgentScene: a player's composite character and
// the set's monster on the set's map, shadows in the default mode) sent to
// each back end: GL ES on llvmpipe and Direct3D 9 on the recording device.
// The frame after the fixed steps is watched draw by draw, as the world
// scene's back-end test watches the world's: the item, what its geoset and
// textures held when the back end took them, the render target, and the
// world and view-projection constants. The two must receive the same
// draws, the characters' (their bodies, their painted composite textures
// and the shadows drawn into the pool's targets) among them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrPerf.h"
#include "support/AgentScene.h"
#include "support/BackEndContent.h"
#include "support/BackEndDraws.h"
#include "support/GlCalls.h"

namespace {

struct AvSceneDraws {
    std::vector<BackEndDraw> draws;
    uint32_t                 counted = 0;  // the back end's own count of its draw calls
};

class AvSceneBackEnds : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_archive = new AgentSceneArchive; }
    static void TearDownTestSuite() {
        delete s_archive;
        s_archive = nullptr;
    }

    // The steps, then one frame watched on GL ES or Direct3D 9; with the
    // characters or the world alone.
    static AvSceneDraws DrawOn(EngineSceneBackEnd backEnd, bool characters) {
        AvSceneDraws   seen;
        BackEndContent content(backEnd == EngineSceneBackEnd::Gles3 ? GR_INTERFACE_GLES : GR_INTERFACE_DX9);
        AgentSceneSetup setup;
        setup.world.backEnd = backEnd;
        // The effects each device admits differ by its capabilities: the
        // world straight into the back buffer on both.
        setup.world.postEffects = 0;
        setup.characters        = characters;
        AgentScene scene(*s_archive, setup);
        EXPECT_TRUE(scene.Ready()) << scene.Error();
        if (!scene.Ready())
            return seen;
        for (uint32_t i = 0; i < scene.World()->Setup().steps; ++i)
            scene.Frame(false);
        const uint32_t device = IGrDeviceFromHandle(scene.World()->Device())->m_id;
        const std::vector<uint32_t> constants = {DX_CONST_WORLD, DX_CONST_VIEW_PROJ, DX_CONST_WORLD_VIEW_PROJ};
        if (backEnd == EngineSceneBackEnd::Gles3) {
            GlCalls calls;
            calls.onDraw = WatchGlDraws(device, &seen.draws, constants, &content);
            scene.Frame(false);
        } else {
            Dx9Recorder& rec = *scene.World()->Recorder();
            rec.onCall       = WatchDx9Draws(rec, device, &seen.draws, constants, &content);
            scene.Frame(false);
            rec.onCall = nullptr;
        }
        seen.counted = GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_FRAME);
        return seen;
    }

    static inline AgentSceneArchive* s_archive = nullptr;
};

TEST_F(AvSceneBackEnds, TheDirect3D9BackEndReceivesTheSameCharacterDrawsAsGlEs) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const AvSceneDraws world = DrawOn(EngineSceneBackEnd::Gles3, false);
    const AvSceneDraws gl    = DrawOn(EngineSceneBackEnd::Gles3, true);
    const AvSceneDraws dx    = DrawOn(EngineSceneBackEnd::Dx9, true);
    EXPECT_EQ(gl.counted, gl.draws.size());
    EXPECT_EQ(dx.counted, dx.draws.size());
    EXPECT_EQ(dx.draws.size(), gl.draws.size());

    // The characters' draws: geosets the world alone never drew, on the back
    // buffer and into targets the world never drew into (the shadows' pool).
    std::set<std::string> worldGeosets, worldTargets;
    for (const BackEndDraw& d : world.draws) {
        worldGeosets.insert(d.geometryKey);
        worldTargets.insert(d.target);
    }
    std::set<std::string> bodies, bodyTextures;
    uint32_t              shadowDraws = 0;
    for (const BackEndDraw& d : gl.draws) {
        EXPECT_FALSE(d.geometryKey.empty()) << "a geoset drawn that the back end never took";
        if (worldGeosets.count(d.geometryKey))
            continue;
        if (d.target == "back buffer") {
            bodies.insert(d.geometryKey);
            for (const std::string& key : d.textureKeys)
                if (!key.empty())
                    bodyTextures.insert(key);
        } else if (!worldTargets.count(d.target)) {
            ++shadowDraws;
        }
    }
    // The player's and the monster's bodies, each with its texture, and
    // their shadows' decals; each shadow drawn into its pool texture.
    EXPECT_GE(bodies.size(), 4u) << testing::PrintToString(bodies);
    EXPECT_GE(bodyTextures.size(), 2u) << testing::PrintToString(bodyTextures);
    EXPECT_GE(shadowDraws, 2u) << "the shadows not drawn into the pool";
    ExpectSameDraws(gl.draws, dx.draws);
}

}  // namespace
