#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgMip.h"

uint32_t ImgSampleAlpha(const uint8_t* bits, EGrFormat format, Coord2u dims, float u, float v) {
    ASSERT(bits);
    ASSERT(format == GR_FORMAT_DXT5);
    ASSERT(dims.x && dims.y);
    // Callers' picking maths lands a hair outside 0..1; clamp rather than fail.
    auto clamp = [](float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; };
    float    fx = clamp(u) * float(dims.x - 1), fy = clamp(v) * float(dims.y - 1);
    uint32_t x = uint32_t(fx), y = uint32_t(fy);
    const uint8_t* block = bits + (size_t(y / 4) * ((dims.x + 3) / 4) + x / 4) * 16;
    uint32_t value = block[2 + 3 * (y % 4 / 2)] | block[3 + 3 * (y % 4 / 2)] << 8 |
                     block[4 + 3 * (y % 4 / 2)] << 16;
    uint32_t m = value >> 3 * (4 * (y % 2) + x % 4) & 7;
    // The decoder's own entries, so a sample equals the texel the block decodes to.
    uint32_t palette[8];
    DxtAlphaPalette(palette, block[0], block[1]);
    return palette[m];
}
