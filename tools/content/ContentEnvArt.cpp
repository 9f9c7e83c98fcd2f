/*
 * Computes small procedural textures one texel at a time from hashed lattice noise, radial
 * falloffs and colour ramps. Two families share the helpers at the top: the environment kinds,
 * packed as ARGB and patched into a DDS image, and the ground kinds, handed as a callback to the
 * ATEX writer. A texel depends on nothing but its kind or arg and its coordinates, with no state
 * kept between calls, so the texel functions can be called in any order and agree with the written
 * files.
 */
#include "content/ContentEnvArt.h"

#include <algorithm>
#include <cmath>

#include "content/ContentTexture.h"

namespace {

// Texel size of a kind. The table below is indexed by the enum value, so its rows must stay in
// enum order; a kind added without a row would get 0 x 0.
struct EnvArtShape {
    uint32_t width, height;
};
constexpr EnvArtShape kEnvArtShapes[CONTENT_ENV_ART_KINDS] = {
    {64, 64}, {32, 32}, {32, 32}, {16, 16}, {32, 64}, {32, 64}, {64, 64},
    {64, 64}, {32, 32}, {64, 64}, {64, 64}, {64, 64}, {64, 64}, {64, 64}, {64, 16},
};

// Smooth value noise that tiles over the period: the cloud's puffs.
double EnvArtLattice(int32_t x, int32_t y, int32_t period, uint32_t salt = 0) {
    uint32_t h = uint32_t((x % period + period) % period) * 374761393u + uint32_t((y % period + period) % period) * 668265263u +
                 salt * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double(h ^ (h >> 16)) / 4294967295.0;
}

double EnvArtNoise(double x, double y, int32_t period, uint32_t salt = 0) {
    const int32_t xi = int32_t(std::floor(x)), yi = int32_t(std::floor(y));
    const double  fx = x - xi, fy = y - yi;
    // Smoothstep weights have zero slope at both ends of a cell, so the lattice lines don't show
    // as creases.
    const double  sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double  a = EnvArtLattice(xi, yi, period, salt), b = EnvArtLattice(xi + 1, yi, period, salt);
    const double  c = EnvArtLattice(xi, yi + 1, period, salt), d = EnvArtLattice(xi + 1, yi + 1, period, salt);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

// Three octaves over a 64-texel tile, 0..1.
double EnvArtFractal(uint32_t x, uint32_t y, uint32_t salt) {
    // The weights add up to 1, which keeps the sum in 0..1. A call uses up salt, salt + 1 and salt
    // + 2, so callers wanting unrelated patterns space their salts by at least 3.
    return 0.55 * EnvArtNoise(x / 16.0, y / 16.0, 4, salt) + 0.3 * EnvArtNoise(x / 8.0, y / 8.0, 8, salt + 1) +
           0.15 * EnvArtNoise(x / 4.0, y / 4.0, 16, salt + 2);
}

// 1 at the centre falling to 0 at the rim, squared for a soft edge.
double EnvArtRadial(uint32_t x, uint32_t y, uint32_t side, double reach) {
    // Offsets run from the texel's centre, scaled so the side's edge is at 1; reach then sets the
    // rim as a share of the half side. Halfway to the rim the result is 0.25.
    const double c = side / 2.0, dx = (x + 0.5 - c) / c, dy = (y + 0.5 - c) / c;
    const double r = std::sqrt(dx * dx + dy * dy) / reach;
    return r >= 1 ? 0 : (1 - r) * (1 - r);
}

uint32_t EnvArtArgb(double a, double r, double g, double b) {
    // Clamps before scaling, so a channel can't spill into its neighbour's bits; 0.5 becomes 128.
    auto byte = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// A colour between two, t in 0..1.
uint32_t EnvArtRamp(double t, const double from[3], const double to[3], double a = 1) {
    t = std::clamp(t, 0.0, 1.0);
    return EnvArtArgb(a, from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t,
                      from[2] + (to[2] - from[2]) * t);
}

}  // namespace

uint32_t ContentEnvArtTexel(uint32_t arg, uint32_t x, uint32_t y) {
    // The low byte picks the kind, wrapped into the enum, and the bits above it are the phase. An
    // arg of 0x20C is kind 12, the water noise, in phase 2.
    const auto     kind  = ContentEnvArtKind(arg % 256 % CONTENT_ENV_ART_KINDS);
    const uint32_t phase = arg >> 8;
    const uint32_t side  = kEnvArtShapes[kind].width, height = kEnvArtShapes[kind].height;
    const double   v     = (y + 0.5) / height;
    switch (kind) {
    case CONTENT_ENV_ART_CLOUD: {
        // Noise up to 0.35 is clear sky and from 0.8 it is opaque; 0.575 gives half alpha.
        const double n = 0.6 * EnvArtNoise(x / 16.0, y / 16.0, 4) + 0.4 * EnvArtNoise(x / 8.0, y / 8.0, 8);
        return EnvArtArgb(std::clamp((n - 0.35) / 0.45, 0.0, 1.0), 1, 1, 1);
    }
    case CONTENT_ENV_ART_STAR: return EnvArtArgb(EnvArtRadial(x, y, side, 1.0), 1, 1, 1);
    case CONTENT_ENV_ART_FLASH:
        // Near the centre the wide glow and the narrow core add up to more than 1, hence the cap.
        return EnvArtArgb(std::min(1.0, EnvArtRadial(x, y, side, 1.0) + EnvArtRadial(x, y, side, 0.25)), 1, 1, 1);
    case CONTENT_ENV_ART_TRAIL: return EnvArtArgb(0.5 * EnvArtRadial(x, y, side, 1.0), 1, 1, 1);
    case CONTENT_ENV_ART_SKY_DAY: {
        // Darker overhead, the haze's pale band in the last rows.
        static const double zenith[3] = {0.16, 0.34, 0.72}, horizon[3] = {0.70, 0.82, 0.93};
        // An exponent above 1 holds the zenith colour longer: halfway down, the ramp has gone only
        // about a third of the way.
        return EnvArtRamp(std::pow(v, 1.6), zenith, horizon);
    }
    case CONTENT_ENV_ART_SKY_DUSK: {
        static const double zenith[3] = {0.22, 0.16, 0.42}, horizon[3] = {0.96, 0.56, 0.30};
        return EnvArtRamp(std::pow(v, 1.3), zenith, horizon);
    }
    case CONTENT_ENV_ART_CLOUDS_HIGH: {
        // Streaks: the noise stretched along u.
        const double n = 0.7 * EnvArtNoise(x / 32.0, y / 6.0, 2, 7) + 0.3 * EnvArtNoise(x / 8.0, y / 3.0, 8, 9);
        return EnvArtArgb(0.85 * std::clamp((n - 0.4) / 0.4, 0.0, 1.0), 1, 1, 1);
    }
    case CONTENT_ENV_ART_CLOUDS_STORM: {
        // Cover starts at 0.2 and is full at 0.6, lower than for the other clouds, so the banks
        // close up. The same noise sets the grey, making thicker parts lighter.
        const double n = EnvArtFractal(x, y, 21), shade = 0.35 + 0.25 * n;
        return EnvArtArgb(std::clamp((n - 0.2) / 0.4, 0.0, 1.0), shade, shade, shade + 0.04);
    }
    case CONTENT_ENV_ART_SUN: {
        // The core, ending at 0.45 of the half side, both lifts alpha and shifts the warm halo
        // colour towards white.
        const double core = EnvArtRadial(x, y, side, 0.45), halo = EnvArtRadial(x, y, side, 1.0);
        return EnvArtArgb(std::min(1.0, 2 * core + halo), 1, 0.95 + 0.05 * core, 0.75 + 0.25 * core);
    }
    case CONTENT_ENV_ART_CLOUD_SHADOW: {
        const double n = EnvArtFractal(x, y, 31);
        // Alpha stops at 0.6, so even the middle of a patch lets the ground show through.
        return EnvArtArgb(0.6 * std::clamp((n - 0.45) / 0.3, 0.0, 1.0), 0.05, 0.06, 0.08);
    }
    case CONTENT_ENV_ART_WATER_PATTERN: {
        // Crests lighter and greener than the troughs.
        static const double trough[3] = {0.06, 0.22, 0.36}, crest[3] = {0.30, 0.55, 0.62};
        const double n = EnvArtFractal(x, y, 41);
        // The phase advances one full turn over 64 texels in x and two in y, so the wave meets
        // itself at both edges. The tiling noise bends the crests by up to 5 radians.
        const double w = 0.5 + 0.5 * std::sin(6.2831853 * (x + 2.0 * y) / 64 + 5 * n);
        return EnvArtRamp(0.6 * w + 0.4 * n, trough, crest);
    }
    case CONTENT_ENV_ART_WATER_PERTURB: {
        // Salts 51 and 61 make the two offsets independent. Each stays within 0.3 to 0.7, centred
        // on 0.5 for no shift.
        const double du = EnvArtFractal(x, y, 51), dv = EnvArtFractal(x, y, 61);
        return EnvArtArgb(1, 0.5 + 0.4 * (du - 0.5), 0.5 + 0.4 * (dv - 0.5), 0.5);
    }
    case CONTENT_ENV_ART_WATER_NOISE: {
        // Each phase takes the next three salts, one per octave, so neighbouring phases share no
        // octave: phase 0 uses 71 to 73, phase 1 uses 74 to 76.
        const double g = 0.5 + 0.35 * (EnvArtFractal(x, y, 71 + 3 * phase) - 0.5);
        return EnvArtArgb(1, g, g, g);
    }
    case CONTENT_ENV_ART_SHORE_FOAM: {
        // Bubbly streaks, strongest at the water's edge (v = 0).
        const double n = EnvArtNoise(x / 4.0, y / 8.0, 16, 81), fade = 1 - v;
        return EnvArtArgb(std::clamp(fade * (0.3 + 1.2 * (n - 0.3)), 0.0, 1.0), 0.96, 0.98, 1);
    }
    case CONTENT_ENV_ART_SHORE_SURF: {
        // A bell curve across v, peaking at 0.35, which is about row 5 of 16. The noise is read at
        // a fixed y, so it varies the band's strength along u only.
        const double band = std::exp(-std::pow((v - 0.35) / 0.18, 2)), n = EnvArtNoise(x / 4.0, 0, 16, 91);
        return EnvArtArgb(band * (0.6 + 0.4 * n), 1, 1, 1);
    }
    default: return 0;
    }
}

// The kind passed as arg leaves the phase at 0.
uint32_t ContentEnvArtAlpha(ContentEnvArtKind kind, uint32_t x, uint32_t y) {
    return ContentEnvArtTexel(kind, x, y) >> 24;
}

void ContentWriteEnvArt(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    const auto        kind  = ContentEnvArtKind(arg % 256 % CONTENT_ENV_ART_KINDS);
    const EnvArtShape shape = kEnvArtShapes[kind];
    // Lets the DDS writer lay out header and image, then overwrites the pixels, so the art doesn't
    // depend on the random generator.
    ContentWriteDdsImage({shape.width, shape.height, 1, nullptr, false}, rng, out);
    // The header as written; the texels (B, G, R, A) replaced by the art.
    const size_t texels = out->size() - size_t(shape.width) * shape.height * 4;
    for (uint32_t y = 0; y < shape.height; ++y)
        for (uint32_t x = 0; x < shape.width; ++x) {
            uint8_t*       t = out->data() + texels + (size_t(y) * shape.width + x) * 4;
            const uint32_t c = ContentEnvArtTexel(arg, x, y);
            t[0] = uint8_t(c), t[1] = uint8_t(c >> 8), t[2] = uint8_t(c >> 16), t[3] = uint8_t(c >> 24);
        }
}

namespace {

// Octaves over the ground's 256-texel tile, coarsest first (lattice cells of
// 64, 32, 16 and 8 texels), 0..1.
double GroundFractal(uint32_t x, uint32_t y, uint32_t salt) {
    // The four weights add up to about 1.009, and dividing by their total brings the result back
    // to 0..1. Adding the cell size to the salt gives each octave its own lattice.
    double sum = 0, weight = 0.5, total = 0;
    for (uint32_t cell = 64; cell >= 8; cell /= 2, weight *= 0.55) {
        const int32_t period = int32_t(CONTENT_GROUND_ART_SIDE / cell);
        sum += weight * EnvArtNoise(double(x) / cell, double(y) / cell, period, salt + cell);
        total += weight;
    }
    return sum / total;
}

// Fine grain: a fresh value per texel pair, 0..1.
double GroundGrain(uint32_t x, uint32_t y, uint32_t salt) {
    // Integer halving makes 2 x 2 blocks of one value, with no blending between them.
    return EnvArtLattice(int32_t(x / 2), int32_t(y / 2), int32_t(CONTENT_GROUND_ART_SIDE / 2), salt);
}

}  // namespace

uint32_t ContentGroundArtTexel(ContentGroundArtKind kind, uint32_t x, uint32_t y) {
    // The salt is the same for all kinds, so at a given texel they share one alpha: 0 up to a
    // shape of 0.3, half at 0.5, full from 0.7.
    const double shape = GroundFractal(x, y, 101);
    const double alpha = std::clamp((shape - 0.3) / 0.4, 0.0, 1.0);
    switch (kind) {
    case CONTENT_GROUND_ART_GRASS: {
        static const double dark[3] = {0.16, 0.30, 0.08}, light[3] = {0.42, 0.60, 0.20};
        // Blade noise has cells 2 texels wide and 6 high, which draws it out into upright strokes.
        const double n = GroundFractal(x, y, 111), blades = EnvArtNoise(x / 2.0, y / 6.0, 128, 113);
        return EnvArtRamp(0.65 * n + 0.35 * blades, dark, light, alpha);
    }
    case CONTENT_GROUND_ART_DIRT: {
        static const double dark[3] = {0.28, 0.19, 0.11}, light[3] = {0.52, 0.39, 0.25};
        const double n = GroundFractal(x, y, 121), stones = EnvArtNoise(x / 4.0, y / 4.0, 64, 123);
        // Peaks of the stone noise jump to the light end of the ramp, giving stones a hard
        // outline; t can reach 1.1 there, and the ramp clamps it.
        const double t = stones > 0.8 ? 0.9 + (stones - 0.8) : 0.7 * n + 0.3 * GroundGrain(x, y, 125);
        return EnvArtRamp(t, dark, light, alpha);
    }
    case CONTENT_GROUND_ART_ROCK: {
        static const double dark[3] = {0.30, 0.30, 0.31}, light[3] = {0.64, 0.62, 0.59};
        // Cracks follow the line where a second noise crosses 0.5. Only values within 0.025 of it
        // count, which leaves thin winding lines rather than blobs.
        const double n = GroundFractal(x, y, 131), crack = std::abs(GroundFractal(x, y, 133) - 0.5);
        const double t = crack < 0.025 ? 0.1 : 0.25 + 0.6 * n + 0.15 * GroundGrain(x, y, 135);
        return EnvArtRamp(t, dark, light, alpha);
    }
    case CONTENT_GROUND_ART_SAND: {
        static const double dark[3] = {0.66, 0.57, 0.40}, light[3] = {0.88, 0.80, 0.60};
        // Eight waves fit across 256 texels in x and four in y, so the ripples tile.
        const double ripple = 0.5 + 0.5 * std::sin(6.2831853 * (x + 0.5 * y) / 32 + 4 * GroundFractal(x, y, 141));
        return EnvArtRamp(0.5 * ripple + 0.3 * GroundGrain(x, y, 143) + 0.2 * GroundFractal(x, y, 145), dark, light,
                          alpha);
    }
    default: return 0;
    }
}

// Draws no random numbers: the same arg gives the same texels.
void ContentWriteGroundArt(ContentRng&, uint32_t arg, ContentBytes* out) {
    const auto kind = ContentGroundArtKind(arg % CONTENT_GROUND_ART_KINDS);
    ContentWriteAtexTexels(
        CONTENT_GROUND_ART_SIDE, CONTENT_GROUND_ART_SIDE,
        [kind](uint32_t x, uint32_t y) { return ContentGroundArtTexel(kind, x, y); }, out, true);
}
