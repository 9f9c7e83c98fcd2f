// A coded text whose string file is read only after its decode began: the
// read held on the file layer's pool, as a loaded machine holds it (a read
// the page cache holds ends at once and hides the case).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Text/Text.h"
#include "Engine/Text/TextLoads.h"
#include "support/CtlRig.h"
#include "support/FileFaults.h"

namespace {

std::u16string g_text;
bool           g_arrived = false;

int32_t Receiver(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_DECODED_TEXT) {
        g_text    = reinterpret_cast<const FrameMsgDecodedText*>(w)->text;
        g_arrived = true;
        return 1;
    }
    return FrameDefProc(hdr, w, l);
}

// A frame asks for the content writer's English string 1001 while every
// read at the file's start is held on the pool.
class FrTextLateRead : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.Ready());
        g_arrived = false;
        g_text.clear();
        faults.Hold(0);
        frame = FrameCreate(0, 0, 1, Receiver, 0, nullptr);
        FrameRequestDecodedText(frame, TextEncodeString(1001), 1);
    }
    void TearDown() override {
        if (frame)
            FrameDestroy(frame);
    }
    CtlRig     rig;
    FileFaults faults;
    FrameId    frame = 0;
};

}  // namespace

// The decode waits while the read is held; once it ends, a later frame's
// text update takes the file in and the text arrives.
TEST_F(FrTextLateRead, AStringFileReadAfterItsDecodeBeganIsTakenInByALaterFrame) {
    rig.Step();
    rig.Step();
    EXPECT_TRUE(TextIsReadingFiles()) << "the string file was read before it was let go";
    EXPECT_FALSE(g_arrived);
    faults.Release();
    ASSERT_TRUE(rig.StepUntilTextsRead());
    EXPECT_TRUE(g_arrived);
    EXPECT_EQ(g_text, u"Hello, traveller!");
}

// A picture that moves by itself (here each frame's colour is its count)
// settles after as many frames when its string file is read late: the read
// held over the first frame's text update and let go at that frame's end,
// as a loaded machine's page cache, missing, holds it. Frames drawn while
// the rig waited for the file moved the picture on (a card border's turn a
// few frames further), and its text still comes before the settled frame.
TEST_F(FrTextLateRead, ASettledFrameIsAsManyFramesOnWhenItsStringFileIsReadLate) {
    uint32_t frames = 0;
    rig.onRenderEnd = [&] {
        faults.Release();
        const uint32_t argb = 0xFF000000 | ++frames;
        GrDeviceClear(rig.device, DDI_CLEAR_COLOR, &argb);
    };
    const std::vector<uint32_t> settled = rig.SettledFrame(4);
    rig.onRenderEnd = nullptr;
    EXPECT_EQ(frames, 5u) << "the first frame and the limit's four";
    EXPECT_EQ(rig.At(settled, 0, 0) & 0xFFFFFF, 5u);
    EXPECT_TRUE(g_arrived);
    EXPECT_EQ(g_text, u"Hello, traveller!");
}
