#include "content/ContentOverlay.h"

#include <cmath>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgBlt.h"

namespace {

constexpr uint32_t AREA_FILL = 0x6080C0F0;
constexpr uint32_t AREA_RIM  = 0xFFA0D0FF;
constexpr float    AREA_RIM_INNER = 0.82f, AREA_RIM_OUTER = 0.95f;

}  // namespace

uint32_t ContentOverlayRingTexel(uint32_t kind, uint32_t x, uint32_t y) {
    const float half = CONTENT_OVERLAY_RING_SIDE / 2.0f;
    const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
    const float d  = std::sqrt(dx * dx + dy * dy);
    if (kind == CONTENT_OVERLAY_RING_AREA) {
        if (d > AREA_RIM_OUTER)
            return AREA_FILL & 0x00FFFFFF;
        return d >= AREA_RIM_INNER ? AREA_RIM : AREA_FILL;
    }
    if (d < CONTENT_OVERLAY_RING_INNER || d > CONTENT_OVERLAY_RING_OUTER)
        return CONTENT_OVERLAY_RING_BAND & 0x00FFFFFF;
    return dx > 0 && dy > 0 ? CONTENT_OVERLAY_RING_MARK : CONTENT_OVERLAY_RING_BAND;
}

void ContentWriteOverlayRing(ContentRng&, uint32_t arg, ContentBytes* out) {
    const uint32_t kind = arg < CONTENT_OVERLAY_RING_KINDS ? arg : CONTENT_OVERLAY_RING_TARGET;
    const Coord2u  dims = {CONTENT_OVERLAY_RING_SIDE, CONTENT_OVERLAY_RING_SIDE};
    ImgBits        argb = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    ImgBits        bits = ImgMemAlloc(GR_FORMAT_DXT5, dims, 1, nullptr);
    auto*          px   = reinterpret_cast<uint32_t*>(argb[0]);
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x)
            px[y * dims.x + x] = ContentOverlayRingTexel(kind, x, y);
    ImgBltConvert(bits, nullptr, GR_FORMAT_DXT5, nullptr, argb, nullptr, GR_FORMAT_ARGB_8888, nullptr, dims, 1, 0,
                  nullptr);
    TArray<uint8_t> file;
    ImgAtexWrite(bits, GR_FORMAT_DXT5, dims, 1, ATEX_MAGIC, &file);
    ContentPutBytes(out, file.Ptr(), file.Count());
    MemFree(argb);
    MemFree(bits);
}
