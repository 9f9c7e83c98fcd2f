// The mobile start-menu button on llvmpipe with the content set's art: the
// art file its archive name names, drawn over the button and nowhere else,
// and the shape it answers its hit test with.
#include <gtest/gtest.h>

#include <memory>

#include "Client/Const/ConstManifest.h"
#include "Client/Ui/Game/GmStartMenuButton.h"
#include "content/ContentGameUiArt.h"
#include "../UiGameArtRig.h"

namespace {

TEST(GmStartMenuButton, ItsArtIsTheSetsFileListedWithTheControlsArt) {
    EXPECT_EQ(FileNameToId(GM_START_MENU_BUTTON_ART), GM_START_MENU_BUTTON_ART_ID);
    EXPECT_NE(ContentGameUiArtPictureColour(GM_START_MENU_BUTTON_ART_ID), 0u) << "the content set holds the art";
    bool listed = false;
    for (uint32_t id : UI_CTL_ART_FILES)
        listed = listed || id == GM_START_MENU_BUTTON_ART_ID;
    EXPECT_TRUE(listed) << "the manifest fetches it with the controls' art";
}

TEST(GmStartMenuButton, DrawsItsArtOverItsRectangleAndAnswersItsShape) {
    // At 1280 x 720 a unit is a pixel.
    UiGameArtRig art(1280, 720);
    ASSERT_TRUE(art.Ready());
    CtlRig& rig = *art.rig;
    const FrameId parent = art.Parent();
    const FrameId button = FrameCreate(parent, 0, 94, GmStartMenuButtonProc, 0, nullptr);
    ASSERT_TRUE(button);
    FrameSetRect(button, {100, 60}, {72, 72});
    const std::vector<uint32_t> frame = rig.SettledFrame();
    ASSERT_FALSE(frame.empty());

    const uint32_t want = ContentGameUiArtPictureColour(GM_START_MENU_BUTTON_ART_ID) & 0xFFFFFF;
    auto near = [&](uint32_t got) { return UiGameArtNear(got, want); };
    // Inside, near each corner and in the middle: the art.
    for (auto [x, y] : {std::pair{102u, 62u}, std::pair{169u, 62u}, std::pair{102u, 129u}, std::pair{169u, 129u},
                        std::pair{136u, 96u}})
        EXPECT_TRUE(near(rig.At(frame, x, y))) << std::hex << rig.At(frame, x, y) << " at " << std::dec << x << "," << y;
    // Just outside each side: not the art.
    for (auto [x, y] : {std::pair{97u, 96u}, std::pair{175u, 96u}, std::pair{136u, 57u}, std::pair{136u, 135u}})
        EXPECT_FALSE(near(rig.At(frame, x, y))) << x << "," << y;

    // Made without a parameter: shape 0, the edge at 0.65 of the button.
    GmStartMenuButtonShape shape{99, 0};
    EXPECT_EQ(FrameSendMsg(button, GM_START_MENU_BUTTON_MSG_SHAPE, reinterpret_cast<uintptr_t>(&shape), 0), 0);
    EXPECT_EQ(shape.shape, 0u);
    EXPECT_FLOAT_EQ(shape.edge, 0.65f);
    const FrameId shaped = FrameCreate(parent, 0, 95, GmStartMenuButtonProc, 3, nullptr);
    FrameSendMsg(shaped, GM_START_MENU_BUTTON_MSG_SHAPE, reinterpret_cast<uintptr_t>(&shape), 0);
    EXPECT_EQ(shape.shape, 3u) << "the creation value is the shape";
    FrameDestroy(parent);
    rig.Step();
}

}  // namespace
