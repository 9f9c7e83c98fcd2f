// The text tip and the source tip on the frame rig: wrap widths by style and
// by the offered width, and a source whose subscribed broadcast changes its
// text shows the new text in the next frame, and is deleted with the tip.
#include <gtest/gtest.h>

#include "Client/Ui/UiTip.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlRig.h"

namespace {

constexpr uint32_t kTipMsgChanged = 0x10000321;
constexpr uint32_t kTipMsgOther   = 0x10000322;

const char16_t* TipLiteral(const char16_t* text) {
    return TextEncodeStringParams(8, 7u, text, 0u);
}

std::u16string TipShown(FrameId tip) {
    std::u16string text;
    CtlTextMlGetDecodedText(FrameGetChild(tip, 0), &text);
    return text;
}

// The tip's content size for an offered content width (the frame system
// takes the insets, 7 on either side, off what it offers).
FrameSize TipMeasure(FrameId tip, float width) {
    const FrameRect in = FrameGetInsets(tip);
    const FrameSize s  = FrameMeasure(tip, {width + in.left + in.right, 1000 + in.bottom + in.top});
    return {s.width - in.left - in.right, s.height - in.bottom - in.top};
}

struct TipSourceLog {
    int         made = 0, deleted = 0, messages = 0;
    std::u16string text = u"Gold 10";
};
TipSourceLog g_tipLog;

class TipCountingSource final : public UiTipSource {
public:
    ~TipCountingSource() override { ++g_tipLog.deleted; }
    const char16_t* Text() override { return TipLiteral(g_tipLog.text.c_str()); }
    int32_t Message(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t) override {
        ++g_tipLog.messages;
        if (hdr->msgId != kTipMsgChanged && hdr->msgId != kTipMsgOther)
            return 0;
        g_tipLog.text = u"Gold " + std::u16string(1, char16_t(u'0' + wparam));
        return hdr->msgId == kTipMsgChanged;
    }
    void Subscriptions(std::vector<uint32_t>* ids) override { ids->push_back(kTipMsgChanged); }
};

struct TipSourceRecord {
    UiTipSourceCreate create;
    int               extra;
};

UiTipSource* TipMakeSource(const UiTipSourceCreate* record) {
    EXPECT_EQ(reinterpret_cast<const TipSourceRecord*>(record)->extra, 77);
    ++g_tipLog.made;
    return new TipCountingSource();
}

class UiTipTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_tipLog = {};
        ASSERT_TRUE(m_rig.Ready());
    }
    void TearDown() override { g_tipLog = {}; }
    FrameId TextTip(uint32_t style, const char16_t* text) {
        const FrameId tip = FrameCreate(0, style, 1, UiTipTextProc, uintptr_t(TipLiteral(text)), nullptr);
        for (int i = 0; i < 3; ++i)
            m_rig.Step();
        return tip;
    }
    CtlRig m_rig;
};

TEST_F(UiTipTest, TextTipsWrapAtTheirStylesWidthOrTheOfferedOne) {
    // About 300 units of text on one line: it fits in 400, not in 200.
    const char16_t* text = u"Swords and shields are sold in the market by the gate";
    const FrameId   tip  = TextTip(0, text);
    ASSERT_EQ(TipShown(tip), text);
    const FrameSize one = TipMeasure(tip, 1000);
    ASSERT_GT(one.width, 220);
    ASSERT_LT(one.width, 380);
    EXPECT_EQ(TipMeasure(tip, 400).height, one.height);
    EXPECT_EQ(TipMeasure(tip, 400).width, one.width);

    const FrameId narrow = TextTip(UI_TIP_STYLE_NARROW, text);
    const FrameId wide   = TextTip(UI_TIP_STYLE_WIDE, text);
    const FrameSize n    = TipMeasure(narrow, 1000);
    EXPECT_LE(n.width, 200);
    EXPECT_GE(n.height, 2 * one.height);
    EXPECT_EQ(TipMeasure(wide, 1000).height, one.height);

    for (FrameId t : {tip, narrow, wide}) {
        const FrameSize s = TipMeasure(t, 150);
        EXPECT_LE(s.width, 150);
        EXPECT_GE(s.height, 2 * one.height);
    }
    EXPECT_EQ(UiTipWrapWidth(0, 1000), 400);
    EXPECT_EQ(UiTipWrapWidth(UI_TIP_STYLE_NARROW | UI_TIP_STYLE_WIDE, 1000), 200);
    EXPECT_EQ(UiTipWrapWidth(UI_TIP_STYLE_WIDE, 1000), 600);
    EXPECT_EQ(UiTipWrapWidth(UI_TIP_STYLE_WIDE, 599), 599);
    for (FrameId t : {tip, narrow, wide})
        FrameDestroy(t);
}

TEST_F(UiTipTest, ASourceTipShowsTheSourcesNewTextAfterASubscribedBroadcast) {
    const TipSourceRecord record{{TipMakeSource}, 77};
    const FrameId         tip = FrameCreate(0, 0, 1, UiTipSourceProc, uintptr_t(&record), nullptr);
    m_rig.Step();
    ASSERT_EQ(g_tipLog.made, 1);
    EXPECT_EQ(TipShown(tip), u"Gold 10");
    // The child takes no mouse input.
    EXPECT_EQ(FrameGetMouseFlags(FrameGetChild(tip, 0)), 0u);

    FrameBroadcastMsg(kTipMsgChanged, 7, 0);
    m_rig.Step();
    EXPECT_EQ(TipShown(tip), u"Gold 7");

    // A message the source sees but reports no change for leaves the text.
    FrameSendMsg(tip, kTipMsgOther, 4, 0);
    m_rig.Step();
    EXPECT_EQ(g_tipLog.text, u"Gold 4");
    EXPECT_EQ(TipShown(tip), u"Gold 7");

    FrameDestroy(tip);
    EXPECT_EQ(g_tipLog.deleted, 1);
    // Gone with the tip: the broadcast reaches no source.
    const int seen = g_tipLog.messages;
    FrameBroadcastMsg(kTipMsgChanged, 1, 0);
    EXPECT_EQ(g_tipLog.messages, seen);
}

}  // namespace
