// The test scene of the GL ES back end's draw batches sent to both back
// ends: GL ES on llvmpipe and Direct3D 9 on the recording device. At every
// draw call each back end's state is read (the item, the texture ids bound,
// and the world, view-projection and light constants its vertex program
// received); the two lists must agree draw for draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/BackEndDraws.h"
#include "support/Dx9Rig.h"
#include "support/GlCalls.h"
#include "support/GlRig.h"
#include "support/GrDrawScene.h"

namespace {

std::vector<BackEndDraw> DrawOnGl() {
    std::vector<BackEndDraw> seen;
    GlRig                    gl{128, 96};
    EXPECT_TRUE(gl.Start());
    grscene::SetUpFixtures(gl.fake);
    GrDdiStream s;
    grscene::BuildScene(gl.fake, s);
    GlCalls calls;
    calls.onDraw = WatchGlDraws(0, &seen);
    EXPECT_EQ(gl.Run(s), DDI_OK);
    EXPECT_EQ(gl.fake.counters[GR_COUNTER_DRAW_CALLS], seen.size());
    calls.onDraw = nullptr;
    return seen;
}

std::vector<BackEndDraw> DrawOnDx9(uint32_t* counted) {
    std::vector<BackEndDraw> seen;
    Dx9Rig                   rig;
    EXPECT_TRUE(rig.Start());
    grscene::SetUpFixtures(rig.fake);
    GrDdiStream s;
    grscene::BuildScene(rig.fake, s);
    rig.rec.onCall = WatchDx9Draws(rig.rec, 0, &seen);
    EXPECT_EQ(rig.Run(s), DDI_OK);
    rig.rec.onCall = nullptr;
    *counted       = rig.fake.counters[GR_COUNTER_DRAW_CALLS];
    return seen;
}

TEST(Dx9DrawScene, BothBackEndsDrawTheSceneWithTheSameConstants) {
    std::vector<BackEndDraw> gl = DrawOnGl();
    uint32_t                 counted = 0;
    std::vector<BackEndDraw> dx = DrawOnDx9(&counted);
    ASSERT_EQ(gl.size(), 14u);
    ASSERT_EQ(dx.size(), gl.size());
    EXPECT_EQ(counted, gl.size());
    // Something to compare: every draw places its vertices, the lit one has lights.
    uint32_t placed = 0, lit = 0;
    for (const BackEndDraw& d : dx) {
        placed += d.constants.count(DX_CONST_WORLD_VIEW_PROJ) || d.constants.count(DX_CONST_VIEW_PROJ);
        lit += d.constants.count(DX_CONST_LIGHT_AMBIENT) != 0;
    }
    EXPECT_EQ(placed, dx.size());
    EXPECT_EQ(lit, 1u);
    ExpectSameDraws(gl, dx);
}

}  // namespace
