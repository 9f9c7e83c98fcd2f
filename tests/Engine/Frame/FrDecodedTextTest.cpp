// Decoded-text requests of frames against the text module and the content
// writer's string files (the second Korean file is left out until a test
// writes it).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Text/TextFixture.h"
#include "FrameRig.h"

namespace {

// Frames send decode requests through FrameRequestDecodedText, and Receiver appends each answer to
// the global g_got, which the tests then compare by frame, code and text. The fixture empties that
// list and creates a root frame before each test. Under language 0 the answer is expected within
// the call itself. Under language 1 requests stay counted by FrameDecodeRequestCount until
// KoreanFileArrives, so tests must queue, replace or cancel before calling it.
struct Got {
    FrameId        frame;
    uint32_t       code;
    std::u16string text;
};
std::vector<Got> g_got;

int32_t Receiver(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_DECODED_TEXT) {
        auto* msg = reinterpret_cast<const FrameMsgDecodedText*>(w);
        // Copies the text into a string of its own, so the record does not depend on the message
        // after this handler returns.
        g_got.push_back({hdr->frameId, msg->requestCode, msg->text});
        return 1;
    }
    return FrameDefProc(hdr, w, l);
}

class FrDecodedTextTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        RegisterWriterFiles();
        g_got.clear();
        ASSERT_EQ(FrameLiveCount(), 0u);
        m_root = FrameCreateInternal(nullptr, 0, 0, Receiver, 0, nullptr);
    }
    void TearDown() override {
        // The root is destroyed only if its id is still valid, which also covers a SetUp that
        // stopped before creating it and left m_root at 0.
        if (FrameIsValid(m_root))
            FrameDestroyInternal(FrameLookup(m_root));
        FrameMsgReset();
        EXPECT_EQ(FrameDecodeRequestCount(), 0u);
        TextTest::TearDown();
    }
    FrameId m_root = 0;
};

TEST_F(FrDecodedTextTest, APresentTextArrivesBeforeTheCallReturns) {
    TextSetLanguage(0);
    FrameId f = FrameCreate(0, 0, 1, Receiver, 0, nullptr);
    FrameRequestDecodedText(f, TextEncodeString(1001), 7);
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_EQ(g_got[0].frame, f);
    EXPECT_EQ(g_got[0].code, 7u);
    EXPECT_EQ(g_got[0].text, u"Hello, traveller!");
    EXPECT_EQ(FrameDecodeRequestCount(), 0u);
}

TEST_F(FrDecodedTextTest, ALaterRequestReplacesThePendingOneOfItsCode) {
    TextSetLanguage(1);
    FrameId f = FrameCreate(0, 0, 1, Receiver, 0, nullptr);
    FrameId g = FrameCreate(0, 0, 2, Receiver, 0, nullptr);
    FrameRequestDecodedText(f, TextEncodeString(1025), 5);
    FrameRequestDecodedText(f, TextEncodeString(1026), 5);  // replaces the first
    FrameRequestDecodedText(f, TextEncodeString(1025), 6);
    FrameRequestDecodedText(g, TextEncodeString(1025), 5);  // another frame's own
    // Four calls leave three requests, because the key is frame and code together: (f, 5) was
    // asked twice, while (f, 6) and (g, 5) stand alone.
    EXPECT_EQ(FrameDecodeRequestCount(), 3u);
    for (int i = 0; i < 20; ++i)
        TextUpdate(16);
    EXPECT_TRUE(g_got.empty());
    KoreanFileArrives();
    ASSERT_EQ(g_got.size(), 3u);
    std::vector<std::pair<FrameId, uint32_t>> seen;
    for (const Got& got : g_got)
        seen.push_back({got.frame, got.code});
    // Sorting keeps the check independent of the order in which answers arrive.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<FrameId, uint32_t>>{{f, 5}, {f, 6}, {g, 5}}));
    // Code 5 of the first frame carries the later string.
    const std::u16string later = Decode(TextEncodeString(1026)), earlier = Decode(TextEncodeString(1025));
    // If both strings decoded alike, the loop below could not tell a replaced request from the
    // original.
    ASSERT_NE(later, earlier);
    for (const Got& got : g_got)
        EXPECT_EQ(got.text, got.frame == f && got.code == 5 ? later : earlier);
    EXPECT_EQ(FrameDecodeRequestCount(), 0u);
}

TEST_F(FrDecodedTextTest, DestroyingTheFrameCancelsItsRequests) {
    TextSetLanguage(1);
    FrameId f = FrameCreate(0, 0, 1, Receiver, 0, nullptr);
    FrameId g = FrameCreate(0, 0, 2, Receiver, 0, nullptr);
    FrameRequestDecodedText(f, TextEncodeString(1025), 1);
    FrameRequestDecodedText(f, TextEncodeString(1027), 2);
    FrameRequestDecodedText(g, TextEncodeString(1025), 1);
    FrameDestroy(f);
    // Both of f's requests go, codes 1 and 2, while g keeps its own code 1.
    EXPECT_EQ(FrameDecodeRequestCount(), 1u);
    KoreanFileArrives();
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_EQ(g_got[0].frame, g);
}

}  // namespace
