// Handling the character messages: a stream of the server's chat lines,
// notices and relayed values, and the skill-bar, buff, attribute, hero, pet
// and skill-inventory traffic of a game map (the bulk of a real game's
// character messages), and the character messages of the peer's players-and-
// monsters scenario up to its mends (players, groups, monster classes,
// display records, names; no agent is there, so equipment changes nothing),
// decoded into the real handlers, beside the same bytes
// decoded into a handler that returns at once (the codec's own cost). Every
// pass leaves the state as it found it. Apart: the fight's densest stretch,
// as CPU time for a minute of its traffic; and the whole game in rounds (the
// peer's scenario on kv's own connection) as the character client receives
// it, each pass on a fresh state, beside the codec alone and as CPU time for
// a minute of the scenario; with no log sink, as here, the hostile parts'
// lines are not made at all, and a last row pays them with a sink that takes
// them.
//
// The whole game's rows against the goal of 2 times the codec alone, last
// measured with this binary and main's before it alternating, each row the
// median of seven repetitions (Release, one core, load average 2 to 12 on 15
// cores). Ten rounds: handled 19.09 us a pass against the codec's 10.46 us,
// 1.39 to 2.33 times, median 1.81, under 2 in seven (main's 20.79 us against
// 10.44 us, 1.52 to 2.97, median 1.98, under 2 in six). Fourteen rounds with
// the two rows' repetitions interleaved, so that both meet the same load:
// 19.40 us against 10.29 us, 1.77 to 2.21, median 1.91, under 2 in thirteen
// (main's 20.72 us against 10.41 us, 1.84 to 2.21, median 1.93, under 2 in
// nine). The goal holds in most rounds, without a margin; 1.8 is not
// reached. By instructions (callgrind, inside MsgDecode, steady state) 162.4
// thousand a pass against 101.4 thousand, 1.60 (main 166.7 thousand, 1.64),
// and 47 first blocks a pass where main takes 59. What went: a chat line is
// parsed into the character client's own line, not a text pool buffer a
// line; a new quest blanks only its long texts' terminators; collected lists
// and markers take a first block with room to grow; 120's entries and 203's
// pairs live on the stack. What is left, by perf of the handled row: the
// codec itself about 48 %, allocation about 8 % (the fresh state's first
// blocks, one or two each: map images, bit sets, title, player and class
// texts, quests, bundles, groups, pets, heroes), the quests, groups and
// bundles about 9 %, the chat lines and chunks about 8 %, the map image
// chunks about 3 %, and the rest spread over some forty handlers, none
// above 2.5 %.
//
// Release builds are link-time optimised, which inlines the handlers' small
// calls across files. Eight rounds of that build, the two rows interleaved
// (one core, load 0.2 to 17): 1.69 to 1.91 times, median 1.77. Without that optimisation,
// six rounds read 1.60 to 2.13, median 2.03.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Client/Char/CharMsg.h"
#include "Client/Pref/Pref.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgCodec.h"
#include "Net/Msg/MsgSchemas.h"
#include "peer/PeerAction.h"
#include "peer/PeerPlayers.h"
#include "peer/PeerState.h"
#include "peer/PeerWholeGame.h"

namespace {

constexpr uint32_t kHandled   = 0x71;
constexpr uint32_t kCodecOnly = 0x72;

void Append(void* param, const void* bytes, uint32_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(param);
    out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
}

MsgSlot T(const char16_t* text) {
    return reinterpret_cast<MsgSlot>(text);
}
MsgSlot A(const uint32_t* words) {
    return reinterpret_cast<MsgSlot>(words);
}
MsgSlot F(float f) {
    return std::bit_cast<uint32_t>(f);
}

const MsgSendRow* FormatOf(uint32_t id) {
    for (uint32_t i = 0; i < g_msgGameCharacterRecvCount; ++i)
        if (g_msgGameCharacterRecv[i].format[0] == id)
            return &g_msgGameCharacterRecv[i];
    return nullptr;
}

uint32_t Accept(const void* msg, void*) {
    benchmark::DoNotOptimize(msg);
    return 1;
}

MsgRecvRow s_acceptRows[256];

uint32_t s_errorLines = 0;
void CountErrors(LogSeverity severity, const char16_t[]) {
    s_errorLines += severity >= LOG_ERROR;
}

// Messages in the stream: the figures' items are messages handled.
uint32_t s_streamMessages = 0;

std::vector<uint8_t>& Prefix() {
    static std::vector<uint8_t> s_prefix;
    return s_prefix;
}

const std::vector<uint8_t>& Stream() {
    static std::vector<uint8_t> wire = [] {
        PrefInit();
        CharMsgRegisterMessages(kHandled);
        for (uint32_t i = 0; i < g_msgGameCharacterRecvCount; ++i)
            s_acceptRows[i] = {g_msgGameCharacterRecv[i].format, g_msgGameCharacterRecv[i].count, Accept};
        MsgChannelRegister(kCodecOnly, nullptr, nullptr, 0, s_acceptRows, g_msgGameCharacterRecvCount);
        TArray<char16_t> buffer;
        static std::u16string coded = TextBufferEncodeString(&buffer, 2729);
        std::u16string        chunk(121, u'd');
        const std::vector<std::vector<MsgSlot>> messages = {
            {49, T(u"Renamed")},
            {50, 1, 2, 3, 4, 5, 6},
            {51, T(u"A line of text")},
            {61, T(u"Title"), T(u"A notice body"), 3, 0xFF00FF00},
            {69, std::bit_cast<uint32_t>(1.5f), std::bit_cast<uint32_t>(2.5f)},
            {70, 1, std::bit_cast<uint32_t>(0.5f), 77},
            {71, 1, 2, std::bit_cast<uint32_t>(3.0f), std::bit_cast<uint32_t>(4.0f), 1},
            {93, T(coded.c_str())}, {94, 0, 1},
            {93, T(coded.c_str())}, {95, 9, 2, T(u"\u0ba9\u0107spk\u0001")},  // the speaker coded too
            {93, T(coded.c_str())}, {96, 3, T(u"Sender"), T(u"TAG")},
            {93, T(coded.c_str())}, {97, 2, 4},
            {107, 10, 5},
            {122, 5, T(u"a"), T(u"b"), T(u"c"), 2, 1, 2, 3, 4},
            {123, 9},
            {126, 1, T(u"Server notice"), 1, 2},
            {128, T(chunk.c_str())}, {128, T(chunk.c_str())}, {129, 7},
            {158, 3, T(u"Named"), 2, T(u"Some words")},
            {165, 4, T(u"Id text")},
            {253, T(u"Name"), 1},
        };
        // A game map's traffic for agent 41 (its hero 42, another agent 44).
        static const uint32_t bar[] = {10, 11, 12, 13}, copies[] = {0, 0, 0, 0}, values[] = {9, 10, 3, 4, 5, 6};
        static const uint32_t owned[] = {0x0000FC00}, available[] = {0x001FFC00};
        const std::vector<std::vector<MsgSlot>> game = {
            {218, 41, 4, A(bar), 4, A(copies), 1},
            {217, 41, 5, 14, 0},
            {207, 41, 25}, {208, 41}, {209, 41, 12, 0, 75}, {210, 41, 13, 0},
            {229, 41, 10, 0, 30}, {230, 41, 10, 0}, {231, 41, 11, 0},
            {232, 41, 11, 0, F(10.0f), F(5.0f)}, {230, 41, 11, 0},
            {104, 41, 12, 0}, {105, 41},
            {228, 41, 10, 0}, {227, 41, 10, 0},
            {100, 41, 6, 1}, {101, 41, 0},
            {63, 42, 41, 10, 0, 100}, {65, 42, 41, 10, 0, 100},
            {66, 41, 11, 0, 101, F(20.0f)}, {67, 41, 0, 101, F(40.0f)},
            {64, 41, 100}, {68, 42, 100}, {68, 41, 101},
            {156, 41, 0xFFFFFFF6},
            {58, 41, 6, A(values)}, {59, 41, 11, 7, 8}, {56, 41, 12}, {57, 41, 40},
            {183, 41, 3, 5, 1}, {182, 41, 0x28},
            {98, 42, 2}, {99, 42, 44}, {102, 42, F(100.5f), F(-20.25f), 1},
            {178, 43, 41, T(u"Fido"), 1, 2, 0}, {180, 43, T(u"Rex")}, {179, 43},
            {219, 1, A(owned)}, {211, 1, A(available)},
            {220, 16, 1}, {214, 17, 16, 0}, {221, 17, 2}, {222, 17},
            {52, 7, 44},
        };
        std::vector<uint8_t> out;
        // The account name data comes once before the stream (a second 48
        // replaces it with a log line, which is no steady state).
        // So do the attribute state and the activated hero.
        const std::vector<std::vector<MsgSlot>> once = {
            {48, T(u"Account"), 1, 2, 3, 4, 5, 6},
            {55, 41, 30, 40},
            {115, 2, 10, 1, 2, 0x33, 0x44, 0, A(bar), 9, 0},
            {114, 2, 42, 0x300, 1},
        };
        for (const auto& m : once) {
            const MsgSendRow* row = FormatOf(uint32_t(m[0]));
            MsgEncodeSlots({row->format, row->count}, m.data(), uint32_t(m.size()), false, {Append, &Prefix()});
        }
        for (const auto* list : {&messages, &game})
            for (const auto& m : *list) {
                const MsgSendRow* row = FormatOf(uint32_t(m[0]));
                MsgEncodeSlots({row->format, row->count}, m.data(), uint32_t(m.size()), false, {Append, &out});
                ++s_streamMessages;
            }
        // 174 for an agent that is not there logs; the mends log on purpose.
        for (const PeerStep& step : PeerPlayersSteps()) {
            if (step.id == 88 && step.args[0].number == PEER_PL_BIG_PLAYER)
                break;
            const MsgSendRow* row = FormatOf(step.id);
            if (step.kind != PeerStep::SEND || !row || step.id == 174)
                continue;
            std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
            MsgEncode({row->format, row->count}, record.data(), uint32_t(record.size()), false, {Append, &out});
            ++s_streamMessages;
        }
        auto addSteps = [&](const std::vector<PeerStep>& steps, std::initializer_list<uint32_t> skipped) {
            for (const PeerStep& step : steps) {
                const MsgSendRow* row = FormatOf(step.id);
                if (step.kind != PeerStep::SEND || !row ||
                    std::find(skipped.begin(), skipped.end(), step.id) != skipped.end())
                    continue;
                std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
                MsgEncode({row->format, row->count}, record.data(), uint32_t(record.size()), false, {Append, &out});
                ++s_streamMessages;
            }
        };
        // Agent events are the most frequent character messages of a fight.
        // Without the agents (and their views), 164, 168, 172 and 173 would log;
        // so would the mannequin's model (135), for want of the content set's
        // composite data.
        addSteps(PeerActionSteps(), {135, 164, 168, 172, 173});
        // Stats, titles, the dialogue and the collected lists; the blob would
        // reach the preference store, which is not the subject here.
        addSteps(PeerStateSteps(), {181});
        return out;
    }();
    return wire;
}

// A stream and its count of messages, made once on the context the runs set
// up (its coded texts need the text module).
struct BenchStream {
    const std::vector<uint8_t>& wire;
    uint32_t                    messages;
};

void Run(benchmark::State& state, uint32_t protocol, BenchStream (*streamOf)()) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    const auto [wire, messages] = streamOf();
    uint32_t             maxRecv = 0;
    MsgChannel*          channel = MsgChannelAcquire(protocol, nullptr, &maxRecv);
    std::vector<uint8_t> record(maxRecv);
    MsgDecoder           decoder;
    MsgDecoderInit(&decoder, channel, record.data());
    MsgDecode(&decoder, Prefix().data(), uint32_t(Prefix().size()), nullptr);
    // A pass that logs is no steady state: the figure would time the log.
    LogAddSink(CountErrors);
    s_errorLines = 0;
    MsgDecode(&decoder, wire.data(), uint32_t(wire.size()), nullptr);
    MsgDecode(&decoder, wire.data(), uint32_t(wire.size()), nullptr);
    LogRemoveSink(CountErrors);
    if (s_errorLines)
        state.SkipWithError("the stream logs errors");
    // The event loop's text tick (the render tick's update and recycling)
    // hands the text module's per-pass buffers back; without it they pile up.
    // Both figures pay it.
    for (auto _ : state) {
        benchmark::DoNotOptimize(MsgDecode(&decoder, wire.data(), uint32_t(wire.size()), nullptr));
        TextUpdate(0);
        TextRecycleBuffers();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(wire.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * messages);
    MsgChannelRelease(channel);
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

// The densest stretch of the agents-in-action scenario between two of its
// time steps (the fight's blows), handled alone: its CPU time scaled to a
// minute of traffic at that stretch's rate. The time steps are the agent
// protocol's, not character messages.
struct FightStream {
    std::vector<uint8_t> wire;
    uint32_t             messages = 0;
    double               minuteMessages = 0;  // a minute at the densest stretch's rate
};

const FightStream& Fight() {
    static FightStream fight = [] {
        Stream();  // the channels
        FightStream out;
        constexpr uint32_t kTime = 0x1E;
        uint32_t           inStretch = 0;
        for (const PeerStep& step : PeerActionSteps()) {
            if (step.kind != PeerStep::SEND)
                continue;
            if (step.id == kTime) {
                const double ms = step.args[0].number;
                if (ms > 0)
                    out.minuteMessages = std::max(out.minuteMessages, inStretch * 60000.0 / ms);
                inStretch = 0;
                continue;
            }
            const MsgSendRow* row = FormatOf(step.id);
            if (!row || step.id == 135 || step.id == 164 || step.id == 168 || step.id == 172 || step.id == 173)
                continue;
            std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
            MsgEncode({row->format, row->count}, record.data(), uint32_t(record.size()), false, {Append, &out.wire});
            ++out.messages;
            ++inStretch;
        }
        return out;
    }();
    return fight;
}

BenchStream WholeStream() {
    const std::vector<uint8_t>& wire = Stream();  // counts the messages
    return {wire, s_streamMessages};
}

BenchStream FightOnly() {
    return {Fight().wire, Fight().messages};
}

// Every character message of the whole game in rounds, in order, the
// hostile parts' too, and the minutes its steps' waits take.
struct WholeGameStream {
    std::vector<uint8_t> wire;
    uint32_t             messages = 0;
    double               minutes  = 0;
};

const WholeGameStream& WholeGame() {
    static WholeGameStream game = [] {
        Stream();  // the channels
        WholeGameStream out;
        for (const PeerStep& step : PeerWholeGameRoundsSteps()) {
            if (step.kind == PeerStep::WAIT_MS)
                out.minutes += step.id / 60000.0;
            const MsgSendRow* row = FormatOf(step.id);
            if (step.kind != PeerStep::SEND || !row)
                continue;
            std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
            MsgEncode({row->format, row->count}, record.data(), uint32_t(record.size()), false, {Append, &out.wire});
            ++out.messages;
        }
        return out;
    }();
    return game;
}

// The stream creates the companions' hero and pet records and the crowd's
// players, which a second pass on the same state would meet again as
// duplicates: each pass gets a state of its own, made and dropped outside the
// timed part, a batch of them at a time, so that the timer's pause and
// resume (a system call each for the process clock) weigh on a batch, not on
// every pass. The hostile parts' lines are the client's own work and stay in.
constexpr uint32_t kFreshBatch = 16;

// A sink that takes every line, as the program's log file or start-up queue
// does, for the row that pays the hostile parts' lines in full.
void TakeLine(LogSeverity, const char16_t text[]) {
    benchmark::DoNotOptimize(text[0]);
}

void RunFresh(benchmark::State& state, uint32_t protocol, bool logged = false) {
    // The stream's coded texts and the channels are made on a context.
    PropContext* setUp = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(setUp);
    const WholeGameStream& game = WholeGame();
    PropContextSet(nullptr);
    PropContextDestroy(setUp);
    struct Pass {
        PropContext*         context;
        MsgChannel*          channel;
        std::vector<uint8_t> record;
        MsgDecoder           decoder;
    };
    auto begin = [protocol](Pass* pass) {
        pass->context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(pass->context);
        uint32_t maxRecv = 0;
        pass->channel = MsgChannelAcquire(protocol, nullptr, &maxRecv);
        pass->record.assign(maxRecv, 0);
        MsgDecoderInit(&pass->decoder, pass->channel, pass->record.data());
    };
    auto decode = [&game](Pass* pass) {
        PropContextSet(pass->context);
        return MsgDecode(&pass->decoder, game.wire.data(), uint32_t(game.wire.size()), nullptr);
    };
    auto end = [](Pass* pass) {
        PropContextSet(pass->context);
        TextUpdate(0);
        TextRecycleBuffers();
        MsgChannelRelease(pass->channel);
        PropContextSet(nullptr);
        PropContextDestroy(pass->context);
    };
    std::vector<Pass> passes(kFreshBatch);
    // A pass that stops short of the stream's end would time less than it.
    begin(&passes[0]);
    LogAddSink(CountErrors);
    s_errorLines = 0;
    const bool whole = decode(&passes[0]);
    LogRemoveSink(CountErrors);
    end(&passes[0]);
    if (!whole)
        state.SkipWithError("the stream is not handled to its end");
    const uint32_t errorLines = s_errorLines;
    if (logged)
        LogAddSink(TakeLine);
    for (auto _ : state) {
        state.PauseTiming();
        for (Pass& pass : passes)
            begin(&pass);
        state.ResumeTiming();
        for (Pass& pass : passes)
            benchmark::DoNotOptimize(decode(&pass));
        state.PauseTiming();
        for (Pass& pass : passes)
            end(&pass);
        state.ResumeTiming();
    }
    if (logged)
        LogRemoveSink(TakeLine);
    const int64_t passCount = int64_t(state.iterations()) * kFreshBatch;
    state.SetBytesProcessed(passCount * int64_t(game.wire.size()));
    state.SetItemsProcessed(passCount * game.messages);
    state.counters["passes_per_iteration"] = kFreshBatch;
    state.counters["error_lines_per_pass"] = errorLines;
    // CPU seconds per iteration over the scenario's minutes it handles.
    state.counters["cpu_s_per_scenario_minute"] = benchmark::Counter(
        game.minutes * kFreshBatch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CharMsgWholeGameHandle(benchmark::State& state) {
    RunFresh(state, kHandled);
}
void BM_CharMsgWholeGameCodecOnly(benchmark::State& state) {
    RunFresh(state, kCodecOnly);
}
// With a sink that takes the lines: the hostile parts' lines made in full.
void BM_CharMsgWholeGameHandleLogged(benchmark::State& state) {
    RunFresh(state, kHandled, true);
}

void BM_CharMsgFightMinute(benchmark::State& state) {
    Run(state, kHandled, FightOnly);
    const FightStream& fight = Fight();
    // CPU seconds per pass times the passes in a minute of the fight.
    state.counters["cpu_s_per_fight_minute"] = benchmark::Counter(
        fight.messages / fight.minuteMessages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["fight_messages_per_minute"] = fight.minuteMessages;
}

void BM_CharMsgHandle(benchmark::State& state) {
    Run(state, kHandled, WholeStream);
}
void BM_CharMsgCodecOnly(benchmark::State& state) {
    Run(state, kCodecOnly, WholeStream);
}

} // namespace

BENCHMARK(BM_CharMsgCodecOnly);
BENCHMARK(BM_CharMsgHandle);
BENCHMARK(BM_CharMsgFightMinute);
BENCHMARK(BM_CharMsgWholeGameCodecOnly);
BENCHMARK(BM_CharMsgWholeGameHandle);
BENCHMARK(BM_CharMsgWholeGameHandleLogged);
BENCHMARK_MAIN();
