/*
 * Appends a one-level XRGB 8888 image to a byte array as JPEG, encoding straight into space
 * reserved for the largest possible result.
 */
#include "Engine/Gr/Img/ImgJpeg.h"

#include "Base/Os/OsJpeg.h"

bool ImgJpegWrite(const ImgBits bits, const ColorArgb*, EGrFormat format, Coord2u dims,
                  uint32_t levels, TArray<uint8_t>* out) {
    // Both sides must be non-zero: an empty side has no encoding.
    if (format != GR_FORMAT_XRGB_8888 || !dims.x || !dims.y || levels != 1)
        return false;
    uint64_t bound = OsJpegBound(dims.x, dims.y);
    uint32_t base  = out->Count();
    // Keeps base + bound within the array's 32-bit count.
    if (!bound || bound > 0xFFFFFFFFu - base)
        return false;
    out->SetCount(base + uint32_t(bound));
    uint64_t written = 0;
    bool     ok = OsJpegEncodeBgrx(bits[0], dims.x, dims.y, IMG_JPEG_QUALITY, out->Ptr() + base,
                                   bound, &written);
    // Drops the unused reserve; the bytes before `base` stay.
    out->SetCount(base + uint32_t(written));
    return ok;
}
