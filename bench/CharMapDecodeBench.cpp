// The explored map's decode (CharCliMapDecode) of a 1024 x 1024 image of
// mixed runs from the content writer, counted as bytes of map bits
// produced, beside zlib's inflate of the same bits deflated at level 6: the
// floor of a general decoder on the same bits. Goal: at most twice zlib's
// time.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliMapBits.h"
#include "content/ContentMapBits.h"

namespace {

// Times the decoding of one generated map image against zlib inflating the same bits. A fixture
// built on first use holds the plain bits, their encoding and their deflated copy, so both rows
// start from one image and count the same output bytes. The decode takes no arguments: its row
// puts the encoding into the current context's character state and finds the bits there
// afterwards.
constexpr uint32_t SIDE = 1024;

struct Fixture {
    ContentMapBits       image;
    ContentBytes         encoded;
    std::vector<uint8_t> deflated;

    Fixture() {
        ContentRng rng(1024);
        image = ContentMapBitsMake(rng, SIDE, SIDE);
        ContentMapBitsWrite(image, CONTENT_MAP_BITS_NONE, &encoded);
        const uLong bytes = uLong(image.words.size() * 4);
        uLongf      size  = compressBound(bytes);
        deflated.resize(size);
        compress2(deflated.data(), &size, reinterpret_cast<const Bytef*>(image.words.data()), bytes, 6);
        // compressBound gives the worst case, so the buffer cannot be too small; compress2 then
        // sets size to the length it wrote, and the unused tail is cut off.
        deflated.resize(size);
    }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

void BM_CharMapDecode(benchmark::State& state) {
    Fixture&     f       = Get();
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    CharCliContext* c = CharCliGetContext();
    for (auto _ : state) {
        state.PauseTiming();
        // The input is set afresh, untimed, for each pass. Without SetCount(0) the encoding would
        // be appended to whatever the array still held.
        c->accumMapInitDims[0] = SIDE;
        c->accumMapInitDims[1] = SIDE;
        c->accumMapInitData.SetCount(0);
        c->accumMapInitData.Add(f.encoded.data(), uint32_t(f.encoded.size()));
        state.ResumeTiming();
        CharCliMapDecode();
        benchmark::DoNotOptimize(c->mapBits.Ptr());
    }
    // Checks the last pass's bits, outside the timing and while the context that c came from still
    // exists.
    if (std::vector<uint32_t>(c->mapBits.begin(), c->mapBits.end()) != f.image.words)
        state.SkipWithError("the decode differs from the image");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.image.words.size() * 4));
    state.counters["encoded_bytes"] = double(f.encoded.size());
    PropContextSet(nullptr);
    PropContextDestroy(context);
}
BENCHMARK(BM_CharMapDecode)->Unit(benchmark::kMicrosecond);

void BM_ZlibInflateMapBits(benchmark::State& state) {
    Fixture&             f = Get();
    std::vector<uint8_t> out(f.image.words.size() * 4);
    for (auto _ : state) {
        // uncompress reads this as the room in out and overwrites it with the length produced, so
        // it is set again for each pass.
        uLongf bytes = uLongf(out.size());
        if (uncompress(out.data(), &bytes, f.deflated.data(), uLong(f.deflated.size())) != Z_OK)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    state.counters["deflated_bytes"] = double(f.deflated.size());
}
BENCHMARK(BM_ZlibInflateMapBits)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
