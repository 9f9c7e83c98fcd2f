// Pixel conversion, DXT decoding, mip chains, flips and rectangle copies in
// Mpixel/s, each beside its reference: pixman's conversions, libsquish's
// decompressor, stb_image_resize's box filter and memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <squish.h>

#include <cstring>
#include <random>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFlip.h"
#include "Engine/Gr/Img/ImgMip.h"

namespace {

// SIDE serves the conversions and DXT decoding, where an ARGB picture is 1 MiB. BIG serves mip
// chains, flips and copies, where it is 16 MiB.
constexpr uint32_t SIDE = 512, BIG = 2048;

// The seed is fixed by the caller, so a benchmark and its reference that pass the same seed and
// size start from identical bytes.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    std::mt19937         rng(seed);
    for (uint8_t& b : v)
        b = uint8_t(rng());
    return v;
}

// The counter is a total that the library divides by the measured time. A 512 x 512 pass adds
// 0.262144, so 1,000 passes in one second show about 262 Mpixel/s.
void Rate(benchmark::State& state, uint64_t pixels) {
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * double(pixels) / 1e6, benchmark::Counter::kIsRate);
}

// ---- Conversions ----------------------------------------------------------------------

void BM_Convert(benchmark::State& state, EGrFormat dest, EGrFormat source, ImgBltPath path) {
    // Checked before the path is changed, so the early return leaves nothing to restore.
    if (!ImgBltPathAvailable(path)) {
        state.SkipWithError("path not available here");
        return;
    }
    // The path is a setting shared by the whole process. It is saved here and put back after the
    // loop; otherwise the benchmarks that run later would inherit this one's choice.
    const ImgBltPath before = ImgBltGetPath();
    ImgBltSetPath(path);
    uint32_t db = ImgFmtGetBitsPerPixel(dest) / 8, sb = ImgFmtGetBitsPerPixel(source) / 8;
    std::vector<uint8_t> in = RandomBytes(size_t(SIDE) * SIDE * sb, 1), out(size_t(SIDE) * SIDE * db);
    // The kernel is looked up after the path is set, and the path stays set through the loop, so
    // both lookup and calls see the requested one.
    const ImgBltKernel*  k = ImgBltLookup(dest, source, 0);
    for (auto _ : state) {
        // Pitches are in bytes: from RGB 565 to ARGB a destination row is 512 * 4 = 2048 and a
        // source row 512 * 2 = 1024.
        k->Blt(out.data(), nullptr, nullptr, int32_t(SIDE * db), in.data(), nullptr, int32_t(SIDE * sb),
               {SIDE, SIDE});
        benchmark::DoNotOptimize(out.data());
    }
    ImgBltSetPath(before);
    Rate(state, uint64_t(SIDE) * SIDE);
}

// The pixman counterpart of BM_Convert: same size, same seed and so the same source bytes when the
// formats match.
void BM_PixmanConvert(benchmark::State& state, pixman_format_code_t dest, pixman_format_code_t source) {
    uint32_t db = PIXMAN_FORMAT_BPP(dest) / 8, sb = PIXMAN_FORMAT_BPP(source) / 8;
    std::vector<uint8_t> in = RandomBytes(size_t(SIDE) * SIDE * sb, 1), out(size_t(SIDE) * SIDE * db);
    // pixman takes the row stride in bytes and doesn't own the pixels, so both vectors must
    // outlive the images that point into them.
    pixman_image_t* s = pixman_image_create_bits(source, SIDE, SIDE, reinterpret_cast<uint32_t*>(in.data()), SIDE * sb);
    pixman_image_t* d = pixman_image_create_bits(dest, SIDE, SIDE, reinterpret_cast<uint32_t*>(out.data()), SIDE * db);
    for (auto _ : state) {
        // The SRC operator with no mask replaces the destination without blending, which leaves a
        // plain format conversion.
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, SIDE, SIDE);
        benchmark::DoNotOptimize(out.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    Rate(state, uint64_t(SIDE) * SIDE);
}

// Each conversion comes as AVX2, portable and pixman runs. The destination format is given before
// the source, though the label names the source first.
BENCHMARK_CAPTURE(BM_Convert, rgb565_to_argb, GR_FORMAT_ARGB_8888, GR_FORMAT_RGB_565, IMG_BLT_PATH_AVX2);
BENCHMARK_CAPTURE(BM_Convert, rgb565_to_argb_portable, GR_FORMAT_ARGB_8888, GR_FORMAT_RGB_565,
                  IMG_BLT_PATH_PORTABLE);
BENCHMARK_CAPTURE(BM_PixmanConvert, rgb565_to_argb, PIXMAN_a8r8g8b8, PIXMAN_r5g6b5);
BENCHMARK_CAPTURE(BM_Convert, argb_to_rgb565, GR_FORMAT_RGB_565, GR_FORMAT_ARGB_8888, IMG_BLT_PATH_AVX2);
BENCHMARK_CAPTURE(BM_Convert, argb_to_rgb565_portable, GR_FORMAT_RGB_565, GR_FORMAT_ARGB_8888,
                  IMG_BLT_PATH_PORTABLE);
BENCHMARK_CAPTURE(BM_PixmanConvert, argb_to_rgb565, PIXMAN_r5g6b5, PIXMAN_a8r8g8b8);
BENCHMARK_CAPTURE(BM_Convert, argb4444_to_argb, GR_FORMAT_ARGB_8888, GR_FORMAT_ARGB_4444, IMG_BLT_PATH_AVX2);
BENCHMARK_CAPTURE(BM_Convert, argb4444_to_argb_portable, GR_FORMAT_ARGB_8888, GR_FORMAT_ARGB_4444,
                  IMG_BLT_PATH_PORTABLE);
BENCHMARK_CAPTURE(BM_PixmanConvert, argb4444_to_argb, PIXMAN_a8r8g8b8, PIXMAN_a4r4g4b4);

// ---- DXT decoding ---------------------------------------------------------------------

std::vector<uint8_t> EncodedPicture(EGrFormat format) {
    std::vector<uint8_t>  argb = RandomBytes(size_t(SIDE) * SIDE * 4, 2);
    // Smooth it: blocks of real pictures, not noise.
    auto* p = reinterpret_cast<uint32_t*>(argb.data());
    // Each byte keeps 4 bits of noise and gains a ramp of half the column. The multiplication runs
    // before the remainder, so the ramp climbs to 239 and restarts: column 100 adds 50, column 500
    // has 250 and adds 10. The sum is at most 239 + 15 = 254, so no byte carries into the next.
    for (uint32_t i = 0; i < SIDE * SIDE; ++i)
        p[i] = (p[i] & 0x0F0F0F0F) + ((i % SIDE) / 2) * 0x01010101 % 0xF0F0F0F0;
    // DXT1 packs 16 pixels in 8 bytes and DXT5 in 16, so half a byte or one byte a pixel: 131,072
    // or 262,144 bytes.
    std::vector<uint8_t> blocks(size_t(SIDE) * SIDE * (format == GR_FORMAT_DXT1 ? 1 : 2) / 2);
    // The pitch on the DXT side spans a row of blocks, not of pixels: 128 blocks make 1024 bytes
    // for DXT1 and 2048 for DXT5.
    ImgBltLookup(format, GR_FORMAT_ARGB_8888, 0)
        ->Blt(blocks.data(), nullptr, nullptr, int32_t(SIDE / 4 * (format == GR_FORMAT_DXT1 ? 8 : 16)),
              argb.data(), nullptr, int32_t(SIDE * 4), {SIDE, SIDE});
    return blocks;
}

// Encoding happens before the loop, so only the decode is timed. No path is forced here, so the
// kernel runs on whichever is in effect.
void BM_Decode(benchmark::State& state, EGrFormat format) {
    std::vector<uint8_t> blocks = EncodedPicture(format), out(size_t(SIDE) * SIDE * 4);
    const ImgBltKernel*  k = ImgBltLookup(GR_FORMAT_ARGB_8888, format, 0);
    for (auto _ : state) {
        k->Blt(out.data(), nullptr, nullptr, int32_t(SIDE * 4), blocks.data(), nullptr,
               int32_t(SIDE / 4 * (format == GR_FORMAT_DXT1 ? 8 : 16)), {SIDE, SIDE});
        benchmark::DoNotOptimize(out.data());
    }
    Rate(state, uint64_t(SIDE) * SIDE);
}

// The flags must name the same DXT type as the format, since the format makes the blocks and the
// flags tell squish how to read them. squish writes RGBA bytes, a different channel order from
// ARGB 8888.
void BM_SquishDecompress(benchmark::State& state, EGrFormat format, int flags) {
    std::vector<uint8_t> blocks = EncodedPicture(format), out(size_t(SIDE) * SIDE * 4);
    for (auto _ : state) {
        squish::DecompressImage(out.data(), SIDE, SIDE, blocks.data(), flags);
        benchmark::DoNotOptimize(out.data());
    }
    Rate(state, uint64_t(SIDE) * SIDE);
}

BENCHMARK_CAPTURE(BM_Decode, dxt1, GR_FORMAT_DXT1);
BENCHMARK_CAPTURE(BM_SquishDecompress, dxt1, GR_FORMAT_DXT1, squish::kDxt1);
BENCHMARK_CAPTURE(BM_Decode, dxt5, GR_FORMAT_DXT5);
BENCHMARK_CAPTURE(BM_SquishDecompress, dxt5, GR_FORMAT_DXT5, squish::kDxt5);

// ---- Mip chains -----------------------------------------------------------------------

void BM_MipChain(benchmark::State& state) {
    // A level count of 0 allocates the whole chain, which for 2048 x 2048 is 12 levels down to 1 x
    // 1.
    ImgBits  bits   = ImgMemAlloc(GR_FORMAT_ARGB_8888, {BIG, BIG}, 0, nullptr);
    uint32_t levels = ImgCalcLevelCount({BIG, BIG});
    std::vector<uint8_t> picture = RandomBytes(size_t(BIG) * BIG * 4, 3);
    // Alpha is the last of the four bytes of a little-endian ARGB pixel, hence the start at 3.
    for (size_t i = 3; i < picture.size(); i += 4)
        picture[i] = 255;  // opaque, as the reference treats every pixel alike
    std::memcpy(bits[0], picture.data(), picture.size());
    for (auto _ : state) {
        ImgMipGenerate(bits, GR_FORMAT_ARGB_8888, {BIG, BIG}, nullptr, 1, levels);
        benchmark::DoNotOptimize(bits[levels - 1]);
    }
    MemFree(bits);
    Rate(state, uint64_t(BIG) * BIG);
}

void BM_StbBoxChain(benchmark::State& state) {
    ImgBits  bits   = ImgMemAlloc(GR_FORMAT_ARGB_8888, {BIG, BIG}, 0, nullptr);
    uint32_t levels = ImgCalcLevelCount({BIG, BIG});
    std::vector<uint8_t> picture = RandomBytes(size_t(BIG) * BIG * 4, 3);
    std::memcpy(bits[0], picture.data(), picture.size());
    for (auto _ : state) {
        // Each level is reduced from the one above it, so they must be made in rising order. The
        // shift halves exactly because BIG is a power of two: level 1 goes from 2048 to 1024,
        // level 11 from 2 to 1.
        for (uint32_t l = 1; l < levels; ++l) {
            int from = int(BIG >> (l - 1)), to = int(BIG >> l);
            // Strides of 0 mean tightly packed rows. There are 4 channels with alpha at index 3,
            // and the linear colour space averages the bytes without an sRGB conversion.
            stbir_resize_uint8_generic(bits[l - 1], from, from, 0, bits[l], to, to, 0, 4, 3, 0,
                                       STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR,
                                       nullptr);
        }
        benchmark::DoNotOptimize(bits[levels - 1]);
    }
    MemFree(bits);
    // Only top-level pixels are counted, as in BM_MipChain, though the smaller levels add about a
    // third more.
    Rate(state, uint64_t(BIG) * BIG);
}

BENCHMARK(BM_MipChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbBoxChain)->Unit(benchmark::kMillisecond);

// ---- Flips and rectangle copies ---------------------------------------------------------

void BM_Flip(benchmark::State& state, uint32_t flipX, uint32_t flipY) {
    std::vector<uint8_t> picture = RandomBytes(size_t(BIG) * BIG * 4, 4);
    uint8_t* table[1] = {picture.data()};
    for (auto _ : state) {
        ImgFlipApply(table, GR_FORMAT_ARGB_8888, BIG, BIG, 1, flipX, flipY);
        benchmark::DoNotOptimize(picture.data());
    }
    Rate(state, uint64_t(BIG) * BIG);
}

void BM_RectCopy(benchmark::State& state) {
    std::vector<uint8_t> source = RandomBytes(size_t(BIG) * BIG * 4, 5), dest(source.size());
    uint8_t* destTable[1] = {dest.data()};
    uint8_t* sourceTable[1] = {source.data()};
    for (auto _ : state) {
        // The rectangle covers the whole picture at equal formats, so the copy moves the same
        // 16,777,216 bytes as BM_Memcpy.
        ImgBltRect(destTable, nullptr, GR_FORMAT_ARGB_8888, {0, 0}, {BIG, BIG}, nullptr, sourceTable,
                   nullptr, GR_FORMAT_ARGB_8888, {0, 0, BIG, BIG}, {BIG, BIG}, nullptr, 1, 0, nullptr);
        benchmark::DoNotOptimize(dest.data());
    }
    Rate(state, uint64_t(BIG) * BIG);
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> source = RandomBytes(size_t(BIG) * BIG * 4, 5), dest(source.size());
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), source.size());
        benchmark::DoNotOptimize(dest.data());
    }
    Rate(state, uint64_t(BIG) * BIG);
}

// The arguments are flipX then flipY, so the vertical case is 0, 1.
BENCHMARK_CAPTURE(BM_Flip, vertical, 0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Flip, horizontal, 1, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Flip, both, 1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
