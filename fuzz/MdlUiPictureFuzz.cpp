// The interface picture chunk (4003, and 4010 in stream 12): its header
// checked, the image after it decoded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Model/MdlUiTexture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> chunk(data, data + size);
    MdlUiPicture         picture;
    if (MdlUiPictureRead(chunk.data(), uint32_t(chunk.size()), &picture) == MDL_UI_PICTURE_DECODED)
        MemFree(picture.bits);
    else if (picture.bits)
        __builtin_trap();
    return 0;
}
