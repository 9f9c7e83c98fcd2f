/*
 * Feeds hand-built command streams to DdiEntryRun and checks both the answer it returns and the
 * calls it makes on a back end of three small functions. Each test fills a GrDdiStream, runs it
 * for a device index and compares the text that kTestOps left in g_seen. That string is shared by
 * the whole file, so it has to be emptied before a run whose calls are compared. The thread latch
 * and the context table sit in the DdiBackEnd, where the tests read them directly. Broken streams
 * are expected to end the process, so they run as death tests with a back end of their own.
 */
#include "Engine/Gr/GrDdi.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/GrDdiFake.h"
#include "support/GrDdiStream.h"

namespace {

// A back end that writes down what the entry hands it. A clear answers its
// flags word, so that a stream can script each record's result.
std::string g_seen;

// Holds the device index only, so that a destroy can log which context went. TestCreate allocates
// it and TestDestroy deletes it.
struct TestContext {
    uint32_t deviceIndex;
};

// The adapter number scripts the outcome: 4 and 5 fail, others succeed. The call is logged before
// that choice, so a refused create still shows, and a failure leaves *context unwritten.
uint32_t TestCreate(uint32_t deviceIndex, const DdiCmdCreateContext* cmd, void** context) {
    g_seen += "create" + std::to_string(deviceIndex) + " ";
    if (cmd->adapter == 4)
        return DDI_NO_DEVICE;
    if (cmd->adapter == 5)
        return DDI_NO_PLATFORM;
    *context = new TestContext{deviceIndex};
    return DDI_OK;
}

// The index is logged before the delete, while the context can still be read.
void TestDestroy(void* context) {
    auto* c = static_cast<TestContext*>(context);
    g_seen += "destroy" + std::to_string(c->deviceIndex) + " ";
    delete c;
}

// Logs the command's type number, a "!" when no context came with it, then a space. A display-mode
// question without a context therefore reads "27! ".
uint32_t TestDispatch(void* context, uint32_t deviceIndex, const DdiCommand* cmd) {
    g_seen += std::to_string(cmd->type);
    if (!context)
        g_seen += "!";
    g_seen += " ";
    switch (cmd->type) {
    case DDI_CMD_CLEAR:
        return reinterpret_cast<const DdiCmdClear*>(cmd)->flags;
    case DDI_CMD_DRAW_BATCH: {
        // The entry hands over a batch as one command, and the back end walks the inner records
        // itself. Their types therefore appear only between the brackets.
        DdiBatchWalk walk(reinterpret_cast<const DdiCmdDrawBatch*>(cmd));
        g_seen += "[";
        while (const DdiCommand* inner = walk.Next())
            g_seen += std::to_string(inner->type) + " ";
        g_seen += "] ";
        return DDI_OK;
    }
    case DDI_CMD_ADAPTER_INFO: {
        // The caps word is written for a refused adapter too, so the record must carry a valid
        // pointer in either case.
        auto* info = reinterpret_cast<const DdiCmdAdapterInfo*>(cmd);
        *info->caps = 0x1234;
        return info->adapter ? DDI_NO_DEVICE : DDI_OK;
    }
    default:
        (void)deviceIndex;
        return DDI_OK;
    }
}

const DdiBackEndOps kTestOps = {TestCreate, TestDestroy, TestDispatch};

class DdiEntry : public ::testing::Test {
protected:
    void SetUp() override { g_seen.clear(); }
    // TestDestroy is called directly instead of sending a destroy record, because a test may end
    // with the latch held by another thread, from which a run on this thread would be fatal. Slots
    // below a live one can be null and are skipped.
    void TearDown() override {
        // Leave no context behind for the leak checker.
        for (uint32_t i = 0; i < backEnd.contexts.Count(); ++i)
            if (backEnd.contexts[i])
                TestDestroy(backEnd.contexts[i]);
    }

    // The calling thread matters: a run latches its id in the back end, and until the latch is
    // freed a run from another thread is fatal.
    uint32_t Run(uint32_t device, const GrDdiStream& s) {
        return DdiEntryRun(&backEnd, device, s.Bytes(), s.Data());
    }
    // The adapter is passed on to TestCreate, so 4 or 5 here makes the create fail.
    static void AddCreate(GrDdiStream* s, uint32_t adapter = 0) {
        DdiCmdCreateContext c{};
        c.adapter   = adapter;
        c.callbacks = &s_callbacks;
        s->Add(DDI_CMD_CREATE_CONTEXT, c);
    }
    static void AddClear(GrDdiStream* s, uint32_t result) {
        DdiCmdClear c{};
        c.flags = result;
        s->Add(DDI_CMD_CLEAR, c);
    }
    // A failed ASSERT leaves this helper only, not the test that called it.
    void Create(uint32_t device) {
        GrDdiStream s;
        AddCreate(&s);
        ASSERT_EQ(Run(device, s), DDI_OK);
    }
    uint32_t Destroy(uint32_t device) {
        GrDdiStream s;
        s.Add<DdiCmdEmpty>(DDI_CMD_DESTROY_CONTEXT);
        return Run(device, s);
    }
    // The caps word lives on this stack frame, which is enough because the stream is run before
    // the function returns.
    uint32_t AdapterInfo(uint32_t adapter) {
        GrDdiStream       s;
        uint32_t          caps = 0;
        DdiCmdAdapterInfo a{};
        a.adapter = adapter;
        a.caps    = &caps;
        s.Add(DDI_CMD_ADAPTER_INFO, a);
        return Run(0, s);
    }

    static DdiCallbacks s_callbacks;
    DdiBackEnd          backEnd{&kTestOps};
};
DdiCallbacks DdiEntry::s_callbacks{};

// A later result replaces an earlier one, whether better or worse: no-device followed by OK
// answers OK. Device-lost and not-ready become OK only when they come last.
TEST_F(DdiEntry, AnswersTheLastRecordsResultWithLostAndNotReadyAsSuccess) {
    struct Case {
        std::vector<uint32_t> results;
        uint32_t              expected;
    };
    const Case cases[] = {
        {{}, DDI_OK},
        {{DDI_DEVICE_LOST}, DDI_OK},
        {{DDI_OK, DDI_NOT_READY}, DDI_OK},
        {{DDI_OK, DDI_OK, DDI_NO_DEVICE}, DDI_NO_DEVICE},
        {{DDI_NO_DEVICE, DDI_OK}, DDI_OK},
        {{DDI_UNAVAILABLE, DDI_STATE_NOT_APPLIED}, DDI_STATE_NOT_APPLIED},
        {{DDI_DEVICE_LOST, DDI_NOT_SUPPORTED}, DDI_NOT_SUPPORTED},
    };
    Create(1);
    for (const Case& c : cases) {
        GrDdiStream s;
        for (uint32_t r : c.results)
            AddClear(&s, r);
        g_seen.clear();
        EXPECT_EQ(Run(1, s), c.expected) << ::testing::PrintToString(c.results);
        // Records after a failure are still carried out.
        std::string all;
        // A clear has type 0, so a case of three results must log "0 0 0 ".
        for (size_t i = 0; i < c.results.size(); ++i)
            all += "0 ";
        EXPECT_EQ(g_seen, all);
    }
}

// A run for device 3 grows the table to four slots even when there is no record to carry out, and
// a null stream is accepted with a length of 0.
TEST_F(DdiEntry, EmptyStreamTouchesOnlyTheLatchAndTheTable) {
    EXPECT_EQ(DdiEntryRun(&backEnd, 3, 0, nullptr), DDI_OK);
    EXPECT_EQ(g_seen, "");
    EXPECT_EQ(backEnd.contexts.Count(), 4u);
    EXPECT_NE(backEnd.threadId, 0u);
}

// The clear behind the batch is reached only by stepping over the batch's total. A step of the
// 16-byte header alone would hand record 25 to the back end as a command of its own.
TEST_F(DdiEntry, BatchAdvancesByItsTotal) {
    Create(1);
    GrDdiStream s;
    s.BeginBatch(0xFF102030);
    s.Add<DdiCmdBatchMaterial>(DDI_CMD_BATCH_MATERIAL);
    s.Add<DdiCmdBatchTextures>(DDI_CMD_BATCH_TEXTURES);
    s.Add<DdiCmdDrawItem>(DDI_CMD_BATCH_DYNASET);
    s.Add<DdiCmdDrawItem>(DDI_CMD_BATCH_GEOSET);
    s.EndBatch();
    AddClear(&s, DDI_NO_DEVICE);
    g_seen.clear();
    EXPECT_EQ(Run(1, s), DDI_NO_DEVICE);
    EXPECT_EQ(g_seen, "21 [25 22 23 24 ] 0 ");

    GrDdiStream empty;  // a batch of its header alone
    empty.BeginBatch();
    empty.EndBatch();
    g_seen.clear();
    EXPECT_EQ(Run(1, empty), DDI_OK);
    EXPECT_EQ(g_seen, "21 [] ");
}

// Only device 2 gets a context, so slot 1 exists in the table but is empty. The back end must not
// hear of these commands at all, hence the empty log.
TEST_F(DdiEntry, CommandsNeedingAContextAnswerNoDeviceWithoutOne) {
    Create(2);
    const uint32_t types[] = {DDI_CMD_CLEAR, DDI_CMD_DESTROY_CONTEXT, DDI_CMD_RESET_DEVICE,
                              DDI_CMD_APPLY_STATE, DDI_CMD_DESTROY_OBJECT, DDI_CMD_USE_TEXTURES,
                              19, 31, 40};
    for (uint32_t type : types) {
        GrDdiStream s;
        s.AddWords({16, type, 0, 0});
        g_seen.clear();
        EXPECT_EQ(Run(1, s), DDI_NO_DEVICE) << type;
        EXPECT_EQ(g_seen, "") << type;
    }
    // A batch carries its total in the fourth word, where the raw record above has 0, a fatal
    // value. It is therefore built with the stream's own calls.
    GrDdiStream batch;
    batch.BeginBatch();
    batch.EndBatch();
    EXPECT_EQ(Run(1, batch), DDI_NO_DEVICE);
    // Commands 26 and 27 need none, and reach the back end without one.
    GrDdiStream s;
    uint32_t    value = 0;
    DdiCmdDisplayMode m{};
    m.width = m.height = m.colorBits = m.refresh = &value;
    s.Add(DDI_CMD_DISPLAY_MODE, m);
    g_seen.clear();
    EXPECT_EQ(Run(1, s), DDI_OK);
    EXPECT_EQ(g_seen, "27! ");
}

// The same stream is run twice without a destroy between, which is how the slot comes to hold a
// live context at the second create.
TEST_F(DdiEntry, CreateCopiesTheCallbacksAndReplacesALiveContext) {
    GrDdiFake fake;
    GrDdiStream s;
    DdiCmdCreateContext c{};
    c.callbacks = &fake.Callbacks();
    s.Add(DDI_CMD_CREATE_CONTEXT, c);
    EXPECT_EQ(Run(1, s), DDI_OK);
    EXPECT_EQ(std::memcmp(&backEnd.callbacks, &fake.Callbacks(), sizeof(DdiCallbacks)), 0);
    // A second create for the same slot tears the first context down first.
    EXPECT_EQ(Run(1, s), DDI_OK);
    EXPECT_EQ(g_seen, "create1 destroy1 create1 ");
    // A failed create leaves the slot empty.
    GrDdiStream bad;
    // Adapter 5 fails after the old context has already been destroyed, so the device ends with
    // neither the old context nor a new one.
    AddCreate(&bad, 5);
    g_seen.clear();
    EXPECT_EQ(Run(1, bad), DDI_NO_PLATFORM);
    EXPECT_EQ(g_seen, "destroy1 create1 ");
    EXPECT_EQ(backEnd.contexts[1], nullptr);
}

// The clear finds the slot already empty and is not dispatched. Its no-device answer replaces the
// destroy's own result.
TEST_F(DdiEntry, DestroyAndTrailingRecordsOfTheSameStream) {
    Create(1);
    GrDdiStream s;
    s.Add<DdiCmdEmpty>(DDI_CMD_DESTROY_CONTEXT);
    AddClear(&s, DDI_OK);
    EXPECT_EQ(Run(1, s), DDI_NO_DEVICE);
    EXPECT_EQ(g_seen, "create1 destroy1 ");
    EXPECT_EQ(backEnd.contexts.Count(), 0u);
}

TEST_F(DdiEntry, LatchIsFreedWhenTheTableEmpties) {
    GrDdiStream create;
    AddCreate(&create);
    // The last destroy frees the latch: another thread may then create.
    Create(1);
    EXPECT_EQ(Destroy(1), DDI_OK);
    EXPECT_EQ(backEnd.threadId, 0u);
    uint32_t result = 99;
    // The join orders the thread's write of result before the read below. The 99 it starts with is
    // no expected answer, so a run that never happened would show.
    std::thread([&] { result = Run(1, create); }).join();
    EXPECT_EQ(result, DDI_OK);
    EXPECT_NE(backEnd.threadId, 0u);
}

// A refused adapter question is logged and answered like an accepted one. Neither has a context,
// hence the "!" in both entries.
TEST_F(DdiEntry, AdapterInfoAloneFreesTheLatch) {
    EXPECT_EQ(AdapterInfo(0), DDI_OK);
    EXPECT_EQ(backEnd.threadId, 0u);
    EXPECT_EQ(backEnd.contexts.Count(), 0u);
    EXPECT_EQ(AdapterInfo(1), DDI_NO_DEVICE);
    EXPECT_EQ(g_seen, "26! 26! ");
    // With a context alive, the latch stays.
    Create(2);
    EXPECT_EQ(AdapterInfo(0), DDI_OK);
    EXPECT_NE(backEnd.threadId, 0u);
    EXPECT_EQ(backEnd.contexts.Count(), 3u);
}

TEST_F(DdiEntry, DestroyingOneOfTwoContextsKeepsTheLatch) {
    // This style starts the child by running the test program again instead of only forking, which
    // suits a statement that starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Create(1);
    Create(2);
    EXPECT_EQ(Destroy(2), DDI_OK);
    // The table shrinks from three slots to two: the emptied slot at the end goes, while slot 0
    // stays because slot 1 above it is in use.
    EXPECT_EQ(backEnd.contexts.Count(), 2u);
    EXPECT_NE(backEnd.threadId, 0u);
    GrDdiStream clear;
    AddClear(&clear, DDI_OK);
    EXPECT_DEATH(std::thread([&] { Run(1, clear); }).join(), "s_threadId == threadId");
}

TEST(DdiEntryDeathTest, MalformedStreamsAreFatal) {
    struct Case {
        const char*           name;
        std::vector<uint32_t> words;
        uint32_t              bytes;  // 0: all the words
        const char*           message;
    };
    // Each row breaks one rule of the stream's layout. A clear of 12 bytes lacks its colour word;
    // one clip plane needs 16 + 16 * 1 = 32 bytes but the record claims 16; two set words need 12
    // + 4 * 2 = 20. The messages are regular expressions, hence the escapes.
    const Case cases[] = {
        {"zero length", {0, DDI_CMD_CLEAR, 0, 0}, 0, "cmd.bytes >= sizeof\\(DdiCommand\\)"},
        {"shorter than a header", {4, DDI_CMD_CLEAR}, 0, "cmd.bytes >= sizeof\\(DdiCommand\\)"},
        {"stream shorter than a header", {16, DDI_CMD_CLEAR, 0, 0}, 4, "remaining >= sizeof"},
        {"past the stream", {20, DDI_CMD_CLEAR, 0, 0}, 0, "cmd.bytes <= remaining"},
        {"short of its fields", {12, DDI_CMD_CLEAR, 0}, 0, "DdiCommandMinBytes"},
        {"not a multiple of 4", {10, DDI_CMD_RESET_DEVICE, 0}, 0, "!\\(cmd.bytes & 3\\)"},
        {"planes past the record", {16, DDI_CMD_CLIP_PLANES, 1, 1}, 0, "16 \\+ 16 \\* cmd.count"},
        {"words past the record", {16, DDI_CMD_USE_TEXTURES, 2, 0}, 0, "12 \\+ 4 \\* cmd.count"},
        {"batch total below its header", {16, DDI_CMD_DRAW_BATCH, 0, 12}, 0, "batch.total >= sizeof"},
        {"batch total past the stream", {16, DDI_CMD_DRAW_BATCH, 0, 32}, 0, "batch.total <= remaining"},
        {"batch header not 16", {20, DDI_CMD_DRAW_BATCH, 0, 20, 0}, 0, "cmd.bytes == sizeof\\(DdiCmdDrawBatch\\)"},
        {"inner record past the batch",
         {16, DDI_CMD_DRAW_BATCH, 0, 32, 24, DDI_CMD_BATCH_MATERIAL, 7, 0},
         0,
         "cmd.bytes <= remaining"},
        {"inner record short of its fields",
         {16, DDI_CMD_DRAW_BATCH, 0, 32, 16, DDI_CMD_BATCH_GEOSET, 7, 0},
         0,
         "DdiCommandMinBytes"},
    };
    // The back end and its context are built inside the statement, so they exist in the child
    // process that is expected to die, and each row starts from a fresh table.
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                g_seen.clear();
                DdiBackEnd  backEnd(&kTestOps);
                DdiCallbacks callbacks{};
                GrDdiStream s;
                DdiCmdCreateContext create{};
                create.callbacks = &callbacks;
                s.Add(DDI_CMD_CREATE_CONTEXT, create);
                DdiEntryRun(&backEnd, 1, s.Bytes(), s.Data());
                std::vector<uint32_t> words = c.words;
                DdiEntryRun(&backEnd, 1, c.bytes ? c.bytes : uint32_t(4 * words.size()),
                            words.data());
            },
            c.message)
            << c.name;
    }
}

// Indexing the fake's textures is enough to make ids 3 and 33 count as alive; 5 is never mentioned
// there and so is dead.
TEST(DdiUseTextures, LeavesOutIdsThatDied) {
    GrDdiFake fake;
    fake.textures[3];
    fake.textures[33];
    GrDdiStream s;
    DdiCmdUseTextures* use = s.Add<DdiCmdUseTextures>(DDI_CMD_USE_TEXTURES);
    use->count             = 2;
    // The length is set by hand, since the set words are added afterwards: 12 bytes of fixed
    // fields and 4 * 2 of words make 20. An id is 32 * word + bit, so bit 1 of the second word is
    // 33.
    use->hdr.bytes         = 20;
    s.AddWords({(1u << 3) | (1u << 5), 1u << 1});  // ids 3, 5 (dead) and 33
    std::vector<uint32_t> used;
    DdiUseTexturesForEach(reinterpret_cast<const DdiCmdUseTextures*>(s.Data()), fake.Callbacks(),
                          [&](uint32_t id) { used.push_back(id); });
    EXPECT_EQ(used, (std::vector<uint32_t>{3, 33}));
}

}  // namespace
