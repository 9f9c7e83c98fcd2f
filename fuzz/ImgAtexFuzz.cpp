// Texture files come from the archive, the disk and the file servers: any
// bytes the probe takes must decode inside the data and the image, and the
// decoded image must write a file that reads back with the same levels.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgAtex.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EGrFormat format;
    Coord2u   dims;
    uint32_t  levels;
    if (!ImgAtexProbe(data, size, &format, &dims, &levels))
        return 0;
    Check(levels >= 1);
    // The image services decode only what fits their budget; their probe
    // still runs on a larger claim.
    if (!GrImageWithinDecodeBudget(format, dims, "fuzz input"))
        return 0;
    ImgBits bits = ImgMemAlloc(format, dims, 0, nullptr);
    Check(ImgAtexDecode(data, size, format, dims, levels, bits, nullptr));
    TArray<uint8_t> file;
    Check(ImgAtexWrite(bits, format, dims, levels, ATEX_MAGIC, &file));
    uint32_t again = 0;
    Check(ImgAtexProbe(file.Ptr(), file.Count(), nullptr, nullptr, &again) && again == levels);
    MemFree(bits);
    return 0;
}
