// BMP files come from the archive, the disk and the file servers.
#include "Engine/Gr/Img/ImgBmp.h"
#include "support/ImgCodecFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImgFuzzCodec(data, size, ImgBmpProbe, ImgBmpDecode, ImgBmpWriteRle);
    return 0;
}
