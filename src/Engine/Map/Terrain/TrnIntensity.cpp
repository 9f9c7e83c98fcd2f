// The diffuse light of the ground at every height sample: the mean of the
// unit normals of the four triangles around the sample, against the map's
// light direction, shaped so that light falls off steeply only near grazing.
//
// With the sample at the origin and its neighbours 96 units away, the four
// triangles' normals come out as (a, c, 96), (b, c, 96), (a, e, 96) and
// (b, e, 96) times 96, for the height steps a = left - h, b = h - right,
// c = up - h and e = h - down, so a run of samples is a few products each
// and the reciprocal roots go through the table in one call.
#include <algorithm>
#include <bit>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Engine/Map/Terrain/TrnPriv.h"

namespace {

constexpr uint32_t RUN = CHUNK_SIZE;  // samples per kernel call: a fixed count the compiler can vectorise

// The core runtime's table root is good to about 0.4 percent, which near
// grazing light moves a byte by two steps; one Newton step keeps the light
// within a step of exact maths.
template <uint32_t N>
void RecipSqrt(float* v) {
    float r[N];
    std::copy(v, v + N, r);
    MathFastRecipSqrtArray(r, N);
    for (uint32_t i = 0; i < N; ++i)
        v[i] = r[i] * (1.5f - 0.5f * v[i] * r[i] * r[i]);
}

// RUN samples with their neighbours' heights.
void IntensityRun(const float* h, const float* up, const float* down, const float* left, const float* right,
                  const Vec3& light, uint8_t* out) {
    constexpr float SIDE = TERRAIN_TILE_SIZE, SIDE2 = SIDE * SIDE;
    float a[RUN], b[RUN], c[RUN], e[RUN], norms[4 * RUN], len[RUN];
    for (uint32_t i = 0; i < RUN; ++i) {
        a[i] = left[i] - h[i];
        b[i] = h[i] - right[i];
        c[i] = up[i] - h[i];
        e[i] = h[i] - down[i];
        norms[i]           = a[i] * a[i] + c[i] * c[i] + SIDE2;
        norms[RUN + i]     = b[i] * b[i] + c[i] * c[i] + SIDE2;
        norms[2 * RUN + i] = a[i] * a[i] + e[i] * e[i] + SIDE2;
        norms[3 * RUN + i] = b[i] * b[i] + e[i] * e[i] + SIDE2;
    }
    RecipSqrt<4 * RUN>(norms);
    float nx[RUN], nz[RUN];
    for (uint32_t i = 0; i < RUN; ++i) {
        float r1 = norms[i], r2 = norms[RUN + i], r3 = norms[2 * RUN + i], r4 = norms[3 * RUN + i];
        nx[i]    = a[i] * r1 + b[i] * r2 + a[i] * r3 + b[i] * r4;
        float ny = c[i] * r1 + c[i] * r2 + e[i] * r3 + e[i] * r4;
        nz[i]    = SIDE * r1 + SIDE * r2 + SIDE * r3 + SIDE * r4;
        len[i]   = nx[i] * nx[i] + ny * ny + nz[i] * nz[i];
    }
    RecipSqrt<RUN>(len);
    for (uint32_t i = 0; i < RUN; ++i) {
        float dot  = (nx[i] * light.x + nz[i] * light.z) * len[i];
        // Written so that NaN (a map's non-finite height) ends at 0 too.
        dot        = dot > 0.0f ? (dot < 1.0f ? dot : 1.0f) : 0.0f;
        float dark = 1.0f - dot;
        dark *= dark;
        out[i] = uint8_t(255.0f * (1.0f - dark * dark) + 0.5f);  // never negative: rounds half up
    }
}

// Fewer than RUN samples, the rest of the run flat.
struct ShortRun {
    float   h[RUN] = {}, up[RUN] = {}, down[RUN] = {}, left[RUN] = {}, right[RUN] = {};
    uint8_t out[RUN];

    void Run(const Vec3& light) { IntensityRun(h, up, down, left, right, light, out); }
};

}  // namespace

uint8_t TerrainIntensitySample(float h, float up, float down, float left, float right, const Vec3& light) {
    ASSERTMSG(light.y == 0.0f, "lightDir.y == 0");
    ShortRun run;
    run.h[0]     = h;
    run.up[0]    = up;
    run.down[0]  = down;
    run.left[0]  = left;
    run.right[0] = right;
    run.Run(light);
    return run.out[0];
}

void TerrainIntensityBuild(TrnCoord dims, const Vec3& light, const uint8_t* heights, TArray<uint8_t>* out) {
    ASSERTMSG(light.y == 0.0f, "lightDir.y == 0");
    if (!dims.x || !dims.y)
        return;
    // Row-major first, each row with its edge sample repeated on both sides,
    // so that every sample's neighbours are one index away.
    size_t             pitch = size_t(dims.x) + 2;
    std::vector<float> grid(pitch * dims.y);
    const uint8_t*     from = heights;
    for (uint32_t cy = 0; cy < dims.y / CHUNK_SIZE; ++cy)
        for (uint32_t cx = 0; cx < dims.x / CHUNK_SIZE; ++cx)
            for (uint32_t row = 0; row < CHUNK_SIZE; ++row) {
                float* to = grid.data() + (cy * CHUNK_SIZE + row) * pitch + 1 + cx * CHUNK_SIZE;
                for (uint32_t i = 0; i < CHUNK_SIZE; ++i, from += 4)
                    to[i] = std::bit_cast<float>(LoadLe32(from));
            }
    for (uint32_t y = 0; y < dims.y; ++y) {
        float* row = grid.data() + y * pitch;
        row[0]          = row[1];
        row[dims.x + 1] = row[dims.x];
    }
    uint8_t* to = out->New(dims.x * dims.y);
    for (uint32_t cy = 0; cy < dims.y / CHUNK_SIZE; ++cy)
        for (uint32_t cx = 0; cx < dims.x / CHUNK_SIZE; ++cx)
            for (uint32_t y = cy * CHUNK_SIZE; y < (cy + 1) * CHUNK_SIZE; ++y, to += CHUNK_SIZE) {
                const float* row  = grid.data() + y * pitch + 1 + cx * CHUNK_SIZE;
                const float* prev = y ? row - pitch : row;
                const float* next = y + 1 < dims.y ? row + pitch : row;
                IntensityRun(row, prev, next, row - 1, row + 1, light, to);
            }
}

void TerrainIntensityUpdateRect(CTerrain* terrain, const TrnRect& tiles) {
    TerrainMapData* map  = &terrain->mapMgr;
    TrnCoord        dims = map->dims;
    uint32_t        x1 = std::min(tiles.x1, dims.x + 1), y1 = std::min(tiles.y1, dims.y + 1);
    const Vec3&     light = terrain->textures.lightDirection;
    ASSERTMSG(light.y == 0.0f, "lightDir.y == 0");
    ShortRun run;
    for (uint32_t y = tiles.y0; y < y1; ++y) {
        for (uint32_t x0 = tiles.x0; x0 < x1; x0 += RUN) {
            uint32_t n = std::min(RUN, x1 - x0);
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t x  = x0 + i;
                float    h  = map->heights.At(x, y);
                run.h[i]    = h;
                run.up[i]   = y ? map->heights.At(x, y - 1) : h;
                run.down[i] = y < dims.y ? map->heights.At(x, y + 1) : h;
                run.left[i] = x ? map->heights.At(x - 1, y) : h;
                run.right[i] = x < dims.x ? map->heights.At(x + 1, y) : h;
            }
            run.Run(light);
            for (uint32_t i = 0; i < n; ++i)
                map->intensity.At(x0 + i, y) = run.out[i];
        }
    }
}
