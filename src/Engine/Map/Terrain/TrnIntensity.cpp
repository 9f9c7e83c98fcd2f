// The diffuse light of the ground at every height sample: the mean of the
// unit normals of the four triangles around the sample, against the map's
// light direction, shaped so that light falls off steeply only near grazing.
#include <algorithm>
#include <bit>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Engine/Map/Terrain/TrnPriv.h"

namespace {

// The core runtime's table root is good to about 0.4 percent, which near
// grazing light moves a byte by two steps; one Newton step keeps the light
// within a step of exact maths.
inline float RecipSqrt(float v) {
    float r = v;
    MathFastRecipSqrt(&r);
    return r * (1.5f - 0.5f * v * r * r);
}

// The unit normal of a triangle's edges (b - a) x (c - a).
inline Vec3 Normal(const Vec3& a, const Vec3& b, const Vec3& c) {
    Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z};
    Vec3 e2{c.x - a.x, c.y - a.y, c.z - a.z};
    Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    float scale = RecipSqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return {n.x * scale, n.y * scale, n.z * scale};
}

}  // namespace

uint8_t TerrainIntensitySample(float h, float up, float down, float left, float right, const Vec3& light) {
    ASSERTMSG(light.y == 0.0f, "lightDir.y == 0");
    const Vec3 u{0, -TERRAIN_TILE_SIZE, up}, l{-TERRAIN_TILE_SIZE, 0, left}, c{0, 0, h};
    const Vec3 r{TERRAIN_TILE_SIZE, 0, right}, d{0, TERRAIN_TILE_SIZE, down};
    Vec3 n1 = Normal(u, c, l), n2 = Normal(u, r, c), n3 = Normal(l, c, d), n4 = Normal(c, r, d);
    Vec3 n{n1.x + n2.x + n3.x + n4.x, n1.y + n2.y + n3.y + n4.y, n1.z + n2.z + n3.z + n4.z};
    float dot = (n.x * light.x + n.z * light.z) * RecipSqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    dot       = dot < 0.0f ? 0.0f : dot > 1.0f ? 1.0f : dot;
    float dark = 1.0f - dot;
    dark *= dark;
    return uint8_t(MathRound(255.0f * (1.0f - dark * dark)));
}

void TerrainIntensityBuild(TrnCoord dims, const Vec3& light, const uint8_t* heights, TArray<uint8_t>* out) {
    ASSERTMSG(light.y == 0.0f, "lightDir.y == 0");
    if (!dims.x || !dims.y)
        return;
    // Row-major first, so that each sample's neighbours are one index away.
    std::vector<float> grid(size_t(dims.x) * dims.y);
    const uint8_t*     from = heights;
    for (uint32_t cy = 0; cy < dims.y / CHUNK_SIZE; ++cy)
        for (uint32_t cx = 0; cx < dims.x / CHUNK_SIZE; ++cx)
            for (uint32_t row = 0; row < CHUNK_SIZE; ++row) {
                float* to = grid.data() + (cy * CHUNK_SIZE + row) * size_t(dims.x) + cx * CHUNK_SIZE;
                for (uint32_t i = 0; i < CHUNK_SIZE; ++i, from += 4)
                    to[i] = std::bit_cast<float>(LoadLe32(from));
            }
    uint8_t* to = out->New(dims.x * dims.y);
    for (uint32_t cy = 0; cy < dims.y / CHUNK_SIZE; ++cy) {
        for (uint32_t cx = 0; cx < dims.x / CHUNK_SIZE; ++cx) {
            for (uint32_t y = cy * CHUNK_SIZE; y < (cy + 1) * CHUNK_SIZE; ++y) {
                const float* row  = grid.data() + size_t(y) * dims.x;
                const float* prev = y ? row - dims.x : row;
                const float* next = y + 1 < dims.y ? row + dims.x : row;
                for (uint32_t x = cx * CHUNK_SIZE; x < (cx + 1) * CHUNK_SIZE; ++x) {
                    float h = row[x];
                    *to++   = TerrainIntensitySample(h, prev[x], next[x], x ? row[x - 1] : h,
                                                     x + 1 < dims.x ? row[x + 1] : h, light);
                }
            }
        }
    }
}

void TerrainIntensityUpdateRect(CTerrain* terrain, const TrnRect& tiles) {
    TerrainMapData* map  = &terrain->mapMgr;
    TrnCoord        dims = map->dims;
    uint32_t        x1 = std::min(tiles.x1, dims.x + 1), y1 = std::min(tiles.y1, dims.y + 1);
    const Vec3&     light = terrain->textures.lightDirection;
    for (uint32_t y = tiles.y0; y < y1; ++y) {
        for (uint32_t x = tiles.x0; x < x1; ++x) {
            float h = map->heights.At(x, y);
            map->intensity.At(x, y) = TerrainIntensitySample(
                h, y ? map->heights.At(x, y - 1) : h, y < dims.y ? map->heights.At(x, y + 1) : h,
                x ? map->heights.At(x - 1, y) : h, x < dims.x ? map->heights.At(x + 1, y) : h, light);
        }
    }
}
