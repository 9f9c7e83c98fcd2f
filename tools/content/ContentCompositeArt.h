// The pictures composites are painted from: component textures and dye
// masks of the set's dyed item (each with its half-resolution companion at
// the next id), guild tabard trims and emblems, and the interface's fallback
// picture and mask. DDS files with every level down to 1 x 1, so that the
// half-resolution requests can drop the top level. Masks, trims and emblems
// are drawn shapes (alpha 255 inside, 0 outside, one colour per block), so
// that a test can tell where a blit took from them; component textures and
// the fallback picture are random four-colour blocks.
#pragma once
#include <cstdint>
#include <functional>

#include "content/ContentBytes.h"

enum ContentCompositeArtKind : uint32_t {
    CONTENT_COMPOSITE_ART_BLIT0,       // DXT1 256 x 128, a blit-0 component texture
    CONTENT_COMPOSITE_ART_BLIT1,       // DXT5 256 x 256, a blit-1 component texture
    CONTENT_COMPOSITE_ART_MASK0,       // DXT5 256 x 128: the left half dyed
    CONTENT_COMPOSITE_ART_MASK1,       // DXT5 256 x 256: the left half dyed
    CONTENT_COMPOSITE_ART_TRIM,        // DXT5 256 x 128: a band 16 texels wide round the edge
    CONTENT_COMPOSITE_ART_EMBLEM,      // DXT5 64 x 64: a disk of radius 24
    CONTENT_COMPOSITE_ART_UI_PICTURE,  // DXT3 64 x 64
    CONTENT_COMPOSITE_ART_UI_MASK,     // DXT5 64 x 64: the left half dyed
    CONTENT_COMPOSITE_ART_KINDS,
};
// Or'ed into the kind: the half-resolution companion (half the size, one level fewer).
constexpr uint32_t CONTENT_COMPOSITE_ART_HALF = 0x100;

struct ContentCompositeArtInfo {
    uint32_t    width, height;  // full resolution
    const char* fourCc;
    bool        drawn;  // a shape, not random blocks
};
ContentCompositeArtInfo ContentCompositeArtGetInfo(uint32_t kind);
// Whether the shape of a drawn kind covers full-resolution texel (x, y).
bool ContentCompositeArtInside(uint32_t kind, uint32_t x, uint32_t y);

void ContentWriteCompositeArt(ContentRng& rng, uint32_t arg, ContentBytes* out);
// A drawn mask's shape: whether it covers full-resolution texel (x, y).
using ContentMaskShape = std::function<bool(uint32_t x, uint32_t y)>;
// The DXT5 blocks of a mask's levels (a w x h picture, `levels` levels,
// each texel of scale times the full resolution's size): alpha 255 where
// the shape covers a texel's top-left corner, 0 elsewhere.
void ContentPutMaskLevels(uint32_t w, uint32_t h, uint32_t levels, uint32_t scale, const ContentMaskShape& inside,
                          uint8_t* blocks);
// The levels of a full chain down to 1 x 1.
uint32_t ContentCompositeArtLevels(uint32_t width, uint32_t height);

// The set's files of this writer, in table order.
struct ContentCompositeArtRow {
    const char* name;
    uint32_t    baseId;
    uint32_t    arg;
};
const ContentCompositeArtRow* ContentCompositeArtRows(uint32_t* count);
