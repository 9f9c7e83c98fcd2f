/*
 * Writes DDS pictures in two steps: a general image writer produces the header and random blocks,
 * then the block bytes at the end of the output are reworked in place. Undrawn kinds only get
 * their colour endpoints reordered, while drawn kinds have their blocks replaced by a shape. The
 * shape test works in full-resolution texels, so a half-size picture and the lower levels sample
 * the same shape with a larger step. The row table ties file names and ids to the argument that
 * selects kind and size.
 */
#include "content/ContentCompositeArt.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "Client/Const/ConstManifest.h"
#include "content/ContentTexture.h"

namespace {

// Indexed by ContentCompositeArtKind, so the rows must keep the enum's order. A drawn kind has to
// be DXT5, because PutShapeBlock writes 16-byte blocks with interpolated alpha.
constexpr ContentCompositeArtInfo s_info[CONTENT_COMPOSITE_ART_KINDS] = {
    {256, 128, "DXT1", false}, {256, 256, "DXT5", false}, {256, 128, "DXT5", true}, {256, 256, "DXT5", true},
    {256, 128, "DXT5", true},  {64, 64, "DXT5", true},    {64, 64, "DXT3", false},  {64, 64, "DXT5", true},
};

constexpr uint32_t TRIM_BAND     = 16;
constexpr uint32_t EMBLEM_RADIUS = 24;

// A DXT5 block of one colour (first endpoint above the second, every index
// 0) whose alpha is 255 where the shape covers the texel and 0 elsewhere.
void PutShapeBlock(const ContentMaskShape& inside, uint32_t scale, uint32_t bx, uint32_t by, uint32_t side,
                   uint8_t* block) {
    uint64_t alphaBits = 0;
    for (uint32_t t = 0; t < 16; ++t) {
        // Texels run row by row within the block. In a level narrower than four texels the columns
        // from `side` on are padding and count as outside.
        const uint32_t x = bx * 4 + t % 4, y = by * 4 + t / 4;
        // Index 0 is the first endpoint (255), 1 the second (0).
        const bool in = x < side && inside(x * scale, y * scale);
        // Sixteen 3-bit indices fill 48 bits, the six bytes after the alpha endpoints. A block
        // wholly inside gives six zeros, one wholly outside 49 92 24 49 92 24.
        alphaBits |= uint64_t(in ? 0 : 1) << (3 * t);
    }
    block[0] = 255;
    block[1] = 0;
    for (int k = 0; k < 6; ++k)
        block[2 + k] = uint8_t(alphaBits >> (8 * k));
    // A colour of the block's place, 5-6-5, kept above the second endpoint 0.
    const uint16_t colour = uint16_t(0x8000 | (bx * 7 % 16) << 11 | (by * 13 % 64) << 5 | ((bx + by) % 32));
    // Low byte first: block (1, 2) has the colour 0xBB43, stored as 43 BB.
    block[8]  = uint8_t(colour);
    block[9]  = uint8_t(colour >> 8);
    block[10] = block[11] = 0;
    block[12] = block[13] = block[14] = block[15] = 0;
}

// Takes the 8-byte colour half of a block and makes its first endpoint the larger, which in DXT1
// selects four colours instead of three and transparency. The indices stay, so a swap changes
// which texel gets which colour; random pixels can bear that.
void FourColours(uint8_t* half) {
    uint16_t c0 = uint16_t(half[0] | half[1] << 8), c1 = uint16_t(half[2] | half[3] << 8);
    // Equal endpoints are moved apart by one: 0x1234 twice becomes 0x1234 and 0x1233. Two zeros
    // raise the first instead, since lowering the second would wrap it to 0xFFFF.
    if (c0 == c1)
        c0 == 0 ? c0 = 1 : --c1;
    else if (c0 < c1)
        std::swap(c0, c1);
    half[0] = uint8_t(c0), half[1] = uint8_t(c0 >> 8), half[2] = uint8_t(c1), half[3] = uint8_t(c1 >> 8);
}

// A companion row needs both the id one higher and the HALF bit: the size written follows from the
// argument alone.
const ContentCompositeArtRow s_rows[] = {
    {"composite-dyed-blit1.dds", CONST_COMPOSITE_DYED_ITEM_FILES[0], CONTENT_COMPOSITE_ART_BLIT1},
    {"composite-dyed-blit1-half.dds", CONST_COMPOSITE_DYED_ITEM_FILES[0] + 1,
     CONTENT_COMPOSITE_ART_BLIT1 | CONTENT_COMPOSITE_ART_HALF},
    {"composite-dyed-mask1.dds", CONST_COMPOSITE_DYED_ITEM_FILES[1], CONTENT_COMPOSITE_ART_MASK1},
    {"composite-dyed-mask1-half.dds", CONST_COMPOSITE_DYED_ITEM_FILES[1] + 1,
     CONTENT_COMPOSITE_ART_MASK1 | CONTENT_COMPOSITE_ART_HALF},
    {"composite-dyed-blit0.dds", CONST_COMPOSITE_DYED_ITEM_FILES[2], CONTENT_COMPOSITE_ART_BLIT0},
    {"composite-dyed-blit0-half.dds", CONST_COMPOSITE_DYED_ITEM_FILES[2] + 1,
     CONTENT_COMPOSITE_ART_BLIT0 | CONTENT_COMPOSITE_ART_HALF},
    {"composite-dyed-mask0.dds", CONST_COMPOSITE_DYED_ITEM_FILES[3], CONTENT_COMPOSITE_ART_MASK0},
    {"composite-dyed-mask0-half.dds", CONST_COMPOSITE_DYED_ITEM_FILES[3] + 1,
     CONTENT_COMPOSITE_ART_MASK0 | CONTENT_COMPOSITE_ART_HALF},
    {"guild-trim-0.dds", CONST_GUILD_TRIM_FILES[0], CONTENT_COMPOSITE_ART_TRIM},
    {"guild-trim-1.dds", CONST_GUILD_TRIM_FILES[1], CONTENT_COMPOSITE_ART_TRIM},
    {"guild-trim-2.dds", CONST_GUILD_TRIM_FILES[2], CONTENT_COMPOSITE_ART_TRIM},
    {"guild-emblem-1.dds", CONST_GUILD_EMBLEM_FILES[0], CONTENT_COMPOSITE_ART_EMBLEM},
    {"guild-emblem-2.dds", CONST_GUILD_EMBLEM_FILES[1], CONTENT_COMPOSITE_ART_EMBLEM},
    {"ui-fallback-picture.dds", CONST_UI_FALLBACK_PICTURE_FILES[0], CONTENT_COMPOSITE_ART_UI_PICTURE},
    {"ui-fallback-mask.dds", CONST_UI_FALLBACK_PICTURE_FILES[1], CONTENT_COMPOSITE_ART_UI_MASK},
};

}  // namespace

// Gives full-resolution sizes for a half kind too, so the caller divides. The remainder keeps an
// unknown kind inside the table.
ContentCompositeArtInfo ContentCompositeArtGetInfo(uint32_t kind) {
    return s_info[(kind & ~CONTENT_COMPOSITE_ART_HALF) % CONTENT_COMPOSITE_ART_KINDS];
}

bool ContentCompositeArtInside(uint32_t kind, uint32_t x, uint32_t y) {
    kind &= ~CONTENT_COMPOSITE_ART_HALF;
    const ContentCompositeArtInfo info = ContentCompositeArtGetInfo(kind);
    switch (kind) {
        case CONTENT_COMPOSITE_ART_TRIM:
            // For 256 x 128 this covers columns 0 to 15 and 240 to 255, and rows 0 to 15 and 112
            // to 127.
            return x < TRIM_BAND || y < TRIM_BAND || x >= info.width - TRIM_BAND || y >= info.height - TRIM_BAND;
        case CONTENT_COMPOSITE_ART_EMBLEM: {
            // Texel centres against the picture's centre, in half texels.
            const int dx = int(2 * x + 1) - int(info.width), dy = int(2 * y + 1) - int(info.height);
            // Half texels double the radius, hence the factor 4: the limit is 2304. In row 32, x =
            // 55 gives 47 * 47 + 1 = 2210 and is inside, x = 56 gives 2402 and is not.
            return uint32_t(dx * dx + dy * dy) <= 4 * EMBLEM_RADIUS * EMBLEM_RADIUS;
        }
        default:
            return x < info.width / 2;
    }
}

void ContentWriteCompositeArt(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    const ContentCompositeArtInfo info  = ContentCompositeArtGetInfo(arg);
    const uint32_t                scale = arg & CONTENT_COMPOSITE_ART_HALF ? 2 : 1;
    const uint32_t                w = info.width / scale, h = info.height / scale;
    // Counted from the halved size, so the companion has one level fewer: 9 for 256 x 128, 8 for
    // 128 x 64.
    const uint32_t                levels = ContentCompositeArtLevels(w, h);
    ContentWriteDdsImage({w, h, levels, info.fourCc, false}, rng, out);
    const size_t bytesPer = std::string_view(info.fourCc) == "DXT1" ? 8 : 16;
    size_t       blockBytes = 0;
    for (uint32_t n = 0; n < levels; ++n)
        blockBytes += size_t((std::max(w >> n, 1u) + 3) / 4) * ((std::max(h >> n, 1u) + 3) / 4) * bytesPer;
    // Found from the end, so the header's size need not be known here; it relies on the image
    // ending with its blocks, and on the sum above rounding each level up to whole blocks.
    size_t at = out->size() - blockBytes;
    // The colour half is the last 8 bytes of a block, which in DXT1 is the whole block.
    if (!info.drawn) {
        // Four-colour blocks only (the first endpoint above the second), as
        // an encoder writes opaque pictures.
        for (; at < out->size(); at += bytesPer)
            FourColours(&(*out)[at + bytesPer - 8]);
        return;
    }
    const auto inside = [arg](uint32_t x, uint32_t y) { return ContentCompositeArtInside(arg, x, y); };
    ContentPutMaskLevels(w, h, levels, scale, inside, &(*out)[at]);
}

// Overwrites `blocks` from its start, so it must have room for 16 bytes per block of each level,
// part blocks rounded up. The sampling step is scale << n: level 0 of a half picture steps by 2,
// as level 1 of the full one does.
void ContentPutMaskLevels(uint32_t w, uint32_t h, uint32_t levels, uint32_t scale, const ContentMaskShape& inside,
                          uint8_t* blocks) {
    // The random blocks give way to the shape, level by level: each texel
    // samples the full-resolution shape at its own top-left corner.
    for (uint32_t n = 0; n < levels; ++n) {
        const uint32_t lw = std::max(w >> n, 1u), lh = std::max(h >> n, 1u);
        for (uint32_t by = 0; by < (lh + 3) / 4; ++by)
            for (uint32_t bx = 0; bx < (lw + 3) / 4; ++bx, blocks += 16)
                PutShapeBlock(inside, scale << n, bx, by, lw, blocks);
    }
}

// The shorter side stays at 1 while the longer goes on halving: 256 x 128 takes 8 halvings and so
// has 9 levels.
uint32_t ContentCompositeArtLevels(uint32_t w, uint32_t h) {
    uint32_t levels = 1;
    while (w > 1 || h > 1) {
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
        ++levels;
    }
    return levels;
}

const ContentCompositeArtRow* ContentCompositeArtRows(uint32_t* count) {
    *count = uint32_t(std::size(s_rows));
    return s_rows;
}
