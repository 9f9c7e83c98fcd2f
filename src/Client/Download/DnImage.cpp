// The DXT1 pictures are drawn by the program itself once, at first use: each
// block takes its two colours from a shading rule of the picture and its
// texels from a ramp between them. The artwork and the logo are stored
// compressed, the icon raw, as the picture record allows either.
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Client/Download/DnArt.h"

namespace {

using Shade = uint32_t (*)(int32_t x, int32_t y);  // 0xRRGGBB, or ~0u for transparent

uint16_t To565(uint32_t rgb) {
    return uint16_t(((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F));
}

// One block: the lightest and darkest texel give the end colours and each
// texel takes the nearest of the block's palette; a block with transparent
// texels uses the three-colour mode, whose index 3 is transparent.
void EncodeBlock(Shade shade, int32_t bx, int32_t by, uint8_t out[8]) {
    uint32_t texel[16];
    bool     transparent = false;
    auto     luma = [](uint32_t c) { return ((c >> 16) & 0xFF) * 3 + ((c >> 8) & 0xFF) * 6 + (c & 0xFF); };
    uint32_t hi = 0, lo = 0xFFFFFF;
    for (int32_t i = 0; i < 16; ++i) {
        texel[i] = shade(bx * 4 + (i & 3), by * 4 + (i >> 2));
        if (texel[i] == ~0u) {
            transparent = true;
            continue;
        }
        hi = luma(texel[i]) >= luma(hi) ? texel[i] : hi;
        lo = luma(texel[i]) <= luma(lo) ? texel[i] : lo;
    }
    uint16_t c0 = To565(hi), c1 = To565(lo);
    if (transparent ? c0 > c1 : c0 < c1)
        std::swap(c0, c1);
    if (!transparent && c0 == c1)
        c0 == 0 ? ++c0 : --c1;  // the four-colour mode needs c0 above c1
    uint8_t probe[8] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), 0xE4, 0, 0, 0};
    uint8_t palette[16][4];
    DnDxtDecodeBlock(probe, palette);
    uint32_t indices = 0;
    for (int32_t i = 0; i < 16; ++i) {
        uint32_t best = 3, bestDistance = ~0u;
        for (uint32_t k = 0; k < 4 && texel[i] != ~0u; ++k) {
            if (!palette[k][3])
                continue;
            uint32_t d = 0;
            for (int32_t c = 0; c < 3; ++c) {
                int32_t diff = int32_t(palette[k][c]) - int32_t((texel[i] >> (8 * c)) & 0xFF);
                d += uint32_t(diff * diff);
            }
            if (d < bestDistance)
                best = k, bestDistance = d;
        }
        indices |= best << (2 * i);
    }
    out[0] = uint8_t(c0), out[1] = uint8_t(c0 >> 8), out[2] = uint8_t(c1), out[3] = uint8_t(c1 >> 8);
    for (int32_t i = 0; i < 4; ++i)
        out[4 + i] = uint8_t(indices >> (8 * i));
}

struct Built {
    std::vector<uint8_t> dxt, stored;
    DnPicture            picture{};
};

void Build(Built* built, Shade shade, uint32_t width, uint32_t height, bool compress) {
    uint32_t blocksX = width / 4, blocksY = height / 4;
    built->dxt.resize(size_t(blocksX) * blocksY * 8);
    for (uint32_t by = 0; by < blocksY; ++by)
        for (uint32_t bx = 0; bx < blocksX; ++bx)
            EncodeBlock(shade, int32_t(bx), int32_t(by), &built->dxt[(size_t(by) * blocksX + bx) * 8]);
    uint32_t bytes = uint32_t(built->dxt.size());
    built->stored  = built->dxt;
    if (compress) {
        uint32_t packed = 0;
        CmpCompress(built->stored.data(), &packed, built->dxt.data(), bytes, nullptr, 0, 0);
        built->stored.resize(packed);
    }
    built->picture = {width, height, uint32_t(built->stored.size()), built->stored.data(), bytes};
}

uint32_t Mix(uint32_t a, uint32_t b, int32_t t, int32_t range) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int32_t ca = int32_t((a >> shift) & 0xFF), cb = int32_t((b >> shift) & 0xFF);
        out |= uint32_t(ca + (cb - ca) * t / range) << shift;
    }
    return out;
}

// A dusk sky over a ridge with a pale diamond crest in the middle.
uint32_t ArtworkShade(int32_t x, int32_t y) {
    int32_t ridge = 100 - std::abs((x % 150) - 75) / 3;
    if (std::abs(x - 230) * 68 + std::abs(y - 60) * 170 < 68 * 170 / 2)
        return 0xE0D0A0;
    if (y > ridge)
        return Mix(0x30302C, 0x202020, y - ridge, 136);
    return Mix(0x8C9AAE, 0x52607A, y, 136);
}

// A folder: a tab and a body, transparent around.
uint32_t IconShade(int32_t x, int32_t y) {
    if ((y >= 3 && y < 5 && x >= 1 && x < 7) || (y >= 5 && y < 14 && x >= 1 && x < 15))
        return Mix(0xF0D070, 0xB08830, y, 16);
    return ~0u;
}

// A ring on grey, whose grey lies in the sweep's brightening range.
uint32_t LogoShade(int32_t x, int32_t y) {
    int32_t dx = x - 40, dy = y - 32, d = dx * dx + dy * dy;
    if (d > 18 * 18 && d < 28 * 28)
        return 0x505050;
    return Mix(0x666666, 0x444444, y, 64);
}

const DnPicture& Get(Built* built, std::once_flag* once, Shade shade, uint32_t w, uint32_t h, bool compress) {
    std::call_once(*once, [&] { Build(built, shade, w, h, compress); });
    return built->picture;
}

}  // namespace

const DnPicture& DnImageArtwork() {
    static Built          built;
    static std::once_flag once;
    return Get(&built, &once, ArtworkShade, DN_ARTWORK_WIDTH, DN_ARTWORK_HEIGHT, true);
}

const DnPicture& DnImageIcon() {
    static Built          built;
    static std::once_flag once;
    return Get(&built, &once, IconShade, DN_ICON_SIZE, DN_ICON_SIZE, false);
}

const DnPicture& DnImageLogo() {
    static Built          built;
    static std::once_flag once;
    return Get(&built, &once, LogoShade, DN_LOGO_WIDTH, DN_LOGO_HEIGHT, true);
}
