// Mission pictures: which archive file a mission shows (the set's mission
// table, tools/gen-const), the magenta material of a missing picture, the
// control's square, and the control drawn on llvmpipe (empty for mission 880
// until message 85 names a mission without a picture: a magenta square; a
// picture not yet in Kv.dat drawn once it is stored there).
#include <gtest/gtest.h>

#include "Base/Rtl/Handle.h"
#include "Client/Const/ConstMission.h"
#include "Client/Ui/UiMissionPicture.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrMaterial.h"
#include "support/ArchiveFiles.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "support/CtlRig.h"

namespace {

// The picture alone: no border, no caption.
constexpr uint32_t kMpPictureOnly = UI_MISSION_PICTURE_NO_BORDER | UI_MISSION_PICTURE_NO_CAPTION;

// A one-level DDS of one opaque ARGB colour.
std::vector<uint8_t> MpFlatArt(uint32_t side, uint32_t argb) {
    return GrGlDevice::ArtBytes(side, side, [argb](uint32_t, uint32_t) { return argb; });
}

uint32_t MpCount(const std::vector<uint32_t>& frame, uint32_t argb) {
    uint32_t n = 0;
    for (uint32_t p : frame)
        n += p == argb;
    return n;
}

}  // namespace

TEST(UiMissionPicture, FileIdOfTheMissionRow) {
    const struct {
        uint32_t mission, file;
    } cases[] = {
        {0, 164483},          // mission 0 shows the default picture, not its row's
        {1, 164484},          // rows' word 5
        {2, 164485},
        {3, 164486},
        {4, 8209},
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
    const FrameId control = FrameCreate(0, kMpPictureOnly, 0, UiMissionPictureProc, CONST_MISSIONS, nullptr);
    ASSERT_TRUE(control);
    FrameSetRect(control, {100, 100}, {200, 200});
    FrameShow(control, 1);
    FrameLayoutPass();

    auto magenta = [](const std::vector<uint32_t>& frame) { return MpCount(frame, 0xFFFF00FF); };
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


// Mission 1's picture (file 164484) is not in the archive when the control is
// made: nothing of it shows until the file is stored, as a download stores
// it; then the control's square is the picture. Mission 0 shows 164483.
TEST(UiMissionPicture, PictureStoredLaterIsDrawnOnceItArrives) {
    FrameRig rig;
    ASSERT_TRUE(rig.Ready());
    HArchive archive = ArchiveOpenDefault(rig.folder.PathW("Kv.dat"), rig.context->prop);
    ASSERT_TRUE(archive);
    constexpr uint32_t kTeal = 0xFF208080, kOchre = 0xFFC08020;
    ArchiveStoreId(UI_MISSION_PICTURE_DEFAULT, MpFlatArt(64, kOchre));
    const FrameId control = FrameCreate(0, kMpPictureOnly, 0, UiMissionPictureProc, 1, nullptr);
    ASSERT_TRUE(control);
    FrameSetRect(control, {100, 100}, {200, 200});
    FrameShow(control, 1);
    FrameLayoutPass();
    for (int i = 0; i < 10; ++i)
        rig.Step(100);
    EXPECT_EQ(MpCount(rig.SettledFrame(), kTeal), 0u);

    ArchiveStoreId(164484, MpFlatArt(64, kTeal));
    uint32_t shown = 0;
    EXPECT_TRUE(StepUntil([&] { shown = MpCount(rig.Frame(100), kTeal); }, [&] { return shown >= 200 * 200; },
                          "the stored picture"));
    EXPECT_EQ(shown, 200u * 200u) << "the stored picture fills the square";

    FrameSendMsg(control, UI_MISSION_PICTURE_MSG_SHOW, 0, 0);
    EXPECT_EQ(MpCount(rig.SettledFrame(), kOchre), 200u * 200u) << "mission 0's own picture";
    FrameDestroy(control);
    ArchiveCloseDefault(archive, rig.context->prop);
}

// The border round the picture (the panel's insets move the picture in from
// the square's edges) unless style 0x1000, and the caption (string 691 in
// text style 8, light grey) unless style 0x2000.
TEST(UiMissionPicture, BorderAndCaptionFollowTheStyles) {
    CtlRig rig;
    ASSERT_TRUE(rig.Ready());
    const std::u16string caption = TextEncodeString(691);
    for (const uint32_t style : {0u, UI_MISSION_PICTURE_NO_BORDER, UI_MISSION_PICTURE_NO_CAPTION, kMpPictureOnly}) {
        SCOPED_TRACE(style);
        const FrameId control = FrameCreate(0, style, 0, UiMissionPictureProc, 5, nullptr);
        ASSERT_TRUE(control);
        FrameSetRect(control, {100, 100}, {200, 200});
        FrameShow(control, 1);
        FrameLayoutPass();
        const std::vector<uint32_t> frame    = rig.SettledFrame();
        const bool                  bordered = !(style & UI_MISSION_PICTURE_NO_BORDER);
        EXPECT_EQ(rig.At(frame, 101, 200) | 0xFF000000, bordered ? 0xFF000000 : 0xFFFF00FF) << "left edge";
        EXPECT_EQ(rig.At(frame, 110, 200) | 0xFF000000, 0xFFFF00FF) << "inside";
        const FrameId text = FrameGetChild(control, UI_MISSION_PICTURE_CHILD_CAPTION);
        EXPECT_EQ(text != 0, !(style & UI_MISSION_PICTURE_NO_CAPTION));
        if (text) {
            EXPECT_EQ(FrameGetTextStyle(text), 8u);
            EXPECT_EQ(uint32_t(CtlTextGetColor(text)), 0xFFE6E6E6u);
            std::u16string coded;
            CtlTextGetCodedText(text, &coded);
            EXPECT_EQ(coded, caption);
        }
        FrameDestroy(control);
    }
}
