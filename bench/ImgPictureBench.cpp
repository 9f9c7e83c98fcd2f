// Decoding 1024 x 1024 BMP, TGA and PSD files beside stb_image reading the same
// files (in their own channel order, as each library keeps it).
#include <benchmark/benchmark.h>

#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PSD
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgPsd.h"
#include "Engine/Gr/Img/ImgTga.h"
#include "content/ContentPicture.h"

namespace {

constexpr uint32_t SIDE = 1024;

// The values index the cache in File, which has four slots, so a new kind needs a larger array
// there.
enum PictureFile { FILE_BMP_24, FILE_TGA_32, FILE_TGA_32_RLE, FILE_PSD_32 };

// Shading with hard-edged panels: a screenshot or a texture's source.
ImgBits Picture(EGrFormat format) {
    ImgBits  bits = ImgMemAlloc(format, {SIDE, SIDE}, 1, nullptr);
    uint32_t bpp  = ImgFmtGetBitsPerPixel(format) / 8;
    for (uint32_t y = 0; y < SIDE; ++y)
        for (uint32_t x = 0; x < SIDE; ++x) {
            // The shifts don't overlap because each part fits a byte: x / 4 and y / 4 reach 255,
            // and (x + y) / 8 reaches 2046 / 8 = 255.
            uint32_t p = 0xFF000000u | (x / 4) << 16 | (y / 4) << 8 | ((x + y) / 8);
            // The first panel covers columns 64 to 127 and rows 64 to 95. Its alpha of 0xC0 gives
            // the 32-bit files some pixels that aren't opaque.
            if (x / 64 % 3 == 1 && y / 32 % 4 == 2)
                p = 0xC0203040u;
            // Bytes go out lowest first: blue, green, red, then alpha. At 3 bytes a pixel the loop
            // ends before alpha.
            for (uint32_t b = 0; b < bpp; ++b)
                bits[0][(size_t(y) * SIDE + x) * bpp + b] = uint8_t(p >> (8 * b));
        }
    return bits;
}

// Makes each file on first request and keeps it. The returned reference points into static
// storage, so it stays valid between benchmarks.
const TArray<uint8_t>& File(PictureFile which) {
    static TArray<uint8_t> files[4];
    TArray<uint8_t>&       file = files[which];
    // An empty array means the file hasn't been made yet.
    if (file.Count())
        return file;
    EGrFormat format = which == FILE_BMP_24 ? GR_FORMAT_RGB_888 : GR_FORMAT_ARGB_8888;
    ImgBits   bits   = Picture(format);
    if (which == FILE_BMP_24) {
        ImgBmpWritePlain(bits, nullptr, format, {SIDE, SIDE}, 1, &file);
    } else if (which == FILE_PSD_32) {
        ImgPsdWrite(bits, nullptr, format, {SIDE, SIDE}, 1, &file);
    } else {
        ImgTgaWrite(bits, nullptr, format, {SIDE, SIDE}, 1, &file);
        // The plain form: the writer chose run-length packets for these runs.
        if (which == FILE_TGA_32 && (file[2] & 8)) {
            // A TGA header is 18 bytes and byte 2 is the image type, where the bit of value 8
            // marks run-length packing. Cutting to 18 keeps the header alone, and type 2 is plain
            // true colour.
            file.SetCount(18);
            file[2] = 2;
            // Rows go from the last to the first, TGA's default bottom-up order. Testing before
            // the decrement lets the unsigned counter cover 1023 down to 0 without wrapping past
            // the end.
            for (uint32_t row = SIDE; row-- > 0;)
                file.Add(bits[0] + size_t(row) * SIDE * 4, SIDE * 4);
        }
    }
    // Freed only now, because the plain TGA rows above are read straight from these pixels.
    MemFree(bits);
    return file;
}

void Rate(benchmark::State& state) {
    state.counters["Mpixel/s"] = benchmark::Counter(double(state.iterations()) * SIDE * SIDE / 1e6,
                                                    benchmark::Counter::kIsRate);
}

// Probes, allocates, decodes and frees in each pass. The allocation belongs in the time because
// stb_image allocates its result inside its own call too.
void BM_ImgDecode(benchmark::State& state, PictureFile which, ImgProbeFn probe,
                  ImgDecodeFn decode) {
    const TArray<uint8_t>& file = File(which);
    for (auto _ : state) {
        EGrFormat format;
        Coord2u   dims;
        uint32_t  levels;
        uint8_t*  palette;
        if (!probe(file.Ptr(), file.Count(), &format, &dims, &levels)) {
            state.SkipWithError("not read");
            return;
        }
        // The allocation also sets the palette pointer, which the decoder takes along with the
        // pixels.
        ImgBits bits = ImgMemAlloc(format, dims, 0, &palette);
        decode(file.Ptr(), file.Count(), format, dims, levels, bits,
               reinterpret_cast<ColorArgb*>(palette));
        benchmark::DoNotOptimize(bits[0]);
        MemFree(bits);
    }
    Rate(state);
}

void BM_StbDecode(benchmark::State& state, PictureFile which) {
    const TArray<uint8_t>& file = File(which);
    for (auto _ : state) {
        int      w, h, n;
        // A request for 0 channels keeps the file's own count, 3 for the BMP and 4 for the others,
        // so no channel conversion is timed. A null result means the file wasn't read.
        uint8_t* pixels = stbi_load_from_memory(file.Ptr(), int(file.Count()), &w, &h, &n, 0);
        if (!pixels) {
            state.SkipWithError(stbi_failure_reason());
            return;
        }
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    Rate(state);
}

// A few bytes claiming 16384 x 16384, refused by the image services: the
// refusal, its log line included, must cost next to nothing (goal: under a
// millisecond).
void BM_HugeClaimRefused(benchmark::State& state, ContentHugeClaim claim) {
    ContentBytes file;
    // The file is made once before the loop, so only the refusal is timed.
    ContentWriteHugeClaim(claim, &file);
    for (auto _ : state) {
        ImgBits bits = nullptr;
        // Success is the failure case here: a load that goes through is freed and reported as an
        // error. After a refusal the loop has nothing to free.
        if (GrImageLoadFromMemory(uint32_t(file.size()), file.data(), &bits, nullptr, nullptr, nullptr, nullptr)) {
            GrImageFree(bits);
            state.SkipWithError("loaded");
            return;
        }
    }
}

}  // namespace

// The probe and decoder must belong to the file kind named beside them. Both TGA kinds use the
// same pair, since the header's type tells plain from run-length data.
BENCHMARK_CAPTURE(BM_ImgDecode, Bmp24, FILE_BMP_24, ImgBmpProbe, ImgBmpDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StbDecode, Bmp24, FILE_BMP_24)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ImgDecode, Tga32, FILE_TGA_32, ImgTgaProbe, ImgTgaDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StbDecode, Tga32, FILE_TGA_32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ImgDecode, Tga32Rle, FILE_TGA_32_RLE, ImgTgaProbe, ImgTgaDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StbDecode, Tga32Rle, FILE_TGA_32_RLE)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ImgDecode, Psd32, FILE_PSD_32, ImgPsdProbe, ImgPsdDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StbDecode, Psd32, FILE_PSD_32)->Unit(benchmark::kMicrosecond);

// One case for each format with a huge claim. They report time only, as no pixels are produced to
// count.
BENCHMARK_CAPTURE(BM_HugeClaimRefused, BmpRle8, CONTENT_HUGE_BMP_RLE8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HugeClaimRefused, TgaRle, CONTENT_HUGE_TGA_RLE)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HugeClaimRefused, Pcx, CONTENT_HUGE_PCX)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HugeClaimRefused, Atex, CONTENT_HUGE_ATEX)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
