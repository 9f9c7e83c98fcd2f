/*
 * Answers questions about the ground under a point, disc or rectangle: its normal, the vertices it
 * covers, and whether the light map is fully dark or fully lit there. World coordinates become
 * chunk, tile and vertex numbers, with columns counted rightward from the terrain rect's x0 and
 * rows counted downward from its y1, so y is flipped on the way in. The disc normal averages over
 * vertices and falls back on the point normal when it has none to average. The dark and lit tests
 * share one light map lookup.
 */
#include <algorithm>
#include <cmath>

#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Terrain/TrnQueryPriv.h"
#include "Engine/Map/Terrain/TrnTex.h"

namespace {

// Up is negative z, so this is the normal of flat ground. It is also the answer when there is no
// ground to measure.
constexpr Vec3 UP = {0, 0, -1};

// Multiplies v by the reciprocal square root of its squared length. v must not be zero: the
// normals built below have a constant z that is not zero, and the disc's sum is tested before it
// gets here.
Vec3 NormalizeFast(const Vec3& v) {
    float q = v.x * v.x + v.y * v.y + v.z * v.z;
    MathFastRecipSqrt(&q);
    return {v.x * q, v.y * q, v.z * q};
}

// Beyond this a coordinate cannot lie on or near any terrain, and rounding it
// to a vertex number would overflow.
constexpr float FAR_AWAY = 1e9f;

bool Reasonable(float v) {
    return std::isfinite(v) && std::fabs(v) < FAR_AWAY;
}

}  // namespace

// Finds the chunk, then the tile in it, then which of the tile's two triangles holds the point,
// and derives the normal from that triangle's heights alone. The result is therefore constant
// across a triangle and jumps at its edges.
void TerrainQueryPointNormal(CTerrain* terrain, const Vec2& point, Vec3* normal) {
    TerrainAssertClient(terrain);
    if (!TrnFinite(point.x, point.y)) {
        *normal = UP;
        return;
    }
    // Points beside the terrain take its nearest triangle rather than reading
    // past the grid.
    const Rect& t  = terrain->rect;
    Vec2        p  = {std::clamp(point.x, t.x0, t.x1), std::clamp(point.y, t.y0, t.y1)};
    // On the right or bottom edge the division gives gridDims itself, so the minimum puts the
    // point in the last chunk. The grid needs at least one chunk each way, or the subtraction
    // would wrap.
    uint32_t    cx = std::min(MathFloorUnsigned((p.x - t.x0) / TERRAIN_CHUNK_SIZE), terrain->gridDims.x - 1);
    uint32_t    cy = std::min(MathFloorUnsigned((t.y1 - p.y) / TERRAIN_CHUNK_SIZE), terrain->gridDims.y - 1);
    // Rounding may place the chunk's origin a hair past the point. Limiting it to the point keeps
    // the differences below from going negative before they become unsigned.
    float       ox = std::fmin(t.x0 + TERRAIN_CHUNK_SIZE * float(cx), p.x);
    float       oy = std::fmax(t.y1 - TERRAIN_CHUNK_SIZE * float(cy), p.y);
    uint32_t    col = std::min(MathFloorUnsigned((p.x - ox) / TERRAIN_TILE_SIZE), CHUNK_SIZE - 1);
    uint32_t    row = std::min(MathFloorUnsigned((oy - p.y) / TERRAIN_TILE_SIZE), CHUNK_SIZE - 1);
    // Offsets right and down from the tile's top left vertex. On the terrain's far edge they reach
    // a full tile, because col and row stop at the last tile.
    float       dx  = p.x - (ox + TERRAIN_TILE_SIZE * float(col));
    float       dy  = (oy - TERRAIN_TILE_SIZE * float(row)) - p.y;
    uint32_t    gc = CHUNK_SIZE * cx + col, gr = CHUNK_SIZE * cy + row;
    float       hTL = TrnHeight(terrain, gc, gr), hTR = TrnHeight(terrain, gc + 1, gr);
    float       hBL = TrnHeight(terrain, gc, gr + 1), hBR = TrnHeight(terrain, gc + 1, gr + 1);
    Vec3        n;
    // The tile is cut from its top right to its bottom left vertex, where dx + dy equals one tile.
    // The normal is the height's slope in x and y with -1 for z, all times the squared tile size
    // T, which avoids dividing. With hTR - hTL = 1 and hTL = hBL it is (T, 0, -T * T).
    if (dx + dy <= TERRAIN_TILE_SIZE)
        n = {TERRAIN_TILE_SIZE * (hTR - hTL), TERRAIN_TILE_SIZE * (hTL - hBL), -TERRAIN_TILE_SIZE * TERRAIN_TILE_SIZE};
    else
        n = {TERRAIN_TILE_SIZE * (hBR - hBL), TERRAIN_TILE_SIZE * (hTR - hBR), -TERRAIN_TILE_SIZE * TERRAIN_TILE_SIZE};
    *normal = NormalizeFast(n);
}

// The disc's centre is in x and y and its radius in z. Vertex normals inside it are averaged with
// weights that fall from 1 at the centre to 0 at the rim, so the result changes smoothly as the
// disc moves.
void TerrainQueryNormal(CTerrain* terrain, const Vec3& circle, Vec3* normal) {
    TerrainAssertClient(terrain);
    // A non-finite disc or a negative radius (map and server data) is a miss.
    if (!TrnFinite(circle.x, circle.y) || !std::isfinite(circle.z) || circle.z < 0) {
        *normal = UP;
        return;
    }
    float r = circle.z;
    // A disc this small may hold no vertex at all, so the triangle under its centre is used.
    if (r < TERRAIN_TILE_SIZE) {
        TerrainQueryPointNormal(terrain, {circle.x, circle.y}, normal);
        return;
    }
    const Rect& t = terrain->rect;
    Rect        b = {std::fmax(circle.x - r, t.x0), std::fmax(circle.y - r, t.y0), std::fmin(circle.x + r, t.x1),
                     std::fmin(circle.y + r, t.y1)};
    // A disc beside the terrain has flat ground under it as far as we know.
    if (!(b.x0 < b.x1 && b.y0 < b.y1)) {
        *normal = UP;
        return;
    }
    TrnCoord d  = terrain->adjDims;
    // The upper bounds are exclusive and the lower ones rounded outward. Vertices of the box that
    // lie outside the disc are dropped by their weight in the loop.
    uint32_t c1 = MathCeilUnsigned((b.x1 - t.x0) / TERRAIN_TILE_SIZE);
    uint32_t r1 = MathCeilUnsigned((t.y1 - b.y0) / TERRAIN_TILE_SIZE);
    uint32_t r0 = MathFloorUnsigned((t.y1 - b.y1) / TERRAIN_TILE_SIZE);
    uint32_t c0 = MathFloorUnsigned((b.x0 - t.x0) / TERRAIN_TILE_SIZE);
    // Border vertices lack neighbours.
    c0 = std::max(c0, 1u);
    r0 = std::max(r0, 1u);
    // The neighbours at col + 1 and row + 1 must exist, so the loops stop short of the last
    // vertices.
    c1 = std::min(c1, d.x - 1);
    r1 = std::min(r1, d.y - 1);
    if (c1 <= c0 || r1 <= r0) {
        TerrainQueryPointNormal(terrain, {circle.x, circle.y}, normal);
        return;
    }
    Vec3  sum = {0, 0, 0};
    float rr  = r * r;
    for (uint32_t row = r0; row < r1; ++row) {
        for (uint32_t col = c0; col < c1; ++col) {
            float dx = t.x0 + TERRAIN_TILE_SIZE * float(col) - circle.x;
            float dy = circle.y - (t.y1 - TERRAIN_TILE_SIZE * float(row));
            // With a radius of two tiles, a vertex one tile from the centre weighs 1 - 1/4 = 0.75
            // and one two tiles away weighs 0.
            float w  = 1 - (dx * dx + dy * dy) / rr;
            if (w < 0)
                continue;
            // Slopes are taken across both neighbours, two tiles apart, and scaled by four squared
            // tile sizes to avoid dividing. Row - 1 is the neighbour with the larger y.
            Vec3 n = {2 * TERRAIN_TILE_SIZE * (TrnHeight(terrain, col + 1, row) - TrnHeight(terrain, col - 1, row)),
                      2 * TERRAIN_TILE_SIZE * (TrnHeight(terrain, col, row - 1) - TrnHeight(terrain, col, row + 1)),
                      -4 * TERRAIN_TILE_SIZE * TERRAIN_TILE_SIZE};
            // Unit length first, so that steep vertices do not outweigh flat ones. Each z is
            // negative, so the terms cannot cancel to a zero sum.
            Vec3 u = NormalizeFast(n);
            sum.x += w * u.x;
            sum.y += w * u.y;
            sum.z += w * u.z;
        }
    }
    // No vertex of weight above 0 leaves the sum empty: the triangle under the centre answers.
    if (sum.x == 0 && sum.y == 0 && sum.z == 0) {
        TerrainQueryPointNormal(terrain, {circle.x, circle.y}, normal);
        return;
    }
    *normal = NormalizeFast(sum);
}

// Snaps the rectangle's centre to the nearest tile multiple, keeps its half extents, and returns
// the vertices it covers as a half-open rect. The result is 0 when that rect is empty. The
// optional centre and fullSize are filled before the test for a rectangle beside the terrain, but
// not when a coordinate is unreasonable.
int TerrainQueryVertexRect(CTerrain* terrain, const Rect& w, uint32_t alignment, TerrainVertexRect* vertexRect,
                           TrnCoord* centre, TrnCoord* fullSize) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(vertexRect, "vertexRect");
    // The masks below only work for a power of two.
    ASSERTMSG(MathBitCount(alignment) == 1, "MathBitCount(alignment) == 1");
    *vertexRect = {0, 0, 0, 0};
    if (!Reasonable(w.x0) || !Reasonable(w.y0) || !Reasonable(w.x1) || !Reasonable(w.y1))
        return 0;
    ASSERTMSG(w.x1 >= w.x0, "worldRect.x1 >= worldRect.x0");
    ASSERTMSG(w.y1 >= w.y0, "worldRect.y1 >= worldRect.y0");
    const Rect& t  = terrain->rect;
    TrnCoord    d  = terrain->adjDims;
    float       hx = (w.x1 - w.x0) / 2, hy = (w.y1 - w.y0) / 2;
    float       sx = float(MathRound((w.x0 + hx) / TERRAIN_TILE_SIZE)) * TERRAIN_TILE_SIZE;
    float       sy = float(MathRound((w.y0 + hy) / TERRAIN_TILE_SIZE)) * TERRAIN_TILE_SIZE;
    if (fullSize) {
        // Counts vertices before clipping, so it can exceed the rect returned. In tiles, a span
        // from 1.2 to 3.4 has half extent 1.1 and centre 2.3, which snaps to 2; its ends 0.9 and
        // 3.1 round to 1 and 3, giving 3 vertices.
        fullSize->x = uint32_t(MathRound((sx + hx) / TERRAIN_TILE_SIZE) - MathRound((sx - hx) / TERRAIN_TILE_SIZE) + 1);
        fullSize->y = uint32_t(MathRound((sy + hy) / TERRAIN_TILE_SIZE) - MathRound((sy - hy) / TERRAIN_TILE_SIZE) + 1);
    }
    if (centre) {
        // Clamped onto the grid, so a centre beside the terrain still names a vertex.
        float cx = std::clamp((sx - t.x0) / TERRAIN_TILE_SIZE, 0.0f, float(d.x));
        float cy = std::clamp((t.y1 - sy) / TERRAIN_TILE_SIZE, 0.0f, float(d.y));
        *centre  = {MathRoundUnsigned(cx), MathRoundUnsigned(cy)};
    }
    float fx0 = (std::fmax(sx - hx, t.x0) - t.x0) / TERRAIN_TILE_SIZE;
    float fx1 = (std::fmin(sx + hx, t.x1) - t.x0) / TERRAIN_TILE_SIZE;
    float fy0 = (t.y1 - std::fmin(sy + hy, t.y1)) / TERRAIN_TILE_SIZE;
    float fy1 = (t.y1 - std::fmax(sy - hy, t.y0)) / TERRAIN_TILE_SIZE;
    // More than half a tile beside the terrain: no vertex is near.
    if (fx1 < -0.5f || fy1 < -0.5f || fx0 > float(d.x) + 0.5f || fy0 > float(d.y) + 0.5f)
        return 0;
    TerrainVertexRect v = {MathRoundUnsigned(fx0), MathRoundUnsigned(fy0), MathRoundUnsigned(fx1) + 1,
                           MathRoundUnsigned(fy1) + 1};
    // Grows the rect outward to whole blocks: with alignment 4, columns 1 to 6 become 0 to 8. The
    // upper limit here is adjDims, while an unaligned rect may reach one further and take in the
    // last vertices.
    if (alignment > 1) {
        v.x0 &= ~(alignment - 1);
        v.y0 &= ~(alignment - 1);
        v.x1 = std::min((v.x1 + alignment - 1) & ~(alignment - 1), d.x);
        v.y1 = std::min((v.y1 + alignment - 1) & ~(alignment - 1), d.y);
    }
    *vertexRect = v;
    return v.x0 < v.x1 && v.y0 < v.y1;
}

void TerrainQueryFullVertexRect(CTerrain* terrain, TerrainVertexRect* vertexRect) {
    ASSERTMSG(terrain, "terrain");
    *vertexRect = {0, 0, terrain->adjDims.x + 1, terrain->adjDims.y + 1};
}

// Rounds to the nearest vertex, accepting points up to half a tile outside the grid: 2.6 tiles
// from the left gives column 3. The upper limits are exclusive, so rounding cannot pass the last
// vertex. On a miss, coord is left as it was.
int TerrainQueryVertexCoord(CTerrain* terrain, const Vec2& point, TrnCoord* coord) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(coord, "coord");
    const Rect& t  = terrain->rect;
    float       dx = point.x - t.x0, dy = t.y1 - point.y;
    float       half = TERRAIN_TILE_SIZE / 2;
    if (dx >= -half && dy >= -half && dx < TERRAIN_CHUNK_SIZE * float(terrain->gridDims.x) + half &&
        dy < TERRAIN_CHUNK_SIZE * float(terrain->gridDims.y) + half) {
        // Exactly half a tile before the grid rounds away from zero, to -1.
        *coord = {uint32_t(std::max(MathRound(dx / TERRAIN_TILE_SIZE), 0)),
                  uint32_t(std::max(MathRound(dy / TERRAIN_TILE_SIZE), 0))};
        return 1;
    }
    return 0;
}

void TerrainQueryElementSize(Vec2* size, uint32_t element) {
    switch (element) {
        case 0:
            *size = {TERRAIN_CHUNK_SIZE, TERRAIN_CHUNK_SIZE};
            break;
        case 1:
            *size = {TERRAIN_TILE_SIZE, TERRAIN_TILE_SIZE};
            break;
        default:
            NO_VALID_CASE(element);
    }
}

namespace {

// The light map's alpha under a point (255 less the light), or -1 beside the
// terrain or before the light map exists.
int32_t LightAlphaAt(CTerrain* terrain, const Vec2& point) {
    TerrainAssertClient(terrain);
    const Rect& r = terrain->rect;
    // Written as a negated test so that a NaN coordinate also counts as beside the terrain.
    if (!(point.x >= r.x0 && point.x < r.x1 && point.y >= r.y0 && point.y < r.y1))
        return -1;
    // In chunk units the whole part picks the chunk and the fraction is the position in its
    // texture.
    float u = (point.x - r.x0) / TERRAIN_CHUNK_SIZE, v = (r.y1 - point.y) / TERRAIN_CHUNK_SIZE;
    float fu = std::floor(u), fv = std::floor(v);
    // A point a hair inside the right or bottom edge may round onto it.
    uint32_t cx = std::min(uint32_t(fu), terrain->gridDims.x - 1), cy = std::min(uint32_t(fv), terrain->gridDims.y - 1);
    int32_t    level   = 0;
    HGrTexture texture = TerrainGetLightMap(terrain, TrnCoord{CHUNK_SIZE * cx, CHUNK_SIZE * cy}, &level);
    if (!texture)
        return -1;
    const float uv[2] = {std::clamp(u - float(cx), 0.0f, 1.0f), std::clamp(v - float(cy), 0.0f, 1.0f)};
    // Levels 0 and 1 pass 2 and 1 to the sampler; other levels pass 0.
    uint32_t    alpha = GrTextureSampleAlpha(texture, uv, level == 0 || level == 1 ? uint32_t(2 - level) : 0);
    // The lookup's handle is closed here on each call, so it must not be used after sampling.
    HandleClose(HandleRecOf(texture));
    return int32_t(alpha);
}

} // namespace

// True only at full alpha. A half-lit point, or one with no light map, is neither dark nor lit, so
// this is not the opposite of TerrainIsLitAt.
int TerrainQueryIsDark(CTerrain* terrain, const Vec2& point) {
    return LightAlphaAt(terrain, point) == 255;
}

bool TerrainIsLitAt(CTerrain* terrain, const Vec2& point) {
    return LightAlphaAt(terrain, point) == 0;
}
