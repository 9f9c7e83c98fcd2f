// The path maps' debug picture on the terrain: blocked tiles in red over the
// ground, one texel per 96-unit tile, the picture grown to powers of two.
#include <bit>
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTex.h"

namespace {

constexpr uint16_t PATH_DEBUG_BLOCKED = 0x7800;  // full red in RGB 565
constexpr uint32_t TERRAIN_DISPLAY_GROUND  = 0;
constexpr uint32_t TERRAIN_DISPLAY_OVERLAY = 1;

// The part of source tile k that the span [a, b) covers.
float Overlap(float a, float b, uint32_t k) {
    const float lo = std::fmax(a, float(k)), hi = std::fmin(b, float(k + 1));
    return hi > lo ? hi - lo : 0.0f;
}

}  // namespace

void MapPathDebugImage(const uint32_t srcDims[2], const uint8_t* src, const uint32_t dstDims[2], uint16_t* dst) {
    ASSERTMSG(dstDims[0] >= srcDims[0] && dstDims[1] >= srcDims[1], "dstDims.x >= srcDims.x && dstDims.y >= srcDims.y");
    ASSERTMSG(std::has_single_bit(dstDims[0]) && std::has_single_bit(dstDims[1]), "MathIsPow2(dstDims.x) && MathIsPow2(dstDims.y)");
    const uint32_t sw = srcDims[0], sh = srcDims[1], dw = dstDims[0], dh = dstDims[1];
    if (sw == dw && sh == dh) {
        for (uint32_t i = 0; i < sw * sh; ++i)
            dst[i] = src[i] ? PATH_DEBUG_BLOCKED : 0;
        return;
    }
    // A blocked tile counts as full intensity, so that a texel wholly over
    // blocked tiles is as red as one of an unscaled picture.
    const float sx = float(sw) / float(dw), sy = float(sh) / float(dh);
    for (uint32_t y = 0; y < dh; ++y) {
        const float    y0 = float(y) * sy, y1 = float(y + 1) * sy;
        const uint32_t ky = uint32_t(y0);
        for (uint32_t x = 0; x < dw; ++x) {
            const float    x0 = float(x) * sx, x1 = float(x + 1) * sx;
            const uint32_t kx = uint32_t(x0);
            float          blocked = 0;
            for (uint32_t j = ky; j <= ky + 1 && j < sh; ++j)
                for (uint32_t i = kx; i <= kx + 1 && i < sw; ++i)
                    if (src[j * sw + i])
                        blocked += Overlap(x0, x1, i) * Overlap(y0, y1, j);
            const uint32_t mean = uint32_t(std::lround(blocked / (sx * sy) * 255.0f));
            dst[y * dw + x]     = uint16_t(((mean * 15 + 128) >> 8) << 11);
        }
    }
}

void MapTogglePathDebug() {
    CMap* map = MapRequire();
    if (!map->terrain)
        return;
    if (map->pathDebug) {
        map->pathDebug = false;
        TerrainSetOverlayTexture(map->terrain, nullptr);
        TerrainSetDisplayMode(map->terrain, TERRAIN_DISPLAY_GROUND);
        return;
    }
    if (!map->path)
        return;
    PathTileDims    dims{};
    TArray<uint8_t> tiles;
    PathGetTileMap(map->path, &dims, &tiles);
    if (!dims.tilesX || !dims.tilesY)
        return;
    const uint32_t srcDims[2] = {dims.tilesX, dims.tilesY};
    const uint32_t dstDims[2] = {std::bit_ceil(dims.tilesX), std::bit_ceil(dims.tilesY)};
    ImgBits        bits       = ImgMemAlloc(GR_FORMAT_RGB_565, {dstDims[0], dstDims[1]}, 1, nullptr);
    MapPathDebugImage(srcDims, tiles.Ptr(), dstDims, reinterpret_cast<uint16_t*>(bits[0]));
    HGrTexture texture =
        GrTextureCreate(bits, GR_FORMAT_RGB_565, {dstDims[0], dstDims[1]}, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    TerrainSetOverlayTexture(map->terrain, texture);
    HandleClose(HandleRecOf(texture));
    TerrainSetDisplayMode(map->terrain, TERRAIN_DISPLAY_OVERLAY);
    map->pathDebug = true;
}

bool MapPathDebugShown() {
    CMap* map = MapGetCurrent();
    return map && map->pathDebug;
}
