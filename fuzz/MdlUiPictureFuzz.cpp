// The interface picture chunk (4003) with its header checked and the image
// after it decoded, and the same bytes as a mask chunk (4010, stream 12):
// an image file alone.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Model/MdlUiTexture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> chunk(data, data + size);
    for (auto read : {MdlUiPictureRead, MdlUiMaskRead}) {
        MdlUiPicture picture;
        if (read(chunk.data(), uint32_t(chunk.size()), &picture) == MDL_UI_PICTURE_DECODED)
            MemFree(picture.bits);
        else if (picture.bits)
            __builtin_trap();
    }
    return 0;
}
