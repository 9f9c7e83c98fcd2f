// Message encoding and decoding throughput on a stream of game-protocol
// messages, beside memcpy of the same wire bytes (the floor any codec pays).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Net/Msg/MsgCodec.h"

namespace {

// 14 {uint32 uint32 t256 t256} and 471 {c16x2 d {16: uint32 uint32 uint32}}.
const uint32_t kText[]  = {14, 0x404, 0x404, 0x10017, 0x10017};
const uint32_t kGroup[] = {471, 0x101B, 0x6, 0x100C, 0x404, 0x404, 0x404};

// text and group are the unpacked records given to the encoder; wire holds 32 encoded pairs of
// them, in turn.
struct Sample {
    std::vector<uint8_t> text, group, wire;
};

void Append(void* param, const void* bytes, uint32_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(param);
    out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
}

const Sample& Make() {
    static Sample s = [] {
        Sample s;
        // The record is 1,036 bytes: the id, two uint32 values, then two strings of 256 16-bit
        // units, at offsets 12 and 524. Only the low byte of each unit is written below; the zero
        // fill supplies the high bytes and the terminators.
        s.text.assign(4 + 8 + 1024, 0);
        uint32_t id = 14;
        std::memcpy(s.text.data(), &id, 4);
        for (int i = 0; i < 40; ++i)
            s.text[12 + 2 * i] = uint8_t('a' + i % 26);
        for (int i = 0; i < 90; ++i)
            s.text[12 + 512 + 2 * i] = uint8_t('A' + i % 26);
        // The repeat count sits at 4 + 4 + 32 = 40 and the elements start at 44. Sixteen elements
        // of 12 bytes take the 48 integers written below and end the record at 236.
        s.group.assign(4 + 4 + 32 + 4 + 16 * 12, 0);
        uint32_t head[3] = {471, 8, 0};
        std::memcpy(s.group.data(), head, 8);
        uint32_t reps = 16;
        std::memcpy(s.group.data() + 40, &reps, 4);
        for (int i = 0; i < 16 * 3; ++i)
            std::memcpy(s.group.data() + 44 + 4 * i, &i, 4);
        for (int k = 0; k < 32; ++k) {
            MsgEncode({kText, 5}, s.text.data(), uint32_t(s.text.size()), false, {Append, &s.wire});
            MsgEncode({kGroup, 7}, s.group.data(), uint32_t(s.group.size()), false, {Append, &s.wire});
        }
        return s;
    }();
    return s;
}

// Marks the output as used without storing it, so the encode figure leaves out the cost of growing
// a vector.
void Discard(void*, const void* bytes, uint32_t) {
    benchmark::DoNotOptimize(bytes);
}

void BM_MsgEncode(benchmark::State& state) {
    const Sample& s = Make();
    for (auto _ : state) {
        for (int k = 0; k < 32; ++k) {
            MsgEncode({kText, 5}, s.text.data(), uint32_t(s.text.size()), false, {Discard, nullptr});
            MsgEncode({kGroup, 7}, s.group.data(), uint32_t(s.group.size()), false, {Discard, nullptr});
        }
    }
    // The loop encodes the same 32 pairs that filled wire, so its size is the output of one
    // iteration and the three rates share one unit.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.wire.size()));
}

uint32_t Accept(const void* msg, void*) {
    benchmark::DoNotOptimize(msg);
    return 1;
}

void BM_MsgDecode(benchmark::State& state) {
    // The library may call a benchmark function several times while it settles the iteration
    // count; the static keeps the registration to one.
    static bool s_registered = [] {
        const MsgRecvRow rows[] = {{kText, 5, Accept}, {kGroup, 7, Accept}};
        MsgChannelRegister(0x70, nullptr, nullptr, 0, rows, 2);
        return true;
    }();
    (void)s_registered;
    const Sample& s = Make();
    uint32_t maxRecv = 0;
    // Fills in maxRecv, so the receive area can be sized only after this call.
    MsgChannel* channel = MsgChannelAcquire(0x70, nullptr, &maxRecv);
    std::vector<uint8_t> area(maxRecv + 3);
    MsgDecoder decoder;
    MsgDecoderInit(&decoder, channel, area.data());
    // The wire in socket-sized pieces, as a connection receives it.
    for (auto _ : state) {
        // Messages straddle the 1,460-byte cuts, so the decoder has to carry a partial one into
        // the next call. The wire ends on a message boundary, which lets the next iteration start
        // over with the same decoder.
        for (size_t at = 0; at < s.wire.size(); at += 1460) {
            uint32_t n = uint32_t(std::min<size_t>(1460, s.wire.size() - at));
            MsgDecode(&decoder, s.wire.data() + at, n, nullptr);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.wire.size()));
    MsgChannelRelease(channel);
}

void BM_MemcpyReference(benchmark::State& state) {
    const Sample& s = Make();
    std::vector<uint8_t> out(s.wire.size());
    for (auto _ : state) {
        std::memcpy(out.data(), s.wire.data(), s.wire.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.wire.size()));
}

} // namespace

BENCHMARK(BM_MsgEncode);
BENCHMARK(BM_MsgDecode);
BENCHMARK(BM_MemcpyReference);
BENCHMARK_MAIN();
