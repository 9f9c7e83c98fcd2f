// PCX and DCX files come from the archive, the disk and the file servers; the
// first byte chooses the reader, so one corpus serves both.
#include "Engine/Gr/Img/ImgPcx.h"
#include "support/ImgCodecFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    if (data[0] & 1)
        ImgFuzzCodec(data + 1, size - 1, ImgDcxProbe, ImgDcxDecode, ImgDcxWrite);
    else
        ImgFuzzCodec(data + 1, size - 1, ImgPcxProbe, ImgPcxDecode, ImgPcxWrite);
    return 0;
}
