/*
 * Stretches one half of the 8-bit alpha range over the full range, in place, for ARGB 8888 and
 * DXT5 images. ImgUnpackApply looks up the kernel for the format and flag once, then runs it on
 * each level, halving the size as it goes.
 */
#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgMip.h"

namespace {

// Flag 1 keeps the lower half, so 64 gives 128 and 128 or more gives 255. Flag 0 keeps the upper
// half: below 128 gives 0, 192 gives 128.
template <uint32_t Flag>
constexpr uint32_t UnpackAlpha(uint32_t a) {
    if (Flag)
        return a < 128 ? 2 * a : 255;
    return a < 128 ? 0 : 2 * a - 256;
}

template <uint32_t Flag>
void UnpackArgb(uint8_t* level, Coord2u dims) {
    for (uint64_t i = 0, n = uint64_t(dims.x) * dims.y; i < n; ++i)
        level[4 * i + 3] = uint8_t(UnpackAlpha<Flag>(level[4 * i + 3]));
}

// Blocks whose first alpha is 0 stay as they are.
template <uint32_t Flag>
void UnpackDxt5(uint8_t* level, Coord2u dims) {
    // Part blocks at the edges count whole: 5 x 5 pixels are 2 x 2 blocks.
    uint64_t blocks = uint64_t((dims.x + 3) / 4) * ((dims.y + 3) / 4);
    for (uint64_t b = 0; b < blocks; ++b, level += 16) {
        if (!level[0])
            continue;
        ColorArgb px[16] = {};
        DxtDecodeAlpha8(px, level);
        for (ColorArgb& p : px)
            p = UnpackAlpha<Flag>(p >> 24) << 24;
        DxtEncodeAlpha8(level, px);
    }
}

constexpr ImgUnpackKernel s_unpackKernels[] = {
    {GR_FORMAT_ARGB_8888, 1, UnpackArgb<1>},
    {GR_FORMAT_ARGB_8888, 0, UnpackArgb<0>},
    {GR_FORMAT_DXT5, 1, UnpackDxt5<1>},
    {GR_FORMAT_DXT5, 0, UnpackDxt5<0>},
};

}  // namespace

// Null when no kernel fits; ImgUnpackApply asserts on that.
const ImgUnpackKernel* ImgUnpackLookup(EGrFormat format, uint32_t flag) {
    for (const ImgUnpackKernel& k : s_unpackKernels)
        if (k.format == format && k.flag == flag)
            return &k;
    return nullptr;
}

void ImgUnpackApply(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t levels, uint32_t flag) {
    const ImgUnpackKernel* kernel = ImgUnpackLookup(format, flag);
    ASSERTMSG(kernel, "unpack");
    for (uint32_t level = 0; level < levels; ++level, dims = ImgHalveDims(dims))
        kernel->Unpack(bits[level], dims);
}
