// Mission pictures: which archive file a mission shows (the set's mission
// table, tools/gen-const), the magenta material of a missing picture and the
// control's square.
#include <gtest/gtest.h>

#include "Base/Rtl/Handle.h"
#include "Client/Ui/UiMissionPicture.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrMaterial.h"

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
