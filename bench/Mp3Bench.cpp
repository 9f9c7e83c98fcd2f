// Whole decode of a 60 s, 44.1 kHz stereo, 128 kbit/s file to 16-bit PCM,
// beside libmpg123's 16-bit output of the same file.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <vector>

#include "Engine/Sound/Mp3/Mp3.h"
#include "content/ContentMp3.h"

namespace {

const std::vector<uint8_t>& File() {
    // Encoded once, on the first call before either timed loop, so both decoders read the same
    // bytes.
    static std::vector<uint8_t> file = [] {
        Mp3EncodeParams p;
        p.sampleRate = 44100;
        p.mode = Mp3ChannelMode::JointStereo;
        p.kbps = 128;
        return Mp3Encode(Mp3MakeWave(Mp3Wave::Sweep, 44100, 2, 44100 * 60), p);
    }();
    return file;
}

void BM_Mp3DecodeWhole(benchmark::State& state) {
    const auto& file = File();
    Mp3Startup();
    static Mp3Stream mp;
    // Room for 62 s at 4 bytes per stereo sample pair, 10,936,800 bytes; 60 s takes 10,584,000,
    // which leaves two seconds for padding.
    std::vector<uint8_t> pcm(44100 * 62 * 4);
    size_t total = 0;
    for (auto _ : state) {
        Mp3Open(&mp, file.data(), (unsigned)file.size(), nullptr);
        uint8_t* p = pcm.data();
        unsigned left = (unsigned)pcm.size();
        // Each call moves p forward and lowers left; the first result other than 1 ends the file.
        while (Mp3Decode(&mp, &p, &left) == 1) {
        }
        total = pcm.size() - left;
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["pcm_bytes"] = (double)total;
    // The rate counts compressed input, not PCM.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void BM_Mpg123DecodeWhole(benchmark::State& state) {
    const auto& file = File();
    mpg123_init();
    std::vector<uint8_t> pcm(44100 * 62 * 4);
    size_t total = 0;
    for (auto _ : state) {
        int err = 0;
        mpg123_handle* mh = mpg123_new(nullptr, &err);
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // Clearing the format table first leaves the next line's format as the only output
        // allowed, matching the other decoder's 16-bit stereo.
        mpg123_format_none(mh);
        mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(mh);
        size_t done = 0;
        total = 0;
        // Hands over the whole file at once; the calls below pass no input and only drain the
        // output.
        int rc = mpg123_decode(mh, file.data(), file.size(), pcm.data(), pcm.size(), &done);
        total += done;
        while (rc == MPG123_NEW_FORMAT || rc == MPG123_OK) {
            rc = mpg123_decode(mh, nullptr, 0, pcm.data() + total, pcm.size() - total, &done);
            total += done;
            // Success without output would repeat forever. A request for more input also ends the
            // loop, since nothing is left to feed.
            if (!done && rc == MPG123_OK)
                break;
        }
        mpg123_delete(mh);
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["pcm_bytes"] = (double)total;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

}  // namespace

BENCHMARK(BM_Mp3DecodeWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpg123DecodeWhole)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
