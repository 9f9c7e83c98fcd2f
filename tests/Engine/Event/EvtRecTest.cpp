/*
 * Records sessions of an event context, replays them and checks that the replay dispatches the
 * same events at the same times with the same payloads. RecOnCreate registers the handlers in a
 * new context, and they append to g_recSeen, whose log is compared between the two runs. Time is
 * the fake host's clock: a test advances g_host.now and calls Idle for one pass, or RunToEnd until
 * no context is left. The remaining tests work on the bytes themselves or on special replays: the
 * recorder's size limit, the parser's rules, unusable files, sync points and custom stream sinks
 * and sources.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Event/EvtRec.h"
#include "support/EvtHostFake.h"
#include "support/TempFolder.h"

namespace {

// ---- what the handlers of a context saw ----

struct RecSeen {
    std::vector<std::string> log;      // id@eventTime:payload, one per dispatch
    std::vector<uint32_t>    sources;  // the source of each
    std::vector<std::vector<uint32_t>> mismatches;
    // Counts render dispatches and doubles as the check value, so a replay agrees with its
    // recording only if it starts from 0 again.
    uint32_t frame = 0;
    int32_t  perturbFrame = -1;  // render frame whose check value is made to differ
    // Null until RecOnCreate runs, so the tests call Idle once before relying on it. It is not
    // cleared when the context ends; check EvtContextCount before using it late in a test.
    EvtContext* ctx = nullptr;
};
RecSeen g_recSeen;
std::vector<std::u16string> g_logged;

std::string Hex(const void* data, uint32_t bytes) {
    std::string s;
    char byte[3];
    for (uint32_t i = 0; i < bytes; ++i) {
        std::snprintf(byte, sizeof(byte), "%02x", static_cast<const uint8_t*>(data)[i]);
        s += byte;
    }
    return s;
}

void Log(const EvtMsg& msg, const void* data) {
    g_recSeen.log.push_back(std::to_string(msg.id) + "@" + std::to_string(EvtGetCurrentContext()->eventTime) + ":" +
                         Hex(data, msg.bytes));
    g_recSeen.sources.push_back(msg.source);
}

void RecOnRender(const EvtMsg& msg, const void* data) {
    Log(msg, data);
    auto* values = static_cast<EvtCheckValues*>(msg.extra);
    values->value = ++g_recSeen.frame;
    // Ties the check to the clock: an event time of 1016 gives 254.0, and a replay at another time
    // would differ.
    values->f = float(EvtGetCurrentContext()->eventTime) * 0.25f;
    if (int32_t(g_recSeen.frame) == g_recSeen.perturbFrame)
        values->value += 1000;
}

void RecOnTimer(const EvtMsg& msg, const void* data) {
    Log(msg, data);
    // A chain of six timers: keys 1 to 5 each start the next after 21 ms times the key, and key 6
    // ends it. With the first 30 ms that is nominally 345 ms, inside the 434 ms that
    // RecordScript's 40 passes add to the clock.
    uint32_t key = static_cast<const EvtTimerData*>(data)->key;
    if (key < 6)
        EvtTimerAdd(0.021f * float(key), RecOnTimer, key + 1);
}

// Not written to the log, so a replay with a mismatch can still be compared with the recorded log.
void OnMismatch(const EvtMsg& msg, const void* data) {
    EXPECT_EQ(msg.bytes, 16u);
    std::vector<uint32_t> words(4);
    std::memcpy(words.data(), data, 16);
    g_recSeen.mismatches.push_back(words);
}

// Runs at the start of recordings and replays alike, so both have the same handlers and the same
// first timer; its own call makes the first log entry.
void RecOnCreate(const EvtMsg& msg, const void* data) {
    g_recSeen.ctx = EvtGetCurrentContext();
    Log(msg, data);
    for (EvtId id : {EVENT_TICK, EVENT_POSTED, EVENT_KEY_DOWN, EVENT_KEY_UP, EVENT_CHAR, EVENT_MOUSE_MOVE,
                     EVENT_MOUSE_DOWN, EVENT_MOUSE_UP, EVENT_RESIZED, EVENT_QUIT})
        EvtHandlerRegister(id, Log, 0);
    EvtHandlerRegister(EVENT_RENDER, RecOnRender, 0);
    EvtHandlerRegister(EVENT_CHECK_MISMATCH, OnMismatch, 0);
    EvtTimerAdd(0.03f, RecOnTimer, 1);
}

void CaptureLog(LogSeverity, const char16_t text[]) { g_logged.push_back(text); }

class EvtRecFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_host = EvtHostFake{};
        g_recSeen = RecSeen{};
        g_logged.clear();
        EvtSetHost(&kFakeHost);
        EvtSystemReset();
        EvtOsReset();
        ASSERT_TRUE(LogAddSink(CaptureLog));
    }
    void TearDown() override {
        LogRemoveSink(CaptureLog);
        // A test that stopped at a failed assertion may leave a context running; it is quit and
        // drained so that the next test starts with none.
        if (EvtContextCount()) {
            EvtQuit();
            RunToEnd();
        }
        EXPECT_EQ(EvtContextCount(), 0u);
        EvtSetHost(nullptr);
        EvtSystemReset();
        EvtOsReset();
    }
    static void Idle() { EvtIdleProc(g_host.now, 1); }
    static void RunToEnd() {
        // The cap of 10000 passes, a millisecond each, turns a context that does not end into a
        // failed check instead of a hang.
        for (int i = 0; i < 10000 && EvtContextCount(); ++i) {
            g_host.now += 1;
            Idle();
        }
    }
    static void Input(uint32_t type, int32_t x = 0, int32_t y = 0, uint32_t value = 0) {
        EvtOsTranslate(&g_recSeen.ctx->queue, OsMsg{type, x, y, value, 0, nullptr});
    }

    // A recording of scripted input, work posted from another thread and
    // timers over 40 passes of varying length; returns what was dispatched.
    std::vector<std::string> RecordScript(const std::u16string& path) {
        EvtCreate(RecOnCreate, 3, "abc", path.c_str());
        Idle();
        EXPECT_NE(g_recSeen.ctx, nullptr);
        // The pointer is captured by value, so the thread does not read g_recSeen while handlers
        // change it. The sleeps interleave its posts with the passes differently from run to run,
        // which is why a replay is compared with this run's log and not with fixed text.
        std::thread poster([ctx = g_recSeen.ctx] {
            for (uint32_t i = 0; i < 30; ++i) {
                EXPECT_EQ(EvtPost(ctx, 9, 100 + i, &i, sizeof(i)), 1u);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        for (uint32_t pass = 0; pass < 40; ++pass) {
            g_host.now += 5 + pass % 13;
            switch (pass % 6) {
                case 0: Input(OS_MSG_SIZE, 200 + int32_t(pass), 100); break;
                case 1: Input(OS_MSG_MOUSE_MOVE, int32_t(pass), int32_t(2 * pass)); break;
                case 2: Input(OS_MSG_KEY_DOWN, 0, 0, 30 + pass % 20); break;
                case 3: Input(OS_MSG_CHAR, 0, 0, 'a' + pass % 26); break;
                // Releases the key pressed two passes before: pass 4 gives 30 + 2 = 32, as pass 2
                // did. The press of pass 38 has no release pass among the 40.
                case 4: Input(OS_MSG_KEY_UP, 0, 0, 30 + (pass - 2) % 20); break;
                default: break;
            }
            Idle();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Joined before the quit, so that the thread is done with the context while it still
        // exists; one more pass then takes the last posts.
        poster.join();
        g_host.now += 16;
        Idle();
        EvtQuit();
        RunToEnd();
        EXPECT_EQ(EvtContextCount(), 0u);
        // Copied out before the reset, which gives a later playback an empty log, a null ctx and
        // frame numbers from 1 again.
        std::vector<std::string> log = g_recSeen.log;
        g_recSeen = RecSeen{};
        EvtOsReset();
        return log;
    }

    bool Logged(const std::u16string& text) const {
        for (const std::u16string& line : g_logged)
            if (line.find(text) != std::u16string::npos)
                return true;
        return false;
    }
};

// Bytes of recorded events for the parser tables.
struct Bytes : std::vector<uint8_t> {
    Bytes& U8(uint8_t v) { push_back(v); return *this; }
    // Words are copied in the machine's own byte order, which matches the recording's
    // low-byte-first format on a little-endian machine.
    Bytes& U16(uint16_t v) { return Raw(&v, 2); }
    Bytes& U32(uint32_t v) { return Raw(&v, 4); }
    Bytes& Zeros(size_t n) { insert(end(), n, 0); return *this; }
    Bytes& Raw(const void* p, size_t n) {
        insert(end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        return *this;
    }
};

}  // namespace

TEST_F(EvtRecFixture, PlaybackDispatchesWhatTheRecordingDispatched) {
    TempFolder dir;
    std::u16string path = dir.PathW("session.rec");
    std::vector<std::string> recorded = RecordScript(path);
    std::string file = ReadFileText(dir / "session.rec");
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(file.substr(0, 4), "rtve");
    uint32_t build;
    std::memcpy(&build, file.data() + 4, 4);
    EXPECT_EQ(build, 38127u);
    // Every kind of event took part.
    for (const char* id : {"4@", "1@", "2@", "36@", "41@", "26@", "27@", "3@", "32@", "39@", "6@"}) {
        bool found = false;
        // rfind with position 0 is a prefix test, so 1@ does not match a line of event 41.
        for (const std::string& line : recorded)
            found |= line.rfind(id, 0) == 0;
        EXPECT_TRUE(found) << id;
    }

    EvtCreatePlayback(RecOnCreate, path.c_str());
    RunToEnd();
    EXPECT_EQ(g_recSeen.log, recorded);
    EXPECT_GT(recorded.size(), 150u);
    EXPECT_TRUE(g_recSeen.mismatches.empty());
    // Replayed events come from the stream and were live when recorded; the
    // quit at the end of the recording is the playback's own.
    ASSERT_EQ(g_recSeen.sources.size(), recorded.size());
    EXPECT_EQ(g_recSeen.sources.front(), EVT_SOURCE_STREAM | EVT_SOURCE_LIVE);
    EXPECT_EQ(g_recSeen.sources.back(), 0u);
    for (size_t i = 0; i < g_recSeen.log.size(); ++i) {
        if (g_recSeen.log[i].rfind("36@", 0) == 0) {
            EXPECT_EQ(g_recSeen.sources[i], EVT_SOURCE_STREAM | EVT_SOURCE_LIVE) << g_recSeen.log[i];
        }
    }
}

TEST_F(EvtRecFixture, ACheckValueMismatchDispatchesEvent7) {
    TempFolder dir;
    std::u16string path = dir.PathW("session.rec");
    std::vector<std::string> recorded = RecordScript(path);

    // Set after RecordScript, which resets g_recSeen before it returns.
    g_recSeen.perturbFrame = 4;
    EvtCreatePlayback(RecOnCreate, path.c_str());
    RunToEnd();
    EXPECT_EQ(g_recSeen.log, recorded);
    ASSERT_EQ(g_recSeen.mismatches.size(), 1u);
    const std::vector<uint32_t>& m = g_recSeen.mismatches[0];
    // The words are the recorded value and float, then the replayed value and float: 4, f, 1004,
    // f. The replay went on after the mismatch, as the full log above shows.
    EXPECT_EQ(m[0], 4u);
    EXPECT_EQ(m[2], 1004u);
    EXPECT_EQ(m[1], m[3]);  // the float agreed
}

TEST_F(EvtRecFixture, ARecordingBeyondTheLimitIsAbandoned) {
    TempFolder dir;
    std::u16string path = dir.PathW("big.rec");
    EvtCreate(RecOnCreate, 0, nullptr, path.c_str());
    Idle();
    ASSERT_NE(g_recSeen.ctx, nullptr);
    // A post records as 1 id byte, 2 size bytes, the 12-byte post header and 60000 bytes of data,
    // 60015 together. 87 of them take 5221305 of the 5242880 bytes, and the next does not fit.
    std::vector<uint8_t> work(60000, 7);
    uint32_t passes = 0;
    // An emptied file name marks the recording as given up; the 200 ends the loop if that does not
    // happen.
    while (g_recSeen.ctx->recordFilename[0] && passes < 200) {
        EXPECT_LE(g_recSeen.ctx->fileRecorder.used, EVT_RECORD_LIMIT_BYTES);
        EvtPost(g_recSeen.ctx, 1, 5, work.data(), uint32_t(work.size()));
        g_host.now += 16;
        Idle();
        ++passes;
    }
    // 88 posts of 60015 recorded bytes pass 5242880; the 88th is refused.
    EXPECT_EQ(passes, 88u);
    EXPECT_EQ(g_recSeen.ctx->fileRecorder.used, 0u);
    EXPECT_EQ(g_recSeen.ctx->fileRecorder.blocks.Head(), nullptr);
    EvtQuit();
    RunToEnd();
    EXPECT_EQ(ReadFileText(dir / "big.rec"), "");
}

TEST(EvtRecTest, ARecordingOfExactlyTheLimitIsWritten) {
    TempFolder dir;
    EvtRec rec;
    EvtRecInit(&rec, EVT_RECORD_LIMIT_BYTES);
    std::vector<uint8_t> payload(60000);
    uint32_t events = 0;
    while (rec.used < EVT_RECORD_LIMIT_BYTES) {
        uint32_t left = EVT_RECORD_LIMIT_BYTES - rec.used;
        // An event takes 3 bytes besides its payload. After 87 events of 60003 bytes 22619 are
        // left, so the last payload is 22616 and the total meets the limit exactly; its hdr.bytes
        // is 12 less again.
        uint32_t bytes = left >= 3 + 60000 ? 60000 : left - 3;
        EvtPostedHdr hdr{1, 2, bytes - 12};
        std::memcpy(payload.data(), &hdr, sizeof(hdr));
        ASSERT_EQ(EvtRecAppend(&rec, EVENT_POSTED, bytes, payload.data(), true), 1u);
        ++events;
    }
    EXPECT_EQ(rec.used, EVT_RECORD_LIMIT_BYTES);
    // At the limit even a one-byte event is refused, and used stays as it was.
    EXPECT_EQ(EvtRecAppend(&rec, EVENT_QUIT, 0, nullptr, false), 0u);
    EXPECT_EQ(rec.used, EVT_RECORD_LIMIT_BYTES);
    ASSERT_TRUE(EvtRecWriteFile(&rec, dir.PathW("limit.rec").c_str()));
    std::string file = ReadFileText(dir / "limit.rec");
    ASSERT_EQ(file.size(), 8u + EVT_RECORD_LIMIT_BYTES);

    // The whole file parses back into the same events.
    const auto* at = reinterpret_cast<const uint8_t*>(file.data()) + 8;
    const auto* end = reinterpret_cast<const uint8_t*>(file.data()) + file.size();
    uint32_t parsed = 0;
    EvtRecEvent event;
    uint32_t used;
    while (EvtRecParseEvent(at, end, &event, &used) == EVT_REC_PARSE_EVENT) {
        EXPECT_EQ(event.id, uint32_t(EVENT_POSTED));
        EXPECT_TRUE(event.source);
        at += used;
        ++parsed;
    }
    // The loop also stops at invalid or incomplete bytes; reaching end shows that it ran out of
    // input instead.
    EXPECT_EQ(at, end);
    EXPECT_EQ(parsed, events);
    EvtRecDiscard(&rec);
}

TEST(EvtRecDeathTest, AppendWritesTheHeaderByteTheSizeOfVariableIdsAndThePayload) {
    EvtRec rec;
    EvtRecInit(&rec, EVT_REC_NO_LIMIT);
    uint32_t ms = 0x11223344;
    EvtRecAppend(&rec, EVENT_TICK, 4, &ms, true);
    EvtRecAppend(&rec, EVENT_QUIT, 0, nullptr, false);
    uint8_t ime[3] = {9, 8, 7};
    EvtRecAppend(&rec, EVENT_IME_COMPOSITION, 3, ime, false);
    struct Sink {
        // First member, so that the sink pointer given to the callbacks can be cast back to Sink.
        EvtStreamSink base;
        std::string bytes;
    } sink{};
    static const EvtStreamSinkOps ops = {
        [](EvtStreamSink*) {}, [](EvtStreamSink*, EvtContext*) {},
        [](EvtStreamSink* s, uint32_t bytes, const void* data) {
            reinterpret_cast<Sink*>(s)->bytes.append(static_cast<const char*>(data), bytes);
        }};
    sink.base.ops = &ops;
    EvtRecFlush(&rec, &sink.base);
    // After the stream header, an event starts with its id, plus 0x80 if it was live: 0x81 is
    // tick, 1, with that bit. Tick and quit have a fixed size and go without one, while 24 (0x18)
    // is followed by its 16-bit size, 0300.
    EXPECT_EQ(Hex(sink.bytes.data(), uint32_t(sink.bytes.size())),
              "72747665ef940000"      // "rtve", 38127
              "8144332211"            // tick, live
              "06"                    // quit
              "18030009" "0807");     // 24, 3 bytes
    // Later flushes send only what is new.
    EvtRecAppend(&rec, EVENT_QUIT, 0, nullptr, true);
    EvtRecFlush(&rec, &sink.base);
    // Header, tick, quit and composition from the first flush, then one byte from the second: the
    // header is sent once.
    EXPECT_EQ(sink.bytes.size(), 8u + 5 + 1 + 6 + 1);
    EXPECT_EQ(uint8_t(sink.bytes.back()), 0x86);
    EXPECT_EQ(rec.used, 0u);
    EvtRecDiscard(&rec);
    EXPECT_DEATH(EvtRecAppend(&rec, EVENT_TICK, 3, &ms, false), "s_sizeof");
    EXPECT_DEATH(EvtRecAppend(&rec, 48, 0, nullptr, false), "id < arrsize");
}

TEST(EvtRecTest, ParserRules) {
    g_logged.clear();
    ASSERT_TRUE(LogAddSink(CaptureLog));
    // consumed counts the bytes of whole valid events before the parser stops. A cut-off event
    // adds nothing and logs nothing, so a caller can offer it again with more bytes; an invalid
    // one logs a line. In the wrapping row, 12 + 0xFFFFFFFC overflows 32 bits to 8, so a plain sum
    // would look small enough for the size of 16. The valid-then-invalid row keeps the 5 bytes of
    // its first event and stops at id 0x50, beyond the last id, 47.
    const struct {
        const char* name;
        Bytes       bytes;
        uint32_t    consumed;
        bool        invalid;
    } cases[] = {
        {"empty", Bytes(), 0, false},
        {"tick", Bytes().U8(0x81).U32(16), 5, false},
        {"id 48", Bytes().U8(48), 0, true},
        {"id 127 with the source bit", Bytes().U8(0xFF), 0, true},
        {"tick cut short", Bytes().U8(1).U16(0), 0, false},
        {"size cut short", Bytes().U8(36).U8(12), 0, false},
        {"payload cut short", Bytes().U8(36).U16(13).Zeros(12), 0, false},
        {"posted, 11 bytes", Bytes().U8(36).U16(11).Zeros(11), 0, true},
        {"posted, n beyond the size", Bytes().U8(36).U16(16).U32(1).U32(0).U32(5).Zeros(4), 0, true},
        {"posted, n short of the size", Bytes().U8(36).U16(16).U32(1).U32(0).U32(3).Zeros(4), 0, true},
        {"posted, n wrapping", Bytes().U8(36).U16(16).U32(1).U32(0).U32(0xFFFFFFFC).Zeros(4), 0, true},
        {"posted", Bytes().U8(0xA4).U16(16).U32(1).U32(0).U32(4).Zeros(4), 19, false},
        {"start, 15 bytes", Bytes().U8(4).U16(15).U32(1).Zeros(11), 0, true},
        {"start, no file time", Bytes().U8(4).U16(16).Zeros(16), 0, true},
        {"start", Bytes().U8(4).U16(16).U32(1).Zeros(12), 19, false},
        {"own start", Bytes().U8(4).U16(24).U32(0).U32(1).Zeros(16), 27, false},
        {"valid then invalid", Bytes().U8(2).U32(1).U8(0x50).U8(1).U32(1), 5, true},
        {"sync and check values", Bytes().U8(46).U32(3).U8(47).U32(1).U32(0), 14, false},
    };
    for (const auto& c : cases) {
        g_logged.clear();
        EvtQueue queue;
        EvtQueueInit(&queue, 0);
        // Goes in as the bytes offered and comes out as the bytes consumed. The call returns 1 for
        // invalid input too, so the table checks the count and the log.
        uint32_t bytes = uint32_t(c.bytes.size());
        EXPECT_EQ(EvtRecPushEvents(&queue, c.bytes.data(), &bytes), 1u) << c.name;
        EXPECT_EQ(bytes, c.consumed) << c.name;
        EXPECT_EQ(g_logged.size(), c.invalid ? 1u : 0u) << c.name;
        if (c.invalid && !g_logged.empty()) {
            EXPECT_NE(g_logged[0].find(u"Event log file invalid"), std::u16string::npos) << c.name;
        }
        EvtQueueDestroy(&queue);
    }
    LogRemoveSink(CaptureLog);

    uint32_t build;
    EXPECT_EQ(EvtRecParseHeader(reinterpret_cast<const uint8_t*>("rtve\xef\x94\0\0"), 8, &build), EVT_REC_HEADER_OK);
    EXPECT_EQ(EvtRecParseHeader(reinterpret_cast<const uint8_t*>("rtve\xef\x94\0"), 7, &build),
              EVT_REC_HEADER_INVALID);
    EXPECT_EQ(EvtRecParseHeader(reinterpret_cast<const uint8_t*>("rtvf\xef\x94\0\0"), 8, &build),
              EVT_REC_HEADER_INVALID);
    EXPECT_EQ(EvtRecParseHeader(reinterpret_cast<const uint8_t*>("rtve\xee\x94\0\0"), 8, &build),
              EVT_REC_HEADER_OTHER_BUILD);
    EXPECT_EQ(build, 38126u);
}

TEST_F(EvtRecFixture, AFileThatCannotBeReplayedIsLoggedAndThePlaybackQuits) {
    TempFolder dir;
    const struct {
        const char* name;
        std::string contents;  // "" : no file
        const char16_t* logged;
    } cases[] = {
        {"missing", "", u"Failed to open playback file '"},
        {"short", "rtve", u"Invalid playback file '"},
        {"foreign", std::string("RIFF\xef\x94\0\0\x81\0\0\0\0", 13), u"Invalid playback file '"},
        {"other build", std::string("rtve\x01\0\0\0", 8), u"Incorrect build id for playback file '"},
    };
    for (const auto& c : cases) {
        g_logged.clear();
        g_recSeen = RecSeen{};
        std::string path = dir / c.name;
        if (!c.contents.empty())
            WriteFileText(path, c.contents);
        EvtCreatePlayback(RecOnCreate, dir.PathW(c.name).c_str());
        RunToEnd();
        EXPECT_EQ(EvtContextCount(), 0u) << c.name;
        EXPECT_TRUE(g_recSeen.log.empty()) << c.name;  // never started
        EXPECT_TRUE(Logged(c.logged)) << c.name;
    }
    g_logged.clear();
    WriteFileText(dir / "other build", std::string("rtve\x01\0\0\0", 8));
    EvtCreatePlayback(RecOnCreate, dir.PathW("other build").c_str());
    RunToEnd();
    EXPECT_TRUE(Logged(u"found 1, expected 38127"));
}

TEST_F(EvtRecFixture, AReplayWaitsAtASyncPointUntilTheLoadCompletes) {
    TempFolder dir;
    std::u16string path = dir.PathW("sync.rec");
    EvtCreate(RecOnCreate, 0, nullptr, path.c_str());
    Idle();
    for (uint32_t pass = 0; pass < 6; ++pass) {
        // The sync point goes into the recording between passes, so the replay must stop there
        // until EvtSyncPoint is called again with id 5.
        if (pass == 2)
            EvtSyncPoint(g_recSeen.ctx, 5);
        g_host.now += 10;
        Idle();
    }
    EvtQuit();
    RunToEnd();
    std::vector<std::string> recorded = g_recSeen.log;
    g_recSeen = RecSeen{};

    EvtCreatePlayback(RecOnCreate, path.c_str());
    for (int i = 0; i < 50; ++i) {
        g_host.now += 1;
        Idle();
    }
    ASSERT_EQ(EvtContextCount(), 1u);
    size_t held = g_recSeen.log.size();
    EXPECT_GT(held, 3u);
    EXPECT_LT(held, recorded.size());
    EXPECT_EQ(g_recSeen.ctx->awaitedSync, 5u);
    // Live work without a source has no place in a replay: taken and dropped.
    EXPECT_EQ(EvtPost(g_recSeen.ctx, 0, 77, nullptr, 0), 1u);
    EvtSyncPoint(g_recSeen.ctx, 4);  // another load: still waiting
    Idle();
    EXPECT_EQ(g_recSeen.log.size(), held);
    // The id has to match the awaited 5. The finished log equals the recording, so the dropped
    // post 77 left no trace in it.
    EvtSyncPoint(g_recSeen.ctx, 5);
    RunToEnd();
    EXPECT_EQ(g_recSeen.log, recorded);
}

TEST_F(EvtRecFixture, EventsBeforeTheStartAreNotReplayed) {
    TempFolder dir;
    Bytes tick = Bytes().U8(0x81).U32(16);
    // File time in two words, then the start time 1000 and a zero word. Event times count from
    // that 1000, so the 16 ms tick after it gives 1016.
    Bytes start = Bytes().U8(0x84).U16(16).U32(0x5E0B3C00).U32(0x01D9A1B2).U32(1000).U32(0);
    Bytes posted = Bytes().U8(0xA4).U16(13).U32(7).U32(9).U32(1).U8(0x42);
    Bytes render = Bytes().U8(0x82).U32(16);
    Bytes values = Bytes().U8(0xAF).U32(1).U32(0x437E0000);  // frame 1, 1016 x 0.25
    Bytes file = Bytes().Raw("rtve", 4).U32(38127);
    // A tick and a post are placed ahead of the start and again after it; the expected log has
    // them once, after the start, and the early tick moved no clock.
    for (const Bytes* part : {&tick, &posted, &start, &tick, &posted, &render, &values})
        file.Raw(part->data(), part->size());
    WriteFileText(dir / "late.rec", std::string(file.begin(), file.end()));

    EvtCreatePlayback(RecOnCreate, dir.PathW("late.rec").c_str());
    RunToEnd();
    EXPECT_EQ(g_recSeen.log, (std::vector<std::string>{
                              "4@1000:003c0b5eb2a1d901e803000000000000",
                              "1@1016:10000000",
                              "36@1016:070000000900000001000000" "42",
                              "2@1016:10000000",
                              "6@1016:",
                          }));
    EXPECT_TRUE(g_recSeen.mismatches.empty());
}

namespace {

// A stream sink that keeps what it is given.
struct KeptStream {
    EvtStreamSink base;
    std::string   bytes;
    bool          attached = false;
    bool*         destroyed = nullptr;
};
const EvtStreamSinkOps s_keptOps = {
    [](EvtStreamSink* s) { *reinterpret_cast<KeptStream*>(s)->destroyed = true; },
    [](EvtStreamSink* s, EvtContext*) { reinterpret_cast<KeptStream*>(s)->attached = true; },
    [](EvtStreamSink* s, uint32_t bytes, const void* data) {
        reinterpret_cast<KeptStream*>(s)->bytes.append(static_cast<const char*>(data), bytes);
    },
};

// A playback source that hands over a whole recording at once and, unlike
// the file source, leaves the replay paced by real time.
struct PacedSource {
    EvtPlaybackSource base;
    std::string       events;  // without the stream header
    EvtContext*       context = nullptr;
};
const EvtPlaybackSourceOps s_pacedOps = {
    [](EvtPlaybackSource*) {},
    [](EvtPlaybackSource* s, EvtContext* context) { reinterpret_cast<PacedSource*>(s)->context = context; },
    [](EvtPlaybackSource* s, uint32_t) -> uint32_t {
        auto* source = reinterpret_cast<PacedSource*>(s);
        // bytes goes in as the amount offered and comes out as the amount taken; the rest is kept
        // for the next call. The result is 0 when nothing was taken, as happens once events is
        // empty.
        uint32_t bytes = uint32_t(source->events.size());
        EvtStreamInput(source->context, source->events.data(), &bytes);
        source->events.erase(0, bytes);
        return bytes != 0;
    },
};

}  // namespace

TEST_F(EvtRecFixture, AStreamSinkGetsTheBytesOfTheRecordingFile) {
    TempFolder dir;
    bool destroyed = false;
    KeptStream sink{{&s_keptOps}, "", false, &destroyed};
    EvtCreateContext(EVT_CONTEXT_INTERACTIVE, RecOnCreate, 0, nullptr, dir.PathW("file.rec").c_str(), nullptr,
                     &sink.base);
    EXPECT_TRUE(sink.attached);
    for (int pass = 0; pass < 10; ++pass) {
        g_host.now += 7;
        Idle();
        if (pass == 3)
            EvtPost(g_recSeen.ctx, 1, 2, "xyz", 3);
    }
    EvtQuit();
    RunToEnd();
    EXPECT_TRUE(destroyed);
    std::string file = ReadFileText(dir / "file.rec");
    EXPECT_GT(file.size(), 100u);
    EXPECT_EQ(sink.bytes, file);
}

TEST_F(EvtRecFixture, APacedReplayWaitsForRealTime) {
    TempFolder dir;
    std::u16string path = dir.PathW("paced.rec");
    std::vector<std::string> recorded = RecordScript(path);
    // The 8-byte header is cut off, since EvtStreamInput is given events alone here.
    PacedSource source{{&s_pacedOps}, ReadFileText(dir / "paced.rec").substr(8), nullptr};

    // Quitting at the end of the events is a flag here, and it is what lets the loop below finish.
    EvtCreateContext(EVT_CONTEXT_INTERACTIVE | EVT_CONTEXT_PLAYBACK | EVT_CONTEXT_QUIT_ON_END, RecOnCreate, 0, nullptr,
                     nullptr, &source.base, nullptr);
    uint32_t created = g_host.now;
    bool waited = false;
    // Stepping the clock a millisecond a pass, no tick runs ahead of it.
    for (int i = 0; i < 10000 && EvtContextCount(); ++i) {
        g_host.now += 1;
        Idle();
        // Before the start ctx is null, and after the end it no longer refers to a live context.
        if (!g_recSeen.ctx || !EvtContextCount())
            continue;
        // Both sides are elapsed times: how far the replay's event clock has moved against how far
        // the host's clock has. waited then shows that the replay was held back at some pass, and
        // did not stay behind by chance.
        uint32_t played = g_recSeen.ctx->eventTime - g_recSeen.ctx->startTime;
        ASSERT_LE(played, g_host.now - created) << i;
        waited |= (g_recSeen.ctx->flags & EVT_CONTEXT_WAIT_REALTIME) != 0;
    }
    EXPECT_TRUE(waited);
    EXPECT_EQ(g_recSeen.log, recorded);
}
