// Glyph pages into 256 x 256 sheets: 1,000 allocations of glyph-sized
// rectangles, each followed by a blended blit of the glyph's ARGB 8888 texels
// into its cell, beside stb_rect_pack packing the same rectangles with pixman
// compositing the same pixels with OVER. A full sheet starts a new one.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>
#pragma GCC diagnostic pop

#include "Engine/Gr/GrTexSheetPack.h"
#include "Engine/Gr/Img/ImgBlt.h"

namespace {

// Glyphs are 6 to 24 texels wide and 10 to 24 high, cut from one 32 x 32 image.
constexpr uint32_t SHEET = 256, GLYPHS = 1000, MAX_SIDE = 32;

// The workload shared by the four benchmarks: the rectangle sizes and the one image that the
// glyphs are cut from.
struct Glyphs {
    std::vector<uint32_t> w, h;
    std::vector<uint8_t>  texels;  // MAX_SIDE x MAX_SIDE ARGB 8888, alpha ramps
    Glyphs() {
        // A fixed start value makes the sequence, and so the sizes and their order, the same for
        // each packer and each run. The multiplication wraps modulo 2^32 by design of such
        // generators.
        uint32_t x = 43;
        for (uint32_t i = 0; i < GLYPHS; ++i) {
            x = x * 1664525u + 1013904223u;
            // The remainder is 0 to 18, so widths run from 6 to 24; the next line gives 10 to 24
            // in the same way. Both must stay within MAX_SIDE or a blit would read past the image.
            // The shifts skip the lowest bits, which repeat quickly in this kind of generator.
            w.push_back(6 + (x >> 8) % 19);
            h.push_back(10 + (x >> 16) % 15);
        }
        texels.resize(MAX_SIDE * MAX_SIDE * 4);
        for (uint32_t i = 0; i < MAX_SIDE * MAX_SIDE; ++i) {
            // The ramp wraps at 256: texel 36 has alpha 252 and texel 37 has 259 - 256 = 3.
            uint8_t a = uint8_t(i * 7);
            // Premultiplied for pixman; ours blends the same bytes.
            texels[i * 4 + 0] = uint8_t(a / 2);
            texels[i * 4 + 1] = uint8_t(a / 3);
            texels[i * 4 + 2] = a;
            // On a little-endian machine byte 3 is the top byte of the 32-bit pixel, where
            // PIXMAN_a8r8g8b8 has its alpha. No colour byte exceeds it, as premultiplied data
            // requires: a = 90 gives 45, 30, 90, 90.
            texels[i * 4 + 3] = a;
        }
    }
};

const Glyphs& TheGlyphs() {
    static const Glyphs g;
    return g;
}

// One rectangle into stb_rect_pack's sheet, starting a new sheet when full.
stbrp_rect StbPlace(stbrp_context* ctx, std::vector<stbrp_node>& nodes, uint32_t w, uint32_t h, uint32_t* sheets) {
    stbrp_rect r{};
    r.w = int(w);
    r.h = int(h);
    // The context keeps its skyline between calls, so rectangles can go in one at a time. That
    // gives stb the same fixed order as the sheet allocator, with no chance to sort the whole set
    // first.
    if (!stbrp_pack_rects(ctx, &r, 1)) {
        // Starting over reuses the same nodes and forgets the earlier placements. The second
        // attempt then has room, since the largest glyph is 24 x 24 and the sheet is an empty 256
        // x 256.
        stbrp_init_target(ctx, SHEET, SHEET, nodes.data(), int(nodes.size()));
        ++*sheets;
        stbrp_pack_rects(ctx, &r, 1);
    }
    return r;
}

// kIsRate divides the total by the elapsed time, so the counter reads as glyphs per second
// whatever the iteration count.
void Rate(benchmark::State& state) {
    state.counters["glyphs/s"] =
        benchmark::Counter(double(state.iterations()) * GLYPHS, benchmark::Counter::kIsRate);
}

void BM_SheetAllocBlend(benchmark::State& state) {
    const Glyphs&        g = TheGlyphs();
    std::vector<uint8_t> sheetTexels(SHEET * SHEET * 4);
    uint8_t*             destTable[1]   = {sheetTexels.data()};
    // The cast only satisfies the table's type; the glyph image is shared by the benchmarks and
    // serves as the source of the blit.
    uint8_t*             sourceTable[1] = {const_cast<uint8_t*>(g.texels.data())};
    // Pitches are in bytes: 256 x 4 = 1024 for the sheet and 32 x 4 = 128 for the glyph image.
    const int32_t        destPitch[1]   = {int32_t(SHEET * 4)};
    const int32_t        sourcePitch[1] = {int32_t(MAX_SIDE * 4)};
    uint32_t             sheets         = 0;
    for (auto _ : state) {
        auto* sheet = new CIGrRectangleSheet(SHEET, SHEET);
        for (uint32_t i = 0; i < GLYPHS; ++i) {
            CIGrRectangleSheet::Node* n = sheet->Alloc(g.w[i], g.h[i]);
            // A null node means the sheet is full. The new sheet starts with empty bookkeeping but
            // blends into the same texel buffer, which is not cleared, so glyphs land on top of
            // earlier ones, as they do in the pixman run.
            if (!n) {
                delete sheet;
                sheet = new CIGrRectangleSheet(SHEET, SHEET);
                ++sheets;
                n = sheet->Alloc(g.w[i], g.h[i]);
            }
            ImgBltRect(destTable, nullptr, GR_FORMAT_ARGB_8888, {n->x0, n->y0}, {SHEET, SHEET}, destPitch,
                       sourceTable, nullptr, GR_FORMAT_ARGB_8888, {0, 0, g.w[i], g.h[i]},
                       {MAX_SIDE, MAX_SIDE}, sourcePitch, 1, GR_BLT_BLEND, nullptr);
        }
        // The sheet's creation and deletion both fall inside the timed loop.
        delete sheet;
        benchmark::DoNotOptimize(sheetTexels.data());
    }
    // Counts the restarts per iteration, not the sheet each iteration begins with; the stb figure
    // is counted the same way, so the two show how tightly each one packs.
    state.counters["sheets"] = double(sheets) / double(state.iterations());
    Rate(state);
}
BENCHMARK(BM_SheetAllocBlend);

void BM_StbRectPackPixmanOver(benchmark::State& state) {
    const Glyphs&        g = TheGlyphs();
    std::vector<uint8_t> sheetTexels(SHEET * SHEET * 4);
    // pixman works directly on the caller's memory, so sheetTexels and the glyph texels must
    // outlive both images. Its stride is in bytes too.
    pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, SHEET, SHEET,
                                                    reinterpret_cast<uint32_t*>(sheetTexels.data()), SHEET * 4);
    pixman_image_t* source = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, MAX_SIDE, MAX_SIDE,
        reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(g.texels.data())), MAX_SIDE * 4);
    // One node per column: with fewer nodes than the sheet is wide, stb_rect_pack may round widths
    // up and waste space.
    std::vector<stbrp_node> nodes(SHEET);
    uint32_t                sheets = 0;
    for (auto _ : state) {
        // ctx stores pointers into nodes, so the vector must not be resized while the context is
        // in use.
        stbrp_context ctx;
        stbrp_init_target(&ctx, SHEET, SHEET, nodes.data(), int(nodes.size()));
        for (uint32_t i = 0; i < GLYPHS; ++i) {
            stbrp_rect r = StbPlace(&ctx, nodes, g.w[i], g.h[i], &sheets);
            // There is no mask; the glyph is read from the image's top left corner and composited
            // at the place the packer chose.
            pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, dest, 0, 0, 0, 0, r.x, r.y, r.w, r.h);
        }
        benchmark::DoNotOptimize(sheetTexels.data());
    }
    pixman_image_unref(source);
    pixman_image_unref(dest);
    state.counters["sheets"] = double(sheets) / double(state.iterations());
    Rate(state);
}
BENCHMARK(BM_StbRectPackPixmanOver);

// The packing alone, both ways.
void BM_SheetAlloc(benchmark::State& state) {
    const Glyphs& g = TheGlyphs();
    for (auto _ : state) {
        auto* sheet = new CIGrRectangleSheet(SHEET, SHEET);
        // Same retry as in the blending run, without the blit, so the difference between the two
        // is roughly the cost of the blending.
        for (uint32_t i = 0; i < GLYPHS; ++i)
            if (!sheet->Alloc(g.w[i], g.h[i])) {
                delete sheet;
                sheet = new CIGrRectangleSheet(SHEET, SHEET);
                sheet->Alloc(g.w[i], g.h[i]);
            }
        delete sheet;
    }
    Rate(state);
}
BENCHMARK(BM_SheetAlloc);

void BM_StbRectPack(benchmark::State& state) {
    const Glyphs&           g = TheGlyphs();
    std::vector<stbrp_node> nodes(SHEET);
    // StbPlace needs somewhere to count its restarts; this run does not report the number.
    uint32_t                sheets = 0;
    for (auto _ : state) {
        stbrp_context ctx;
        stbrp_init_target(&ctx, SHEET, SHEET, nodes.data(), int(nodes.size()));
        for (uint32_t i = 0; i < GLYPHS; ++i) {
            stbrp_rect r = StbPlace(&ctx, nodes, g.w[i], g.h[i], &sheets);
            // Keeps the placement from being optimised away now that no compositing uses it.
            benchmark::DoNotOptimize(r.x);
        }
    }
    Rate(state);
}
BENCHMARK(BM_StbRectPack);

}  // namespace
BENCHMARK_MAIN();
