// A text model of one 40-character line at 16 pixels (measure, bands, ARGB
// 4444 page, sheet rectangle, quad geoset, material and model), beside
// stb_truetype rendering the same line from DejaVu Sans into an 8-bit
// coverage buffer (metrics, kerning and each glyph's rasterisation).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrFont/GrFont.h"
#include "content/ContentFont.h"

namespace {

// Plain ASCII, so each byte is one character both for Wide and for the codepoint calls in the
// stb_truetype loop.
constexpr char     kLine[]  = "Sphinx of black quartz, judge my vow now";
// sizeof counts the terminating zero as well, so one comes off: 41 - 1 = 40.
constexpr uint32_t kChars   = sizeof(kLine) - 1;
constexpr float    kPixels  = 16;
static_assert(kChars == 40, "a 40-character line");

// Widens byte by byte and decodes no UTF-8, so it suits ASCII text only. The cast through uint8_t
// stops sign extension where char is signed: 0xE9 becomes 0x00E9, not 0xFFE9.
std::u16string Wide(const char* text) {
    std::u16string out;
    for (; *text; ++text)
        out += char16_t(uint8_t(*text));
    return out;
}

// The content set's 16-pixel DejaVu Sans range for 0x20..0x7F, in a file of its own.
struct BenchFont {
    // Stays null when any step before GrFontCreate fails; the benchmark tests it to learn whether
    // the setup worked.
    HGrFont     font = nullptr;
    // Set as soon as the directory exists, so the destructor removes the directory even when
    // writing the file failed.
    std::string path;
    BenchFont() {
        // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/kv-fontbench-XXXXXX";
        if (!mkdtemp(dir))
            return;
        path = std::string(dir) + "/sans.fnt";
        const ContentFontRange& range = ContentFontGetRange(CONTENT_FONT_SANS_ASCII);
        ContentBytes            bytes;
        if (!ContentFontWriteRange(range, &bytes) || !ContentSaveFile(path, bytes.data(), bytes.size()))
            return;
        Coord2u cell = {range.cellX, range.cellY};
        font         = GrFontCreate(0, &cell);
        GrFontAddRange(font, uint16_t(range.first), uint16_t(range.term), Wide(path.c_str()).c_str());
    }
    // Closes the font before its file goes, then removes the file before the directory, because
    // remove() takes a directory only when it is empty. Cutting the path at its last slash gives
    // that directory.
    ~BenchFont() {
        if (font)
            GrFontClose(font);
        if (!path.empty()) {
            std::remove(path.c_str());
            std::remove(path.substr(0, path.rfind('/')).c_str());
        }
    }
};

void BM_GrFontBuildModel(benchmark::State& state) {
    BenchFont bench;
    if (!bench.font) {
        // SkipWithError only marks the run as failed; the return is what keeps the null font out
        // of the loop.
        state.SkipWithError("no font range");
        return;
    }
    const std::u16string line    = Wide(kLine);
    const float          pos[2]  = {0, 0};
    const Rect           clip    = {-4096, -4096, 4096, 4096};
    for (auto _ : state) {
        HGrModel model = GrFontBuildModel(bench.font, line.c_str(), kChars, kPixels, pos, &clip, 0xFFFFFFFF, 0);
        benchmark::DoNotOptimize(model);
        // Closed within the timed loop, so models do not pile up over the iterations; the figure
        // therefore covers building, closing and the end-of-frame call.
        GrModelClose(model);
        GrFontEndFrame();
    }
    // Items are characters, here and in the stb_truetype run, so the two rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * kChars);
}
BENCHMARK(BM_GrFontBuildModel);

void BM_StbTruetypeLine(benchmark::State& state) {
    std::FILE* file = std::fopen(ContentFontPath(false).c_str(), "rb");
    if (!file) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    std::vector<unsigned char> ttf;
    // c is an int so that EOF stays distinct from a 0xFF byte in the font.
    for (int c; (c = std::fgetc(file)) != EOF;)
        ttf.push_back((unsigned char)c);
    std::fclose(file);
    // info keeps a pointer into ttf instead of a copy, so ttf must stay alive and unchanged while
    // info is in use.
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        state.SkipWithError("stbtt_InitFont");
        return;
    }
    const float scale = stbtt_ScaleForPixelHeight(&info, kPixels);
    int         ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    const int baseline = int(float(ascent) * scale);
    // descent is negative in stb_truetype, so ascent - descent is the full height. The scale maps
    // that to 16 pixels, and after truncation plus 2 the buffer gets 17 or 18 rows.
    const int height   = int(float(ascent - descent) * scale) + 2;
    const int width    = int(kChars) * int(kPixels) + 16;
    std::vector<unsigned char> buffer(size_t(width) * height);
    for (auto _ : state) {
        std::fill(buffer.begin(), buffer.end(), 0);
        float x = 1;
        for (uint32_t i = 0; i < kChars; ++i) {
            int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            stbtt_GetCodepointHMetrics(&info, kLine[i], &advance, &bearing);
            stbtt_GetCodepointBitmapBox(&info, kLine[i], scale, scale, &x0, &y0, &x1, &y1);
            // Box coordinates are relative to the pen and the baseline with y growing downwards,
            // so y0 is negative for a glyph that rises above the baseline: baseline 12 and y0 =
            // -11 give row 1.
            const int left = int(x) + x0, top = baseline + y0;
            // A space has an empty box and is skipped here, though the pen still advances below.
            // The other tests keep the whole glyph inside the buffer, since the rasteriser knows
            // only a pointer and a stride.
            if (x1 > x0 && y1 > y0 && left >= 0 && top >= 0 && left + (x1 - x0) <= width &&
                top + (y1 - y0) <= height)
                stbtt_MakeCodepointBitmap(&info, &buffer[size_t(top) * width + left], x1 - x0, y1 - y0, width,
                                          scale, scale, kLine[i]);
            x += float(advance) * scale;
            // Kerning needs a following character, so the last one adds none. The pen stays a
            // float and is truncated only for placing, so rounding does not build up along the
            // line.
            if (i + 1 < kChars)
                x += scale * float(stbtt_GetCodepointKernAdvance(&info, kLine[i], kLine[i + 1]));
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChars);
}
BENCHMARK(BM_StbTruetypeLine);

}  // namespace

BENCHMARK_MAIN();
