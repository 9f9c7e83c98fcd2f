// The frame system started on a real interactive event context (the
// executive recorded by EvtHostFake) with a device on the recording back end:
// the context's own passes deliver the ticks, renders and window events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Event/EvtQueue.h"
#include "Engine/Frame/FrameInt.h"
#include "support/EvtHostFake.h"
#include "support/GrDdiRecorder.h"

namespace {

EvtContext* g_context;
HGrDevice   g_device;
int         g_updates, g_begins, g_ends, g_screenSizes;

int32_t Watcher(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    switch (hdr->msgId) {
        case FRAME_MSG_UPDATE: ++g_updates; break;
        case FRAME_MSG_RENDER_BEGIN: ++g_begins; break;
        case FRAME_MSG_RENDER_END: ++g_ends; break;
        case FRAME_MSG_SCREEN_SIZE: ++g_screenSizes; break;
    }
    return FrameDefProc(hdr, w, l);
}

std::vector<std::string> g_eventKeys;

int32_t EventKeyProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_KEY_DOWN || hdr->msgId == FRAME_MSG_KEY_UP || hdr->msgId == FRAME_MSG_CHAR) {
        const uint32_t* rec = reinterpret_cast<const uint32_t*>(w);
        g_eventKeys.push_back(std::to_string(hdr->msgId) + " " + std::to_string(rec[0]) + " m" +
                              std::to_string(rec[2]));
    } else if (hdr->msgId == FRAME_MSG_IME_COMPOSITION) {
        g_eventKeys.push_back("31 " + std::to_string(reinterpret_cast<const FrameImeComposition*>(w)->textLength));
    }
    return FrameDefProc(hdr, w, l);
}

void OnCreate(const EvtMsg&, const void*) {
    g_context = EvtGetCurrentContext();
    g_device  = GrDeviceCreate(0, 0, nullptr);
    ASSERT_NE(g_device, nullptr);
    FrameInit(g_device);
    FrameId watcher = FrameCreate(0, 0, 0, Watcher, 0, nullptr);
    for (uint32_t id : {FRAME_MSG_UPDATE, FRAME_MSG_RENDER_BEGIN, FRAME_MSG_RENDER_END, FRAME_MSG_SCREEN_SIZE})
        FrameRegisterMsg(watcher, id);
}

class FrEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_host = EvtHostFake{};
        g_context = nullptr;
        g_device  = nullptr;
        g_updates = g_begins = g_ends = g_screenSizes = 0;
        g_eventKeys.clear();
        FrameSystemResetMetrics();
        EvtOsPair none{0, 0};
        EvtOsNote(EVENT_RESIZED, &none, sizeof(none));
        EvtOsNote(EVENT_DPI_CHANGED, &none, sizeof(none));
        EvtSetHost(&kFakeHost);
        EvtSystemReset();
    }
    void TearDown() override {
        if (g_context) {
            PropContextSet(g_context->prop);
            FrameShutdown();
            FrameShutdown();  // a second time does nothing
            PropContextSet(nullptr);
        }
        if (g_device)
            GrDeviceClose(g_device);
        if (EvtContextCount()) {
            uint32_t worker = g_context && g_context->boundWorker ? g_context->boundWorker : 1;
            EvtQuit();
            for (int i = 0; i < 10 && EvtContextCount(); ++i)
                EvtIdleProc(g_host.now, worker);
        }
        EvtSetHost(nullptr);
        EvtSystemReset();
        FrameReleaseFreedIds();
        FrameMsgReset();
        FrameTimerReset();
        FrameSystemResetMetrics();
    }
    void Pass(uint32_t ms) {
        g_host.now += ms;
        EvtIdleProc(g_host.now, g_context ? g_context->boundWorker : 1);
    }
    template <typename T>
    void PostData(EvtId id, const T& data) {
        ASSERT_TRUE(EvtQueuePush(&g_context->queue, id, sizeof(data), &data, 0, nullptr, false));
    }
    void Post(EvtId id, EvtOsPair pair) {
        ASSERT_TRUE(EvtQueuePush(&g_context->queue, id, sizeof(pair), &pair, 0, nullptr, false));
    }
    GrDdiRecorder m_recorder;
};

}  // namespace

TEST_F(FrEventTest, StartsOnTheContextAndDrawsBetweenTheDeviceFrameCalls) {
    EvtCreate(OnCreate, 0, nullptr, nullptr);
    Pass(0);
    ASSERT_NE(g_context, nullptr);
    EXPECT_TRUE(FrameIsInitialized());
    // No usable window yet: 1024 x 768 at scale 1, and nothing drawn.
    FrameScreenMetrics m{};
    FrameGetScreenMetrics(&m);
    EXPECT_EQ(m.pixelWidth, 1024u);
    EXPECT_FALSE(m.screenKnown);
    size_t endFrames = m_recorder.OfType(DDI_CMD_END_FRAME).size();
    Pass(16);
    EXPECT_EQ(g_updates, 1);
    EXPECT_EQ(g_begins, 1);
    EXPECT_EQ(g_ends, 0);
    EXPECT_EQ(m_recorder.OfType(DDI_CMD_END_FRAME).size(), endFrames);

    // The window reports its size: the next render clears and draws.
    Post(EVENT_RESIZED, {1280, 720});
    Pass(16);
    FrameGetScreenMetrics(&m);
    EXPECT_TRUE(m.screenKnown);
    EXPECT_EQ(m.pixelWidth, 1280u);
    EXPECT_EQ(g_screenSizes, 1);
    EXPECT_EQ(g_ends, 1);
    EXPECT_EQ(m_recorder.OfType(DDI_CMD_END_FRAME).size(), endFrames + 1);
    EXPECT_FALSE(m_recorder.OfType(DDI_CMD_CLEAR).empty());
    EXPECT_EQ(FrameGetOuterRect(0).right, 1280.0f);
    // Minimised: nothing more drawn.
    Post(EVENT_RESIZED, {0, 0});
    Pass(16);
    EXPECT_EQ(g_ends, 1);
    Post(EVENT_RESIZED, {1280, 720});
    Pass(16);
    EXPECT_EQ(g_ends, 2);
}

TEST_F(FrEventTest, StartsWithTheWindowsSizeWhenKnown) {
    EvtOsPair size{1920, 1080}, dpi{96, 96};
    EvtOsNote(EVENT_RESIZED, &size, sizeof(size));
    EvtOsNote(EVENT_DPI_CHANGED, &dpi, sizeof(dpi));
    EvtCreate(OnCreate, 0, nullptr, nullptr);
    Pass(0);
    FrameScreenMetrics m{};
    FrameGetScreenMetrics(&m);
    EXPECT_TRUE(m.screenKnown);
    EXPECT_EQ(m.pixelWidth, 1920u);
    Pass(16);
    EXPECT_EQ(g_ends, 1);
    EXPECT_DEATH(FrameInit(g_device), "!s_initialized");
}

// Key, character and IME events posted on the context reach the focused frame
// through the handlers FrameInit registers.
TEST_F(FrEventTest, PostedKeysReachTheFocus) {
    EvtCreate(OnCreate, 0, nullptr, nullptr);
    Pass(0);
    ASSERT_NE(g_context, nullptr);
    FrameId edit = FrameCreate(0, 0, 0, EventKeyProc, 0, nullptr);
    FrameSetKeyFocus(edit);
    PostData(EVENT_KEY_DOWN, EvtOsKeyData{65, 0, 4});
    PostData(EVENT_CHAR, EvtOsCharData{u'A', 0, 0, 4});
    PostData(EVENT_KEY_UP, EvtOsKeyData{65, 0, 0});
    // Composition: five state words, 1 attribute, 4 text bytes, two words, text, attribute.
    uint32_t good[11] = {0, 0, 0, 0, 0, 1, 4, 0, 0, 0x00420041, 0};
    PostData(EVENT_IME_COMPOSITION, good);
    uint32_t lying[11] = {0, 0, 0, 0, 0, 1, 4000, 0, 0, 0x00420041, 0};
    PostData(EVENT_IME_COMPOSITION, lying);
    Pass(16);
    EXPECT_EQ(g_eventKeys, (std::vector<std::string>{"32 65 m4", "3 65 m4", "34 65 m0", "31 2"}));
}
