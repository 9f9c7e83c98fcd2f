// The game's scroll bar, scroll view and message dialog answer the engine
// classes' queries: the bar's sizes by look, the view's bar class, the
// message dialog's button and text classes, and the arrow images by state.
#include <gtest/gtest.h>

#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameRig.h"

namespace {

using namespace frame_rig;

class UiCtlScrollTest : public FrameTest {
protected:
    void TearDown() override {
        UiCtlSetLookFlags(0, ~0u);
        FrameTest::TearDown();
    }
};

TEST_F(UiCtlScrollTest, TheBarsSizesFollowTheLook) {
    for (bool touch : {false, true}) {
        SCOPED_TRACE(touch);
        UiCtlSetLookFlags(touch ? UI_CTL_LOOK_TOUCH : 0, ~0u);
        FrameId bar = FrameCreate(m_root, 0, 1, UiCtlScrollProc, 0, nullptr);
        ASSERT_TRUE(FrameHasClass(bar, CtlScrollProc));
        CtlScrollSizes sizes{0, 0};
        FrameSendMsg(bar, FRAME_MSG_EX, 0, reinterpret_cast<uintptr_t>(&sizes));
        EXPECT_EQ(sizes.thickness, touch ? 8.0f : 16.0f);
        EXPECT_EQ(sizes.arrowLength, touch ? -1.0f : 16.0f);
        FrameDestroy(bar);
    }
}

TEST_F(UiCtlScrollTest, TheViewNamesTheGameBarAndTheMessageDialogTheGameClasses) {
    FrameId view = FrameCreate(m_root, 0, 1, UiCtlViewProc, 0, nullptr);
    ASSERT_TRUE(FrameHasClass(view, CtlViewProc));
    FrameProc bar = nullptr;
    FrameSendMsg(view, 0x7FFFFFFD, 0, reinterpret_cast<uintptr_t>(&bar));
    EXPECT_EQ(bar, UiCtlScrollProc);
    FrameDestroy(view);

    DlgMsgSubclassProcs procs{};
    FrameMsgHdr         hdr{0, FRAME_MSG_EX, nullptr, 0, 0, 0};
    UiCtlDlgMsgProc(&hdr, 0, reinterpret_cast<uintptr_t>(&procs));
    EXPECT_EQ(procs.buttonProc, UiCtlBtnProc);
    EXPECT_EQ(procs.textProc, UiCtlViewProc);
}

TEST_F(UiCtlScrollTest, ArrowImagesByArrowAndPress) {
    EXPECT_EQ(UiCtlScrollArrowImage(2, false), 1u);
    EXPECT_EQ(UiCtlScrollArrowImage(2, true), 3u);
    EXPECT_EQ(UiCtlScrollArrowImage(1, false), 0u);
    EXPECT_EQ(UiCtlScrollArrowImage(1, true), 2u);
}

}  // namespace
