// The frame system started on a real interactive event context (the
// executive recorded by EvtHostFake) with a device on the recording back end:
// the context's own passes deliver the ticks, renders and window events.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Event/EvtQueue.h"
#include "Engine/Frame/FrameInt.h"
#include "support/EvtHostFake.h"
#include "support/GrDdiRecorder.h"
#include "content/ContentCursor.h"

namespace {

namespace evt_cursor {
#include "Engine/Frame/FrCursorBuiltin.inc"
}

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
    // Started on a window whose size and DPI are known.
    void StartOn1280x720() {
        EvtOsPair size{1280, 720}, dpi{96, 96};
        EvtOsNote(EVENT_RESIZED, &size, sizeof(size));
        EvtOsNote(EVENT_DPI_CHANGED, &dpi, sizeof(dpi));
        EvtCreate(OnCreate, 0, nullptr, nullptr);
        Pass(0);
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

// Named for death tests: GoogleTest runs them first, their children forked.
using FrEventDeathTest = FrEventTest;

TEST_F(FrEventDeathTest, StartsWithTheWindowsSizeWhenKnown) {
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
    // Composition: five state words, 1 run, 4 text bytes, two words, text, the run.
    uint32_t good[13] = {0, 0, 0, 0, 0, 1, 4, 0, 0, 0x00420041, 0, 2, 0};
    PostData(EVENT_IME_COMPOSITION, good);
    uint32_t lying[13] = {0, 0, 0, 0, 0, 1, 4000, 0, 0, 0x00420041, 0, 2, 0};
    PostData(EVENT_IME_COMPOSITION, lying);
    Pass(16);
    EXPECT_EQ(g_eventKeys, (std::vector<std::string>{"32 65 m4", "3 65 m4", "34 65 m0", "31 2"}));
}

namespace {

std::vector<std::string> g_evtMouse;
int                      g_evtCursorShows;

int32_t EvtMouseProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_MOUSE_DOWN || hdr->msgId == FRAME_MSG_MOUSE_UP || hdr->msgId == FRAME_MSG_MOUSE_MOVE) {
        auto* m = reinterpret_cast<const FrameMouseMsg*>(w);
        char  text[64];
        std::snprintf(text, sizeof(text), "%u b%u (%g,%g) v%u", hdr->msgId, m->button, m->x, m->y, m->value);
        g_evtMouse.push_back(text);
    } else if (hdr->msgId == FRAME_MSG_CURSOR) {
        ++g_evtCursorShows;
    }
    return FrameDefProc(hdr, w, l);
}

}  // namespace

// Mouse events posted on the context reach the frame under the pointer
// through the handlers FrameInit registers (points in pixels of the window
// here, the UI space being 1280 x 720 units).
TEST_F(FrEventTest, PostedMouseEventsReachTheFrameUnderThePointer) {
    StartOn1280x720();
    ASSERT_NE(g_context, nullptr);
    FrameId f = FrameCreate(0, 0, 0, EvtMouseProc, 0, nullptr);
    FrameSetRect(f, {100, 200}, {300, 100});
    Pass(16);
    g_evtMouse.clear();
    auto at = [](uint32_t button, float x, float y) {
        return EvtOsMouseData{button, 0, x / 1280, y / 720, 0, 0};
    };
    PostData(EVENT_MOUSE_MOVE, at(EVT_OS_NO_BUTTON, 150, 250));
    PostData(EVENT_MOUSE_DOWN, at(0, 150, 250));
    PostData(EVENT_MOUSE_MOVE, at(EVT_OS_NO_BUTTON, 500, 250));
    PostData(EVENT_MOUSE_UP, at(0, 500, 250));
    Pass(16);
    EXPECT_EQ(g_evtMouse, (std::vector<std::string>{"44 b5 (50,50) v1", "36 b0 (50,50) v1", "44 b5 (400,50) v0",
                                                    "46 b0 (400,50) v0"}));
}

// The shown cursor reaches the device as its hardware cursor: the built-in
// arrow at first, a frame's cursor with its hot spot once the mouse is over
// the frame, nothing while hidden (two hides need two shows).
TEST_F(FrEventTest, CursorsReachTheDevice) {
    m_recorder.adapterFlags = 0x40;  // hardware cursors
    StartOn1280x720();
    ASSERT_NE(g_context, nullptr);
    g_evtCursorShows = 0;
    auto cursors = [&] {
        std::vector<DdiCmdSetCursor> out;
        for (const GrDdiRecord& r : m_recorder.OfType(DDI_CMD_SET_CURSOR))
            out.push_back(r.As<DdiCmdSetCursor>());
        return out;
    };
    Pass(16);
    ASSERT_EQ(cursors().size(), 1u);
    EXPECT_NE(cursors()[0].textureId, DDI_INVALID_ID);
    EXPECT_EQ(cursors()[0].hotspotX, 0u);
    const uint32_t hot[2] = {16, 8};
    FrameLoadSystemCursor(2, u"Cursor2.dds", hot);
    FrameId f = FrameCreate(0, 0, 0, EvtMouseProc, 0, nullptr);
    FrameSetRect(f, {100, 200}, {300, 100});
    FrameRegisterMsg(f, FRAME_MSG_CURSOR);
    FrameSetCursor(f, 2);
    Pass(16);
    EXPECT_EQ(cursors().size(), 1u);  // the mouse is not over f yet
    PostData(EVENT_MOUSE_MOVE, EvtOsMouseData{EVT_OS_NO_BUTTON, 0, 150.0f / 1280, 250.0f / 720, 0, 0});
    Pass(16);
    ASSERT_EQ(cursors().size(), 2u);
    EXPECT_EQ(cursors()[1].hotspotX, 16u);
    EXPECT_EQ(cursors()[1].hotspotY, 8u);
    EXPECT_TRUE(FrameShowCursor(false));
    EXPECT_FALSE(FrameShowCursor(false));
    EXPECT_FALSE(FrameShowCursor(true));
    Pass(16);
    EXPECT_FALSE(FrameIsCursorShown());
    ASSERT_EQ(cursors().size(), 3u);
    EXPECT_EQ(cursors()[2].textureId, DDI_INVALID_ID);
    EXPECT_FALSE(FrameShowCursor(true));
    Pass(16);
    ASSERT_EQ(cursors().size(), 4u);
    EXPECT_EQ(cursors()[3].hotspotX, 16u);
    EXPECT_EQ(g_evtCursorShows, 2);
    // The frame under the mouse destroyed: the arrow again.
    FrameDestroy(f);
    Pass(16);
    ASSERT_EQ(cursors().size(), 5u);
    EXPECT_EQ(cursors()[4].hotspotX, 0u);
}

// The program's built-in arrow is what the content writer writes.
TEST(FrCursorBuiltinTest, MatchesTheWriter) {
    uint8_t written[CONTENT_CURSOR_DXT1_BYTES];
    ContentCursorBuiltinDxt1(written);
    ASSERT_EQ(sizeof(evt_cursor::kFrCursorBuiltin), sizeof(written));
    EXPECT_EQ(std::memcmp(evt_cursor::kFrCursorBuiltin, written, sizeof(written)), 0)
        << "kv_content --cursor-builtin src/Engine/Frame/FrCursorBuiltin.inc";
    EXPECT_EQ(ContentCursorArrowTexel(0, 0), 0xFF000000u);
    EXPECT_EQ(ContentCursorArrowTexel(31, 0), 0u);
}
