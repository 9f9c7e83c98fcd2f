// The stat line's number rule and its children on the frame rig: a negative
// value shows string 5 with its magnitude, zero and above string 4; the name
// and value take the coded texts they are sent.
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "Client/Ui/Controls/UiCtlControls.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlRig.h"

namespace {

// Checks the rule without any frame: the sign of n picks the string and the number carries the
// size, so -1 gives string 5 with 1, while zero counts as non-negative and gives string 4.
TEST(UiCtlStatRules, NegativeNumbersShowTheirMagnitudeUnderString5) {
    struct Row {
        int32_t  n;
        // Unsigned because the magnitude of INT32_MIN, 2147483648, is one more than int32_t can
        // hold.
        uint32_t string, number;
    } rows[] = {{-5, 5, 5}, {0, 4, 0}, {5, 4, 5}, {-1, 5, 1}, {INT32_MIN, 5, 2147483648u}, {INT32_MAX, 4, 2147483647u}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        // No row expects string 0, so a call that leaves string unwritten fails.
        uint32_t string = 0, number = 0;
        UiCtlStatNumberText(r.n, &string, &number);
        EXPECT_EQ(string, r.string);
        EXPECT_EQ(number, r.number);
    }
}

TEST(UiCtlStatFrames, TheValueChildShowsTheNumbersText) {
    CtlRig rig;
    ASSERT_TRUE(rig.Ready());
    const FrameId stat = FrameCreate(0, 0, 5, UiCtlStatProc, 0, nullptr);
    FrameSetRect(stat, {10, 10}, {300, 24});
    const FrameId value = FrameGetChild(stat, UI_CTL_STAT_CHILD_VALUE);
    ASSERT_NE(value, 0u);
    std::u16string coded;
    // The message argument is an unsigned word, so -5 travels as its two's complement bits, whose
    // low 32 bits read as int32_t are -5 again.
    FrameSendMsg(stat, UI_CTL_STAT_MSG_NUMBER, uintptr_t(-5), 0);
    // Emptied before each read so that text from an earlier one cannot satisfy the next check.
    coded.clear();
    CtlTextGetCodedText(value, &coded);
    EXPECT_EQ(coded, std::u16string(TextEncodeStringParams(5, 1u, 5u, 0u)));
    FrameSendMsg(stat, UI_CTL_STAT_MSG_NUMBER, 0, 0);
    coded.clear();
    CtlTextGetCodedText(value, &coded);
    EXPECT_EQ(coded, std::u16string(TextEncodeStringParams(4, 1u, 0u, 0u)));

    // Kept in a local because the message carries only a bare pointer to its characters.
    const std::u16string name(TextEncodeString(41));
    FrameSendMsg(stat, UI_CTL_STAT_MSG_NAME, reinterpret_cast<uintptr_t>(name.c_str()), 0);
    coded.clear();
    CtlTextGetCodedText(FrameGetChild(stat, UI_CTL_STAT_CHILD_NAME), &coded);
    EXPECT_EQ(coded, name);
    rig.Step();
    rig.Step();
    const FrameRect n = FrameGetOuterRect(FrameGetChild(stat, UI_CTL_STAT_CHILD_NAME));
    const FrameRect v = FrameGetOuterRect(value);
    EXPECT_LT(n.left, v.left) << "the name at one side, the value at the other";
    EXPECT_GE(v.right - v.left, 23.0f) << "the value is at least 23 wide";
    FrameDestroy(stat);
}

}  // namespace
