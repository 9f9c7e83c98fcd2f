// A coded text whose string file is read only after its decode began: the
// read held on the file layer's pool, as a loaded machine holds it (a read
// the page cache holds ends at once and hides the case).
#include <gtest/gtest.h>

#include <string>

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

}  // namespace

// The decode waits while the read is held; once it ends, a later frame's
// text update takes the file in and the text arrives (the content writer's
// English string 1001).
TEST(FrTextLateRead, AStringFileReadAfterItsDecodeBeganIsTakenInByALaterFrame) {
    CtlRig rig;
    ASSERT_TRUE(rig.Ready());
    g_arrived = false;
    g_text.clear();
    FileFaults faults;
    faults.Hold(0);
    const FrameId f = FrameCreate(0, 0, 1, Receiver, 0, nullptr);
    FrameRequestDecodedText(f, TextEncodeString(1001), 1);
    rig.Step();
    rig.Step();
    EXPECT_TRUE(TextIsReadingFiles()) << "the string file was read before it was let go";
    EXPECT_FALSE(g_arrived);
    faults.Release();
    ASSERT_TRUE(rig.StepUntilTextsRead());
    EXPECT_TRUE(g_arrived);
    EXPECT_EQ(g_text, u"Hello, traveller!");
    FrameDestroy(f);
}
