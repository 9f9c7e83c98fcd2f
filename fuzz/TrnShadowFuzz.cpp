// Terrain shadow run decompression of one chunk image; an image that decodes
// compresses to runs that decode to the same image.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/Map/Terrain/TrnCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> runs(data, data + size);
    std::vector<uint8_t> image(TRN_SHADOW_BYTES);
    if (!TrnCodecShadowDecompress(runs.data(), runs.size(), image.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE,
                                  TRN_SHADOW_ROWS))
        return 0;
    std::vector<uint8_t> again(TRN_SHADOW_ROWS * TRN_SHADOW_MAX_ROW_RUN_BYTES);
    size_t againSize = 0;
    if (!TrnCodecShadowCompress(image.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_ROWS, again.data(),
                                again.size(), &againSize))
        abort();
    std::vector<uint8_t> back(TRN_SHADOW_BYTES);
    if (!TrnCodecShadowDecompress(again.data(), againSize, back.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE,
                                  TRN_SHADOW_ROWS) ||
        back != image)
        abort();
    return 0;
}
