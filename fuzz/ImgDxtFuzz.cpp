// DXT blocks come from texture files: any block bytes must decode, in every
// block type and alpha mode, and pixels decoded from them must encode again
// without reaching an assertion, as must a colour adjustment of such blocks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgDxt.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t block[16] = {};
    if (size)
        std::memcpy(block, data, size < 16 ? size : 16);
    uint32_t alphaEnc  = 1 + (size > 16 ? data[16] % 3 : 0);
    uint32_t alphaMode = size > 17 ? data[17] % 4 : 0;

    ColorArgb pixels[16];
    DxtDecodeBlock(pixels, block, alphaEnc, alphaMode);
    uint32_t out[4] = {}, count;
    DxtEncodeBlock(out, &count, pixels, alphaEnc, alphaMode);
    Check(count == (alphaEnc >= DXT_BLOCK_ALPHA_4BIT ? 2u : 0u) + (alphaMode != DXT_ALPHA_ONLY ? 2u : 0u));
    ColorArgb again[16];
    DxtDecodeBlock(again, out, alphaEnc, alphaMode);

    // The raw bytes as pixels of every block type, opaque and with alpha.
    if (size >= 64) {
        std::memcpy(pixels, data, 64);
        for (uint32_t type = DXT_BLOCK_OPAQUE; type <= DXT_BLOCK_ALPHA_INTERP; ++type) {
            ColorArgb copy[16];
            std::memcpy(copy, pixels, sizeof(copy));
            DxtEncodeBlock(out, &count, copy, type, alphaMode);
        }
    }

    // A colour adjustment of the block as DXT1, DXT5 and DXTL.
    ImgAdjMatrix matrix;
    for (uint32_t i = 0; i < 12; ++i)
        matrix.m[i] = size > 18 + i ? float(int8_t(data[18 + i])) / 32 : (i % 5 == 0);
    for (EGrFormat format : {GR_FORMAT_DXT1, GR_FORMAT_DXT5, GR_FORMAT_DXTL}) {
        uint8_t  copy[16];
        uint8_t* table[2] = {copy, nullptr};
        std::memcpy(copy, block, 16);
        ImgAdjApply(table, format, {4, 4}, 1, &matrix);
    }
    return 0;
}
