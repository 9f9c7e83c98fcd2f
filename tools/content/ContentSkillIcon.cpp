/*
 * Paints a skill icon texel by texel into a 32-bit buffer, converts it to DXT1 and appends the
 * result to the output as an ATEX file. The arg picks both the colours and shape and the image
 * size. Each texel takes one draw from the shared generator, so an icon's bytes depend on the
 * generator's state on entry.
 */
#include "content/ContentSkillIcon.h"

#include <cstdlib>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgBlt.h"

namespace {

struct IconLook {
    uint32_t ground, emblem;
    uint32_t shape;  // 0 disc, 1 diamond, 2 cross, 3 ring
};

// Indexed by arg. Row 6 repeats row 0, so the high-resolution icon is the first icon at twice the
// side.
const IconLook s_looks[CONTENT_SKILL_ICON_KINDS] = {
    {0x8A2A1E, 0xF2B441, 0}, {0x1E3F8A, 0xA8D8F0, 1}, {0x2E6B2A, 0xE8F0A0, 2}, {0x5A2A78, 0xE0B0F0, 3},
    {0x6B5A3A, 0xF0E0C0, 1}, {0x2A2A2A, 0xD04040, 0}, {0x8A2A1E, 0xF2B441, 0}, {0x3A6A78, 0xF0F0F0, 2},
};

// x and y are offsets from the centre. The ring's hole has a radius of about 0.58 r: for r = 20 it
// keeps squared distances from 133 to 400.
bool InShape(uint32_t shape, int x, int y, int r) {
    int ax = std::abs(x), ay = std::abs(y);
    switch (shape) {
        case 0: return x * x + y * y <= r * r;
        case 1: return ax + ay <= r;
        case 2: return (ax <= r / 4 && ay <= r) || (ay <= r / 4 && ax <= r);
        default: return x * x + y * y <= r * r && x * x + y * y >= r * r / 3;
    }
}

void Paint(const IconLook& look, uint32_t side, ContentRng& rng, uint32_t* px) {
    int half = int(side / 2), border = int(side / 16);
    for (int y = 0; y < int(side); ++y) {
        for (int x = 0; x < int(side); ++x) {
            // A ground darkening towards the bottom, a light frame, and the
            // emblem in the middle, with grain: the texture file shrinks runs
            // of uniform blocks, and a flat large icon came back from the
            // download's completion of its chain with other first bytes.
            uint32_t c = look.ground;
            if (x < border || y < border || x >= int(side) - border || y >= int(side) - border)
                c = 0xC8C0A8;
            else if (InShape(look.shape, x - half, y - half, half * 5 / 8))
                c = look.emblem;
            // At most 256, so a channel of 255 gives 255 * 256 >> 8 = 255 and cannot spill into
            // its neighbour.
            uint32_t shade = 256 - uint32_t(y) * 64 / side - rng.Below(48);
            uint32_t r = ((c >> 16) & 0xFF) * shade >> 8, g = ((c >> 8) & 0xFF) * shade >> 8, b = (c & 0xFF) * shade >> 8;
            px[y * side + x] = 0xFF000000 | r << 16 | g << 8 | b;
        }
    }
}

}  // namespace

void ContentWriteSkillIcon(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    // An arg past the table takes look 0 at 64 x 64.
    const IconLook& look = s_looks[arg < CONTENT_SKILL_ICON_KINDS ? arg : 0];
    uint32_t        side = arg == CONTENT_SKILL_ICON_HIGH_RES ? 128 : 64;
    Coord2u         dims = {side, side};
    ImgBits         argb = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    ImgBits         bits = ImgMemAlloc(GR_FORMAT_DXT1, dims, 1, nullptr);
    Paint(look, side, rng, reinterpret_cast<uint32_t*>(argb[0]));
    ImgBltConvert(bits, nullptr, GR_FORMAT_DXT1, nullptr, argb, nullptr, GR_FORMAT_ARGB_8888, nullptr, dims, 1, 0,
                  nullptr);
    TArray<uint8_t> file;
    ImgAtexWrite(bits, GR_FORMAT_DXT1, dims, 1, ATEX_MAGIC, &file);
    ContentPutBytes(out, file.Ptr(), file.Count());
    MemFree(argb);
    MemFree(bits);
}
