#include "content/ContentEnvArt.h"

#include <algorithm>
#include <cmath>

#include "content/ContentTexture.h"

namespace {

struct EnvArtShape {
    uint32_t side;
};
constexpr EnvArtShape kEnvArtShapes[CONTENT_ENV_ART_KINDS] = {{64}, {32}, {32}, {16}};

// Smooth value noise that tiles over the period: the cloud's puffs.
double EnvArtLattice(int32_t x, int32_t y, int32_t period) {
    uint32_t h = uint32_t((x % period + period) % period) * 374761393u + uint32_t((y % period + period) % period) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double(h ^ (h >> 16)) / 4294967295.0;
}

double EnvArtNoise(double x, double y, int32_t period) {
    const int32_t xi = int32_t(std::floor(x)), yi = int32_t(std::floor(y));
    const double  fx = x - xi, fy = y - yi;
    const double  sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double  a = EnvArtLattice(xi, yi, period), b = EnvArtLattice(xi + 1, yi, period);
    const double  c = EnvArtLattice(xi, yi + 1, period), d = EnvArtLattice(xi + 1, yi + 1, period);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

// 1 at the centre falling to 0 at the rim, squared for a soft edge.
double EnvArtRadial(uint32_t x, uint32_t y, uint32_t side, double reach) {
    const double c = side / 2.0, dx = (x + 0.5 - c) / c, dy = (y + 0.5 - c) / c;
    const double r = std::sqrt(dx * dx + dy * dy) / reach;
    return r >= 1 ? 0 : (1 - r) * (1 - r);
}

}  // namespace

uint32_t ContentEnvArtAlpha(ContentEnvArtKind kind, uint32_t x, uint32_t y) {
    const uint32_t side = kEnvArtShapes[kind].side;
    double         a    = 0;
    switch (kind) {
    case CONTENT_ENV_ART_CLOUD: {
        const double n = 0.6 * EnvArtNoise(x / 16.0, y / 16.0, 4) + 0.4 * EnvArtNoise(x / 8.0, y / 8.0, 8);
        a = std::clamp((n - 0.35) / 0.45, 0.0, 1.0);
        break;
    }
    case CONTENT_ENV_ART_STAR: a = EnvArtRadial(x, y, side, 1.0); break;
    case CONTENT_ENV_ART_FLASH: a = std::min(1.0, EnvArtRadial(x, y, side, 1.0) + EnvArtRadial(x, y, side, 0.25)); break;
    case CONTENT_ENV_ART_TRAIL: a = 0.5 * EnvArtRadial(x, y, side, 1.0); break;
    default: break;
    }
    return uint32_t(std::lround(a * 255));
}

void ContentWriteEnvArt(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    const auto     kind = ContentEnvArtKind(arg % CONTENT_ENV_ART_KINDS);
    const uint32_t side = kEnvArtShapes[kind].side;
    ContentWriteDdsImage({side, side, 1, nullptr, false}, rng, out);
    // The header as written; the texels (B, G, R, A) replaced by the shape.
    const size_t texels = out->size() - size_t(side) * side * 4;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t* t = out->data() + texels + (size_t(y) * side + x) * 4;
            t[0] = t[1] = t[2] = 0xFF;
            t[3] = uint8_t(ContentEnvArtAlpha(kind, x, y));
        }
}
