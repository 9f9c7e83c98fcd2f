/*
 * Appends the bytes of a single level as they lie in memory, with no header, and refuses paletted
 * formats because the palette argument is ignored.
 */
#include "Engine/Gr/Img/ImgRaw.h"

#include <cstring>

bool ImgRawWrite(const ImgBits bits, const ColorArgb*, EGrFormat format, Coord2u dims,
                 uint32_t levels, TArray<uint8_t>* out) {
    if (levels != 1 || format >= GR_FORMATS || (ImgFmtClassify(format) & IMG_FMT_PALETTED))
        return false;
    // Block formats hold whole blocks: a level smaller than one holds the block.
    uint64_t bytes = uint64_t(dims.x) * dims.y * ImgFmtGetBitsPerPixel(format) / 8;
    uint64_t level = ImgCalcFormatLevelSize(format, dims, 0);
    if (bytes > level)
        bytes = level;
    if (bytes > 0xFFFFFFFFu - out->Count())
        return false;
    // An empty level succeeds and appends nothing.
    if (bytes)
        std::memcpy(out->New(uint32_t(bytes)), bits[0], bytes);
    return true;
}
