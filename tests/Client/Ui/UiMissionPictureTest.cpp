// Mission pictures: which archive file a mission shows (the set's mission
// table, tools/gen-const), the magenta material of a missing picture, the
// control's square, and the control drawn on llvmpipe (empty for mission 880
// until message 85 names a mission without a picture: a magenta square).
#include <gtest/gtest.h>

#include "Base/Rtl/Handle.h"
#include "Client/Const/ConstMission.h"
#include "Client/Ui/UiMissionPicture.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrMaterial.h"
#include "support/FrameRig.h"

TEST(UiMissionPicture, FileIdOfTheMissionRow) {
    const struct {
        uint32_t mission, file;
    } cases[] = {
        {0, 164483},          // mission 0 shows the default picture, not its row's
        {1, 8209},            // rows' word 5
        {2, 8210},
        {3, 8208},
        {5, 0},               // a row without a picture
        {34, 0},
        {880, 0},             // none
        {881, 0},             // beyond the table, from the server: no assertion
        {0xFFFFFFFF, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UiMissionPictureFileId(c.mission), c.file) << c.mission;
}

TEST(UiMissionPicture, MissingPictureIsAnOpaqueColourMaterial) {
    HGrMaterial m = UiMaterialFromFileId(0);
    ASSERT_TRUE(m);
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(IGrMaterialFromHandle(m), &info);
    EXPECT_EQ(info.materialFlags, 0x20003E0u);
    uint32_t stageCount[1] = {4}, flags = 0, kinds = 0, last = 0;
    DdiStage stages[4];
    ASSERT_TRUE(GrMaterialDdiGetPass(info.shaderId, 0, stageCount, stages, &flags, &kinds, &last));
    ASSERT_EQ(stageCount[0], 2u);
    EXPECT_EQ(stages[1].colorOp, GR_TEXOP_LOAD);  // opaque magenta loads, it does not blend
    HandleClose(HandleRecOf(m));
}

TEST(UiMissionPicture, MeasuresTheSmallerSide) {
    EXPECT_EQ(UiMissionPictureMeasure(300, 200), 200);
    EXPECT_EQ(UiMissionPictureMeasure(120, 480), 120);
    EXPECT_EQ(UiMissionPictureMeasure(64, 64), 64);
}

TEST(UiMissionPicture, ControlIsEmptyForNoMissionThenShowsTheNamedOnes) {
    FrameRig rig;
    ASSERT_TRUE(rig.Ready());
    const FrameId control = FrameCreate(0, 0, 0, UiMissionPictureProc, CONST_MISSIONS, nullptr);
    ASSERT_TRUE(control);
    FrameSetRect(control, {100, 100}, {200, 200});
    FrameShow(control, 1);
    FrameLayoutPass();

    auto magenta = [&](const std::vector<uint32_t>& frame) {
        uint32_t n = 0;
        for (uint32_t p : frame)
            n += p == 0xFFFF00FF;
        return n;
    };
    EXPECT_EQ(magenta(rig.SettledFrame()), 0u);  // mission 880: nothing to show

    FrameSendMsg(control, UI_MISSION_PICTURE_MSG_SHOW, 5, 0);  // a row without a picture
    const std::vector<uint32_t> shown = rig.SettledFrame();
    EXPECT_GT(magenta(shown), 200u * 200u * 9 / 10);
    EXPECT_LE(magenta(shown), 200u * 200u);

    const FrameSize side = FrameMeasure(control, {300, 200});
    EXPECT_FLOAT_EQ(side.width, 200);
    EXPECT_FLOAT_EQ(side.height, 200);
    FrameDestroy(control);
}
