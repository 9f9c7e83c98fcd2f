// The drag picture on llvmpipe: a red quad model in the drag frame follows
// the pointer less its grab point, stays when the caller closes its own
// handle, survives a rebuild of another layer, and goes with message 85's
// zero handle and with the drag frame.
#include <gtest/gtest.h>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlModel.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "support/FrameRig.h"

namespace {

constexpr uint32_t DM_RED = 0xFFFF0000, DM_BLACK = 0xFF000000;

void DmMouseTo(float x, float y) {
    EvtOsMouseData d{EVT_OS_NO_BUTTON, 0, x / 1280, y / 720, 0, 0};
    uint32_t       consumed = 0;
    EvtMsg         msg{0, EVENT_MOUSE_MOVE, sizeof(d), &consumed, nullptr};
    FrameRouteInput(msg, &d);
}

class CtlDragModelPixelTest : public ::testing::Test {
protected:
    CtlDragModelPixelTest() {
        if (rig.Ready())
            PropContextSet(rig.context->prop);
    }
    ~CtlDragModelPixelTest() override {
        if (rig.Ready()) {
            PropContextSet(rig.context->prop);
            FrameDragFrameDestroy();
        }
        PropContextSet(nullptr);
    }

    // A red quad of w x h units from the frame's lower left.
    static HGrModel Quad(float w, float h) {
        const ColorArgb color   = DM_RED;
        HGrTexture      texture = GrBuildColorTextureEx(&color, 0);
        uint32_t        op = 7, flags = 0x12;
        HGrMaterial     material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x20003E0, 0);
        HandleClose(HandleRecOf(texture));
        HGrModel quad = FrameBuildQuad({0, 0, w, h}, {0, 0}, {1, 1}, material);
        HandleClose(HandleRecOf(material));
        return quad;
    }

    std::vector<uint32_t> Frame() {
        PropContextSet(nullptr);
        std::vector<uint32_t> out = rig.Frame(16);
        PropContextSet(rig.context->prop);
        return out;
    }

    FrameRig rig{1280, 720};
};

TEST_F(CtlDragModelPixelTest, ThePictureFollowsThePointerUntilRemoved) {
    ASSERT_TRUE(rig.Ready());
    HGrModel       quad    = Quad(40, 30);
    FrameId        art     = FrameDragFrameCreate(0, CtlDragModelProc, uintptr_t(&quad), {10, 5});
    ASSERT_NE(art, 0u);
    EXPECT_EQ(FrameGetMouseFlags(art), 0u);
    FrameSetSize(art, {40, 30});
    GrModelClose(quad);  // the frame keeps its own
    DmMouseTo(300, 200);
    std::vector<uint32_t> px = Frame();
    GrGlDevice::Box       b  = rig.gl.Covered(px, DM_BLACK);
    // Columns 290 to 329, rows 195 to 224 from the bottom: 495 to 524 from the top.
    EXPECT_EQ(std::vector<int>({b.x0, b.y0, b.x1, b.y1}), std::vector<int>({290, 495, 329, 524}));
    EXPECT_EQ(px[size_t(510) * 1280 + 310], DM_RED);
    DmMouseTo(500, 100);
    b = rig.gl.Covered(Frame(), DM_BLACK);
    EXPECT_EQ(std::vector<int>({b.x0, b.y0, b.x1, b.y1}), std::vector<int>({490, 595, 529, 624}));
    // A rebuild of layer 5 alone leaves the picture's layer 4 as it is.
    FrameContentClearLayers(art, 1u << 5);
    EXPECT_EQ(rig.gl.Covered(Frame(), DM_BLACK).x0, 490);

    HGrModel none = nullptr;
    FrameSendMsg(art, CTL_DRAG_MODEL_MSG_SET_MODEL, uintptr_t(&none), 0);
    b = rig.gl.Covered(Frame(), DM_BLACK);
    EXPECT_LT(b.x1, 0) << "message 85 with a zero handle removes the picture";

    quad = Quad(40, 30);
    FrameSendMsg(art, CTL_DRAG_MODEL_MSG_SET_MODEL, uintptr_t(&quad), 0);
    GrModelClose(quad);
    b = rig.gl.Covered(Frame(), DM_BLACK);
    EXPECT_EQ(b.x0, 490);
    const uint32_t handles = HandleAllocCount();
    FrameDragFrameDestroy();
    EXPECT_LT(HandleAllocCount(), handles) << "the frame's duplicate closed";
    b = rig.gl.Covered(Frame(), DM_BLACK);
    EXPECT_LT(b.x1, 0) << "the picture goes with the drag frame";
}

TEST_F(CtlDragModelPixelTest, NoModelOrAZeroHandleShowsNothing) {
    ASSERT_TRUE(rig.Ready());
    HGrModel zero = nullptr;
    for (uintptr_t param : {uintptr_t(0), uintptr_t(&zero)}) {
        FrameId art = FrameDragFrameCreate(0, CtlDragModelProc, param, {0, 0});
        ASSERT_NE(art, 0u);
        FrameSetSize(art, {40, 30});
        DmMouseTo(300, 200);
        EXPECT_LT(rig.gl.Covered(Frame(), DM_BLACK).x1, 0);
        FrameDragFrameDestroy();
    }
}

}  // namespace
