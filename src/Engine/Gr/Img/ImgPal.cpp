/*
 * Builds a table that turns a 16-bit 5-6-5 colour into the index of a close palette entry, and
 * checks palettes for alpha. To avoid comparing 65536 colours with the whole palette, the build
 * files the entries into coarse, overlapping cells of the colour cube, gives each empty cell one
 * entry, and then searches just the cell a colour falls in. The working state is freed before
 * returning; the table is the caller's until passed to ImgPalFreeInverse.
 */
#include "Engine/Gr/Img/ImgPal.h"

#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace {

// The colour cube in 15 cells per channel; cell k holds the values 16k to
// 16k + 31, so neighbouring cells overlap by 16.
constexpr uint32_t CELLS_PER_SIDE = 15;
constexpr uint32_t CELLS          = CELLS_PER_SIDE * CELLS_PER_SIDE * CELLS_PER_SIDE;
constexpr int32_t  END            = -1;

struct CellNode {
    int32_t entry;
    int32_t next;
};

struct BuildState {
    int32_t  head[CELLS];
    // An entry lies in at most two cells per channel, so 8 in all, and a cell left empty takes one
    // node more; Push asserts this bound.
    CellNode nodes[IMG_PAL_ENTRIES * 8 + CELLS];
    uint32_t nodeCount;
    uint32_t square[256][256];  // (a - b) squared
};

uint32_t CellIndex(uint32_t r, uint32_t g, uint32_t b) {
    return (r * CELLS_PER_SIDE + g) * CELLS_PER_SIDE + b;
}

void Push(BuildState* s, uint32_t cell, uint32_t entry) {
    ASSERT(s->nodeCount < std::size(s->nodes));
    s->nodes[s->nodeCount] = {int32_t(entry), s->head[cell]};
    s->head[cell]          = int32_t(s->nodeCount++);
}

// First and last cell holding v: 40 gives 1 and 2, that is 16..47 and 32..63. The corrections keep
// values below 32 from going under cell 0 and those from 240 up within cell 14.
uint32_t FirstCell(uint32_t v) { return v / 16 - (v > 15 ? 1 : 0); }
uint32_t LastCell(uint32_t v) { return v / 16 - (v >= 240 ? 1 : 0); }

// Cell of a colour channel when looking an entry up: the cell centred nearest it.
uint32_t LookupCell(uint32_t v) {
    // Values 24 to 39 give 2 and so cell 1, centred on 32. At the ends, 0 stays in cell 0 and 255
    // gives 16, less 2, which is 14.
    uint32_t r = (v + 8) >> 4;
    return r - (r > 15 ? 1 : 0) - (r > 0 ? 1 : 0);
}

uint32_t Distance(const BuildState& s, const uint8_t* entry, uint32_t r, uint32_t g, uint32_t b) {
    return s.square[entry[2]][r] + s.square[entry[1]][g] + s.square[entry[0]][b];
}

}  // namespace

ImgPalInverse* ImgPalBuildInverse(const uint8_t palette[IMG_PAL_ENTRIES * 4]) {
    auto* inverse = static_cast<ImgPalInverse*>(MEMALLOC(IMG_PAL_INVERSE_BYTES, 0));
    auto* s       = static_cast<BuildState*>(MEMALLOC(sizeof(BuildState), 0));
    // 0 is a valid node index, so an empty list needs END.
    for (int32_t& h : s->head)
        h = END;
    s->nodeCount = 0;
    // The unsigned difference may wrap, but its square is still right modulo 2^32: 0 and 255 give
    // 65025.
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t b = 0; b < 256; ++b)
            s->square[a][b] = (a - b) * (a - b);

    // Without any opaque entry every entry is a candidate, so that each cell
    // has one and the table is defined.
    uint32_t threshold = 0;
    for (uint32_t i = 0; i < IMG_PAL_ENTRIES; ++i)
        if (palette[4 * i + 3] >= IMG_PAL_OPAQUE_ALPHA)
            threshold = IMG_PAL_OPAQUE_ALPHA;
    auto candidate = [&](uint32_t i) { return palette[4 * i + 3] >= threshold; };

    for (uint32_t i = 0; i < IMG_PAL_ENTRIES; ++i) {
        if (!candidate(i))
            continue;
        const uint8_t* e = palette + 4 * i;
        for (uint32_t r = FirstCell(e[2]); r <= LastCell(e[2]); ++r)
            for (uint32_t g = FirstCell(e[1]); g <= LastCell(e[1]); ++g)
                for (uint32_t b = FirstCell(e[0]); b <= LastCell(e[0]); ++b)
                    Push(s, CellIndex(r, g, b), i);
    }

    // A cell no entry reaches takes the entry nearest its centre.
    for (uint32_t cell = CELLS; cell-- > 0;) {
        if (s->head[cell] != END)
            continue;
        uint32_t r = cell / (CELLS_PER_SIDE * CELLS_PER_SIDE) * 16 + 16;
        uint32_t g = cell / CELLS_PER_SIDE % CELLS_PER_SIDE * 16 + 16;
        uint32_t b = cell % CELLS_PER_SIDE * 16 + 16;
        uint32_t best = 0, bestDistance = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < IMG_PAL_ENTRIES; ++i) {
            if (!candidate(i))
                continue;
            uint32_t d = Distance(*s, palette + 4 * i, r, g, b);
            // With <= the last of equally near entries wins, here the higher index.
            if (d <= bestDistance) {
                bestDistance = d;
                best         = i;
            }
        }
        Push(s, cell, best);
    }

    // Only the colour's own cell is searched, so an entry more than 8 away in some channel may lie
    // outside it and go unseen, even if it is nearer overall.
    for (uint32_t c = 0; c < 65536; ++c) {
        uint32_t r = ImgPrec5To8(c >> 11), g = ImgPrec6To8(c >> 5 & 0x3F), b = ImgPrec5To8(c & 0x1F);
        int32_t  node = s->head[CellIndex(LookupCell(r), LookupCell(g), LookupCell(b))];
        uint32_t best = 0, bestDistance = 0xFFFFFFFFu;
        // Entries were pushed in ascending order: on a tie the later node, the
        // lower index, wins.
        for (; node != END; node = s->nodes[node].next) {
            uint32_t i = uint32_t(s->nodes[node].entry);
            uint32_t d = Distance(*s, palette + 4 * i, r, g, b);
            if (d <= bestDistance) {
                bestDistance = d;
                best         = i;
            }
        }
        inverse[c] = uint8_t(best);
    }

    uint32_t transparent = 0;
    for (uint32_t i = 1; i < IMG_PAL_ENTRIES; ++i)
        if (palette[4 * i + 3] < palette[4 * transparent + 3])
            transparent = i;
    // Must follow the loop above, which also writes this slot. The strict < picks the lowest index
    // among entries of equal alpha.
    inverse[IMG_PAL_TRANSPARENT_INDEX] = uint8_t(transparent);

    MemFree(s);
    return inverse;
}

void ImgPalFreeInverse(ImgPalInverse* inverse) {
    ASSERT(inverse);
    MemFree(inverse);
}

// Tests for exactly 255, not IMG_PAL_OPAQUE_ALPHA, so a single entry of 254 already gives 1.
int ImgPalHasAlpha(const uint8_t palette[IMG_PAL_ENTRIES * 4]) {
    for (uint32_t i = 0; i < IMG_PAL_ENTRIES; ++i)
        if (palette[4 * i + 3] != 255)
            return 1;
    return 0;
}
