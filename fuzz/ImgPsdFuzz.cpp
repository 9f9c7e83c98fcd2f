// PSD files come from the archive, the disk and the file servers.
#include "Engine/Gr/Img/ImgPsd.h"
#include "support/ImgCodecFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImgFuzzCodec(data, size, ImgPsdProbe, ImgPsdDecode, ImgPsdWrite);
    return 0;
}
