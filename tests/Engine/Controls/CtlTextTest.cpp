// The text label and the text button against the text module and the content
// writer's string files: results that come later than the request (the
// second Korean file arrives when the test writes it), two requests in a row,
// texts rebuilt after a language change, plain texts, and the text button's
// clicks. Expected texts come from the text module's own decoding.
#include <gtest/gtest.h>

#include "CtlNotifyLog.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameMouseRig.h"
#include "Engine/Text/TextFixture.h"

namespace {

using TextRows = std::vector<std::string>;

class CtlTextTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        RegisterWriterFiles();
        ctl_log::Take();
        FrameSystemResetMetrics();
        FrameSetScreenSize(1920, 1080, 1.0f);
        ASSERT_EQ(FrameLiveCount(), 0u);
        m_root = FrameCreateInternal(nullptr, 0, 0, ctl_log::ParentProc, 0, nullptr);
        FrameSetMouseFlags(m_root, 0, ~0u);
        TextSetLanguage(0);
    }
    void TearDown() override {
        if (FrameIsValid(m_root))
            FrameDestroyInternal(FrameLookup(m_root));
        FrameMsgReset();
        EXPECT_EQ(FrameDecodeRequestCount(), 0u);
        FrameSystemResetMetrics();
        ctl_log::Take();
        TextTest::TearDown();
    }
    static std::u16string Decoded(FrameId label) {
        std::u16string s = u"stale";
        CtlTextGetDecodedText(label, &s);
        return s;
    }
    static void TextsRebuilt(uint32_t code) {
        FrameMsgScreenMetrics rec{0, code};
        FrameMsgBroadcast(FRAME_MSG_SCREEN_METRICS, reinterpret_cast<uintptr_t>(&rec), 0);
    }
    FrameId m_root = 0;
};

TEST_F(CtlTextTest, OnlyTheLaterOfTwoTextsIsShownAndNothingBeforeItCame) {
    TextSetLanguage(1);
    FrameId label = FrameCreate(0, 0, 1, CtlTextProc, 0, nullptr);
    CtlTextSetText(label, TextEncodeString(1025));
    EXPECT_EQ(Decoded(label), u"");
    CtlTextSetText(label, TextEncodeString(1026));
    for (int i = 0; i < 10; ++i)
        TextUpdate(16);
    EXPECT_EQ(Decoded(label), u"");
    KoreanFileArrives();
    const std::u16string later = Decode(TextEncodeString(1026));
    ASSERT_NE(later, Decode(TextEncodeString(1025)));
    EXPECT_EQ(Decoded(label), later);
    EXPECT_EQ(ctl_log::Take(), TextRows{"1:7"});
    std::u16string coded;
    CtlTextGetCodedText(label, &coded);
    const char16_t* expected = TextEncodeString(1026);
    EXPECT_EQ(coded, std::u16string(expected));
}

TEST_F(CtlTextTest, ATextPresentAlreadyShowsBeforeTheCallReturns) {
    FrameId label = FrameCreate(0, 0, 1, CtlTextProc, uintptr_t(TextEncodeString(1001)), nullptr);
    EXPECT_EQ(Decoded(label), Decode(TextEncodeString(1001)));
    EXPECT_EQ(Decoded(label), u"Hello, traveller!");
    EXPECT_EQ(ctl_log::Take(), TextRows{"1:7"});
}

// A text that is present decodes while the label is being made; the parent
// hears of it once the frame exists, and may destroy the label then.
int32_t CtlTextDestroyingParent(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(w);
        ctl_log::Notes().push_back("destroy " + std::to_string(n.notifyId));
        if (n.notifyId >= FRAME_NOTIFY_EX)
            FrameDestroy(n.childId);
        return 0;
    }
    return ctl_log::ParentProc(hdr, w, l);
}

TEST_F(CtlTextTest, AParentMayDestroyALabelThatDecodedWhileItWasMade) {
    FrameId parent = FrameCreate(0, 0, 50, CtlTextDestroyingParent, 0, nullptr);
    FrameId label  = FrameCreate(parent, 0, 1, CtlTextProc, uintptr_t(TextEncodeString(1001)), nullptr);
    FrameId link   = FrameCreate(parent, 0, 2, CtlTextBtnProc, 0, nullptr);
    CtlTextBtnSetCodedText(link, TextEncodeString(1001));
    EXPECT_FALSE(FrameIsValid(label));
    EXPECT_FALSE(FrameIsValid(link));
    // Layout 4, created 2, the decoded text, destroying 3.
    EXPECT_EQ(ctl_log::Take(), (TextRows{"destroy 4", "destroy 2", "destroy 7", "destroy 3", "destroy 2", "destroy 4",
                                         "destroy 9", "destroy 3"}));
}

TEST_F(CtlTextTest, RebuiltTextsDecodeCodedLabelsAgainAndLeavePlainOnesAlone) {
    FrameId coded = FrameCreate(0, 0, 1, CtlTextProc, uintptr_t(TextEncodeString(1001)), nullptr);
    FrameId plain = FrameCreate(0, 0, 2, CtlTextProc, 0, nullptr);
    CtlTextSetUnencodedText(plain, u"Plain words");
    ctl_log::Take();
    // The decoded part is dropped before the new request: a result that
    // comes at once finds the label empty.
    std::u16string seenAtArrival = u"unset";
    static std::u16string* s_seen;
    s_seen = &seenAtArrival;
    FrameSubclass(coded, [](const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) -> int32_t {
        if (hdr->msgId == FRAME_MSG_DECODED_TEXT)
            CtlTextGetDecodedText(hdr->frameId, s_seen);
        return FrameDefProc(hdr, w, l);
    }, 0);
    TextSetLanguage(3);
    TextsRebuilt(5);
    EXPECT_EQ(seenAtArrival, u"");
    EXPECT_EQ(Decoded(coded), u"Hallo, Reisender!");
    EXPECT_EQ(Decoded(plain), u"Plain words");
    EXPECT_EQ(ctl_log::Take(), TextRows{"1:7:5"});  // the broadcast's code as request code
    std::u16string text;
    CtlTextGetCodedText(plain, &text);
    EXPECT_EQ(text, u"Plain words");
    EXPECT_EQ(FrameDecodeRequestCount(), 0u);
}

TEST_F(CtlTextTest, APlainTextSetWhileACodedOneWaitsKeepsItsPlace) {
    TextSetLanguage(1);
    FrameId label = FrameCreate(0, 0, 1, CtlTextProc, 0, nullptr);
    CtlTextSetText(label, TextEncodeString(1025));
    CtlTextSetUnencodedText(label, u"Now plain");
    KoreanFileArrives();
    EXPECT_EQ(Decoded(label), u"Now plain");
    EXPECT_EQ(ctl_log::Take(), TextRows{});
    // An empty label has nothing to rebuild.
    FrameId empty = FrameCreate(0, 0, 2, CtlTextProc, 0, nullptr);
    TextsRebuilt(0);
    EXPECT_EQ(Decoded(empty), u"");
    std::u16string coded = u"x";
    CtlTextGetCodedText(empty, &coded);
    EXPECT_EQ(coded, u"x");
}

TEST_F(CtlTextTest, TheTextButtonCountsOnlyItsShownText) {
    FrameId plain = FrameCreate(0, 0, 1, CtlTextBtnProc, 0, nullptr);
    CtlTextBtnSetText(plain, u"abcdef", 3);
    char16_t buffer[8] = {u'?'};
    CtlTextBtnGetText(plain, buffer, 8);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(CtlTextBtnGetTextLength(plain), 3u);
    CtlTextBtnGetText(plain, buffer, 3);  // truncated to the buffer, terminated
    EXPECT_EQ(std::u16string(buffer), u"ab");

    TextSetLanguage(1);
    FrameId coded = FrameCreate(0, 0, 2, CtlTextBtnProc, 0, nullptr);
    CtlTextBtnSetCodedText(coded, TextEncodeString(1025));
    EXPECT_EQ(CtlTextBtnGetTextLength(coded), 0u);
    CtlTextBtnGetText(coded, buffer, 8);
    EXPECT_EQ(std::u16string(buffer), u"");
    KoreanFileArrives();
    const std::u16string shown = Decode(TextEncodeString(1025));
    EXPECT_EQ(CtlTextBtnGetTextLength(coded), shown.size());
    EXPECT_EQ(ctl_log::Take(), TextRows{"2:9"});
    EXPECT_EQ(CtlTextGetColor(coded), int32_t(CTL_TEXT_BTN_COLOR));
}

TEST_F(CtlTextTest, TheTextButtonClicksOnReleaseInsideAndNotWhileHeld) {
    using namespace frame_rig;
    FrameId b = FrameCreate(0, 0, 3, CtlTextBtnProc, 0, nullptr);
    CtlTextBtnSetText(b, u"Link", 16);
    FrameSetRect(b, {100, 100}, {200, 40});
    FrameLayoutPass();
    MoveTo(150, 120);
    Press(0, 150, 120);
    FrameSendMsg(b, 85, 0, 0);  // held: no click
    MoveTo(900, 900);
    Release(0, 900, 900);
    EXPECT_EQ(ctl_log::Take(), TextRows{"3:8:1"});  // the hover stays while the button is held
    MoveTo(150, 120);
    Press(0, 150, 120);
    Release(0, 150, 120);
    FrameSendMsg(b, 85, 0, 0);
    EXPECT_EQ(ctl_log::Take(), (TextRows{"3:7", "3:7"}));
    // Enter while it has the focus: on the key's release.
    FrameSetKeyFocus(b);
    EvtOsKeyData d{20, 0, 0};
    uint32_t     consumed = 0;
    EvtMsg       down{0, EVENT_KEY_DOWN, sizeof(d), &consumed, nullptr};
    FrameRouteInput(down, &d);
    EXPECT_EQ(ctl_log::Take(), TextRows{});
    EvtMsg up{0, EVENT_KEY_UP, sizeof(d), &consumed, nullptr};
    FrameRouteInput(up, &d);
    EXPECT_EQ(ctl_log::Take(), TextRows{"3:7"});
}

}  // namespace
