/*
 * Tests the log, which formats a message once per call and passes it to files, queues and sink
 * functions. Files get a severity prefix and narrow text, while queues and sinks get the severity
 * and UTF-16 text. Queues read at their own pace from a shared store of kept messages, which
 * exists while there is a queue and is capped in size. The open files, sinks and kept messages are
 * global, so each test closes or removes what it added before it ends. Repeat suppression is
 * tested with a clock that the test advances by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "support/TempFolder.h"

namespace {

// Holds a copy of the text, so a result stays usable after the log has dropped the message.
struct Msg {
    int32_t severity;
    std::u16string text;
};

// Reads a queue to its end.
std::vector<Msg> Drain(LogQueue* q) {
    std::vector<Msg> out;
    int32_t severity;
    // At the end the call returns null and reports LOG_QUEUE_END as the severity.
    while (const char16_t* text = LogQueueNext(q, &severity))
        out.push_back({severity, text});
    EXPECT_EQ(severity, LOG_QUEUE_END);
    return out;
}

std::vector<Msg> Kept() {
    std::vector<Msg> out;
    // The callback captures nothing, so the vector is passed through param.
    LogEnumKept([](int32_t severity, const char16_t text[], void* param) {
        static_cast<std::vector<Msg>*>(param)->push_back({severity, text});
    }, &out);
    return out;
}

}  // namespace

TEST(Log, FileLines) {
    TempFolder dir;
    uint32_t a = LogFileOpen(dir.PathW("a.log").c_str());
    uint32_t b = LogFileOpen(dir.PathW("b.log").c_str());
    ASSERT_NE(a, 0u);
    ASSERT_EQ(b, a + 1);
    LogMsg(LOG_ERROR, "code %d in %s", 7, "Kv.dat");
    // In a wide format %s takes wide text and %S narrow text.
    LogMsgW(LOG_PERF, u"%s %S 100%%", u"wide", "narrow");
    const std::string both = "Error: code 7 in Kv.dat\nPerf: wide narrow 100%\n";
    // The file is still open here, so a line must have reached it by the time the log call
    // returns.
    EXPECT_EQ(ReadFileText(dir / "a.log"), both);
    // Closing the first file moves the last one into its place.
    LogFileClose(a);
    LogMsg(LOG_DEBUG, "%s", "only b");
    // The handle follows the position, so the same value now names b.log and this call closes it.
    // That is why the next message appears in neither file.
    LogFileClose(a);
    LogMsg(LOG_FATAL, "after");
    EXPECT_EQ(ReadFileText(dir / "a.log"), both);
    EXPECT_EQ(ReadFileText(dir / "b.log"), both + "Debug: only b\n");

    // A missing folder is not created; the open fails with 0.
    EXPECT_EQ(LogFileOpen(dir.PathW("missing/x.log").c_str()), 0u);
    // A path too long to convert whole is refused, not cut into another name.
    std::u16string longPath = dir.PathW() + u"/" + std::u16string(5000, u'n');
    EXPECT_EQ(LogFileOpen(longPath.c_str()), 0u);
}

TEST(Log, LongMessagesAreCutInEverySink) {
    TempFolder dir;
    uint32_t f = LogFileOpen(dir.PathW("cut.log").c_str());
    LogQueue* q = LogQueueCreate(0);
    std::string narrow(2000, 'a');
    std::u16string wide(2000, u'w');
    LogMsg(LOG_ERROR, "%s", narrow.c_str());
    LogMsgW(LOG_ERROR, u"%s", wide.c_str());
    std::vector<Msg> got = Drain(q);
    ASSERT_EQ(got.size(), 2u);
    // 2000 characters are cut to 1023, and the narrow text arrives widened.
    EXPECT_EQ(got[0].text, std::u16string(1023, u'a'));
    EXPECT_EQ(got[1].text, std::u16string(1023, u'w'));
    LogQueueDestroy(q);
    LogFileClose(f);
    EXPECT_EQ(ReadFileText(dir / "cut.log"),
              "Error: " + std::string(1023, 'a') + "\nError: " + std::string(1023, 'w') + "\n");
}

TEST(Log, QueuesKeepWhatTheyHaveNotRead) {
    LogMsg(LOG_DEBUG, "nobody listens");
    LogQueue* keeper = LogQueueCreate(0);
    EXPECT_TRUE(Kept().empty());  // nothing was kept before a queue existed
    LogMsg(LOG_DEBUG, "one");
    LogMsg(LOG_ERROR, "two");

    // Starts with the next message logged, so it sees just "three", while the other queue goes
    // back to the oldest one kept.
    LogQueue* late = LogQueueCreate(0);
    LogQueue* oldest = LogQueueCreate(LOG_QUEUE_FROM_OLDEST);
    LogMsg(LOG_PERF, "three");
    std::vector<Msg> fromOldest = Drain(oldest);
    ASSERT_EQ(fromOldest.size(), 3u);
    EXPECT_EQ(fromOldest[0].text, u"one");
    EXPECT_EQ(fromOldest[1].severity, LOG_ERROR);
    EXPECT_EQ(fromOldest[2].text, u"three");
    std::vector<Msg> fromLate = Drain(late);
    ASSERT_EQ(fromLate.size(), 1u);
    EXPECT_EQ(fromLate[0].text, u"three");

    // Reading one message at a time: each call hands the next one.
    LogMsg(LOG_DEBUG, "four");
    LogMsg(LOG_DEBUG, "five");
    int32_t severity;
    EXPECT_EQ(std::u16string(LogQueueNext(late, &severity)), u"four");
    EXPECT_EQ(std::u16string(LogQueueNext(late, &severity)), u"five");
    EXPECT_EQ(LogQueueNext(late, &severity), nullptr);
    EXPECT_EQ(LogQueueNext(late, &severity), nullptr);
    // A queue that has reached its end picks up again when a new message arrives.
    LogMsg(LOG_DEBUG, "six");
    EXPECT_EQ(std::u16string(LogQueueNext(late, &severity)), u"six");

    LogQueueDestroy(late);
    LogQueueDestroy(oldest);
    std::vector<Msg> kept = Kept();
    // The keeper has read nothing, so all six messages since its creation stay, whatever the other
    // queues have read or however they ended.
    ASSERT_EQ(kept.size(), 6u);
    EXPECT_EQ(kept[0].text, u"one");
    EXPECT_EQ(kept[5].text, u"six");
    LogQueueDestroy(keeper);
    EXPECT_TRUE(Kept().empty());
    LogMsg(LOG_DEBUG, "gone");
    EXPECT_TRUE(Kept().empty());
}

TEST(Log, KeptTextIsCapped) {
    LogQueue* keeper = LogQueueCreate(0);
    LogQueue* reader = LogQueueCreate(0);
    LogMsg(LOG_ERROR, "first");
    int32_t severity;
    // The raw pointer is held on purpose through the flood of messages below.
    const char16_t* held = LogQueueNext(reader, &severity);
    ASSERT_NE(held, nullptr);
    std::string line(1000, 'x');
    // Each text has 5 + 1000 = 1005 characters, under the length limit, so it is kept whole and
    // takes 2010 bytes.
    for (int i = 0; i < 1000; ++i)
        LogMsg(LOG_DEBUG, "%04d %s", i, line.c_str());
    std::vector<Msg> kept = Kept();
    size_t bytes = 0;
    for (const Msg& m : kept)
        bytes += m.text.size() * 2;
    EXPECT_LE(bytes, LOG_KEPT_BYTES_MAX);
    // Trimming must not throw away much more than needed: over three quarters of the cap stays in
    // use.
    EXPECT_GT(bytes, LOG_KEPT_BYTES_MAX * 3 / 4);
    // The newest survive; the message a queue is reading stays valid.
    EXPECT_EQ(kept.back().text.substr(0, 4), u"0999");
    EXPECT_EQ(std::u16string(held), u"first");
    EXPECT_EQ(kept.front().text, u"first");
    LogQueueDestroy(reader);
    LogQueueDestroy(keeper);
}

TEST(Log, OnceWithinTenSeconds) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    // The context has to be current before the clock is switched to it and started.
    PropContextSet(context);
    TimeUseContextClock();
    TimeContextStart(TIME_EPOCH_2001, 1000);
    LogQueue* q = LogQueueCreate(0);

    // The file is fixed, so line and text alone decide whether a message counts as a repeat.
    auto logAt = [](int line, const char* text) { LogMsgOnceA(LOG_ERROR, __FILE__, line, "%s", text); };
    logAt(1, "disk full");
    logAt(1, "disk full");      // dropped
    logAt(1, "disk gone");      // other text: logged
    logAt(2, "disk full");      // other line: logged
    TimeContextAdvance(9999);
    logAt(1, "disk full");      // still within 10 s of the first
    // The total is now 10000 ms since the first message. The repeat dropped at 9999 ms must not
    // have restarted the wait.
    TimeContextAdvance(1);
    logAt(1, "disk full");      // 10 s on: logged again
    LogMsgOnce(LOG_DEBUG, __FILE__, 3, u"%s", u"100%s");  // the text is not formatted again
    LogMsgOnce(LOG_DEBUG, __FILE__, 3, u"%s", u"100%s");

    std::vector<Msg> got = Drain(q);
    std::vector<std::u16string> texts;
    for (const Msg& m : got)
        texts.push_back(m.text);
    // Five of the eight calls get through.
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"disk full", u"disk gone", u"disk full",
                                                   u"disk full", u"100%s"}));
    LogQueueDestroy(q);
    // Goes back to the system clock before the context that drives the other one is destroyed.
    TimeUseSystemClock();
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

TEST(Log, SinksAndThreads) {
    // Sinks are plain functions without captures, so the counter is static; it is atomic because
    // four threads log at once.
    static std::atomic<int> s_calls{0};
    LogSink counter = [](LogSeverity, const char16_t[]) { ++s_calls; };
    LogSink other = [](LogSeverity, const char16_t[]) {};
    ASSERT_TRUE(LogAddSink(counter));
    ASSERT_TRUE(LogAddSink(other));
    ASSERT_TRUE(LogAddSink(other));
    ASSERT_TRUE(LogAddSink(other));
    EXPECT_FALSE(LogAddSink(other));  // four slots
    LogRemoveSink(other);

    LogQueue* q = LogQueueCreate(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
                LogMsg(LOG_DEBUG, "%d:%d", t, i);
        });
    size_t read = 0;
    int32_t severity;
    // Null just means that the writers have not caught up yet, so the loop polls until all 4 x 500
    // messages are read.
    while (read < 2000)
        if (LogQueueNext(q, &severity))
            ++read;
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(LogQueueNext(q, &severity), nullptr);
    // Checked after the join, when no sink call can still be running.
    EXPECT_EQ(s_calls.load(), 2000);
    LogRemoveSink(counter);
    LogQueueDestroy(q);
}

// A message is made only when some sink takes it: a sink alone in any of
// the four slots must still get every kind of message.
TEST(Log, ASinkAloneInAnySlotGetsTheMessages) {
    static std::vector<std::u16string> s_lines;
    LogSink keep  = [](LogSeverity, const char16_t text[]) { s_lines.push_back(text); };
    LogSink other = [](LogSeverity, const char16_t[]) {};
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        for (int i = 0; i < slot; ++i)
            ASSERT_TRUE(LogAddSink(other));
        ASSERT_TRUE(LogAddSink(keep));
        // One call takes out all copies of the sink. If one were left over from the round with
        // two, the next round could not fit its four.
        LogRemoveSink(other);
        EXPECT_TRUE(LogHasSink());
        s_lines.clear();
        LogMsg(LOG_ERROR, "narrow %d", slot);
        LogMsgW(LOG_DEBUG, u"wide %d", slot);
        // The located form puts the file and line in front of the text, as in "f.cpp(7): ".
        LogMsgLocated(LOG_PERF, "f.cpp", 7, "located %d", slot);
        const std::u16string n = u"narrow " + std::u16string(1, char16_t(u'0' + slot));
        const std::u16string w = u"wide " + std::u16string(1, char16_t(u'0' + slot));
        const std::u16string l = u"f.cpp(7): located " + std::u16string(1, char16_t(u'0' + slot));
        EXPECT_EQ(s_lines, (std::vector<std::u16string>{n, w, l}));
        LogRemoveSink(keep);
    }
}

TEST(LogDeathTest, Assertions) {
    // This test adds no sink, so the arguments must be checked even when nobody would receive the
    // message.
    EXPECT_DEATH(LogMsg(LogSeverity(4), "x"), "severity >= 0 && severity < LOG_NUM_LOGTYPES");
    EXPECT_DEATH(LogMsgW(LOG_ERROR, nullptr), "format");
    EXPECT_DEATH(LogQueueDestroy(nullptr), "logQ");
}
