/*
 * Mirrors the levels of an image in place, using kernels looked up by kind and direction.
 * ImgFlipApply walks the levels from the largest down in three stages: whole-block kernels while
 * each flipped side divides into blocks, then index moves inside a single block, then a conversion
 * to 32 bits, a flip and a conversion back. The level counter and the dimensions carry over, so
 * each stage goes on where the one before stopped. The block kernels move blocks and permute only
 * their index fields, so the endpoints keep their values and order.
 */
#include "Engine/Gr/Img/ImgFlip.h"

#include <cstring>
#include <utility>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"

namespace {

constexpr uint32_t DXT_BLOCK_CX = 4, DXT_BLOCK_CY = 4;

// Block kinds of the compressed formats.
constexpr uint32_t FLIP_KIND_DXT1 = 0, FLIP_KIND_DXT3 = 1, FLIP_KIND_DXT5 = 2, FLIP_KIND_DXTA = 3;

// The size is a template constant, so each memcpy has a fixed length and needs no alignment, which
// 3-byte texels lack. The two texels must not overlap.
template <uint32_t Bytes>
void SwapTexel(uint8_t* a, uint8_t* b) {
    uint8_t t[Bytes];
    std::memcpy(t, a, Bytes);
    std::memcpy(a, b, Bytes);
    std::memcpy(b, t, Bytes);
}

// Swaps from both ends towards the middle; an odd width leaves its centre texel where it is. The
// width must be at least 1, as width - 1 wraps at 0.
template <uint32_t Bytes>
void MirrorRow(uint8_t* row, uint32_t width) {
    for (uint32_t i = 0, j = width - 1; i < j; ++i, --j)
        SwapTexel<Bytes>(row + i * Bytes, row + j * Bytes);
}

// Swaps only the bytes asked for, 8 at a time and then singly: a row of five 3-byte texels takes
// one step of 8 and 7 single bytes.
void SwapRows(uint8_t* a, uint8_t* b, size_t bytes) {
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8)
        SwapTexel<8>(a + i, b + i);
    for (; i < bytes; ++i)
        std::swap(a[i], b[i]);
}

// Both directions in one pass: row j mirrored into row h - 1 - j.
template <uint32_t Bytes>
void SwapRowsMirrored(uint8_t* a, uint8_t* b, uint32_t width) {
    for (uint32_t i = 0, k = width - 1; i < width; ++i, --k)
        SwapTexel<Bytes>(a + i * Bytes, b + k * Bytes);
}

template <uint32_t Bytes, uint32_t FlipX, uint32_t FlipY>
void FlipTexels(uint8_t* bits, Coord2u dims, uint32_t pitch) {
    // For height 5 the row pairs are 0 and 4, then 1 and 3, and both counters stop at 2, the row
    // still to be mirrored. For height 4 they stop at j = 2, k = 1, so the last loop does nothing
    // and no row is mirrored twice.
    uint32_t j = 0, k = dims.y - 1;
    for (; FlipY && j < k; ++j, --k) {
        uint8_t* a = bits + size_t(j) * pitch;
        uint8_t* b = bits + size_t(k) * pitch;
        if (FlipX)
            SwapRowsMirrored<Bytes>(a, b, dims.x);
        else
            SwapRows(a, b, size_t(dims.x) * Bytes);
    }
    // Without a vertical flip every row, with one the middle row of an odd height.
    if (FlipX)
        for (j = FlipY ? j : 0; j < (FlipY ? k + 1 : dims.y); ++j)
            MirrorRow<Bytes>(bits + size_t(j) * pitch, dims.x);
}

// ---- Blocks ------------------------------------------------------------------------

struct IndexField {
    uint32_t offset;     // first byte of the field in the block
    uint32_t fieldBits;  // bits per texel
};

struct BlockLayout {
    uint32_t   bytes;
    uint32_t   fieldCount;
    IndexField fields[2];
};

// Indexed by the FLIP_KIND constants, so the rows must keep their order. Only index fields are
// listed: endpoints hold for the whole block and have no position to mirror.
constexpr BlockLayout s_layouts[] = {
    {8, 1, {{4, 2}}},             // DXT1: colour indices
    {16, 2, {{0, 4}, {12, 2}}},   // DXT2, DXT3: explicit alpha, colour indices
    {16, 2, {{2, 3}, {12, 2}}},   // DXT4, DXT5, DXTL: alpha indices, colour indices
    {8, 1, {{2, 3}}},             // DXTA: alpha indices
};

// Moves the field of texel (x, y), x < w and y < h, to its mirrored place; the
// fields of texels outside w x h stay.
void PermuteField(uint8_t* block, IndexField f, uint32_t w, uint32_t h, uint32_t flipX,
                  uint32_t flipY) {
    uint32_t bytes = f.fieldBits * 2;  // 16 texels
    uint64_t in = 0;
    // Loads the field into the low bytes of the word, which relies on little-endian order; texel 0
    // is then in the lowest bits.
    std::memcpy(&in, block + f.offset, bytes);
    // Starting from a copy keeps the fields outside w x h, and reading from `in` while writing to
    // `out` keeps a moved field from overwriting one not yet read.
    uint64_t out  = in;
    uint64_t mask = (uint64_t(1) << f.fieldBits) - 1;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t tx = flipX ? w - 1 - x : x, ty = flipY ? h - 1 - y : y;
            // With 2-bit fields and a horizontal flip, texel (0, 0) goes from bits 0-1 to bits 6-7
            // when w is 4, but to bits 2-3 when w is 2.
            uint32_t from = f.fieldBits * (4 * y + x), to = f.fieldBits * (4 * ty + tx);
            out = (out & ~(mask << to)) | ((in >> from) & mask) << to;
        }
    std::memcpy(block + f.offset, &out, bytes);
}

void FlipInsideBlock(uint8_t* block, const BlockLayout& layout, uint32_t w, uint32_t h,
                     uint32_t flipX, uint32_t flipY) {
    for (uint32_t i = 0; i < layout.fieldCount; ++i)
        PermuteField(block, layout.fields[i], w, h, flipX, flipY);
}

// A partial block row or column counts as one block: the flip is exact for the
// texels that exist, whatever the padding holds.
template <uint32_t Kind, uint32_t FlipX, uint32_t FlipY>
void FlipBlocks(uint8_t* bits, Coord2u dims, uint32_t pitch) {
    const BlockLayout& layout = s_layouts[Kind];
    uint32_t across = (dims.x + DXT_BLOCK_CX - 1) / DXT_BLOCK_CX;
    uint32_t down   = (dims.y + DXT_BLOCK_CY - 1) / DXT_BLOCK_CY;
    auto at = [&](uint32_t i, uint32_t j) { return bits + size_t(j) * pitch + size_t(i) * layout.bytes; };
    for (uint32_t j = 0; j < down; ++j)
        for (uint32_t i = 0; i < across; ++i) {
            uint32_t ti = FlipX ? across - 1 - i : i, tj = FlipY ? down - 1 - j : j;
            // p and q number a block and its mirror place in row order. The mapping is its own
            // inverse, so taking only p <= q handles each pair once; with 3 blocks across, 0 pairs
            // with 2 and block 1 stays, flipped only inside.
            uint64_t p = uint64_t(j) * across + i, q = uint64_t(tj) * across + ti;
            if (p > q)
                continue;  // handled with its partner
            uint8_t* a = at(i, j);
            uint8_t* b = at(ti, tj);
            if (p < q) {
                uint8_t t[16];
                std::memcpy(t, a, layout.bytes);
                std::memcpy(a, b, layout.bytes);
                std::memcpy(b, t, layout.bytes);
                // After the swap both blocks are in their final place, and each still needs its
                // own texels mirrored.
                FlipInsideBlock(b, layout, 4, 4, FlipX, FlipY);
            }
            FlipInsideBlock(a, layout, 4, 4, FlipX, FlipY);
        }
}

#define FLIP_KINDS(kind, body)                                                         \
    {kind, 1, 0, body<kind, 1, 0>}, {kind, 0, 1, body<kind, 0, 1>}, {kind, 1, 1, body<kind, 1, 1>}

// The registry: constant data beside its lookup.
constexpr ImgFlipKernel s_kernels[] = {
    {8, 1, 0, FlipTexels<1, 1, 0>},  {8, 0, 1, FlipTexels<1, 0, 1>},  {8, 1, 1, FlipTexels<1, 1, 1>},
    {16, 1, 0, FlipTexels<2, 1, 0>}, {16, 0, 1, FlipTexels<2, 0, 1>}, {16, 1, 1, FlipTexels<2, 1, 1>},
    {24, 1, 0, FlipTexels<3, 1, 0>}, {24, 0, 1, FlipTexels<3, 0, 1>}, {24, 1, 1, FlipTexels<3, 1, 1>},
    {32, 1, 0, FlipTexels<4, 1, 0>}, {32, 0, 1, FlipTexels<4, 0, 1>}, {32, 1, 1, FlipTexels<4, 1, 1>},
    FLIP_KINDS(FLIP_KIND_DXT1, FlipBlocks), FLIP_KINDS(FLIP_KIND_DXT3, FlipBlocks),
    FLIP_KINDS(FLIP_KIND_DXT5, FlipBlocks), FLIP_KINDS(FLIP_KIND_DXTA, FlipBlocks),
};

#undef FLIP_KINDS

// Uncompressed formats use their bits per texel (8 and up) as the kind and compressed ones use 0
// to 3, so both share one lookup key without clashing. Compressed formats not listed here, such as
// GR_FORMAT_DXTN, end in NO_VALID_CASE.
uint32_t FlipKind(EGrFormat format) {
    if (!(ImgFmtClassify(format) & IMG_FMT_COMPRESSED))
        return ImgFmtGetBitsPerPixel(format);
    switch (format) {
        case GR_FORMAT_DXT1: return FLIP_KIND_DXT1;
        case GR_FORMAT_DXT2:
        case GR_FORMAT_DXT3: return FLIP_KIND_DXT3;
        case GR_FORMAT_DXT4:
        case GR_FORMAT_DXT5:
        case GR_FORMAT_DXTL: return FLIP_KIND_DXT5;
        case GR_FORMAT_DXTA: return FLIP_KIND_DXTA;
        default:             NO_VALID_CASE(format);
    }
    return 0;
}

}  // namespace

const ImgFlipKernel* ImgFlipLookup(uint32_t kind, uint32_t flipX, uint32_t flipY) {
    for (const ImgFlipKernel& k : s_kernels)
        if (k.kind == kind && k.flipX == flipX && k.flipY == flipY)
            return &k;
    return nullptr;
}

void ImgFlipApply(ImgBits bits, EGrFormat format, uint32_t width, uint32_t height,
                  uint32_t levels, uint32_t flipX, uint32_t flipY) {
    if (!flipX && !flipY)
        return;
    // The lookup compares for equality with 0 and 1, so other non-zero values must be reduced
    // first.
    flipX = flipX ? 1 : 0;
    flipY = flipY ? 1 : 0;
    Coord2u  block = ImgFmtGetBlockSize(format);
    uint32_t bitsPerTexel = ImgFmtGetBitsPerPixel(format);
    uint32_t kind = FlipKind(format);
    const ImgFlipKernel* kernel = ImgFlipLookup(kind, flipX, flipY);
    ASSERTMSG(kernel, "fullFlip");

    Coord2u  dims  = {width, height};
    uint32_t level = 0;
    // Whole blocks: every flipped side a whole number of blocks.
    for (; level < levels && (!flipX || !(dims.x % block.x)) && (!flipY || !(dims.y % block.y));
         ++level, dims = ImgHalveDims(dims)) {
        // Bytes per row of blocks: a DXT1 level 6 texels wide rounds up to 8, and 8 * 4 bits * 4
        // rows / 8 gives 16 bytes, two blocks. With 1 x 1 blocks this is the plain row size.
        uint32_t rounded = (dims.x + block.x - 1) & ~(block.x - 1);
        kernel->Flip(bits[level], dims, uint32_t(uint64_t(rounded) * bitsPerTexel * block.y / 8));
    }
    // Levels inside one block.
    if (ImgFmtClassify(format) & IMG_FMT_COMPRESSED) {
        // The texels mirror within the level's own size, not within the 4 x 4 block, so a 2 x 2
        // level swaps columns 0 and 1 and leaves the padding fields alone.
        for (; level < levels && dims.x <= DXT_BLOCK_CX && dims.y <= DXT_BLOCK_CY;
             ++level, dims = ImgHalveDims(dims)) {
            ASSERT(dims.x);
            ASSERT(dims.y);
            FlipInsideBlock(bits[level], s_layouts[kind], dims.x, dims.y, flipX, flipY);
        }
    }
    if (level == levels)
        return;
    // The rest through ARGB 8888; block levels are encoded again on the way back.
    const ImgFlipKernel* buffered = ImgFlipLookup(32, flipX, flipY);
    ASSERTMSG(buffered, "bufferedFlip");
    // Sized for the first level left, which is enough for the later ones as sides never grow. A 12
    // x 12 DXT1 image arrives here at 6 x 6, and its 3 x 3 and 1 x 1 levels then take this path
    // too.
    auto* buffer = static_cast<uint8_t*>(MEMALLOC(size_t(dims.x) * dims.y * 4, 0));
    for (; level < levels; ++level, dims = ImgHalveDims(dims)) {
        uint8_t* bufferTable[1] = {buffer};
        uint8_t* levelTable[1]  = {bits[level]};
        ImgBltConvert(bufferTable, nullptr, GR_FORMAT_ARGB_8888, nullptr, levelTable, nullptr,
                      format, nullptr, dims, 1, 0, nullptr);
        buffered->Flip(buffer, dims, dims.x * 4);
        ImgBltConvert(levelTable, nullptr, format, nullptr, bufferTable, nullptr,
                      GR_FORMAT_ARGB_8888, nullptr, dims, 1, 0, nullptr);
    }
    MemFree(buffer);
}
