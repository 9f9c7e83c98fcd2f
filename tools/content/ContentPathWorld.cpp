/*
 * Builds a synthetic terrain with start points and walkable props, and lends it out as the input
 * of a path bloat. ContentPathWorldMake fills the heights first, because it then picks the start
 * points by asking OnGround, which reads those samples; the props' outlines and portal points come
 * last. The random values come from the caller's generator in one fixed sequence, so a draw added
 * or moved changes what is built after it.
 */
#include "content/ContentPathWorld.h"

#include <cmath>

namespace {

constexpr float TILE = 96.0f;

}  // namespace

// Works in tile units from the top left corner, since row 0 of the heights lies at y1. With x0 =
// -768 and y1 = 576 the point (0, 0) gives fi = 8 and fj = 6.
bool ContentPathWorld::OnGround(float x, float y) const {
    float fi = (x - x0) / TILE, fj = (y1 - y) / TILE;
    // The negated test also refuses NaN coordinates before they are converted to int.
    if (!(fi >= 0 && fj >= 0 && fi <= float(wv - 1) && fj <= float(hv - 1)))
        return false;
    // Every sample of the tile and its ring at ground level.
    int i0 = int(fi), j0 = int(fj);
    for (int j = j0 - 1; j <= j0 + 2; ++j)
        for (int i = i0 - 1; i <= i0 + 2; ++i) {
            if (i < 0 || j < 0 || i >= int(wv) || j >= int(hv))
                return false;
            // Hills span -150 to 0 and blocks lie at -400 or 400, so these limits part the two
            // with some room for rounding.
            float h = heights[size_t(j) * wv + i];
            if (h < -160 || h > 10)
                return false;
        }
    return true;
}

// The result points into this world's vectors and the caller's bytes, so both must outlive it and
// the vectors must not be resized meanwhile.
PathBloatInput ContentPathWorld::BloatInput(const uint8_t* stripped, size_t bytes) const {
    PathBloatInput in;
    in.rect             = {x0, y0, x1, y1};
    in.stripData        = stripped;
    in.stripBytes       = uint32_t(bytes);
    in.terrain          = Terrain();
    in.outlines         = outlines.data();
    in.outlineCount     = uint32_t(outlines.size());
    in.portalPoints     = portalPoints.data();
    in.portalPointCount = uint32_t(portalPoints.size());
    in.props            = props.data();
    in.propCount        = uint32_t(props.size());
    return in;
}

void ContentPathWorldMake(ContentRng& rng, uint32_t tilesX, uint32_t tilesY, uint32_t starts,
                          uint32_t props, ContentPathWorld* w) {
    w->wv = tilesX + 1;
    w->hv = tilesY + 1;
    // Halves whole tiles: 16 x 12 tiles span -768 to 768 and -576 to 576, while an odd count puts
    // the extra tile on the high side.
    w->x0 = -TILE * float(tilesX / 2);
    w->y0 = -TILE * float(tilesY / 2);
    w->x1 = w->x0 + TILE * float(tilesX);
    w->y1 = w->y0 + TILE * float(tilesY);
    w->heights.assign(size_t(w->wv) * w->hv, 0.0f);
    // Hills: z from -150 to 0 (up is negative), slopes below 20 degrees.
    float fx = 0.05f + 0.05f * rng.Unit(), fy = 0.05f + 0.05f * rng.Unit();
    float px = 6.28f * rng.Unit(), py = 6.28f * rng.Unit();
    for (uint32_t j = 0; j < w->hv; ++j)
        for (uint32_t i = 0; i < w->wv; ++i)
            w->heights[size_t(j) * w->wv + i] =
                -75.0f * (1.0f + std::sin(fx * float(i) + px) * std::cos(fy * float(j) + py));
    // Mesas 400 up and pits 400 down, two samples or more across.
    uint32_t blocks = (tilesX * tilesY) / 300 + 2;
    for (uint32_t b = 0; b < blocks; ++b) {
        uint32_t bw = 2 + rng.Below(std::max(2u, tilesX / 64));
        uint32_t bh = 2 + rng.Below(std::max(2u, tilesY / 64));
        uint32_t bi = 1 + rng.Below(std::max(1u, w->wv - bw - 1));
        uint32_t bj = 1 + rng.Below(std::max(1u, w->hv - bh - 1));
        float    lift = (b % 2) ? -400.0f : 400.0f;
        for (uint32_t j = bj; j < std::min(w->hv, bj + bh); ++j)
            for (uint32_t i = bi; i < std::min(w->wv, bi + bw); ++i)
                w->heights[size_t(j) * w->wv + i] = lift;
    }
    w->starts.clear();
    // The cap ends the search where open ground is rare, so fewer starts than asked for can
    // result.
    for (uint32_t tries = 0; w->starts.size() < starts && tries < 10000; ++tries) {
        float x = w->x0 + (w->x1 - w->x0) * rng.Unit();
        float y = w->y0 + (w->y1 - w->y0) * rng.Unit();
        if (w->OnGround(x, y))
            w->starts.push_back({std::round(x), std::round(y)});
    }
    // Props: squares on their own path maps, one edge a portal to the ground.
    w->outlines.clear();
    w->portalPoints.clear();
    w->props.assign(1, 0);
    for (uint32_t p = 1; p <= props; ++p) {
        float    side = 150.0f + float(rng.Below(250));
        float    cx   = std::round(w->x0 + side + (w->x1 - w->x0 - 2 * side) * rng.Unit());
        float    cy   = std::round(w->y0 + side + (w->y1 - w->y0 - 2 * side) * rng.Unit());
        float    h    = std::round(side / 2);
        uint16_t link = uint16_t(p);
        // The fifth vertex repeats the first corner to close the square. The portal flag sits on
        // the first vertex, and the two corners of that edge are the ones added to portalPoints
        // below.
        PathOutlineVertex v[6] = {
            {cx - h, cy - h, 0, p, PATH_OUTLINE_PORTAL, link, 0},
            {cx + h, cy - h, 0, p, 0, 0, 0},
            {cx + h, cy + h, 0, p, 0, 0, 0},
            {cx - h, cy + h, 0, p, 0, 0, 0},
            {cx - h, cy - h, 0, p, PATH_OUTLINE_LAST, 0, 0},
            {cx, cy, 0, p, PATH_OUTLINE_START, 0, 0},
        };
        w->outlines.insert(w->outlines.end(), v, v + 6);
        w->portalPoints.push_back({cx - h, cy - h});
        w->portalPoints.push_back({cx + h, cy - h});
        w->props.push_back(uint16_t(100 + p));
    }
}

void ContentPathWorldSmall(ContentPathWorld* world) {
    ContentRng rng(0x89);
    ContentPathWorldMake(rng, 16, 12, 3, 1, world);
}
