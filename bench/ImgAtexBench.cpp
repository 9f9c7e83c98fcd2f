// Texture files: decoding a 1024 x 1024 DXT5 file with its chain beside a
// memcpy of the bytes it produces, and completing the chain of a downloaded
// 512 x 512 DXT5 top level beside nvtt making the same chain at its fastest.
#include <benchmark/benchmark.h>
#include <nvtt/nvtt.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgAtex.h"

namespace {

// Shading with flat patches and soft alpha, as textures hold: some blocks go
// into the file's chunks, most are stored.
std::vector<uint32_t> Picture(uint32_t side) {
    std::vector<uint32_t> p(size_t(side) * side);
    // Seeded by the side, so a given size yields the same picture on every run.
    std::mt19937          rng(side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // The wave lies within -1 to 1, so red is 28 to 228 before the noise of 0 to 7. It is
            // never negative when cast to unsigned.
            double   wave = std::sin(x * 0.05) * std::cos(y * 0.03);
            uint32_t r    = std::min(uint32_t(128 + 100 * wave) + uint32_t(rng() & 7), 255u);
            // A checkerboard of 64-pixel squares, one kind shaded downwards and the other across.
            // The ramp stays below 128, so 200 minus it is at least 73 and can't wrap.
            uint32_t g    = ((x / 64 + y / 64) & 1) ? 200 - (y * 128 / side) : 40 + (x * 128 / side);
            // Every third strip of 32 columns is flat. Elsewhere blue is half the distance from
            // the diagonal, cut to a byte: at side 1024 a distance of 600 gives 300, which wraps
            // to 44.
            uint32_t b    = (x / 32 % 3 == 0) ? 90 : uint32_t(std::abs(int(x) - int(y)) / 2) & 0xFF;
            uint32_t a    = (y / 32 % 4 == 0) ? 255 : uint32_t(255 * (0.5 + 0.5 * std::sin((x + y) * 0.02)));
            p[size_t(y) * side + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return p;
}

// Draws the picture, builds its mips, converts them to DXT5 and saves them as an atex file in
// memory. A level count of 1 keeps the top level alone, and 0 stands for the whole chain.
std::vector<uint8_t> AtexFile(uint32_t side, uint32_t levels) {
    std::vector<uint32_t> pixels = Picture(side);
    Coord2u               dims   = {side, side};
    ImgBits               argb   = GrImageAlloc(GR_FORMAT_ARGB_8888, &dims, 0, nullptr);
    std::memcpy(argb[0], pixels.data(), pixels.size() * 4);
    // The chain is made from the uncompressed pixels and compressed afterwards, so the smaller
    // levels don't inherit DXT losses from the top one.
    GrImageGenerateMips(argb, nullptr, GR_FORMAT_ARGB_8888, dims, 1, levels, 1.0f);
    ImgBits dxt = GrImageAlloc(GR_FORMAT_DXT5, &dims, 0, nullptr);
    GrImageBlt(dxt, nullptr, GR_FORMAT_DXT5, argb, nullptr, GR_FORMAT_ARGB_8888, &dims, levels, 0);
    TArray<uint8_t> file;
    GrImageSave(u"atex", dxt, nullptr, GR_FORMAT_DXT5, &dims, levels, &file);
    GrImageFree(argb);
    GrImageFree(dxt);
    return std::vector<uint8_t>(file.begin(), file.end());
}

void BM_AtexDecode1024(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count; the
    // static keeps the file from being built again.
    static const std::vector<uint8_t> file = AtexFile(1024, 0);
    EGrFormat format;
    Coord2u   dims;
    uint32_t  levels;
    // The probe has to come first: its format, size and level count shape the output buffer and
    // are handed to each decode.
    ImgAtexProbe(file.data(), file.size(), &format, &dims, &levels);
    ImgBits bits  = ImgMemAlloc(format, dims, 0, nullptr);
    int64_t bytes = 0;
    // The rate counts decoded bytes, not file bytes. DXT5 takes 16 bytes for 4 x 4 pixels, so the
    // top level alone gives 1,048,576.
    for (uint32_t n = 0; n < levels; ++n)
        bytes += int64_t(ImgCalcFormatLevelSize(format, dims, n));
    for (auto _ : state) {
        ImgAtexDecode(file.data(), file.size(), format, dims, levels, bits, nullptr);
        benchmark::DoNotOptimize(bits[0][0]);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    // Memory from ImgMemAlloc goes back through MemFree, while images from GrImageAlloc and the
    // loader go back through GrImageFree.
    MemFree(bits);
}

// The bytes the decode produces, copied level by level from another buffer.
void BM_MemcpyAtexOutput1024(benchmark::State& state) {
    // Size and format must stay those of the file in BM_AtexDecode1024, or the two byte rates no
    // longer compare.
    Coord2u dims = {1024, 1024};
    ImgBits from = ImgMemAlloc(GR_FORMAT_DXT5, dims, 0, nullptr);
    ImgBits to   = ImgMemAlloc(GR_FORMAT_DXT5, dims, 0, nullptr);
    uint32_t levels = ImgCalcLevelCount(dims);
    int64_t  bytes  = 0;
    for (uint32_t n = 0; n < levels; ++n) {
        // Filling the source before the loop means the timed copies read memory that has already
        // been written.
        std::memset(from[n], int(n), ImgCalcFormatLevelSize(GR_FORMAT_DXT5, dims, n));
        bytes += int64_t(ImgCalcFormatLevelSize(GR_FORMAT_DXT5, dims, n));
    }
    for (auto _ : state) {
        for (uint32_t n = 0; n < levels; ++n)
            std::memcpy(to[n], from[n], ImgCalcFormatLevelSize(GR_FORMAT_DXT5, dims, n));
        benchmark::DoNotOptimize(to[0][0]);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    MemFree(from);
    MemFree(to);
}

void BM_AtexCompleteChain512(benchmark::State& state) {
    static const std::vector<uint8_t> top = AtexFile(512, 1);
    TArray<uint8_t>                   out;
    for (auto _ : state) {
        ImgAtexBloat(uint32_t(top.size()), top.data(), &out, nullptr);
        benchmark::DoNotOptimize(out.Ptr());
    }
    // Only the 262,144 pixels of the top level count as items, here and in BM_NvttChain512, so the
    // two rates compare directly.
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}

// Takes nvtt's compressed output, adds up its size and drops it, so no file or buffer writing
// enters the time. Returning true reports each write as successful.
struct NullOutput : nvtt::OutputHandler {
    void beginImage(int, int, int, int, int, int) override {}
    bool writeData(const void* data, int size) override {
        bytes += size;
        benchmark::DoNotOptimize(data);
        return true;
    }
    int64_t bytes = 0;
};

// nvtt from the same top level (decoded from the file), box-filtered chain, DXT5 at its fastest.
void BM_NvttChain512(benchmark::State& state) {
    static const std::vector<uint8_t> top = AtexFile(512, 1);
    ImgBits   bits = nullptr;
    EGrFormat format;
    Coord2u   dims;
    // The loader allocates the image and sets bits, which this function then owns and frees at the
    // end.
    GrImageLoadFromMemory(uint32_t(top.size()), top.data(), &bits, nullptr, &format, &dims, nullptr);
    // nvtt takes uncompressed pixels, so the DXT5 top level is expanded to ARGB once, outside the
    // timed loop.
    ImgBits argb = GrImageAlloc(GR_FORMAT_ARGB_8888, &dims, 1, nullptr);
    GrImageBlt(argb, nullptr, GR_FORMAT_ARGB_8888, bits, nullptr, format, &dims, 1, 0);
    nvtt::InputOptions input;
    input.setTextureLayout(nvtt::TextureType_2D, 512, 512);
    input.setMipmapData(argb[0], 512, 512);  // BGRA bytes, as ARGB 8888 lies in memory
    input.setMipmapFilter(nvtt::MipmapFilter_Box);
    input.setMipmapGeneration(true);
    nvtt::CompressionOptions compression;
    compression.setFormat(nvtt::Format_DXT5);
    compression.setQuality(nvtt::Quality_Fastest);
    // The output options hold a pointer to the sink, so it has to live until the last process
    // call.
    NullOutput         sink;
    nvtt::OutputOptions output;
    output.setOutputHandler(&sink);
    output.setOutputHeader(false);
    nvtt::Compressor compressor;
    // The input holds only the top level, so each process call makes the smaller levels as well as
    // compressing them all.
    for (auto _ : state)
        compressor.process(input, compression, output);
    state.SetItemsProcessed(state.iterations() * 512 * 512);
    GrImageFree(bits);
    GrImageFree(argb);
}

BENCHMARK(BM_AtexDecode1024);
BENCHMARK(BM_MemcpyAtexOutput1024);
BENCHMARK(BM_AtexCompleteChain512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NvttChain512)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
