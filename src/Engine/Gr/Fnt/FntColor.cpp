/*
 * Builds and caches tables that map glyph coverage to packed pixels. A lookup either finds its key
 * and resets that ramp's age, or has BuildRamp make a new one with the current packer. A separate
 * ageing call frees ramps that have not been asked for lately.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Fnt/FntColor.h"

namespace {

struct RampKey {
    EGrFormat format;
    ColorArgb color;
    uint8_t   alpha[2];
    uint8_t   bright[2];

    bool operator==(const RampKey& o) const {
        return format == o.format && color == o.color && alpha[0] == o.alpha[0] && alpha[1] == o.alpha[1] &&
               bright[0] == o.bright[0] && bright[1] == o.bright[1];
    }
};

struct FntColorRamp {
    RampKey  key;
    uint32_t age;
    uint32_t ramp[FONT_RAMP_ENTRIES];
};

uint32_t PackIdentity(EGrFormat, ColorArgb color) {
    return color;
}

FntColorPacker s_packer = PackIdentity;
// Few text styles are alive at once: a list searched from the newest.
std::vector<std::unique_ptr<FntColorRamp>> s_ramps;

struct Rgb {
    uint32_t c[3];  // blue, green, red
};

Rgb Channels(ColorArgb color) {
    return {{color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF}};
}

ColorArgb Pack(const Rgb& rgb) {
    return rgb.c[0] | rgb.c[1] << 8 | rgb.c[2] << 16;
}

void BuildRamp(FntColorRamp* r) {
    const RampKey& k = r->key;
    const uint32_t A = k.color >> 24;
    const uint32_t a0 = k.alpha[0], a1 = k.alpha[1], b0 = k.bright[0], b1 = k.bright[1];
    const Rgb      colour = Channels(k.color);
    Rgb            dark = colour, bright;
    if (a1 < b0)
        for (uint32_t& x : dark.c)
            x = x * a1 / b0;
    // Each channel gains from the stronger of the other two: blue 60, green 30, red 0 becomes 110,
    // 70, 20. No channel drops below its start, so the unsigned bright - colour below can't wrap.
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t other = std::max(colour.c[(i + 1) % 3], colour.c[(i + 2) % 3]);
        bright.c[i] = std::min(255u, (5 * colour.c[i] + other) / 3);
    }
    uint32_t alpha[256];
    Rgb      shade[256];
    for (uint32_t j = 0; j < 256; ++j) {
        // With points 64 and 192 and A = 255, coverage 128 gives 64 * 255 / 128 = 127. Equal
        // points make a hard step and never reach the division.
        alpha[j] = j <= a0 ? 0 : j >= a1 ? A : (j - a0) * A / (a1 - a0);
        Rgb& s = shade[j];
        for (uint32_t i = 0; i < 3; ++i) {
            // The shade runs from dark at a1 through the colour at b0 to bright at b1; when a1 >=
            // b0, dark is the colour itself.
            if (b0 < j && j < b1)
                s.c[i] = colour.c[i] + (bright.c[i] - colour.c[i]) * (j - b0) / (b1 - b0);
            else if (j >= b1 && j > b0)
                s.c[i] = bright.c[i];
            else if (a1 < j && j <= b0)
                s.c[i] = dark.c[i] + (colour.c[i] - dark.c[i]) * (j - a1) / (b0 - a1);
            else
                s.c[i] = dark.c[i];
        }
        r->ramp[FONT_RAMP_NORMAL + j] = s_packer(k.format, alpha[j] << 24 | Pack(s));
    }
    // The glyph over a black shadow of coverage 16 x k.
    for (uint32_t sub = 0; sub < 16; ++sub) {
        uint32_t* out = r->ramp + FONT_RAMP_BLENDED_BLACK + 256 * sub;
        for (uint32_t j = 0; j < 256; ++j) {
            // t is what both layers let through. Black adds no colour, so the shade is scaled by
            // the glyph's share: with both alphas 128, t = 63, C = 192 and a channel of 240
            // becomes 160. C is 0 only when both layers are clear, and then nothing may be divided
            // by it.
            const uint32_t t = (255 - alpha[16 * sub]) * (255 - alpha[j]) / 255;
            const uint32_t C = 255 - t;
            if (!C) {
                out[j] = s_packer(k.format, Pack(shade[j]));
                continue;
            }
            Rgb s = shade[j];
            for (uint32_t& x : s.c)
                x = x * alpha[j] / C;
            out[j] = s_packer(k.format, C << 24 | Pack(s));
        }
    }
    // alpha[0] is 0, so the first shadow sub-ramp has C equal to the glyph's alpha and must repeat
    // the normal one.
    for (uint32_t j = 0; j < 256; ++j)
        ASSERTMSG(r->ramp[FONT_RAMP_BLENDED_BLACK + j] == r->ramp[FONT_RAMP_NORMAL + j],
                  "blackIndex || (m_ramp[index + FONT_RAMP_BLENDED_BLACK] == m_ramp[index + FONT_RAMP_NORMAL])");
}

}  // namespace

// Ramps already cached keep the pixels of the packer that built them.
void FntColorSetPacker(FntColorPacker packer) {
    s_packer = packer ? packer : PackIdentity;
}

const uint32_t* FntColorGetRamp(EGrFormat format, ColorArgb color, const uint8_t alphaPoints[2],
                                const uint8_t brightPoints[2]) {
    const RampKey key = {format, color, {alphaPoints[0], alphaPoints[1]}, {brightPoints[0], brightPoints[1]}};
    for (auto& r : s_ramps) {
        if (r->key == key) {
            r->age = 0;
            return r->ramp;
        }
    }
    // Held by pointer, so a ramp stays put when the list grows; the returned table lives until
    // FntColorAgeRamps drops it.
    auto r = std::make_unique<FntColorRamp>();
    r->key = key;
    r->age = 0;
    BuildRamp(r.get());
    s_ramps.push_back(std::move(r));
    return s_ramps.back()->ramp;
}

void FntColorAgeRamps(bool freeAll) {
    if (freeAll) {
        s_ramps.clear();
        return;
    }
    // The test also does the ageing: a ramp goes on the 6001st call since its last lookup.
    std::erase_if(s_ramps, [](std::unique_ptr<FntColorRamp>& r) { return ++r->age >= FONT_RAMP_MAX_AGE; });
}

uint32_t FntColorRampCount() {
    return uint32_t(s_ramps.size());
}
