// Every picture and texture file the image services read, through their one
// door: reporting only, decoding as it is, expanded from a palette, and as a
// cube map. Nothing may assert or read outside the data.
#include <cstdint>
#include <cstdlib>

#include "Engine/Gr/GrImage.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return 0;
    uint32_t  bytes = uint32_t(size);
    EGrFormat format;
    Coord2u   dims;
    uint32_t  levels;
    if (!GrImageLoadFromMemory(bytes, data, nullptr, nullptr, &format, &dims, &levels))
        return 0;
    Check(format < GR_FORMATS && dims.x && dims.y && levels);
    // A claim past the decoded-size budget is refused by the loads below
    // before they allocate, as the image services refuse it.
    ImgBits  bits    = nullptr;
    uint8_t* palette = nullptr;
    if (GrImageLoadFromMemory(bytes, data, &bits, &palette, nullptr, nullptr, nullptr))
        GrImageFree(bits);
    if (GrImageLoadFromMemory(bytes, data, &bits, nullptr, nullptr, nullptr, nullptr))
        GrImageFree(bits);
    ImgCubeBlock* cube = nullptr;
    if (GrImageLoadCubeFromMemory(bytes, data, &cube, nullptr, nullptr, nullptr))
        GrImageFree(cube);
    return 0;
}
