/*
 * Drives a graphics device through its public calls and checks the exact command words that reach
 * a recording back end. A call either writes a record into one of the device's queues, which a
 * flush sends in order, or goes to the back end at once because it needs an answer. Changes made
 * to the device also set bits in m_dirty, which the next frame, query or validation sends as one
 * apply-state command. Many tests therefore zero m_dirty first, so that only their own records and
 * bits appear. GrDeviceFlushQueues sends the queues without opening a frame, whereas GrDeviceFlush
 * opens one.
 */
#include "Engine/Gr/GrDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrClipPlanes.h"
#include "Engine/Gr/GrDeviceQueue.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/GrDdiRecorder.h"
#include "support/GrTexFake.h"

namespace {

HGrTexture NewTexture() {
    return GrTexFakeCreate();
}

uint32_t IdOf(HGrTexture texture) {
    return IGrTextureGetId(IGrTextureFromHandle(texture));
}

// The words of a record as the back end received them.
std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
    // The bytes are copied out instead of being read through a cast, so their alignment does not
    // matter. Bytes beyond the last whole word are dropped.
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Gives a float's bit pattern, so that float fields can stand in a list of words: 1.0f becomes
// 0x3F800000. A positive zero is all zero bits, which is why the expected lists write plain 0 for
// it.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The recorder is a member, so it is in place before SetUp creates the device and outlives the
// close in TearDown. A test that closes a device itself must set the pointer to null.
class GrDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = GrDeviceCreate(0, 0, nullptr);
        ASSERT_NE(device, nullptr);
        id = IGrDeviceFromHandle(device)->m_id;
        // Drops the record of the device's own creation, so that each test starts with an empty
        // list.
        recorder.Clear();
    }
    void TearDown() override {
        for (HGrDevice d : {device, second})
            if (d)
                GrDeviceClose(d);
        // Doubles as a leak check for every test on this fixture: a texture handle left open, or a
        // texture still held by the device, fails here.
        EXPECT_EQ(IGrDeviceGetCount(), 0u);
        EXPECT_EQ(GrTexFakeData::s_alive, 0);
    }
    CIGrDevice* Ptr() { return IGrDeviceFromHandle(device); }

    GrDdiRecorder recorder;
    HGrDevice     device = nullptr;
    HGrDevice     second = nullptr;
    uint32_t      id     = 0;
};

// ---- Back-end choice, creation and destruction ------------------------------------------

TEST(GrDeviceChoice, TheNullBackEndIsNeverChosenAndMakesNoDevice) {
    // With the program's own entries, Direct3D 9 has no library and GL ES
    // draws through Mesa (here without a display): the choice falls to 2, and
    // a device on 1 or on the null back end is refused.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The choice is kept once made, so an answer from an earlier test has to be dropped first.
    GrDeviceResetInterfaceChoice();
    // Counted before the refused creations, to show that a failure gives back the handle it may
    // have taken.
    uint32_t handles = HandleAllocCount();
    EXPECT_EQ(GrDevicePickInterface(), GR_INTERFACE_GLES);
    for (uint32_t iface : {GR_INTERFACE_DX9, GR_INTERFACE_NULL}) {
        EXPECT_EQ(GrDeviceCreate(iface, 0, nullptr), nullptr) << iface;
        EXPECT_EQ(IGrDeviceGetCount(), 0u);
        EXPECT_FALSE(GrDeviceIsCreated());
    }
    EXPECT_EQ(HandleAllocCount(), handles);
    HGrDevice chosen = GrDeviceCreate(0, 0, nullptr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(GrDeviceGetInterface(chosen), GR_INTERFACE_GLES);
    GrDeviceClose(chosen);
    // The device's id went back: the next device takes the same one.
    GrDdiRecorder recorder;
    HGrDevice     a = GrDeviceCreate(GR_INTERFACE_GLES, 0, nullptr);
    // The refusal happens while another device is alive, and must leave that device and its id
    // alone.
    HGrDevice     b = GrDeviceCreate(GR_INTERFACE_NULL, 0, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(IGrDeviceFromHandle(a)->m_id, 1u);
    GrDeviceClose(a);
    // No device: the activation handler still reads "no mode".
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_DEVICE_MODE_NONE);
}

// When the recorder on the GL ES entry refuses, or reports a reference device, the choice falls to
// Direct3D 9. The null back end is chosen only when the recorder sits on it.
TEST(GrDeviceChoice, PicksTheFirstAnsweringBackEndAndKeepsTheChoice) {
    struct Case {
        uint32_t recorderAt, adapterFlags, answer, expected;
    } cases[] = {
        {GR_INTERFACE_GLES, 0, DDI_OK, GR_INTERFACE_GLES},
        {GR_INTERFACE_GLES, DEVCAPS_REFERENCE, DDI_OK, GR_INTERFACE_DX9},  // a reference device
        {GR_INTERFACE_GLES, 0, DDI_NO_DEVICE, GR_INTERFACE_DX9},
        {GR_INTERFACE_DX9, 0, DDI_OK, GR_INTERFACE_DX9},
        {GR_INTERFACE_NULL, 0, DDI_OK, GR_INTERFACE_NULL},  // only a back end that answers
    };
    for (const Case& c : cases) {
        // Each case has a recorder of its own. The choice does not carry over from one case to the
        // next, as the changing results show.
        GrDdiRecorder recorder(c.recorderAt);
        recorder.adapterFlags = c.adapterFlags;
        recorder.Answer(DDI_CMD_ADAPTER_INFO, c.answer);
        EXPECT_EQ(GrDevicePickInterface(), c.expected) << c.recorderAt;
        // The second call must come from the kept choice: the count below still finds a single
        // question.
        EXPECT_EQ(GrDevicePickInterface(), c.expected);
        // One question, sent straight to the entry for adapter 0, device index 0.
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].device, 0u);
        DdiCmdAdapterInfo info = recorder.records.at(0).As<DdiCmdAdapterInfo>();
        EXPECT_EQ(info.hdr.bytes, sizeof(DdiCmdAdapterInfo));
        EXPECT_EQ(info.hdr.type, DDI_CMD_ADAPTER_INFO);
        EXPECT_EQ(info.adapter, 0u);
        EXPECT_NE(static_cast<uint32_t*>(info.caps), nullptr);
    }
}

// No device exists in this test, yet the questions are answered. The pointers in the records are
// the caller's own, so the back end writes its results straight into the caller's variables.
TEST(GrDeviceChoice, AdapterAndDisplayModeQuestionsGoStraightToTheEntry) {
    GrDdiRecorder recorder;
    recorder.adapterFlags = 0x1234;
    char16_t name[8];
    uint32_t flags = 0, value = 0;
    EXPECT_TRUE(GrDeviceGetAdapterInfo(GR_INTERFACE_GLES, 2, 8, name, &flags, &value));
    EXPECT_EQ(flags, 0x1234u);
    DdiCmdAdapterInfo info = recorder.records.back().As<DdiCmdAdapterInfo>();
    EXPECT_EQ(info.adapter, 2u);
    EXPECT_EQ(info.capacity, 8u);
    EXPECT_EQ(static_cast<char16_t*>(info.name), name);
    EXPECT_EQ(static_cast<uint32_t*>(info.videoMemory), &value);

    uint32_t w, h, bits, rate;
    // The refusal is used up by the next display-mode question, so the second one further down
    // succeeds.
    recorder.AnswerOnce(DDI_CMD_DISPLAY_MODE, DDI_NO_MODE);
    EXPECT_FALSE(GrDeviceGetDisplayMode(GR_INTERFACE_GLES, 1, 7, &w, &h, &bits, &rate));
    DdiCmdDisplayMode mode = recorder.records.back().As<DdiCmdDisplayMode>();
    EXPECT_EQ(mode.hdr.bytes, sizeof(DdiCmdDisplayMode));
    EXPECT_EQ(mode.adapter, 1u);
    EXPECT_EQ(mode.mode, 7u);
    EXPECT_EQ(static_cast<uint32_t*>(mode.width), &w);
    EXPECT_EQ(static_cast<uint32_t*>(mode.height), &h);
    EXPECT_EQ(static_cast<uint32_t*>(mode.colorBits), &bits);
    EXPECT_EQ(static_cast<uint32_t*>(mode.refresh), &rate);
    EXPECT_TRUE(GrDeviceGetDisplayMode(GR_INTERFACE_GLES, 1, 0, &w, &h, &bits, &rate));
    for (const GrDdiCall& call : recorder.calls)
        EXPECT_EQ(call.device, 0u);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The output pointers are required; a null one is fatal and not skipped.
    EXPECT_DEATH(GrDeviceGetDisplayMode(2, 0, 0, &w, &h, nullptr, &rate), "colorBits");
    EXPECT_DEATH(GrDeviceCallDdi(4, 1, 0, nullptr), "No valid case for switch variable 'interfaceId'");
}

TEST_F(GrDeviceTest, CreationSendsTheContextRecordAndCopiesAParent) {
    // The fixture's device: one stream holding command 12 alone.
    GrDeviceClose(device);
    device = nullptr;
    recorder.Clear();
    device = GrDeviceCreate(0, 3, nullptr);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(recorder.calls.size(), 1u);
    std::vector<uint32_t> words = Words(recorder.calls[0].stream);
    ASSERT_EQ(words.size(), sizeof(DdiCmdCreateContext) / 4);
    EXPECT_EQ(words[0], sizeof(DdiCmdCreateContext));
    EXPECT_EQ(words[1], uint32_t(DDI_CMD_CREATE_CONTEXT));
    // The third word is the adapter number given to GrDeviceCreate.
    EXPECT_EQ(words[2], 3u);
    const DdiCallbacks* table;
    // The table's address starts at byte 12 of the record, which is not a multiple of 8, so it is
    // copied out and not read in place.
    std::memcpy(&table, &words[3], sizeof(table));
    EXPECT_EQ(table, GrDeviceGetCallbacks());
    EXPECT_EQ(GrDeviceGetInterface(device), GR_INTERFACE_GLES);
    EXPECT_TRUE(recorder.HasContext(IGrDeviceFromHandle(device)->m_id));

    // Defaults: no mode, only the shader level (3) set, in every mode.
    EXPECT_EQ(GrDeviceGetMode(device), GR_DEVICE_MODE_NONE);
    for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
        // The set holds one bit per metric, so a lone shader-level bit means that no other metric
        // has been given a value.
        EXPECT_EQ(Ptr()->m_metricSet[mode], 1u << GR_METRIC_SHADER_LEVEL);
        EXPECT_EQ(GrDeviceGetModeMetric(device, mode, GR_METRIC_SHADER_LEVEL), 3);
    }
    EXPECT_STREQ(GrDeviceGetName(device), "Untitled");

    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_CX, 1280);
    GrDeviceSetTitle(device, u"Kestrovane \u00e9");
    // The third argument is the parent: mode, metrics and title are taken over from it, including
    // a metric of a mode that is not current.
    second = GrDeviceCreate(0, 0, device);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GrDeviceGetMode(second), GR_MODE_WINDOWED);
    EXPECT_EQ(GrDeviceGetModeMetric(second, GR_MODE_FULLSCREEN, GR_METRIC_CX), 1280);
    // The title goes in as UTF-16 and is kept as UTF-8, where the single unit 0x00E9 becomes the
    // two bytes C3 A9.
    EXPECT_STREQ(GrDeviceGetName(second), "Kestrovane \xc3\xa9");
    // The first device stays the default.
    EXPECT_EQ(GrDeviceGetDefaultId(), IGrDeviceFromHandle(device)->m_id);
    GrDeviceSetDefault(second);
    EXPECT_EQ(GrDeviceGetDefaultId(), IGrDeviceFromHandle(second)->m_id);
}

TEST_F(GrDeviceTest, DestructionEndsWithTheDestroyContextRecord) {
    // Leaves a frame open with a clear still queued, so the close has unfinished work to deal with
    // before its last record.
    GrDeviceClear(device, DDI_CLEAR_COLOR, nullptr);
    recorder.Clear();
    GrDeviceClose(device);
    device = nullptr;
    ASSERT_FALSE(recorder.calls.empty());
    const GrDdiRecord& last = recorder.records.back();
    EXPECT_EQ(last.device, id);
    // The record is a bare header: 8 bytes of length and type.
    EXPECT_EQ(Words(last.bytes), (std::vector<uint32_t>{8, DDI_CMD_DESTROY_CONTEXT}));
    EXPECT_FALSE(recorder.HasContext(id));
    EXPECT_FALSE(GrDeviceIsCreated());
    EXPECT_EQ(GrDeviceGetDefaultId(), DDI_INVALID_ID);
}

// ---- The command stream -----------------------------------------------------------------

TEST_F(GrDeviceTest, FlushSendsTheQueuesInOrderAndMapsResults) {
    // Three empty queues: true, and no call.
    EXPECT_TRUE(GrDeviceFlushQueues(Ptr()));
    EXPECT_TRUE(recorder.calls.empty());

    // Filled in reverse, so that the order of sending can only come from the queue numbers.
    for (uint32_t queue : {2u, 1u, 0u}) {
        // The reservation fills in the length word from the size asked for; the type is left to
        // the writer. The expected words below start with 12 although nothing here sets it.
        auto* cmd     = static_cast<DdiCmdPerfHud*>(GrDeviceAllocCommand(id, queue, sizeof(DdiCmdPerfHud)));
        cmd->hdr.type = DDI_CMD_PERF_HUD;
        cmd->on       = queue;
    }
    EXPECT_TRUE(GrDeviceFlushQueues(Ptr()));
    ASSERT_EQ(recorder.calls.size(), 3u);
    for (uint32_t queue = 0; queue < GR_QUEUES; ++queue)
        EXPECT_EQ(Words(recorder.calls[queue].stream),
                  (std::vector<uint32_t>{12, DDI_CMD_PERF_HUD, queue}));

    // The result of the last non-empty queue decides; 2 and 3 count as accepted.
    struct Case {
        uint32_t answer;
        bool     ok;
    } cases[] = {{DDI_OK, true}, {DDI_DEVICE_LOST, true}, {DDI_NOT_READY, true},
                 {DDI_STATE_NOT_APPLIED, false}, {DDI_NOT_SUPPORTED, false}};
    for (const Case& c : cases) {
        // Both queues get a record in each round, because only with two results can the test tell
        // which one decides.
        for (uint32_t queue : {0u, 1u}) {
            auto* cmd     = static_cast<DdiCmdPerfHud*>(GrDeviceAllocCommand(id, queue, sizeof(DdiCmdPerfHud)));
            cmd->hdr.type = DDI_CMD_PERF_HUD;
        }
        recorder.AnswerOnce(DDI_CMD_PERF_HUD, DDI_NOT_SUPPORTED);  // queue 0: lost
        recorder.AnswerOnce(DDI_CMD_PERF_HUD, c.answer);           // queue 1: the result
        EXPECT_EQ(GrDeviceFlushQueues(Ptr()), c.ok) << c.answer;
    }
}

TEST_F(GrDeviceTest, AReservationIntoTheQueueBeingSentGoesToTheNext) {
    // While queue 2 is sent, a record for queue 2 lands in queue 0 and waits
    // for the next flush; one for queue 0 while queue 0 is sent goes out in
    // this flush with queue 1.
    auto add = [this](uint32_t queue, uint32_t tag) {
        auto* cmd     = static_cast<DdiCmdPerfHud*>(GrDeviceAllocCommand(id, queue, sizeof(DdiCmdPerfHud)));
        cmd->hdr.type = DDI_CMD_PERF_HUD;
        cmd->on       = tag;
    };
    // Runs in the middle of a flush, once for each record delivered, which is the only time at
    // which a queue is being sent.
    recorder.onRecord = [&](uint32_t, const DdiCommand* cmd) {
        uint32_t tag = reinterpret_cast<const DdiCmdPerfHud*>(cmd)->on;
        if (tag == 100)
            add(0, 101);
        if (tag == 200)
            add(2, 201);
        // This value leaves the reply to the recorder, so the flush still succeeds.
        return GrDdiRecorder::kNoAnswer;
    };
    add(0, 100);
    add(2, 200);
    // Queue 0 sends 100, during which 101 lands in queue 1; that goes next, then 200 from queue 2.
    // Record 201, written while queue 2 is being sent, wraps round to queue 0, which this flush
    // has already passed.
    EXPECT_TRUE(GrDeviceFlushQueues(Ptr()));
    std::vector<uint32_t> tags;
    for (const GrDdiRecord& r : recorder.records)
        tags.push_back(r.Word(8));
    EXPECT_EQ(tags, (std::vector<uint32_t>{100, 101, 200}));
    uint32_t bytes;
    GrDeviceQueueGet(id, 0, &bytes);
    // One record of 201 is left waiting in queue 0.
    EXPECT_EQ(bytes, sizeof(DdiCmdPerfHud));
    // GR_QUEUES is one past the last queue and means that no flush is running.
    EXPECT_EQ(GrDeviceQueueGetFlushing(id), GR_QUEUES);
    recorder.Clear();
    EXPECT_TRUE(GrDeviceFlushQueues(Ptr()));
    ASSERT_EQ(recorder.records.size(), 1u);
    EXPECT_EQ(recorder.records[0].Word(8), 201u);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using GrDeviceDeathTest = GrDeviceTest;

TEST_F(GrDeviceDeathTest, FlushesDoNotNest) {
    recorder.onRecord = [&](uint32_t, const DdiCommand*) {
        GrDeviceFlushQueues(Ptr());
        return GrDdiRecorder::kNoAnswer;
    };
    auto* cmd     = static_cast<DdiCmdPerfHud*>(GrDeviceAllocCommand(id, 2, sizeof(DdiCmdPerfHud)));
    cmd->hdr.type = DDI_CMD_PERF_HUD;
    // The nested call is made from onRecord while queue 2 is being sent, when m_queueFlushing
    // still holds that queue's number.
    EXPECT_DEATH(GrDeviceFlushQueues(Ptr()), "m_queueFlushing == GR_QUEUES");
    // The hook has to go before TearDown: closing the device sends records too, and each would
    // start a nested flush in the test's own process.
    recorder.onRecord = nullptr;
    // Queue numbers run from 0 to 2, so 3 is the first invalid one.
    EXPECT_DEATH(GrDeviceAllocCommand(id, 3, 8), "type < GR_QUEUES");
}

// ---- Frames ---------------------------------------------------------------------------

TEST_F(GrDeviceTest, FramesAndSubFramesFollowTheRequests) {
    // A fresh device is dirty: the first request of the frame applies the
    // state (command 17, every bit but 0x80000) and sends it at once.
    uint32_t color = 0xFF102030;
    GrDeviceClear(device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &color);
    // A frame spans the time up to GrDeviceEndFrame. A sub-frame is the stretch inside it during
    // which requests are being queued.
    EXPECT_TRUE(Ptr()->InFrame());
    EXPECT_TRUE(Ptr()->InSubFrame());
    ASSERT_EQ(recorder.calls.size(), 1u);
    // 0xFFF7FFFF is all 32 bits without 0x80000. Only this record has gone out so far; the clear
    // itself still waits in its queue.
    EXPECT_EQ(Words(recorder.calls[0].stream), (std::vector<uint32_t>{12, DDI_CMD_APPLY_STATE, 0xFFF7FFFF}));
    EXPECT_EQ(Ptr()->m_dirty, 0u);

    // Flush leaves the sub-frame, not the frame; a second clear opens another
    // sub-frame without applying state again.
    EXPECT_TRUE(GrDeviceFlush(device));
    // The flags word 3 is colour and depth together, followed by the clear's colour.
    EXPECT_EQ(Words(recorder.calls.back().stream),
              (std::vector<uint32_t>{16, DDI_CMD_CLEAR, 3, 0xFF102030}));
    EXPECT_TRUE(Ptr()->InFrame());
    EXPECT_FALSE(Ptr()->InSubFrame());
    GrDeviceClear(device, DDI_CLEAR_DEPTH, &color);
    EXPECT_TRUE(Ptr()->InSubFrame());
    // Still two calls, the state and the first flush. A third would mean that the state had been
    // applied again, or the clear sent early.
    EXPECT_EQ(recorder.calls.size(), 2u);

    // The end of frame: the frame-time sample (command 30) and command 15 go
    // with the clear, and the device is idle.
    recorder.Clear();
    // The counter is shared by the whole process, so it is compared with its value before the
    // frame and not with a fixed number.
    uint32_t frames = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_RUNNING);
    GrDeviceEndFrame(device);
    EXPECT_FALSE(Ptr()->InFrame());
    EXPECT_FALSE(Ptr()->InSubFrame());
    EXPECT_EQ(recorder.Types(), (std::vector<uint32_t>{DDI_CMD_CLEAR, DDI_CMD_PERF_GRAPH, DDI_CMD_END_FRAME}));
    // The last word tells the back end whether to skip the present. It is 0 here, and 1 in the
    // first frame after a reset.
    EXPECT_EQ(Words(recorder.records[2].bytes), (std::vector<uint32_t>{12, DDI_CMD_END_FRAME, 0}));
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_RUNNING), frames + 1);

    // An end of frame with nothing else in the frame still sends command 15.
    recorder.Clear();
    GrDeviceEndFrame(device);
    EXPECT_EQ(recorder.Types(), (std::vector<uint32_t>{DDI_CMD_PERF_GRAPH, DDI_CMD_END_FRAME}));
}

TEST_F(GrDeviceDeathTest, RequestsThatNeedAnAnswerAreRefusedInsideASubFrame) {
    HGrTexture texture = NewTexture();
    // The clear opens the sub-frame that all the refusals below rely on. Each fatal call runs in a
    // child process, so the device here keeps that same sub-frame throughout.
    GrDeviceClear(device, DDI_CLEAR_COLOR, nullptr);
    uint32_t hotspot[2] = {1, 2};
    EXPECT_DEATH(GrDeviceGetWindow(device), "!ptr->InSubFrame\\(\\)");
    EXPECT_DEATH(GrDeviceCopyToTexture(device, texture), "!ptr->InSubFrame\\(\\)");
    EXPECT_DEATH(GrDeviceImeCommand(device, 1, 0, 0), "!ptr->InSubFrame\\(\\)");
    EXPECT_DEATH(GrDeviceValidate(device), "!ptr->InSubFrame\\(\\)");
    EXPECT_DEATH(GrDeviceSetRenderTarget(device, texture, true, nullptr), "!ptr->InSubFrame\\(\\)");
    EXPECT_DEATH(GrDeviceSetRenderTarget(device, nullptr, true, texture), "!ptr->InSubFrame\\(\\)");
    EXPECT_DEATH(GrDeviceSetCursor(device, texture, hotspot), "!ptr->InSubFrame\\(\\)");
    // A read-back closes the sub-frame instead, and the frame goes on.
    uint32_t dims[2] = {1, 1};
    uint32_t pixel   = 0xDEADBEEF;
    // Empties the recorder only. The clear is still in the device's queue and is sent by the
    // read-back.
    recorder.Clear();
    EXPECT_TRUE(GrDeviceReadPixels(device, GR_FORMAT_ARGB_8888, dims, &pixel));
    EXPECT_EQ(recorder.Types(), (std::vector<uint32_t>{DDI_CMD_CLEAR, DDI_CMD_READ_PIXELS}));
    // The queued clear and the read travel in separate calls, so the drawing is complete before
    // its pixels are read.
    EXPECT_EQ(recorder.calls.size(), 2u);
    EXPECT_TRUE(Ptr()->InFrame());
    EXPECT_FALSE(Ptr()->InSubFrame());
    // The recorder has no source pixels here, so the read fills the destination with zeros, which
    // replaces the marker value.
    EXPECT_EQ(pixel, 0u);
    // Outside a sub-frame they run.
    recorder.window = &pixel;
    // The window is an opaque address here, so any known pointer serves to show that the back
    // end's answer comes through.
    EXPECT_EQ(GrDeviceGetWindow(device), &pixel);
    EXPECT_TRUE(GrDeviceCopyToTexture(device, texture));
    EXPECT_EQ(Words(recorder.records.back().bytes), (std::vector<uint32_t>{12, DDI_CMD_COPY_TO_TEXTURE, IdOf(texture)}));
    recorder.AnswerOnce(DDI_CMD_IME, DDI_NOT_SUPPORTED);
    // A refusal by the back end becomes false, but the record was sent with its three arguments
    // all the same.
    EXPECT_FALSE(GrDeviceImeCommand(device, 3, 4, 5));
    EXPECT_EQ(Words(recorder.records.back().bytes), (std::vector<uint32_t>{20, DDI_CMD_IME, 3, 4, 5}));
    HandleClose(HandleRecOf(texture));
}

TEST_F(GrDeviceDeathTest, RenderTargetsHoldTheirTexturesAndTheBackBufferEndsTheSubFrame) {
    // A target needs at least a colour texture or a depth buffer. With neither, the call is fatal.
    EXPECT_DEATH(GrDeviceSetRenderTarget(device, nullptr, false, nullptr), "texture \\|\\| useDepthBuffer");
    HGrTexture color = NewTexture(), depth = NewTexture();
    uint32_t   colorId = IdOf(color), depthId = IdOf(depth);
    // A depth texture makes sense only when a depth buffer is asked for.
    EXPECT_DEATH(GrDeviceSetRenderTarget(device, color, false, depth), "!depthTexture \\|\\| useDepthBuffer");
    GrDeviceSetRenderTarget(device, color, true, depth);
    EXPECT_TRUE(Ptr()->InSubFrame());
    EXPECT_TRUE(recorder.OfType(DDI_CMD_RENDER_TARGET).empty());  // queued, not sent yet
    // The device holds a count of each: they outlive their handles.
    HandleClose(HandleRecOf(color));
    HandleClose(HandleRecOf(depth));
    // Both handles are closed, so the two live textures are held by the device alone. They must
    // last until the queued record has been sent.
    EXPECT_EQ(GrTexFakeData::s_alive, 2);
    GrDeviceFlush(device);
    // The words after the header are the colour texture's id, the depth texture's id and the use
    // of a depth buffer.
    EXPECT_EQ(Words(recorder.OfType(DDI_CMD_RENDER_TARGET).at(0).bytes),
              (std::vector<uint32_t>{20, DDI_CMD_RENDER_TARGET, colorId, depthId, 1}));
    // Back to the back buffer: sent, the sub-frame left at once, the textures let go.
    recorder.Clear();
    // A null colour texture means the back buffer. Unlike a switch to a texture, this one is sent
    // without a flush by the caller, and both ids travel as DDI_INVALID_ID.
    GrDeviceSetRenderTarget(device, nullptr, true, nullptr);
    EXPECT_TRUE(Ptr()->InFrame());
    EXPECT_FALSE(Ptr()->InSubFrame());
    EXPECT_EQ(Words(recorder.records.back().bytes),
              (std::vector<uint32_t>{20, DDI_CMD_RENDER_TARGET, DDI_INVALID_ID, DDI_INVALID_ID, 1}));
    EXPECT_EQ(GrTexFakeData::s_alive, 0);
}

TEST_F(GrDeviceTest, CursorCompletesItsTextureAndSendsTheHotSpot) {
    HGrTexture cursor     = NewTexture();
    uint32_t   hotspot[2] = {3, 4};
    GrDeviceSetCursor(device, cursor, hotspot);
    // Setting the cursor brings the texture up to date once, before the back end is given its id.
    EXPECT_EQ(GrTexFakeOf(cursor)->applies, 1u);
    GrDeviceFlushQueues(Ptr());
    EXPECT_EQ(Words(recorder.records.back().bytes), (std::vector<uint32_t>{20, DDI_CMD_SET_CURSOR, IdOf(cursor), 3, 4}));
    GrDeviceSetCursor(device, nullptr, hotspot);
    GrDeviceFlushQueues(Ptr());
    // A null texture is accepted and travels as the invalid id.
    EXPECT_EQ(recorder.records.back().Word(8), DDI_INVALID_ID);
    HandleClose(HandleRecOf(cursor));
}

// ---- Fog, viewport and constants ------------------------------------------------------------

TEST_F(GrDeviceDeathTest, FogPushAndPopResendFogAndHaze) {
    // Nothing has been set yet, so the fog stack is empty and there is no entry to pop.
    EXPECT_DEATH(GrDevicePopFog(device), "m_count");
    Ptr()->m_dirty = 0;
    uint32_t color = 0x00112233;
    // Outside a frame: in-frame word 0 and dirty bit 0x40.
    GrDeviceSetFog(device, &color, 10.0f, 100.0f);
    GrDeviceSetHaze(device, 50.0f, 200.0f);
    // Fog and haze share one dirty bit, so the mask stays the same after both calls.
    EXPECT_EQ(Ptr()->m_dirty, GR_DIRTY_FOG);
    GrDeviceFlushQueues(Ptr());
    ASSERT_EQ(recorder.records.size(), 2u);
    EXPECT_EQ(Words(recorder.records[0].bytes),
              (std::vector<uint32_t>{24, DDI_CMD_FOG, 0x00112233, Bits(10), Bits(100), 0}));
    EXPECT_EQ(Words(recorder.records[1].bytes), (std::vector<uint32_t>{20, DDI_CMD_HAZE, Bits(50), Bits(200), 0}));

    // Inside a frame the word is 1; a push copies the top, a pop re-sends the entry below.
    GrDeviceFlush(device);
    recorder.Clear();
    // The stack goes from one entry to two. Red and its haze overwrite the copy on top, so the pop
    // uncovers the first entry untouched and sends both of its records again.
    GrDevicePushFog(device);
    uint32_t red = 0x00FF0000;
    GrDeviceSetFog(device, &red, 1.0f, 2.0f);
    GrDeviceSetHaze(device, 3.0f, 4.0f);
    GrDevicePopFog(device);
    GrDeviceFlushQueues(Ptr());
    EXPECT_EQ(recorder.Types(), (std::vector<uint32_t>{DDI_CMD_FOG, DDI_CMD_HAZE, DDI_CMD_FOG, DDI_CMD_HAZE}));
    EXPECT_EQ(Words(recorder.records[0].bytes), (std::vector<uint32_t>{24, DDI_CMD_FOG, 0x00FF0000, Bits(1), Bits(2), 1}));
    EXPECT_EQ(Words(recorder.records[2].bytes),
              (std::vector<uint32_t>{24, DDI_CMD_FOG, 0x00112233, Bits(10), Bits(100), 1}));
    EXPECT_EQ(Words(recorder.records[3].bytes), (std::vector<uint32_t>{20, DDI_CMD_HAZE, Bits(50), Bits(200), 1}));
    // Back to the single entry that the first GrDeviceSetFog made.
    EXPECT_EQ(Ptr()->m_fogStack.Count(), 1u);
}

TEST_F(GrDeviceDeathTest, ViewportsAreCheckedInOrderAndCarryTheFrameWord) {
    Ptr()->m_dirty = 0;
    GrDeviceSetViewport(device, Rect{0.25f, 0, 1.0f, 1.0f});
    EXPECT_EQ(Ptr()->m_dirty, GR_DIRTY_VIEWPORT);
    GrDeviceFlushQueues(Ptr());
    EXPECT_EQ(Words(recorder.records.back().bytes),
              (std::vector<uint32_t>{28, DDI_CMD_VIEWPORT, Bits(0.25f), 0, Bits(1), Bits(1), 0}));
    // Each row breaks one bound and keeps the others, so the message shows which check fired.
    // Equal edges are not among the refusals, since the checks read >=.
    struct Case {
        Rect        rect;
        const char* message;
    } cases[] = {
        {{-0.1f, 0, 1, 1}, "viewport.x0 >= 0"},
        {{0, -0.1f, 1, 1}, "viewport.y0 >= 0"},
        {{0.5f, 0, 0.4f, 1}, "viewport.x1 >= viewport.x0"},
        {{0, 0.5f, 1, 0.4f}, "viewport.y1 >= viewport.y0"},
        {{0, 0, 1.0001f, 1}, "viewport.x1 <= 1"},
        {{0, 0, 1, 1.0001f}, "viewport.y1 <= 1"},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(GrDeviceSetViewport(device, c.rect), c.message);
}

TEST_F(GrDeviceTest, ClipPlanesTravelWithTheirCountAndTheFrameWord) {
    Ptr()->m_dirty = 0;
    const Plane planes[2] = {{0, 0, -1, 11.5f}, {1, 0, 0, -2}};
    GrDeviceSetClipPlanes(device, 2, planes);
    EXPECT_EQ(Ptr()->m_dirty, GR_DIRTY_CLIP_PLANES);
    GrDeviceFlushQueues(Ptr());
    // The length is 16 + 16 * 2 = 48: four words ahead of the planes and four floats for each. The
    // third word is the frame word and the fourth the count.
    EXPECT_EQ(Words(recorder.records.back().bytes),
              (std::vector<uint32_t>{48, DDI_CMD_CLIP_PLANES, 0, 2, 0, 0, Bits(-1), Bits(11.5f), Bits(1), 0, 0,
                                     Bits(-2)}));
    // No planes end the clipping; inside a frame the record applies at once.
    GrDeviceFlush(device);
    // With a count of 0 the null pointer is accepted, and the record shrinks to its 16 fixed
    // bytes.
    GrDeviceSetClipPlanes(device, 0, nullptr);
    GrDeviceFlushQueues(Ptr());
    EXPECT_EQ(Words(recorder.OfType(DDI_CMD_CLIP_PLANES).back().bytes),
              (std::vector<uint32_t>{16, DDI_CMD_CLIP_PLANES, 1, 0}));
}

TEST_F(GrDeviceTest, ConstantsGrowTheTableTheBackEndReads) {
    const float value[4] = {1, 2, 3, 4};
    GrDeviceSetConstant(device, 2, value);
    uint32_t     count;
    const float* values;
    recorder.Slot(&DdiCallbacks::GrDeviceGetConstants)(id, &count, &values);
    // Setting constant 2 in an empty table makes room for 0, 1 and 2. The two that were skipped
    // read as zeros, which gives 3 * 4 = 12 floats.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::vector<float>(values, values + 12),
              (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
    // No command: materials send the constants themselves.
    EXPECT_TRUE(recorder.calls.empty());
}

// ---- Metrics and state ------------------------------------------------------------------------

TEST_F(GrDeviceDeathTest, EachMetricMarksItsOwnStateBitInTheCurrentModeOnly) {
    // Indexed by metric number. A zero marks a metric without a state bit, several metrics share
    // one, and number 16 sets three bits at once: 0x82400 is 0x80000, 0x2000 and 0x400.
    const uint32_t kDirty[GR_METRICS] = {0x1,    0x4,    0x8,   0x10,    0x20, 0x100, 0x400, 0x400, 0x800,
                                         0x1000, 0x2000, 0x2000, 0x4000, 0x8000, 0x20000, 0x800, 0x82400,
                                         0,      0,      0,     0,       0,    0,     0,     0,     0};
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    EXPECT_EQ(Ptr()->m_dirty, GR_DIRTY_ALL);
    for (uint32_t metric = 0; metric < GR_METRICS; ++metric) {
        // These two are for the back end to report; setting them from this side is fatal, as
        // checked after the loop.
        if (metric == GR_METRIC_TEXTURE_MAX_CX || metric == GR_METRIC_TEXTURE_MAX_CY)
            continue;
        Ptr()->m_dirty = 0;
        // Windowed is the current mode, so a fullscreen value is stored without anything to apply.
        GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, metric, 5);
        EXPECT_EQ(Ptr()->m_dirty, 0u) << metric;
        // Adding the metric's number makes every value different, so a value stored under the
        // wrong metric would be noticed.
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, metric, int32_t(metric) + 100);
        EXPECT_EQ(Ptr()->m_dirty, kDirty[metric]) << metric;
        Ptr()->m_dirty = 0;  // so that the query below sends nothing
        EXPECT_EQ(GrDeviceGetMetric(device, metric), int32_t(metric) + 100);
        EXPECT_TRUE(Ptr()->m_metricSet[GR_MODE_WINDOWED] & (1u << metric));
    }
    EXPECT_DEATH(GrDeviceSetModeMetric(device, 0, GR_METRIC_TEXTURE_MAX_CX, 1), "metric != GR_METRIC_TEXTURE_MAX_CX");
    EXPECT_DEATH(GrDeviceSetModeMetric(device, 0, GR_METRIC_TEXTURE_MAX_CY, 1), "metric != GR_METRIC_TEXTURE_MAX_CY");
    EXPECT_DEATH(GrDeviceSetModeMetric(device, GR_MODES, 0, 1), "mode < GR_MODES");
    EXPECT_DEATH(GrDeviceSetModeMetric(device, 0, GR_METRICS, 1), "metric < GR_METRICS");
    // Setting the same mode again marks nothing.
    Ptr()->m_dirty = 0;
    // The call still reports success when the mode does not change.
    EXPECT_TRUE(GrDeviceSetMode(device, GR_MODE_WINDOWED));
    EXPECT_EQ(Ptr()->m_dirty, 0u);
}

TEST_F(GrDeviceTest, WithoutAModeMetricsReadZero) {
    Ptr()->m_dirty = 0;
    // The shader level is stored, but in the table of each mode. With no mode chosen there is no
    // table to read from, so the answer is 0.
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_SHADER_LEVEL), 0);
    uint32_t value = 77, mode = 77;
    EXPECT_FALSE(recorder.Slot(&DdiCallbacks::GrDeviceGetModeParam)(id, GR_METRIC_SHADER_LEVEL, &value));
    EXPECT_FALSE(recorder.Slot(&DdiCallbacks::GrDeviceGetModeIndex)(id, &mode));
    // This query does not depend on the mode and gives the level even now.
    EXPECT_EQ(GrDeviceGetShaderLevel(id), 3u);
    GrDeviceSetMode(device, GR_MODE_HIDDEN);
    Ptr()->m_dirty = 0;
    // The same query as before now finds the default level 3, because a mode has been chosen.
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_SHADER_LEVEL), 3);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_CX), 0);  // unset
    EXPECT_TRUE(recorder.Slot(&DdiCallbacks::GrDeviceGetModeIndex)(id, &mode));
    EXPECT_EQ(mode, GR_MODE_HIDDEN);
}

TEST_F(GrDeviceTest, TheBackEndReportsMetricsAndModes) {
    const DdiCallbacks& cb = recorder.Callbacks();
    GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
    Ptr()->m_dirty = 0;
    // The last argument says whether the report should mark state as dirty. With 0 the value is
    // only stored, as the read further down confirms.
    cb.GrDeviceReportMetric(id, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, 16, 0);
    EXPECT_EQ(Ptr()->m_dirty, 0u);
    cb.GrDeviceReportMetric(id, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_MAX_CX, 4096, 1);
    EXPECT_EQ(Ptr()->m_dirty, 0u);  // a back-end metric has no state bit
    cb.GrDeviceReportMetric(id, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA, 0x10000, 1);
    EXPECT_EQ(Ptr()->m_dirty, GR_DIRTY_GAMMA);
    uint32_t value = 0;
    EXPECT_TRUE(cb.GrDeviceGetModeParam(id, GR_METRIC_TEXTURE_MAX_CX, &value));
    EXPECT_EQ(value, 4096u);
    EXPECT_TRUE(cb.GrDeviceGetModeParam(id, GR_METRIC_COLOR_BITS, &value));
    EXPECT_EQ(value, 16u);
    Ptr()->m_dirty = 0;
    // The flag works the same way for modes: 0 marks nothing, while 1 marks every bit.
    cb.GrDeviceReportMode(id, GR_MODE_WINDOWED, 0);
    EXPECT_EQ(Ptr()->m_dirty, 0u);
    cb.GrDeviceReportMode(id, GR_MODE_HIDDEN, 1);
    // A marked change of mode asks for the whole state again, as GrDeviceSetMode does.
    EXPECT_EQ(Ptr()->m_dirty, GR_DIRTY_ALL);
    EXPECT_EQ(Ptr()->m_mode, GR_MODE_HIDDEN);
    EXPECT_STREQ(cb.GrDeviceGetName(id), "Untitled");
    GrDeviceSetTitle(device, u"Main");
    EXPECT_STREQ(cb.GrDeviceGetName(id), "Main");
    EXPECT_EQ(cb.GrDeviceGetBackEndWord(id), 0u);
}

TEST_F(GrDeviceTest, TheMetricStampMovesWithEveryModeAndMetricChangeAndNothingElse) {
    const DdiCallbacks& cb    = recorder.Callbacks();
    uint32_t            stamp = GrDeviceGetMetricStamp();
    // What a caller caching metrics must see, from the host and the back end.
    const std::function<void()> changes[] = {
        [&] { GrDeviceSetMode(device, GR_MODE_FULLSCREEN); },
        [&] { GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 800); },
        [&] { GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 600); },  // another mode
        [&] { cb.GrDeviceReportMetric(id, GR_MODE_FULLSCREEN, GR_METRIC_VIDEO_MEMORY, 1 << 26, 0); },
        [&] { cb.GrDeviceReportMode(id, GR_MODE_WINDOWED, 0); },
        [&] { GrDeviceReset(device); },
        [&] { cb.GrDeviceNoteReset(id); },
    };
    // The changes run in order on the same device, so each starts from the state left by the one
    // before. The stamp is compared only for inequality; the size of its step is no part of the
    // rule.
    for (uint32_t i = 0; i < std::size(changes); ++i) {
        changes[i]();
        const uint32_t next = GrDeviceGetMetricStamp();
        EXPECT_NE(next, stamp) << i;
        stamp = next;
    }
    // Fog, haze, a title, queries and the flushes they make leave it alone.
    const uint32_t color = 0xFF102030;
    GrDeviceSetFog(device, &color, 10, 20);
    GrDeviceSetHaze(device, 1, 2);
    GrDeviceSetTitle(device, u"T");
    // The width of 800 was given to fullscreen, while the back end's report left the device
    // windowed, so the width reads as unset.
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_WIDTH), 0);
    EXPECT_EQ(GrDeviceGetMode(device), GR_MODE_WINDOWED);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);  // the mode it has
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_EQ(GrDeviceGetMetricStamp(), stamp);
    // A second device coming and going moves it too.
    HGrDevice other = GrDeviceCreate(GR_INTERFACE_GLES, 0, nullptr);
    ASSERT_TRUE(other);
    EXPECT_NE(GrDeviceGetMetricStamp(), stamp);
    stamp = GrDeviceGetMetricStamp();
    // Closing counts as a change, so a caller that caches metrics does not keep those of a closed
    // device.
    GrDeviceClose(other);
    EXPECT_NE(GrDeviceGetMetricStamp(), stamp);
}

TEST_F(GrDeviceTest, ValidationAndQueriesApplyPendingState) {
    // A clean device validates without a call.
    Ptr()->m_dirty = 0;
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_TRUE(recorder.calls.empty());
    // A refused state keeps the mask for the next try.
    GrDeviceSetTitle(device, u"T");
    recorder.AnswerOnce(DDI_CMD_APPLY_STATE, DDI_STATE_NOT_APPLIED);
    // Only the title is pending, so the refusal must leave exactly the title's bit for the retry.
    EXPECT_FALSE(GrDeviceValidate(device));
    EXPECT_EQ(Ptr()->m_dirty, GR_DIRTY_TITLE);
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_EQ(Ptr()->m_dirty, 0u);
    EXPECT_EQ(Words(recorder.records.back().bytes), (std::vector<uint32_t>{12, DDI_CMD_APPLY_STATE, GR_DIRTY_TITLE}));
    // A query outside a frame applies what is pending first.
    recorder.Clear();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    EXPECT_EQ(GrDeviceGetMode(device), GR_MODE_WINDOWED);
    // The one record shows that the mode itself was answered without asking the back end.
    EXPECT_EQ(recorder.Types(), (std::vector<uint32_t>{DDI_CMD_APPLY_STATE}));
}

TEST_F(GrDeviceTest, ResetGoesStraightToTheBackEndAndTheNextPresentIsSkipped) {
    GrDeviceReset(device);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(Words(recorder.calls[0].stream), (std::vector<uint32_t>{8, DDI_CMD_RESET_DEVICE}));
    // The device's own reset and one noted by the back end feed the same counter, so it goes to 1
    // and then to 2.
    EXPECT_EQ(GrDeviceGetResetCount(device), 1u);
    recorder.Callbacks().GrDeviceNoteReset(id);
    EXPECT_EQ(GrDeviceGetResetCount(device), 2u);
    recorder.Clear();
    // Two resets came before this frame, yet only one present is skipped: the first end of frame
    // carries 1 and clears the request, the second carries 0.
    GrDeviceEndFrame(device);
    GrDeviceEndFrame(device);
    std::vector<GrDdiRecord> ends = recorder.OfType(DDI_CMD_END_FRAME);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].Word(8), 1u);
    EXPECT_EQ(ends[1].Word(8), 0u);
}

TEST_F(GrDeviceDeathTest, DebugModesSwitchTheOverlayAndModeTwoMarksClears) {
    // Mode 1 comes first, so that mode 2 has an overlay to switch off and is still set for the
    // clear below.
    for (uint32_t mode : {1u, 2u}) {
        recorder.Clear();
        GrDeviceSetDebugMode(device, mode);
        EXPECT_EQ(GrDeviceGetDebugMode(device), mode);
        GrDeviceFlushQueues(Ptr());
        EXPECT_EQ(Words(recorder.records.back().bytes),
                  (std::vector<uint32_t>{12, DDI_CMD_PERF_HUD, mode == 1 ? 1u : 0u}));
    }
    uint32_t color = 0xFFFFFFFF;
    GrDeviceClear(device, DDI_CLEAR_DEPTH, &color);
    GrDeviceFlush(device);
    // The clear asked for depth in white. Mode 2 adds the colour flag and puts in its own colour.
    EXPECT_EQ(Words(recorder.OfType(DDI_CMD_CLEAR).at(0).bytes),
              (std::vector<uint32_t>{16, DDI_CMD_CLEAR, DDI_CLEAR_DEPTH | DDI_CLEAR_COLOR, 0x00000080}));
    EXPECT_DEATH(GrDeviceSetDebugMode(device, GR_DEBUGS), "debugMode < GR_DEBUGS");
}

TEST_F(GrDeviceTest, PreloadMarksTheTexturesUsedForTheNextFlush) {
    // Of 33 textures one has an id in the second word of the set.
    std::vector<HGrTexture> all;
    HGrTexture              textures[2] = {NewTexture(), nullptr};
    for (int i = 0; i < 32; ++i) {
        all.push_back(NewTexture());
        // Keeps the texture with the highest id, the one most likely to need a second set word;
        // the assertions below confirm that it does.
        if (!textures[1] || IdOf(all.back()) > IdOf(textures[1]))
            textures[1] = all.back();
    }
    uint32_t low = IdOf(textures[0]), high = IdOf(textures[1]);
    ASSERT_GE(high, 32u);
    ASSERT_LT(low, 32u);
    // A count of 0 sends nothing, not even an empty set.
    GrDevicePreloadTextures(device, 0, textures);
    EXPECT_TRUE(recorder.calls.empty());
    GrDevicePreloadTextures(device, 2, textures);
    std::vector<GrDdiRecord> used = recorder.OfType(DDI_CMD_USE_TEXTURES);
    ASSERT_EQ(used.size(), 1u);
    // The set has one bit per id and reaches just far enough for the highest. Ids 1 and 33 would
    // need 33 / 32 + 1 = 2 words, each with bit 1, in a record of 4 * (3 + 2) = 20 bytes.
    std::vector<uint32_t> expected{0, DDI_CMD_USE_TEXTURES, high / 32 + 1};
    expected.resize(3 + high / 32 + 1);
    expected[0] = uint32_t(expected.size() * 4);
    expected[3 + low / 32] |= 1u << (low % 32);
    expected[3 + high / 32] |= 1u << (high % 32);
    EXPECT_EQ(Words(used[0].bytes), expected);
    HandleClose(HandleRecOf(textures[0]));
    // The second entry of textures is only a copy of a handle in this list, so it is closed here
    // once and not separately.
    for (HGrTexture t : all)
        HandleClose(HandleRecOf(t));
}

TEST_F(GrDeviceTest, CapabilitiesAndWindowQueriesAreSentAtOnce) {
    recorder.AnswerOnce(DDI_CMD_DISABLE_CAPS, DDI_NOT_SUPPORTED);
    // The refused request has been sent as well, which is why two records are found below.
    EXPECT_FALSE(GrDeviceDisableCaps(device, 0x1000000));
    EXPECT_TRUE(GrDeviceDisableCaps(device, 0x8000));
    std::vector<GrDdiRecord> caps = recorder.OfType(DDI_CMD_DISABLE_CAPS);
    ASSERT_EQ(caps.size(), 2u);
    EXPECT_EQ(Words(caps[1].bytes), (std::vector<uint32_t>{12, DDI_CMD_DISABLE_CAPS, 0x8000}));
    // The window record carries the address the back end writes to; no window reads null.
    Ptr()->m_dirty = 0;
    recorder.Clear();
    EXPECT_EQ(GrDeviceGetWindow(device), nullptr);
    // One record means that no state was applied first, since m_dirty was zeroed.
    ASSERT_EQ(recorder.records.size(), 1u);
    EXPECT_EQ(recorder.records[0].Word(0), sizeof(DdiCmdGetWindow));
    EXPECT_EQ(recorder.records[0].Type(), uint32_t(DDI_CMD_GET_WINDOW));
}

TEST_F(GrDeviceTest, EachWriterUsesItsQueue) {
    // Queue 1 (overlay) goes before queue 2 (everything else) whatever the
    // order of writing, and queue 0 (object destruction) before both.
    uint32_t color = 0;
    // Written first but sent last: fog goes to queue 2, the overlay switch to queue 1 and the
    // destroyed object to queue 0.
    GrDeviceSetFog(device, &color, 0, 0);
    GrDeviceSetDebugMode(device, 1);
    CIGrIdObject* graph = new CIGrIdObject(DDI_ID_PERF_GRAPH);
    // Marking the object as created on this device is what gives the device a destroy record to
    // send when the object is deleted.
    GrIdMarkCreated(id, DDI_ID_PERF_GRAPH, graph->m_id);
    // The id is kept aside because the object is gone by the time the record is compared.
    uint32_t graphId = graph->m_id;
    delete graph;
    GrDeviceFlushQueues(Ptr());
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_EQ(Words(recorder.calls[0].stream), (std::vector<uint32_t>{16, DDI_CMD_DESTROY_OBJECT, DDI_ID_PERF_GRAPH, graphId}));
    EXPECT_EQ(Words(recorder.calls[1].stream), (std::vector<uint32_t>{12, DDI_CMD_PERF_HUD, 1}));
    EXPECT_EQ(recorder.records[2].Type(), uint32_t(DDI_CMD_FOG));
}

// ---- Read-back ------------------------------------------------------------------------

TEST_F(GrDeviceDeathTest, ReadBackConvertsTheSmallerSizeAndZeroFillsWithoutSource) {
    // A 3 x 2 ARGB source into a 2 x 3 RGB 565 destination: 2 x 2 pixels converted.
    const uint32_t source[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
    recorder.readSource       = source;
    recorder.readSourceFormat = GR_FORMAT_ARGB_8888;
    recorder.readSourceSize[0] = 3;
    recorder.readSourceSize[1] = 2;
    recorder.readSourcePitch  = 12;
    // One element more than the 2 x 3 pixels need, to catch a write past the end.
    uint16_t dest[2 * 3 + 1];
    std::fill(std::begin(dest), std::end(dest), 0xAAAA);
    uint32_t dims[2] = {2, 3};
    // The area converted is the smaller of each dimension, min(3, 2) by min(2, 3), so 2 x 2
    // pixels.
    EXPECT_TRUE(GrDeviceReadPixels(device, GR_FORMAT_RGB_565, dims, dest));
    EXPECT_EQ(dest[0], 0xF800);
    EXPECT_EQ(dest[1], 0x07E0);
    // The second destination row starts from source[3], the start of the source's second row, so
    // the source must be stepped by its pitch of 12 bytes and not by the two pixels copied.
    EXPECT_EQ(dest[2], 0xFFFF);
    EXPECT_EQ(dest[3], 0x0000);
    EXPECT_EQ(dest[4], 0xAAAA);  // the row the source lacks is left
    EXPECT_EQ(dest[6], 0xAAAA);
    DdiCmdReadPixels cmd = recorder.records.back().As<DdiCmdReadPixels>();
    EXPECT_EQ(cmd.hdr.bytes, sizeof(DdiCmdReadPixels));
    // The record carries the address of the converting function, through which the back end hands
    // over its pixels.
    EXPECT_EQ(DdiReadPixelsProc(cmd.copy), &GrDeviceReadPixelsConvert);
    EXPECT_EQ(cmd.format, uint32_t(GR_FORMAT_RGB_565));
    EXPECT_EQ(cmd.width, 2u);
    EXPECT_EQ(cmd.height, 3u);
    EXPECT_EQ(static_cast<void*>(cmd.bits), dest);

    // Without source bits exactly width x height pixels of the destination's size are zeroed.
    recorder.readSource = nullptr;
    for (EGrFormat format : {GR_FORMAT_L_8, GR_FORMAT_RGB_565, GR_FORMAT_RGB_888, GR_FORMAT_ARGB_8888}) {
        // For RGB 565 this is 2 * 3 * 16 / 8 = 12 bytes. The 8 bytes added behind them must keep
        // their 0x55.
        uint32_t             bytes = 2 * 3 * ImgFmtGetBitsPerPixel(format) / 8;
        std::vector<uint8_t> bits(bytes + 8, 0x55);
        EXPECT_TRUE(GrDeviceReadPixels(device, format, dims, bits.data()));
        EXPECT_EQ(std::count(bits.begin(), bits.begin() + bytes, 0), ptrdiff_t(bytes)) << format;
        EXPECT_EQ(std::count(bits.begin() + bytes, bits.end(), 0x55), 8) << format;
    }
    // A block-compressed format cannot be a destination, and neither can a null pointer; both are
    // fatal.
    EXPECT_DEATH(GrDeviceReadPixels(device, GR_FORMAT_DXT1, dims, dest), "IMG_FMT_COMPRESSED");
    EXPECT_DEATH(GrDeviceReadPixels(device, GR_FORMAT_ARGB_8888, dims, nullptr), "bits");
}

TEST(GrDeviceReadPixelsCopy, TheSameFormatCopiesRowsAsTheyAre) {
    // A 5 x 3 source of 6-pixel rows into a 4 x 4 destination: the common
    // 4 x 3 pixels byte for byte, each format the same as the two-way
    // conversion through ARGB gives.
    for (EGrFormat format : {GR_FORMAT_ABGR_8888, GR_FORMAT_ARGB_8888, GR_FORMAT_RGB_565}) {
        // Rows are 6 pixels long although the image is 5 wide, so a copy that ignored the pitch
        // would drift from the second row on.
        const uint32_t       bpp = ImgFmtGetBitsPerPixel(format) / 8, pitch = 6 * bpp;
        std::vector<uint8_t> source(3 * pitch);
        // Since 37 is odd, the pattern repeats only after 256 bytes, so shifted rows do not match
        // by chance.
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = uint8_t(i * 37 + 11);
        const uint32_t       srcSize[2] = {5, 3}, dstSize[2] = {4, 4};
        std::vector<uint8_t> got(4 * 4 * bpp + 4, 0xEE), want(got.size(), 0xEE);
        // Takes the destination with its size, then the source with its size and the number of
        // bytes from one source row to the next.
        GrDeviceReadPixelsConvert(got.data(), format, dstSize, source.data(), format, srcSize, pitch);
        uint8_t* dst = want.data();
        uint8_t* src = source.data();
        int32_t  dstPitch = int32_t(4 * bpp), srcPitch = int32_t(pitch);
        // Builds the expected result with the general converter over the same 4 x 3 pixels,
        // starting from a buffer with the same 0xEE fill.
        ImgBltConvert(&dst, nullptr, format, &dstPitch, &src, nullptr, format, &srcPitch, Coord2u{4, 3}, 1, 0,
                      nullptr);
        EXPECT_EQ(got, want) << format;
        for (uint32_t y = 0; y < 3; ++y)
            EXPECT_TRUE(std::equal(got.begin() + y * 4 * bpp, got.begin() + (y + 1) * 4 * bpp,
                                   source.begin() + y * pitch))
                << format << " row " << y;
        // The fourth destination row has no source row and must keep its fill, as must the 4 spare
        // bytes after it.
        EXPECT_EQ(std::count(got.begin() + 3 * 4 * bpp, got.end(), 0xEE), ptrdiff_t(4 * bpp + 4)) << format;
    }
}

// ---- Frame time ---------------------------------------------------------------------------

uint64_t g_ticks;
// Stands in for the monotonic clock, so that frames last exactly as long as the test says. One
// tick is 100 ns: 160,000 ticks are 16 ms.
uint64_t FakeTicks() {
    return g_ticks;
}

TEST_F(GrDeviceTest, FrameTimesAreSmoothedFromTheMonotonicClock) {
    // The sample's values as the back end reads them at the flush.
    std::vector<std::pair<float, float>> samples;
    recorder.onRecord = [&](uint32_t, const DdiCommand* cmd) {
        if (cmd->type == DDI_CMD_PERF_GRAPH) {
            const float* v = reinterpret_cast<const DdiCmdPerfGraph*>(cmd)->values;
            // The two values are copied here, while the record is being delivered, in the order
            // time and smoothed time.
            samples.emplace_back(v[0], v[1]);
        }
        return GrDdiRecorder::kNoAnswer;
    };
    // Only the second clock is replaced; null takes the place of the first.
    GrPerfSetClocks(nullptr, FakeTicks);
    // 5,000,000,000 ticks are 500 seconds, which is the 500,000 ms expected of the first sample.
    g_ticks = 5'000'000'000ull;  // the first frame is measured from 0: a long one
    GrDeviceEndFrame(device);
    g_ticks += 3'000'000;  // 300 ms: smooth = s + carry, carry reset
    GrDeviceEndFrame(device);
    g_ticks += 160'000;  // 16 ms: the average moves an eighth of the way
    GrDeviceEndFrame(device);
    g_ticks += 160'000;  // and again, now with the carry of the frame before
    GrDeviceEndFrame(device);
    // The real clocks come back before the first ASSERT, because a failed one would leave the test
    // with the fake clock still in place.
    GrPerfSetClocks(nullptr, nullptr);
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_FLOAT_EQ(samples[0].first, 500000.0f);
    EXPECT_FLOAT_EQ(samples[1].first, 300.0f);
    // Had the 500-second frame left a carry behind, this value would differ from the plain 300 ms.
    EXPECT_FLOAT_EQ(samples[1].second, 300.0f);  // the long first frame left no carry
    EXPECT_FLOAT_EQ(samples[2].first, 16.0f);
    EXPECT_FLOAT_EQ(samples[3].first, 16.0f);
    // After a long frame the carry is 0, so the first short frame's smooth
    // time is the new average; the second adds an eighth of the carry left.
    float average = samples[2].second / 1000.0f;
    // In milliseconds: an eighth of the way from 300 to 16 is 264.5, so the carry is 16 - 264.5 =
    // -248.5. The next average is 264.5 - 31.0625 = 233.4375, and adding an eighth of the carry
    // gives a smooth time of 202.375.
    float carry   = 0.016f - average;
    float next    = average + (0.016f - average) * 0.125f;
    EXPECT_NEAR(samples[3].second, (next + 0.125f * carry) * 1000.0f, 1e-3);
    // The graph the samples go to: its title, series and colours, through slot 21.
    const char*        title;
    uint32_t           series, toggles, selection;
    const char* const* names;
    const char* const* toggleNames;
    const uint32_t*    colors;
    float              lo, hi;
    // The graph's id is read from the record itself, then used to ask for its description as a
    // back end would.
    uint32_t graphId = recorder.OfType(DDI_CMD_PERF_GRAPH).back().Word(8);
    recorder.Callbacks().GrPerfGraphDdiGetInfo(graphId, &title, &series, &names, &colors, &lo, &hi, &toggles,
                                               &toggleNames, &selection);
    EXPECT_STREQ(title, "Frame Time (ms)");
    ASSERT_EQ(series, 2u);
    EXPECT_STREQ(names[0], "Time");
    EXPECT_STREQ(names[1], "Smooth time");
    EXPECT_EQ(colors[0], 0xFF4040FFu);
    EXPECT_EQ(colors[1], 0xFFFFFF00u);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 100.0f);
    EXPECT_EQ(toggles, 0u);
}

}  // namespace
