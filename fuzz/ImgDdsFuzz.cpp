// DDS files, plain and cube maps: any bytes the probe takes must decode
// inside the data and the image, and a plain file must write again with the
// same levels.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgDds.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

constexpr uint64_t MAX_FUZZ_LEVEL_BYTES = 4u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EGrFormat format;
    Coord2u   dims;
    uint32_t  levels, kind;
    if (!ImgDdsProbeKind(data, size, &format, &dims, &levels, &kind))
        return 0;
    Check(levels >= 1 && kind <= IMG_DDS_CUBE);
    Check(ImgDdsProbe(data, size, nullptr, nullptr, nullptr) == (kind != IMG_DDS_VOLUME));
    if (ImgCalcFormatLevelSize(format, dims, 0) > MAX_FUZZ_LEVEL_BYTES || kind == IMG_DDS_VOLUME)
        return 0;
    if (kind == IMG_DDS_CUBE) {
        ImgCubeBlock* cube = ImgMemAllocCube(format, dims, 0);
        Check(ImgDdsDecodeCube(data, size, format, dims, levels, cube));
        MemFree(cube);
    }
    ImgBits bits = ImgMemAlloc(format, dims, 0, nullptr);
    Check(ImgDdsDecode(data, size, format, dims, levels, bits, nullptr));
    TArray<uint8_t> file;
    Check(ImgDdsWrite(bits, nullptr, format, dims, levels, &file));
    uint32_t again = 0;
    Check(ImgDdsProbe(file.Ptr(), file.Count(), nullptr, nullptr, &again) && again == levels);
    MemFree(bits);
    return 0;
}
